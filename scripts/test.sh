#!/bin/sh
# Installs what is missing, builds both configurations and runs every test: the portable tests
# natively (with sanitizers), then the Windows build's tests under Wine.
set -eu
cd "$(dirname "$0")/.."

./scripts/setup.sh

status=0
for preset in host win32; do
    echo "== $preset: configure and build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -- --no-print-directory >build/$preset-build.log 2>&1 || {
        cat build/$preset-build.log
        exit 1
    }
    echo "== $preset: tests"
    ctest --preset "$preset" || status=1
done
echo "== fuzzing, briefly"
./scripts/fuzz.sh 10 || status=1
exit $status
