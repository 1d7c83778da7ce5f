#!/bin/sh
# Golden tests of the GPT reader and the attribute edit, held against sgdisk on images it makes:
# every row gpt_tool lists must be what sgdisk -p and sgdisk -i say of that partition; every type
# the program knows must have sgdisk's GUID and name for its code; a damaged copy must be the one
# sgdisk finds damaged; a hide written by gpt_tool must pass sgdisk -v and show as attributes 62
# and 63, and the show after it must give the image back byte for byte; a table that sgdisk -v
# finds wrong (two partitions that overlap, one past the disk's end) must be listed whole with the
# problem sgdisk names, and no edit is made on it. The same holds for the
# window's own cycles (gpt_cycle_tool): after its Hide sgdisk -v finds no problem and -A shows 62
# and 63; its Unhide, its Ctrl+Z of a Hide, and its Ctrl+Z of a Hide stopped after any of its
# writes give the image back byte for byte. After each of its type changes sgdisk -i shows the new
# type GUID with the type's attribute bits cleared and sgdisk -v finds no problem; its Ctrl+Z, and
# its Ctrl+Z of a change stopped after any of its writes, give the image back byte for byte. sgdisk
# takes an image file as 512-byte sectors.
#
#   gpt_golden.sh GPT_TOOL GPT_CYCLE_TOOL
set -eu
tool=$1
cycle=$2
. "$(dirname "$0")/image_checks.sh"
need_tools gdisk sgdisk
start_work gpt-golden

# make_image NAME SIZE SGDISK-ARGUMENTS...: a new sparse image partitioned by sgdisk.
make_image() {
    name=$1
    size=$2
    shift 2
    rm -f "$work/$name"
    truncate -s "$size" "$work/$name"
    sgdisk "$@" "$work/$name" >"$work/$name.log" 2>&1 || fail "sgdisk could not make $name: $(cat "$work/$name.log")"
}

# The listing gpt_tool must give for an image, from what sgdisk says of it, after the problem
# lines given: per partition its number, start and end (sgdisk -p), code (-p), type GUID and name,
# unique GUID, attributes and name (-i).
sgdisk_rows() {
    echo "$2"
    sgdisk -p "$1" 2>/dev/null | awk 'listing && NF >= 6 { print $1, $2, $3, $6 } /^Number/ { listing = 1 }' |
        while read -r number start end code; do
            sgdisk -i "$number" "$1" 2>/dev/null >"$work/info"
            type=$(sed -n 's/^Partition GUID code: //p' "$work/info")
            unique=$(sed -n 's/^Partition unique GUID: //p' "$work/info")
            attributes=$(sed -n 's/^Attribute flags: //p' "$work/info")
            name=$(sed -n 's/^Partition name: //p' "$work/info")
            echo "$number $start $end $code $type $unique $attributes $name"
        done
}

# check_rows NAME [PROBLEM-LINES]: gpt_tool's listing of image NAME is sgdisk's.
check_rows() {
    problem=${2:-"problem none primary=0 backup=0 differences=0"}
    sgdisk_rows "$work/$1" "$problem" >"$work/$1.expected"
    "$tool" list "$work/$1" >"$work/$1.listed" || fail "$1: gpt_tool list ended with $?"
    if diff -u "$work/$1.expected" "$work/$1.listed"; then echo "ok: $1 rows"; else fail "$1 rows"; fi
}

# A basic-data partition; an EFI system, Microsoft reserved, basic-data and recovery layout, the
# recovery partition with attributes 0 and 63 as Windows sets them; Linux with BIOS boot and swap;
# names in Japanese; numbers 1, 2 and 4 with entry 3 unused.
make_image basic 8M -n 1:0:0 -t 1:0700 -c "1:Basic data partition"
make_image windows 64M -n 1:0:+16M -t 1:ef00 -c "1:EFI system partition" \
    -n 2:0:+16M -t 2:0c01 -c "2:Microsoft reserved partition" \
    -n 3:0:+16M -t 3:0700 -c "3:Basic data partition" \
    -n 4:0:+14M -t 4:2700 -A 4:set:0 -A 4:set:63
make_image linux 32M -n 1:0:+1M -t 1:ef02 -n 2:0:+8M -t 2:8200 -n 3:0:0 -t 3:8300 -c 3:root
make_image japanese 8M -n 1:0:+2M -t 1:0700 -c 1:名前 -n 2:0:0 -t 2:8300 -c 2:日本語のパーティション名
make_image gap 16M -n 1:0:+2M -t 1:0700 -n 2:0:+2M -t 2:8300 -n 4:0:+2M -t 4:0700 -c 4:fourth
for name in basic windows linux japanese gap; do check_rows $name; done

# One partition of each type the program knows: sgdisk gives the same GUID and name for its
# code, and lists it with that code again.
"$tool" codes >"$work/codes"
arguments=""
number=1
while read -r code rest; do
    arguments="$arguments -n $number:0:+1M -t $number:$code"
    number=$((number + 1))
done <"$work/codes"
[ "$number" -gt 20 ] || fail "only $((number - 1)) known types"
# shellcheck disable=SC2086
make_image types 64M $arguments
number=1
while read -r code rest; do
    said=$(sgdisk -i "$number" "$work/types" | sed -n 's/^Partition GUID code: //p')
    [ "$said" = "$rest" ] || fail "type $code: the program has $rest, sgdisk $said"
    number=$((number + 1))
done <"$work/codes"
check_rows types

# Hide the basic-data partition (62 and 63) and the recovery partition (keeping its 0 and 63),
# then show them again.
cp "$work/windows" "$work/windows.before"
"$tool" attributes "$work/windows" 3 C000000000000000 || fail "hide 3: gpt_tool ended with $?"
"$tool" attributes "$work/windows" 4 C000000000000001 || fail "hide 4: gpt_tool ended with $?"
sgdisk -v "$work/windows" >"$work/verify" 2>&1 || true
grep -q "^No problems found" "$work/verify" || fail "sgdisk -v after the hide: $(cat "$work/verify")"
sgdisk -A 3:show -A 4:show "$work/windows" >"$work/shown" 2>&1 || true
for bit in 3:62:1 3:63:1 4:0:1 4:62:1 4:63:1; do
    grep -q "^$bit " "$work/shown" || fail "sgdisk -A show after the hide lacks $bit: $(cat "$work/shown")"
done
grep -q "^3:0:1 " "$work/shown" && fail "the hide of 3 set bit 0"
check_rows windows
"$tool" attributes "$work/windows" 3 0 || fail "show 3: gpt_tool ended with $?"
"$tool" attributes "$work/windows" 4 8000000000000001 || fail "show 4: gpt_tool ended with $?"
if cmp "$work/windows.before" "$work/windows"; then echo "ok: hide and show give the image back"; else fail "hide and show"; fi
# Asked for the attributes it has, it writes nothing.
"$tool" attributes "$work/windows" 3 0 && cmp -s "$work/windows.before" "$work/windows" || fail "an unchanged edit wrote"

# The window's cycles: Hide, then Unhide; Hide and Ctrl+Z; a Hide stopped after 1, 2 or 3 of its
# four writes and Ctrl+Z.
cp "$work/windows.before" "$work/cycle"
"$cycle" hide "$work/cycle" 3 >"$work/cycle.log" || fail "the window's hide: $(cat "$work/cycle.log")"
sgdisk -v "$work/cycle" >"$work/verify" 2>&1 || true
grep -q "^No problems found" "$work/verify" || fail "sgdisk -v after the window's hide: $(cat "$work/verify")"
sgdisk -A 3:show "$work/cycle" >"$work/shown" 2>&1 || true
grep -q "^3:62:1 " "$work/shown" && grep -q "^3:63:1 " "$work/shown" ||
    fail "sgdisk -A show after the window's hide: $(cat "$work/shown")"
"$cycle" show "$work/cycle" 3 >"$work/cycle.log" || fail "the window's show: $(cat "$work/cycle.log")"
if cmp "$work/windows.before" "$work/cycle"; then echo "ok: the window's hide and show give the image back"; else fail "window hide and show"; fi
"$cycle" hide-undo "$work/cycle" 3 >"$work/cycle.log" || fail "the window's hide and undo: $(cat "$work/cycle.log")"
if cmp "$work/windows.before" "$work/cycle"; then echo "ok: hide and Ctrl+Z give the image back"; else fail "hide and Ctrl+Z"; fi
for taken in 1 2 3; do
    "$cycle" stop-undo "$work/cycle" 3 $taken >"$work/cycle.log" || fail "stopped after $taken: $(cat "$work/cycle.log")"
    if cmp "$work/windows.before" "$work/cycle"; then echo "ok: a hide stopped after $taken writes and Ctrl+Z"; else fail "stopped after $taken"; fi
done

# The window's type changes: basic data to Linux, recovery (attributes 0 and 63) to basic data,
# which keeps bit 0 and clears 63, and EFI system to recovery. Each as sgdisk reads it.
# type_is IMAGE N GUID ATTRIBUTES: sgdisk -i shows that type and those attributes.
type_is() {
    sgdisk -i "$2" "$1" >"$work/info" 2>&1 || true
    said=$(sed -n 's/^Partition GUID code: \([^ ]*\).*/\1/p' "$work/info")
    flags=$(sed -n 's/^Attribute flags: //p' "$work/info")
    [ "$said" = "$3" ] && [ "$flags" = "$4" ] || fail "partition $2 after its type change: $said $flags, not $3 $4"
}
cp "$work/windows.before" "$work/typed"
for change in 3:8300:0FC63DAF-8483-4772-8E79-3D69D8477DE4:0000000000000000 \
    4:0700:EBD0A0A2-B9E5-4433-87C0-68B6B72699C7:0000000000000001 \
    1:2700:DE94BBA4-06D1-4D40-A16A-BFD50179D6AC:0000000000000000; do
    number=${change%%:*}
    rest=${change#*:}
    code=${rest%%:*}
    rest=${rest#*:}
    "$cycle" type "$work/typed" "$number" "$code" >"$work/cycle.log" || fail "type $number to $code: $(cat "$work/cycle.log")"
    type_is "$work/typed" "$number" "${rest%%:*}" "${rest#*:}"
    sgdisk -v "$work/typed" >"$work/verify" 2>&1 || true
    grep -q "^No problems found" "$work/verify" || fail "sgdisk -v after type $number to $code: $(cat "$work/verify")"
done
echo "ok: the window's type changes as sgdisk reads them"
"$cycle" type-undo "$work/typed" 4 0700 >/dev/null && fail "the same type again was written"
cp "$work/windows.before" "$work/cycle"
"$cycle" type-undo "$work/cycle" 4 0700 >"$work/cycle.log" || fail "type change and undo: $(cat "$work/cycle.log")"
if cmp "$work/windows.before" "$work/cycle"; then echo "ok: a type change and Ctrl+Z give the image back"; else fail "type and Ctrl+Z"; fi
for taken in 1 2 3 4; do
    "$cycle" type-stop-undo "$work/cycle" 4 0700 $taken >"$work/cycle.log" ||
        fail "type change stopped after $taken: $(cat "$work/cycle.log")"
    if cmp "$work/windows.before" "$work/cycle"; then echo "ok: a type change stopped after $taken writes and Ctrl+Z"; else fail "type stopped after $taken"; fi
done

# A damaged primary array (one byte of the first entry's name) and a damaged backup header (one
# byte of its disk GUID): sgdisk finds the same copy bad and lists what the other holds; no edit.
sectors=$(($(stat -c %s "$work/basic") / 512))
cp "$work/basic" "$work/primary-array"
printf 'X' | dd of="$work/primary-array" bs=1 seek=$((2 * 512 + 56)) conv=notrunc status=none
cp "$work/basic" "$work/backup-header"
printf 'X' | dd of="$work/backup-header" bs=1 seek=$(((sectors - 1) * 512 + 60)) conv=notrunc status=none
sgdisk -v "$work/primary-array" 2>&1 | grep -q "^Main partition table: ERROR" || fail "sgdisk takes primary-array as sound"
sgdisk -v "$work/backup-header" 2>&1 | grep -q "^Backup header: ERROR" || fail "sgdisk takes backup-header as sound"
check_rows primary-array "problem primary-bad primary=1000 backup=0 differences=0"
check_rows backup-header "problem backup-bad primary=0 backup=20 differences=0"
# Tables whose copies both check but which sgdisk -v finds wrong, written by gpt_tool range
# with both copies sealed again: partition 2 moved over the end of partition 1, and partition 2
# made to end past the disk's last sector. sgdisk names the problem; the program lists every row
# as sgdisk lists it, with the same problem first.
make_image table 8M -n 1:2048:4095 -t 1:0700 -c 1:first -n 2:4096:8191 -t 2:0700 -c 2:second
sgdisk -v "$work/table" 2>&1 | grep -q "^No problems found" || fail "sgdisk finds problems in table"
cp "$work/table" "$work/overlap"
"$tool" range "$work/overlap" 2 4000 8191 || fail "gpt_tool range overlap ended with $?"
cp "$work/table" "$work/past-end"
"$tool" range "$work/past-end" 2 6144 20000 || fail "gpt_tool range past-end ended with $?"
sgdisk -v "$work/overlap" >"$work/verify" 2>&1 || true
grep -q "^Problem: partitions [12] and [12] overlap" "$work/verify" || fail "sgdisk -v of overlap: $(cat "$work/verify")"
sgdisk -v "$work/past-end" >"$work/verify" 2>&1 || true
grep -q "^Problem: partition 2 is too big for the disk" "$work/verify" || fail "sgdisk -v of past-end: $(cat "$work/verify")"
check_rows overlap "problem overlap primary=0 backup=0 differences=0
found overlap 1 1 2"
check_rows past-end "problem outside primary=0 backup=0 differences=0
found outside 1 2 0"

for name in primary-array backup-header overlap past-end; do
    cp "$work/$name" "$work/$name.before"
    "$tool" attributes "$work/$name" 1 C000000000000000 2>/dev/null && fail "$name: an edit was made"
    cmp -s "$work/$name.before" "$work/$name" || fail "$name: the refused edit wrote"
    "$cycle" hide "$work/$name" 1 >/dev/null && fail "$name: the window's hide was made"
    cmp -s "$work/$name.before" "$work/$name" || fail "$name: the window's refused hide wrote"
    "$cycle" type "$work/$name" 1 8300 >/dev/null && fail "$name: the window's type change was made"
    cmp -s "$work/$name.before" "$work/$name" || fail "$name: the window's refused type change wrote"
done

finish "gpt golden"
