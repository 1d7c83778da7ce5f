# Sourced by the tests that check the program's reading and writing against disk tools on images
# they make: the tools asked for, a work folder removed at the end, failures counted and reported.
#
#   need_tools PACKAGE TOOL...   stops the test where a tool is missing
#   start_work NAME              $work: a new folder, removed when the test ends
#   fail TEXT...                 one failure, said and counted
#   finish LABEL                 "LABEL: all passed", or the count and exit status 1

need_tools() {
    package=$1
    shift
    for needed in "$@"; do
        if ! command -v "$needed" >/dev/null 2>&1; then
            echo "FAIL: $needed is missing (Debian's $package; scripts/setup.sh installs it)"
            exit 1
        fi
    done
}

start_work() {
    work=$(mktemp -d "/tmp/morvane-$1.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    trap 'exit 130' INT TERM
}

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

finish() {
    if [ "$failures" -eq 0 ]; then
        echo "$1: all passed"
    else
        echo "$1: $failures failed"
        exit 1
    fi
}

# make_fdisk_chain IMAGE KIND: a new 32 MB image whose logical partitions fdisk lays out, for the
# tests that hold the walk of a chain against sfdisk. Three logical partitions of 2 MB in a type 05
# extended partition over sectors 6144 to 65535, after a primary Linux one:
#   out-of-order  made at sectors 30720, 16384 and 8192, in that order: fdisk numbers them so and
#                 links the later ones backwards, the first EBR staying at the extended start
#   sorted        the same after fdisk's expert "fix partitions order": numbered in disk order,
#                 the second EBR in the sector right after the first
#   adjacent      each partition right after the one before, its EBR in that one's last sector, as
#                 older versions of fdisk wrote them when asked for adjacent partitions: a file
#                 system made on partition 5 would erase the chain. Made from fdisk's own layout and
#                 moved here byte by byte: the fdisk here kept a gap for the EBR however it was asked
make_fdisk_chain() {
    rm -f "$1"
    truncate -s 32M "$1"
    case $2 in
    out-of-order | sorted) firsts='30720 16384 8192' ;;
    adjacent) firsts='8192 14336 20480' ;;
    esac
    {
        printf 'o\nn\np\n1\n2048\n+2M\nn\ne\n2\n\n\n'
        for first in $firsts; do printf 'n\n%s\n+2M\n' "$first"; done
        [ "$2" = sorted ] && printf 'x\nf\nr\n'
        printf 'w\n'
    } | fdisk "$1" >"$1.fdisk.log" 2>&1 || { fail "fdisk could not make $1: $(cat "$1.fdisk.log")"; return; }
    [ "$2" = adjacent ] || return 0
    # fdisk's EBRs at 6144 (partition 5 at 8192), 12288 (6 at 14336) and 18432 (7 at 20480): 6 moves
    # to 12288 with its EBR at 12287, 7 to 16384 with its EBR at 16383.
    copy_sector "$1" 12288 12287
    copy_sector "$1" 18432 16383
    zero_sector "$1" 12288
    zero_sector "$1" 18432
    put_le32 "$1" $((12287 * 512 + 0x1BE + 8)) 1
    put_le32 "$1" $((16383 * 512 + 0x1BE + 8)) 1
    put_le32 "$1" $((6144 * 512 + 0x1CE + 8)) $((12287 - 6144))
    put_le32 "$1" $((12287 * 512 + 0x1CE + 8)) $((16383 - 6144))
}

# put_le32 FILE OFFSET VALUE: four bytes, least significant first, written in place.
put_le32() {
    printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($3 & 255)) $(($3 >> 8 & 255)) $(($3 >> 16 & 255)) $(($3 >> 24 & 255)))" |
        dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
copy_sector() { dd if="$1" of="$1" bs=512 skip="$2" seek="$3" count=1 conv=notrunc status=none; }
zero_sector() { dd if=/dev/zero of="$1" bs=512 seek="$2" count=1 conv=notrunc status=none; }
