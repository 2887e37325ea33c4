#!/usr/bin/env bash
# Builds the libFuzzer programs of fuzz/ with clang 19 (AddressSanitizer and
# UndefinedBehaviorSanitizer, every report fatal) in build-fuzz/ and runs each for a
# bounded time from its seeds in fuzz/corpus/<name>/. The seeds are copied to a
# temporary folder first, so a run never writes into the repository. Fails on the
# first finding: a crash, a leak, a sanitizer report, a slow input or one that takes
# too much memory; the input that caused it is kept in build-fuzz/findings/.
#
#   FUZZ_SECONDS   seconds per program (default 60)
#   FUZZ_TARGETS   the programs to run, separated by spaces (default: all)
# Arguments are passed to CMake (scripts/test.sh passes -DVELO_WERROR=ON under CI).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
compiler=${FUZZ_CXX:-clang++-19}
build=build-fuzz

# -O1 with line tables: quick to build, fast enough to run, and stacks that name lines.
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DVELO_FUZZ=ON -DVELO_TESTS=OFF "$@" >/dev/null

targets=()
if [ -n "${FUZZ_TARGETS:-}" ]; then
  for t in $FUZZ_TARGETS; do targets+=("$t"); done
else
  for f in fuzz/*_fuzz.cpp; do
    name=$(basename "$f" .cpp)
    targets+=("${name%_fuzz}")
  done
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/%/_fuzz}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings="$build/findings"
mkdir -p "$findings"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for t in "${targets[@]}"; do
  corpus="$work/$t"
  mkdir -p "$corpus"
  if [ -d "fuzz/corpus/$t" ]; then cp -r "fuzz/corpus/$t/." "$corpus/"; fi
  echo "== fuzz $t (${seconds}s)"
  # -timeout: one input may take 10 s; -rss_limit_mb: the whole run stays under 2 GiB,
  # well above what the limits of the readers let one input take.
  if ! "$build/fuzz/${t}_fuzz" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/${t}-" 2>"$work/$t.log"; then
    tail -n 60 "$work/$t.log" >&2
    echo "fuzz: $t found a fault; the input is in $findings/" >&2
    exit 1
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|^#[0-9]+.*DONE' "$work/$t.log" || true
done
echo "fuzz: no findings in ${targets[*]}"
