#!/usr/bin/env bash
# Writes src/cli/hot-functions.txt: the functions (by their symbol names) that the hook runs
# on typical calls of every agent, which the link lays out together at the start of the
# hook's code. Run it after changing what a typical call runs, then rebuild:
#   scripts/hot-functions.sh [build]
# A name that no longer exists is passed over by the link, and a function missing from the
# list only lies elsewhere in the code: a stale list costs speed, never correctness.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
hook="$(cd "$build" && pwd)/kestro-hook"
out="$root/src/cli/hot-functions.txt"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/support"
cp "$root/bench/support/settings.json" "$root/bench/support/decisions.json" "$work/support/"
export KESTRO_HOME_OVERRIDE="$work/home" KESTRO_SUPPORT_OVERRIDE="$work/support" KESTRO_SOCKET_OVERRIDE="$work/none.sock"

# The bench's typical messages (Claude Code), then each agent's examples: messages handed to
# the hook on standard input, never run.
runs=()
for m in bash-git-status read-file session-start prompt; do runs+=("claude:$root/bench/messages/$m.json"); done
for f in "$root"/examples/*.json; do
  name=$(basename "$f" .json)
  runs+=("${name%%-*}:$f")
done
n=0
for run in "${runs[@]}"; do
  agent=${run%%:*}
  file=${run#*:}
  n=$((n + 1))
  valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/cg.$n" "$hook" --agent "$agent" \
    < "$file" > /dev/null 2>&1 || true
  # Under valgrind the C library picks other string functions than it does on this machine's
  # processor; gdb, where there is one, sees the functions a run enters natively.
  if command -v gdb > /dev/null; then
    ENTERED_ARGS="--agent $agent" ENTERED_INPUT="$file" ENTERED_OUT="$work/entered.$n" \
      gdb -q -batch -x "$root/scripts/entered-functions.py" --args "$hook" > /dev/null 2>&1 || true
  fi
done

# Every function named in the profiles; callgrind's own labels (spaces, parentheses, the
# quote of its recursion levels) are not symbols. Without gdb, or one that could not trace
# the hook, there are no lists of entered functions, and the profiles stand alone.
{
  echo "# Written by scripts/hot-functions.sh; see there."
  echo kestroHotCodeStart
  { grep -h -o '^c\?fn=([0-9]*) .*' "$work"/cg.* | sed 's/^c\?fn=([0-9]*) //'; cat "$work"/entered.* 2> /dev/null || true; } |
    grep -v "[ ()']" | grep -v '^0x' | grep -v '^kestroHotCode' | sort -u
  echo kestroHotCodeEnd
} > "$out"
echo "$(($(wc -l < "$out") - 3)) functions written to $out"
