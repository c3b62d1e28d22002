#!/usr/bin/env bash
# Installs what Tarvel needs to build, run and test on Debian 12.
# Usage: scripts/install-deps.sh [run|test]   (default: test, which is a superset)
# Run as root, or as a user who may use sudo.
set -euo pipefail

mode=${1:-test}

# bubblewrap confines every engine; util-linux (prlimit) sets its budget.
# Word documents name Windows fonts: metric-compatible families for the
# Latin ones, and faces the engine's aliases give the Chinese ones.
packages=(cmake g++ make qtbase5-dev qtbase5-dev-tools libqt5svg5 libreoffice-dev libfontconfig-dev fonts-wqy-microhei
          bubblewrap util-linux fonts-liberation2 fonts-crosextra-carlito fonts-crosextra-caladea fonts-noto-cjk
          fonts-arphic-ukai)
if [ "$mode" = test ]; then
    packages+=(poppler-utils clang libclang-rt-14-dev xauth zlib1g-dev qtbase5-private-dev)
fi
# The engine: the full Writer, never the no-GUI variant. Over UNO, Writer
# builds parts of a hidden document's interface from its user-interface
# files, and the engine aborts on documents with comments when they are
# missing, as they are in libreoffice-writer-nogui. A desktop whose
# LibreOffice has them keeps it; one without them gets the full Writer
# (which replaces the no-GUI core).
if [ -z "$(ls -A /usr/lib/libreoffice/share/config/soffice.cfg/modules/swriter/ui 2>/dev/null)" ]; then
    packages+=(libreoffice-writer)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
