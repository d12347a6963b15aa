#!/usr/bin/env bash
# Builds the benchmark programs in build-plain/ (optimised, no sanitizers) and runs each once; each
# prints its medians, its ratios to its reference (interleaved repetition by repetition) and its
# goal lines. --brief runs every benchmark for a few short repetitions only, built in build/ with
# the sanitizers (figures not meaningful, no goal judged: for CI, which has that build already).
# --callgrind then counts the measured loops' instructions by source folder and kzvorn-sim's whole
# run (tools/bench/callgrind.sh). The run closes with every goal line again, met or missed (or not
# judged, in a brief run); a benchmark whose measured call failed prints an error instead of its
# figure and makes the script fail once all have run.
set -euo pipefail
usage() {
    cat <<EOF
usage: $0 [--brief] [--callgrind]
Builds the benchmark programs (build-plain/, optimised) and runs each: medians, ratios to the
references measured in the same run, and goal lines, repeated at the close.
  --brief      a few short repetitions of each figure, on the sanitizer build (build/) unless
               --callgrind is given too; no goal of the programs is judged
  --callgrind  then counts instructions under callgrind (tools/bench/callgrind.sh) and judges
               the instruction-count goals
EOF
}
brief=() callgrind=0
for arg in "$@"; do
    case $arg in
        --brief) brief=(--brief) ;;
        --callgrind) callgrind=1 ;;
        -h | --help) usage; exit 0 ;;
        *) echo "$0: $arg: unknown argument" >&2; usage >&2; exit 2 ;;
    esac
done
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
build=build-plain
if [ "${#brief[@]}" -ne 0 ] && [ "$callgrind" = 0 ]; then
    build=build
    ./scripts/configure-build.sh
else
    ./scripts/configure-plain.sh
fi
targets=(benchmarks)
[ "$callgrind" = 1 ] && targets+=(kzvorn-sim)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

log=$(mktemp)
trap 'rm -f "$log"' EXIT
failed=()
for program in crc-bench routing-bench request-bench download-bench dma-bench; do
    echo "== $program"
    "$build/tools/bench/$program" "${brief[@]}" | tee -a "$log" || failed+=("$program")
done
if [ "$callgrind" = 1 ]; then
    echo "== callgrind"
    tools/bench/callgrind.sh "$build" | tee -a "$log" || failed+=(callgrind)
fi
echo "== goals"
grep -E '^(goal|error):' "$log" || true
if [ "${#brief[@]}" -ne 0 ]; then
    note="a brief run judges no goal of the programs: each figure comes from a few short repetitions"
    [ "$build" != build ] || note+=" of the sanitizer build"
    [ "$callgrind" = 0 ] || note+="; callgrind.sh's goals do not depend on it and are judged"
    echo "($note)"
fi
if [ "${#failed[@]}" -ne 0 ]; then
    echo "failed: ${failed[*]}" >&2
    exit 1
fi
