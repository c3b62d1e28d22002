#!/usr/bin/env bash
# Runs every fuzzer built in <build dir>/tests/fuzz for <seconds> each, on a
# scratch copy of its seed corpus (tests/fuzz/corpus/<fuzzer name>).
# Usage: tests/fuzz/run-all.sh <build dir> <seconds>
set -euo pipefail
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
found=0
for fuzzer in "$build"/tests/fuzz/fuzz_*; do
    [ -x "$fuzzer" ] || continue
    found=1
    name=$(basename "$fuzzer")
    work=$(mktemp -d)
    if [ -d "$here/corpus/$name" ]; then
        cp -r "$here/corpus/$name/." "$work/"
    fi
    echo "-- $name for ${seconds}s"
    "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 "$work"
    rm -rf "$work"
done
if [ "$found" -eq 0 ]; then
    echo "no fuzzer found in $build/tests/fuzz" >&2
    exit 1
fi
