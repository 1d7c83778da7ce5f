#!/bin/sh
# Runs one Windows test program under Wine in a world of its own (see scripts/lib/wine.sh) and
# gives its exit code. The test creates and removes the files behind the drives itself: a missing
# file is a missing drive.
#
# Options before the program:
#   --fsize-limit KB        run the program with that file size limit;
#   --log-pixels DPI        run it with the screen at that dpi;
#   --copy-as FOLDER/NAME   run the copy as NAME in a private folder called FOLDER (default
#                           bin/ and the program's own name); both may lie outside ASCII. The
#                           program finds the choice in MORVANE_PROGRAM_PATH.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/lib/wine.sh"

fsize=""
copy_as=""
dpi=""
while :; do
    case "${1:-}" in
        --fsize-limit) fsize=$2; shift 2 ;;
        --copy-as) copy_as=$2; shift 2 ;;
        --log-pixels) dpi=$2; shift 2 ;;
        *) break ;;
    esac
done
if [ -z "$copy_as" ]; then
    copy_as="bin/$(basename "$1")"
else
    export MORVANE_PROGRAM_PATH="$copy_as"
fi
# One folder below the world's root, and a new one (mkdir fails on prefix, drives and the like).
case "$copy_as" in
    */*/* | /* | ./* | ../* | */ | */. | */..) echo "wine_run.sh: --copy-as wants FOLDER/NAME" >&2; exit 2 ;;
    */*) ;;
    *) echo "wine_run.sh: --copy-as wants FOLDER/NAME" >&2; exit 2 ;;
esac

wine_env_start "$(mktemp -d /tmp/morvane-wine.XXXXXX)"
trap wine_env_stop EXIT
trap 'exit 130' INT TERM
wine_env_readonly
if [ -n "$dpi" ]; then wine_dpi "$dpi"; fi

# The program runs from a folder of its own, so what it writes beside itself (backups) stays
# there, apart from every other test running at the same time.
mkdir "$WINE_ENV_ROOT/${copy_as%/*}"
program="$WINE_ENV_ROOT/$copy_as"
cp "$1" "$program"
shift
set -- "$program" "$@"

if [ -n "$fsize" ]; then
    # The limit must not reach wineboot or wineserver, only the program; SIGXFSZ is ignored so
    # that a write past the limit comes short instead of killing the process.
    export MORVANE_FSIZE_LIMIT_KB="$fsize"
    status=0
    (trap '' XFSZ; ulimit -f "$fsize"; exec wine "$@") >"$WINE_ENV_ROOT/out.txt" 2>&1 || status=$?
    cat "$WINE_ENV_ROOT/out.txt"
    exit $status
fi
wine_env_run "$@"
