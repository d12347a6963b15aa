#!/usr/bin/env bash
# Usage: check-layers.sh
# The folders of driver/ stand in five layers (docs/layers.md's table headed "| layer | folders |"),
# and a file includes only headers of its own layer and of the layers below it. The check asks the
# compiler what each file reaches, whatever the include's spelling: with build-plain/'s compilation
# database (configured first where it is missing or out of date; nothing is built, and where it is
# current nothing is written in the checkout: a checkout the user cannot write is checked as it
# is), each source of driver/
# as each of the driver's compiles builds it, and every other file under driver/, whatever its name
# ends with, with the flags of its compile as kernel code (-ffreestanding), each preprocessed alone,
# in parallel, the headers it opens listed (-H). A driver/ header reached is judged against the
# driver/ file whose include reached it, directly or through headers outside driver/ (kal/include,
# the build's generated/); a header from outside the source tree that a file of the tree includes
# must be one that docs/layers.md's table of them allows (headed "| header outside the tree | what
# the driver takes from it |"), each name found as the compiler finds it: kernel code takes no
# library. A finding names the file, the rule and the chain of includes from the file
# preprocessed. Fails on every include that reaches a higher layer but the exceptions kept in this
# script, on a header reached in a folder without a layer, on a header from outside the tree the
# table does not allow, on a file the compiler cannot preprocess alone or that includes a header
# it finds nowhere, on a folder without a layer or that docs/layers.md's table of driver/ folders
# (headed "| `driver/` folder | what it holds |") does not describe, itself or by a folder holding
# it, and on an exception that no longer occurs. A file the build generates and has not built yet
# is named, and what it would include is not judged.
set -euo pipefail
if [[ $0 = */* && ! -L $0 ]]; then source "${0%/*}/common.sh"; else source "$(dirname "$(readlink -f "$0")")/common.sh"; fi
take_arguments none "$@"
# No paths are taken from the caller: the check reads the repository from within.
cd "$root"
doc=docs/layers.md
[ -f "$doc" ] || fail "$doc: no such file (it holds the tables of driver/'s folders and layers)"

# The layers, lowest first, as docs/layers.md draws them after its table of folders: one line each
# of number, name (its words joined by dashes) and folders. A folder holds its subfolders unless one
# of them is listed itself.
layers=$(sed -n '/^| layer | folders |$/,/^$/p' "$doc" | awk -F'|' 'NR > 2 && NF > 3 {
    n = split($2, label, " ")
    line = label[1] " " label[2]
    for (i = 3; i <= n; ++i) line = line "-" label[i]
    rest = $3
    while (match(rest, /`[^`]+`/)) {
        line = line " " substr(rest, RSTART + 1, RLENGTH - 2)
        rest = substr(rest, RSTART + RLENGTH)
    }
    print line
}')
described=$(sed -n '/^| `driver\/` folder | what it holds |$/,/^$/p' "$doc" | sed -n 's/^| `\([^`]*\)` |.*/\1/p')
[ -n "$described" ] || fail "$doc has no table of driver/ folders (a table headed '| \`driver/\` folder | what it holds |')"
[ "$(printf '%s\n' "$layers" | grep -c .)" -ge 2 ] || fail "$doc has no table of layers (a table headed '| layer | folders |')"
outside_headers=$(sed -n '/^| header outside the tree | what the driver takes from it |$/,/^$/p' "$doc" |
    sed -n 's/^| `<\([^>`]*\)>` |.*/\1/p')
[ -n "$outside_headers" ] ||
    fail "$doc has no table of headers from outside the tree (a table headed '| header outside the tree | what the driver takes from it |')"

# Includes that run upward on purpose: file, included header, why.
exceptions='
atut/regMapRouteProgrammer.h quolinTools/armgen/dynamicAccessInterfaceBase.h the toolkit route programmer keeps its register maps by the register-map interface
'

# The files of driver/, relative to the repository. A name the compiler's list of headers could
# not carry on one line is refused first.
files=$(find driver -type f | sort)
[ -n "$files" ] || fail "driver/: no files"
if bad=$(find driver -name "*[[:cntrl:]]*" -print -quit) && [ -n "$bad" ]; then
    fail "$(one_line "$bad"): a name with a control character, which the compiler's list of headers cannot show"
fi
[[ $root != *[[:cntrl:]]* ]] ||
    fail "$(one_line "$root"): the checkout's path holds a control character, which the compiler's list of headers cannot show"

work=$(mktemp -d)
on_exit 'rm -rf "$work"'
# The awks take the paths from the environment: -v would read a backslash as an escape.
export work
: >"$work/missing"

# The driver's compiles as the build has them: build-plain/'s compilation database and the files its
# build generates, read before the lock is let go; configured first (one script at a time) only
# where the database is missing or its configure out of date.
read_plain "the driver's compile must be configured"
build=build-plain
database=$build/compile_commands.json
[ -f "$database" ] || fail "$database: no such file: the configure of $build/ wrote no compilation database"
# Each compile: its folder, file and object's target (its object folder, CMakeFiles/NAME.dir/, from
# its -o) on a line of $work/compiles, and its command's words one a line in $work/compile.N: the
# entry's "arguments", else its "command" split as the shell splits it, quotes and backslashes
# taken as the shell takes them and nothing evaluated. A command the shell would act on otherwise
# ($, `, ;, |, &, <, >, parentheses unquoted; $ or ` within double quotes) is refused, as is a
# JSON escape other than \", \\ and \/ (a control character, which no word of a line can hold).
# The JSON is read token by token, a line at a time (no token spans lines).
awk '
    BEGIN { work = ENVIRON["work"] }
    function refuse(why) { print why; bad = 1; exit 1 }
    function text(quoted,    out, c) {
        quoted = substr(quoted, 2, length(quoted) - 2)
        out = ""
        while (match(quoted, /\\./)) {
            c = substr(quoted, RSTART + 1, 1)
            if (c != "\"" && c != "\\" && c != "/") refuse("an escape other than \\\", \\\\ and \\/: " quoted)
            out = out substr(quoted, 1, RSTART - 1) c
            quoted = substr(quoted, RSTART + RLENGTH)
        }
        return out quoted
    }
    # The words of a command line, into word[1..count].
    function split_words(command,    i, c, quote, current, started) {
        count = 0; quote = ""; current = ""; started = 0
        for (i = 1; i <= length(command); ++i) {
            c = substr(command, i, 1)
            if (quote == "'\''") {
                if (c == "'\''") quote = ""; else current = current c
            } else if (quote == "\"") {
                if (c == "\"") quote = ""
                else if (c == "\\" && index("$`\"\\", substr(command, i + 1, 1))) current = current substr(command, ++i, 1)
                else if (c == "$" || c == "`") refuse("a command the shell would expand: " command)
                else current = current c
            } else if (c == " " || c == "\t") {
                if (started) word[++count] = current
                current = ""; started = 0
            } else {
                started = 1
                if (c == "'\''" || c == "\"") quote = c
                else if (c == "\\") current = current substr(command, ++i, 1)
                else if (index("$`;|&<>()", c)) refuse("a command the shell would act on: " command)
                else current = current c
            }
        }
        if (quote != "") refuse("an unclosed quote: " command)
        if (started) word[++count] = current
    }
    # A value: depth 2 is an entry, depth 3 its "arguments".
    function value(v) {
        if (depth == 3) { word[++count] = v; return }
        if (depth != 2 || key == "") refuse("a value outside an entry: " v)
        entry[key] = v; key = ""
    }
    function entry_end(    i, target, file) {
        if (entry["file"] == "") return
        if (!arguments) split_words(entry["command"])
        if (count == 0) refuse("an entry with neither arguments nor a command: " entry["file"])
        file = entry["file"]
        if (file !~ /^\//) file = entry["directory"] "/" file
        target = ""
        for (i = 1; i <= count; ++i) {
            if (word[i] ~ /\t/) refuse("a word with a tab: " word[i])
            print word[i] > (work "/compile." n)
            if (word[i] == "-o" && match(word[i + 1], /^(.*\/)?CMakeFiles\/[^\/]+\.dir\//)) target = substr(word[i + 1], 1, RLENGTH)
        }
        close(work "/compile." n)
        print n "\t" entry["directory"] "\t" file "\t" target > (work "/compiles")
        n++
    }
    {
        line = $0
        while (line != "") {
            if (match(line, /^[ \t\r]+/)) { line = substr(line, RLENGTH + 1); continue }
            if (match(line, /^"([^"\\]|\\.)*"/)) {
                token = substr(line, 1, RLENGTH)
                line = substr(line, RLENGTH + 1)
                token = text(token)
                if (depth == 2 && !colon) key = token
                else value(token)
                colon = 0
                continue
            }
            c = substr(line, 1, 1)
            line = substr(line, 2)
            if (c == ":") colon = 1
            else if (c == ",") colon = 0
            else if (c == "[" && depth == 0) depth = 1
            else if (c == "{" && depth == 1) { depth = 2; delete entry; delete word; count = 0; arguments = 0; key = "" }
            else if (c == "[" && depth == 2 && colon && key == "arguments") { depth = 3; arguments = 1; colon = 0 }
            else if (c == "]" && depth == 3) { depth = 2; key = "" }
            else if (c == "}" && depth == 2) { entry_end(); depth = 1 }
            else if (c == "]" && depth == 1) depth = 0
            else refuse("not a list of entries of strings: " $0)
        }
    }
    END { if (!bad && depth != 0) refuse("the list of entries does not end") }' "$database" >"$work/refused" || fail "$database: a compile this check cannot read: $(one_line "$(cat "$work/refused")")"
# The files the build generates (its custom commands' outputs), as absolute paths.
ninja=$(sed -n 's/^CMAKE_MAKE_PROGRAM:[A-Z]*=//p' "$build/CMakeCache.txt")
generated=$("${ninja:-ninja}" -C "$build" -t targets all 2>/dev/null | sed -n 's/: CUSTOM_COMMAND$//p') ||
    fail "$build/: ninja cannot list what the build generates"
declare -A made=()
if [ -n "$generated" ]; then
    mapfile -t outputs <<<"$generated"
    while IFS= read -r output; do
        made[$output]=1
    done < <(cd "$build" && realpath -m -- "${outputs[@]}")
fi
[ -z "$plain_lock" ] || exec {plain_lock}>&-

# The driver's compiles: the targets that compile a file of driver/.
targets=()
while IFS=$'\t' read -r n folder file target; do
    if [[ $file = "$root"/driver/* && -n $target && " ${targets[*]} " != *" $target "* ]]; then
        targets+=("$target")
    fi
done <"$work/compiles"
[ ${#targets[@]} -gt 0 ] || fail "$database: no compile of a file of driver/"

# Each job of the preprocessor is a folder to work in, the words of the compile and what it is: a
# file the driver's compile builds, a header with a target's flags, or the names of the table of
# headers from outside the tree found with them.
declare -A include_dirs=()
jobs=0
: >"$work/jobs"
job() {  # kind target-index name folder word...
    printf '%s\t%s\t%s\n' "$jobs" "$1" "$2" >>"$work/jobs"
    printf '%s\n' "$3" >"$work/$jobs.name"
    printf '%s\n' "$4" >"$work/$jobs.folder"
    printf '%s\0' "${@:5}" >"$work/$jobs.words"
    jobs=$((jobs + 1))
}
compiled=()
while IFS=$'\t' read -r n folder file target; do
    t=
    for i in "${!targets[@]}"; do
        [ "$target" != "${targets[i]}" ] || t=$i
    done
    # The target's own files (its precompiled header's unit) are the build's, not the driver's.
    [ -n "$t" ] && [[ $file != "$folder/${targets[t]}"* ]] || continue
    compiled+=("$file")
    if [ ! -e "$file" ] && [ -n "${made[$file]:-}" ]; then
        printf 'generated\t%s\n' "${file#"$root"/}" >>"$work/missing"
        continue
    fi
    mapfile -t all <"$work/compile.$n"
    kept=() dirs=
    for ((i = 0; i < ${#all[@]}; i++)); do
        word=${all[i]}
        case $word in
            # Left out: the object and the build's dependency file written, and the precompiled
            # header of the device's sources, which is a header of driver/ judged on its own: each
            # source is judged by what it includes itself.
            -o | -MF | -MT | -MQ) i=$((i + 1)) ;;
            -c | -Winvalid-pch | -MD | -MMD | "$file") ;;
            -include | -imacros)
                next=${all[i + 1]:-}
                [ "$word" = -include ] && [ "$next" = "$folder/${targets[t]}cmake_pch.hxx" ] ||
                    fail "$database: the compile of ${file#"$root"/} forces a header in ($word $(one_line "$next")), whose includes the compiler does not list"
                i=$((i + 1)) ;;
            -I | -iquote | -isystem | -idirafter)
                kept+=("$word" "${all[i + 1]:-}")
                dirs+=${all[i + 1]:-}$'\n'
                i=$((i + 1)) ;;
            -I*)
                kept+=("$word")
                dirs+=${word#-I}$'\n' ;;
            *) kept+=("$word") ;;
        esac
    done
    # A target's flags for the files it does not compile, and the folders it searches: those of its
    # first source of driver/.
    if [ ! -e "$work/flags.$t" ] && [[ $file = "$root"/driver/* ]]; then
        printf '%s\0' "${kept[@]}" >"$work/flags.$t"
        include_dirs[$t]=$dirs
    fi
    job source "$t" "$file" "$folder" "${kept[@]}" "$file"
done <"$work/compiles"

# Every other file of driver/, as C++ whatever its name ends with, with the flags of the driver's
# compile as kernel code (-ffreestanding; the first of its compiles where none is): a header's
# includes under the others are reached through the sources that include it. And the names of the
# table of headers from outside the tree, with each compile's flags, each in one file after an
# include of an empty file of its own (a mark, which the compiler lists each time).
headers=$(LC_ALL=C comm -23 <(printf '%s\n' "$files" | root=$root awk '{ print ENVIRON["root"] "/" $0 }' | LC_ALL=C sort) \
    <(printf '%s\n' "${compiled[@]}" | LC_ALL=C sort))
mapfile -t names <<<"$outside_headers"
for k in "${!names[@]}"; do
    : >"$work/mark.$k.h"
    printf '#include "%s"\n#include <%s>\n' "$work/mark.$k.h" "${names[k]}"
done >"$work/table.cpp"
kernel=0
for t in "${!targets[@]}"; do
    mapfile -d '' -t kept <"$work/flags.$t"
    [[ " ${kept[*]} " != *" -ffreestanding "* ]] || kernel=$t
    job table "$t" "$work/table.cpp" "$root" "${kept[@]}" -x c++ "$work/table.cpp"
done
mapfile -d '' -t kept <"$work/flags.$kernel"
while IFS= read -r header; do
    [ -z "$header" ] || job header "$kernel" "$header" "$root" "${kept[@]}" -x c++ "$header"
done <<<"$headers"

# Each job: the headers the compiler opens, in its order with their depth (-H, on standard error
# with any error), and its dependencies (-M) with the headers it found nowhere (-MG) listed as
# written, which are then no error: a generated one may not be built yet. Warnings are not this
# check's (-w).
preprocess() {
    local i words folder status
    for i; do
        mapfile -d '' -t words <"$work/$i.words"
        read -r folder <"$work/$i.folder"
        cd "$folder" || exit
        status=0
        "${words[@]}" -M -MG -MF "$work/$i.deps" -H -w 2>"$work/$i.opened" || status=$?
        echo "$status" >"$work/$i.status"
    done
}
export -f preprocess
seq 0 $((jobs - 1)) | xargs -n 8 -P "$(nproc)" bash -c 'preprocess "$@"' _

# The table's names as the compiler finds them: after each name's mark, the header it opens first.
# A name that opens none there (its header read already through another, or found nowhere) is
# asked alone in a file of its own.
awk -F'\t' -v names="${#names[@]}" 'BEGIN { work = ENVIRON["work"] }
$2 == "table" {
    opened = work "/" $1 ".opened"; k = -1
    while ((getline line < opened) > 0) {
        if (line !~ /^\. /) continue
        if (match(line, /\/mark\.[0-9]+\.h$/) && index(line, ". " work "/mark.") == 1) {
            k = substr(line, RSTART + 6, RLENGTH - 8); continue
        }
        if (k >= 0 && !(($3, k) in found)) { found[$3, k] = 1; print substr(line, 3) > (work "/table"); k = -1 }
    }
    close(opened)
    targets[$3] = 1
}
END {
    for (t in targets)
        for (k = 0; k < names; ++k)
            if (!((t, k) in found)) print t "\t" k
}' "$work/jobs" >"$work/unasked"
touch "$work/table"
first=$jobs
while IFS=$'\t' read -r t k; do
    mapfile -d '' -t kept <"$work/flags.$t"
    printf '#include <%s>\n' "${names[k]}" >"$work/table.$k.cpp"
    job alone "$t" "${names[k]}" "$root" "${kept[@]}" -x c++ "$work/table.$k.cpp"
done <"$work/unasked"
if [ "$jobs" -gt "$first" ]; then
    (preprocess $(seq "$first" $((jobs - 1))))
    for ((i = first; i < jobs; i++)); do
        sed -n '1s/^\. //p' "$work/$i.opened" >>"$work/table"
    done
fi

# Each file opened, made canonical by one realpath for them all (symbolic links and "..").
find "$work" -maxdepth 1 -name '*.opened' -exec sed -n 's/^\.\.* //p' {} + | sort -u >"$work/opened"
{ cat "$work/opened"; awk -F'\t' 'BEGIN { work = ENVIRON["work"] }
$2 == "source" || $2 == "header" {
    file = work "/" $1 ".name"; getline name < file; close(file); print name
}' "$work/jobs"; } |
    sort -u >"$work/paths"
mapfile -t paths <"$work/paths"
canonical=()
[ ${#paths[@]} -eq 0 ] || mapfile -d '' -t canonical < <(realpath -z -e -- "${paths[@]}" 2>/dev/null)
[ ${#canonical[@]} -eq ${#paths[@]} ] || fail "driver/ changed while it was read: run the check again"
for i in "${!paths[@]}"; do
    printf '%s\t%s\n' "${paths[i]}" "${canonical[i]}"
done >"$work/canonical"

# The headers it found nowhere (the words of its dependencies that are no full path), by job: named
# where the build generates one of that name in a folder the compile searches (not built yet), else
# found nowhere, with the compiler's own message (run again without -MG, which gives the including
# file and line). The dependencies are read as make reads them: words apart at blanks that no
# backslash escapes, "\#" a "#" and "$$" a "$"; the first word is the target.
awk -F'\t' 'BEGIN { work = ENVIRON["work"] }
$2 == "source" || $2 == "header" {
    deps = work "/" $1 ".deps"; n = 0; current = ""; started = 0
    while ((getline line < deps) > 0) {
        for (i = 1; i <= length(line); ++i) {
            c = substr(line, i, 1)
            if (c == "\\" && i == length(line)) break
            if (c == "\\" && index(" \t#", substr(line, i + 1, 1))) { current = current substr(line, ++i, 1); started = 1 }
            else if (c == "$" && substr(line, i + 1, 1) == "$") { current = current c; ++i; started = 1 }
            else if (c == " " || c == "\t") { if (started) word[++n] = current; current = ""; started = 0 }
            else { current = current c; started = 1 }
        }
        if (started) word[++n] = current
        current = ""; started = 0
    }
    close(deps)
    for (i = 2; i <= n; ++i) if (word[i] !~ /^\//) print $1 "\t" $3 "\t" word[i]
}' "$work/jobs" >"$work/unfound"
declare -A found=()
while IFS=$'\t' read -r i t name; do
    if [ -z "${found[$t/$name]+known}" ]; then
        found[$t/$name]=
        while IFS= read -r path; do
            [ -n "${found[$t/$name]}" ] || [ -z "${made[$path]:-}" ] || found[$t/$name]=$path
        done < <(while IFS= read -r dir; do [ -z "$dir" ] || printf '%s\0' "$dir/$name"; done <<<"${include_dirs[$t]}" |
            xargs -0 -r realpath -m --)
    fi
    if [ -n "${found[$t/$name]}" ]; then
        printf 'generated\t%s\n' "${found[$t/$name]#"$root"/}"
    else
        mapfile -d '' -t words <"$work/$i.words"
        message=$(cd "$(cat "$work/$i.folder")" && "${words[@]}" -M -MF /dev/null -w 2>&1 | grep -m 1 error || true)
        printf 'nowhere\t%s\t%s\n' "$(cat "$work/$i.name")" "$(one_line "${message//"$root"\//}")"
    fi
done <"$work/unfound" >>"$work/missing"
sort -u -o "$work/missing" "$work/missing"

printf '%s\n' "${targets[@]}" | sed 's|^\(.*/\)\{0,1\}CMakeFiles/||; s|\.dir/$||' >"$work/targets"
root=$root awk -F'\t' -v layers="$layers" -v exceptions="$exceptions" -v files="$files" \
    -v described="$described" -v doc="$doc" '
    function dir(path) { return path ~ /\// ? substr(path, 1, match(path, /\/[^\/]*$/) - 1) : "." }
    # The layer of a folder of driver/ (relative to it): that of the longest listed folder that is
    # it or holds it.
    function layerOf(folder,    best, f) {
        best = ""
        for (f in layer)
            if ((folder == f || index(folder, f "/") == 1) && length(f) > length(best)) best = f
        return best == "" ? 0 : layer[best]
    }
    # Where a canonical path lies: "driver", elsewhere in the source tree "tree", else "outside".
    function where(path) {
        if (index(path, root "/driver/") == 1) return "driver"
        return index(path, root "/") == 1 ? "tree" : "outside"
    }
    function shown(path) { return index(path, root "/") == 1 ? substr(path, length(root) + 2) : path }
    function inDriver(path) { return substr(path, length(root) + 9) }
    # A finding under KEY, its text and chain: the shortest chain found is kept, with the compiles
    # (targets) it was found in.
    function finding(key, text, chain, target) {
        if (!(key in said) || length(chain) < length(via[key])) { said[key] = text; via[key] = chain }
        if (!((key, target) in seenIn)) { seenIn[key, target] = 1; inTargets[key] = inTargets[key] " " targetName[target] }
        failed = 1
    }
    BEGIN {
        root = ENVIRON["root"]; work = ENVIRON["work"]
        n = split(layers, lines, "\n")
        for (i = 1; i <= n; ++i) {
            k = split(lines[i], w, " ")
            if (k < 3) continue
            name[w[1]] = w[2]
            for (j = 3; j <= k; ++j) layer[w[j]] = w[1]
        }
        n = split(described, lines, "\n")
        for (i = 1; i <= n; ++i) told[lines[i]] = 1
        n = split(exceptions, lines, "\n")
        for (i = 1; i <= n; ++i) {
            if (split(lines[i], w, " ") < 2) continue
            allowed[w[1] " " w[2]] = 1
        }
        while ((getline line < (work "/targets")) > 0) targetName[ntargets++] = line
        while ((getline line < (work "/canonical")) > 0) {
            split(line, w, "\t")
            canon[w[1]] = w[2]
        }
        n = split(files, lines, "\n")
        for (i = 1; i <= n; ++i) {
            d = dir(substr(lines[i], 8))
            if (d in seen) continue
            seen[d] = 1
            if (layerOf(d) == 0) { printf "driver/%s: folder has no layer\n", d; failed = 1 }
            for (up = d; up != "." && !(up in told); up = dir(up)) {}
            if (up == ".") { printf "driver/%s: folder not described in %s\n", d, doc; failed = 1 }
        }
        while ((getline line < (work "/table")) > 0) fromTable[canon[line]] = 1
    }
    $2 != "source" && $2 != "header" { next }
    {
        job = $1; target = $3
        getline file < (work "/" job ".name"); close(work "/" job ".name")
        getline status < (work "/" job ".status"); close(work "/" job ".status")
        top = canon[file]
        if (status != 0) {
            message = ""
            while ((getline line < (work "/" job ".opened")) > 0)
                if (message == "" && line ~ /error/) message = line
            close(work "/" job ".opened")
            while ((i = index(message, root "/")) > 0) message = substr(message, 1, i - 1) substr(message, i + length(root) + 1)
            finding("error " top, shown(top) ": the compiler cannot preprocess it: " message, "", target)
            next
        }
        # The chain: chain[0] is the file preprocessed, chain[d] the header open at depth d.
        delete chain
        chain[0] = top
        while ((getline line < (work "/" job ".opened")) > 0) {
            if (line ~ /^\.*! /) {
                sub(/^\.*! /, "", line)
                finding("pch " line, shown(top) ": the compiler takes a precompiled header, whose includes it does not list: " shown(line), "", target)
                continue
            }
            if (line !~ /^\.+ /) continue
            depth = index(line, " ") - 1
            header = canon[substr(line, depth + 2)]
            chain[depth] = header
            text = shown(chain[0])
            for (d = 1; d <= depth; ++d) text = text " > " shown(chain[d])
            kind = where(header)
            parent = chain[depth - 1]
            if (kind == "outside") {
                if (where(parent) != "outside" && !(header in fromTable))
                    finding("outside " parent " " header, shown(parent) ": a header from outside the source tree that kernel code does not take (" doc ": headers from outside the tree)", text, target)
                continue
            }
            if (kind != "driver") continue
            to = layerOf(dir(inDriver(header)))
            if (to == 0) { finding("nolayer " header, shown(header) ": reached in a folder with no layer", text, target); continue }
            # The driver/ file whose include reached it, directly or through headers outside driver/.
            for (d = depth - 1; d >= 0 && where(chain[d]) != "driver"; --d) {}
            if (d < 0) continue
            includer = chain[d]
            from = layerOf(dir(inDriver(includer)))
            if (from == 0 || to <= from) continue
            if ((inDriver(includer) " " inDriver(header)) in allowed) { used[inDriver(includer) " " inDriver(header)] = 1; continue }
            finding("up " includer " " header, sprintf("%s: layer %d (%s) includes layer %d (%s)", shown(includer), from, name[from], to, name[to]), text, target)
        }
        close(work "/" job ".opened")
    }
    END {
        while ((getline line < (work "/missing")) > 0) {
            split(line, w, "\t")
            if (w[1] == "generated") printf "%s: generated by the build, not built yet: what it includes is not judged\n", w[2]
            else { printf "%s: includes a header the compiler finds nowhere: %s\n", shown(w[2]), w[3]; failed = 1 }
        }
        for (key in said) {
            text = said[key] (via[key] == "" ? "" : ": " via[key])
            if (split(inTargets[key], t, " ") < ntargets) text = text " (in the compile of " substr(inTargets[key], 2) ")"
            print text | "sort"
        }
        close("sort")
        for (e in allowed)
            if (!(e in used)) { split(e, w, " "); printf "exception no longer needed: driver/%s includes driver/%s\n", w[1], w[2]; failed = 1 }
        exit failed
    }' "$work/jobs"
echo "driver/: every folder described and in a layer, every header the compiler reaches of its layer or below it, or from outside the tree as docs/layers.md allows"
