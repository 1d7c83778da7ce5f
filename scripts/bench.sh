#!/bin/sh
# Builds what the benchmarks need and prints their figures as one table with the goals:
#   refresh of sixteen image drives in the real dialog, against a bare loop of the same calls, and
#   against that loop plus the list view's own messages for the same rows (what no refresh avoids),
#   for today's set of drives and for the largest tables the program lists (sixteen GPT disks of
#   128 partitions, sixteen MBR disks of 128 logical partitions); what each set costs the start's
#   first scan, against a refresh of the same set; start to window shown, against a minimal dialog
#   program with the same manifest (and, for comparison, one without: the difference is the load
#   of common controls 6); the size and imports of morvane.exe; heap allocations during one refresh
#   of each set (host build); Save table, Check disk and Restore table of the largest tables (a
#   GPT of 128 entries, an MBR disk of 128 logical partitions), against bare loops of the reads,
#   and of the writes, flushes and read-backs, of the same sectors. Timings are medians of
#   alternating runs in one process, so the ratios hold on a busy machine better than the times.
# Then where the start's time goes, step by step, from builds of the program and of the minimal
# dialog that record the moments of their start (ui/main_marks.h), and what takes the room in
# morvane.exe against its limit (scripts/lib/exe_room.sh): its sections, split between the
# program, the runtime and the linker from the map of a link that gives the same bytes, and the
# program by room, file and function from a link of the same objects without link-time optimisation.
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
# A benchmark that printed nothing leaves its rows without figures; the others still run.
$run "$bench/table_bench.exe" | tr -d '\r' | grep '^figure' >>"$figures" || true
$run "$bench/start_bench.exe" "$(pwd)/build/win32/ui/morvane.exe" "$(pwd)/$bench/minimal_dialog.exe" \
    "$(pwd)/$bench/bare_dialog.exe" "$(pwd)/$bench/morvane_marked.exe" "$(pwd)/$bench/minimal_marked.exe" |
    tr -d '\r' | grep -E '^(figure|step)' >>"$figures"
build/bench/tests/bench/alloc_count | grep '^figure' >>"$figures"
exe=build/win32/ui/morvane.exe
echo "figure exe_bytes $(stat -c %s "$exe")" >>"$figures"
imports=$(i686-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ { printf "%s%s", sep, $3; sep = " " }')

value() { awk -v name="$1" '$1 == "figure" && $2 == name { print $3; exit }' "$figures"; }
# A figure that a benchmark did not print (it failed: see its error above) meets no goal.
verdict() { awk -v v="$1" -v goal="$2" 'BEGIN { print v == "" ? "NO FIGURE" : (v + 0 <= goal + 0) ? "met" : "MISSED" }'; }
system_only=met
for dll in $imports; do
    case $(echo "$dll" | tr a-z A-Z) in
        KERNEL32.DLL | USER32.DLL | GDI32.DLL | COMCTL32.DLL | MSVCRT.DLL | ADVAPI32.DLL) ;;
        *) system_only=MISSED ;;
    esac
done

row() { printf '%-38s %-26s %-12s %s\n' "$@"; }
# One set's refresh: its figures are named with the set's prefix.
refresh_rows() {  # prefix title
    row "refresh of $2 (median)" "$(value "$1refresh_ms") ms" "" ""
    row "  floor: bare system calls" "$(value "$1refresh_floor_ms") ms" "" ""
    row "  refresh / floor" "$(value "$1refresh_ratio")" "" ""
    row "  list view alone, $(value "$1refresh_rows") rows" "$(value "$1list_ms") ms" "" \
        "($(value "$1refresh_gpt_rows") GPT, $(value "$1refresh_logical_rows") logical)"
    row "  refresh / (floor + list view)" "$(value "$1refresh_full_floor_ratio")" "<= 1.10" \
        "$(verdict "$(value "$1refresh_full_floor_ratio")" 1.10)"
    row "  the same, median of rounds" "$(value "$1refresh_full_floor_round_ratio")" "" ""
    # What the set costs the start beyond one small disk: the first scan runs beside the making of
    # the controls and its rows are listed from what it kept, so it stays below a refresh; a start
    # that read every disk again would cost a refresh and more.
    row "  first scan at the start (median)" "$(value "$1first_scan_ms") ms" "" "($(value "$1first_scan_runs") runs)"
    row "  first scan / refresh" "$(value "$1first_scan_ratio")" "<= 1.00" "$(verdict "$(value "$1first_scan_ratio")" 1.00)"
}
limit=147456
row figure value goal result
refresh_rows "" "today's 16 drives"
refresh_rows gpt128_ "16 GPT x 128 entries"
refresh_rows logical128_ "16 MBR x 128 logical"
# One table's Save table, Check disk and Restore table: their figures are named with its prefix.
table_rows() {  # prefix title
    row "save table of $2 (median)" "$(value "$1save_ms") ms" "" "($(value "$1table_sectors") sectors, $(value "$1save_text_bytes") bytes of text)"
    row "check disk of $2 (median)" "$(value "$1check_ms") ms" "" ""
    row "  floor: bare reads, same sectors" "$(value "$1read_floor_ms") ms" "" "($(value "$1table_reads") reads)"
    row "  save table / floor" "$(value "$1save_ratio")" "<= 1.20" "$(verdict "$(value "$1save_ratio")" 1.20)"
    row "  the same, median of rounds" "$(value "$1save_round_ratio")" "" ""
    row "  check disk / floor" "$(value "$1check_ratio")" "<= 1.20" "$(verdict "$(value "$1check_ratio")" 1.20)"
    row "  the same, median of rounds" "$(value "$1check_round_ratio")" "" ""
    row "  of both: table read" "$(value "$1table_read_ms") ms" "" ""
    row "  of both: checks" "$(value "$1table_checks_ms") ms" "" ""
    row "  of save: the file's text" "$(value "$1save_text_ms") ms" "" ""
    row "  of check: the report's text" "$(value "$1report_text_ms") ms" "" ""
    row "restore table of $2 (median)" "$(value "$1restore_ms") ms" "" "($(value "$1restore_sectors") sectors written, $(value "$1restore_runs") runs)"
    row "  floor: bare writes+flush+read-back" "$(value "$1write_floor_ms") ms" "" ""
    row "  restore / floor" "$(value "$1restore_ratio")" "<= 1.20" "$(verdict "$(value "$1restore_ratio")" 1.20)"
    row "  the same, median of rounds" "$(value "$1restore_round_ratio")" "" ""
    # The restore is the decision before the confirmation, the write cycle, and its way back (a
    # copy and two record lines for every sector, each flushed), which the floor above leaves out.
    row "  of it: decision before confirming" "$(value "$1restore_prepare_ms") ms" "" ""
    row "  of it: write cycle alone" "$(value "$1restore_cycle_ms") ms" "" ""
    row "  write cycle alone / floor" "$(value "$1restore_cycle_ratio")" "<= 1.20" "$(verdict "$(value "$1restore_cycle_ratio")" 1.20)"
    row "  the same, median of rounds" "$(value "$1restore_cycle_round_ratio")" "" ""
    row "  of it: way back (copies, lines)" "$(value "$1way_back_ms") ms" "" ""
    row "  floor of the way back: bare files" "$(value "$1way_back_floor_ms") ms" "" ""
    row "  restore / (floor + way back's)" "$(value "$1restore_full_floor_ratio")" "" "(median of rounds $(value "$1restore_full_floor_round_ratio"))"
}
table_rows gpt128_ "GPT x 128 entries"
table_rows logical128_ "MBR x 128 logical"
row "start to window (median)" "$(value start_ms) ms" "" "($(value start_runs) runs)"
row "minimal dialog start" "$(value start_minimal_ms) ms" "" ""
row "start / minimal" "$(value start_ratio)" "<= 1.10" "$(verdict "$(value start_ratio)" 1.10)"
row "start / minimal, median of rounds" "$(value start_round_ratio)" "<= 1.10" "$(verdict "$(value start_round_ratio)" 1.10)"
row "minimal without manifest" "$(value start_bare_ms) ms" "" ""
row "start / minimal without manifest" "$(value start_bare_ratio)" "" "(common controls 6 load)"
row "morvane.exe size" "$(value exe_bytes) bytes" "<= $limit" "$(verdict "$(value exe_bytes)" $limit)"
row "imports" "$imports" "system only" "$system_only"
for set in "" gpt128_ logical128_; do
    row "heap allocations in a refresh" "$(value "${set}refresh_allocations")" "0" \
        "$(verdict "$(value "${set}refresh_allocations")" 0) ($(value "${set}allocation_scan_gpt_rows") GPT, $(value "${set}allocation_scan_logical_rows") logical rows)"
done

# The marked builds: from process creation to each mark and the step that ends there. "visible" is
# when the benchmark saw the window shown, which is what the start figure above times; what comes
# after it is the work the program leaves until its window is up.
echo
echo "start step by step, median ms of $(value start_step_runs) alternating runs of the marked builds"
awk '$1 == "step" {
    if ($2 != program) { printf "  %s\n  %-24s %8s %8s\n", $2, "mark", "at", "step"; program = $2 }
    printf "  %-24s %8s %8s\n", $3, $4, $5
}' "$figures"

# The size: the executable's sections, then the linker's maps.
echo
map=$bench/morvane.map
if ! cmp -s "$exe" "$bench/morvane_mapped.exe"; then
    echo "the mapped link's bytes differ from morvane.exe's: the split below is of that link"
fi
./scripts/lib/exe_room.sh "$exe" $limit "$map" "$bench/morvane_by_file.map"
