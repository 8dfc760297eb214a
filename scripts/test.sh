#!/usr/bin/env bash
# Checks the format of the C++ lines changed since the branch left main, then builds everything
# with AddressSanitizer and UndefinedBehaviorSanitizer and runs all tests: the server and the Qt
# client (its tests on Qt's offscreen platform).
# VELKARO_BUILD_CLIENT=OFF builds and tests the server alone, without Qt.
set -euo pipefail
cd "$(dirname "$0")/.."
client=${VELKARO_BUILD_CLIENT:-ON}
if [ "$client" = "ON" ]; then
  scripts/install-deps.sh --client
else
  scripts/install-deps.sh
fi

# Only changed lines are held to the format: whole files were never reformatted, and tables laid
# out by hand stay as they are. The base is where HEAD left main (the nearer of origin/main and
# main when both exist). Where that is HEAD itself (a commit made on main, or CI checking main's
# tip), or there is no main to compare with, HEAD's own commit is checked against its first
# parent; a shallow clone that lacks the parent fetches it first. Only where the parent cannot be
# had (no remote to fetch it from, the first commit) is the check skipped, and it says so.
head_parent() {
  if git rev-parse -q --verify "HEAD~1^{commit}" >/dev/null; then
    git rev-parse HEAD~1
    return 0
  fi
  [ "$(git rev-parse --is-shallow-repository)" = true ] || return 1
  git remote get-url origin >/dev/null 2>&1 || return 1
  echo "format check: fetching the parent of HEAD into this shallow clone" >&2
  GIT_TERMINAL_PROMPT=0 timeout 300 git fetch --quiet --no-tags --deepen=1 origin "$(git rev-parse HEAD)" >&2 ||
    return 1
  git rev-parse -q --verify "HEAD~1^{commit}"
}
check_format() {
  if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "format check skipped: not a git checkout"
    return 0
  fi
  local base="" ref candidate head
  head=$(git rev-parse HEAD)
  for ref in origin/main main; do
    git rev-parse -q --verify "$ref^{commit}" >/dev/null || continue
    candidate=$(git merge-base HEAD "$ref" 2>/dev/null) || continue
    if [ -z "$base" ] || git merge-base --is-ancestor "$base" "$candidate"; then base=$candidate; fi
  done
  if [ -z "$base" ] || [ "$base" = "$head" ]; then
    if ! base=$(head_parent); then
      echo "format check skipped: HEAD $(git rev-parse --short HEAD) has no parent here to compare with" \
        "(the first commit, or a shallow clone that could not fetch it: clone with --depth 2 to check it)" >&2
      return 0
    fi
  fi
  local diff
  diff=$(git clang-format --quiet --diff --extensions c,h,cc,cpp,cxx,hh,hpp,hxx "$base" --)
  if [ -n "$diff" ]; then
    printf '%s\n' "$diff"
    echo "Changed lines are not formatted; to fix them: git clang-format $base" >&2
    return 1
  fi
  echo "format check: the lines changed since $(git rev-parse --short "$base") are formatted"
}
check_format
build=${VELKARO_BUILD_DIR:-build/test}
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKARO_SANITIZE=ON \
  -DVELKARO_BUILD_CLIENT="$client"
cmake --build "$build"
jobs=$(nproc)
# The agent tests run the real agent programs at their pinned versions.
VELKARO_AGENT_BIN=$(scripts/install-agents.sh)
export VELKARO_AGENT_BIN
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
