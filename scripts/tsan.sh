#!/usr/bin/env bash
# Usage: tsan.sh [CTEST-OPTION]...
# Builds the test programs that run code on more than one thread (all but those tests/CMakeLists.txt
# declares single-threaded, KZ_SINGLE_THREADED_PROGRAMS, whose sources it only checks, so that every
# test source compiles with GCC) and kzvorn-sim with ThreadSanitizer (GoogleTest too) in build-tsan/
# (scripts/build-tsan.sh: GCC, as clang's runtime links its own operator new and delete statically,
# beside the driver's; line tables only, for the reports' stack traces) and runs those programs but
# the sweeps (label "sweep"; their threaded tests run), and of kzvorn-sim's runs the default board's
# and a few that keep the stand-in's threads busy (the others, label "sim", and the other cases run
# under AddressSanitizer in scripts/test.sh); any ThreadSanitizer report fails the run. The options
# go to ctest, run in the caller's folder, after the script's own. Each is checked against
# `ctest --help` before anything is built, since ctest ignores one it does not know; help that
# cannot be read is named as such (exit 2). ctest ignores OPTION=VALUE too, but where its help shows
# that form (--no-tests=error): an OPTION whose value ctest reads from the next word gets VALUE so
# (-R=NAME and -RNAME run as -R NAME, --repeat=until-fail:2 as --repeat until-fail:2), one that
# takes no value is refused. An empty value, and an option whose value is missing (the next word is
# an option, or there is none), are refused by the option's name. E.g. `tsan.sh -L threaded` for the
# tests that run threads of their own, `tsan.sh -R NAME` for one.
set -euo pipefail
if [[ $0 = */* && ! -L $0 ]]; then source "${0%/*}/common.sh"; else source "$(dirname "$(readlink -f "$0")")/common.sh"; fi
# Help is answered before anything else. The options are checked against ctest's help: without
# ctest, the packages are installed first.
answer_help "$@"
command -v ctest >/dev/null || "$root/scripts/install-deps.sh"
# ctest's options, from its own help: NAME and whether a value follows it as the next argument
# ("value": the help shows one after the name, as in -R <regex> and --repeat until-fail:<n>),
# whether it takes one after "=" (NAME=VALUE, "equals"; NAME[=VALUE] is a flag too), or whether it
# only prints something and exits (its help, its version), which no build is for. ctest ignores
# NAME=VALUE for every other option: a value is given as the next argument there.
declare -A ctest_options ctest_equals
help=$(ctest --help 2>/dev/null) || help=
while read -r name takes; do
    if [ "$takes" = equals ]; then
        ctest_equals[$name]=1
    elif [ -n "$name" ]; then
        ctest_options[$name]=$takes
    fi
done < <(awk '
function entry(line, text,    exits, name) {
    exits = text ~ /and +exit\./
    if (match(line, /[ >]= /)) line = substr(line, 1, RSTART)
    while (match(line, /(^|[ ,])-[-A-Za-z]+/)) {
        name = substr(line, RSTART, RLENGTH); sub(/^[ ,]/, "", name)
        line = substr(line, RSTART + RLENGTH)
        if (exits) print name, "exits"
        else if (line ~ /^=/) print name, "equals"
        else if (line ~ /^\[=/) { print name, "flag"; print name, "equals" }
        else print name, (line ~ /^ [^-=, ]/ ? "value" : "flag")
    }
}
# An option, and the lines that continue its text.
/^  -/ { if (first != "") entry(first, text); first = text = $0; next }
/^      / { text = text " " $0; next }
{ if (first != "") entry(first, text); first = "" }
END { if (first != "") entry(first, text) }' <<<"$help")
# Help that does not show the options this script gives ctest is not read as ctest's: it would
# refuse every option as unknown.
unread=()
for name in --test-dir --output-on-failure -j -LE --no-tests; do
    [ -n "${ctest_options[$name]:-}${ctest_equals[$name]:-}" ] || unread+=("$name")
done
if [ ${#unread[@]} -gt 0 ]; then
    echo "$script: cannot read ctest's help (ctest --help): it shows no ${unread[*]}" >&2
    exit 2
fi

# The ctest option the word $1 names, into option (nothing where it names none), and the value
# joined to it, into joined: NAME, NAME=VALUE, -jN, or a short option whose value ctest reads from
# the next word with its value joined (-Rthread, -LEsweep: the longest such option).
option_of() {
    local name=$1
    option='' joined=''
    case $1 in
        '') return ;;
        -j[0-9]*) option=-j; return ;;
        -*=*) name=${1%%=*} ;;
    esac
    if [ -n "${ctest_options[$name]:-}${ctest_equals[$name]:-}" ]; then
        option=$name
        return
    fi
    for name in "${!ctest_options[@]}"; do
        if [[ ${ctest_options[$name]} = value && $name = -[A-Za-z]* && $1 = "$name"?* && ${#name} -gt ${#option} ]]; then
            option=$name
        fi
    done
    [ -z "$option" ] || joined=${1#"$option"}
}
# A word is taken as the value of the option before it where it is no option of ctest's (the help
# does not mark every option that takes one: one it shows no value for takes a word that follows
# it); an option the help marks as taking a value is named when the next word is an option, or
# missing. NAME=VALUE of an option whose value ctest reads from the next argument is passed on as
# NAME VALUE, and so is a value joined to a short option; of one that takes no value, or gives its
# information and exits, it is refused. An empty value is refused by its option's name.
ctest_arguments=()
previous='' takes=''
for arg in "$@"; do
    option_of "$arg"
    if [ -n "$takes" ] && [ -z "$option" ]; then
        [ "$takes" != value ] || [ -n "$arg" ] || refuse "an empty value for ctest option $previous: ''"
        ctest_arguments+=("$arg")
        takes=
        continue
    fi
    [ "$takes" != value ] || refuse "ctest option $previous takes a value"
    takes=
    if [ -z "$option" ]; then
        [[ $arg = -* ]] || refuse "not a ctest option, nor the value of one: $(shown "$arg")"
        refuse "unknown ctest option: $(shown "$arg")"
    fi
    [ "${ctest_options[$option]:-}" != exits ] ||
        refuse "$(shown "$arg"): ctest's own information, no test run: ask ctest itself"
    if [[ $arg = -j[0-9]* ]]; then
        ctest_arguments+=("$arg")
    elif [ -n "$joined" ]; then
        ctest_arguments+=("$option" "$joined")
    elif [ "$option" = "$arg" ]; then
        [ -n "${ctest_options[$option]:-}" ] || refuse "ctest option $option takes its value after =: $option=VALUE"
        previous=$option takes=${ctest_options[$option]}
        ctest_arguments+=("$arg")
    elif [ -z "${ctest_equals[$option]:-}" ] && [ "${ctest_options[$option]}" != value ]; then
        refuse "$option takes no value: $(shown "$arg")"
    elif [ -z "${arg#*=}" ]; then
        refuse "an empty value for ctest option $option: $(shown "$arg")"
    elif [ -n "${ctest_equals[$option]:-}" ]; then
        ctest_arguments+=("$arg")
    else
        ctest_arguments+=("$option" "${arg#*=}")
    fi
done
[ "$takes" != value ] || refuse "ctest option $previous takes a value"
source "$root/scripts/phase.sh"
phase tsan.build "$root/scripts/build-tsan.sh"
# The first report ends its test program with exit code 66, which fails the test.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
# One test more than there are processors: many of these wait on the threads they start, and a
# processor would stand idle meanwhile. (The whole suite runs as many as there are: there the
# sanitized sweeps, three at once on two processors, cost more in page faults than the waits.)
phase tsan.run ctest --test-dir "$root/build-tsan" --output-on-failure -j"$(($(nproc) + 1))" -LE "^(sweep|sim)$" --no-tests=error "${ctest_arguments[@]}"
