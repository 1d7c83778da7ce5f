#!/bin/sh
# Golden tests of the real program: disk images made by real tools (sfdisk, mkfs.fat, mkfs.exfat,
# mkntfs), listed by morvane.exe under Wine; the listing is compared with the expected one kept
# beside this script and with what sfdisk --dump says of the same images; after each rewrite and
# release driven through the window, the image differs from its copy in exactly the asked-for bytes.
# Wine keeps no owner or DACL of a folder (it reports the user's), so every edit here is first
# offered to move the change folder aside as someone else's (the driver's OK moves it, and the new
# one is the user's again), then asked to go on without a copy, naming the change folder as one
# others may change: both boxes are in the listings, the folder's owner (the user who runs Wine) as
# <user> and the aside name's time as <time>.
#
#   golden.sh MORVANE_EXE WINDOW_DRIVER_EXE        (MORVANE_GOLDEN_UPDATE=1 rewrites the expected files)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/lib/wine.sh"
. "$here/images.sh"
program_built=$1
driver=$2
expected="$here/expected"

wine_env_start "$(mktemp -d /tmp/morvane-golden.XXXXXX)"
trap wine_env_stop EXIT
trap 'exit 130' INT TERM
drives=$MORVANE_DRIVE_DIR
work=$WINE_ENV_ROOT/work
mkdir -p "$work"
cp "$program_built" "$drives/morvane.exe"
program="Z:$(echo "$drives/morvane.exe" | tr / '\\')"

make_golden_images "$drives"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Runs the driver and compares its output with the expected file of that name.
drive_window() {
    name=$1
    shift
    wine_env_run "$driver" "$program" "$@" >"$work/$name.txt" || fail "$name: driver or program ended with $?"
    tr -d '\r' <"$work/$name.txt" |
        sed -e 's/Morvane\.untrusted-[0-9]\{8\}-[0-9]\{6\}/Morvane.untrusted-<time>/g' \
            -e 's/ belongs to [^,]*, who is not an administrator/ belongs to <user>, who is not an administrator/' \
            >"$work/$name.out"
    if [ "${MORVANE_GOLDEN_UPDATE:-}" = 1 ]; then cp "$work/$name.out" "$expected/$name.txt"; fi
    if diff -u "$expected/$name.txt" "$work/$name.out"; then echo "ok: $name listing"; else fail "$name listing"; fi
}

# The rows sfdisk --dump implies for an MBR image: label, status, size and type.
sfdisk_rows() {
    n=$1
    sfdisk --dump "$drives/drive$n" 2>/dev/null | awk -v n="$n" -v dev="$drives/drive$n" '
        index($0, dev) == 1 {
            part = substr($1, length(dev) + 1)
            sub(/^p/, "", part)  # a name that ends in a digit gets "p" before the number
            entry = part - 1
            size = $0; sub(/.*size= */, "", size); sub(/,.*/, "", size)
            type = $0; sub(/.*type= */, "", type); sub(/[, ].*/, "", type)
            kb = int(size / 2)
            if (kb <= 1048576) text = sprintf("%d.%02dM", int(kb / 1024), int(kb * 100 / 1024) % 100)
            else text = sprintf("%d.%02dG", int(kb / 1048576), int(kb * 100 / 1048576) % 100)
            printf "row disk%d-%d\t%s\t%s\t%s\n", n, entry, ($0 ~ /bootable/ ? "Active" : "----"), text, toupper(sprintf("%02s", type))
        }' | sed 's/\t \([0-9A-F]\)$/\t0\1/'
}

check_against_sfdisk() {
    listing=$1
    for n in $MBR_DRIVES; do
        sfdisk_rows "$n" >"$work/sfdisk$n"
        grep "^row disk$n-" "$listing" | cut -f1-4 >"$work/listed$n" || true
        if diff -u "$work/sfdisk$n" "$work/listed$n"; then echo "ok: drive $n agrees with sfdisk"; else fail "drive $n differs from sfdisk"; fi
    done
}

# Expects the image to differ from its copy in exactly the given "offset old new" lines (cmp -l).
expect_changes() {
    n=$1
    want=$2
    cmp -l "$work/before$n" "$drives/drive$n" | awk '{ print $1, $2, $3 }' >"$work/changes$n" || true
    if [ "$(cat "$work/changes$n")" = "$want" ]; then echo "ok: drive $n changed as asked"; else
        fail "drive $n: changed bytes (offset old new, octal):"; head -5 "$work/changes$n"
    fi
}

drive_window list list
check_against_sfdisk "$work/list.out"

# Hide a Linux partition: 83 to 93, one byte of the table (offset 0x1D2, 1-based 467).
cp "$drives/drive0" "$work/before0"
drive_window rewrite_hide rewrite disk0-1 93
expect_changes 0 "$(printf '%d %o %o' 467 0x83 0x93)"
sfdisk --dump "$drives/drive0" | grep -q 'drive0p2 : .*type=93' || fail "sfdisk does not see type 93"
check_against_sfdisk "$work/rewrite_hide.out"

# The second partition of the 4 GB disk, which crosses cylinder 512: its own type byte changes
# (0x1D2), not the media byte a boot record would have at 0x15.
cp "$drives/drive11" "$work/before11"
drive_window rewrite_small_disk rewrite disk11-1 93
expect_changes 11 "$(printf '%d %o %o' 467 0x83 0x93)"

# The active NTFS entry, 07 to 17, through the active-partition warning.
cp "$drives/drive0" "$work/before0"
drive_window rewrite_active rewrite disk0-0 17
expect_changes 0 "$(printf '%d %o %o' 451 0x07 0x17)"

# A whole-disk FAT16 volume: its media byte, then its release.
cp "$drives/drive6" "$work/before6"
drive_window rewrite_media rewrite disk6-0 f0
expect_changes 6 "$(printf '%d %o %o' 22 0xF8 0xF0)"
cp "$drives/drive6" "$work/before6"
drive_window release release disk6-0
# Only bytes before the signature may change, and each to zero; then no byte before it is left.
cmp -l "$work/before6" "$drives/drive6" | awk '$1 > 510 || $3 != 0 { bad = 1 } END { exit bad }' ||
    fail "the release changed bytes from the signature on, or wrote non-zero bytes"
[ "$(head -c 510 "$drives/drive6" | tr -d '\000' | wc -c)" -eq 0 ] || fail "the release left bytes before the signature"
[ "$(tail -c +511 "$drives/drive6" | head -c 2 | od -An -tx1 | tr -d ' ')" = 55aa ] || fail "the signature is gone"

if [ $failures -ne 0 ]; then
    echo "golden: $failures failure(s)"
    exit 1
fi
echo "golden: all passed"
