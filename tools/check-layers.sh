#!/usr/bin/env bash
# Fails when an include runs against the layers: public/ uses no other
# library; engine/ and widgets/ use only public/; job/ uses the engine;
# gui/ (the window) uses the job and the widgets, cli/ (the command line)
# the job only, and neither the other; app/ (main.cpp) uses both fronts.
# Usage: tools/check-layers.sh [project root]
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

status=0
check() {
    local lib=$1 forbidden=$2
    local hits
    hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($forbidden)/" "$lib" \
        --include='*.h' --include='*.cpp' --include='*.hpp' || true)
    if [ -n "$hits" ]; then
        echo "$lib/ must not include from $forbidden/:" >&2
        echo "$hits" >&2
        status=1
    fi
}
check public 'engine|widgets|job|gui|cli|app|tests'
check engine 'widgets|job|gui|cli|app|tests'
check widgets 'engine|job|gui|cli|app|tests'
check job 'widgets|gui|cli|app|tests'
check gui 'cli|app|tests'
check cli 'widgets|gui|app|tests'
check app 'tests'
# A bare include that only resolves through another library's folder would
# hide a wrong-way dependency: every bare include names a header of its own
# folder.
for lib in public engine widgets job gui cli app; do
    while IFS=: read -r file line text; do
        header=$(sed -E 's/.*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$text")
        if [ ! -e "$(dirname "$file")/$header" ]; then
            echo "$file:$line: \"$header\" is not beside it; name its library" >&2
            status=1
        fi
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+"' "$lib" --include='*.h' --include='*.cpp' || true)
done
[ $status -eq 0 ] && echo "layers: ok"
exit $status
