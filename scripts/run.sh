#!/bin/sh
# The README's run command: builds Morvane and starts it under Wine with demo disks as drives.
#
#   scripts/run.sh [--lang ja|en] [--exe FILE]
#
# Installs what is missing (scripts/setup.sh), builds morvane.exe, makes the demo disks in demo/
# (kept between runs, so a change made in the demo can be inspected there; see
# scripts/make_demo_disks.sh), and starts the program in a Wine prefix of its own (demo/wineprefix)
# in which those disks are PHYSICALDRIVE0 to 3. It opens on your X display when DISPLAY
# answers, otherwise on a private Xvfb, and writes demo/screenshot.png once the window is up.
# On your display it returns when you close the window; on a private one it keeps the program
# running until Ctrl-C. The program's first-sight backups (morvan0.dat, ...) land in demo/ too.
#
#   --lang ja|en  start it with a Japanese or an English locale (default: yours)
#   --exe FILE    start FILE instead of the built morvane.exe, in the same setting
set -eu
cd "$(dirname "$0")/.."
DEMO_SCRIPT=run
. scripts/lib/demo.sh

usage() {
    echo "usage: $0 [--lang ja|en] [--exe FILE]" >&2
    exit 2
}

lang=""
exe=""
while [ $# -gt 0 ]; do
    case "$1" in
        --lang)
            [ $# -ge 2 ] || usage
            case "$2" in ja | en) lang=$2 ;; *) usage ;; esac
            shift 2
            ;;
        --exe)
            [ $# -ge 2 ] || usage
            exe=$2
            shift 2
            ;;
        *) usage ;;
    esac
done

./scripts/setup.sh

exe=$(demo_program "$exe")

trap demo_stop EXIT
trap 'exit 130' INT TERM

demo_prepare demo "$exe"
demo_open_display any
demo_prefix

if [ "$DEMO_PRIVATE" = 1 ]; then
    demo_say "no X display answers; using a private one ($DISPLAY)"
else
    demo_say "starting on your display $DISPLAY"
fi
demo_start "$lang"

if demo_wait_window 60; then
    sleep 3
    demo_screenshot "$DEMO_DIR/screenshot.png"
    demo_say "the window is up; screenshot: $DEMO_DIR/screenshot.png"
else
    demo_screenshot "$DEMO_DIR/screenshot.png"
    if ! kill -0 "$DEMO_WINE_PID" 2>/dev/null; then
        demo_say "the program ended before its window came up (Wine's output: $DEMO_DIR/wine.log)"
        exit 1
    fi
    demo_say "the window did not come up within 60 s (windows shown: $(demo_windows_seen));" \
        "screenshot of the screen: $DEMO_DIR/screenshot.png"
fi

if [ "$DEMO_PRIVATE" = 1 ]; then
    demo_say "running on the private display; press Ctrl-C to stop"
else
    demo_say "close the window to end"
fi
status=0
wait "$DEMO_WINE_PID" || status=$?
DEMO_WINE_PID=""
demo_say "the program ended (exit code $status)"
