#!/bin/sh
# What takes the room in morvane.exe, against its limit, for scripts/bench.sh:
#   exe_room.sh EXE LIMIT MAP BY_FILE_MAP
# EXE is the product, MAP the linker's map of a link that gives the same bytes (optimised at link
# time, as the product is), BY_FILE_MAP that of the same objects linked without link-time
# optimisation. Prints, from EXE and MAP: each section's bytes in the file, split into the
# program's own code and data, the C and C++ runtime, what the linker makes (headers, import tables,
# relocations) and alignment, with the total against LIMIT; the runtime's largest pieces and what
# in the program asked for each. From BY_FILE_MAP, which names every source file: the program's
# bytes by room and by file, and its largest functions.
set -eu
exe=$1
limit=$2
map=$3
by_file_map=$4
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The sections as they lie in the file, by file offset; each holds the bytes up to the next one
# (its raw data, padded to the file alignment), and before the first lie the headers.
i686-w64-mingw32-objdump -h "$exe" | awk '$1 ~ /^[0-9]+$/ && $6 != "00000000" { print $2, $6 }' |
    sort -k2 >"$work/sections"
# Which room each of the program's source files lies in, by its object's name.
(cd "$here" && find core text platform ui -name '*.cpp' | sort) |
    awk '{ room = $0; sub(/\/[^\/]*$/, "", room); file = $0; sub(/.*\//, "", file); print file ".obj", room }' >"$work/rooms"
echo "morvane.rc.res resources" >>"$work/rooms"

# The input sections of a map with their sizes: "input OUTPUT SIZE FILE SECTION" lines, and
# "member MEMBER PULLED_BY SYMBOL" for each archive member the link took, from the map's head.
read_map() {
    awk '
    function hex(text,   i, v) {
        v = 0
        text = tolower(text)
        sub(/^0x/, "", text)
        for (i = 1; i <= length(text); i++) v = v * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
        return v
    }
    function base(path) { sub(/.*\//, "", path); return path }
    function add(section, name, size, file) {
        if (hex(size) == 0 || file == "") return
        printf "input %s %d %s %s\n", substr(section, 1, 8), hex(size), base(file), name
    }
    /^Archive member included/ { archive = 1; next }
    archive && /^Discarded input sections/ { archive = 0 }
    archive && /^[^ ]/ { member = base($0); next }
    archive && /^ +[^ ]/ && member != "" {
        # "FILE (SYMBOL)", where FILE may be an archive member with parentheses of its own.
        line = $0
        sub(/^ +/, "", line)
        cut = index(line, " (")
        if (cut > 0) printf "member %s %s %s\n", member, base(substr(line, 1, cut - 1)), substr(line, cut + 2, length(line) - cut - 2)
        member = ""
        next
    }
    /^Linker script and memory map/ { memory = 1; next }
    !memory { next }
    /^[.A-Za-z_]/ { split($0, f, /[ \t]+/); out = f[1]; pending = ""; next }
    /^ \*fill\*/ { next }
    /^ [.A-Za-z_]/ {
        n = split($0, f, /[ \t]+/)
        # "dll stuff", the file the linker names for the relocations it makes, is two words.
        if (n >= 5 && f[3] ~ /^0x/ && f[4] ~ /^0x/) { file = f[5]; for (i = 6; i <= n; i++) file = file "_" f[i]; add(out, f[2], f[4], file) }
        else if (n == 2) pending = f[2]
        next
    }
    /^                0x/ && pending != "" {
        n = split($0, f, /[ \t]+/)
        if (f[3] ~ /^0x/) add(out, pending, f[3], f[4])
        pending = ""
    }' "$1"
}
read_map "$map" >"$work/product"
read_map "$by_file_map" >"$work/by_file"

# A piece of the program (its optimised code, its libraries' objects, the resources), of the
# runtime, or made by the linker.
classes='
function class(file, section) {
    if (section ~ /^\.idata/ || file == "dll_stuff") return "linker"
    if (file ~ /ltrans/ || file ~ /^(libmorvane|objects\.a)/) return "program"
    return "runtime"
}'

size=$(stat -c %s "$exe")
awk -v size="$size" -v limit="$limit" "$classes"'
FNR == 1 { part++ }
part == 1 { order[++sections] = $1; at[$1] = $2; next }
$1 == "input" { bytes[$2, class($4, $5)] += $3 }
function hex(text,   i, v) {
    v = 0
    text = tolower(text)
    for (i = 1; i <= length(text); i++) v = v * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
    return v
}
END {
    printf "morvane.exe against its limit: %d of %d bytes (%.1f %%), %d bytes left\n", size, limit, 100 * size / limit, limit - size
    printf "  %-10s %8s %9s %9s %9s %9s\n", "in the file", "bytes", "program", "runtime", "linker", "alignment"
    headers = hex(at[order[1]])
    printf "  %-10s %8d %9s %9s %9d %9s\n", "headers", headers, "", "", headers, ""
    total["linker"] = headers
    for (i = 1; i <= sections; i++) {
        name = order[i]
        raw = (i < sections ? hex(at[order[i + 1]]) : size) - hex(at[name])
        fill = raw
        line = sprintf("  %-10s %8d", name, raw)
        for (c = 1; c <= 3; c++) {
            kind = c == 1 ? "program" : c == 2 ? "runtime" : "linker"
            v = bytes[name, kind]
            fill -= v
            total[kind] += v
            line = line sprintf(" %9s", v ? v : "")
        }
        total["fill"] += fill
        print line sprintf(" %9d", fill)
    }
    printf "  %-10s %8d %9d %9d %9d %9d\n", "in all", size, total["program"], total["runtime"], total["linker"], total["fill"]
    print total["program"] >program
}' program="$work/program" "$work/sections" "$work/product"

echo "  the runtime's largest pieces, and what in the program asked for each:"
awk "$classes"'
$1 == "member" { pulledBy[$2] = $3; pulledFor[$2] = $4; next }
$1 == "input" && class($4, $5) == "runtime" { bytes[$4] += $3 }
END {
    for (file in bytes) {
        # Up the chain to the first piece of the program that asked for it.
        at = file
        symbol = ""
        for (depth = 0; depth < 8 && (at in pulledBy) && class(at, "") != "program"; depth++) {
            symbol = pulledFor[at]
            at = pulledBy[at]
        }
        why = class(at, "") == "program" && symbol != "" ? "for " symbol : ""
        printf "%d %s %s\n", bytes[file], file, why
    }
}' "$work/product" | sort -k1 -n -r | head -8 |
    sed 's/(lib32_lib[a-z0-9]*_a-/(/; s/(lib32_libmsvcrt_[a-z]*_a-/(/' |
    awk '{ printf "  %8d  %s", $1, $2; for (i = 3; i <= NF; i++) printf " %s", $i; print "" }'

# The same objects without link-time optimisation, by the room and the file they come from.
echo
awk -v product="$(cat "$work/program")" "$classes"'
FNR == 1 { part++ }
part == 1 { inFile[$1] = 1; next }
part == 2 { room[$1] = $2; next }
$1 == "input" && ($2 in inFile) && class($4, $5) == "program" {
    file = $4
    sub(/^[^(]*\(/, "", file)
    sub(/\)$/, "", file)
    where = file in room ? room[file] : "other"
    byRoom[where] += $3
    byFile[file] += $3
    all += $3
}
END {
    printf "the program by room and by file, from a link of the same objects without link-time\n"
    printf "optimisation: %d bytes of code, data and resources, which the product holds in %d\n", all, product
    for (r in byRoom) printf "room %d %s\n", byRoom[r], r
    for (f in byFile) printf "file %d %s %s\n", byFile[f], f, room[f]
}' "$work/sections" "$work/rooms" "$work/by_file" >"$work/by_room"
head -2 "$work/by_room"
grep '^room ' "$work/by_room" | sort -k2 -n -r | awk '{ printf "  %8d  %s\n", $2, $3 }'
echo "  largest files:"
grep '^file ' "$work/by_room" | sort -k2 -n -r | head -12 | awk '{ printf "  %8d  %s/%s\n", $2, $4, $3 }' |
    sed 's/\.obj$//'
echo "  largest functions:"
awk 'FNR == 1 { part++ }
part == 1 { room[$1] = $2; next }
$1 == "input" && $2 == ".text" && $5 ~ /^\.text\$/ {
    name = $5
    sub(/^\.text\$/, "", name)
    file = $4
    sub(/^[^(]*\(/, "", file)
    sub(/\)$/, "", file)
    if (file in room) file = room[file] "/" file
    sub(/\.obj$/, "", file)
    print $3, name, file
}' "$work/rooms" "$work/by_file" | sort -k1 -n -r | head -12 | while read -r bytes name file; do
    printf '  %8d  %s  %s\n' "$bytes" \
        "$(echo "$name" | i686-w64-mingw32-c++filt -n | sed 's/(anonymous namespace):://g; s/(.*//')" "$file"
done
