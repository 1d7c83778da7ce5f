# The Wine world that the tests, the demo and the screenshots share: Wine's settings, a private X
# display, a prefix with its registry settings, fonts and dpi, physical drives behind files, and
# the run of a Windows program with its output through a file. Sourced, not run.
# shellcheck shell=sh
#
#   wine_settings                  exports the settings of every run (WINEDEBUG, WINEDLLOVERRIDES,
#                                  WINEARCH); WINEPREFIX is the caller's
#   wine_display_start DIR         starts a private Xvfb and exports DISPLAY; fails when none starts
#   wine_prefix_make               makes (or updates) the prefix in WINEPREFIX
#   wine_registry TEXT             imports registry text into the prefix
#   wine_unmanaged N|Y             whether Wine leaves its windows to no window manager
#   wine_crash_dialog N|Y          whether a crash waits in Wine's crash dialog for a user
#   wine_dpi DPI                   the screen's dpi (HKCU\Control Panel\Desktop, LogPixels)
#   wine_font_replacements         the dialog's Japanese font names mapped to IPA's fonts
#   wine_font_links                Wine's own fonts (Marlett, Tahoma) put where a prefix finds them
#   wine_link_drives BEFORE AFTER all|existing
#                                  PHYSICALDRIVEn stands for the file BEFORE n AFTER, for every n
#                                  from 0 to 15 or only where that file exists
#   wine_run_logged LOG PROGRAM [ARG...]  runs it, prints its output, gives its exit code
#   wine_server_stop, wine_display_stop   end the prefix's server, the private display
#
# The world of one test, in a scratch folder ROOT that goes with it:
#   wine_env_start ROOT   makes ROOT/prefix, ROOT/drives (driveN behind PHYSICALDRIVEn),
#                         exports WINEPREFIX, DISPLAY, MORVANE_DRIVE_DIR and the Wine settings;
#                         no window manager and no crash dialog
#   wine_env_readonly     offers a read-only folder in MORVANE_READONLY_DIR when one can be made
#   wine_env_run PROGRAM [ARG...]   wine_run_logged with ROOT/out.txt
#   wine_env_stop         ends wineserver and Xvfb, removes ROOT

WINE_XVFB_PID=""

wine_settings() {
    export WINEDEBUG=-all
    # No Wine mount manager: it would add an empty drive 0 of its own; only the drives linked
    # below exist, and a number without a link fails to open as on a machine without that disk.
    export WINEDLLOVERRIDES="mscoree,mshtml=;mountmgr.sys=d"
    export WINEARCH=win32
}

# Xvfb picks a free display number itself and writes it to the descriptor it is given.
wine_display_start() {  # dir
    wine_display_file=$(mktemp "$1/.display.XXXXXX")
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$wine_display_file" >/dev/null 2>&1 &
    WINE_XVFB_PID=$!
    wine_tries=0
    while [ ! -s "$wine_display_file" ] && [ $wine_tries -lt 100 ]; do
        sleep 0.1
        wine_tries=$((wine_tries + 1))
    done
    if [ ! -s "$wine_display_file" ]; then
        rm -f "$wine_display_file"
        return 1
    fi
    DISPLAY=":$(cat "$wine_display_file")"
    export DISPLAY
    rm -f "$wine_display_file"
}

wine_prefix_make() {
    wineboot -i >/dev/null 2>&1
}

# Written as UTF-16 with its byte-order mark, the form regedit reads names outside ASCII from.
wine_registry() {  # text
    wine_reg_file="$WINEPREFIX/.import.reg"
    {
        printf '\377\376'
        printf 'Windows Registry Editor Version 5.00\n\n%s\n' "$1" | iconv -f UTF-8 -t UTF-16LE
    } >"$wine_reg_file"
    wine regedit "$wine_reg_file" >/dev/null 2>&1
    rm -f "$wine_reg_file"
}

# Without a window manager (a private Xvfb) Wine stalls about 2 s whenever a message box closes
# unless its windows are unmanaged; under a window manager they stay managed.
wine_unmanaged() {  # N|Y
    wine_registry "[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]
\"Managed\"=\"$1\""
}

# With the dialog, a program that crashes waits for someone to close it and never ends; without
# it, Wine prints the crash and its backtrace into the program's output and ends the program.
wine_crash_dialog() {  # N|Y
    if [ "$1" = N ]; then wine_crash_value=0; else wine_crash_value=1; fi
    wine_registry "[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]
\"ShowCrashDialog\"=dword:0000000$wine_crash_value"
}

wine_dpi() {  # dpi
    wine_registry "[HKEY_CURRENT_USER\\Control Panel\\Desktop]
\"LogPixels\"=dword:$(printf '%08x' "$1")"
}

# The dialog asks for ＭＳ Ｐゴシック; IPA's fonts have the same shapes and the P (proportional) one
# the same widths, so Japanese texts render and fit as they would on Windows.
wine_font_replacements() {
    wine_registry '[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"ＭＳ Ｐゴシック"="IPAPGothic"
"MS PGothic"="IPAPGothic"
"ＭＳ ゴシック"="IPAGothic"
"MS Gothic"="IPAGothic"
"MS UI Gothic"="IPAPGothic"'
}

# Debian's Wine keeps its own fonts (Marlett for the caption buttons, Tahoma) in its data folder,
# where it does not look for them; a prefix finds them in its Fonts folder.
wine_font_links() {
    for wine_font in /usr/share/wine/fonts/*; do
        [ -f "$wine_font" ] || continue
        wine_font_target="$WINEPREFIX/drive_c/windows/Fonts/${wine_font##*/}"
        [ -e "$wine_font_target" ] || ln -s "$wine_font" "$wine_font_target"
    done
}

wine_link_drives() {  # before after all|existing
    wine_n=0
    while [ $wine_n -lt 16 ]; do
        wine_link="$WINEPREFIX/dosdevices/physicaldrive$wine_n"
        wine_target="$1$wine_n$2"
        rm -f "$wine_link"
        if [ "$3" = all ] || [ -f "$wine_target" ]; then ln -s "$wine_target" "$wine_link"; fi
        wine_n=$((wine_n + 1))
    done
}

# Wine's background processes keep the output of the command that started them open, so the
# output goes through a file: a pipe might never end.
wine_run_logged() {  # log program [arg...]
    wine_log=$1
    shift
    wine_status=0
    wine "$@" >"$wine_log" 2>&1 || wine_status=$?
    cat "$wine_log"
    return $wine_status
}

wine_server_stop() {
    if [ -n "${WINEPREFIX:-}" ]; then wineserver -k 2>/dev/null || true; fi
}

wine_display_stop() {
    if [ -n "$WINE_XVFB_PID" ]; then
        kill "$WINE_XVFB_PID" 2>/dev/null || true
        wait "$WINE_XVFB_PID" 2>/dev/null || true
        WINE_XVFB_PID=""
    fi
}

wine_env_start() {  # root
    WINE_ENV_ROOT=$1
    export WINEPREFIX="$WINE_ENV_ROOT/prefix"
    wine_settings
    if [ -z "${MORVANE_KEEP_DISPLAY:-}" ] || [ -z "${DISPLAY:-}" ]; then
        wine_display_start "$WINE_ENV_ROOT" || echo "wine_env_start: Xvfb did not start" >&2
    fi
    wine_prefix_make
    wine_unmanaged N
    wine_crash_dialog N
    mkdir -p "$WINE_ENV_ROOT/drives"
    wine_link_drives "$WINE_ENV_ROOT/drives/drive" "" all
    export MORVANE_DRIVE_DIR="$WINE_ENV_ROOT/drives"
}

wine_env_readonly() {
    mkdir -p "$WINE_ENV_ROOT/readonly"
    if [ "$(id -u)" = 0 ]; then
        # Root writes through permission bits, so only a read-only mount is read-only for root.
        if mount -t tmpfs -o size=1m tmpfs "$WINE_ENV_ROOT/readonly" 2>/dev/null; then
            head -c 65536 /dev/zero >"$WINE_ENV_ROOT/readonly/image"
            mount -o remount,ro "$WINE_ENV_ROOT/readonly" 2>/dev/null &&
                export MORVANE_READONLY_DIR="$WINE_ENV_ROOT/readonly"
        fi
    else
        head -c 65536 /dev/zero >"$WINE_ENV_ROOT/readonly/image"
        chmod 444 "$WINE_ENV_ROOT/readonly/image"
        chmod 555 "$WINE_ENV_ROOT/readonly"
        export MORVANE_READONLY_DIR="$WINE_ENV_ROOT/readonly"
    fi
}

wine_env_run() {  # program [arg...]
    wine_run_logged "$WINE_ENV_ROOT/out.txt" "$@"
}

wine_env_stop() {
    wine_server_stop
    wine_display_stop
    if mountpoint -q "$WINE_ENV_ROOT/readonly" 2>/dev/null; then umount "$WINE_ENV_ROOT/readonly" || true; fi
    chmod -R u+w "$WINE_ENV_ROOT" 2>/dev/null || true
    rm -rf "$WINE_ENV_ROOT"
}
