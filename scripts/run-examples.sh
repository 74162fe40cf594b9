#!/usr/bin/env bash
# Pipes each example message into the hook and shows what the agent would be answered.
set -euo pipefail
hook=${1:-build/kestro-hook}
root=$(cd "$(dirname "$0")/.." && pwd)
"$hook" --version
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# Enforce mode, so that what the rules find is answered as each agent expects a block.
support="$home/Library/Application Support/Kestro"
mkdir -p "$support"
printf '{"mode":"enforce"}\n' > "$support/settings.json"
echo "(settings: enforce mode)"
for f in "$root"/examples/*.json; do
  [ -e "$f" ] || continue
  name=$(basename "$f" .json)
  agent=${name%%-*}
  echo
  echo "== $name (agent $agent)"
  set +e
  out=$(KESTRO_HOME_OVERRIDE="$home" "$hook" --agent "$agent" < "$f" 2>"$home/stderr")
  code=$?
  set -e
  err=$(cat "$home/stderr")
  echo "stdout: ${out:-(empty)}"
  echo "stderr: ${err:-(empty)}"
  echo "exit:   $code"
done
