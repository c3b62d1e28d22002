#!/usr/bin/env bash
# CI, Windows leg: cross-compiles the Word engine's COM core and its tests
# with MinGW-w64 and runs them under wine against a stand-in Word server, in
# a fresh wine prefix that is removed afterwards; then the whole program,
# against Qt for MinGW (scripts/qt-mingw.sh), whose command line converts
# under wine with the stand-in as Word. Also checks that the Qt side of the
# Word engine compiles (its syntax, against the host's Qt).
#
# Usage: .ci/windows-leg.sh [build folder]   (default: build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-windows}
case $build in /*) ;; *) build=$root/$build ;; esac
export DEBIAN_FRONTEND=noninteractive

packages=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 zstd ninja-build)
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

echo "== the whole program for Windows: tarvel.exe convert drives the stand-in Word under wine"
if qt=$(bash scripts/qt-mingw.sh); then
  program_build=$build/program
  cmake -S . -B "$program_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/tests/word/mingw-w64-x86_64.cmake" -DCMAKE_PREFIX_PATH="$qt" \
    "-DCMAKE_FIND_ROOT_PATH=/usr/x86_64-w64-mingw32;$qt" \
    -DBUILD_TESTING=OFF -DTARVEL_LIBREOFFICE=OFF -DTARVEL_WERROR=ON >/dev/null
  cmake --build "$program_build" -j"$(nproc)" --target tarvel
  dist=$program_build/dist
  mkdir -p "$dist"
  cp "$program_build/app/tarvel.exe" "$qt"/bin/Qt5{Core,Gui,Widgets}.dll "$dist/"
  cp "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)" \
    "$(x86_64-w64-mingw32-g++-posix -print-file-name=libgcc_s_seh-1.dll)" \
    "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)" "$dist/"
  bash tests/word/job-cases.sh "$dist" "$build/bin"
else
  echo "== SKIP the whole program: no Qt for MinGW (see scripts/qt-mingw.sh)"
fi
