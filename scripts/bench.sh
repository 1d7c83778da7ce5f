#!/bin/sh
# Builds what the benchmarks need and prints their figures as one table with the goals:
#   refresh of sixteen image drives in the real dialog, against a bare loop of the same calls, and
#   against that loop plus the list view's own messages for the same rows (what no refresh avoids);
#   start to window shown, against a minimal dialog program with the same manifest (and, for
#   comparison, one without: the difference is the load of common controls 6); the size and imports of
#   morvane.exe; heap allocations during one refresh (host build). Timings are medians of
#   alternating runs in one process, so the ratios hold on a busy machine better than the times.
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
    "$(pwd)/$bench/bare_dialog.exe" |
    tr -d '\r' | grep '^figure' >>"$figures"
build/bench/tests/bench/alloc_count | grep '^figure' >>"$figures"
exe=build/win32/ui/morvane.exe
echo "figure exe_bytes $(stat -c %s "$exe")" >>"$figures"
imports=$(i686-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ { printf "%s%s", sep, $3; sep = " " }')

value() { awk -v name="$1" '$2 == name { print $3 }' "$figures"; }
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
printf '%-34s %-26s %-12s %s\n' "list view alone, 16 rows" "$(value list_ms) ms" "" ""
printf '%-34s %-26s %-12s %s\n' "refresh / (floor + list view)" "$(value refresh_full_floor_ratio)" "<= 1.15" \
    "$(verdict "$(value refresh_full_floor_ratio)" 1.15)"
printf '%-34s %-26s %-12s %s\n' "start to window (median)" "$(value start_ms) ms" "" ""
printf '%-34s %-26s %-12s %s\n' "minimal dialog start" "$(value start_minimal_ms) ms" "" ""
printf '%-34s %-26s %-12s %s\n' "start / minimal" "$(value start_ratio)" "<= 1.2" "$(verdict "$(value start_ratio)" 1.2)"
printf '%-34s %-26s %-12s %s\n' "minimal without manifest" "$(value start_bare_ms) ms" "" ""
printf '%-34s %-26s %-12s %s\n' "start / minimal without manifest" "$(value start_bare_ratio)" "" "(common controls 6 load)"
printf '%-34s %-26s %-12s %s\n' "morvane.exe size" "$(value exe_bytes) bytes" "<= 131072" "$(verdict "$(value exe_bytes)" 131072)"
printf '%-34s %-26s %-12s %s\n' "imports" "$imports" "system only" "$system_only"
printf '%-34s %-26s %-12s %s\n' "heap allocations in a refresh" "$(value refresh_allocations)" "0" "$(verdict "$(value refresh_allocations)" 0)"
