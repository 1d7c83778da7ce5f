#!/bin/sh
# Builds what the benchmarks need and prints their figures as one table with the goals:
#   refresh of sixteen image drives in the real dialog, against a bare loop of the same calls, and
#   against that loop plus the list view's own messages for the same rows (what no refresh avoids);
#   start to window shown, against a minimal dialog program with the same manifest (and, for
#   comparison, one without: the difference is the load of common controls 6); the size and imports of
#   morvane.exe; heap allocations during one refresh (host build). Timings are medians of
#   alternating runs in one process, so the ratios hold on a busy machine better than the times.
# Then where the start's time goes, step by step, from builds of the program and of the minimal
# dialog that record the moments of their start (ui/main_marks.h), and what takes the room in
# morvane.exe: its sections, and from the linker's map of the same link, the objects and the
# functions that are largest, with what pulled each library part in.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 >build/win32-build.log 2>&1 || { cat build/win32-build.log; exit 1; }
cmake --preset bench >/dev/null
cmake --build --preset bench >build/bench-build.log 2>&1 || { cat build/bench-build.log; exit 1; }

figures=$(mktemp)
trap 'rm -f "$figures"' EXIT
run=tests/win32/wine_run.sh
bench=build/win32/tests/bench
$run "$bench/refresh_bench.exe" | tr -d '\r' | grep '^figure' >>"$figures"
$run "$bench/start_bench.exe" "$(pwd)/build/win32/ui/morvane.exe" "$(pwd)/$bench/minimal_dialog.exe" \
    "$(pwd)/$bench/bare_dialog.exe" "$(pwd)/$bench/morvane_marked.exe" "$(pwd)/$bench/minimal_marked.exe" |
    tr -d '\r' | grep -E '^(figure|step)' >>"$figures"
build/bench/tests/bench/alloc_count | grep '^figure' >>"$figures"
exe=build/win32/ui/morvane.exe
echo "figure exe_bytes $(stat -c %s "$exe")" >>"$figures"
imports=$(i686-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ { printf "%s%s", sep, $3; sep = " " }')

value() { awk -v name="$1" '$1 == "figure" && $2 == name { print $3; exit }' "$figures"; }
verdict() { awk -v v="$1" -v goal="$2" 'BEGIN { print (v + 0 <= goal + 0) ? "met" : "MISSED" }'; }
system_only=met
for dll in $imports; do
    case $(echo "$dll" | tr a-z A-Z) in
        KERNEL32.DLL | USER32.DLL | GDI32.DLL | COMCTL32.DLL | MSVCRT.DLL | ADVAPI32.DLL) ;;
        *) system_only=MISSED ;;
    esac
done

printf '%-34s %-26s %-12s %s\n' figure value goal result
printf '%-34s %-26s %-12s %s\n' "refresh, 16 drives (median)" "$(value refresh_ms) ms" "" ""
printf '%-34s %-26s %-12s %s\n' "floor: bare system calls" "$(value refresh_floor_ms) ms" "" ""
printf '%-34s %-26s %-12s %s\n' "refresh / floor" "$(value refresh_ratio)" "" ""
printf '%-34s %-26s %-12s %s\n' "list view alone, $(value refresh_rows) rows" "$(value list_ms) ms" "" \
    "($(value refresh_gpt_rows) GPT, $(value refresh_logical_rows) logical)"
printf '%-34s %-26s %-12s %s\n' "refresh / (floor + list view)" "$(value refresh_full_floor_ratio)" "<= 1.15" \
    "$(verdict "$(value refresh_full_floor_ratio)" 1.15)"
printf '%-34s %-26s %-12s %s\n' "start to window (median)" "$(value start_ms) ms" "" "($(value start_runs) runs)"
printf '%-34s %-26s %-12s %s\n' "minimal dialog start" "$(value start_minimal_ms) ms" "" ""
printf '%-34s %-26s %-12s %s\n' "start / minimal" "$(value start_ratio)" "<= 1.10" "$(verdict "$(value start_ratio)" 1.10)"
printf '%-34s %-26s %-12s %s\n' "start / minimal, median of rounds" "$(value start_round_ratio)" "" ""
printf '%-34s %-26s %-12s %s\n' "minimal without manifest" "$(value start_bare_ms) ms" "" ""
printf '%-34s %-26s %-12s %s\n' "start / minimal without manifest" "$(value start_bare_ratio)" "" "(common controls 6 load)"
printf '%-34s %-26s %-12s %s\n' "morvane.exe size" "$(value exe_bytes) bytes" "<= 131072" "$(verdict "$(value exe_bytes)" 131072)"
printf '%-34s %-26s %-12s %s\n' "imports" "$imports" "system only" "$system_only"
printf '%-34s %-26s %-12s %s\n' "heap allocations in a refresh" "$(value refresh_allocations)" "0" "$(verdict "$(value refresh_allocations)" 0)"
printf '%-34s %-26s %-12s %s\n' "" "" "" "($(value allocation_scan_gpt_rows) GPT, $(value allocation_scan_logical_rows) logical rows)"

# The marked builds: from process creation to each mark and the step that ends there. "visible" is
# when the benchmark saw the window shown, which is what the start figure above times; what comes
# after it is the work the program leaves until its window is up.
echo
echo "start step by step, median ms of $(value start_step_runs) alternating runs of the marked builds"
awk '$1 == "step" {
    if ($2 != program) { printf "  %s\n  %-24s %8s %8s\n", $2, "mark", "at", "step"; program = $2 }
    printf "  %-24s %8s %8s\n", $3, $4, $5
}' "$figures"

# The size: the executable's sections, then the linker's map of the same link.
echo
echo "morvane.exe by section (objdump -h), bytes; .bss takes no room in the file"
i686-w64-mingw32-objdump -h "$exe" | while read -r index name size _; do
    case $index in [0-9]*) printf '  %-10s %8d\n' "$name" "0x$size" ;; esac
done
map=$bench/morvane.map
echo
if cmp -s "$exe" "$bench/morvane_mapped.exe"; then
    echo "what takes the room, from the linker's map of a link that gives the same bytes"
else
    echo "what takes the room, from the linker's map of a link of the same objects (its bytes differ: look there)"
fi
# Input sections with their sizes, by output section, and which object pulled each library member.
awk '
function hex(text,   i, v) {
    v = 0
    text = tolower(text)
    sub(/^0x/, "", text)
    for (i = 1; i <= length(text); i++) v = v * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
    return v
}
function base(path) { sub(/.*\//, "", path); return path }
function ours(name) { return name ~ /^(libmorvane|objects\.a)/ }
function add(section, name, size, file,   bytes) {
    bytes = hex(size)
    # The import tables and the relocations are made by the linker; the sections above show them.
    if (bytes == 0 || section == ".bss" || section == ".idata" || section == ".reloc" || file == "") return
    file = base(file)
    byFile[file] += bytes
    if (section == ".text" && name ~ /^\.text\$/) {
        sub(/^\.text\$/, "", name)
        printf "part %d %s %s\n", bytes, name, file
    }
}
/^Archive member included/ { archive = 1; next }
archive && /^Discarded input sections/ { archive = 0 }
archive && /^[^ ]/ { member = base($0); next }
archive && /^ +[^ ]/ && member != "" {
    # "FILE (SYMBOL)", where FILE may be an archive member with parentheses of its own.
    line = $0
    sub(/^ +/, "", line)
    cut = index(line, " (")
    if (cut > 0) {
        pulledBy[member] = base(substr(line, 1, cut - 1))
        pulledFor[member] = substr(line, cut + 2, length(line) - cut - 2)
    }
    member = ""
    next
}
/^Linker script and memory map/ { memory = 1; next }
!memory { next }
/^[.A-Za-z_]/ { split($0, f, /[ \t]+/); out = f[1]; pending = ""; next }
/^ [.*A-Za-z_]/ {
    n = split($0, f, /[ \t]+/)
    if (n >= 5 && f[3] ~ /^0x/ && f[4] ~ /^0x/) add(out, f[2], f[4], f[5])
    else if (n == 2) pending = f[2]
    next
}
/^                0x/ && pending != "" {
    split($0, f, /[ \t]+/)
    if (f[3] ~ /^0x/) add(out, pending, f[3], f[4])
    pending = ""
}
END {
    for (file in byFile) {
        why = ""
        if (!ours(file)) {
            # Up the chain to the first of the program s own objects that asked for it.
            at = file
            for (depth = 0; depth < 8 && (at in pulledBy) && !ours(at); depth++) {
                symbol = pulledFor[at]
                at = pulledBy[at]
            }
            if (ours(at)) why = "for " symbol " of " at
        }
        printf "object %d %s %s\n", byFile[file], file, why
    }
}' "$map" >build/morvane-map-sizes.txt
echo "  largest objects (.text, .rdata, .data and the rest, in the file):"
grep '^object ' build/morvane-map-sizes.txt | sort -k2 -n -r | head -14 |
    awk '{ printf "  %8d  %s", $2, $3; for (i = 4; i <= NF; i++) printf " %s", $i; print "" }' |
    sed 's/(lib32_lib[a-z0-9]*_a-/(/; s/(lib32_libmsvcrt_[a-z]*_a-/(/'
echo "  largest functions:"
grep '^part ' build/morvane-map-sizes.txt | sort -k2 -n -r | head -14 | while read -r _ bytes name file; do
    printf '  %8d  %s  %s\n' "$bytes" \
        "$(echo "$name" | i686-w64-mingw32-c++filt -n | sed 's/(anonymous namespace):://g; s/(.*//')" "$file"
done
