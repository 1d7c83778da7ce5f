#!/bin/sh
# Installs, on Debian 12 as root, every package the build and the tests need.
# Checks first, so it is quick and silent when everything is already present.
set -eu

PACKAGES="cmake g++ make libgtest-dev googletest g++-mingw-w64-i686 binutils-mingw-w64-i686
wine wine32:i386 xvfb xdotool x11-utils imagemagick fdisk dosfstools exfatprogs ntfs-3g
fonts-ipafont-gothic fonts-wine clang libclang-rt-14-dev locales zip gdisk zlib1g-dev"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing="$missing $p"
    fi
done

need_locale=0
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
    need_locale=1
fi

[ -z "$missing" ] && [ "$need_locale" = 0 ] && exit 0

SUDO=""
[ "$(id -u)" = 0 ] || SUDO="sudo"

if [ -n "$missing" ]; then
    echo "setup: installing$missing"
    case "$missing" in
        *:i386*)
            dpkg --print-foreign-architectures | grep -q '^i386$' || $SUDO dpkg --add-architecture i386 ;;
    esac
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    # shellcheck disable=SC2086
    $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

if [ "$need_locale" = 1 ]; then
    echo "setup: generating the ja_JP.UTF-8 locale"
    if ! grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
        echo 'ja_JP.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
    $SUDO locale-gen >/dev/null
fi
