#!/usr/bin/env bash
# Usage: kzvorn-sim.sh [OPTION]... [SCRIPT]
# Runs kzvorn-sim, the driver on a simulated board, with the given arguments in the caller's
# folder: a relative SCRIPT, or a file a script line names (reset 4 niso=FILE), is found from
# there. The first run configures build-plain/ (`cmake --preset plain`) and builds kzvorn-sim
# there, which takes a few minutes; later runs rebuild what has changed. A build says so and shows
# its progress on standard error; standard output is kzvorn-sim's own.
# Until that first build, --help prints this text; from then on kzvorn-sim's own help, of the
# program as built last (help builds nothing and writes nothing): the options, the board's faults
# and the requests a script sends. E.g. printf 'level\n' | kzvorn-sim.sh
set -euo pipefail
if [[ $0 = */* && ! -L $0 ]]; then source "${0%/*}/common.sh"; else source "$(dirname "$(readlink -f "$0")")/common.sh"; fi
program=$root/build-plain/tools/kzvorn-sim/kzvorn-sim
help_unless_built "$program" "$@"
build_plain kzvorn-sim
exec_program "$program" "$@"
