#!/usr/bin/env bash
# The panes' flood benchmarks on a loaded machine, several builds in turn.
#
#   flood_under_load.sh [-n ROUNDS] [-o DIR] LOAD BENCH NAME='COMMAND' [NAME='COMMAND' ...]
#
# LOAD is how the machine is loaded while each bench runs:
#   plain    nothing added;
#   session  3 busy loops per core, started in this script's own session
#            (so in the bench's scheduling group where the kernel groups
#            sessions);
#   setsid   the same loops in a session of their own;
#   pin2     nothing added, the bench (and the server and programs it
#            starts) kept to 2 cores with taskset.
# BENCH is raw (BM_RawPaneFlood/cat of vk_app_panes_raw_bench) or grid
# (BM_GridPaneFlood of vk_app_panes_bench). COMMAND is the bench binary,
# optionally after `env VAR=VALUE ...`, split as words. Each round runs every
# COMMAND once, in the order given, each under a load started anew.
# Writes DIR/rounds.tsv (one row per run with its main figures) and prints the
# medians with their min-max.
set -euo pipefail

rounds=5
out=""
while getopts "n:o:" opt; do
    case "$opt" in
    n) rounds="$OPTARG" ;;
    o) out="$OPTARG" ;;
    *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if [ $# -lt 3 ]; then
    sed -n '2,/^set -euo/p' "$0" | grep '^#' >&2
    exit 2
fi
load="$1" bench="$2"
shift 2
case "$bench" in
raw) filter='^BM_RawPaneFlood/cat/' ;;
grid) filter='^BM_GridPaneFlood' ;;
*) echo "BENCH is raw or grid" >&2; exit 2 ;;
esac
[ -n "$out" ] || out=$(mktemp -d)
mkdir -p "$out"

loops=$((3 * $(nproc)))
loop_pid=""
start_load() {
    case "$load" in
    session)
        (for _ in $(seq "$loops"); do (while :; do :; done) & done; wait) &
        loop_pid=$!
        ;;
    setsid)
        setsid sh -c 'for i in $(seq '"$loops"'); do (while :; do :; done) & done; wait' &
        loop_pid=$!
        ;;
    plain | pin2) ;;
    *) echo "LOAD is plain, session, setsid or pin2" >&2; exit 2 ;;
    esac
}
stop_load() {
    [ -n "$loop_pid" ] || return 0
    # The loops are the children of the one shell started for them.
    pkill -P "$loop_pid" 2>/dev/null || true
    for child in $(pgrep -P "$loop_pid" 2>/dev/null); do pkill -P "$child" 2>/dev/null || true; done
    kill "$loop_pid" 2>/dev/null || true
    wait "$loop_pid" 2>/dev/null || true
    loop_pid=""
}
trap stop_load EXIT

results="$out/rounds.tsv"
: >"$results"
for r in $(seq "$rounds"); do
    for arg in "$@"; do
        name="${arg%%=*}"
        read -r -a command <<<"${arg#*=}"
        [ "$load" = pin2 ] && command=(taskset -c 0,1 "${command[@]}")
        json="$out/$name.$r.json"
        start_load
        "${command[@]}" --benchmark_filter="$filter" --benchmark_out="$json" --benchmark_out_format=json \
            >>"$out/$name.log" 2>&1 || true
        stop_load
        python3 - "$json" "$r" "$name" >>"$results" <<'EOF'
import json, sys
path, r, name = sys.argv[1:4]
keys = ["longest_stall_ms", "stalls_over_50ms", "longest_stall_cpu_ms", "longest_work_ms", "pane_seconds",
        "pane_to_bare", "feed_paused_s", "frames_paused_s", "frames_per_s", "paints_per_s", "thread_cpu_s",
        "window_slice_ms"]
try:
    b = [x for x in json.load(open(path))["benchmarks"] if "longest_stall_ms" in x][0]
except (OSError, ValueError, IndexError):
    print(f"{r}\t{name}\tfailed")
    sys.exit()
print("\t".join([r, name] + [f"{k}={b[k]:.3f}" for k in keys if k in b]))
EOF
        tail -1 "$results" >&2
    done
done

python3 - "$results" "$load" "$bench" <<'EOF'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    f = line.rstrip("\n").split("\t")
    if len(f) < 3 or f[2] == "failed":
        continue
    for kv in f[2:]:
        k, v = kv.split("=")
        runs.setdefault(f[1], {}).setdefault(k, []).append(float(v))
print(f"{sys.argv[3]} pane, load {sys.argv[2]}: median [min-max]")
for name, figs in runs.items():
    cells = [f"{k} {statistics.median(v):.3g} [{min(v):.3g}-{max(v):.3g}]" for k, v in figs.items()]
    print(f"  {name} (n={len(next(iter(figs.values())))}): " + "; ".join(cells))
EOF
