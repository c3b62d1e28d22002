#!/usr/bin/env bash
# The hostile documents again as an ordinary user: the engine's confinement
# must hold without root's powers as well as with them.
# Usage: .ci/hostile-leg.sh <path of tst_hostiledocuments>
set -euo pipefail
binary=$1
user=tarvel-ci
if [ "$(id -u)" -ne 0 ]; then
    echo "already an ordinary user: $(id -un)"
    exec env QT_QPA_PLATFORM=offscreen "$binary"
fi
id "$user" >/dev/null 2>&1 || useradd --create-home --shell /usr/sbin/nologin "$user"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
install -m 0755 "$binary" "$work/"
chown -R "$user:" "$work"
runuser -u "$user" -- env -i HOME="$(getent passwd "$user" | cut -d: -f6)" PATH=/usr/bin:/bin LANG=C.UTF-8 \
    TMPDIR="$work" QT_QPA_PLATFORM=offscreen "$work/$(basename "$binary")"
