#!/bin/sh
# Builds the libFuzzer targets with clang (AddressSanitizer, UBSan) and runs each for SECONDS
# (default 10) over a scratch corpus seeded from tests/fuzz/corpus. A crash leaves its input in
# build/fuzz/ and makes the script fail. A long run:  ./scripts/fuzz.sh 3600
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-10}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -- --no-print-directory >build/fuzz-build.log 2>&1 || {
    cat build/fuzz-build.log
    exit 1
}
status=0
# Every tests/fuzz/fuzz_<name>.cpp is a target; one that the build did not make is a failure, not
# a target left out.
for source in tests/fuzz/fuzz_*.cpp; do
    target=${source#tests/fuzz/fuzz_}
    target=${target%.cpp}
    if [ ! -x "build/fuzz/tests/fuzz/fuzz_$target" ]; then
        echo "fuzz_$target was not built: add it to tests/fuzz/CMakeLists.txt and the fuzz build preset"
        status=1
        continue
    fi
    corpus=build/fuzz/corpus-$target
    mkdir -p "$corpus"
    # A GPT disk needs room for both copies: eight sectors of 512 bytes, six of 4096, or more.
    max_len=4096
    [ "$target" = gpt ] && max_len=65536
    # An image of EBR chains: up to 64 sectors of 512 bytes, or 8 of 4096.
    [ "$target" = ebr ] && max_len=32768
    # A saved table file: a few sectors of 512 bytes as text, or one of 4096.
    [ "$target" = table ] && max_len=16384
    echo "== fuzz_$target for ${seconds}s"
    (cd build/fuzz && ./tests/fuzz/fuzz_$target -max_total_time="$seconds" -max_len=$max_len -timeout=10 \
        -print_final_stats=1 "corpus-$target" "../../tests/fuzz/corpus/$target" 2>&1) |
        grep -E '^(stat::number_of_executed_units|stat::new_units_added)|ERROR|SUMMARY|Test unit written|^#[0-9]+ +DONE' ||
        true
    # libFuzzer leaves crash-* or leak-* files for every failing input.
    if ls build/fuzz/crash-* build/fuzz/leak-* build/fuzz/timeout-* >/dev/null 2>&1; then status=1; fi
done
[ $status -eq 0 ] && echo "fuzz: no crash" || echo "fuzz: FAILED (inputs in build/fuzz/)"
exit $status
