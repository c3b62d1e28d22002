#!/bin/bash
# Gathers the real-world corpus of bench_realworld: a few hundred Word
# documents that nobody here wrote, taken from the test fixtures of Debian
# source packages (LibreOffice's Writer tests: Word 97, Word 6 and 95,
# .docx, encrypted, and the crash-test files that once broke an importer;
# pandoc's .docx reader tests; docxcompose's fixtures; antiword's test
# document). Each document is pinned by its SHA-256 in manifest.sha256
# beside this script; the documents live outside the repository, in
# ${TARVEL_CORPUS:-~/.cache/tarvel-corpus}/docs.
#
#   fetch.sh            fetch, select, and check against the manifest
#   fetch.sh --update   write the manifest anew from what was selected
#
# Needs the network (Debian's archive, through apt's own tools); not run in
# CI. Runs as any user: apt works on private lists in the cache folder and
# never touches the system's sources.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
manifest=$here/manifest.sha256
cache=${TARVEL_CORPUS:-$HOME/.cache/tarvel-corpus}
suite=${TARVEL_CORPUS_SUITE:-bookworm}
update=false
[ "${1:-}" = --update ] && update=true

apt_dir=$cache/apt
src=$cache/src
docs=$cache/docs
mkdir -p "$apt_dir/lists/partial" "$src" "$docs"
echo "deb-src http://deb.debian.org/debian $suite main" >"$apt_dir/sources.list"
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
          -o "Dir::State::Lists=$apt_dir/lists" -o APT::Get::List-Cleanup=0
          -o APT::Sandbox::User=root -qq)
apt-get "${apt_opts[@]}" -qq update

# The original tarball of a source package, downloaded once and checked by
# apt against the archive's hash. Only the upstream tarball: LibreOffice's
# translations and help (300 MB) hold no Word documents.
orig_tarball() {
    local package=$1 line url name hash
    line=$(apt-get "${apt_opts[@]}" source --print-uris "$package" 2>/dev/null | grep -E "\.orig\.tar\.[a-z]+' " | head -1)
    [ -n "$line" ] || { echo "no source tarball for $package" >&2; return 1; }
    url=$(echo "$line" | cut -d"'" -f2)
    name=$(echo "$line" | awk '{print $2}')
    hash=$(echo "$line" | awk '{print $4}')
    if [ ! -s "$src/$name" ]; then
        /usr/lib/apt/apt-helper download-file "$url" "$src/$name" "$hash" >&2
    fi
    echo "$src/$name"
}

# Extracts the members of tarball $1 whose names match the extended
# regular expression $2 into $src/<package>/, once.
extract() {
    local tarball=$1 pattern=$2 into=$3
    [ -d "$into" ] && return 0
    mkdir -p "$into.tmp"
    tar -tf "$tarball" | grep -E "$pattern" >"$into.tmp/.members" || true
    tar -xf "$tarball" -C "$into.tmp" --files-from="$into.tmp/.members"
    rm "$into.tmp/.members"
    mv "$into.tmp" "$into"
}

word='\.(doc|docx|DOC|DOCX)$'
lo=$(orig_tarball libreoffice)
extract "$lo" "/sw/qa/.*$word" "$src/libreoffice"
pandoc=$(orig_tarball pandoc)
extract "$pandoc" "/test/docx/.*$word" "$src/pandoc"
docxcompose=$(orig_tarball python-docxcompose)
extract "$docxcompose" "$word" "$src/python-docxcompose"
antiword=$(orig_tarball antiword)
extract "$antiword" "$word" "$src/antiword"

# The selection: every Word document of a kind that is rare, every n-th one
# of the large sets, in name order so that it is the same on every machine.
every() { sort | awk -v n="$1" '(NR - 1) % n == 0'; }
select_libreoffice() {
    (cd "$src/libreoffice" && find . -type f -path '*/sw/qa/core/data/*' | grep -E "$word" | sort)
    (cd "$src/libreoffice" && find . -type f -path '*/sw/qa/extras/ww8import/*' | grep -E "$word" | sort)
    (cd "$src/libreoffice" && find . -type f -iname '*encrypt*' | grep -E "$word" | sort)
    (cd "$src/libreoffice" && find . -type f -path '*/sw/qa/extras/ww8export/*' | grep -E "$word" | every 3)
    (cd "$src/libreoffice" && find . -type f -path '*/sw/qa/extras/ooxmlexport/*' ! -iname '*encrypt*' | grep -E "$word" | every 25)
    (cd "$src/libreoffice" && find . -type f \( -path '*/sw/qa/extras/ooxmlimport/*' -o -path '*/sw/qa/extras/layout/*' -o -path '*/sw/qa/extras/uiwriter/*' \) | grep -E "$word" | every 6)
}
{
    select_libreoffice | sed 's|^\./|libreoffice/|'
    (cd "$src/pandoc" && find . -type f | grep -E "$word" | every 2) | sed 's|^\./|pandoc/|'
    (cd "$src/python-docxcompose" && find . -type f | grep -E "$word" | every 4) | sed 's|^\./|python-docxcompose/|'
    (cd "$src/antiword" && find . -type f | grep -E "$word" | sort) | sed 's|^\./|antiword/|'
} >"$cache/selection.txt"

# A flat folder: the package, then the path inside it with "/" as "__".
rm -rf "$docs.new"
mkdir -p "$docs.new"
while IFS= read -r path; do
    package=${path%%/*}
    inner=${path#*/}
    inner=${inner#*/} # the tarball's top folder
    cp -p "$src/$package/${path#*/}" "$docs.new/${package}__${inner//\//__}"
done <"$cache/selection.txt"

(cd "$docs.new" && sha256sum -- * | sort -k2) >"$cache/selected.sha256"
if $update || [ ! -f "$manifest" ]; then
    cp "$cache/selected.sha256" "$manifest"
    echo "manifest written: $(wc -l <"$manifest") documents" >&2
fi
# Only what the manifest pins, byte for byte.
(cd "$docs.new" && sha256sum --quiet -c "$manifest")
comm -23 <(cd "$docs.new" && ls | sort) <(awk '{print $2}' "$manifest" | sort) | (cd "$docs.new" && xargs -r rm --)
rm -rf "$docs"
mv "$docs.new" "$docs"
echo "$(ls "$docs" | wc -l) documents in $docs" >&2
