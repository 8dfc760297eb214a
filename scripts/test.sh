#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs all tests:
# the server and the Qt client (its tests on Qt's offscreen platform).
# VELKARO_BUILD_CLIENT=OFF builds and tests the server alone, without Qt.
set -euo pipefail
cd "$(dirname "$0")/.."
client=${VELKARO_BUILD_CLIENT:-ON}
if [ "$client" = "ON" ]; then
  scripts/install-deps.sh --client
else
  scripts/install-deps.sh
fi
build=${VELKARO_BUILD_DIR:-build/test}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKARO_SANITIZE=ON \
  -DVELKARO_BUILD_CLIENT="$client"
cmake --build "$build"
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
