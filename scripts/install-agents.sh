#!/usr/bin/env bash
# Installs the agent programs that the agent tests run, at the versions pinned
# in server/tests/blackbox/agents/versions, into a cache that every checkout
# shares (VELKARO_AGENTS_CACHE, else ~/.cache/velkaro/agents), and prints the
# folder of their commands. A set of versions is installed once.
set -euo pipefail
cd "$(dirname "$0")/.."
pins=server/tests/blackbox/agents/versions
command -v npm >/dev/null 2>&1 || scripts/install-deps.sh nodejs npm >&2
cache=${VELKARO_AGENTS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velkaro/agents}
mkdir -p "$cache"
dir=$cache/$(sha256sum "$pins" | cut -c1-16)
exec 9>"$cache/.lock"
flock 9
if [ ! -f "$dir/.complete" ]; then
  specs=()
  while read -r name version _; do
    case "$name" in '' | '#'*) continue ;; esac
    specs+=("$name@$version")
  done <"$pins"
  rm -rf "$dir"
  mkdir -p "$dir"
  echo '{"private": true}' >"$dir/package.json"
  npm install --prefix "$dir" --no-audit --no-fund --loglevel=error "${specs[@]}" >&2
  touch "$dir/.complete"
fi
echo "$dir/node_modules/.bin"
