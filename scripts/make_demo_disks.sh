#!/bin/sh
# Makes the demo disk images for Morvane with real tools, as sparse files in one folder.
#
#   scripts/make_demo_disks.sh [--fresh] DIR
#
# drive0.img  64 MiB, MBR made by sfdisk: entry 0 NTFS (07, active), entry 1 Linux (83),
#             entry 2 unused, entry 3 hidden FAT16 (16).
# drive1.img  32 MiB, one FAT16 volume over the whole disk (mkfs.fat), its boot code reaching up
#             to the signature as a Windows formatter's does, so that sector zero reads as a
#             boot record ("PBR") and not as a partition table.
# drive2.img  32 MiB, MBR made by sfdisk with one extended partition (0F) whose chain of EBRs
#             holds two logical partitions: 5 NTFS (07) and 6 Linux (83).
# drive3.img  16 MiB, GPT made by sfdisk: sector zero holds the protective entry (EE), the table a
#             basic-data partition ("demo data") and a Linux one ("demo linux").
# Together they show every kind of row the program lists: primary entries, a boot record, an
# extended entry with its logical partitions, and a GPT's protective entry with its partitions.
#
# Images that exist are kept, so a change made in the demo stays there to be inspected; --fresh
# makes all four again. Only those four files (and temporary files beside them) are written.
set -eu

# sfdisk and mkfs.fat live in sbin, which an ordinary user's PATH often lacks.
PATH=$PATH:/usr/sbin:/sbin
export PATH

usage() {
    echo "usage: $0 [--fresh] DIR" >&2
    exit 2
}

fresh=0
if [ "${1:-}" = "--fresh" ]; then
    fresh=1
    shift
fi
[ $# -eq 1 ] || usage
dir=$1

for tool in sfdisk mkfs.fat truncate dd; do
    command -v "$tool" >/dev/null 2>&1 || {
        echo "make_demo_disks: $tool is missing (run ./scripts/setup.sh)" >&2
        exit 1
    }
done

mkdir -p "$dir"

tmp=""
cleanup() {
    if [ -n "$tmp" ]; then rm -f "$tmp"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Each image is made under a temporary name and renamed when complete, so an interrupted run
# never leaves a half-made image that a later run would keep.
begin_image() {  # name size
    tmp="$dir/.$1.part"
    rm -f "$tmp"
    truncate -s "$2" "$tmp"
}

finish_image() {  # name
    mv -f "$tmp" "$dir/$1"
    tmp=""
}

make_mbr_disk() {
    begin_image drive0.img 64M
    # The number at the end of each name picks the entry (1 for entry 0), leaving entry 2 empty.
    sfdisk --quiet --no-reread --no-tell-kernel --wipe never "$tmp" >/dev/null <<EOF
label: dos
label-id: 0x4d4f5230
unit: sectors

p1 : start=2048, size=40960, type=7, bootable
p2 : start=43008, size=32768, type=83
p4 : start=77824, size=53248, type=16
EOF
    finish_image drive0.img
}

make_whole_disk_fat16() {
    begin_image drive1.img 32M
    # 65536 sectors: too many for the 16-bit count, so the boot record carries the 32-bit one.
    mkfs.fat -F 16 -I -n MORVANE -i 4d4f5231 "$tmp" >/dev/null
    # mkfs.fat leaves 0x1BE to 0x1FD zero; a Windows formatter's boot code and messages fill them.
    # Here a message of exactly 64 bytes ends at the signature, so entry 0's status byte is text.
    printf '%-62s\r\n' 'Demo FAT16 volume over the whole disk; not a system disk.' |
        dd of="$tmp" bs=1 seek=446 count=64 conv=notrunc status=none
    finish_image drive1.img
}

make_extended_disk() {
    begin_image drive2.img 32M
    # sfdisk lays each logical partition out after an EBR of its own, a megabyte apart.
    sfdisk --quiet --no-reread --no-tell-kernel --wipe never "$tmp" >/dev/null <<EOF
label: dos
label-id: 0x4d4f5232
unit: sectors

start=2048, type=f
size=24576, type=7
type=83
EOF
    finish_image drive2.img
}

make_gpt_disk() {
    begin_image drive3.img 16M
    sfdisk --quiet --no-reread --no-tell-kernel --wipe never --label gpt "$tmp" >/dev/null <<EOF
label: gpt
label-id: 4D4F5256-0000-4000-8000-000000000003
unit: sectors
first-lba: 2048

start=2048, size=16384, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7, uuid=4D4F5256-0000-4000-8000-000000000031, name="demo data"
start=18432, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4, uuid=4D4F5256-0000-4000-8000-000000000032, name="demo linux"
EOF
    finish_image drive3.img
}

if [ "$fresh" = 1 ]; then
    rm -f "$dir/drive0.img" "$dir/drive1.img" "$dir/drive2.img" "$dir/drive3.img"
fi

[ -f "$dir/drive0.img" ] || make_mbr_disk
[ -f "$dir/drive1.img" ] || make_whole_disk_fat16
[ -f "$dir/drive2.img" ] || make_extended_disk
[ -f "$dir/drive3.img" ] || make_gpt_disk

echo "Demo disks in $dir:"
echo "  PHYSICALDRIVE0  drive0.img  MBR: NTFS (07, active), Linux (83), an empty entry, hidden FAT16 (16)"
echo "  PHYSICALDRIVE1  drive1.img  one FAT16 volume over the whole disk (shows as PBR)"
echo "  PHYSICALDRIVE2  drive2.img  MBR: an extended partition (0F) holding logical NTFS (07) and Linux (83)"
echo "  PHYSICALDRIVE3  drive3.img  GPT: its protective MBR entry (EE), basic data (0700) and Linux (8300)"
