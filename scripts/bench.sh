#!/usr/bin/env bash
# Whole-process cost of the hook against a process that does nothing, then the
# in-process benchmarks, then the instruction counts of one hook call per message.
# Results go to <build>/bench-results.md.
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

# The fixed messages, then those whose paths must exist on this machine: a line of 6,000
# redirections to new files and one of 19,000 rm targets after a "cd" into a folder 400
# levels deep, both written below the private home.
msgs="$root/bench/messages"
# session-start and prompt: Claude Code events that are both allowed without evaluation and
# differ only in that a session event has the hook walk its ancestors for unsafe launches,
# so the pair shows what the walk costs a whole call.
python3 "$root/bench/make_messages.py" "$work"
message() { if [ -f "$msgs/$1.json" ]; then echo "$msgs/$1.json"; else echo "$work/messages/$1.json"; fi; }
names=(bash-git-status read-file bash-100k write-1m bash-redirections bash-rm-deep session-start prompt)
# The programs timed are fresh copies, so that all of them are read from files in the same
# state: the system caches a file just written in large blocks, and one read back after it
# left the cache in single pages, which here made the same hook 0.5 ms slower to start.
mkdir -p "$work/bin"
cp /bin/true "$work/bin/true"
cp "$build/static_noop" "$hook" "$work/bin/"
timed="$work/bin"
cmds=("$launch $msgs/bash-git-status.json $timed/true" "$launch $msgs/bash-git-status.json $timed/static_noop")
for n in "${names[@]}"; do cmds+=("$launch $(message "$n") $timed/kestro-hook --agent claude"); done

# Wall-clock figures move with whatever else the machine runs: the load is recorded with
# them, and the median (less moved by a burst of load than the mean) is given too. A virtual
# machine's speed also drifts over a minute; hyperfine runs one command's runs back to back,
# so the 300 runs of each are taken in ten rounds of 30, every command once per round, and
# the drift falls on all of them alike.
load() { cut -d' ' -f1-3 /proc/loadavg; }
load_before=$(load)
for round in $(seq 10); do
  hyperfine -N --warmup 3 --runs 30 --style none --export-json "$work/hyperfine-$round.json" "${cmds[@]}" > /dev/null
done
load_after=$(load)

{
  cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
  echo "Machine: $(nproc) cores ($cpu), $(uname -m); date: $(date -u +%Y-%m-%d)"
  echo "Load average (1, 5, 15 min) before the timing: $load_before; after: $load_after"
  echo
  echo "Ratios to /bin/true, then to the static no-op (a program that does nothing, linked like the hook)."
  echo
  echo "| process | mean | σ | median | min | ratio of means | ratio of medians | ratio of means to the static no-op |"
  echo "|---|---|---|---|---|---|---|---|"
  python3 - "$work" "${names[@]}" <<'PY'
import glob, json, statistics, sys
rounds = [json.load(open(f))["results"] for f in sorted(glob.glob(sys.argv[1] + "/hyperfine-*.json"))]
times = [sum((r[k]["times"] for r in rounds), []) for k in range(len(rounds[0]))]
stats = [{"mean": statistics.fmean(t), "stddev": statistics.stdev(t), "median": statistics.median(t),
          "min": min(t)} for t in times]
labels = ["/bin/true", "static no-op"] + ["kestro-hook, " + n for n in sys.argv[2:]]
base, base_median, noop = stats[0]["mean"], stats[0]["median"], stats[1]["mean"]
ms = lambda s: f"{s * 1000:.2f} ms"
for label, r in zip(labels, stats):
    print(f"| {label} | {ms(r['mean'])} | {ms(r['stddev'])} | {ms(r['median'])} | {ms(r['min'])} "
          f"| {r['mean'] / base:.2f} | {r['median'] / base_median:.2f} | {r['mean'] / noop:.2f} |")
PY
} > "$results"
echo "log lines written during the run: $(cat "$support"/events/*.jsonl 2>/dev/null | wc -l)"

# The longest lines of the families whose cost once grew faster than the line: the user's
# rules over a 100,000-byte line (beside bash's own reading of the same line), the running
# folder of a long cd chain, and disk globs in a folder of 10,000 subfolders.
cp /bin/bash "$timed/bash"
long=("bash-cd-chain" "bash-cd-doubled" "bash-glob-one" "bash-glob-ten")
longcmds=("$launch $(message bash-and-rules) $timed/kestro-hook --agent claude"
          "$launch $work/messages/bash-and-rules.sh $timed/bash -n")
for n in "${long[@]}"; do longcmds+=("$launch $(message "$n") $timed/kestro-hook --agent claude"); done
KESTRO_SUPPORT_OVERRIDE="$work/rules-support" hyperfine -N --warmup 2 --runs 5 --style none \
  --export-json "$work/hyperfine-rules.json" "${longcmds[0]}" "${longcmds[1]}" > /dev/null
hyperfine -N --warmup 1 --runs 5 --style none --export-json "$work/hyperfine-long.json" "${longcmds[@]:2}" > /dev/null
{
  echo
  echo "| long line | mean | median | ratio of means to bash -n on the same line |"
  echo "|---|---|---|---|"
  python3 - "$work" "${long[@]}" <<'PY'
import json, statistics, sys
rules = json.load(open(sys.argv[1] + "/hyperfine-rules.json"))["results"]
others = json.load(open(sys.argv[1] + "/hyperfine-long.json"))["results"]
bash = rules[1]["mean"]
ms = lambda s: f"{s * 1000:.2f} ms"
labels = ["kestro-hook, bash-and-rules (three user rules)", "bash -n, the same line"] + \
         ["kestro-hook, " + n for n in sys.argv[2:]]
for label, r in zip(labels, rules + others):
    ratio = f"{r['mean'] / bash:.2f}" if label.startswith(("kestro-hook, bash-and", "bash -n")) else ""
    print(f"| {label} | {ms(r['mean'])} | {ms(statistics.median(r['times']))} | {ratio} |")
PY
} >> "$results"

if [ -x "$build/kestro_bench" ]; then
  (cd "$root" && taskset -c 0 "$build/kestro_bench" --benchmark_min_time=0.5 \
      --benchmark_out="$work/gbench.json" --benchmark_out_format=json)
  {
    echo
    echo "| benchmark | time per iteration | items per second | bytes per second |"
    echo "|---|---|---|---|"
    python3 - "$work/gbench.json" <<'PY'
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if "real_time" not in b or b.get("run_type") == "aggregate":
        continue
    ips, bps = b.get("items_per_second"), b.get("bytes_per_second")
    items = f"{ips:,.0f}" if ips else ""
    rate = f"{bps / 1e6:,.1f} MB/s" if bps else ""
    print(f"| {b['name']} | {b['real_time']:.1f} {b.get('time_unit', 'ns')} | {items} | {rate} |")
PY
  } >> "$results"
fi

# Instructions of one hook call per message: exact and repeatable, unlike the timings (the
# system calls the hook makes are not counted).
if command -v valgrind >/dev/null; then
  {
    echo
    echo "| one call under callgrind | instructions |"
    echo "|---|---|"
    for n in /bin/true "${names[@]}"; do
      if [ "$n" = /bin/true ]; then run=(/bin/true); msg=bash-git-status; else run=("$hook" --agent claude); msg=$n; fi
      out="$work/callgrind.out"
      valgrind --tool=callgrind --callgrind-out-file="$out" "${run[@]}" < "$(message "$msg")" >/dev/null 2>&1
      count=$(grep -m1 '^summary:' "$out" | awk '{print $2}')
      label=$([ "$n" = /bin/true ] && echo /bin/true || echo "kestro-hook, $n")
      printf '| %s | %s |\n' "$label" "$(python3 -c "print(f'{int($count):,}')")"
    done
  } >> "$results"
fi
echo
cat "$results"
