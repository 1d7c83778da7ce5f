#!/bin/sh
# Golden test of the logical partitions' walk, held against sfdisk on images it makes: an extended
# partition of type 05 or 0F with 1, 5 and 50 logical partitions, one in entry 2 between primary
# entries, and one on a disk of 4096-byte sectors; and chains that fdisk lays out, made out of disk
# order, sorted by its "fix partitions order", and with each EBR in the partition before it (every
# row of that chain marked "EBR!"). Every row logical_tool lists (number, start,
# size, type, the bootable flag, and the label, status and size texts they give) must be what
# sfdisk's dump says, and nothing more. sfdisk takes an image file as 512-byte sectors; where it
# has no --sector-size (util-linux before 2.39), the 4096-byte image is made and dumped by fdisk
# -b 4096, which loads and writes the same scripts.
#
#   logical_golden.sh LOGICAL_TOOL
set -eu
tool=$1
. "$(dirname "$0")/image_checks.sh"
need_tools fdisk sfdisk fdisk
start_work logical-golden

sfdisk_sector_size=0
sfdisk --help 2>/dev/null | grep -q -- '--sector-size' && sfdisk_sector_size=1

# make_image NAME SIZE SECTOR-SIZE: a new sparse image partitioned by the script on stdin.
make_image() {
    rm -f "$work/$1"
    truncate -s "$2" "$work/$1"
    cat >"$work/$1.script"
    if [ "$3" = 512 ]; then
        sfdisk -q "$work/$1" <"$work/$1.script" >"$work/$1.log" 2>&1
    elif [ $sfdisk_sector_size = 1 ]; then
        sfdisk -q --sector-size "$3" "$work/$1" <"$work/$1.script" >"$work/$1.log" 2>&1
    else
        printf 'I\n%s\nw\n' "$work/$1.script" | fdisk -b "$3" "$work/$1" >"$work/$1.log" 2>&1
    fi || fail "could not make $1: $(cat "$work/$1.log")"
}

# The image's partitions as util-linux dumps them.
dump_image() {
    if [ "$2" = 512 ]; then
        sfdisk --dump "$work/$1"
    elif [ $sfdisk_sector_size = 1 ]; then
        sfdisk --dump --sector-size "$2" "$work/$1"
    else
        rm -f "$work/$1.dump"
        printf 'O\n%s\nq\n' "$work/$1.dump" | fdisk -b "$2" "$work/$1" >/dev/null 2>&1
        cat "$work/$1.dump"
    fi
}

# The rows the dump implies, as logical_tool prints them and in the list's order: the logical
# partitions, in the dump's order (their chain's), right after the extended entry. The label is
# disk0-<entry> for numbers 1 to 4 and disk0-L<number> from 5; the status and size as the list
# shows them, a logical row's status MARK where one is given.
expected_rows() {
    dump_image "$1" "$2" | awk -v dev="$work/$1" -v bytes="$2" -v mark="${3:-}" '
        index($0, dev) == 1 {
            number = substr($1, length(dev) + 1)
            sub(/^p/, "", number)
            number += 0
            start = $0; sub(/.*start= */, "", start); sub(/,.*/, "", start)
            size = $0; sub(/.*size= */, "", size); sub(/,.*/, "", size)
            type = $0; sub(/.*type= */, "", type); sub(/[, ].*/, "", type)
            boot = $0 ~ /bootable/
            label = number <= 4 ? sprintf("disk0-%d", number - 1) : sprintf("disk0-L%d", number)
            kb = int(size * bytes / 1024)
            if (kb <= 1048576) text = sprintf("%d.%02dM", int(kb / 1024), int(kb % 1024 * 100 / 1024))
            else text = sprintf("%d.%02dG", int(kb / 1048576), int(kb % 1048576 * 100 / 1048576))
            status = boot ? "Active" : "----"
            if (number > 4 && mark != "") status = mark
            row = sprintf("%d %d %d %s %s %s %s %s", number, start, size, type, boot ? "bootable" : "-", label,
                status, text)
            if (number <= 4) { primary[++primaries] = row; extended[primaries] = type ~ /^(5|f|85)$/ }
            else logical[++logicals] = row
        }
        END {
            for (i = 1; i <= primaries; i++) {
                print primary[i]
                if (extended[i]) for (k = 1; k <= logicals; k++) print logical[k]
            }
        }'
}

# check NAME SECTOR-SIZE LOGICAL-COUNT [MARK]: logical_tool lists what the dump says, with that
# many logical rows, each with the status MARK where one is given.
check() {
    expected_rows "$1" "$2" "${4:-}" >"$work/$1.expected"
    "$tool" "$work/$1" "$2" >"$work/$1.listed" || fail "$1: logical_tool ended with $?"
    logical=$(grep -c ' disk0-L' "$work/$1.expected" || true)
    [ "$logical" = "$3" ] || fail "$1: the dump has $logical logical partitions, not $3"
    if diff -u "$work/$1.expected" "$work/$1.listed"; then echo "ok: $1 ($3 logical)"; else fail "$1 rows"; fi
}

# One logical partition in a type 05 extended partition after an active primary one.
printf 'label: dos\nlabel-id: 0x4d6f7280\n,2M,7,*\n,,5\n,4M,83\n' | make_image one 16M 512
check one 512 1

# Five in a type 0F one, the fourth active, between primary entries 0 and 3 in entry 2.
{
    printf 'label: dos\nlabel-id: 0x4d6f7281\ndevice: five\nunit: sectors\n\n'
    printf 'p1 : start=2048, size=4096, type=7\np3 : start=8192, size=40960, type=f\n'
    printf 'p4 : start=51200, size=14336, type=c\n'
    printf 'p5 : start=10240, size=4096, type=83\np6 : start=16384, size=2048, type=82\n'
    printf 'p7 : start=20480, size=8192, type=7\np8 : start=30720, size=4096, type=b, bootable\n'
    printf 'p9 : start=36864, size=12288, type=a5\n'
} | sed "s|^p|$work/five|" | make_image five 32M 512
check five 512 5

# Fifty in a type 05 one, of types that cycle through a few the catalogue knows.
{
    printf 'label: dos\nlabel-id: 0x4d6f7282\n,1M,c\n,,5\n'
    for i in $(seq 1 50); do
        case $((i % 4)) in 0) t=83 ;; 1) t=7 ;; 2) t=b ;; *) t=82 ;; esac
        printf ',1M,%s\n' "$t"
    done
} | make_image fifty 112M 512
check fifty 512 50

# The same for a type 0F one on a disk of 4096-byte sectors: every start and size in those.
printf 'label: dos\nlabel-id: 0x4d6f7283\n,4M,7\n,,f\n,8M,83\n,2M,7,*\n,,b\n' | make_image four-k 64M 4096
check four-k 4096 3

# Chains fdisk lays out: in any order they are whole; one whose EBRs lie in the partitions before
# them is listed as far as it goes, every row marked.
for kind in out-of-order sorted adjacent; do
    make_fdisk_chain "$work/$kind" "$kind"
    mark=
    [ "$kind" = adjacent ] && mark='EBR!'
    check "$kind" 512 3 "$mark"
done

finish "logical golden"
