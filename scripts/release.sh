#!/bin/sh
# Builds the release from the committed sources: dist/morvane-<version>-win32.zip holding
# morvane.exe, README.txt, LICENSE and SHA256SUMS. The same commit gives the same bytes wherever
# it is checked out and built, so a download can be checked against a build of one's own.
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)

./scripts/setup.sh

# Only what is committed goes into a release: a download must match a build of its commit.
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "release: the working tree has uncommitted changes; they are left out, HEAD is built" >&2
fi
commit=$(git rev-parse HEAD)
# Every date in the zip is the commit's, in UTC, and nothing depends on the local language.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct "$commit")
TZ=UTC
LC_ALL=C
export SOURCE_DATE_EPOCH TZ LC_ALL
umask 022

work=$(mktemp -d /tmp/morvane-release.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/src" "$work/stage"
git archive --format=tar "$commit" | tar -xf - -C "$work/src"

echo "== release: building $commit"
(cd "$work/src" && cmake --preset win32 >"$work/configure.log" 2>&1) || { cat "$work/configure.log"; exit 1; }
(cd "$work/src" && cmake --build --preset win32 --target morvane -- --no-print-directory >"$work/build.log" 2>&1) ||
    { cat "$work/build.log"; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/src/build/win32/CMakeCache.txt")
[ -n "$version" ] || { echo "release: no project version in the build" >&2; exit 1; }

# The texts get Windows line ends, for the Notepad of older Windows.
stage="$work/stage"
cp "$work/src/build/win32/ui/morvane.exe" "$stage/morvane.exe"
sed 's/$/\r/' "$work/src/docs/README.txt" >"$stage/README.txt"
sed 's/$/\r/' "$work/src/LICENSE" >"$stage/LICENSE"
(cd "$stage" && sha256sum morvane.exe README.txt LICENSE >SHA256SUMS)

# Fixed order, modes and times; -X leaves out the owner and extra time fields, -D folder entries.
files="morvane.exe README.txt LICENSE SHA256SUMS"
for f in $files; do
    chmod 0644 "$stage/$f"
    touch -d "@$SOURCE_DATE_EPOCH" "$stage/$f"
done
mkdir -p "$top/dist"
zip="$top/dist/morvane-$version-win32.zip"
rm -f "$zip"
# shellcheck disable=SC2086
(cd "$stage" && zip -X -D -q "$zip" $files)

echo "== release: $zip"
cat "$stage/SHA256SUMS"
sha256sum "$zip" | sed "s|$top/||"
