#!/usr/bin/env bash
# Usage: tests/cases/run.sh --build DIR [--program NAME=PATH]... [--bench NAME=PATH]... FILE NAME
#        tests/cases/run.sh [--program NAME]... [--bench NAME]... --list FILE...
# Runs the case NAME of the case file FILE in a fresh folder of its own, DIR/tests/cases/NAME (the
# runner's files beside it in NAME.aside), and compares what it printed, followed by a line "exit
# status: N" with its run's exit status, with what the case expects. An option's value follows it as
# the next word or after "=" (--build=DIR, --program=NAME=PATH); "--" ends the options. Whatever a
# case expects, it fails when a command of its run ends by a signal, or when its output holds a
# sanitizer's report anywhere. The one signal that can be no fault is SIGPIPE, and only for a
# command that writes into a pipe another command reads (one of a pipeline but its last): that
# reader may stop once it has read enough. The sanitizers stop the program by SIGABRT at their first
# report (abort_on_error and halt_on_error are added to ASAN_OPTIONS, UBSAN_OPTIONS and
# TSAN_OPTIONS), so that no report passes as a plain failure's exit status 1. A case that passes
# leaves nothing behind and exits 0; one whose condition does not hold says which and exits 77; any
# other prints why, the expected text, the whole output and the first line where they differ, keeps
# its folders, and exits 1. --list prints the name of every case of the files whose programs are
# among those given, a tab and its file, one a line: what CMake registers. It refuses a file with a
# case it could not run, and a file given twice. The programs are the build's (--bench for the
# benchmark programs), found by their names in the cases; the repository is this script's. Standard
# output that cannot be written (full, closed) fails the runner, named on standard error, exit
# status 1.
#
# A case file (tests/cases/*.cases) holds cases, each opened by a line "case NAME"; lines starting
# with "#" are comments. Under the case, keywords at the start of a line, each followed by its
# lines indented by four spaces:
#   needs PROGRAM...   the case runs these programs: it exists only where the build has them (a
#                      "needs" line before the first case holds for every case of the file)
#   when WHY           shell lines that end with status 0 where the case can run; skipped (77)
#                      otherwise, saying WHY. Run first, in the fresh folder; several may follow
#   setup              shell lines that prepare the folder; each must succeed
#   run                the shell lines whose output, standard output and error, is compared; a
#                      pipeline's status is that of its last command that failed (pipefail), the
#                      run's that of its last command (or its exit)
#   expect             the expected output, line for line, its last line the run's exit status,
#                      "exit status: N"; a line "..." stands for any lines (none too), and {{RE}}
#                      in a line for the part of it that matches the extended regular expression
#                      RE (up to the first "}}"; "\t" a tab), but in the status line: a case
#                      states one status
#   never              extended regular expressions the whole output must not match ("\n" a line
#                      break)
#   for COLUMN in WORDS
#   for COLUMN | COLUMN...
#                      a case for each word (shell words: $programs, $bench_programs and the
#                      functions of helpers.sh are there), or for each of the rows indented below,
#                      their cells separated by "|" (the last takes the rest of the row); {COLUMN}
#                      in the case's lines stands for the word or cell. In the name, an empty
#                      word or cell, and each '' in one, reads "empty"; {COLUMN} turns each run of
#                      characters other than letters, digits and -_=:. into one "_", and
#                      {COLUMN:c} each character other than a letter, digit or _ into a "_"
# The shell lines share one bash, umask 022 and LC_ALL=C, with helpers.sh sourced, $source_dir the
# repository, $build_dir the build, $aside a folder of the case's own outside its working folder,
# $programs and $bench_programs the programs' names.
set -uo pipefail
# CTest starts the runner once a case: it starts no program it can do without (a case's own cost is
# its programs'), its paths taken apart by bash itself.
if [[ $0 = */* && ! -L $0 ]]; then kz_runner=$0; else kz_runner=$(readlink -f "$0"); fi
source "${kz_runner%/*}/../../scripts/common.sh"

cases_dir=$root/tests/cases
build_dir=
list=0
programs=
bench_programs=
declare -A program_path=()

# What the runner prints on standard output, written at its end by finish.
said=
# Adds printf's text of its arguments to what is said.
say() {
    local text
    # shellcheck disable=SC2059 # the format is the caller's
    printf -v text "$@"
    said+=$text
}
# Writes what is said and exits with status $1; a write that fails (a full disk, a closed standard
# output) fails the runner, named, however the case went: common.sh checks the output.
finish() {
    [ -z "$said" ] || printf '%s' "$said"
    exit "$1"
}

# Sets absolute to the folder $1 from the root, as cd and pwd give it: $1 itself, without a
# subshell, where it is that already (from the root, no ".", ".." or "//" in it, as CTest gives it).
from_root() {
    if [[ $1 = /* && $1/ != *//* && $1/ != */./* && $1/ != */../* ]]; then
        absolute=$1
    else
        absolute=$(cd -- "$1" && pwd)
    fi
}

for arg in "$@"; do
    case $arg in
        --) break ;;
        -h | --help) say '%s\n' "$(usage)"; finish 0 ;;
    esac
done
while [ $# -gt 0 ]; do
    # OPTION=VALUE is OPTION VALUE, as the programs and the other scripts take it.
    option=$1
    case $1 in
        --build=* | --program=* | --bench=*)
            option=${1%%=*}
            set -- "$option" "${1#*=}" "${@:2}" ;;
    esac
    case $option in
        --list)
            [ "$list" = 0 ] || refuse "given twice: --list"
            list=1 ;;
        --build)
            [ -z "$build_dir" ] || refuse "given twice: --build"
            [ $# -ge 2 ] && [ -n "$2" ] || refuse "--build takes a build folder"
            [ -d "$2" ] || refuse "--build $(shown "$2"): no such folder"
            from_root "$2"
            build_dir=$absolute
            shift ;;
        --program | --bench)
            [ $# -ge 2 ] || refuse "$1 takes NAME or NAME=PATH"
            name=${2%%=*}
            [[ $name =~ ^[A-Za-z0-9][-A-Za-z0-9_.]*$ ]] || refuse "$1 $(shown "$2"): not a program's name"
            [ -z "${program_path[$name]+set}" ] || refuse "$1 $(shown "$2"): $name given twice"
            program_path[$name]=
            if [ "$name" != "$2" ]; then
                path=${2#*=}
                [ -f "$path" ] && [ -x "$path" ] || refuse "$1 $(shown "$2"): $(shown "$path") is no program"
                [ "${path##*/}" = "$name" ] || refuse "$1 $(shown "$2"): the program is named ${path##*/}"
                # Found from the caller's folder; the case runs in its own.
                [[ $path = */* ]] || path=./$path
                folder=${path%/*}
                from_root "${folder:-/}"
                program_path[$name]=$absolute/$name
            fi
            programs+=${programs:+ }$name
            [ "$1" = --program ] || bench_programs+=${bench_programs:+ }$name
            shift ;;
        --) shift; break ;;
        -*) refuse_option "$1" --list ;;
        *) break ;;
    esac
    shift
done
if [ "$list" = 1 ]; then
    [ $# -ge 1 ] || refuse "--list takes the case files"
else
    [ -n "$build_dir" ] || refuse "a case runs in a build: --build DIR"
    [ $# -eq 2 ] || refuse "takes a case file and a case's name: $# words given"
fi
# Each case file once: the same file given twice, by any path, would list each of its cases twice.
case_files=("${@:1:$(( list ? $# : 1 ))}")
for i in "${!case_files[@]}"; do
    file=${case_files[i]}
    if [ ! -e "$file" ]; then
        refuse "$(shown "$file"): no such file"
    elif [ -d "$file" ]; then
        refuse "$(shown "$file"): a folder, not a case file"
    elif [ ! -f "$file" ]; then
        refuse "$(shown "$file"): not a regular file"
    elif [ ! -r "$file" ]; then
        refuse "$(shown "$file"): not readable"
    fi
    for earlier in "${case_files[@]:0:i}"; do
        [ ! "$file" -ef "$earlier" ] || refuse "given twice: $(shown "$file")"
    done
done
source_dir=$root
source "$cases_dir/helpers.sh"

# The case file being read, and its lines.
file=
lines=()
# The problem with the case file at line $1 (counted from 0): WHY, and the run stops.
broken() {
    fail "$file:$(( $1 + 1 )): $2"
}

# Reads $1 into lines, and the line numbers where its cases open into case_starts.
read_file() {
    local n
    file=$1
    mapfile -t lines <"$file"
    case_starts=()
    file_needs=
    for (( n = 0; n < ${#lines[@]}; n++ )); do
        case ${lines[n]} in
            "case "*) case_starts+=("$n") ;;
            "needs "*)
                [ ${#case_starts[@]} -gt 0 ] || file_needs+=" ${lines[n]#needs }" ;;
            "" | "#"* | "    "*) ;;
            *)
                [ ${#case_starts[@]} -gt 0 ] || broken "$n" "before the first case, only needs and comments: ${lines[n]}" ;;
        esac
    done
}

# The template of the case opening at line $1: its lines up to the next case, each keyword line
# as it is and each block's lines without their indent, their trailing empty lines dropped. Sets
# template (the lines), template_kind (k for a keyword line, a block's line else), template_at
# (each line's number in the file), and the columns and rows of its for line.
read_template() {
    local n=$1 end=${#lines[@]} i line keyword= block=() at=() words
    for i in "${!case_starts[@]}"; do
        if [ "${case_starts[i]}" -gt "$n" ]; then
            end=${case_starts[i]}
            break
        fi
    done
    template=()
    template_kind=()
    template_at=()
    columns=()
    rows=()
    rows_at=()
    flush() {
        while [ ${#block[@]} -gt 0 ] && [ -z "${block[-1]}" ]; do
            unset 'block[-1]' 'at[-1]'
        done
        for i in "${!block[@]}"; do
            template+=("${block[i]}")
            template_kind+=(b)
            template_at+=("${at[i]}")
        done
        block=()
        at=()
    }
    for (( ; n < end; n++ )); do
        line=${lines[n]}
        case $line in
            "#"*) continue ;;
            "") [ -z "$keyword" ] || { block+=(""); at+=("$n"); }; continue ;;
            "    "*)
                [ -n "$keyword" ] || broken "$n" "an indented line under no keyword"
                if [ "$keyword" = rows ]; then
                    rows+=("${line#    }")
                    rows_at+=("$n")
                else
                    block+=("${line#    }")
                    at+=("$n")
                fi
                continue ;;
        esac
        flush
        keyword=${line%% *}
        case $keyword in
            case | needs) keyword= ;;
            when | setup | run | expect | never)
                if [ "$keyword" = when ]; then
                    [ "$line" != when ] || broken "$n" "when takes the reason it states"
                else
                    [ "$line" = "$keyword" ] || broken "$n" "$keyword takes nothing on its line"
                fi ;;
            for)
                [ ${#columns[@]} -eq 0 ] || broken "$n" "a second for line"
                if [[ $line =~ ^for\ ([a-z][a-z0-9_]*)\ in\ (.*)$ ]]; then
                    columns=("${BASH_REMATCH[1]}")
                    words=${BASH_REMATCH[2]}
                    eval "rows=($words)" || broken "$n" "the words cannot be read: $words"
                    for i in "${!rows[@]}"; do
                        rows_at+=("$n")
                    done
                    keyword=
                elif [[ $line =~ ^for\ [a-z][a-z0-9_]*(\ \|\ [a-z][a-z0-9_]*)+$ ]]; then
                    IFS='|' read -ra columns <<<"${line#for }"
                    columns=("${columns[@]// /}")
                    keyword=rows
                else
                    broken "$n" "for COLUMN in WORDS, or for COLUMN | COLUMN...: $line"
                fi
                continue ;;
            *) broken "$n" "no such keyword: $keyword (case, needs, when, setup, run, expect, never, for)" ;;
        esac
        template+=("$line")
        template_kind+=(k)
        template_at+=("$n")
    done
    flush
}

# The cells of row $1 into cells, one for each column; the last takes the rest of the row.
split_row() {
    local row=$1 i
    cells=()
    for (( i = 1; i < ${#columns[@]}; i++ )); do
        [[ $row = *"|"* ]] || return 1
        cells+=("${row%%|*}")
        row=${row#*|}
    done
    cells+=("$row")
    for i in "${!cells[@]}"; do
        [[ ${cells[i]} =~ ^\ *(.*[^ ])\ *$ ]] && cells[i]=${BASH_REMATCH[1]} || cells[i]=
    done
}

# The case of the template with the cells $@ (one for each column) put in: case_lines, and its
# name in case_name.
fill() {
    local i line value named rest
    case_lines=()
    for line in "${template[@]}"; do
        for i in "${!columns[@]}"; do
            value=${*:i+1:1}
            if [[ $line = "case "* ]]; then
                # In the name, an empty word or cell reads "empty", and so does each '' in one.
                rest=${value//\'\'/empty}
                rest=${rest:-empty}
                line=${line//"{${columns[i]}:c}"/"${rest//[^A-Za-z0-9_]/_}"}
                if [[ $line = *"{${columns[i]}}"* ]]; then
                    named=
                    while [[ $rest =~ ^([-A-Za-z0-9_=:.]*)[^-A-Za-z0-9_=:.]+(.*)$ ]]; do
                        named+=${BASH_REMATCH[1]}_
                        rest=${BASH_REMATCH[2]}
                    done
                    line=${line//"{${columns[i]}}"/"$named$rest"}
                fi
            else
                line=${line//"{${columns[i]}}"/"$value"}
            fi
        done
        case_lines+=("$line")
    done
    case_name=${case_lines[0]#case }
    [[ $case_name =~ ^[A-Za-z][-A-Za-z0-9_=:.]*$ ]] ||
        broken "$case_from" "a case's name holds letters, digits and -_=:. only, and starts with a letter: $case_name"
}

# Calls $1 for every case of the template, its name in case_name and the line it comes from (its
# case line, or its row or for line) in case_from; stops when $1 fails.
each_case() {
    local i row
    case_from=${template_at[0]}
    if [ ${#columns[@]} -eq 0 ]; then
        fill
        "$1"
        return
    fi
    [ ${#rows[@]} -gt 0 ] || broken "${template_at[0]}" "its for line gives no case"
    for i in "${!rows[@]}"; do
        row=${rows[i]}
        case_from=${rows_at[i]}
        if [ ${#columns[@]} -eq 1 ]; then
            cells=("$row")
        else
            split_row "$row" || broken "$case_from" "a row of ${#columns[@]} cells, ${columns[*]}: $row"
        fi
        fill "${cells[@]}"
        "$1" || return 1
    done
}

# The lines of the filled case's block under keyword $1 (its $2-th such block, from 0) into
# block, their line numbers in the file into block_at, the words on the keyword's line into
# block_words; fails when there is none.
block_of() {
    local keyword=$1 wanted=${2:-0} i seen=-1 in=0
    block=()
    block_at=()
    block_words=
    for i in "${!case_lines[@]}"; do
        if [ "${template_kind[i]}" = k ]; then
            [ "$in" = 0 ] || break
            [[ ${case_lines[i]} = "$keyword" || ${case_lines[i]} = "$keyword "* ]] || continue
            seen=$(( seen + 1 ))
            if [ "$seen" = "$wanted" ]; then
                in=1
                block_words=${case_lines[i]#"$keyword"}
                block_words=${block_words# }
            fi
        elif [ "$in" = 1 ]; then
            block+=("${case_lines[i]}")
            block_at+=("${template_at[i]}")
        fi
    done
    [ "$in" = 1 ]
}

# The programs the filled case needs (the file's and its own) into needs; fails unless all are
# among those given.
has_programs() {
    local i program
    needs=$file_needs
    for i in "${!case_lines[@]}"; do
        [ "${template_kind[i]}" = k ] && [[ ${case_lines[i]} = "needs "* ]] || continue
        needs+=" ${case_lines[i]#needs }"
    done
    for program in $needs; do
        [ -n "${program_path[$program]+set}" ] || return 1
    done
}

# The filled case holds what a run needs: a run, and an expect whose last line is the status, one
# number (a status that differs by row is a column of the table).
check_case() {
    block_of run || broken "$case_from" "$case_name: no run"
    block_of expect || broken "$case_from" "$case_name: no expect"
    [ ${#block[@]} -gt 0 ] || broken "$case_from" "$case_name: its expect is empty, where its last line is the run's exit status, \"exit status: N\""
    [[ ${block[-1]} != "exit status: "*"{{"* ]] ||
        broken "${block_at[-1]}" "$case_name: a case states one exit status, a number, not: ${block[-1]}"
    [[ ${block[-1]} =~ ^exit\ status:\ [0-9]+$ ]] ||
        broken "${block_at[-1]}" "$case_name: the expected output ends with the run's exit status, \"exit status: N\", not: ${block[-1]}"
}

declare -A listed_in=()
list_case() {
    check_case
    [ -z "${listed_in[$case_name]+set}" ] || broken "$case_from" "$case_name: a second case of that name, after ${listed_in[$case_name]}"
    listed_in[$case_name]="$file:$(( case_from + 1 ))"
    if has_programs; then
        say '%s\t%s\n' "$case_name" "$file"
    fi
}

if [ "$list" = 1 ]; then
    for path in "$@"; do
        read_file "$path"
        for start in "${case_starts[@]}"; do
            read_template "$start"
            each_case list_case
        done
    done
    finish 0
fi

wanted=$2
found=0
take_case() {
    [ "$case_name" = "$wanted" ] || return 0
    found=1
    return 1
}
read_file "$1"
for start in "${case_starts[@]}"; do
    # A template whose name, up to its first column, is no start of the wanted name gives no case
    # of that name: its table is not filled in (--list reads every template whole).
    prefix=${lines[start]#case }
    [[ $wanted = "${prefix%%\{*}"* ]] || continue
    read_template "$start"
    each_case take_case || break
done
[ "$found" = 1 ] || fail "$(shown "$1") has no case $(shown "$wanted")"
where="$file:$(( case_from + 1 ))"
check_case
has_programs || fail "$wanted ($where) needs$needs; the programs given: ${programs:-none}"

# The fresh folders: the case's, where it runs, and the runner's beside it.
here=$build_dir/tests/cases/$wanted
aside=$here.aside
# Removes both, though a case made something in them read-only or immutable.
remove_folders() {
    rm -rf "$here" "$aside" 2>/dev/null && return
    chattr -R -a -i "$here" "$aside" 2>/dev/null
    chmod -R u+rwx "$here" "$aside" 2>/dev/null
    rm -rf "$here" "$aside"
}
if [ -e "$here" ] || [ -e "$aside" ]; then
    remove_folders || fail "$here, $aside: cannot remove what an earlier run left"
fi
mkdir -p "$here" "$aside" || fail "$here and $aside: cannot make them"

# One bash runs the case's lines: the conditions, the setup (each line must succeed), the run.
# generated holds its script's lines, generated_at the case file's line number of each that comes
# from a block.
generated=()
generated_at=()
# Adds the lines $@ to the script, their lines in the file from block_at when $1 is "block"; with
# no lines, those of standard input.
add() {
    local i from= given=("$@")
    if [ "${1:-}" = block ]; then
        from=block
        given=("${@:2}")
    elif [ $# = 0 ]; then
        mapfile -t given
    fi
    for i in "${!given[@]}"; do
        generated+=("${given[i]}")
        generated_at+=("${from:+${block_at[i]}}")
    done
}
printf -v line 'source_dir=%q build_dir=%q aside=%q programs=%q bench_programs=%q' \
    "$source_dir" "$build_dir" "$aside" "$programs" "$bench_programs"
add "$line"
for name in "${!program_path[@]}"; do
    [ -z "${program_path[$name]}" ] || { printf -v line 'PATH=%q:$PATH' "${program_path[$name]%/*}"; add "$line"; }
done
printf -v line 'source %q' "$cases_dir/helpers.sh"
add "$line"
# A sanitizer's report ends its program by SIGABRT, a status no case expects, not by the exit
# status 1 of a failure.
add <<'EOF'
umask 022
export LC_ALL=C
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}abort_on_error=1:halt_on_error=1"
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}abort_on_error=1:halt_on_error=1"
EOF
n=0
while block_of when "$n"; do
    printf -v line 'reason=%q' "$block_words"
    add "$line" '{'
    add block "${block[@]}"
    add '} >>"$aside/when.log" 2>&1 || { echo "$reason" >"$aside/skipped"; exit 77; }'
    n=$(( n + 1 ))
done
# From the setup on, each command that ends by a signal is noted (its status, file, line and
# command), each of a pipeline by its own status, in functions and subshells too, wherever the
# shell sees its status: not in a condition (if, while, &&, ||, !). SIGPIPE is a reader's doing,
# no fault, only for a command that writes into a pipe another command reads: a command of a
# pipeline but its last, or one whose standard output is such a pipe (in a group or subshell that
# is a command of a pipeline); a command substitution's pipe is read whole by the shell, so no
# reader of it stops early. A function, subshell or command substitution that ends with the 141 of
# such a command passes that status on, and is not noted for it: a function by its last command
# (still the shell's BASH_COMMAND), a subshell by a mark it leaves its parent as it exits.
add <<'EOF'
kz_runner_signalled() {
    local source=$1 line=$2 command=$3 codes=("${@:4}") i code passed= cut=$kz_runner_cut
    local mark=$aside/passed.$BASHPID
    kz_runner_cut=
    if [ -e "$mark" ]; then
        passed=1
        rm -f "$mark"
    fi
    for i in "${!codes[@]}"; do
        code=${codes[i]}
        [ "$code" -gt 128 ] && [ "$code" -le 192 ] || continue
        if [ "$code" = 141 ] && { [ $(( i + 1 )) -lt ${#codes[@]} ] || [ -n "$passed" ] ||
            [ "$cut" = "$BASHPID $command" ] || kz_runner_piped; }; then
            kz_runner_cut="$BASHPID $command"
            [ "$BASHPID" = $$ ] || trap kz_runner_pass EXIT
            continue
        fi
        printf '%s\t%s\t%s\t%s\n' "$code" "$source" "$line" "${command//$'\n'/ }" >>"$aside/signalled"
    done
}
# Whether the shell's standard output is a pipe that none of the shells it was started from holds
# open for reading.
kz_runner_piped() {
    local pid=$BASHPID parent fd key flags skip
    [ -p /dev/stdout ] || return 1
    while [ "$pid" != $$ ]; do
        read -r skip skip skip parent skip <"/proc/$pid/stat" || return 1
        for fd in "/proc/$parent/fd/"*; do
            [ /dev/stdout -ef "$fd" ] || continue
            while read -r key flags; do
                [ "$key" != flags: ] || (( (8#$flags & 3) != 0 )) || return 1
            done <"/proc/$parent/fdinfo/${fd##*/}"
        done
        pid=$parent
    done
}
# A subshell that passed over a SIGPIPE marks, for its parent, that the status 141 it exits with is
# that command's.
kz_runner_pass() {
    local status=$? parent skip
    if [ "$status" = 141 ] && read -r skip skip skip parent skip <"/proc/$BASHPID/stat"; then
        : >"$aside/passed.$parent"
    fi
}
trap 'kz_runner_signalled "${BASH_SOURCE[0]-}" "$LINENO" "$BASH_COMMAND" "${PIPESTATUS[@]}"' ERR
set -E -o pipefail
exec >"$aside/setup.log" 2>&1
set -e
EOF
if block_of setup; then
    add block "${block[@]}"
fi
add 'set +e' 'exec >"$aside/output" 2>&1 </dev/null'
block_of run
add block "${block[@]}"
printf '%s\n' "${generated[@]}" >"$aside/case.sh" || fail "$aside/case.sh: cannot write it"
(cd "$here" && exec bash "$aside/case.sh" </dev/null)
status=$?

# Says the lines of file $1, each indented.
say_indented() {
    local line
    while IFS= read -r line || [ -n "$line" ]; do
        say '    %s\n' "$line"
    done <"$1"
}
if [ -f "$aside/skipped" ]; then
    say '%s\n' "$wanted ($where): skipped, as it runs only when $(cat "$aside/skipped")"
    say_indented "$aside/when.log"
    remove_folders
    finish 77
fi
if [ ! -f "$aside/output" ]; then
    say '%s\n' "$wanted ($where): its setup failed (exit status $status); what it printed:"
    say_indented "$aside/setup.log"
    say '%s\n' "Its folders are kept: $here and $aside"
    finish 1
fi

# Text $1 as an extended regular expression that matches it alone, into escaped.
escape() {
    local c
    escaped=${1//\\/\\\\}
    for c in '[' ']' . '*' '^' '$' + '?' '(' ')' '{' '}' '|' /; do
        escaped=${escaped//"$c"/\\$c}
    done
}

# The comparison: the expected lines, "..." any lines, each {{RE}} the part its RE matches.
block_of expect
expected=("${block[@]}")
patterns=()
for i in "${!expected[@]}"; do
    line=${expected[i]}
    if [ "$line" = "..." ] || [[ $line != *"{{"* ]]; then
        patterns+=("")
        continue
    fi
    re=
    while [[ $line = *"{{"* ]]; do
        literal=${line%%"{{"*}
        line=${line#*"{{"}
        [[ $line = *"}}"* ]] || fail "$where: expected line $(( i + 1 )): a {{ without its }}: ${expected[i]}"
        part=${line%%"}}"*}
        escape "$literal"
        re+=$escaped"(${part//\\t/$'\t'})"
        line=${line#*"}}"}
    done
    escape "$line"
    re+=$escaped
    patterns+=("^$re\$")
done
mapfile -t output <"$aside/output"
output+=("exit status: $status")

# Line $2 of the output as expected line $1 asks.
line_matches() {
    if [ -z "${patterns[$1]}" ]; then
        [ "${output[$2]}" = "${expected[$1]}" ]
    else
        [[ ${output[$2]} =~ ${patterns[$1]} ]]
    fi
}
# Greedy, going back to the last "..." on a mismatch. The first difference shown is where the
# match came furthest down the expected text, first.
e=0 o=0 star=-1 mark=0 far_e=-1 far_o=0
differs() {
    if [ "$e" -gt "$far_e" ]; then
        far_e=$e far_o=$o
    fi
}
while [ "$o" -lt ${#output[@]} ]; do
    if [ "$e" -lt ${#expected[@]} ] && [ "${expected[e]}" = "..." ]; then
        star=$e mark=$o e=$(( e + 1 ))
        continue
    fi
    if [ "$e" -lt ${#expected[@]} ] && line_matches "$e" "$o"; then
        e=$(( e + 1 )) o=$(( o + 1 ))
        continue
    fi
    differs
    [ "$star" -ge 0 ] || break
    mark=$(( mark + 1 )) o=$mark e=$(( star + 1 ))
done
while [ "$e" -lt ${#expected[@]} ] && [ "${expected[e]}" = "..." ]; do
    e=$(( e + 1 ))
done
matched=0
if [ "$o" -ge ${#output[@]} ] && [ "$e" -ge ${#expected[@]} ]; then
    matched=1
elif [ "$o" -ge ${#output[@]} ]; then
    differs
fi

# Why the case fails whatever it printed: each command that ended by a signal, a sanitizer's
# report, a never's match.
why=()
if [ -f "$aside/signalled" ]; then
    # Shown by the case's line where the command is one of its lines (a pipeline's command is its
    # last), else by the shell's command and its file.
    while IFS=$'\t' read -r code source at command; do
        if [ "$source" = "$aside/case.sh" ] && [ -n "${generated_at[at - 1]:-}" ]; then
            command=${generated[at - 1]}
            at="$file:$(( generated_at[at - 1] + 1 ))"
        else
            at="$source:$at"
        fi
        why+=("a command ended by SIG$(kill -l "$code" 2>/dev/null || echo "NAL $(( code - 128 ))") (exit status $code), at $at: $command")
    done <"$aside/signalled"
fi
# The lines a sanitizer opens or closes its report with (AddressSanitizer's, LeakSanitizer's,
# UndefinedBehaviorSanitizer's, ThreadSanitizer's), wherever they stand.
sanitizer_report='(ERROR|WARNING|SUMMARY): [A-Za-z]+Sanitizer:|[A-Za-z]+Sanitizer(:DEADLYSIGNAL| CHECK failed)|: runtime error: '
# Read by the shell itself (no process: the runner runs some 650 times a test run); a NUL byte is
# dropped. No part of the expression matches a line's end, so a match lies within one line: the
# first line that holds one is shown.
{ whole=$(<"$aside/output"); } 2>/dev/null
if [[ $whole =~ $sanitizer_report ]]; then
    report=${whole%%"${BASH_REMATCH[0]}"*}
    report=${report##*$'\n'}${BASH_REMATCH[0]}
    rest=${whole#*"${BASH_REMATCH[0]}"}
    why+=("it printed a sanitizer's report: $report${rest%%$'\n'*}")
fi
if block_of never; then
    for re in "${block[@]}"; do
        if [[ $whole =~ ${re//\\n/$'\n'} ]]; then
            why+=("it printed what it must not ($re): $(one_line "${BASH_REMATCH[0]}")")
            break
        fi
    done
fi
if [ "$matched" = 1 ] && [ ${#why[@]} = 0 ]; then
    remove_folders
    finish 0
fi

say '%s\n' "$wanted ($where) failed"
[ ${#why[@]} = 0 ] || say '  %s\n' "${why[@]}"
say '%s\n' "--- expected" "${expected[@]}" "--- output" "${output[@]}"
if [ "$matched" = 0 ]; then
    say '%s\n' "--- first difference"
    if [ "$far_e" -ge ${#expected[@]} ]; then
        say '%s\n' "expected: nothing more"
    else
        say '%s\n' "expected line $(( far_e + 1 )): ${expected[far_e]}"
    fi
    if [ "$far_e" -gt 0 ] && [ "${expected[far_e - 1]}" = "..." ]; then
        say '%s\n' "output: no line from line $(( far_o + 1 )) on is that line"
    elif [ "$far_o" -ge ${#output[@]} ]; then
        say '%s\n' "output: nothing more"
    else
        say '%s\n' "output line $(( far_o + 1 )): ${output[far_o]}"
    fi
fi
say '%s\n' "Its folders are kept: $here and $aside"
finish 1
