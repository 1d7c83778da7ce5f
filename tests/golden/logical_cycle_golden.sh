#!/bin/sh
# Golden tests of the rewrite of a logical partition's type, held against sfdisk on images it
# makes: an extended partition (05 or 0F) with 1, 5 and 50 logical partitions. After the window's
# rewrite of one logical partition (logical_cycle_tool), sfdisk --dump differs from before only in
# that partition's type and the image in one byte; Ctrl+Z gives the image back byte for byte, and
# so does a rewrite stopped after its write, before its outcome was recorded, then undone; a
# rewrite to an extended type is refused with nothing written. Chains that fdisk lays out out of
# disk order, and sorted by its "fix partitions order", are rewritten in the EBR that holds the
# partition of that number; one whose EBRs lie in the partitions before them is not rewritten at
# all.
#
#   logical_cycle_golden.sh LOGICAL_CYCLE_TOOL
set -eu
cycle=$1
. "$(dirname "$0")/image_checks.sh"
need_tools fdisk sfdisk
start_work logical-cycle-golden

# make_image NAME EXTENDED-TYPE COUNT: 8 MB, a primary NTFS partition, an extended partition of
# that type and COUNT logical partitions of 64 sectors every 128 sectors, Linux but every third
# NTFS, as sfdisk lays them out.
make_image() {
    rm -f "$work/$1"
    truncate -s 8M "$work/$1"
    {
        echo "label: dos"
        echo "start=2048, size=2048, type=7"
        echo "start=4096, size=12288, type=$2"
        start=4160
        i=0
        while [ "$i" -lt "$3" ]; do
            if [ $((i % 3)) -eq 2 ]; then type=7; else type=83; fi
            echo "start=$start, size=64, type=$type"
            start=$((start + 128))
            i=$((i + 1))
        done
    } | sfdisk -q "$work/$1" >"$work/$1.log" 2>&1 || fail "sfdisk could not make $1: $(cat "$work/$1.log")"
}

# The dump without the lines that name the file, so that two images' dumps compare.
dump() { sfdisk --dump "$1" | sed "s|^$1|IMAGE|; /^device:/d"; }

# check_rewrite NAME K CODE: the rewrite of K to CODE changes K's type in the dump and nothing
# else, and one byte of the image; its undo, and a stopped one, give the image back.
check_rewrite() {
    name=$1
    k=$2
    code=$3
    cp "$work/$name" "$work/$name.before"
    dump "$work/$name.before" >"$work/$name.dump-before"
    # What sfdisk must say after: that partition's type is CODE (sfdisk writes it in lower case,
    # without a leading zero).
    short=$(printf '%x' "0x$code")
    sed "s|^\(IMAGE$k : .* type=\)[0-9a-f]*|\1$short|" "$work/$name.dump-before" >"$work/$name.dump-expected"
    cmp -s "$work/$name.dump-before" "$work/$name.dump-expected" && fail "$name: the expected dump has no change"
    "$cycle" rewrite "$work/$name" 512 "$k" "$code" >"$work/$name.log" || fail "$name: rewrite $k: $(cat "$work/$name.log")"
    dump "$work/$name" >"$work/$name.dump-after"
    if diff -u "$work/$name.dump-expected" "$work/$name.dump-after"; then
        echo "ok: $name: the rewrite of $k to $code changes only its type"
    else
        fail "$name: rewrite of $k"
    fi
    changed=$(cmp -l "$work/$name.before" "$work/$name" | wc -l)
    [ "$changed" -eq 1 ] || fail "$name: the rewrite changed $changed bytes"
    cp "$work/$name.before" "$work/$name"
    "$cycle" rewrite-undo "$work/$name" 512 "$k" "$code" >"$work/$name.log" || fail "$name: undo: $(cat "$work/$name.log")"
    if cmp "$work/$name.before" "$work/$name"; then echo "ok: $name: Ctrl+Z gives the image back"; else fail "$name: Ctrl+Z"; fi
    "$cycle" stop-undo "$work/$name" 512 "$k" "$code" >"$work/$name.log" || fail "$name: stopped: $(cat "$work/$name.log")"
    if cmp "$work/$name.before" "$work/$name"; then
        echo "ok: $name: a rewrite stopped after its write, then Ctrl+Z, gives the image back"
    else
        fail "$name: stopped and undone"
    fi
    for extended in 05 0F 85; do
        "$cycle" refused "$work/$name" 512 "$k" "$extended" >"$work/$name.log" ||
            fail "$name: the rewrite to $extended was not refused: $(cat "$work/$name.log")"
    done
    cmp -s "$work/$name.before" "$work/$name" || fail "$name: a refused rewrite wrote"
}

make_image one 5 1
make_image five f 5
make_image fifty f 50
sfdisk --dump "$work/fifty" | grep -q "fifty54 :" || fail "sfdisk did not make 50 logical partitions"
check_rewrite one 5 93
check_rewrite five 7 17
check_rewrite five 9 93
check_rewrite fifty 5 93
check_rewrite fifty 30 93
check_rewrite fifty 54 93

make_fdisk_chain "$work/out-of-order" out-of-order
make_fdisk_chain "$work/sorted" sorted
make_fdisk_chain "$work/adjacent" adjacent
check_rewrite out-of-order 5 7
check_rewrite out-of-order 7 c
check_rewrite sorted 6 17
cp "$work/adjacent" "$work/adjacent.before"
for k in 5 6 7; do
    "$cycle" refused "$work/adjacent" 512 "$k" 93 >"$work/adjacent.log" ||
        fail "adjacent: the rewrite of $k was not refused: $(cat "$work/adjacent.log")"
done
if cmp "$work/adjacent.before" "$work/adjacent"; then echo "ok: adjacent: nothing rewritten"; else fail "adjacent: written"; fi

finish "logical golden"
