#!/bin/sh
# Makes the README's screenshots of the real program, in English and in Japanese.
#
#   scripts/screenshots.sh [--exe FILE] [--out DIR]
#
# Builds morvane.exe as run.sh does and starts it on fresh demo disks (in build/screenshots, so
# the demo in demo/ and any change made there stay out of the pictures), once with an English and
# once with a Japanese locale, and in Japanese again with the screen at 144 dpi (150 %), each time
# on a private Xvfb so that the user's desktop plays no part. Writes DIR/screenshot-en.png,
# DIR/screenshot-ja.png and DIR/screenshot-ja-144dpi.png (DIR is docs/ unless given).
#
#   --exe FILE  take FILE instead of the built morvane.exe
#   --out DIR   write the pictures into DIR
set -eu
cd "$(dirname "$0")/.."
DEMO_SCRIPT=screenshots
. scripts/lib/demo.sh

usage() {
    echo "usage: $0 [--exe FILE] [--out DIR]" >&2
    exit 2
}

exe=""
out=docs
while [ $# -gt 0 ]; do
    case "$1" in
        --exe)
            [ $# -ge 2 ] || usage
            exe=$2
            shift 2
            ;;
        --out)
            [ $# -ge 2 ] || usage
            out=$2
            shift 2
            ;;
        *) usage ;;
    esac
done

./scripts/setup.sh

exe=$(demo_program "$exe")
mkdir -p "$out"

trap demo_stop EXIT
trap 'exit 130' INT TERM

for shot in en:96 ja:96 ja:144; do
    lang=${shot%:*}
    dpi=${shot#*:}
    name=screenshot-$lang
    [ "$dpi" = 96 ] || name=$name-${dpi}dpi
    demo_prepare build/screenshots "$exe" --fresh >/dev/null
    # The program's backups from the run before would change nothing, but start from none.
    rm -f "$DEMO_DIR"/morvan*.dat
    demo_open_display private
    demo_prefix
    # The prefix is kept between shots, so every shot sets its dpi.
    wine_dpi "$dpi"
    demo_start "$lang"
    demo_wait_window 60 || demo_fail "$name: the window did not come up (windows shown: $(demo_windows_seen);" \
        "Wine's output: $DEMO_DIR/wine.log)"
    sleep 3
    demo_screenshot "$out/$name.png"
    demo_say "$name: $out/$name.png"
    demo_stop
done
