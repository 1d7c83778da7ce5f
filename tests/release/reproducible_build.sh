#!/bin/sh
# Builds morvane.exe from two copies of the source tree, in folders of different names and
# depths, one after the other, and compares the bytes: what the release gives must not depend on
# where or when it was built. Neither folder's name may appear anywhere in the file.
#
#   reproducible_build.sh SOURCE_DIR
set -eu
src=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/morvane-repro.XXXXXX)
trap 'rm -rf "$work"' EXIT

first="$work/a/first"
second="$work/the-second-copy"
for copy in "$first" "$second"; do
    mkdir -p "$copy"
    (cd "$src" && tar --exclude=./build --exclude=./dist --exclude=./demo --exclude=./.git -cf - .) |
        tar -xf - -C "$copy"
    if ! (cd "$copy" && cmake --preset win32 && cmake --build --preset win32 --target morvane) >"$copy.log" 2>&1; then
        cat "$copy.log"
        exit 1
    fi
done

a="$first/build/win32/ui/morvane.exe"
b="$second/build/win32/ui/morvane.exe"
status=0
if ! cmp "$a" "$b"; then
    echo "FAIL: the two builds differ"
    status=1
fi
for name in "$work" a/first the-second-copy; do
    if strings -a "$a" "$b" | grep -qF "$name" || strings -a -el "$a" "$b" | grep -qF "$name"; then
        echo "FAIL: the build folder's name $name is in morvane.exe"
        status=1
    fi
done
[ $status = 0 ] && echo "reproducible: $(sha256sum "$a" | cut -d' ' -f1)"
exit $status
