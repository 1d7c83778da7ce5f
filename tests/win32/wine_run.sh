#!/bin/sh
# Runs one Windows test program under Wine in a prefix of its own, and gives its exit code.
#
# The prefix maps PHYSICALDRIVE0 to 15 to the files drive0 to drive15 of a scratch folder, which
# the test creates and removes itself (a missing file is a missing drive); Wine's own mount manager
# is off so that no drive exists but those. The test finds the folder in MORVANE_DRIVE_DIR.
# A read-only folder is offered in MORVANE_READONLY_DIR when one can be made.
#
# Options before the program:  --fsize-limit KB   run the program with that file size limit.
set -eu

fsize=""
if [ "${1:-}" = "--fsize-limit" ]; then
    fsize=$2
    shift 2
fi

root=$(mktemp -d /tmp/morvane-wine.XXXXXX)
xvfb_pid=""
cleanup() {
    WINEPREFIX=$root/prefix wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    if mountpoint -q "$root/readonly" 2>/dev/null; then umount "$root/readonly" || true; fi
    chmod -R u+w "$root" 2>/dev/null || true
    rm -rf "$root"
}
trap cleanup EXIT INT TERM

export WINEPREFIX="$root/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;mountmgr.sys=d"
export WINEARCH=win32

# Windows need an X display; start a private one unless the caller gave one.
if [ -z "${MORVANE_KEEP_DISPLAY:-}" ] || [ -z "${DISPLAY:-}" ]; then
    exec 3>"$root/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    tries=0
    while [ ! -s "$root/display" ] && [ $tries -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
    DISPLAY=":$(cat "$root/display")"
    export DISPLAY
fi

wineboot -i >/dev/null 2>&1
# Without a window manager Wine waits about 2 s whenever a message box closes, unless unmanaged.
printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n"Managed"="N"\n' > "$root/x11.reg"
wine regedit "$root/x11.reg" >/dev/null 2>&1

mkdir "$root/drives"
for n in 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do
    ln -s "$root/drives/drive$n" "$WINEPREFIX/dosdevices/physicaldrive$n"
done
export MORVANE_DRIVE_DIR="$root/drives"

mkdir "$root/readonly"
if [ "$(id -u)" = 0 ]; then
    # Root writes through permission bits, so only a read-only mount is read-only for root.
    if mount -t tmpfs -o size=1m tmpfs "$root/readonly" 2>/dev/null; then
        head -c 65536 /dev/zero > "$root/readonly/image"
        mount -o remount,ro "$root/readonly" 2>/dev/null && export MORVANE_READONLY_DIR="$root/readonly"
    fi
else
    head -c 65536 /dev/zero > "$root/readonly/image"
    chmod 444 "$root/readonly/image"
    chmod 555 "$root/readonly"
    export MORVANE_READONLY_DIR="$root/readonly"
fi

# Wine's background processes keep the output of the command that started them open, so the
# program writes into a file, which is shown afterwards.
status=0
if [ -n "$fsize" ]; then
    export MORVANE_FSIZE_LIMIT_KB="$fsize"
    (trap '' XFSZ; ulimit -f "$fsize"; exec wine "$@") >"$root/out.txt" 2>&1 || status=$?
else
    wine "$@" >"$root/out.txt" 2>&1 || status=$?
fi
cat "$root/out.txt"
exit $status
