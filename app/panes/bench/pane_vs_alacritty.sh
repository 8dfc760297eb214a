#!/usr/bin/env bash
# The raw pane's 100 MiB cat against alacritty's, in the same run.
#
#   pane_vs_alacritty.sh [-n ROUNDS] [-o DIR] NAME='RAW_BENCH' [NAME='RAW_BENCH' ...]
#
# RAW_BENCH is a Release build's vk_app_panes_raw_bench, optionally after
# `env VAR=VALUE ...`, split as words; give several (a branch point's and a
# branch's) to compare them in the same rounds. Each
# round runs, in turn: alacritty started on an empty file, alacritty showing
# the 100 MiB file, then each bench's BM_RawPaneFlood/cat once.
#
# alacritty runs in a 200 x 50 cell window on its own Xvfb display, drawn by
# Mesa's software renderer (LIBGL_ALWAYS_SOFTWARE=1), and shows the same file
# the bench writes: 100 MiB of 200-byte lines (199 zeros and a line feed).
# Two times of it are taken:
#   - whole: from its start to its exit after `cat` ended, less the same for
#     an empty file in the same round (its start-up and close);
#   - cat: how long `cat` itself ran inside it, the time alacritty took to
#     read the file through its terminal (what it still had to draw after the
#     last read is in "whole" only).
# The pane's time is the bench's pane_seconds: from the session's START to
# its FLOOD-END arriving in the pane, less the second the session waits.
# Before the rounds a screenshot of alacritty at the flood's end goes to DIR
# (alacritty_end.png), to see that it really draws under Xvfb.
# Prints each round and the medians: alacritty whole and cat, each bench's
# pane seconds, pane/alacritty and pane/bare ratios.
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
if [ $# -eq 0 ]; then
    sed -n '2,/^set -euo/p' "$0" | grep '^#' >&2
    exit 2
fi
names=()
benches=()
for arg in "$@"; do
    names+=("${arg%%=*}")
    benches+=("${arg#*=}")
done

command -v alacritty >/dev/null || { echo "alacritty is not installed" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 2; }

work=$(mktemp -d)
[ -n "$out" ] || out="$work"
mkdir -p "$out"
xvfb_pid=""
cleanup() {
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work/flood.txt"
}
trap cleanup EXIT

# A display of its own: Xvfb writes the number it took to fd 3.
Xvfb -displayfd 3 -screen 0 2560x1440x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
display=$(tr -dc 0-9 <"$work/display")
[ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display" LIBGL_ALWAYS_SOFTWARE=1

{ yes "$(printf '%0199d' 0)" || true; } | head -c $((100 << 20)) >"$work/flood.txt"
: >"$work/empty.txt"

now_ns() { date +%s%N; }

# Runs alacritty on FILE, then THEN in its shell; prints "whole_ns cat_ns".
alacritty_on() {
    local file="$1" then="${2:-}" t0 t1
    rm -f "$work/cat_ns"
    t0=$(now_ns)
    alacritty -o window.dimensions.columns=200 -o window.dimensions.lines=50 \
        -e sh -c "a=\$(date +%s%N); cat '$file'; b=\$(date +%s%N); echo \$((b - a)) > '$work/cat_ns'; $then" \
        >>"$work/alacritty.log" 2>&1
    t1=$(now_ns)
    echo "$((t1 - t0)) $(cat "$work/cat_ns")"
}

# What it shows at the end of the flood, with the window kept a little.
alacritty_on "$work/flood.txt" "sleep 3" >/dev/null &
shot_job=$!
# The shell writes cat_ns as soon as cat has ended; the window is still up.
while kill -0 "$shot_job" 2>/dev/null && [ ! -s "$work/cat_ns" ]; do sleep 0.1; done
sleep 1
import -window root -crop 2200x1100+0+0 "$out/alacritty_end.png" 2>/dev/null || echo "no screenshot taken" >&2
wait "$shot_job" || true
grep -i "llvmpipe\|error" "$work/alacritty.log" >&2 || true

results="$out/rounds.tsv"
printf 'round\twhat\tseconds\textra\n' >"$results"
for r in $(seq "$rounds"); do
    read -r empty_ns _ < <(alacritty_on "$work/empty.txt")
    read -r full_ns cat_ns < <(alacritty_on "$work/flood.txt")
    whole=$(awk -v f="$full_ns" -v e="$empty_ns" 'BEGIN { printf "%.3f", (f - e) / 1e9 }')
    cat_s=$(awk -v c="$cat_ns" 'BEGIN { printf "%.3f", c / 1e9 }')
    printf '%s\talacritty_whole\t%s\tstart %.3f\n' "$r" "$whole" "$(awk -v e="$empty_ns" 'BEGIN { print e / 1e9 }')" >>"$results"
    printf '%s\talacritty_cat\t%s\t\n' "$r" "$cat_s" >>"$results"
    for i in "${!benches[@]}"; do
        json="$work/bench.json"
        read -r -a command <<<"${benches[$i]}"
        "${command[@]}" --benchmark_filter='^BM_RawPaneFlood/cat/' --benchmark_out="$json" \
            --benchmark_out_format=json >>"$out/bench_${names[$i]}.log" 2>&1 || true
        python3 - "$json" "$r" "${names[$i]}" >>"$results" <<'EOF'
import json, sys
path, r, name = sys.argv[1:4]
try:
    b = [x for x in json.load(open(path))["benchmarks"] if "pane_seconds" in x][0]
except (OSError, ValueError, IndexError):
    print(f"{r}\t{name}\tfailed\t")
    sys.exit()
bare = b["bytes_each"] / (b["bare_MiB_per_s"] * (1 << 20))
print(f"{r}\t{name}\t{b['pane_seconds']:.3f}\tbare {bare:.3f} stall_ms {b['longest_stall_ms']:.0f}")
EOF
    done
    grep "^$r	" "$results" >&2
done

python3 - "$results" <<'EOF'
import statistics, sys
rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1]).readlines()[1:]]
by = {}
for r, what, s, extra in rows:
    if s != "failed":
        by.setdefault(what, {})[r] = (float(s), extra)
def med(what):
    v = [s for s, _ in by.get(what, {}).values()]
    return (statistics.median(v), min(v), max(v), len(v)) if v else None
print("medians [min-max] (n):")
for what in by:
    m = med(what)
    print(f"  {what:18s} {m[0]:7.3f} s [{m[1]:.3f}-{m[2]:.3f}] ({m[3]})")
alac = by.get("alacritty_whole", {})
for what, runs in by.items():
    if what.startswith("alacritty"):
        continue
    ratio = [s / alac[r][0] for r, (s, _) in runs.items() if r in alac and alac[r][0] > 0]
    bare = [s / float(x.split()[1]) for s, x in runs.values() if x.startswith("bare")]
    if ratio:
        print(f"  {what}: pane/alacritty {statistics.median(ratio):.2f} [{min(ratio):.2f}-{max(ratio):.2f}]"
              f", pane/bare time {statistics.median(bare):.2f}")
EOF
echo "rounds: $results" >&2
