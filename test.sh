#!/usr/bin/env bash
# Installs what is missing, builds Tarvel with its tests and runs them all.
# Extra arguments go to cmake's configure step (CI adds -DTARVEL_WERROR=ON);
# TARVEL_BUILD_DIR chooses the build folder (default: build-tests).
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh test
build=${TARVEL_BUILD_DIR:-build-tests}
cmake -S . -B "$build" -DBUILD_TESTING=ON "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
