#!/usr/bin/env bash
# Whole-process cost of the hook against a process that does nothing, then the
# in-process benchmarks. Results go to <build>/bench-results.md.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
hook="$build/kestro-hook"
launch="$build/stdin_exec"
results="$build/bench-results.md"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
support="$work/support"
mkdir -p "$support"
cp "$root/bench/support/settings.json" "$root/bench/support/decisions.json" "$support/"
export KESTRO_HOME_OVERRIDE="$work/home" KESTRO_SUPPORT_OVERRIDE="$support" KESTRO_SOCKET_OVERRIDE="$work/none.sock"
mkdir -p "$work/home"

msgs="$root/bench/messages"
names=(bash-git-status read-file bash-100k write-1m)
cmds=("$launch $msgs/bash-git-status.json /bin/true")
for n in "${names[@]}"; do cmds+=("$launch $msgs/$n.json $hook --agent claude"); done

hyperfine -N --warmup 30 --runs 300 --export-json "$work/hyperfine.json" "${cmds[@]}"

{
  echo "Machine: $(nproc) cores, $(uname -m); date: $(date -u +%Y-%m-%d)"
  echo
  echo "| process | mean | σ | ratio to /bin/true |"
  echo "|---|---|---|---|"
  python3 - "$work/hyperfine.json" "${names[@]}" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))["results"]
labels = ["/bin/true"] + ["kestro-hook, " + n for n in sys.argv[2:]]
base = data[0]["mean"]
for label, r in zip(labels, data):
    print(f"| {label} | {r['mean']*1000:.2f} ms | {r['stddev']*1000:.2f} ms | {r['mean']/base:.2f} |")
PY
} > "$results"
echo "log lines written during the run: $(cat "$support"/events/*.jsonl 2>/dev/null | wc -l)"

if [ -x "$build/kestro_bench" ]; then
  (cd "$root" && taskset -c 0 "$build/kestro_bench" --benchmark_min_time=0.5 \
      --benchmark_out="$work/gbench.json" --benchmark_out_format=json)
  {
    echo
    echo "| benchmark | time per iteration | items per second |"
    echo "|---|---|---|"
    python3 - "$work/gbench.json" <<'PY'
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if "real_time" not in b or b.get("run_type") == "aggregate":
        continue
    ips = b.get("items_per_second")
    unit = b.get("time_unit", "ns")
    print(f"| {b['name']} | {b['real_time']:.1f} {unit} | {ips:,.0f} |" if ips else f"| {b['name']} | {b['real_time']:.1f} {unit} | |")
PY
  } >> "$results"
fi
echo
cat "$results"
