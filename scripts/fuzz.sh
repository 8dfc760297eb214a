#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer, and
# coverage instrumentation on the code under test), runs each over its seed corpus and then on
# new inputs for a bounded time. A crash, a leak, a hang or a failed check fails the script;
# the input that caused it is kept under the build folder's artifacts/.
#
#   VELKARO_FUZZ_SECONDS    time for new inputs, per target (default 20)
#   VELKARO_FUZZ_BUILD_DIR  build folder (default build/fuzz; the plain build beside it, -plain)
#   VELKARO_FUZZ_JOBS       parallel compile jobs (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."

# Each line: a target, then its seed folders. @fixtures stands for the recorded terminal
# fixtures. A folder that does not exist is left out; a target this tree does not define is
# skipped, so a line may name one that is still to come.
targets=(
  "vk_vt_fuzz server/src/vt/fuzz/corpus @fixtures"
  "vk_grid_encode_fuzz server/src/session/grid/fuzz/corpus server/src/vt/fuzz/corpus @fixtures"
  "terminal_write_fuzzer app/terminal/core/fuzz/corpus @fixtures"
  "vk_wire_decode_fuzz common/wire/fuzz/corpus"
  "vk_client_msg_fuzz server/src/protocol/fuzz/corpus"
  "vk_json_body_fuzz server/src/http/fuzz/corpus"
  "vk_ws_frame_fuzz app/net/fuzz/corpus"
)
fixture_dirs=(tests/terminal/fixtures)

seconds=${VELKARO_FUZZ_SECONDS:-20}
build=${VELKARO_FUZZ_BUILD_DIR:-build/fuzz}
jobs=${VELKARO_FUZZ_JOBS:-$(nproc)}

scripts/install-deps.sh --client clang libclang-rt-14-dev

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELKARO_SANITIZE=ON -DVELKARO_BUILD_FUZZ=ON -DVELKARO_BUILD_TESTS=OFF -DVELKARO_BUILD_CLIENT=ON >/dev/null
defined=$(cmake --build "$build" --target help | sed -n 's/^\([A-Za-z0-9_]*\): phony$/\1/p')

# The fixtures' program output, without their expectations and tools.
fixtures="$build/seeds/fixtures"
rm -rf "$fixtures"
mkdir -p "$fixtures"
for d in "${fixture_dirs[@]}"; do
  if compgen -G "$d/*.bin" >/dev/null; then
    cp "$d"/*.bin "$fixtures"/
    break
  fi
done

runnable=()
for line in "${targets[@]}"; do
  read -r name _ <<<"$line"
  if grep -qx "$name" <<<"$defined"; then runnable+=("$line"); else echo "fuzz: $name is not in this tree, skipped"; fi
done
names=()
for line in "${runnable[@]}"; do names+=("${line%% *}"); done
cmake --build "$build" -j "$jobs" --target "${names[@]}"

passed=0
failed=0
# Runs one check with its output in $build/<name>.log and counts it; a failure shows the log's end.
check() {
  local name=$1
  shift
  if "$@" >"$build/$name.log" 2>&1; then
    passed=$((passed + 1))
  else
    tail -n 60 "$build/$name.log"
    echo "fuzz: $name FAILED (log: $build/$name.log)"
    failed=$((failed + 1))
    return 1
  fi
}
for line in "${runnable[@]}"; do
  read -r name dirs <<<"$line"
  binary=$(find "$build" -type f -name "$name" -perm -u+x | head -n 1)
  seeds=()
  for d in $dirs; do
    [ "$d" = @fixtures ] && d=$fixtures
    [ -d "$d" ] && seeds+=("$d")
  done
  # New inputs go to the first folder only; the committed seeds stay as they are.
  work="$build/corpus/$name"
  mkdir -p "$work" "$build/artifacts"
  echo "fuzz: $name for ${seconds}s over ${seeds[*]:-no seeds}"
  if check "$name" "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
      -artifact_prefix="$build/artifacts/$name-" -print_final_stats=1 "$work" "${seeds[@]}"; then
    grep -E '^(stat::number_of_executed_units|stat::new_units_added)' "$build/$name.log" | tr '\n' ' '
    echo
  fi
done
# Tests whose full amount of random input takes minutes under the sanitizers run it here, in a plain
# Release build: the test build runs a fraction of it. Each line: a name, a test binary, its filter.
plain_tests=(
  "terminal-memory app/terminal/core/tests/vk_terminal_core_fuzz_test *"
  "grid-model server/tests/grid/vk_grid_test RandomModel.*"
  "grid-stalled-reader server/tests/blackbox/grid/vk_blackbox_grid_test GridStress.StalledReaderGetsAFreshFullFrameAndNeverResync"
)
plain="$build-plain"
cmake -S . -B "$plain" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKARO_SANITIZE=OFF >/dev/null
plain_targets=()
for line in "${plain_tests[@]}"; do
  read -r _ binary _ <<<"$line"
  plain_targets+=("$(basename "$binary")")
done
cmake --build "$plain" -j "$jobs" --target "${plain_targets[@]}"
for line in "${plain_tests[@]}"; do
  read -r name binary filter <<<"$line"
  echo "fuzz: $name (full amount)"
  check "$name" "$plain/$binary" --gtest_filter="$filter" || true
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
