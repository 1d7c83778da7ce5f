# The demo's part of run.sh and screenshots.sh: build, demo disks, the demo's prefix and display
# (over the Wine world of wine.sh), the program's window and a screenshot of it. Sourced, not run,
# from the top of the tree; the caller sets -eu and DEMO_SCRIPT, and calls demo_stop at the end.
# shellcheck shell=sh
#
# State kept in these variables: DEMO_DIR (absolute), WINEPREFIX, DEMO_PRIVATE (1 when the display
# is a private Xvfb), DEMO_WINE_PID, DEMO_WINDOW (X id of the program's window), DEMO_TITLE_PATTERN.

. scripts/lib/wine.sh

DEMO_WINE_PID=""
DEMO_WINDOW=""
DEMO_PRIVATE=0
DEMO_TITLE_PATTERN=""

demo_say() {
    echo "$DEMO_SCRIPT: $*"
}

demo_fail() {
    echo "$DEMO_SCRIPT: $*" >&2
    exit 1
}

# Configures the win32 build and makes morvane.exe; fails clearly while the tree has no program.
# Prints the path of the executable (and its progress on stderr).
demo_build() {
    mkdir -p build
    demo_say "building morvane.exe (win32 preset)" >&2
    cmake --preset win32 >build/demo-configure.log 2>&1 || {
        cat build/demo-configure.log >&2
        demo_fail "configuring the win32 build failed"
    }
    if ! cmake --build --preset win32 --target help 2>/dev/null | grep -q '^\.\.\. morvane$'; then
        demo_fail "the build has no program yet: nothing in ui/ defines the executable 'morvane', so there is no morvane.exe to start"
    fi
    cmake --build --preset win32 --target morvane >build/demo-build.log 2>&1 || {
        cat build/demo-build.log >&2
        demo_fail "building morvane.exe failed (log above, also in build/demo-build.log)"
    }
    [ -f build/win32/ui/morvane.exe ] || demo_fail "the build made no build/win32/ui/morvane.exe"
    echo "$PWD/build/win32/ui/morvane.exe"
}

# The program to start: the one given (which must exist), or else the one the build makes.
demo_program() {  # [exe]
    if [ -n "${1:-}" ]; then
        [ -f "$1" ] || demo_fail "no such program: $1"
        echo "$1"
    else
        demo_build
    fi
}

# Makes the folder, its demo disks (missing ones only, or all with --fresh) and a copy of the
# program in it, so that the program's backups land beside the disks. Sets DEMO_DIR.
demo_prepare() {  # dir exe [--fresh]
    mkdir -p "$1"
    DEMO_DIR=$(cd "$1" && pwd)
    if [ "${3:-}" = "--fresh" ]; then
        ./scripts/make_demo_disks.sh --fresh "$DEMO_DIR"
    else
        ./scripts/make_demo_disks.sh "$DEMO_DIR"
    fi
    cp "$2" "$DEMO_DIR/morvane.exe"
}

# The dialog's caption, by which its X window is found: MORVANE_CAPTION of the header that the
# build generates from the project's version, so the number lives in project() alone. A tree not
# configured yet is configured for it (no build needed).
demo_caption() {
    header=build/win32/generated/resources/version.h
    if [ ! -f "$header" ]; then
        mkdir -p build
        cmake --preset win32 >build/demo-configure.log 2>&1 || {
            cat build/demo-configure.log >&2
            demo_fail "configuring the win32 build failed"
        }
    fi
    caption=$(sed -n 's/^#define MORVANE_CAPTION "\(.*\)"$/\1/p' "$header")
    [ -n "$caption" ] || demo_fail "$header holds no MORVANE_CAPTION"
    # xdotool takes a regular expression: the caption's dots must match only dots.
    DEMO_TITLE_PATTERN="^$(printf '%s' "$caption" | sed 's/[][\.*^$+?(){}|]/\\&/g')\$"
}

# With "any", uses the user's X display when it answers and otherwise starts a private Xvfb;
# with "private", always the latter.
demo_open_display() {  # any|private
    if [ "$1" = "any" ] && [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        DEMO_PRIVATE=0
        return
    fi
    wine_display_start "$DEMO_DIR" || demo_fail "Xvfb did not start"
    DEMO_PRIVATE=1
}

# A prefix of the demo's own inside DEMO_DIR, made once. Only the links of the demo disks stand
# for physical drives.
demo_prefix() {
    export WINEPREFIX="$DEMO_DIR/wineprefix"
    wine_settings
    # A server left from an earlier run would hold the old locale and settings.
    wine_server_stop
    if [ ! -f "$WINEPREFIX/.morvane-demo" ]; then
        rm -rf "$WINEPREFIX"
        demo_say "creating the Wine prefix $WINEPREFIX"
        wine_prefix_make
        wine_font_replacements
        touch "$WINEPREFIX/.morvane-demo"
    fi
    wine_font_links
    # On the user's desktop the window manager keeps the windows; a private display has none.
    if [ "$DEMO_PRIVATE" = 1 ]; then wine_unmanaged N; else wine_unmanaged Y; fi
    wine_link_drives "$DEMO_DIR/drive" .img existing
}

# Starts the program copy in DEMO_DIR; LC_ALL is set only when a language is asked for.
demo_start() {  # [ja|en]
    case "${1:-}" in
        ja) lc=ja_JP.UTF-8 ;;
        en) lc=C.UTF-8 ;;
        *) lc="" ;;
    esac
    # Wine's background processes keep the output open: a file, never a pipe.
    if [ -n "$lc" ]; then
        LC_ALL=$lc wine "$DEMO_DIR/morvane.exe" >"$DEMO_DIR/wine.log" 2>&1 &
    else
        wine "$DEMO_DIR/morvane.exe" >"$DEMO_DIR/wine.log" 2>&1 &
    fi
    DEMO_WINE_PID=$!
}

# Waits until the window is shown; fails when the program ends first or the time runs out.
demo_wait_window() {  # seconds
    [ -n "$DEMO_TITLE_PATTERN" ] || demo_caption
    tries=0
    while [ $tries -lt $(($1 * 5)) ]; do
        DEMO_WINDOW=$(xdotool search --onlyvisible --name "$DEMO_TITLE_PATTERN" 2>/dev/null | head -n 1) || true
        [ -n "$DEMO_WINDOW" ] && return 0
        kill -0 "$DEMO_WINE_PID" 2>/dev/null || return 1
        sleep 0.2
        tries=$((tries + 1))
    done
    return 1
}

# The names of the windows shown on the display, for a message that says what came instead of the
# program's window (a box, Wine's crash dialog); "none" when there are none.
demo_windows_seen() {
    seen=$(xdotool search --onlyvisible --name '.' 2>/dev/null | while read -r id; do
        printf '"%s" ' "$(xdotool getwindowname "$id" 2>/dev/null)"
    done) || true
    echo "${seen:-none}"
}

# A screenshot of the window with its frame, taken from the screen; the whole screen when the
# window is not known.
demo_screenshot() {  # file
    if [ -z "$DEMO_WINDOW" ]; then
        import -window root "$1"
        return
    fi
    info=$(xwininfo -id "$DEMO_WINDOW")
    x=$(echo "$info" | sed -n 's/^ *Absolute upper-left X: *//p')
    y=$(echo "$info" | sed -n 's/^ *Absolute upper-left Y: *//p')
    w=$(echo "$info" | sed -n 's/^ *Width: *//p')
    h=$(echo "$info" | sed -n 's/^ *Height: *//p')
    # A window manager's frame lies around the window: left, right, top, bottom.
    extents=$(xprop -id "$DEMO_WINDOW" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
    if [ -n "$extents" ]; then
        old_ifs=$IFS
        IFS=,
        # shellcheck disable=SC2086
        set -- "$1" $extents
        IFS=$old_ifs
        x=$((x - $2))
        y=$((y - $4))
        w=$((w + $2 + $3))
        h=$((h + $4 + $5))
    fi
    [ "$x" -ge 0 ] || x=0
    [ "$y" -ge 0 ] || y=0
    import -window root -crop "${w}x${h}+${x}+${y}" +repage "$1"
}

# Ends the program, the prefix's server and a private display; safe to call more than once.
demo_stop() {
    wine_server_stop
    if [ -n "$DEMO_WINE_PID" ]; then
        wait "$DEMO_WINE_PID" 2>/dev/null || true
        DEMO_WINE_PID=""
    fi
    wine_display_stop
}
