# shellcheck shell=bash
# Usage: source scripts/common.sh
# Sourced by the scripts, wherever in the repository they are. Sets root, the repository, from
# this file's own path, so that a script can leave the caller's folder as it is and relative paths
# keep meaning what the caller means.
#   usage                 prints the running script's opening comment, which is its help
#   refuse WHY            prints "SCRIPT: WHY" and a hint to --help on standard error, exits 2
#   fail WHY              prints "SCRIPT: WHY" on standard error, exits 1
#   shown WORD            prints WORD as a refusal shows it: as given, or quoted ('', ' ', $'a\nb')
#                         where it is empty or holds a blank or an unprintable character, which
#                         would not read
#   refuse_option WORD ['OPTION...']
#                         refuses WORD, an option the script does not take: as taking no value
#                         where it is -h, --help or an OPTION given a value (--brief=1), else as
#                         unknown
#   take_arguments none|words ARG...
#                         answers -h and --help anywhere with the usage, refuses them with a value,
#                         refuses any other option, and any other argument too unless the script
#                         takes words
#   take_options none|words 'OPTION...' ARG...
#                         as take_arguments, and takes each OPTION of the list (a flag, without a
#                         value) once, setting given[OPTION]=1: one given twice or with a value
#                         (--brief=1) is refused
#   help_unless_built PROGRAM ARG...
#                         answers -h and --help among the arguments (before a "--", which ends the
#                         options) with the usage while PROGRAM (a path) is not built, and refuses
#                         them with a value: the help of the program a script runs is not worth a
#                         first build
#   configure_preset NAME FOLDER
#                         configures FOLDER with the preset NAME, afresh when it holds a build
#                         configured otherwise (CMake keeps no settings across a change of compiler)
#   build_plain [--configure] [--failure WHY] TARGET...
#                         brings the targets up to date in build-plain/ (configured first when it
#                         has not been with its preset, or with --configure, which is cheap and
#                         makes it follow what has been installed since: a kernel build tree, a
#                         library), saying so and showing the build's progress on standard error
#                         when there is work to do; standard output stays free for the program the
#                         script runs next. A failed build ends with "SCRIPT: WHY" (by default, that
#                         the build of the targets failed), exit 1
#   objcheck_tool         sets objcheck, the judge of kernel objects the checks run (kzvorn-objcheck):
#                         KZ_OBJCHECK when set (CMake sets it to the one it builds), else build-plain/'s,
#                         brought up to date with build_plain
#   objcheck_run ARG...   runs the judge set by objcheck_tool with ARG...: what it prints, standard
#                         error too, in objcheck_report, its exit status in objcheck_status; what
#                         the judge refuses (exit 2: no such file, not an object...) the script
#                         refuses with the judge's reason, whose word the judge shows as shown does
root=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)
script=$(basename "$0")

usage() {
    awk 'NR > 1 { if (!/^#/) exit; sub(/^# ?/, ""); print }' "$0"
}

refuse() {
    echo "$script: $1 ($script --help for the usage)" >&2
    exit 2
}

fail() {
    echo "$script: $1" >&2
    exit 1
}

shown() {
    if [[ $1 =~ ^[[:graph:]]+$ ]]; then
        printf '%s' "$1"
    else
        printf '%s' "${1@Q}"
    fi
}

refuse_option() {
    local name=${1%%=*}
    [[ " -h --help ${2:-} " != *" $name "* ]] || [ "$name" = "$1" ] || refuse "$name takes no value: $(shown "$1")"
    refuse "unknown option: $(shown "$1")"
}

take_arguments() {
    take_options "$1" "" "${@:2}"
}

take_options() {
    local words=$1 options=" $2 " arg
    shift 2
    declare -gA given=()
    for arg in "$@"; do
        case $arg in
            -h | --help) usage; exit 0 ;;
        esac
    done
    for arg in "$@"; do
        case $arg in
            -*)
                [[ $options = *" $arg "* ]] || refuse_option "$arg" "$options"
                [ -z "${given[$arg]:-}" ] || refuse "given twice: $arg"
                given[$arg]=1 ;;
            *) [ "$words" = words ] || refuse "takes no arguments: $(shown "$arg")" ;;
        esac
    done
}

help_unless_built() {
    local arg
    [ ! -x "$1" ] || return 0
    for arg in "${@:2}"; do
        case $arg in
            --) return 0 ;;
            -h | --help) usage; exit 0 ;;
            -h=* | --help=*) refuse_option "$arg" ;;
        esac
    done
}

configure_preset() {
    local fresh=()
    if [ -f "$root/$2/CMakeCache.txt" ] && ! grep -qs "^KZ_PRESET:[A-Z]*=$1\$" "$root/$2/CMakeCache.txt"; then
        fresh=(--fresh)
    fi
    cmake -S "$root" --preset "$1" "${fresh[@]}" >/dev/null
}

# Shows a build's lines from standard input, each as it comes, after the header once there is
# work: nothing when there is none. ninja explains each file it is to build (-d explain) before it
# runs any step; the check of the source globs runs every time and is no work.
show_build() {
    local header=$1 line globbed=0 work
    while IFS= read -r line || [ -n "$line" ]; do
        case $line in
            "[0/"*"] Re-checking globbed directories...") globbed=1; continue ;;
            "ninja: no work to do.") continue ;;
            "ninja explain: "*) work=$globbed ;;
            *) work=1 ;;
        esac
        if [ "$work" = 1 ] && [ -n "$header" ]; then
            echo "$header"
            header=
        fi
        [[ $line = "ninja explain: "* ]] || printf '%s\n' "$line"
    done
}

build_plain() {
    local configure=0 failure
    while :; do
        case ${1:-} in
            --configure) configure=1; shift ;;
            --failure) failure=$2; shift 2 ;;
            *) break ;;
        esac
    done
    if [ "$configure" = 1 ] || ! grep -qs '^KZ_PRESET:[A-Z]*=plain$' "$root/build-plain/CMakeCache.txt"; then
        echo "$script: configuring build-plain/ (cmake --preset plain)" >&2
        "$root/scripts/install-deps.sh" >&2
        "$root/scripts/configure-plain.sh" >&2
    fi
    # Read line by line in the shell: awk reads a pipe in blocks, which held the first build's
    # progress back for half a minute. The callers run under pipefail: the build's failure is the
    # pipeline's.
    if ! cmake --build "$root/build-plain" -j"$(nproc)" --target "$@" -- -d explain 2>&1 |
        show_build "$script: building $* in build-plain/ (the first build takes a few minutes)" >&2; then
        fail "${failure:-the build of $* failed}"
    fi
}

objcheck_tool() {
    if [ -n "${KZ_OBJCHECK:-}" ]; then
        if [ ! -f "$KZ_OBJCHECK" ] || [ ! -x "$KZ_OBJCHECK" ]; then
            refuse "KZ_OBJCHECK=$(shown "$KZ_OBJCHECK"): not a program"
        fi
        objcheck=$KZ_OBJCHECK
    else
        build_plain kzvorn-objcheck
        objcheck=$root/build-plain/tools/objectCheck/kzvorn-objcheck
    fi
}

objcheck_run() {
    objcheck_status=0
    objcheck_report=$("$objcheck" "$@" 2>&1) || objcheck_status=$?
    [ "$objcheck_status" -ne 2 ] || refuse "${objcheck_report#kzvorn-objcheck: }"
}

# For a file meant to be sourced that was run instead: its help for -h or --help, else a refusal.
refuse_run() {
    case ${1:-} in
        -h | --help) usage; exit 0 ;;
    esac
    refuse "is sourced, not run"
}
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    refuse_run "$@"
fi
