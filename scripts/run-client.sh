#!/usr/bin/env bash
# Builds the desktop client (Release) and runs it; arguments go to velkaro.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --client
build=${VELKARO_CLIENT_BUILD_DIR:-build/client}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKARO_BUILD_CLIENT=ON -DVELKARO_BUILD_TESTS=OFF
cmake --build "$build" --target velkaro
exec "$build/shell/velkaro" "$@"
