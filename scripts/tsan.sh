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
# is checked against `ctest --help` first, since ctest ignores one it does not know, and so is
# OPTION=VALUE, which ctest ignores but where its help shows it (--no-tests=error): an OPTION whose
# value ctest reads from the next word gets VALUE so (-R=NAME runs as -R NAME), one that takes no
# value is refused. E.g. `tsan.sh -L threaded` for the tests that run threads of their own,
# `tsan.sh -R NAME` for one.
set -euo pipefail
source "$(dirname "$(readlink -f "$0")")/common.sh"
# The options are checked against ctest's help: without ctest, the help is answered and the
# packages are installed first.
if ! command -v ctest >/dev/null; then
    answer_help "$@"
    "$root/scripts/install-deps.sh"
fi
# ctest's options, from its own help: NAME and whether a value follows it as the next argument,
# whether it takes one after "=" (NAME=VALUE, "equals"; NAME[=VALUE] is a flag too), or whether it
# only prints something and exits (its help, its version), which no build is for. ctest ignores
# NAME=VALUE for every other option: a value is given as the next argument there.
declare -A ctest_options ctest_equals
while read -r name takes; do
    if [ "$takes" = equals ]; then
        ctest_equals[$name]=1
    else
        ctest_options[$name]=$takes
    fi
done < <(ctest --help | awk '
function entry(line, text,    exits, name) {
    exits = text ~ /and +exit\./
    if (match(line, /[ >]= /)) line = substr(line, 1, RSTART)
    while (match(line, /(^|[ ,])-[-A-Za-z]+/)) {
        name = substr(line, RSTART, RLENGTH); sub(/^[ ,]/, "", name)
        line = substr(line, RSTART + RLENGTH)
        if (exits) print name, "exits"
        else if (line ~ /^=/) print name, "equals"
        else if (line ~ /^\[=/) { print name, "flag"; print name, "equals" }
        else print name, (line ~ /^ [<\[]/ ? "value" : "flag")
    }
}
# An option, and the lines that continue its text.
/^  -/ { if (first != "") entry(first, text); first = text = $0; next }
/^      / { text = text " " $0; next }
{ if (first != "") entry(first, text); first = "" }
END { if (first != "") entry(first, text) }')
# A word is taken as the value of the option before it (the help does not mark every option
# that takes one); a value that starts with a dash is known only after an option the help marks.
# NAME=VALUE of an option whose value ctest reads from the next argument is passed on as NAME
# VALUE; of one that takes no value, or gives its information and exits, it is refused.
ctest_arguments=()
previous=
for arg in "$@"; do
    case $previous:$arg in
        value:*) previous=given ;;
        *:-h | *:--help) usage; exit 0 ;;
        *:-h=* | *:--help=*) refuse_option "$arg" ;;
        *:-j[0-9]*) previous=given ;;
        *:-*)
            name=${arg%%=*}
            [ -n "${ctest_options[$name]:-}${ctest_equals[$name]:-}" ] || refuse "unknown ctest option: $(shown "$arg")"
            [ "${ctest_options[$name]:-}" != exits ] ||
                refuse "$(shown "$arg"): ctest's own information, no test run: ask ctest itself"
            if [ "$name" = "$arg" ]; then
                [ -n "${ctest_options[$name]:-}" ] || refuse "ctest option $name takes its value after =: $name=VALUE"
                previous=${ctest_options[$name]}
            elif [ -n "${ctest_equals[$name]:-}" ]; then
                previous=given
            elif [ "${ctest_options[$name]}" = value ]; then
                ctest_arguments+=("$name" "${arg#*=}")
                previous=given
                continue
            else
                refuse "$name takes no value: $(shown "$arg")"
            fi
            ;;
        flag:*) previous=given ;;
        *) refuse "not a ctest option, nor the value of one: $(shown "$arg")" ;;
    esac
    ctest_arguments+=("$arg")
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
phase tsan.run ctest --test-dir "$root/build-tsan" --output-on-failure -j"$jobs" -LE "sweep|sim" --no-tests=error "${ctest_arguments[@]}"
