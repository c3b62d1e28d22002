#!/usr/bin/env bash
# CI leg: build the Debian package and check it with lintian; install it with
# apt, which must resolve every dependency from the package's own list;
# convert one document with the installed program in a folder outside the
# source tree; start the installed window once offscreen; purge the package
# and check that nothing of it is left. Prints the time of each step.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
src=$PWD
build=${TARVEL_PACKAGE_BUILD_DIR:-build-package}
leg_start=$SECONDS
step() { echo "== package leg: $1 (at $((SECONDS - leg_start)) s)"; }
fail() { echo "package leg: FAILED: $*" >&2; exit 1; }

step "tools"
bash scripts/install-deps.sh run
tools=(dpkg-dev file lintian librsvg2-bin desktop-file-utils)
missing=()
for p in "${tools[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

step "build (Release, Debian's hardening flags)"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now" \
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTARVEL_WERROR=ON \
    -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j"$(nproc)"

step "cmake --install into a staging folder"
stage=$(mktemp -d)
DESTDIR=$stage cmake --install "$build" >/dev/null
for f in usr/bin/tarvel usr/share/applications/tarvel.desktop \
         usr/share/icons/hicolor/scalable/apps/tarvel.svg \
         usr/share/icons/hicolor/48x48/apps/tarvel.png usr/share/icons/hicolor/256x256/apps/tarvel.png \
         usr/share/man/man1/tarvel.1.gz usr/share/doc/tarvel/copyright usr/share/doc/tarvel/changelog.gz; do
    [ -e "$stage/$f" ] || fail "cmake --install did not put /$f"
done
desktop-file-validate "$stage/usr/share/applications/tarvel.desktop"
rm -rf "$stage"

step "cpack -G DEB and lintian"
rm -f "$build"/tarvel_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(realpath "$build"/tarvel_*_*.deb)
echo "package: $deb"
dpkg-deb -f "$deb" Depends
lintian --fail-on error "$deb"

step "apt-get install ./$(basename "$deb")"
if dpkg-query -W -f='${Status}' tarvel 2>/dev/null | grep -q 'ok installed'; then
    apt-get purge -y -qq tarvel
fi
apt-get install -y -qq "$deb"
[ "$(command -v tarvel)" = /usr/bin/tarvel ] || fail "tarvel is not /usr/bin/tarvel"
dpkg -L tarvel >"$build/installed-files.txt"

step "convert one document with the installed program"
work=$(mktemp -d /tmp/tarvel-package-leg-XXXXXX)
cp "$src/tests/data/sample.docx" "$work/报告.docx"
(cd "$work" && tarvel convert --to txt 报告.docx) || fail "tarvel convert ended with $?"
grep -q "Introduction" "$work/报告.txt" || fail "the converted text is not there"
[ ! -e "$work/config" ] || fail "the command line left a config folder"

step "start the installed window offscreen"
home=$(mktemp -d)
set +e
(cd "$work" && env -u XDG_CONFIG_HOME HOME="$home" QT_QPA_PLATFORM=offscreen timeout 5 tarvel --desktop)
status=$?
set -e
# 124: the window was still running when timeout ended it.
[ "$status" -eq 124 ] || fail "the window ended by itself with status $status"
[ -f "$home/.config/tarvel/config.ini" ] || fail "the launcher's settings are not in ~/.config/tarvel/"
[ ! -e "$work/config" ] || fail "the launcher's settings went to the working folder"
rm -rf "$work" "$home"

step "apt-get purge tarvel"
apt-get purge -y -qq tarvel
if dpkg-query -W -f='${Status}' tarvel 2>/dev/null | grep -q 'ok installed'; then
    fail "dpkg still has tarvel installed"
fi
left=0
while read -r path; do
    # Folders shared with other packages stay; every file of the package and
    # every folder of its own must be gone.
    if [ -e "$path" ] && { [ ! -d "$path" ] || [[ "$path" == */tarvel ]]; }; then
        echo "left behind: $path" >&2
        left=1
    fi
done <"$build/installed-files.txt"
[ "$left" -eq 0 ] || fail "the purge left files behind"
[ -z "$(command -v tarvel)" ] || fail "tarvel is still on the PATH"

step "passed in $((SECONDS - leg_start)) s"
