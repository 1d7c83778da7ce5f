#!/bin/sh
# Restore table against sfdisk and sgdisk: a table saved from an image they made, the image
# changed by them after saving (a partition deleted, types and attributes changed, a partition
# added), and the saved table put back by the program's own code (restore_cycle_tool): every
# sector of the image is the saved image's again, and sfdisk and sgdisk read it as before; Ctrl+Z
# gives the changed image back byte for byte, also after a restore stopped after each of its
# writes; and a file that is no exact copy, damaged, cut short, of another disk or of a dynamic
# disk's table changes nothing.
#
#   restore_golden.sh RESTORE_CYCLE_TOOL
set -eu
tool=$1
. "$(dirname "$0")/image_checks.sh"
need_tools fdisk sfdisk
need_tools gdisk sgdisk
start_work restore

# sfdisk's dump of an image under one name, whatever the image's own.
dump() {
    cp "$1" "$work/image"
    sfdisk --dump "$work/image" 2>/dev/null | grep -v '^device:' | sed "s|^$work/image|IMAGE|"
}

# The whole round of one image: saved, changed by the command given, put back, taken back, and
# stopped after each write of the restore and taken back.
round() {
    name=$1
    image=$2
    change=$3
    cp "$image" "$work/$name.saved"
    "$tool" save "$work/$name.saved" 512 "$work/$name.txt" >/dev/null || { fail "$name: save"; return; }
    cp "$image" "$work/$name.changed"
    sh -c "$change" sh "$work/$name.changed" >"$work/change.log" 2>&1 || { fail "$name: the change: $(cat "$work/change.log")"; return; }
    cmp -s "$image" "$work/$name.changed" && { fail "$name: the change changed nothing"; return; }

    cp "$work/$name.changed" "$work/$name.restored"
    "$tool" restore "$work/$name.restored" 512 "$work/$name.txt" >"$work/run.log" 2>&1 || fail "$name: restore: $(cat "$work/run.log")"
    if cmp -s "$image" "$work/$name.restored"; then
        echo "ok: $name given back byte for byte ($(head -1 "$work/run.log"))"
    else
        fail "$name: the restored image differs from the saved one in $(cmp -l "$image" "$work/$name.restored" | wc -l) bytes"
    fi
    [ "$(dump "$image")" = "$(dump "$work/$name.restored")" ] || fail "$name: sfdisk --dump differs after the restore"

    cp "$work/$name.changed" "$work/$name.undone"
    "$tool" restore-undo "$work/$name.undone" 512 "$work/$name.txt" >"$work/run.log" 2>&1 || fail "$name: restore and Ctrl+Z: $(cat "$work/run.log")"
    cmp -s "$work/$name.changed" "$work/$name.undone" && echo "ok: $name: Ctrl+Z gives the changed image back" ||
        fail "$name: Ctrl+Z did not give the changed image back"

    sectors=$(sed -n 's/.* \([0-9]*\) of [0-9]* sectors differ.*/\1/p' "$work/run.log" | head -1)
    k=1
    while [ "$k" -lt "${sectors:-0}" ]; do
        cp "$work/$name.changed" "$work/$name.stopped"
        "$tool" stop-undo "$work/$name.stopped" 512 "$work/$name.txt" "$k" >"$work/run.log" 2>&1 ||
            fail "$name: stopped after $k writes: $(cat "$work/run.log")"
        cmp -s "$work/$name.changed" "$work/$name.stopped" || fail "$name: stopped after $k writes, Ctrl+Z did not give the image back"
        k=$((k + 1))
    done
    [ "${sectors:-0}" -gt 1 ] && echo "ok: $name: stopped after each of its $sectors writes, Ctrl+Z gives the image back"
    return 0
}

# GPT of 128 entries: names with a quote, a backslash and non-ASCII characters, attribute bits 0,
# 2 and 60 to 63.
gpt="$work/gpt"
truncate -s 16M "$gpt"
sgdisk -o -n 1:2048:+2M -t 1:0700 -c 1:'Da"ta' -A 1:set:0 -A 1:set:60 \
       -n 2:0:+2M -t 2:8300 -c 2:'back\slash' -A 2:set:2 -A 2:set:62 -A 2:set:63 \
       -n 3:0:+2M -t 3:EF00 -c 3:'データ' -A 3:set:61 "$gpt" >/dev/null 2>&1 || fail "sgdisk could not make the GPT image"
round gpt "$gpt" 'sgdisk -d 2 -t 1:8300 -A 3:set:62 -n 4:0:+1M -t 4:0700 -c 4:new "$1"'

# MBR with an extended partition of each type and 1, 5 and 50 logical partitions: three primary
# partitions first, so that sfdisk puts every partition after the extended one inside it.
mbr() {
    image=$1
    extended=$2
    logical=$3
    truncate -s 256M "$image"
    {
        echo "label: dos"
        echo "size=4096, type=7, bootable"
        echo "size=2048, type=83"
        echo "size=2048, type=83"
        echo "type=$extended"
        i=0
        while [ "$i" -lt "$logical" ]; do echo "size=512, type=83"; i=$((i + 1)); done
    } | sfdisk "$image" >/dev/null 2>&1 &&
        [ "$(sfdisk --dump "$image" | grep -c "^$image")" -eq $((4 + logical)) ]
}
for case in "5 1" "f 5" "5 50"; do
    set -- $case
    image="$work/mbr-$1-$2"
    mbr "$image" "$1" "$2" || { fail "sfdisk could not make an extended $1 with $2 logical partitions"; continue; }
    # Partitions 1 and 5 retyped, the last logical partition deleted, one appended.
    last=$((4 + $2))
    round "mbr-$1-$2" "$image" "echo ',,b' | sfdisk -N 1 \"\$1\" && echo ',,c' | sfdisk -N 5 \"\$1\" &&
        sfdisk --delete \"\$1\" $last && echo 'size=1024, type=c' | sfdisk --append \"\$1\""
done

# What changes nothing: the image after each refusal is the changed image.
refused() {
    expected=$1
    file=$2
    size=${3:-512}
    image=${4:-$work/gpt.changed}
    cp "$image" "$work/refused"
    "$tool" restore "$work/refused" "$size" "$file" >"$work/run.log" 2>&1 && fail "$expected: restored"
    grep -q "restore: $expected" "$work/run.log" || fail "$expected: $(cat "$work/run.log")"
    cmp -s "$image" "$work/refused" && echo "ok: refused, $expected, nothing written" || fail "$expected: the image changed"
}
sfdisk --dump "$gpt" >"$work/dump.txt" 2>/dev/null
refused no-exact "$work/dump.txt"
sed '0,/^# morvane-sector: role=primary-header/{/^# morvane-sector: role=primary-header/{n;s/^# 0000: ../# 0000: 00/}}' \
    "$work/gpt.txt" >"$work/flipped.txt"
sed -n '/role=primary-header/{n;p}' "$work/gpt.txt" | grep -q '^# 0000: 00' &&
    sed '0,/^# morvane-sector: role=primary-header/{/^# morvane-sector: role=primary-header/{n;s/^# 0000: 00/# 0000: 11/}}' \
        "$work/gpt.txt" >"$work/flipped.txt"
cmp -s "$work/gpt.txt" "$work/flipped.txt" && fail "the CRC case changed nothing"
refused damaged "$work/flipped.txt"
head -c $(($(wc -c <"$work/gpt.txt") / 2)) "$work/gpt.txt" >"$work/cut.txt"
refused damaged "$work/cut.txt"
cp "$work/gpt.changed" "$work/longer"
truncate -s 17M "$work/longer"
refused other-disk "$work/gpt.txt" 512 "$work/longer"
refused other-disk "$work/gpt.txt" 4096
# A dynamic disk's table, saved and the disk changed since.
dynamic="$work/dynamic"
cp "$gpt" "$dynamic"
sgdisk -t 2:4200 "$dynamic" >/dev/null 2>&1 || fail "sgdisk could not make an LDM partition"
"$tool" save "$dynamic" 512 "$work/dynamic.txt" >/dev/null || fail "save of the dynamic disk"
refused dynamic "$work/dynamic.txt"

finish "restore golden"
