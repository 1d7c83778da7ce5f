#!/bin/sh
# Golden test of the whole table saved and checked, held against sfdisk and sgdisk on images they
# make: MBR disks with 1, 5 and 50 logical partitions (extended types 05 and 0F), a GPT of 128
# partitions with names holding a quote, a backslash and characters outside ASCII and attribute
# bits 0, 2, 5 and 60 to 63, and a GPT of 32 entries. For each, the saved file's header and
# partition lines must be what `sfdisk --dump` writes for the image, field for field (the device
# named PhysicalDrive1); the file given to sfdisk on a zeroed image of the same size must give the
# same dump as the image (less the device and its partitions' names); and the file must read back
# as an exact copy of every table sector the image holds. Check disk's problems are held against
# `sgdisk -v` and `sfdisk --verify` on damaged images: each problem those tools name is named, and
# a table they pass has none.
#
#   table_golden.sh TABLE_TOOL GPT_TOOL
set -eu
tool=$1
gpt_tool=$2
. "$(dirname "$0")/image_checks.sh"
need_tools fdisk sfdisk
need_tools gdisk sgdisk
start_work table-golden

# make_image NAME SIZE: a new sparse image of SIZE, partitioned by the sfdisk script on stdin.
make_image() {
    rm -f "$work/$1"
    truncate -s "$2" "$work/$1"
    sfdisk -q "$work/$1" >"$work/$1.log" 2>&1 || fail "could not make $1: $(cat "$work/$1.log")"
}

# The dump with the image's partitions named as the saved file names them, without its device.
dump_as_saved() {
    sfdisk --dump "$work/$1" | sed -E "s|^$work/$1p?([0-9]+ :)|PhysicalDrive1p\\1|" | grep -v '^device:'
}

# The lines of a saved file that sfdisk reads: neither comments nor blank lines, nor its device.
script_lines() {
    grep -v '^#' "$1" | grep -v '^device:'
}

# Every table sector of the image as the file says it: role, LBA and CRC-32 of the bytes there.
sectors_in_image() {
    "$tool" read "$work/$1.txt" | tail -n +2 | while read -r role lba crc; do
        printf '%s %s %s\n' "$role" "$lba" "$(dd if="$work/$1" bs=512 skip="$lba" count=1 status=none | gzip -c | tail -c 8 | od -An -tx4 -N4 | tr -d ' ' | tr a-f A-F)"
    done
}

check_saved() {
    "$tool" save "$work/$1" >"$work/$1.txt" || fail "$1: table_tool save ended with $?"
    dump_as_saved "$1" | sed '/^$/d' >"$work/$1.dump"
    script_lines "$work/$1.txt" | sed '/^$/d' >"$work/$1.script"
    diff -u "$work/$1.dump" "$work/$1.script" >"$work/$1.diff" || fail "$1: the file's lines are not sfdisk's: $(cat "$work/$1.diff")"
    # Given to sfdisk on a zeroed image of the same size.
    rm -f "$work/$1.zero"
    truncate -s "$(stat -c %s "$work/$1")" "$work/$1.zero"
    sfdisk -q "$work/$1.zero" <"$work/$1.txt" >"$work/$1.zero.log" 2>&1 || fail "$1: sfdisk refused the file: $(cat "$work/$1.zero.log")"
    sfdisk --dump "$work/$1" | grep -v '^device:' | sed -E "s|^$work/$1p?([0-9]+ :)|\\1|" >"$work/$1.before"
    sfdisk --dump "$work/$1.zero" | grep -v '^device:' | sed -E "s|^$work/$1.zerop?([0-9]+ :)|\\1|" >"$work/$1.after"
    diff -u "$work/$1.before" "$work/$1.after" >"$work/$1.diff" || fail "$1: sfdisk made another table of the file: $(cat "$work/$1.diff")"
    # Read back: an exact copy, every sector as the image holds it.
    [ "$("$tool" read "$work/$1.txt" | head -1)" = exact ] || fail "$1: the file does not read back as an exact copy"
    "$tool" read "$work/$1.txt" | tail -n +2 >"$work/$1.listed"
    sectors_in_image "$1" >"$work/$1.held"
    diff -u "$work/$1.held" "$work/$1.listed" >"$work/$1.diff" || fail "$1: the file's sectors are not the image's: $(cat "$work/$1.diff")"
    [ "$("$tool" problems "$work/$1")" = "" ] || fail "$1: problems found in a sound table: $("$tool" problems "$work/$1")"
    echo "ok: $1 saved ($(grep -c '^# morvane-sector' "$work/$1.txt") sectors)"
}

# One logical partition in a type 05 extended partition after an active primary one.
printf 'label: dos\nlabel-id: 0x4d6f7280\n,2M,7,*\n,,5\n,4M,83\n' | make_image one 16M
check_saved one

# Five in a type 0F one between primary entries 0 and 3, one of them active.
{
    printf 'label: dos\nlabel-id: 0x4d6f7281\ndevice: five\nunit: sectors\n\n'
    printf 'p1 : start=2048, size=4096, type=7\np3 : start=8192, size=40960, type=f\n'
    printf 'p4 : start=51200, size=14336, type=c\n'
    printf 'p5 : start=10240, size=4096, type=83\np6 : start=16384, size=2048, type=82\n'
    printf 'p7 : start=20480, size=8192, type=7\np8 : start=30720, size=4096, type=b, bootable\n'
    printf 'p9 : start=36864, size=12288, type=a5\n'
} | sed "s|^p|$work/five|" | make_image five 32M
check_saved five

# Fifty in a type 05 one.
{
    printf 'label: dos\nlabel-id: 0x4d6f7282\n,1M,c\n,,5\n'
    for i in $(seq 1 50); do
        case $((i % 4)) in 0) t=83 ;; 1) t=7 ;; 2) t=b ;; *) t=82 ;; esac
        printf ',1M,%s\n' "$t"
    done
} | make_image fifty 112M
check_saved fifty

# A GPT of 128 partitions, the first ones named and given attribute bits.
rm -f "$work/gpt128"
truncate -s 16M "$work/gpt128"
set -- -a 8 -U 4D6F7276-616E-6500-0000-000000000128
for i in $(seq 1 128); do set -- "$@" -n "$i:0:+32K"; done
sgdisk "$@" -t 1:0700 -t 2:ef00 -t 3:8300 \
    -c '1:He said "hi"' -c '2:back\slash' -c '3:日本語 é ü' -c '4:tab	and $dollar `tick`' \
    -A 4:set:0 -A 4:set:2 -A 4:set:60 -A 4:set:61 -A 4:set:62 -A 4:set:63 -A 5:set:5 -A 5:set:62 \
    "$work/gpt128" >"$work/gpt128.log" 2>&1 || fail "could not make gpt128: $(cat "$work/gpt128.log")"
check_saved gpt128
grep -q '^# PhysicalDrive1p5: attribute bits sfdisk cannot write: 5 ' "$work/gpt128.txt" ||
    fail "gpt128: no comment on partition 5's bit 5"

# A GPT of 32 entries: the header says its table's length.
rm -f "$work/gpt32"
truncate -s 8M "$work/gpt32"
sgdisk -S 32 -n 1:0:+1M -n 3:0:+1M "$work/gpt32" >"$work/gpt32.log" 2>&1 || fail "could not make gpt32"
check_saved gpt32
grep -q '^table-length: 32$' "$work/gpt32.txt" || fail "gpt32: no table-length line"

# Damaged tables: what sgdisk -v and sfdisk --verify find, table_tool problems must name, as
# "kind a b detail" (kinds: 0 a GPT copy's fault, 3 overlap and 4 outside with how many in all,
# 7 a chain's fault, 10 primary entries that overlap).
has_problem() {
    "$tool" problems "$work/$1" | grep -qx "$2" || fail "$1: no problem '$2' among: $("$tool" problems "$work/$1" | tr '\n' ';')"
}
sectors=$(($(stat -c %s "$work/gpt32") / 512))
cp "$work/gpt32" "$work/primary-array"
printf 'X' | dd of="$work/primary-array" bs=1 seek=$((2 * 512 + 56)) conv=notrunc status=none
sgdisk -v "$work/primary-array" 2>&1 | grep -q "^Main partition table: ERROR\|CRC" || fail "sgdisk takes primary-array as sound"
has_problem primary-array "0 1 0 4096"
# A damaged table is saved all the same, with its problems as comments, and reads back exactly.
"$tool" save "$work/primary-array" >"$work/primary-array.txt" || fail "primary-array: not saved"
grep -q "^# The primary GPT copy: its entry array's CRC-32 is wrong.$" "$work/primary-array.txt" ||
    fail "primary-array: no problem in the saved file"
[ "$("$tool" read "$work/primary-array.txt" | head -1)" = exact ] || fail "primary-array: the file does not read back"
cp "$work/gpt32" "$work/backup-header"
printf 'X' | dd of="$work/backup-header" bs=1 seek=$(((sectors - 1) * 512 + 60)) conv=notrunc status=none
sgdisk -v "$work/backup-header" 2>&1 | grep -q "^Backup header: ERROR\|CRC" || fail "sgdisk takes backup-header as sound"
has_problem backup-header "0 2 0 32"
rm -f "$work/table"
truncate -s 8M "$work/table"
sgdisk -n 1:2048:4095 -n 2:4096:6143 "$work/table" >/dev/null 2>&1
cp "$work/table" "$work/overlap"
"$gpt_tool" range "$work/overlap" 2 4000 6143 >/dev/null || fail "gpt_tool range overlap"
sgdisk -v "$work/overlap" 2>&1 | grep -q "^Problem: partitions [12] and [12] overlap" || fail "sgdisk -v finds no overlap"
has_problem overlap "3 1 2 1"
cp "$work/table" "$work/past-end"
"$gpt_tool" range "$work/past-end" 2 4096 $((8 * 2048 + 100)) >/dev/null || fail "gpt_tool range past-end"
sgdisk -v "$work/past-end" 2>&1 | grep -q "^Problem: partition 2 is too big for the disk" || fail "sgdisk -v finds nothing past the end"
has_problem past-end "4 2 0 1"
sgdisk -v "$work/table" 2>&1 | grep -q "^No problems found" || fail "sgdisk finds problems in table"
[ "$("$tool" problems "$work/table")" = "" ] || fail "table: problems found in a sound GPT"

# An MBR whose second entry starts inside the first.
printf 'label: dos\nlabel-id: 0x4d6f7290\n,4M,7\n,4M,83\n' | make_image mbr-overlap 32M
printf '\000\020\000\000' | dd of="$work/mbr-overlap" bs=1 seek=$((446 + 16 + 8)) conv=notrunc status=none
sfdisk --verify "$work/mbr-overlap" 2>&1 | grep -q "overlaps partition" || fail "sfdisk finds no overlap in mbr-overlap"
has_problem mbr-overlap "10 1 2 0"
# A chain whose first EBR links back to itself.
printf 'label: dos\nlabel-id: 0x4d6f7291\n,4M,7\n,,5\n,2M,83\n,2M,83\n' | make_image ebr-loop 32M
sfdisk --verify "$work/ebr-loop" 2>&1 | grep -q "^No errors detected" || fail "sfdisk finds errors in ebr-loop before the loop"
[ "$("$tool" problems "$work/ebr-loop")" = "" ] || fail "ebr-loop: problems found before the loop"
ebr=$(sfdisk --dump "$work/ebr-loop" | awk '/type=5/ { sub(/.*start= */, ""); sub(/,.*/, ""); print }')
printf '\000\000\000\000' | dd of="$work/ebr-loop" bs=1 seek=$((ebr * 512 + 446 + 16 + 8)) conv=notrunc status=none
sfdisk --verify "$work/ebr-loop" 2>&1 | grep -q "errors\? detected" || fail "sfdisk finds nothing wrong in ebr-loop"
sfdisk --verify "$work/ebr-loop" 2>&1 | grep -q "^No errors detected" && fail "sfdisk takes ebr-loop as sound"
has_problem ebr-loop "7 2 0 1"

finish "table golden"
