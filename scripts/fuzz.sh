#!/usr/bin/env bash
# Usage: [KZ_FUZZ_SECONDS=N] fuzz.sh
# Builds the fuzz targets in build/ (clang, AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer;
# the build scripts/test.sh runs the tests in) and runs each for its share of KZ_FUZZ_SECONDS (60
# by default, split evenly), as many at once as the machine has processors, then prints each one's
# inputs per second; any finding fails the run and leaves its input in build/fuzz/findings/.
set -euo pipefail
if [[ $0 = */* && ! -L $0 ]]; then source "${0%/*}/common.sh"; else source "$(dirname "$(readlink -f "$0")")/common.sh"; fi
take_arguments none "$@"
seconds=${KZ_FUZZ_SECONDS:-60}
[[ $seconds =~ ^[1-9][0-9]{0,8}$ ]] || refuse "KZ_FUZZ_SECONDS=$(shown "$seconds"): a whole number of seconds, 1 to 999999999"
# No paths are taken from the caller: the steps run in the repository.
cd "$root"
source scripts/phase.sh
./scripts/install-deps.sh
targets=(ioctl sessions objcheck)
declare -A program=([ioctl]=build/tools/ioctl-fuzz/kzvorn-ioctl-fuzz [sessions]=build/tools/ioctl-fuzz/kzvorn-sessions-fuzz
    [objcheck]=build/tools/objectCheck/kzvorn-objcheck-fuzz)
# The longest input each target takes. The sessions target's inputs are sequences of operations,
# long ones from the start; its seeds must fit whole, or their last operations are cut off. The
# judge's are objects with their figures; and libFuzzer, which grows its inputs slowly from short ones, would hardly reach the sizes the judge
# takes (an object with its figures is kilobytes) within its share.
declare -A max_len=([ioctl]=4096 [sessions]=4096 [objcheck]=16384)
# A hang's bound, far above what any input takes on a loaded machine: how long the judge takes is
# measured by objcheck-bench and bounded by its walks' visits, never by a clock here.
objcheck_timeout=60
declare -A options=([ioctl]="" [sessions]="-len_control=0" [objcheck]="-timeout=$objcheck_timeout -len_control=0")
share=$(( seconds / ${#targets[@]} ))
[ "$share" -ge 1 ] || share=1
build() {
    ./scripts/configure-build.sh
    cmake_build build -j"$(nproc)" --target $(printf 'kzvorn-%s-fuzz ' "${targets[@]}") kzvorn-fuzz-seeds
}
# The judge's seeds: objects assembled from tools/objectCheck/seeds/NAME.s, each followed by its
# figures (NAME.ci, GCC's, or NAME.su, clang's) where there are some.
objcheck_seeds() {
    local source seed figures
    for source in tools/objectCheck/seeds/*.s; do
        seed=$1/$(basename "$source" .s)
        as --64 -o "$seed" "$source"
        for figures in "${source%.s}.ci" "${source%.s}.su"; do
            if [ -f "$figures" ]; then cat "$figures" >>"$seed"; fi
        done
    done
}
phase fuzz.build build
mkdir -p build/fuzz/findings
for target in "${targets[@]}"; do
    corpus=build/fuzz/corpus/$target
    mkdir -p "$corpus"
    # Seeds with live streams, or whole objects, which random bytes rarely find.
    if [ "$target" = objcheck ]; then
        objcheck_seeds "$corpus"
    else
        ./build/tools/ioctl-fuzz/kzvorn-fuzz-seeds "$target" "$corpus"
    fi
    longest=$(find "$corpus" -type f -printf '%s\n' | sort -n | tail -n 1)
    if [ "${longest:-0}" -gt "${max_len[$target]}" ]; then
        echo "kzvorn-$target-fuzz: an input of $longest bytes in $corpus, past the limit of ${max_len[$target]}" >&2
        exit 1
    fi
done
# Each target is a single process: they run side by side, one a processor at most, so that each
# has its share of processor time (a target's timeout is wall time) and none waits on another.
run_target() {
    phase "fuzz.$1" "./${program[$1]}" -max_total_time="$share" -print_final_stats=1 -max_len="${max_len[$1]}" \
        ${options[$1]} -artifact_prefix=build/fuzz/findings/ "build/fuzz/corpus/$1"
}
declare -A pid=() status=()
# A target's exit status, once it has ended.
collect() {
    [ -z "${status[$1]:-}" ] || return 0
    status[$1]=0
    wait "${pid[$1]}" || status[$1]=$?
}
running=()
for target in "${targets[@]}"; do
    if [ ${#running[@]} -ge "$(nproc)" ]; then
        collect "${running[0]}"
        running=("${running[@]:1}")
    fi
    # The fuzzer's progress lines go to a log; its closing lines (or a finding) are shown.
    echo "== kzvorn-$target-fuzz, $share s"
    run_target "$target" >"build/fuzz/$target-fuzz.log" 2>&1 &
    pid[$target]=$!
    running+=("$target")
done
failed=0
for target in "${targets[@]}"; do
    log=build/fuzz/$target-fuzz.log
    collect "$target"
    if [ "${status[$target]}" -ne 0 ]; then
        tail -n 80 "$log"
        failed=1
        continue
    fi
    grep -v '^phase ' "$log" | tail -n 12
    grep '^phase ' "$log"
    # From libFuzzer's closing "Done N runs in S second(s)"; its own exec/s figure is rounded down.
    awk -v target="kzvorn-$target-fuzz" '/^Done [0-9]+ runs in [0-9]+ second/ {
        printf "%s: %.1f inputs/s (%d inputs in %d s)\n", target, $2 / ($5 > 0 ? $5 : 1), $2, $5
    }' "$log"
done
exit "$failed"
