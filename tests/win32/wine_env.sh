# Shell functions that set up a throw-away Wine world for tests: a prefix of its own, a private
# X display, physical drives 0 to 15 mapped to files of a scratch folder. Sourced, not run.
#
#   wine_env_start ROOT   makes ROOT/prefix, ROOT/drives (driveN behind PHYSICALDRIVEn),
#                         exports WINEPREFIX, DISPLAY, MORVANE_DRIVE_DIR and the Wine settings
#   wine_env_readonly     offers a read-only folder in MORVANE_READONLY_DIR when one can be made
#   wine_env_dpi DPI      sets the prefix's screen dpi (HKCU\Control Panel\Desktop, LogPixels)
#   wine_env_stop         ends wineserver and Xvfb, removes ROOT

wine_env_start() {
    WINE_ENV_ROOT=$1
    WINE_ENV_XVFB=""
    export WINEPREFIX="$WINE_ENV_ROOT/prefix"
    export WINEDEBUG=-all
    # No Wine mount manager: only the drives mapped below exist.
    export WINEDLLOVERRIDES="mscoree,mshtml=;mountmgr.sys=d"
    export WINEARCH=win32

    if [ -z "${MORVANE_KEEP_DISPLAY:-}" ] || [ -z "${DISPLAY:-}" ]; then
        : >"$WINE_ENV_ROOT/display"
        Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WINE_ENV_ROOT/display" >/dev/null 2>&1 &
        WINE_ENV_XVFB=$!
        tries=0
        while [ ! -s "$WINE_ENV_ROOT/display" ] && [ $tries -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
        DISPLAY=":$(cat "$WINE_ENV_ROOT/display")"
        export DISPLAY
    fi

    wineboot -i >/dev/null 2>&1
    # Without a window manager Wine waits about 2 s whenever a message box closes, unless unmanaged.
    printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\X11 Driver]\n"Managed"="N"\n' >"$WINE_ENV_ROOT/x11.reg"
    wine regedit "$WINE_ENV_ROOT/x11.reg" >/dev/null 2>&1

    mkdir -p "$WINE_ENV_ROOT/drives"
    for n in 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do
        ln -sfn "$WINE_ENV_ROOT/drives/drive$n" "$WINEPREFIX/dosdevices/physicaldrive$n"
    done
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

wine_env_dpi() {
    printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n"LogPixels"=dword:%08x\n' "$1" >"$WINE_ENV_ROOT/dpi.reg"
    wine regedit "$WINE_ENV_ROOT/dpi.reg" >/dev/null 2>&1
}

# Runs a Windows program; Wine's background processes keep the output of the command that
# started them open, so the output goes through a file.
wine_env_run() {
    wine_env_status=0
    wine "$@" >"$WINE_ENV_ROOT/out.txt" 2>&1 || wine_env_status=$?
    cat "$WINE_ENV_ROOT/out.txt"
    return $wine_env_status
}

wine_env_stop() {
    wineserver -k 2>/dev/null || true
    if [ -n "$WINE_ENV_XVFB" ]; then kill "$WINE_ENV_XVFB" 2>/dev/null || true; fi
    if mountpoint -q "$WINE_ENV_ROOT/readonly" 2>/dev/null; then umount "$WINE_ENV_ROOT/readonly" || true; fi
    chmod -R u+w "$WINE_ENV_ROOT" 2>/dev/null || true
    rm -rf "$WINE_ENV_ROOT"
}
