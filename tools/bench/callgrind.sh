#!/usr/bin/env bash
# Usage: tools/bench/callgrind.sh [--exact] [BUILD_DIR]
# Runs the benchmark programs under callgrind and splits each measured loop's instruction counts by
# the source folder of the function that ran them (driver/, kal/, board/, the rest), per
# iteration (and per unit of work where the loop names one); counts kzvorn-sim's whole run and
# times it, and counts kzvorn-objcheck's whole run on the driver's object; then prints the
# instruction-count goals and those of the bring-up. BUILD_DIR (found from the caller's folder; by
# default build-plain/ of the repository) must hold the benchmark programs, kzvorn-sim,
# kzvorn-objcheck and kzvorn_driver.o, built: scripts/bench.sh --callgrind builds them and runs this. The
# source folders are those of the checkout the build was configured from (its CMakeCache.txt), so
# that a build of another checkout is split as its own. A goal whose figure was not counted, or
# counted as nothing where the code must run, is missed, never met, and makes the script fail.
# The exact goals, on the driver's own instructions in request-bench's and download-bench's loops
# (the request path, arm_write and its name lookup, the download), are counts of code that runs on
# one thread, the same on any machine the build runs on: one of them missed makes the script fail
# too. The other goals' figures are the host's as well (time, a whole process with the C library,
# threads woken, a reference library), and are only printed.
#   --exact  runs request-bench and download-bench alone and judges the exact goals alone, in
#            seconds (BUILD_DIR need hold only those two): what CI runs (scripts/bench.sh --exact)
# Exits 1 when a program fails under callgrind, kzvorn-sim does not reach level 22, the judge
# refuses the driver's object, a goal's figure is missing or an exact goal is missed; 2 on a bad
# argument or without valgrind.
set -euo pipefail
if [[ $0 = */* && ! -L $0 ]]; then source "${0%/*}/../../scripts/common.sh"; else source "$(dirname "$(readlink -f "$0")")/../../scripts/common.sh"; fi
# The programs of the exact goals, then the others'.
exact_programs=(request-bench download-bench)
programs=("${exact_programs[@]}" routing-bench crc-bench dma-bench)
take_options words "--exact" "$@"
set -- "${words[@]}"
exact=0
if [ -n "${given[--exact]:-}" ]; then
    exact=1
    programs=("${exact_programs[@]}")
fi
[ $# -le 1 ] || refuse "takes one build folder at most: $(shown "$2")"
[ $# -eq 0 ] || [ -n "$1" ] || refuse "an empty name: BUILD_DIR names a build folder"
build=${1:-$root/build-plain}
[ -e "$build" ] || refuse "$(shown "$build"): no such folder"
[ -d "$build" ] || refuse "$(shown "$build"): not a folder"
needed=("${programs[@]/#/tools/bench/}")
[ "$exact" = 1 ] || needed+=(tools/kzvorn-sim/kzvorn-sim tools/objectCheck/kzvorn-objcheck)
for program in "${needed[@]}"; do
    [ -x "$build/$program" ] || refuse "$(shown "$build"): $program is not built there"
done
[ "$exact" = 1 ] || [ -f "$build/kzvorn_driver.o" ] ||
    refuse "$(shown "$build"): the driver's object kzvorn_driver.o is not built there"
# The checkout the build's debug information names.
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
[ -n "$source_dir" ] || source_dir=$root
command -v valgrind >/dev/null || { echo "$script: valgrind is not installed (scripts/install-deps.sh installs it)" >&2; exit 2; }
out=$(mktemp -d)
on_exit 'rm -rf "$out"'

# The programs zero the counts before each loop and dump them after it under a label "NAME
# iterations=N" or "NAME per=N iterations=N"; only the loops' dumps are read. Collection is on in
# every thread (callgrind's switch is per thread), so a loop that hands work to the stand-in's
# interrupt and deferred-call threads counts theirs too.
for program in "${programs[@]}"; do
    valgrind --tool=callgrind --callgrind-out-file="$out/$program.%p" \
        "$build/tools/bench/$program" >"$out/$program.log" 2>&1 ||
        { cat "$out/$program.log"; echo "$program failed under callgrind" >&2; exit 1; }
done
if [ "$exact" = 0 ]; then
    # kzvorn-sim's whole run with the default board: load, bring-up to the highest level, the
    # summary, removal and unload.
    valgrind --tool=callgrind --callgrind-out-file="$out/bringup.callgrind" "$build/tools/kzvorn-sim/kzvorn-sim" \
        </dev/null >"$out/bringup.log" 2>&1 ||
        { cat "$out/bringup.log"; echo "kzvorn-sim failed under callgrind" >&2; exit 1; }
    grep -q 'reached level: 22 (target 22), status: 0' "$out/bringup.log" ||
        { cat "$out/bringup.log"; echo "kzvorn-sim did not reach level 22" >&2; exit 1; }
    # The judge's whole run on the driver's object, which it must pass.
    valgrind --tool=callgrind --callgrind-out-file="$out/objcheck.callgrind" "$build/tools/objectCheck/kzvorn-objcheck" \
        "$build/kzvorn_driver.o" >"$out/objcheck.log" 2>&1 ||
        { cat "$out/objcheck.log"; echo "kzvorn-objcheck refused the driver's object under callgrind" >&2; exit 1; }
fi

# "LABEL driver kal board rest" for one dump, per iteration (and unit): each cost line is the self cost of
# the source file in force (fl=, or fi=/fe= inside inlined code); the line after calls= is the
# callee's inclusive cost and is skipped. File names are compressed as "(id) name", then "(id)".
split() {  # file [label]
    local file=$1 label=${2:-} divisor
    [ -n "$label" ] || label=$(sed -n 's/^desc: Trigger: Client Request: //p' "$file")
    [ -n "$label" ] || return 0
    # Per iteration, and per unit of work where the label names one ("per=N").
    divisor=$(awk '{
        n = 1
        for (i = 2; i <= NF; ++i) if ($i ~ /^(iterations|per)=[0-9]+$/) { sub(/^[a-z]+=/, "", $i); n *= $i }
        print n }' <<<"$label")
    awk -v root="${source_dir%/}/" -v label="${label%% *}" -v n="$divisor" '
        function name(text,   id) {
            if (match(text, /^\([0-9]+\)/)) {
                id = substr(text, 2, RLENGTH - 2)
                if (length(text) > RLENGTH) files[id] = substr(text, RLENGTH + 2)
                return files[id]
            }
            return text
        }
        # Debug information names a file under the source tree absolute or relative to it (the
        # builds map the tree and the build folder in it to ".", which callgrind shows as "./", "././"
        # or, for a source named from the build folder, "./../").
        function folder(path,   f) {
            if (index(path, root) == 1) path = substr(path, length(root) + 1)
            else if (path ~ /^\//) return "rest"
            sub(/^(\.\.?\/)+/, "", path)
            f = path; sub(/\/.*/, "", f)
            return (f == "driver" || f == "kal" || f == "board") ? f : "rest"
        }
        /^fl=/ { fl = name(substr($0, 4)); current = fl; next }
        /^(fi|fe)=/ { current = name(substr($0, 4)); next }
        /^(cfi|cfl)=/ { name(substr($0, 5)); next }
        /^fn=/ { current = fl; next }
        /^calls=/ { skip = 1; next }
        /^[0-9+*-]/ {
            if (skip) { skip = 0; next }
            sum[folder(current)] += $NF
        }
        END {
            printf "%s %.1f %.1f %.1f %.1f\n", label, sum["driver"] / n, sum["kal"] / n, sum["board"] / n,
                sum["rest"] / n
        }
    ' "$file"
}

for file in "$out"/*-bench.*; do
    case $file in *.log) continue ;; esac
    split "$file"
done >"$out/split"
[ "$exact" = 1 ] || split "$out/bringup.callgrind" "bring-up" >>"$out/split"

printf '%-22s %14s %14s %14s %14s   (instructions per iteration, or per unit)\n' loop driver/ kal/ board/ rest
sort "$out/split" | while read -r label driver kal board rest; do
    printf '%-22s %14s %14s %14s %14s\n' "$label" "$driver" "$kal" "$board" "$rest"
done

driverOf() { awk -v l="$1" '$1 == l { print $2 }' "$out/split"; }
totalOf() { awk -v l="$1" '$1 == l { print $2 + $3 + $4 + $5 }' "$out/split"; }
# A figure that is missing or not above nothing (each counted here is of code that must run) misses
# its goal and fails the script; every judging goes through here.
uncounted=()
counted() {  # figure value...
    local figure=$1 value
    shift
    for value in "$@"; do
        if ! awk -v v="$value" 'BEGIN { exit !(v ~ /^[0-9.]+([eE][-+]?[0-9]+)?$/ && v + 0 > 0) }'; then
            echo "goal: $figure: not counted (${value:-no figure}), missed"
            uncounted+=("$figure")
            return 1
        fi
    done
}
# The exact goals missed on figures counted.
missed=()
goal() {  # [--exact] figure value goal [unit]
    local exact_goal=0
    [ "$1" != --exact ] || { exact_goal=1; shift; }
    counted "$1" "$2" || return 0
    awk -v f="$1" -v v="$2" -v g="$3" -v u="${4:-driver instructions}" 'BEGIN {
        printf "goal: %s: %.1f %s, goal at most %s, %s\n", f, v, u, g, (v + 0 <= g + 0 ? "met" : "missed")
        exit v + 0 > g + 0 }' || [ "$exact_goal" = 0 ] || missed+=("$1")
}
# Ends the script: failed where a figure was not counted or an exact goal was missed.
finish() {
    if [ "${#uncounted[@]}" -ne 0 ]; then
        # A build without line tables (a release build) names no source file, and every count is the rest's.
        echo "$script: ${#uncounted[@]} figures not counted, their goals missed (does $build hold code from $source_dir, with line tables?)" >&2
    fi
    if [ "${#missed[@]}" -ne 0 ]; then
        local figure
        for figure in "${missed[@]}"; do
            echo "$script: missed: $figure (an exact goal: the driver's own instructions, the same on any machine)" >&2
        done
    fi
    [ "${#uncounted[@]}" -eq 0 ] && [ "${#missed[@]}" -eq 0 ] || exit 1
    exit 0
}
goal --exact "request path (setup-level query)" "$(driverOf request-path)" 300
goal --exact "arm_write by map name and field identifier" "$(driverOf arm-write-by-name)" 1000
write=$(driverOf arm-write-by-name)
lookup=$(driverOf name-lookup)
figure="name lookup at most a third of arm_write"
if counted "$figure" "$write" "$lookup"; then
    awk -v f="$figure" -v w="$write" -v l="$lookup" 'BEGIN {
        printf "goal: %s: %.1f of %.1f driver instructions (%.1f %%), %s\n", f, l, w, 100 * l / w,
            (3 * l <= w ? "met" : "missed")
        exit 3 * l > w }' || missed+=("$figure")
fi
goal --exact "FPGA download, per 64-bit store" "$(driverOf fpga-download)" 15
[ "$exact" = 0 ] || finish
total=$(totalOf bring-up)
figure="kzvorn-sim bring-up to level 22, wall time"
if ! counted "kzvorn-sim bring-up to level 22, whole process" "$total" "$(driverOf bring-up)"; then
    # A run that counted no driver code is no bring-up to time.
    echo "goal: $figure: not judged, the run's instructions not counted, missed"
else
    awk -v t="$total" 'BEGIN {
        printf "goal: kzvorn-sim bring-up to level 22, whole process: %.1f M instructions, goal at most 500 M, %s\n",
            t / 1e6, (t <= 500e6 ? "met" : "missed") }'
    # The wall time of the same run outside valgrind: the median of five. The load average is the
    # whole machine's, over all its processors; the runs may use those of the caller's affinity
    # mask only.
    for run in 1 2 3 4 5; do
        start=$(date +%s%N)
        "$build/tools/kzvorn-sim/kzvorn-sim" </dev/null >/dev/null
        echo $(( $(date +%s%N) - start ))
    done | sort -n | awk -v load="$(cut -d' ' -f1 /proc/loadavg)" -v online="$(getconf _NPROCESSORS_ONLN)" -v usable="$(nproc)" 'NR == 3 {
        printf "goal: kzvorn-sim bring-up to level 22, wall time: %.3f s (median of 5; the machine\047s load average %s over its %d processors, this run may use %d), goal under 0.15 s on an idle machine, %s\n",
            $1 / 1e9, load, online, usable, ($1 < 0.15e9 ? "met" : "missed") }'
fi
# The board's and the rest's counts of the waits include the benchmark's pump polling the board.
kalOf() { awk -v l="$1" '$1 == l { print $3 }' "$out/split"; }
figure="DMA, a 1 MiB buffer added to a stream and cleared, per page"
if counted "$figure" "$(driverOf dma-add-1MiB)"; then
    awk -v f="$figure" -v d="$(driverOf dma-add-1MiB)" -v k="$(kalOf dma-add-1MiB)" 'BEGIN {
        printf "goal: %s: %.1f driver instructions (the stand-in %.1f), no goal yet\n", f, d, k }'
fi
# A wait's wall time is mostly the host's thread wake-ups (dma-bench prints it); the driver's part,
# with the interrupt and the deferred call, is judged here.
goal "DMA, a wait released by the board's interrupt, per wait" "$(driverOf dma-wait)" 2100 \
    "driver instructions (the stand-in $(kalOf dma-wait))"
# A line's cost must not grow with the buffers earlier lines hold: the driver's and the stand-in's
# instructions for kzvorn-sim's 64 MiB line, the 16th against the 1st (the C library's allocator,
# the rest, tidies up after the previous pass in the 1st).
ownOf() { awk -v l="$1" '$1 == l { print $2 + $3 }' "$out/split"; }
figure="DMA, a 64 MiB buffer line, line 16 against line 1"
first=$(ownOf dma-add-64MiB-line-1) last=$(ownOf dma-add-64MiB-line-16)
if counted "$figure" "$first" "$last"; then
    awk -v f="$figure" -v a="$first" -v b="$last" 'BEGIN {
        printf "goal: %s: %.0f against %.0f driver and stand-in instructions, %.3f, goal at most 1.05, %s\n",
            f, b, a, b / a, (b / a <= 1.05 ? "met" : "missed") }'
fi
# Instructions a byte, ours and zlib's (the time ratios, the goals, are crc-bench's).
ours=$(totalOf crc-4092) zlib=$(totalOf zlib-crc-4092)
if counted "CRC-32 at 4092 bytes" "$ours" "$(driverOf crc-4092)" "$zlib"; then
    awk -v o="$ours" -v z="$zlib" 'BEGIN {
        printf "CRC-32 at 4092 bytes: %.2f instructions a byte, zlib %.2f (the goal is on time: crc-bench)\n", o, z }'
fi
# The route search's instructions against the reference's (all folders: Boost is "the rest"), with
# their goals (the time goals are routing-bench's).
for row in typical:0.60 settle-all:0.55; do
    query=${row%%:*}
    figure="route search, $query, search / BGL in instructions"
    search=$(totalOf "search-$query") twoPass=$(totalOf "two-pass-$query") reference=$(totalOf "bgl-$query")
    counted "$figure" "$search" "$(driverOf "search-$query")" "$twoPass" "$reference" || continue
    awk -v q="$query" -v f="$figure" -v g="${row#*:}" -v s="$search" -v t="$twoPass" -v r="$reference" 'BEGIN {
        printf "route search, %s: search %.0f instructions, two-pass %.0f, BGL %.0f\n", q, s, t, r
        printf "goal: %s: %.3f, goal at most %s, %s\n", f, s / r, g, (s / r <= g + 0 ? "met" : "missed") }'
done
# The judge's instructions on the driver's object, all folders (the events line of its summary).
judged=$(awk '/^summary:/ { print $2 }' "$out/objcheck.callgrind")
# A run that gave no verdict on the object judged nothing: not counted.
grep -q ': passed' "$out/objcheck.log" || judged=
# A tenth above the 1,307 M the judge took before it let go of what its walks do not follow
# exactly, took stack arguments as a function's inputs, and kept several conditions' choices across
# joins of many ways and loops.
goal "kzvorn-objcheck on the driver's object, whole process" "$(awk -v t="${judged:-0}" 'BEGIN { print t / 1e6 }')" 1437 \
    "M instructions"
finish
