#!/usr/bin/env bash
# Builds the container image of the command line from Debian's packages
# alone, with no registry: a minbase Debian 12 root made by mmdebstrap,
# without recommends, the project's own .deb installed into it by apt (so
# that its Depends pull in the full Writer, the UNO runtime, Qt 5, bubblewrap
# and the fonts), then imported with podman.
#
# Left out of the root, as files dpkg never unpacks:
# - documentation, manual pages and message catalogues (only the licences
#   stay): nothing reads them in a container;
# - Mesa's DRI drivers with LLVM and Z3, which Qt's GUI library pulls in
#   through libGL. The command line never makes a GUI application object,
#   and headless LibreOffice draws on its own software surface and loads no
#   OpenGL library; `tarvel check` in the image converts to every target
#   without them.
#
# Usage: scripts/build-image.sh DEB OUTPUT_FOLDER [TAG]
# Run as root. Leaves OUTPUT_FOLDER/rootfs.tar and the image TAG (default
# localhost/tarvel:VERSION) in podman's storage.
set -euo pipefail

deb=$(realpath "${1:?the tarvel .deb}")
out=${2:?an output folder}
version=$(dpkg-deb -f "$deb" Version)
tag=${3:-localhost/tarvel:$version}
mirror=${TARVEL_DEBIAN_MIRROR:-http://deb.debian.org/debian}
mkdir -p "$out"
out=$(realpath "$out")

# The ID the program runs as; Kubernetes' runAsUser names the same.
uid=10001

arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
lib=/usr/lib/$multiarch
excludes=(
    '/usr/share/doc/*' '/usr/share/man/*' '/usr/share/info/*' '/usr/share/locale/*'
    '/usr/share/lintian/*' '/usr/share/bug/*'
    "$lib/dri/*" "$lib/libLLVM-*" "$lib/libz3.so*" "$lib/libgallium*"
)
dpkgopts=()
for path in "${excludes[@]}"; do
    dpkgopts+=(--dpkgopt="path-exclude=$path")
done
dpkgopts+=(--dpkgopt='path-include=/usr/share/doc/*/copyright')

rm -f "$out/rootfs.tar"
mmdebstrap --variant=minbase --arch="$arch" --aptopt='APT::Install-Recommends "false"' "${dpkgopts[@]}" \
    --customize-hook="copy-in $deb /tmp" \
    --customize-hook="chroot \"\$1\" apt-get install -y -q --no-install-recommends /tmp/$(basename "$deb")" \
    --customize-hook='rm -f "$1"/tmp/*.deb' \
    --customize-hook="echo 'tarvel:x:$uid:$uid:Tarvel:/tmp:/usr/sbin/nologin' >>\"\$1/etc/passwd\"" \
    --customize-hook="echo 'tarvel:x:$uid:' >>\"\$1/etc/group\"" \
    --customize-hook='chroot "$1" apt-get clean' \
    --customize-hook='rm -rf "$1"/var/lib/apt/lists/* "$1"/var/cache/apt/*.bin "$1"/var/log/*' \
    --customize-hook='chroot "$1" tarvel --version' \
    bookworm "$out/rootfs.tar" "$mirror"

# LANG: LibreOffice opens non-ASCII paths only under a UTF-8 locale, and
# C.UTF-8 is glibc's own (no locales package). The converter writes its
# engines' profiles under TMPDIR and fontconfig its cache under
# XDG_CACHE_HOME: both on the /tmp the pod mounts, the root being read-only.
podman rmi -f "$tag" >/dev/null 2>&1 || true
podman import \
    --change "USER=$uid:$uid" \
    --change 'ENV=LANG=C.UTF-8' \
    --change 'ENV=TMPDIR=/tmp' \
    --change 'ENV=XDG_CACHE_HOME=/tmp/.cache' \
    --change 'ENV=HOME=/tmp' \
    --change 'WORKDIR=/tmp' \
    --change 'ENTRYPOINT=["/usr/bin/tarvel"]' \
    --change 'CMD=["check"]' \
    --message "tarvel $version from Debian 12 packages" \
    "$out/rootfs.tar" "$tag" >/dev/null
echo "image: $tag ($(du -m "$out/rootfs.tar" | cut -f1) MB root file system)"
