#!/usr/bin/env bash
# Usage: bench.sh [--brief] [--callgrind] | --exact
# Builds the benchmark programs in build-plain/ (optimised, no sanitizers) and runs each once; each
# prints its medians, its ratios to its reference (measured in the same run, interleaved repetition
# by repetition) and its goal lines. The run closes with every goal line again, met or missed (or
# not judged, in a brief run); a benchmark whose measured call failed prints an error instead of its
# figure and makes the script fail (exit 1) once all have run; exits 2 on a bad argument.
#   --brief      a few short repetitions of each figure, built in build/ with the sanitizers unless
#                --callgrind is given too (figures not meaningful, no goal of the programs judged:
#                for CI, which has that build already)
#   --callgrind  then counts the measured loops' instructions by source folder and kzvorn-sim's
#                whole run under callgrind (tools/bench/callgrind.sh), and judges the
#                instruction-count goals
#   --exact      only the exact instruction-count goals (the driver's own instructions in the loops
#                of request-bench and download-bench, the same on any machine): builds those two
#                programs in build-plain/ and runs tools/bench/callgrind.sh --exact, which fails
#                where one is missed; nothing is timed. For CI: seconds under callgrind
set -euo pipefail
if [[ $0 = */* && ! -L $0 ]]; then source "${0%/*}/common.sh"; else source "$(dirname "$(readlink -f "$0")")/common.sh"; fi
take_options none "--brief --callgrind --exact" "$@"
brief=() callgrind=0
[ -z "${given[--brief]:-}" ] || brief=(--brief)
[ -z "${given[--callgrind]:-}" ] || callgrind=1
# No paths are taken from the caller: the steps run in the repository.
cd "$root"
if [ -n "${given[--exact]:-}" ]; then
    if [ "${#brief[@]}" -ne 0 ] || [ "$callgrind" = 1 ]; then
        refuse "--exact judges the exact goals alone, without --brief or --callgrind"
    fi
    # The programs as callgrind.sh declares them.
    exact_programs=$(sed -n 's/^exact_programs=(\(.*\))$/\1/p' tools/bench/callgrind.sh)
    [ -n "$exact_programs" ] || fail "tools/bench/callgrind.sh declares no exact_programs"
    # shellcheck disable=SC2086 # the names, a word each
    build_plain --configure $exact_programs
    exec tools/bench/callgrind.sh --exact build-plain
fi
if [ "${#brief[@]}" -ne 0 ] && [ "$callgrind" = 0 ]; then
    build=build
    ./scripts/install-deps.sh
    ./scripts/configure-build.sh
    cmake_build build -j"$(nproc)" --target benchmarks
else
    build=build-plain
    targets=(benchmarks)
    [ "$callgrind" = 1 ] && targets+=(kzvorn-sim kzvorn-objcheck)
    # Configured again: the benchmarks are built only where their libraries were found when it was.
    build_plain --configure "${targets[@]}"
fi

log=$(mktemp)
on_exit 'rm -f "$log"'
failed=()
for program in crc-bench routing-bench request-bench download-bench dma-bench objcheck-bench; do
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
