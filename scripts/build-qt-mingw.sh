#!/usr/bin/env bash
# Puts Qt 5.15 for Windows (MinGW-w64, from Debian's qtbase source) in a
# cache folder outside the repository and prints that folder. A folder
# already there with the same stamp is reused; otherwise the packed copy in
# ../shared/cache/ is unpacked, but only when its sha256 is the one below;
# otherwise Qt is built from Debian 12's source package, the way the notes
# beside the packed copy describe (they give about 40 minutes on 2 cores).
#
# Usage: scripts/build-qt-mingw.sh [cache root]   (default: /var/cache/tarvel)
#
# Only the Qt folder goes to stdout; progress and build output go to stderr.
#
# The build from source:
#  - installs what it needs with apt-get when missing (needs root for that);
#  - fetches the source from deb.debian.org / security.debian.org through an
#    apt configuration of its own under the work folder, so the system's apt
#    sources and lists stay as they are. apt checks the files against the
#    Sources index signed with debian-archive-keyring, and dpkg-source checks
#    them against the .dsc. The uploader's signature on the .dsc is checked
#    only if a keyring holding the key is installed; bookworm's
#    debian-keyring (2022.12.24) does not hold the key that signed
#    +deb12u3, so dpkg-source warns that it cannot check it;
#  - works in <cache root>/.building.XXXXXX and moves the result into place
#    only once it is complete; the work folder is removed on exit.
#
# Variables:
#   TARVEL_QT_FROM_SOURCE=1   build from source even when the packed copy
#                             is there and matches (a matching cache folder
#                             is still reused: remove it to rebuild)
#   TARVEL_QT_JOBS=N          parallel make jobs (default: nproc)
#   TARVEL_QT_STOP_AFTER=configure
#                             stop once configure has run and the Makefiles
#                             exist, keep the work folder (its path goes to
#                             stderr) and exit 4; for checking a new source
#                             version without the long compile
#
# Exit status: 0 with the folder on stdout; 1 on failure; 4 when stopped by
# TARVEL_QT_STOP_AFTER.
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

say() { echo "build-qt-mingw: $*" >&2; }
fail() {
  say "$*"
  exit 1
}

if [[ -f $folder/.tarvel-stamp && $(cat "$folder/.tarvel-stamp") == "$stamp" ]]; then
  echo "$folder"
  exit 0
fi

unpack_packed() {
  command -v zstd >/dev/null || { apt-get update -qq && apt-get install -y -qq --no-install-recommends zstd >/dev/null; }
  mkdir -p "$root"
  unpacking=$(mktemp -d "$root/.unpacking.XXXXXX")
  trap 'rm -rf "$unpacking"' EXIT
  tar --zstd -xf "$packed" -C "$unpacking"
  printf '%s' "$stamp" >"$unpacking/qt5-mingw/.tarvel-stamp"
  rm -rf "$folder"
  mv "$unpacking/qt5-mingw" "$folder"
  echo "$folder"
}

if [[ ${TARVEL_QT_FROM_SOURCE:-0} == 1 ]]; then
  say "TARVEL_QT_FROM_SOURCE=1: building from Debian's source"
elif [[ ! -f $packed ]]; then
  say "no Qt for MinGW in $folder and no packed copy at $packed: building from Debian's source"
elif [[ $(sha256sum "$packed" | cut -d' ' -f1) != "$packed_sha256" ]]; then
  say "$packed is not the packed copy expected (sha256 differs); not used: building from Debian's source"
else
  unpack_packed
  exit 0
fi

stop_after=${TARVEL_QT_STOP_AFTER:-}
[[ -z $stop_after || $stop_after == configure ]] || fail "TARVEL_QT_STOP_AFTER=$stop_after: only 'configure' is known"
jobs=${TARVEL_QT_JOBS:-$(nproc)}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || fail "TARVEL_QT_JOBS=$jobs is not a number of jobs"
read -ra configure_args <<<"$configure_line"

# Runs one step, naming it when it fails: the make output above the message
# is long, and the step is what tells where to look.
run() {
  local what=$1
  shift
  say "$what"
  "$@" || fail "$what failed (exit status $?)"
}

install_missing_packages() {
  # g++ builds the host qmake; the -posix MinGW compiler is the one the
  # packed copy was made with (std::thread needs it); dpkg-dev brings
  # dpkg-source, which unpacks and checks the source.
  local needed=(g++ make perl g++-mingw-w64-x86-64-posix dpkg-dev xz-utils gpgv debian-archive-keyring)
  local missing=() p
  for p in "${needed[@]}"; do
    [[ $(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null) == ii* ]] || missing+=("$p")
  done
  ((${#missing[@]} == 0)) && return 0
  ((EUID == 0)) || fail "missing packages: ${missing[*]}; install them as root (apt-get install ${missing[*]}) and run again"
  say "installing ${missing[*]}"
  apt-get update -qq || fail "apt-get update failed"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" ||
    fail "could not install ${missing[*]}"
}

fetch_source() {
  local apt_dir=$work/apt downloads=$work/downloads
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$downloads"
  # +deb12u3 is in bookworm main at the time of writing, but a security
  # update lands in bookworm-security first and a point release may carry it
  # in bookworm-updates, so all three are listed.
  local key=/usr/share/keyrings/debian-archive-keyring.gpg
  cat >"$apt_dir/sources.list" <<EOF
deb-src [signed-by=$key] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$key] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=$key] http://security.debian.org/debian-security bookworm-security main
EOF
  local apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
  # apt drops root to _apt for downloading; without this it falls back to
  # downloading as root and says so.
  if ((EUID == 0)) && id -u _apt >/dev/null 2>&1; then
    chmod 755 "$work"
    chown _apt "$downloads"
  fi
  run "reading Debian's source indexes (private apt configuration)" apt-get -q "${apt_opts[@]}" update
  # --download-only: apt-get source would unpack with dpkg-source --no-check;
  # unpacking here keeps dpkg-source's checks against the .dsc.
  (cd "$downloads" && apt-get -q "${apt_opts[@]}" source --download-only "qtbase-opensource-src=$version") ||
    fail "could not fetch qtbase-opensource-src $version from Debian's archive; if a newer Debian release replaced it, the old version is kept at snapshot.debian.org"
  if ! gpgv --keyring /usr/share/keyrings/debian-keyring.gpg "$downloads/qtbase-opensource-src_$version.dsc" >/dev/null 2>&1; then
    say "note: the uploader's signature on the .dsc cannot be checked here (no keyring with the key);" \
      "the files were checked against Debian's signed Sources index by apt and are checked against the .dsc by dpkg-source"
  fi
  run "unpacking the source (dpkg-source checks the files against the .dsc)" \
    dpkg-source -x "$downloads/qtbase-opensource-src_$version.dsc" "$source"
}

build_qt() {
  local bin=$work/bin
  # CROSS_COMPILE names x86_64-w64-mingw32-gcc/g++, which the alternatives
  # system may point at the -win32 variant; pin the -posix one for this
  # build only instead of changing the system's choice.
  mkdir -p "$bin"
  local tool
  for tool in gcc g++; do
    command -v "x86_64-w64-mingw32-$tool-posix" >/dev/null || fail "x86_64-w64-mingw32-$tool-posix not found"
    ln -s "$(command -v "x86_64-w64-mingw32-$tool-posix")" "$bin/x86_64-w64-mingw32-$tool"
  done
  PATH=$bin:$PATH

  mkdir -p "$build"
  cd "$build"
  run "configuring (builds the host qmake first)" \
    "$source/configure" -prefix "$prefix" "${configure_args[@]}"
  run "making the Makefiles under src/" make sub-src-qmake_all

  if [[ $stop_after == configure ]]; then
    keep_work=1
    say "stopped after configure as asked; work folder kept: $work"
    exit 4
  fi

  cd "$build/src"
  # Only what Tarvel uses: the modules with their tools and 3rd-party code,
  # then the plugins one by one, since sub-plugins would also build
  # the plugins of modules that are left out.
  run "building QtCore, QtGui, QtWidgets, platform support and qtmain" \
    make -j"$jobs" sub-widgets sub-platformsupport sub-winmain
  # The jpeg plugin links the bundled libjpeg, but making the plugin's own
  # folder does not build it first.
  run "building the bundled libjpeg" make -j"$jobs" sub-3rdparty-libjpeg
  local plugins=(platforms/windows platforms/offscreen platforms/minimal styles/windowsvista
    imageformats/ico imageformats/gif imageformats/jpeg)
  local p
  for p in "${plugins[@]}"; do
    run "building the $p plugin" make -C "plugins/$p" -j"$jobs"
  done
  run "building QtTest and QtConcurrent" make -j"$jobs" sub-testlib sub-concurrent

  # Module by module, as a plain "make install" would build and install
  # everything left out above. Each sub-X-install_subtargets first runs the
  # installs of what X depends on, so some run more than once; that only
  # copies the same files again.
  local modules=(zlib bootstrap moc rcc uic tracegen corelib 3rdparty-libpng 3rdparty-freetype
    3rdparty-libjpeg gui widgets platformheaders platformsupport winmain testlib concurrent)
  # qvkgen is a dependency of QtGui only when configure enabled it.
  grep -q '^sub-qvkgen-install_subtargets:' Makefile && modules+=(qvkgen)
  local m
  for m in "${modules[@]}"; do
    run "installing $m" make "sub-$m-install_subtargets"
  done
  for p in "${plugins[@]}"; do
    run "installing the $p plugin" make -C "plugins/$p" install
  done
  cd "$build"
  run "installing qmake" make sub-qmake-qmake-aux-pro-install_subtargets
  # The CMake files need mkspecs/ in the installed folder.
  run "installing mkspecs, syncqt.pl and fixqt4headers.pl" make install_mkspecs install_syncqt install_fixqt4headers
}

# Checks the installed folder holds what Tarvel builds against, so that a
# step which quietly did nothing is caught before the folder is stamped.
check_result() {
  local f missing=()
  for f in bin/Qt5Core.dll bin/Qt5Gui.dll bin/Qt5Widgets.dll bin/Qt5Test.dll bin/Qt5Concurrent.dll \
    bin/moc bin/rcc bin/uic bin/qmake lib/libqtmain.a \
    plugins/platforms/qwindows.dll plugins/platforms/qoffscreen.dll plugins/platforms/qminimal.dll \
    plugins/styles/qwindowsvistastyle.dll \
    plugins/imageformats/qico.dll plugins/imageformats/qgif.dll plugins/imageformats/qjpeg.dll \
    lib/cmake/Qt5/Qt5Config.cmake lib/cmake/Qt5Core/Qt5CoreConfig.cmake lib/cmake/Qt5Gui/Qt5GuiConfig.cmake \
    lib/cmake/Qt5Widgets/Qt5WidgetsConfig.cmake lib/cmake/Qt5Test/Qt5TestConfig.cmake \
    lib/cmake/Qt5Concurrent/Qt5ConcurrentConfig.cmake lib/cmake/Qt5Gui/Qt5Gui_QWindowsIntegrationPlugin.cmake \
    mkspecs/win32-g++/qmake.conf mkspecs/qconfig.pri; do
    [[ -e $prefix/$f ]] || missing+=("$f")
  done
  ((${#missing[@]} == 0)) || fail "the build finished but these are missing from $prefix: ${missing[*]}"
  local qt_version
  qt_version=$("$prefix/bin/qmake" -query QT_VERSION) || fail "the installed qmake does not run"
  [[ $qt_version == "${version%%+*}" ]] || fail "the installed qmake reports Qt $qt_version, not ${version%%+*}"
}

install_missing_packages >&2

mkdir -p "$root"
work=$(cd "$root" && mktemp -d "$PWD/.building.XXXXXX")
# Qt 5's configure and the Makefiles qmake writes do not quote paths.
[[ $work != *[[:space:]]* ]] || { rm -rf "$work"; fail "the cache root's path has a space in it, which Qt's build cannot handle: $root"; }
keep_work=0
cleanup() { ((keep_work)) || rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
say "working in $work"
source=$work/source
build=$work/build
prefix=$work/qt5-mingw

fetch_source >&2
build_qt >&2
check_result >&2

printf '%s' "$stamp" >"$prefix/.tarvel-stamp"
rm -rf "$folder"
mv "$prefix" "$folder"
say "Qt built and put in $folder"
echo "$folder"
