#!/usr/bin/env bash
# CI, Windows leg: cross-compiles the Word engine's COM core and its tests
# with MinGW-w64 and runs them under wine against a stand-in Word server, in
# a fresh wine prefix that is removed afterwards. Then the whole program and
# its tests that need no LibreOffice, against Qt for MinGW
# (scripts/build-qt-mingw.sh): the tests run under wine, and the ZIP package,
# unpacked, converts from its command line and from its window with the
# stand-in as Word; the setup program installs, runs and uninstalls
# silently, per machine and per user. Also checks that the Qt side of the Word engine compiles
# (its syntax, against the host's Qt).
#
# Usage: .ci/windows-leg.sh [build folder]   (default: build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-windows}
case $build in /*) ;; *) build=$root/$build ;; esac
export DEBIAN_FRONTEND=noninteractive

packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 zstd ninja-build unzip locales
  xvfb x11-utils xdotool xclip imagemagick fonts-dejavu-core fonts-wqy-microhei nsis)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "== installing ${missing[*]}"
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

echo "== Word engine, Qt side: syntax"
g++ -std=c++17 -fsyntax-only -Wall -Wextra -Werror -fPIC $(pkg-config --cflags Qt5Core) \
  -I. -Iengine/word engine/word/WordEngine.cpp

echo "== cross-compile"
cmake -S tests/word -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/tests/word/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build" -j"$(nproc)"

echo "== wine prefix"
export WINEPREFIX=$build/wineprefix
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and wineboot would ask for them.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
rm -rf "$WINEPREFIX"
# The wine server is ended whatever happens from here on.
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
wineboot --init >/dev/null 2>&1
wineserver -w

echo "== tests under wine"
ctest --test-dir "$build" -V --no-tests=error

echo "== the whole program for Windows: Qt for MinGW"
# From the cache, the packed copy, or else built from Debian's source (slow).
qt=$(bash scripts/build-qt-mingw.sh)
program_build=$build/program
cmake -S . -B "$program_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/tests/word/mingw-w64-x86_64.cmake" -DCMAKE_PREFIX_PATH="$qt" \
  "-DCMAKE_FIND_ROOT_PATH=/usr/x86_64-w64-mingw32;$qt" -DCMAKE_CROSSCOMPILING_EMULATOR="$root/tests/word/wine-qt.sh" \
  -DBUILD_TESTING=ON -DTARVEL_LIBREOFFICE=OFF -DTARVEL_WERROR=ON >/dev/null
echo "== the whole program for Windows: build"
cmake --build "$program_build" -j"$(nproc)"

echo "== the Qt Test programs of public/, widgets/, job/, gui/ and cli/ under wine"
# They run as on a Chinese Windows, as Tarvel's users do: wine takes the
# ANSI code page (936) from LC_ALL, and names files through that Linux
# locale, which must exist for Chinese names.
locale -a | grep -qix 'zh_CN.utf8' || localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
# All but one at once. tst_LogTabStamp runs after them, alone: it takes an
# Arabic locale from its own LC_ALL, which wine keeps per prefix, so it must
# not share the wine server with the Chinese ones.
LC_ALL=zh_CN.UTF-8 TARVEL_QT=$qt ctest --test-dir "$program_build" --output-on-failure --no-tests=error \
  -j"$(nproc)" -E '^tst_LogTabStamp$'
wineserver -w
TARVEL_QT=$qt ctest --test-dir "$program_build" --output-on-failure --no-tests=error -R '^tst_LogTabStamp$'

echo "== the Windows package"
(cd "$program_build" && cpack -G ZIP >/dev/null)
zip=$(ls "$program_build"/tarvel-*-win64.zip)
echo "$(basename "$zip"): $(du -k "$zip" | cut -f1) KiB"
dist=$program_build/unpacked
rm -rf "$dist"
mkdir -p "$dist"
(cd "$dist" && unzip -q "$zip")
dist=$(echo "$dist"/tarvel-*-win64)
started=$(date +%s)
(cd "$program_build" && cpack -G NSIS >/dev/null)
setup=$(ls "$program_build"/tarvel-*-win64-setup.exe)
echo "$(basename "$setup"): $(du -k "$setup" | cut -f1) KiB, built in $(($(date +%s) - started)) s"

echo "== the package's tarvel.exe convert drives the stand-in Word"
bash tests/word/job-cases.sh "$dist" "$build/bin"

echo "== the package's tarvel.exe convert drives the stand-in as WPS Writer"
bash tests/word/wps-cases.sh "$dist" "$build/bin"

echo "== the package's tarvel.com: UTF-8 into pipes on code pages 1252 and 936, characters in a console"
TARVEL_QT=$qt bash tests/word/console-case.sh "$dist" "$build/bin" "$program_build/tests/cli/tst_standardstream.exe"

echo "== the package's window: first start, a keyboard batch"
bash tests/word/window-case.sh "$dist" "$build/bin" "$build/window-during-batch.png" "$build/window-at-150.png"

echo "== the setup program: a silent install and uninstall, per machine and per user"
bash tests/word/install-case.sh "$program_build" "$build/bin" "$build"
