#!/usr/bin/env bash
# Usage: tsan.sh [CTEST-OPTION]...
# Builds the test programs that run code on more than one thread (all but those
# tests/CMakeLists.txt declares single-threaded, KZ_SINGLE_THREADED_PROGRAMS, whose sources it only
# checks, so that every test source compiles with GCC) and kzvorn-sim with ThreadSanitizer
# (GoogleTest too) in build-tsan/ (`cmake --preset tsan`, then
# `cmake --build --preset tsan`: GCC, as clang's runtime links its own operator new and delete
# statically, beside the driver's; line tables only, for the reports' stack traces) and runs those
# programs but the sweeps (label "sweep"; their threaded tests run), and of kzvorn-sim's runs the
# default board's and a few that keep the stand-in's threads busy (the others, label "sim", and
# the other cases run under AddressSanitizer in scripts/test.sh); any ThreadSanitizer report fails
# the run. The options go to ctest, run in the caller's folder, after the script's own; each
# is checked against `ctest --help` first, since ctest ignores one it does not know. E.g.
# `tsan.sh -L threaded` for the tests that run threads of their own, `tsan.sh -R NAME` for one.
set -euo pipefail
source "$(dirname "$(readlink -f "$0")")/common.sh"
# The options are checked against ctest's help: without ctest, the help is answered and the
# packages are installed first.
help_unless_built "$(command -v ctest || true)" "$@"
command -v ctest >/dev/null || "$root/scripts/install-deps.sh"
# ctest's options, from its own help: NAME and whether a value follows it as the next argument,
# or whether it only prints something and exits (its help, its version), which no build is for.
declare -A ctest_options
while read -r name takes; do
    ctest_options[$name]=$takes
done < <(ctest --help | awk '
function entry(line, text,    exits, name) {
    exits = text ~ /and +exit\./
    if (match(line, /[ >]= /)) line = substr(line, 1, RSTART)
    while (match(line, /(^|[ ,])-[-A-Za-z]+/)) {
        name = substr(line, RSTART, RLENGTH); sub(/^[ ,]/, "", name)
        line = substr(line, RSTART + RLENGTH)
        print name, (exits ? "exits" : line ~ /^ [<\[]/ ? "value" : "flag")
    }
}
# An option, and the lines that continue its text.
/^  -/ { if (first != "") entry(first, text); first = text = $0; next }
/^      / { text = text " " $0; next }
{ if (first != "") entry(first, text); first = "" }
END { if (first != "") entry(first, text) }')
# A word is taken as the value of the option before it (the help does not mark every option
# that takes one); a value that starts with a dash is known only after an option the help marks.
previous=
for arg in "$@"; do
    case $previous:$arg in
        value:*) previous=given; continue ;;
        *:-h | *:--help) usage; exit 0 ;;
        *:-h=* | *:--help=*) refuse_option "$arg" ;;
        *:-j[0-9]*) previous=given ;;
        *:-*)
            name=${arg%%=*}
            [ -n "${ctest_options[$name]:-}" ] || refuse "unknown ctest option: $(shown "$arg")"
            [ "${ctest_options[$name]}" != exits ] ||
                refuse "$(shown "$arg"): ctest's own information, no test run: ask ctest itself"
            previous=${ctest_options[$name]}
            [ "$name" = "$arg" ] || previous=given
            ;;
        flag:*) previous=given ;;
        *) refuse "not a ctest option, nor the value of one: $(shown "$arg")" ;;
    esac
done
[ "$previous" != value ] || refuse "ctest option ${*: -1} takes a value"
source "$root/scripts/phase.sh"
"$root/scripts/install-deps.sh"
jobs=$(nproc)
build() {
    configure_preset tsan build-tsan
    # Build presets are read from the working folder; nothing of the caller's is built.
    (cd "$root" && cmake --build --preset tsan -j"$jobs")
}
phase tsan.build build
# The first report ends its test program with exit code 66, which fails the test.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
phase tsan.run ctest --test-dir "$root/build-tsan" --output-on-failure -j"$jobs" -LE "sweep|sim" --no-tests=error "$@"
