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

# The installer on a throwaway home that holds the folders of all six agents, a few of them
# with settings of their own already in place.
demo="$(dirname "$hook")/setup-demo"
agents=$(mktemp -d)
trap 'rm -rf "$home" "$agents"' EXIT
mkdir -p "$agents/.claude" "$agents/.codex" "$agents/.cursor" "$agents/.gemini" \
  "$agents/.codeium/windsurf" "$agents/Documents/Cline"
printf '{"model": "opus", "permissions": {"allow": ["Bash(ls:*)"]}}\n' > "$agents/.claude/settings.json"
chmod 600 "$agents/.claude/settings.json"
printf '{"version": 1, "hooks": {"beforeShellExecution": [{"command": "./audit.sh"}]}}\n' > "$agents/.cursor/hooks.json"
chmod 644 "$agents/.cursor/hooks.json"
printf '{"theme": "GitHub"}\n' > "$agents/.gemini/settings.json"
chmod 640 "$agents/.gemini/settings.json"
echo
echo "== setup-demo on a throwaway home with all six agents"
"$demo" "$agents" "$agents/Library/Application Support/Kestro"
