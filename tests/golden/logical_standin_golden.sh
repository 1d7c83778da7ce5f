#!/bin/sh
# The logical rewrite on a disk of 4096-byte sectors, through the real dialog over the Windows
# stand-in: fdisk makes the image (sfdisk takes an image file as 512-byte sectors; fdisk -b takes
# another size), the dialog rewrites one logical partition's type and takes it back with Ctrl+Z
# (standin_tests, LogicalDialog.GoldenImageOfFourKilobyteSectors), and fdisk's listing after the
# rewrite differs from before only in that partition's type, the image in one byte, and the image
# after Ctrl+Z is the image before, byte for byte.
#
#   logical_standin_golden.sh WINE_RUN STANDIN_TESTS
set -eu
run=$1
tests=$2
. "$(dirname "$0")/image_checks.sh"
need_tools fdisk fdisk
start_work logical-4k

# 8 MB of 4096-byte sectors: a primary NTFS partition, an extended one (05: fdisk drops the
# logical partitions of one whose type it changes) and three logical partitions, the second NTFS.
image="$work/disk"
truncate -s 8M "$image"
# fdisk places each logical partition on its own, with its EBR before it.
printf 'o\nn\np\n1\n256\n511\nn\ne\n2\n512\n2047\nn\n\n+63\nn\n\n+63\nn\n\n+63\nt\n1\n7\nt\n6\n7\nw\n' |
    fdisk -b 4096 "$image" >"$work/fdisk.log" 2>&1 || fail "fdisk could not make the image: $(cat "$work/fdisk.log")"
listing() { fdisk -b 4096 -l "$1" | sed -n "/^Device/,\$p" | sed "s|^$1|IMAGE|" | tr -s " "; }
listing "$image" >"$work/before"
grep -q "^IMAGE6 .* 7 HPFS" "$work/before" || fail "fdisk did not make partition 6 NTFS: $(cat "$work/before")"
grep -q "^IMAGE7 " "$work/before" || fail "fdisk did not make three logical partitions: $(cat "$work/before")"

MORVANE_LOGICAL_IMAGE="$image" MORVANE_LOGICAL_OUT="$work/out" MORVANE_LOGICAL_NUMBER=6 MORVANE_LOGICAL_CODE=17 \
    LC_ALL=C.UTF-8 "$run" "$tests" --gtest_filter=LogicalDialog.GoldenImageOfFourKilobyteSectors >"$work/run.log" 2>&1 ||
    fail "the dialog's run: $(cat "$work/run.log")"
grep -q "SKIPPED \]" "$work/run.log" && fail "the dialog's run was skipped"
if [ -f "$work/out.rewritten" ]; then
    listing "$work/out.rewritten" >"$work/after"
    # Partition 6's Id and name become those of 17; nothing else of the listing changes.
    sed 's|^\(IMAGE6 .*\) 7 HPFS/NTFS/exFAT$|\1 17 Hidden HPFS/NTFS|' "$work/before" >"$work/expected"
    cmp -s "$work/before" "$work/expected" && fail "the expected listing has no change"
    if diff -u "$work/expected" "$work/after"; then echo "ok: the rewrite changes only partition 6's type"; else fail "rewrite"; fi
    changed=$(cmp -l "$image" "$work/out.rewritten" | wc -l)
    [ "$changed" -eq 1 ] || fail "the rewrite changed $changed bytes"
fi
if [ -f "$work/out.undone" ] && cmp "$image" "$work/out.undone"; then
    echo "ok: Ctrl+Z gives the image back"
else
    fail "Ctrl+Z"
fi

finish "logical 4096 golden"
