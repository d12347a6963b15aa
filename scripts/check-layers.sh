#!/usr/bin/env bash
# Usage: check-layers.sh
# The folders of driver/ stand in five layers (docs/layers.md's table headed "| layer | folders |"),
# and a file includes only headers of its own layer and of the layers below it. Each `#include`,
# quoted or angled, is followed to the header it reaches as the driver's compile finds it: a quoted
# one from the including file's folder first, then each from the include folders CMakeLists.txt
# gives the driver's compile (kz_add_driver_objects) in their order, `.`, `..` and symbolic links
# resolved; the layer judged is that header's. Fails, naming the file and line, the include, the
# header it reaches and both layers, on every include that reaches a higher layer and is not one of
# the exceptions kept in this script; on an include that reaches no header in driver/ but names one
# of its folders (`#include "device/gone.h"`, `<driver/device/x.h>`), whose layer cannot be told; on
# a folder without a layer, on an exception that no longer occurs, on a folder that
# docs/layers.md's table of driver/ folders (headed "| `driver/` folder | what it holds |") does not
# describe, itself or by a folder holding it, and on an angled include that reaches no header of the
# source tree and is not one of the few its table of headers from outside the tree allows (headed
# "| header outside the tree | what the driver takes from it |"): kernel code takes no library.
set -euo pipefail
source "$(dirname "$(readlink -f "$0")")/common.sh"
take_arguments none "$@"
# No paths are taken from the caller: the check reads driver/ from within.
cd "$root/driver"
doc=docs/layers.md
[ -f "../$doc" ] || fail "$doc: no such file (it holds the tables of driver/'s folders and layers)"

# The layers, lowest first, as docs/layers.md draws them after its table of folders: one line each
# of number, name (its words joined by dashes) and folders. A folder holds its subfolders unless one
# of them is listed itself.
layers=$(sed -n '/^| layer | folders |$/,/^$/p' "../$doc" | awk -F'|' 'NR > 2 && NF > 3 {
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
described=$(sed -n '/^| `driver\/` folder | what it holds |$/,/^$/p' "../$doc" | sed -n 's/^| `\([^`]*\)` |.*/\1/p')
[ -n "$described" ] || fail "$doc has no table of driver/ folders (a table headed '| \`driver/\` folder | what it holds |')"
[ "$(printf '%s\n' "$layers" | grep -c .)" -ge 2 ] || fail "$doc has no table of layers (a table headed '| layer | folders |')"
outside_headers=$(sed -n '/^| header outside the tree | what the driver takes from it |$/,/^$/p' "../$doc" |
    sed -n 's/^| `<\([^>`]*\)>` |.*/\1/p')
[ -n "$outside_headers" ] ||
    fail "$doc has no table of headers from outside the tree (a table headed '| header outside the tree | what the driver takes from it |')"

# Includes that run upward on purpose: file, included header, why.
exceptions='
atut/regMapRouteProgrammer.h quolinTools/armgen/dynamicAccessInterfaceBase.h the toolkit route programmer keeps its register maps by the register-map interface
'

# The include folders of the driver's compile, in their order, from CMakeLists.txt: those of the
# source tree as folders of it (driver, kal/include); one outside it (a build's generated headers,
# a library's) holds no header of driver/, but is refused before a folder within driver/, where it
# could hold a header that the compile finds first.
cmakelists=CMakeLists.txt
include_folders=$(sed -n '/^function(kz_add_driver_objects /,/^endfunction()/p' "../$cmakelists" |
    sed -n '/target_include_directories(/,/)/p' | sed 's/.*target_include_directories(//; s/).*//' |
    tr -s ' \t' '\n' | grep -vxE '|\$\{target\}|PUBLIC|PRIVATE|INTERFACE|BEFORE|AFTER|SYSTEM' || true)
[ -n "$include_folders" ] || fail "$cmakelists: no target_include_directories in kz_add_driver_objects, the driver's compile"
searched=()
outside=
while IFS= read -r folder; do
    if [[ $folder =~ ^\$\{CMAKE_(CURRENT_)?SOURCE_DIR\}(/.*)?$ ]]; then
        folder=${BASH_REMATCH[2]#/}
        [[ $folder != driver && $folder != driver/* ]] || [ -z "$outside" ] ||
            fail "$cmakelists: the driver's compile searches $outside before $folder: what it holds cannot be told"
        searched+=("${folder:-.}")
    else
        outside=${outside:-$folder}
    fi
done <<<"$include_folders"

files=$(mktemp)
includes=$(mktemp)
trap 'rm -f "$files" "$includes"' EXIT
find . -type f \( -name '*.h' -o -name '*.cpp' \) | sed 's|^\./||' >"$files"

# Each include as the compiler finds it: the first of its candidates that is a file (a folder is
# passed over, as the compiler passes it over). Its path is made canonical by one realpath for them
# all, relative to driver/ where it lies within it.
records=() found=()
directive='include[[:space:]]*("([^"]+)"|<([^>]+)>)'
while IFS= read -r line; do
    file=${line%%:*} line=${line#*:}
    number=${line%%:*} line=${line#*:}
    [[ $line =~ $directive ]] || continue
    text=${BASH_REMATCH[2]}${BASH_REMATCH[3]}
    candidates=()
    if [ -n "${BASH_REMATCH[2]}" ]; then
        folder=.
        [[ $file != */* ]] || folder=${file%/*}
        candidates+=("$folder/$text")
    fi
    for folder in "${searched[@]}"; do
        candidates+=("../$folder/$text")
    done
    reached=
    for candidate in "${candidates[@]}"; do
        if [ -f "$candidate" ]; then
            reached=$candidate
            found+=("$candidate")
            break
        fi
    done
    records+=("$file"$'\t'"$number"$'\t'"${BASH_REMATCH[1]}"$'\t'"${reached:+found}")
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*("[^"]+"|<[^>]+>)' --include='*.h' --include='*.cpp' . |
    sed 's|^\./||')
canonical=()
[ ${#found[@]} -eq 0 ] || mapfile -d '' -t canonical < <(realpath -z -e --relative-base=. -- "${found[@]}")
[ ${#canonical[@]} -eq ${#found[@]} ] || fail "driver/ changed while it was read: run the check again"
next=0
for record in "${records[@]}"; do
    if [[ $record = *$'\t'found ]]; then
        printf '%s%s\n' "${record%found}" "${canonical[next]}"
        next=$((next + 1))
    else
        printf '%s\n' "$record"
    fi
done >"$includes"

awk -F'\t' -v layers="$layers" -v exceptions="$exceptions" -v files="$files" -v described="$described" -v doc="$doc" \
    -v outsideHeaders="$outside_headers" \
    -v folders="$(find . -mindepth 1 -maxdepth 1 -type d | sed 's|^\./||')" '
    function dir(path) { return path ~ /\// ? substr(path, 1, match(path, /\/[^\/]*$/) - 1) : "." }
    # The layer of a folder: that of the longest listed folder that is it or holds it.
    function layerOf(folder,    best, f) {
        best = ""
        for (f in layer)
            if ((folder == f || index(folder, f "/") == 1) && length(f) > length(best)) best = f
        return best == "" ? 0 : layer[best]
    }
    # The first folder of driver/ an include names among its folders, or "".
    function namedFolder(text,    n, part, i) {
        n = split(text, part, "/")
        for (i = 1; i < n; ++i)
            if (part[i] in topFolder) return part[i]
        return ""
    }
    BEGIN {
        n = split(layers, lines, "\n")
        for (i = 1; i <= n; ++i) {
            k = split(lines[i], w, " ")
            if (k < 3) continue
            name[w[1]] = w[2]
            for (j = 3; j <= k; ++j) layer[w[j]] = w[1]
        }
        n = split(outsideHeaders, lines, "\n")
        for (i = 1; i <= n; ++i) outside[lines[i]] = 1
        n = split(described, lines, "\n")
        for (i = 1; i <= n; ++i) told[lines[i]] = 1
        n = split(folders, lines, "\n")
        for (i = 1; i <= n; ++i) topFolder[lines[i]] = 1
        n = split(exceptions, lines, "\n")
        for (i = 1; i <= n; ++i) {
            if (split(lines[i], w, " ") < 2) continue
            allowed[w[1] " " w[2]] = 1
        }
        while ((getline f < files) > 0) {
            d = dir(f)
            if (!(d in seen)) {
                seen[d] = 1
                if (layerOf(d) == 0) { printf "driver/%s: folder has no layer\n", d; failed = 1 }
                for (up = d; up != "." && !(up in told); up = dir(up)) {}
                if (up == ".") { printf "driver/%s: folder not described in %s\n", d, doc; failed = 1 }
            }
        }
    }
    # FILE, LINE, the include as written, the header it reaches (relative to driver/ within it,
    # absolute outside it, empty when none).
    {
        file = $1; at = "driver/" $1 ":" $2 ": includes " $3
        text = substr($3, 2, length($3) - 2)
        if ($4 == "" || $4 ~ /^\//) {
            named = namedFolder(text)
            if (named != "") {
                printf "%s: reaches no header of driver/, yet names its folder %s\n", at, named
                failed = 1
            } else if ($4 == "" && $3 ~ /^</ && !(text in outside)) {
                printf "%s: a header from outside the source tree that kernel code does not take (%s: headers from outside the tree)\n", at, doc
                failed = 1
            }
            next
        }
        header = $4
        reached = header == text ? "" : " (driver/" header ")"
        from = layerOf(dir(file))
        to = layerOf(dir(header))
        if (to == 0) { printf "%s%s: reaches a folder with no layer\n", at, reached; failed = 1; next }
        if (from == 0 || to <= from) next
        if ((file " " header) in allowed) { used[file " " header] = 1; next }
        printf "%s%s: layer %d (%s) includes layer %d (%s)\n", at, reached, from, name[from], to, name[to]
        failed = 1
    }
    END {
        for (e in allowed)
            if (!(e in used)) { split(e, w, " "); printf "exception no longer needed: driver/%s includes driver/%s\n", w[1], w[2]; failed = 1 }
        exit failed
    }' "$includes"
echo "driver/: every folder described and in a layer, every include reaching a header of its layer or below it"
