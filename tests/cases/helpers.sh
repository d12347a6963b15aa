# shellcheck shell=bash
# Usage: source tests/cases/helpers.sh
# Sourced by tests/cases/run.sh for the cases' lines and their for lines, with source_dir set to
# the repository:
#   kal_calls             the kernel calls --kal-fail offers: the stand-in's list in
#                         kal/sim/faults.h, less the calls the driver makes only when it loads,
#                         declared beside it
#   scripts               the scripts that answer --help and refuse what they do not take, each by
#                         its file name
#   script_path NAME      the path of the script NAME in the repository
#   apt_stand_ins         writes stand-ins for dpkg (the machine amd64 with i386 besides) and
#                         dpkg-query, which answers as dpkg does, each name asked in turn in the
#                         format asked: NAME:ARCH for the instance of that architecture, a bare
#                         NAME for each instance, one line each, and "no packages found" (exit
#                         status 1) where none is. The instances: all-pkg of
#                         architecture all and i386-pkg of i386, installed ("install ok
#                         installed"); foreign-pkg installed for i386 and removed for amd64 with its
#                         configuration files kept ("deinstall ok config-files"); of amd64,
#                         held-pkg held ("hold ok installed"), removed-pkg removed so, unpacked-pkg
#                         unpacked ("install ok unpacked"), broken-pkg to be reinstalled ("install
#                         reinstreq installed"), and every other name but extra-* installed.
#                         apt-cache knows extra-pkg, extra-pkgs, cmake and the named ones; apt-get
#                         logs what it is asked in "log"; sudo runs its command. All in the case's
#                         folder, for a run with that folder first on PATH
#   install_deps WORD...  runs install-deps.sh with WORD... over apt_stand_ins' stand-ins in the
#                         case's folder, then prints what apt-get was asked; the script's status
#   as_nobody COMMAND...  runs COMMAND as user 65534, without the caller's groups
#   nobody_can_reach      tells whether user 65534 can name the case's folder by its full path,
#                         every folder above it searchable (a clone inside a mode-700 folder is not)
#   nobody_can_replace    gives the case's folder to user 65534, and tells whether that user,
#                         working there, can create a file in it, rename it and remove it: what a
#                         writer run as that user does
#   attribute_settable FLAG PATH
#                         tells whether chattr's +FLAG (a: append-only, i: immutable) can be set on
#                         PATH here, and clears it again
#   kernel_tree FOLDER    makes FOLDER a tree of the files kbuild reads, each empty: no kernel
#   cached_settings BUILD the build settings of BUILD's CMakeCache.txt
#   sanitized_compiles BUILD
#                         "sanitized compiles: N", the compile commands of BUILD with a -fsanitize
#   plain_fixture         makes repo/, a copy of scripts/ beside a small CMake project standing in
#                         for the repository, configured in repo/build-plain/ with the plain
#                         preset's cache entry and built once through check-driver-symbols.sh
#                         (which makes the build lock), and object.o, an object for it. Its one
#                         target, kzvorn-objcheck, is made of the parts judge/*.sh (a glob with
#                         CONFIGURE_DEPENDS) by make-judge.sh, which logs "built" in the case's
#                         "log"; the judge logs "start" there, waits until MEET judges (1 by
#                         default) have started, a minute at most, and says "passed", else
#                         "alone: N of MEET started". The log is emptied after the first build
#   layers_fixture        makes repo/, a copy of scripts/ and docs/layers.md over a small driver/ (a
#                         folder or two of each layer, kzhtl/linked a symbolic link to ../device, and
#                         atut's one upward include), kal/include/kzkal/ (memory.h, and back.h, which
#                         includes "device/tolvaneDevice.h") and build-plain/generated/genback.h
#                         (which includes it too); and bin/cmake, a stand-in whose configure of
#                         build-plain/ writes its preset's cache entry, a compilation database that
#                         compiles each .cpp of driver/ twice with g++ (kzvorn_driver_objs, and
#                         kzvorn_driver_kernel with -ffreestanding), each entry's command quoted as
#                         CMake quotes it, or its arguments where KZ_ARGUMENTS is set, the glob
#                         check of those sources, and a build.ninja made from repo/CMakeLists.txt
#                         whose one custom command generates generated/made.h, not built;
#                         build-plain/ configured so once. Any other call runs cmake itself. For a
#                         run with bin/ first on PATH
#   writer [--as-nobody] PROGRAM ARG...
#                         runs PROGRAM, a writer of files, in the case's folder and prints what
#                         it printed, "unnamed: NAME" for a name of the writer's there that no
#                         message names, then the folder's names, each with its mode, owner:group
#                         when not the caller's, and "old" while it holds the text "old"; the
#                         writer's random letters read RANDOM, a name longer than 200 bytes its
#                         length ("255-byte-name"). Returns PROGRAM's exit status
#   unwritable COMMAND... runs COMMAND twice, its standard output to /dev/full, then closed, and
#                         prints what it said on standard error and "exit STATUS" after each
#   shown_table RUN ARGUMENTS OUTPUT EMPTY
#                         runs RUN (a program, or a script of scripts/ by its file name) once for
#                         each word of shown_words put in the place of @ in ARGUMENTS (shell words,
#                         evaluated), in the C.UTF-8 locale, and compares standard error and
#                         "exit STATUS" with
#                         OUTPUT, or EMPTY for the empty word when EMPTY is given: "\n" a line
#                         break, @ the word as scripts/common.sh's shown shows it; prints each word
#                         whose output differs, then "words that differ: N", and fails unless N is
#                         0

# The names in faults.h's list KAL_SIM_$1: its define and continuation lines, up to the next
# preprocessor line.
kal_list() {
    awk -v define="#define KAL_SIM_$1(X)" 'index($0, define) == 1 { on = 1; print; next }
        on && /^[ \t]*#/ { exit } on { print }' "$source_dir/kal/sim/faults.h" |
        grep -o 'X([A-Za-z0-9_]*)' | sed 's/^X(\(.*\))$/\1/'
}

kal_calls() {
    local calls load_only call
    calls=$(kal_list KERNEL_CALLS)
    load_only=$(kal_list LOAD_ONLY_CALLS)
    if [ -z "$calls" ] || [ -z "$load_only" ]; then
        echo "kal_calls: kal/sim/faults.h: no KAL_SIM_KERNEL_CALLS or KAL_SIM_LOAD_ONLY_CALLS list" >&2
        return 1
    fi
    for call in $calls; do
        [[ $'\n'$load_only$'\n' = *$'\n'$call$'\n'* ]] || echo "$call"
    done
}

# A script outside scripts/ is listed by its path in the repository.
kz_scripts=(test.sh fuzz.sh sweep.sh tsan.sh install-deps.sh configure-build.sh configure-plain.sh check-layers.sh
    stowly.sh phase.sh common.sh check-kernel-module.sh kernel-flags.sh check-driver-symbols.sh bench.sh build-tsan.sh
    tools/bench/callgrind.sh tests/kernelModule/slips.sh .ci/run tests/cases/run.sh tests/cases/selfTest/check-runner.sh
    tests/cases/selfTest/slip-program)

scripts() {
    local path
    for path in "${kz_scripts[@]}"; do
        echo "${path##*/}"
    done
}

script_path() {
    local path
    for path in "${kz_scripts[@]}"; do
        if [ "${path##*/}" = "$1" ]; then
            [ "$path" != "$1" ] || path=scripts/$1
            echo "$source_dir/$path"
            return
        fi
    done
    echo "script_path: $1: no such script in the list" >&2
    return 1
}

# A copy of scripts/ in repo/, and in bin/ stand-ins of the packaging tools, of a cmake that does
# nothing and of a ctest that answers --help as the real one does and prints a run's arguments.
tsan_stand_ins() {
    mkdir -p repo bin && cp -R "$source_dir/scripts" repo/ && (cd bin && apt_stand_ins) || return 1
    printf '#!/bin/sh\n' >bin/cmake
    printf '#!/bin/sh\n[ "$1" != --help ] || exec %s --help\necho ctest "$@"\n' "$(command -v ctest)" >bin/ctest
    chmod +x bin/cmake bin/ctest
}

apt_stand_ins() {
    printf '#!/bin/sh\ncase $1 in --print-architecture) echo amd64 ;; --print-foreign-architectures) echo i386 ;; esac\n' >dpkg
    cat >dpkg-query <<'EOF'
#!/bin/bash
# dpkg-query -W -f=FORMAT [--] NAME[:ARCH]...: FORMAT for each instance a NAME matches, its
# ${Package}, ${Architecture} and ${Status} filled in and its escapes taken as printf's %b takes
# them; a NAME that matches none is named on standard error, and the exit status is 1.
[ "$1" = -W ] && [[ $2 == -f=* ]] || { echo "dpkg-query: not asked as install-deps.sh asks: $*" >&2; exit 2; }
format=${2#-f=}
shift 2
[ "${1:-}" != -- ] || shift
installed='install ok installed'
exit_status=0
for query; do
    name=${query%%:*}
    case $name in
        extra-*) instances= ;;
        all-pkg) instances="all=$installed" ;;
        i386-pkg) instances="i386=$installed" ;;
        foreign-pkg) instances="i386=$installed
amd64=deinstall ok config-files" ;;
        held-pkg) instances='amd64=hold ok installed' ;;
        removed-pkg) instances='amd64=deinstall ok config-files' ;;
        unpacked-pkg) instances='amd64=install ok unpacked' ;;
        broken-pkg) instances='amd64=install reinstreq installed' ;;
        *) instances="amd64=$installed" ;;
    esac
    found=
    while IFS='=' read -r arch status; do
        case $query in
            "$name" | "$name:$arch")
                [ -n "$arch" ] || continue
                line=${format//'${Package}'/$name}
                line=${line//'${Architecture}'/$arch}
                printf '%b' "${line//'${Status}'/$status}"
                found=1 ;;
        esac
    done <<<"$instances"
    [ -n "$found" ] || { echo "dpkg-query: no packages found matching $query" >&2; exit_status=1; }
done
exit "$exit_status"
EOF
    printf '#!/bin/sh\nfor n in extra-pkg extra-pkgs cmake all-pkg i386-pkg foreign-pkg held-pkg removed-pkg unpacked-pkg broken-pkg; do case $n in "$3"*) echo $n ;; esac; done\n' >apt-cache
    printf '#!/bin/sh\necho apt-get "$*" >>log\n' >apt-get
    printf '#!/bin/sh\nexec "$@"\n' >sudo
    chmod +x dpkg dpkg-query apt-cache apt-get sudo && : >log
}

install_deps() {
    local status=0
    PATH="$PWD:$PATH" bash "$source_dir/scripts/install-deps.sh" "$@" 2>&1 || status=$?
    cat log
    return "$status"
}

as_nobody() {
    setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
}

nobody_can_reach() {
    as_nobody readlink -e "$PWD" >/dev/null
}

nobody_can_replace() {
    chown 65534:65534 . && as_nobody sh -c ': >probe && mv probe probe.renamed && rm probe.renamed'
}

attribute_settable() {
    chattr "+$1" "$2" && chattr "-$1" "$2"
}

kernel_tree() {
    mkdir -p "$1/include/config" "$1/tools/objtool" &&
        (cd "$1" && touch Makefile .config include/config/auto.conf Module.symvers tools/objtool/objtool &&
            chmod +x tools/objtool/objtool)
}

cached_settings() {
    grep -E '^(CMAKE_BUILD_TYPE|CMAKE_CXX_COMPILER|KZ_(PRESET|SANITIZE|THREAD_SANITIZER|FUZZ|TESTS|WARNINGS_AS_ERRORS)):' "$1/CMakeCache.txt"
}

sanitized_compiles() {
    echo "sanitized compiles: $(grep -c -- -fsanitize "$1/compile_commands.json")"
}

plain_fixture() {
    mkdir -p repo/judge && cp -R "$source_dir/scripts" repo/ || return 1
    printf '%s\n' 'cmake_minimum_required(VERSION 3.20)' 'project(fixture NONE)' \
        'set(KZ_PRESET plain CACHE STRING "the preset the scripts look for")' \
        'file(GLOB parts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/judge/*.sh)' \
        'set(judge ${CMAKE_BINARY_DIR}/tools/objectCheck/kzvorn-objcheck)' \
        'add_custom_command(OUTPUT ${judge} COMMAND sh ${CMAKE_SOURCE_DIR}/make-judge.sh ${judge} ${parts}' \
        '    DEPENDS ${parts} ${CMAKE_SOURCE_DIR}/make-judge.sh VERBATIM)' \
        'add_custom_target(kzvorn-objcheck DEPENDS ${judge})' >repo/CMakeLists.txt
    printf '%s\n' "echo built >>$PWD/log" 'out=$1' 'shift' 'mkdir -p "${out%/*}"' 'cat "$@" >"$out"' \
        'chmod +x "$out"' >repo/make-judge.sh
    printf '%s\n' '#!/bin/sh' "log=$PWD/log" 'echo start >>"$log"' 'n=0' \
        'while [ "$(grep -c ^start "$log")" -lt "${MEET:-1}" ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n + 1)); done' \
        'started=$(grep -c ^start "$log")' \
        '[ "$started" -ge "${MEET:-1}" ] && echo passed || echo "alone: $started of $MEET started"' >repo/judge/main.sh
    printf '\t.text\n' | as -o object.o &&
        cmake -S repo -B repo/build-plain -G Ninja >/dev/null &&
        bash repo/scripts/check-driver-symbols.sh object.o >/dev/null 2>&1 && : >log
}

layers_fixture() {
    mkdir -p repo/docs repo/kal/include/kzkal repo/build-plain/generated bin &&
        cp -R "$source_dir/scripts" repo/ && cp "$source_dir/docs/layers.md" repo/docs/ || return 1
    (
        mkdir -p repo/driver && cd repo/driver &&
            mkdir -p kzhtl/sub/device device atut quolinTools/armgen kzvoltixSharedSource/frontEndAccessors storageMap &&
            touch kzhtl/base.h kzhtl/sub/inner.h kzhtl/sub/device/tolvaneDevice.h device/tolvaneDevice.h &&
            touch quolinTools/armgen/dynamicAccessInterfaceBase.h kzvoltixSharedSource/frontEndAccessors/windowed.h &&
            echo '#include "base.h"' >kzhtl/base.cpp &&
            echo '#include "quolinTools/armgen/dynamicAccessInterfaceBase.h"' >atut/regMapRouteProgrammer.h &&
            ln -s ../device kzhtl/linked
    ) || return 1
    touch repo/kal/include/kzkal/memory.h
    echo '#include "device/tolvaneDevice.h"' | tee repo/kal/include/kzkal/back.h >repo/build-plain/generated/genback.h
    touch repo/CMakeLists.txt
    {
        echo '#!/usr/bin/env bash'
        echo "[ \"\$1\" = -S ] || exec $(printf '%q' "$(command -v cmake)") \"\$@\""
        cat <<'EOF'
# cmake -S REPO --preset plain, as CMake's configure writes build-plain/ for the check.
set -e
repo=$2 build=$2/build-plain
json() { local s=${1//\\/\\\\}; printf '"%s"' "${s//\"/\\\"}"; }
# A word of a command as CMake writes it: in double quotes where the shell would read it otherwise.
shell_word() {
    if [[ $1 =~ ^[-A-Za-z0-9_./=+,:@{}^]*$ ]]; then printf '%s' "$1"; return; fi
    local s=${1//\\/\\\\}
    s=${s//\"/\\\"} s=${s//\$/\\\$}
    printf '"%s"' "${s//\`/\\\`}"
}
ninja_path() { local s=${1//\$/\$\$}; s=${s// /\$ }; printf '%s' "${s//:/\$:}"; }
cmake_quoted() { local s=${1//\\/\\\\}; s=${s//\"/\\\"}; s=${s//\$/\\\$}; printf '"%s"' "${s//;/\\;}"; }
mkdir -p "$build/CMakeFiles"
printf 'KZ_PRESET:STRING=plain\nCMAKE_MAKE_PROGRAM:FILEPATH=%s\n' "$(command -v ninja)" >"$build/CMakeCache.txt"
mapfile -t sources < <(cd "$repo" && find driver -name '*.cpp' | LC_ALL=C sort)
separator='['
for file in "${sources[@]}"; do
    for target in objs kernel; do
        words=(g++ "-I$repo/driver" "-I$repo/kal/include" "-I$build/generated" -std=c++17)
        [ "$target" = objs ] || words+=(-ffreestanding)
        words+=(-o "CMakeFiles/kzvorn_driver_$target.dir/$file.o" -c "$repo/$file")
        printf '%s\n{\n  "directory": %s,\n' "$separator" "$(json "$build")"
        if [ -n "${KZ_ARGUMENTS:-}" ]; then
            printf '  "arguments": [\n'
            for ((i = 0; i < ${#words[@]}; i++)); do
                printf '    %s%s\n' "$(json "${words[i]}")" "$([ $((i + 1)) = ${#words[@]} ] || echo ,)"
            done
            printf '  ],\n'
        else
            command=
            for word in "${words[@]}"; do command+=${command:+ }$(shell_word "$word"); done
            printf '  "command": %s,\n' "$(json "$command")"
        fi
        printf '  "file": %s\n}' "$(json "$repo/$file")"
        separator=,
    done
done >"$build/compile_commands.json"
echo ']' >>"$build/compile_commands.json"
{
    printf 'cmake_policy(SET CMP0009 NEW)\n'
    printf 'file(GLOB_RECURSE NEW_GLOB LIST_DIRECTORIES false %s)\nset(OLD_GLOB\n' "$(cmake_quoted "$repo/driver/*.cpp")"
    for file in "${sources[@]}"; do printf '  %s\n' "$(cmake_quoted "$repo/$file")"; done
    printf '  )\nif(NOT "${NEW_GLOB}" STREQUAL "${OLD_GLOB}")\n  message("-- GLOB mismatch!")\nendif()\n'
} >"$build/CMakeFiles/VerifyGlobs.cmake"
printf 'rule RERUN_CMAKE\n  command = true\nbuild build.ninja: RERUN_CMAKE | %s %s\n' \
    "$(ninja_path "$repo/CMakeLists.txt")" "$(ninja_path "$build/CMakeFiles/VerifyGlobs.cmake")" >"$build/build.ninja.new"
printf 'rule CUSTOM_COMMAND\n  command = $COMMAND\nbuild generated/made.h: CUSTOM_COMMAND\n  COMMAND = touch generated/made.h\n' \
    >>"$build/build.ninja.new"
mv "$build/build.ninja.new" "$build/build.ninja"
EOF
    } >bin/cmake
    chmod +x bin/cmake && bin/cmake -S "$PWD/repo" --preset plain
}

unwritable() {
    "$@" 2>&1 >/dev/full
    echo "exit $?"
    "$@" 2>&1 >&-
    echo "exit $?"
}

# The writer's random names and overlong names as the cases write them.
writer_mask() {
    sed 's/\.kz[a-z0-9]\{8\}\./.kzRANDOM./g' |
        awk '{ for (i = 1; i <= NF; i++) if (length($i) > 200) $i = length($i) "-byte-name"; print }'
}

writer() {
    local as=() log=$aside/writer.log f status
    if [ "$1" = --as-nobody ]; then
        as=(as_nobody)
        shift
    fi
    "${as[@]}" "$@" >"$log" 2>&1
    status=$?
    chattr -a . 2>/dev/null
    writer_mask <"$log"
    for f in .kz*; do
        [ -e "$f" ] && ! grep -qF -- "$f" "$log" && echo "unnamed: $f"
    done
    ls -A | while read -r f; do
        echo "$f $(stat -c '%a %u:%g' -- "$f" | sed "s/ $(id -u):$(id -g)$//")$(grep -sqx old -- "$f" && echo ' old')"
    done | writer_mask | sort
    return "$status"
}

# The words shown_table tries, as bash reads them: empty, a blank, a tab, a newline, an escape
# byte, a quote, a non-ASCII UTF-8 word, a byte of no character, a plain one.
shown_words=("''" "' '" "$'\t'" "$'no\nsuch.o'" "$'\e[31mred.o'" "\"it's red.o\"" "é.o" "$'\xff.o'" "plain.o")

shown_table() (
    local run=$1 arguments=$2 output=$3 empty=$4 differ=0 word expected got
    source "$source_dir/scripts/common.sh"
    export LC_ALL=C.UTF-8
    for word in "${shown_words[@]}"; do
        eval "word=$word"
        eval "set -- ${arguments//@/'"$word"'}"
        expected=$output
        [ -n "$word" ] || [ -z "$empty" ] || expected=$empty
        expected=${expected//\\n/$'\n'}
        expected=${expected//@/"$(shown "$word")"}
        if [[ $run = *.sh ]]; then
            got=$(bash "$source_dir/scripts/$run" "$@" 2>&1 </dev/null; echo "exit $?")
        else
            got=$("$run" "$@" 2>&1 >/dev/null </dev/null; echo "exit $?")
        fi
        [ "$got" = "$expected" ] && continue
        differ=$((differ + 1))
        printf 'word %s:\n  got:      %s\n  expected: %s\n' "${word@Q}" "${got@Q}" "${expected@Q}"
    done
    echo "words that differ: $differ"
    [ "$differ" = 0 ]
)
