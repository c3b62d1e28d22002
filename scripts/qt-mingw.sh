#!/usr/bin/env bash
# Puts Qt 5.15 for Windows (MinGW-w64, from Debian's qtbase source) in a
# cache folder outside the repository and prints that folder. A folder
# already there with the same stamp is reused; otherwise the packed copy in
# ../shared/cache/ is unpacked, but only when its sha256 is the one below.
#
# Usage: scripts/qt-mingw.sh [cache root]   (default: /var/cache/tarvel)
# Exit status 3: no matching cache and no packed copy to make one from.
set -euo pipefail
cd "$(dirname "$0")/.."

version=5.15.8+dfsg-11+deb12u3
packed=../shared/cache/qt5.15.8-mingw-w64-x86_64.tar.zst
packed_sha256=804383324da49011fc08dd17e827ea29a02ee2d46e313befbc77ae07732c3000
configure_line="-xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32- -release -opensource \
-confirm-license -nomake examples -nomake tests -no-opengl -no-dbus -no-icu -qt-zlib -qt-libpng -qt-libjpeg \
-qt-freetype -qt-pcre -no-feature-sql -no-feature-tabletevent -no-direct2d -no-vulkan -no-openssl"

root=${1:-/var/cache/tarvel}
folder=$root/qt5-mingw-$version
stamp="qtbase-opensource-src $version
configure $configure_line"

if [[ -f $folder/.tarvel-stamp && $(cat "$folder/.tarvel-stamp") == "$stamp" ]]; then
  echo "$folder"
  exit 0
fi

if [[ ! -f $packed ]]; then
  echo "qt-mingw: no Qt for MinGW in $folder and no packed copy at $packed" >&2
  exit 3
fi
if [[ $(sha256sum "$packed" | cut -d' ' -f1) != "$packed_sha256" ]]; then
  echo "qt-mingw: $packed is not the packed copy expected (sha256 differs); not used" >&2
  exit 3
fi
command -v zstd >/dev/null || { apt-get update -qq && apt-get install -y -qq --no-install-recommends zstd >/dev/null; }

mkdir -p "$root"
unpacking=$(mktemp -d "$root/.unpacking.XXXXXX")
trap 'rm -rf "$unpacking"' EXIT
tar --zstd -xf "$packed" -C "$unpacking"
printf '%s' "$stamp" >"$unpacking/qt5-mingw/.tarvel-stamp"
rm -rf "$folder"
mv "$unpacking/qt5-mingw" "$folder"
echo "$folder"
