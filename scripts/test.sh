#!/usr/bin/env bash
# Builds everything and runs every test under Wine. Extra arguments go to ctest
# (for example: scripts/test.sh -R support).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$here/build}
"$here/scripts/build.sh"
source "$here/scripts/wine_env.sh"
# What an interrupted run left behind goes first; this run's leftovers go at the end,
# whatever way ctest ends.
bash "$here/tests/scripts/stop_leftovers.sh" "$BUILD_DIR"
trap 'bash "$here/tests/scripts/stop_leftovers.sh" "$BUILD_DIR"; wine_env_stop' EXIT
cd "$BUILD_DIR"
ctest --output-on-failure -j"$(nproc)" "$@"
