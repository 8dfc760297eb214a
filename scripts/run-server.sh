#!/usr/bin/env bash
# Builds the server (Release) and runs it; arguments go to the server (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${VELKARO_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKARO_BUILD_TESTS=OFF
cmake --build "$build" --target server
exec "$build/server/server" "$@"
