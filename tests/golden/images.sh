# Makes the golden disk images with real tools. Sourced; make_golden_images DIR writes
# DIR/driveN for the drive numbers below and sets MBR_DRIVES to the ones with a DOS table.

# The first bytes of x86 boot code, repeated over the partition-table area as a Windows
# formatter's boot code covers it (mkfs.fat leaves the area zero).
fill_boot_code() {
    printf '\372\063\300\216\320\274\000\174\213\364\120\007\120\037\373\374' >"$1.code"
    for i in 1 2 3; do cat "$1.code" "$1.code" >"$1.code2" && mv "$1.code2" "$1.code"; done
    head -c 64 "$1.code" | dd of="$1" bs=1 seek=446 conv=notrunc status=none
    rm -f "$1.code"
}

make_golden_images() {
    dir=$1
    rm -f "$dir"/drive*
    # drive0: four entries, the first active: NTFS, Linux, FAT32 LBA, BSD.
    truncate -s 64M "$dir/drive0"
    printf 'label: dos\nlabel-id: 0x4d6f7276\nstart=2048, size=20480, type=7, bootable\nstart=22528, size=20480, type=83\nstart=43008, size=20480, type=c\nstart=63488, size=67584, type=a5\n' |
        sfdisk -q "$dir/drive0"
    # drive1: the protective entry of a GPT disk.
    truncate -s 8M "$dir/drive1"
    printf 'label: gpt\nlabel-id: 4D6F7276-616E-6500-0000-000000000001\nstart=2048, size=8192, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n' |
        sfdisk -q "$dir/drive1"
    # drive2 is missing: a gap in the drive numbers.
    # drive3: unknown and family codes with a gap in the table (entry 1 deleted), the last active.
    truncate -s 32M "$dir/drive3"
    printf 'label: dos\nlabel-id: 0x4d6f7277\nstart=2048, size=4096, type=d\nstart=6144, size=4096, type=17\nstart=10240, size=4096, type=27\nstart=14336, size=51200, type=fe, bootable\n' |
        sfdisk -q "$dir/drive3"
    sfdisk -q --delete "$dir/drive3" 2
    # drive4: a swap and an EFI system partition.
    truncate -s 16M "$dir/drive4"
    printf 'label: dos\nlabel-id: 0x4d6f7278\nstart=2048, size=8192, type=82\nstart=10240, size=22528, type=ef\n' |
        sfdisk -q "$dir/drive4"
    # drive5 to drive9: whole-disk volumes.
    truncate -s 8M "$dir/drive5" && mkfs.fat -F 12 -I -i 4d6f7235 -n GOLDEN12 "$dir/drive5" >/dev/null
    truncate -s 32M "$dir/drive6" && mkfs.fat -F 16 -I -i 4d6f7236 -n GOLDEN16 "$dir/drive6" >/dev/null
    truncate -s 64M "$dir/drive7" && mkfs.fat -F 32 -I -i 4d6f7237 -n GOLDEN32 "$dir/drive7" >/dev/null
    truncate -s 16M "$dir/drive8" && mkfs.exfat -L GOLDENEX "$dir/drive8" >/dev/null
    truncate -s 16M "$dir/drive9" && mkntfs -F -f -q -L GOLDENNT "$dir/drive9" >/dev/null 2>&1
    for n in 5 6 7 8 9; do fill_boot_code "$dir/drive$n"; done
    # drive10 to drive12: small disks (2, 4 and 7 GB, sparse) whose partitions cross cylinders 256,
    # 512 and 768 in the CHS addresses that sfdisk writes (255 heads, 63 sectors): read as plain
    # 24-bit numbers their start addresses lie above their end addresses.
    truncate -s 2G "$dir/drive10"
    printf 'label: dos\nlabel-id: 0x4d6f727a\n,1900M,7\n,,83\n' | sfdisk -q "$dir/drive10"
    truncate -s 4G "$dir/drive11"
    printf 'label: dos\nlabel-id: 0x4d6f727b\n,3G,7\n,,83\n' | sfdisk -q "$dir/drive11"
    truncate -s 7G "$dir/drive12"
    printf 'label: dos\nlabel-id: 0x4d6f727c\n,1950M,7,*\n,2G,b\n,1G,83\n,,c\n' | sfdisk -q "$dir/drive12"
    # drive13: a two-digit drive number.
    truncate -s 8M "$dir/drive13"
    printf 'label: dos\nlabel-id: 0x4d6f7279\nstart=2048, size=14336, type=b\n' | sfdisk -q "$dir/drive13"
    MBR_DRIVES="0 3 4 10 11 12 13"
}
