# shellcheck shell=bash
# Usage: source scripts/common.sh
# Sourced by the scripts, wherever in the repository they are. Sets root, the repository, from
# this file's own path, so that a script can leave the caller's folder as it is and relative paths
# keep meaning what the caller means.
#   on_exit COMMAND       runs COMMAND (shell text) when the script ends, whatever ends it: the
#                         scripts' own trap on EXIT, which common.sh holds
#   output_end            ends the check of standard output below: waits until what the script
#                         wrote has been written, gives the script its own standard output and
#                         error back, and fails where a write failed
#   exec_program PROGRAM ARG...
#                         output_end, then replaces the script by PROGRAM, which checks its own output
#   usage                 prints the running script's opening comment, which is its help
#   refuse WHY            prints "SCRIPT: WHY" and a hint to --help on standard error, exits 2
#   fail WHY              prints "SCRIPT: WHY" on standard error, exits 1
#   shown WORD            prints WORD as a refusal shows it: as given, or quoted ('', ' ', $'a\nb')
#                         where it is empty or holds a blank or an unprintable character, which
#                         would not read
#   one_line TEXT         prints TEXT on one line, each control character (a line's end among
#                         them) as \xNN, as kzvorn-objcheck shows names: text another program wrote
#                         can then neither drive the terminal nor start a line of its own
#   refuse_option WORD ['OPTION...']
#                         refuses WORD, an option the script does not take: as taking no value
#                         where it is -h, --help or an OPTION given a value (--brief=1), else as
#                         unknown
#   take_arguments none|words ARG...
#                         answers -h and --help anywhere before a "--" with the usage, refuses them
#                         with a value, refuses any other option, and any other argument too unless
#                         the script takes words; "--" ends the options, every argument after it a
#                         word, as the programs take it. Sets words to the words, in their order
#   take_options none|words 'OPTION...' ARG...
#                         as take_arguments, and takes each OPTION of the list (a flag, without a
#                         value) once, setting given[OPTION]=1: one given twice or with a value
#                         (--brief=1) is refused
#   answer_help ARG...    answers -h and --help among the arguments (before a "--", which ends the
#                         options) with the usage, and refuses them with a value
#   help_unless_built PROGRAM ARG...
#                         answers -h and --help among the arguments without building anything or
#                         taking the build lock: as answer_help while PROGRAM (a path) is not
#                         built, else by running PROGRAM as built with ARG..., which gives its own
#                         help. Help is not worth a build, and is asked in checkouts the user
#                         cannot write in too
#   configure_preset NAME FOLDER
#                         configures FOLDER with the preset NAME, afresh when it holds a build
#                         configured otherwise (CMake keeps no settings across a change of compiler)
#   configured_as NAME FOLDER
#                         tells whether FOLDER is configured with the preset NAME
#   build_plain [--configure] [--failure WHY] TARGET...
#                         brings the targets up to date in build-plain/ (configured first when it
#                         has not been with its preset, or with --configure, which is cheap and
#                         makes it follow what has been installed since: a kernel build tree, a
#                         library), saying so and showing the build's progress on standard error
#                         when there is work to do; standard output stays free for the program the
#                         script runs next. Without --configure, targets already up to date
#                         (plain_up_to_date) are left as they are, without the lock and without
#                         writing in build-plain/. One script at a time configures and builds
#                         there (a lock on build-plain/.build.lock); another waits, saying so. A
#                         failed build ends with "SCRIPT: WHY" (by default, that the build of the
#                         targets failed), exit 1
#   configure_plain WHAT  configures build-plain/ with its preset under its lock, as build_plain does,
#                         and keeps the lock (plain_lock, a descriptor) until the script closes it
#                         or ends, so that what it reads there is one configure's: saying so, with
#                         the packages installed first, where it has not been configured with its
#                         preset, else quietly (cheap: the compilation database then follows
#                         CMakeLists.txt and the source folders). WHAT names what needs it, for
#                         the failure where build-plain/ cannot be written
#   read_plain WHAT       build-plain/'s configure for a script that reads it (its compilation
#                         database, build.ninja), held under its lock (plain_lock, a descriptor, empty
#                         where there is no lock file) until the script closes it or ends: as it is,
#                         the lock held shared and nothing written there, where it is current
#                         (plain_current) and has its database; else configured as configure_plain
#                         does, the failure where build-plain/ cannot be written naming what is
#                         missing or out of date
#   plain_current         tells whether build-plain/ is configured with its preset and its configure
#                         is current, asked without writing anything there: the source globs as
#                         configured (CMake's own check of them), build.ninja no older than its
#                         inputs (every CMakeLists.txt and module the configure read) nor the
#                         presets. Sets plain_stale to why not
#   plain_up_to_date TARGET...
#                         tells whether build-plain/'s configure is current (plain_current) and the
#                         targets up to date, asked of the build without building or writing
#                         anything there, with the lock held shared (no build runs meanwhile;
#                         other scripts asking too need not wait): a dry run of ninja over the
#                         targets with nothing to do
#   refuse_non_object WORD
#                         refuses WORD, named as shown shows it, where a first look tells it names
#                         no object, before anything is installed or built: an empty word, no such
#                         file, not a regular file (a folder, a pipe), not readable, an empty file,
#                         no ELF magic number; the judge reads the rest
#   objcheck_tool         sets objcheck, the judge of kernel objects the checks run (kzvorn-objcheck):
#                         KZ_OBJCHECK when set (CMake sets it to the one it builds), else build-plain/'s,
#                         brought up to date with build_plain
#   objcheck_run ARG...   runs the judge set by objcheck_tool with ARG...: what it prints, standard
#                         error too, in objcheck_report, its exit status in objcheck_status; what
#                         the judge refuses (exit 2: no such file, not an object...) the script
#                         refuses with the judge's reason, whose word the judge shows as shown does
#   huge_pages COMMAND ARG...
#                         runs COMMAND, a build, with the compilers asking the kernel for huge
#                         pages, unless the caller set glibc.malloc.hugetlb in GLIBC_TUNABLES: glibc's
#                         malloc by that tunable (=1), GCC's own mappings by
#                         tools/hugePages/largeMappings.c, preloaded (LD_PRELOAD; built into
#                         build-support/ when missing or older than its source, left out when no C
#                         compiler builds it), which also gives GCC a precompiled header it maps from
#                         its file as a copy read at once. The compilers and the linker take hundreds
#                         of megabytes a compile, and where the kernel grants huge pages on request
#                         (transparent huge pages in madvise mode), clang and lld spend a tenth less
#                         time, GCC a tenth to a fifth. The tests run without them: a shell that
#                         forks would copy huge pages
#   cmake_build ARG...    runs cmake --build ARG... so (huge_pages)
# Standard output that cannot be written (a full disk, a closed descriptor) fails the script, named
# on standard error as the case runner and the programs of tools/ name it, "SCRIPT: standard output:
# cannot write it: WHY", exit status 1, however the program that wrote there words it (sort and
# awk exit 2, a refusal's status). Where it is a file, a device other than a terminal or /dev/null,
# or closed, the script's standard output is a pipe to cat, which writes on what the script and the
# programs it runs write (standard error too, in its order, where it is the same file): a write
# that fails stops cat, the rest is read and dropped, and the failure is the script's when it
# ends. A terminal, a pipe and /dev/null are left as they are: a pipe's reader that stops ends its
# writers by SIGPIPE, and the others take every write. The writer is a child of the script's own:
# a script waits for its jobs by their ids, as a bare `wait` would wait for the writer too, and so
# for ever.
# The scripts start many times over in the tests: their paths are taken apart by bash itself, and
# each finds this file beside its own (by its path where it is no symbolic link). root is canonical:
# where no folder on this file's path is a symbolic link, as in a checkout, bash makes it so, each
# ".." the folder above what comes before it (no link, so the folder the system goes up to); where
# one is, readlink does.
root=${BASH_SOURCE[0]}
[[ $root = /* ]] || root=$PWD/$root
kz_rest=${root#/} kz_path=
while [ -n "$kz_rest" ]; do
    kz_part=${kz_rest%%/*}
    [[ $kz_rest = */* ]] && kz_rest=${kz_rest#*/} || kz_rest=
    case $kz_part in
        '' | .) continue ;;
        ..) kz_path=${kz_path%/*}; continue ;;
    esac
    kz_path+=/$kz_part
    if [ -L "$kz_path" ]; then
        kz_path=$(readlink -f "${BASH_SOURCE[0]}")
        break
    fi
done
root=${kz_path%/*/*}
unset kz_rest kz_path kz_part
root=${root:-/}
script=${0##*/}

kz_on_exit=
on_exit() {
    kz_on_exit+=$1$'\n'
}

kz_exit() {
    local status=$?
    eval "$kz_on_exit"
    output_end || status=1
    exit "$status"
}

# The writer of the script's standard output: cat, at first to the script's own, then to /dev/null
# once a write failed, naming the failure when the script's side of the pipe is closed (cat says
# "cat: write error: WHY"). Where the script's own is closed, a byte read is the failure: cat would
# refuse to start without one.
kz_output_writer() {
    local why
    if [ -z "$kz_stdout" ]; then
        IFS= read -r -n 1 -d '' why || exit 0
        why="Bad file descriptor"
    elif why=$(cat 2>&1 >&"$kz_stdout"); then
        exit 0
    fi
    cat >/dev/null
    fail "standard output: cannot write it: ${why##*: }"
}

# Starts the writer where standard output is a file, a device other than a terminal or /dev/null,
# or closed; keeps the script's own standard output and error in kz_stdout and kz_stderr.
kz_output_start() {
    local both=
    kz_writer=
    [ ! -t 1 ] || return 0
    if [ -e /dev/stdout ]; then
        [ ! -p /dev/stdout ] && [ ! -S /dev/stdout ] && [ ! /dev/stdout -ef /dev/null ] || return 0
        [ ! /dev/stdout -ef /dev/stderr ] || both=1
    fi
    { exec {kz_stdout}>&1; } 2>/dev/null || kz_stdout=
    exec {kz_stderr}>&2
    exec > >(kz_output_writer)
    kz_writer=$!
    [ -z "$both" ] || exec 2>&1
}

output_end() {
    local status=0
    [ -n "${kz_writer:-}" ] || return 0
    if [ -n "$kz_stdout" ]; then exec >&"$kz_stdout" {kz_stdout}>&-; else exec >&-; fi
    exec 2>&"$kz_stderr" {kz_stderr}>&-
    wait "$kz_writer" || status=$?
    kz_writer=
    return "$status"
}

exec_program() {
    output_end || exit 1
    exec "$@"
}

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

one_line() {
    TEXT=$1 LC_ALL=C awk 'BEGIN {
        for (i = 1; i < 32; i++) code[sprintf("%c", i)] = sprintf("\\x%02x", i)
        code["\177"] = "\\x7f"
        text = ENVIRON["TEXT"]
        for (i = 1; i <= length(text); i++) {
            c = substr(text, i, 1)
            printf "%s", (c in code) ? code[c] : c
        }
        print ""
    }'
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
    local takes=$1 options=" $2 " arg ended=0
    shift 2
    declare -gA given=()
    declare -ga words=()
    answer_help "$@"
    for arg in "$@"; do
        case $ended:$arg in
            0:--) ended=1 ;;
            0:-*)
                [[ $options = *" $arg "* ]] || refuse_option "$arg" "$options"
                [ -z "${given[$arg]:-}" ] || refuse "given twice: $arg"
                given[$arg]=1 ;;
            *)
                [ "$takes" = words ] || refuse "takes no arguments: $(shown "$arg")"
                words+=("$arg") ;;
        esac
    done
}

answer_help() {
    local arg
    for arg in "$@"; do
        case $arg in
            --) break ;;
            -h | --help) usage; exit 0 ;;
        esac
    done
    for arg in "$@"; do
        case $arg in
            --) break ;;
            -h=* | --help=*) refuse_option "$arg" ;;
        esac
    done
}

help_unless_built() {
    local arg
    if [ ! -x "$1" ]; then
        answer_help "${@:2}"
        return 0
    fi
    for arg in "${@:2}"; do
        case $arg in
            --) return 0 ;;
            -h | --help) exec_program "$1" "${@:2}" ;;
        esac
    done
}

# Whether the build folder FOLDER of the repository is configured with the preset NAME.
configured_as() { grep -qs "^KZ_PRESET:[A-Z]*=$1\$" "$root/$2/CMakeCache.txt"; }

# Takes build-plain/'s lock on a descriptor (flock's arguments: -s for shared, then the
# descriptor), saying so first when another build holds it.
take_build_lock() {
    if ! flock -n "$@"; then
        echo "$script: waiting for another build in build-plain/" >&2
        flock "$@"
    fi
}

configure_preset() {
    local fresh=()
    if [ -f "$root/$2/CMakeCache.txt" ] && ! configured_as "$1" "$2"; then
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

# Takes build-plain/'s lock shared, in the variable named $1 (empty where there is no lock): on a
# descriptor opened for reading, so that a checkout the user cannot write in is asked too. Where no
# script has built yet there is no lock file, and none is made; one that cannot be read is done
# without.
share_plain_lock() {
    local -n lock_fd=$1
    lock_fd=
    if [ -f "$root/build-plain/.build.lock" ] && { exec {lock_fd}<"$root/build-plain/.build.lock"; } 2>/dev/null; then
        take_build_lock -s "$lock_fd"
    fi
}

plain_current() {
    local dir=$root/build-plain ninja verify
    plain_stale=
    if ! configured_as plain build-plain; then
        plain_stale="build-plain/ is not configured with its preset"
    elif [ ! -f "$dir/build.ninja" ]; then
        plain_stale="build-plain/build.ninja: no such file"
    else
        ninja=$(sed -n 's/^CMAKE_MAKE_PROGRAM:[A-Z]*=//p' "$dir/CMakeCache.txt")
        command -v "$ninja" >/dev/null || plain_stale="its build program, $(shown "$ninja"), is not installed"
    fi
    [ -z "$plain_stale" ] || return 1
    verify=$(mktemp)
    plain_stale=$(
        cd "$dir" || exit
        # The globs' check, as ninja runs it before every build, less the line by which it marks the
        # build for a new configure.
        if [ -f CMakeFiles/VerifyGlobs.cmake ]; then
            sed '/file(TOUCH_NOCREATE /d' CMakeFiles/VerifyGlobs.cmake >"$verify"
            if ! checked=$(cmake -P "$verify" 2>&1) || [[ $checked = *"GLOB mismatch"* ]]; then
                echo "build-plain/ is out of date: the files of a folder it globs changed since it was configured"
                exit
            fi
        fi
        # build.ninja's inputs, from ninja, each there and no newer than it; and the presets.
        inputs=$("$ninja" -t query build.ninja | awk '/^  input:/ { on = 1; next } /^  [a-z]/ { on = 0 }
            on { sub(/^ +(\|\|? )?/, ""); print }') || { echo "ninja cannot tell what build-plain/build.ninja is made from"; exit; }
        for input in "$root/CMakePresets.json" "$root/CMakeUserPresets.json"; do
            [ ! -e "$input" ] || inputs+=$'\n'$input
        done
        while IFS= read -r input; do
            [ -n "$input" ] || continue
            if [ ! -e "$input" ]; then
                echo "build-plain/ is out of date: $(one_line "${input#"$root"/}"), which its configure read, is gone"
                exit
            elif [ "$input" -nt build.ninja ]; then
                echo "build-plain/ is out of date: $(one_line "${input#"$root"/}") is newer than its configure"
                exit
            fi
        done <<<"$inputs"
    )
    rm -f "$verify"
    [ -z "$plain_stale" ]
}

plain_up_to_date() {
    local lock ninja status=1
    share_plain_lock lock
    if plain_current; then
        ninja=$(sed -n 's/^CMAKE_MAKE_PROGRAM:[A-Z]*=//p' "$root/build-plain/CMakeCache.txt")
        # ninja's dry run stops at the manifest, which the globs' check it cannot run makes look
        # out of date: the manifest is read through another file, which nothing rebuilds.
        if [ "$(cd "$root/build-plain" && printf 'include build.ninja\n' | "$ninja" -f /dev/stdin -n "$@" 2>&1)" = "ninja: no work to do." ]; then
            status=0
        fi
    fi
    [ -z "$lock" ] || exec {lock}<&-
    return "$status"
}

# Takes build-plain/'s lock for the script, in plain_lock; fails, naming WHAT, where the folder
# cannot be written.
lock_plain() {
    { mkdir -p "$root/build-plain" && exec {plain_lock}>"$root/build-plain/.build.lock"; } 2>/dev/null ||
        fail "$1 in build-plain/, where user $(id -un 2>/dev/null || id -u) cannot write"
    take_build_lock "$plain_lock"
}

# Configures build-plain/, its lock held: saying so and installing the packages first.
first_configure_plain() {
    echo "$script: configuring build-plain/ (cmake --preset plain)" >&2
    "$root/scripts/install-deps.sh" {plain_lock}>&- >&2
    "$root/scripts/configure-plain.sh" {plain_lock}>&- >&2
}

read_plain() {
    share_plain_lock plain_lock
    plain_current && [ -f "$root/build-plain/compile_commands.json" ] && return
    [ -n "$plain_stale" ] || plain_stale="build-plain/compile_commands.json: no such file"
    [ -z "$plain_lock" ] || exec {plain_lock}<&-
    configure_plain "$plain_stale: $1"
}

configure_plain() {
    lock_plain "$1"
    if configured_as plain build-plain; then
        "$root/scripts/configure-plain.sh" {plain_lock}>&- >&2
    else
        first_configure_plain
    fi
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
    # Nothing to build: the targets are used as they are, by several scripts at once. Scripts that
    # all find work take the lock below in turn, and the build of each after the first finds what
    # the first built.
    [ "$configure" = 1 ] || ! plain_up_to_date "$@" || return 0
    # Two checks started at once on a fresh clone each configured build-plain/ and built in it,
    # and broke each other's link: the second waits for the first, then finds the build done. The
    # lock is the script's alone, released when the build is done or the script ends; the
    # processes the build starts do not hold it.
    lock_plain "$* must be built"
    if [ "$configure" = 1 ] || ! configured_as plain build-plain; then
        first_configure_plain
    fi
    # Read line by line in the shell: awk reads a pipe in blocks, which held the first build's
    # progress back for half a minute. The callers run under pipefail: the build's failure is the
    # pipeline's.
    if ! cmake_build "$root/build-plain" -j"$(nproc)" --target "$@" -- -d explain {plain_lock}>&- 2>&1 |
        show_build "$script: building $* in build-plain/ (the first build takes a few minutes)" >&2; then
        fail "${failure:-the build of $* failed}"
    fi
    exec {plain_lock}>&-
}

refuse_non_object() {
    local why= magic=
    if [ -z "$1" ]; then
        why="an empty word names no object"
    elif [ ! -e "$1" ]; then
        why="no such file"
    elif [ ! -f "$1" ]; then
        why="not a regular file"
    elif [ ! -r "$1" ]; then
        why="not readable"
    elif [ ! -s "$1" ]; then
        why="an empty file"
    else
        # The first four bytes, read by the shell itself (the checks look at dozens of objects a
        # run): a NUL ends the read, so a magic number with one in it reads short.
        LC_ALL=C IFS= read -r -d '' -n 4 magic <"$1" || true
        [ "$magic" = $'\x7fELF' ] || why="not a 64-bit ELF relocatable object (.o)"
    fi
    [ -z "$why" ] || refuse "$(shown "$1"): $why"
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

huge_pages() {
    case :${GLIBC_TUNABLES:-}: in
        *:glibc.malloc.hugetlb=*) "$@" ;;
        *)
            local preload=${LD_PRELOAD:-}
            if large_mappings; then
                preload=$large_mappings${preload:+ $preload}
            fi
            GLIBC_TUNABLES=${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1 LD_PRELOAD=$preload "$@" ;;
    esac
}

cmake_build() {
    huge_pages cmake --build "$@"
}

# Sets large_mappings to tools/hugePages/largeMappings.c's library, built when missing or older than
# its source; fails where there is none: no source (a script's copy of the repository), no compiler
# that builds it, or a path LD_PRELOAD would part (its list takes blanks and colons between
# libraries). Scripts that build at once each write a file of their own and move it in place.
large_mappings() {
    local source=$root/tools/hugePages/largeMappings.c made
    large_mappings=$root/build-support/largeMappings.so
    [ -f "$source" ] && [[ $large_mappings != *[[:space:]:]* ]] || return 1
    [ "$large_mappings" -nt "$source" ] && return
    mkdir -p "${large_mappings%/*}" 2>/dev/null && made=$(mktemp "$large_mappings.XXXXXX" 2>/dev/null) || return 1
    if "${CC:-cc}" -O2 -shared -fPIC -o "$made" "$source" 2>/dev/null && mv -f "$made" "$large_mappings"; then
        return
    fi
    rm -f "$made"
    return 1
}

# The running script's own: sourced by it, or run itself.
if [ "${BASH_SOURCE[1]-${BASH_SOURCE[0]}}" = "$0" ]; then
    kz_output_start
    trap kz_exit EXIT
fi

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
