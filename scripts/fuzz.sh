#!/usr/bin/env bash
# Builds every libFuzzer target (fuzz/*_fuzz.cpp) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for FUZZ_SECONDS (default 60), seeded from
# fuzz/corpus/<target> and, when present, from the shared shell corpus (SHELL_CORPUS, or
# ../shared/corpora/shell_corpus.json beside the checkout).
# Usage: scripts/fuzz.sh [seconds]. Findings go to fuzz/out/<target>/; copy an input that
# broke a target into fuzz/corpus/<target>/ so that the ordinary build replays it.
set -euo pipefail

cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-${FUZZ_SECONDS:-60}}"
BUILD_DIR="${FUZZ_BUILD_DIR:-build-fuzz}"
OUT=fuzz/out
SHARED_CORPUS="${SHELL_CORPUS:-../shared/corpora/shell_corpus.json}"
[ -f "$SHARED_CORPUS" ] || SHARED_CORPUS=/work/shared/corpora/shell_corpus.json

CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTRO_FUZZ=ON -DKESTRO_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"

# One seed file per string of the shared shell corpus.
SEEDS="$OUT/shared-seeds"
mkdir -p "$SEEDS"
if [ -f "$SHARED_CORPUS" ] && [ -z "$(ls -A "$SEEDS")" ]; then
  python3 - "$SHARED_CORPUS" "$SEEDS" <<'PY'
import json, sys
for index, text in enumerate(json.load(open(sys.argv[1], encoding="utf-8"))):
    with open(f"{sys.argv[2]}/{index:05d}", "wb") as out:
        out.write(text.encode("utf-8", "surrogateescape"))
PY
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
failed=0
for source in fuzz/*_fuzz.cpp; do
  target="$(basename "$source" .cpp)"
  mkdir -p "$OUT/$target/corpus" "fuzz/corpus/$target"
  echo "== $target: ${SECONDS_EACH}s"
  if ! "$BUILD_DIR/$target" "$OUT/$target/corpus" "fuzz/corpus/$target" "$SEEDS" \
      -max_total_time="$SECONDS_EACH" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$OUT/$target/" -print_final_stats=1; then
    echo "!! $target found a fault; the input is in $OUT/$target/" >&2
    failed=1
  fi
done
exit "$failed"
