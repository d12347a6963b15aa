#!/usr/bin/env bash
# Usage: check-kernel-module.sh [--] [OBJECT]...
# Checks relocatable objects as a distribution kernel takes them: its objtool, a module linked from
# each through its kbuild and modpost, and kzvorn-objcheck's judgement of every section, symbol,
# relocation and instruction, and of the stack, against what the driver's object may hold (the
# tables of docs/kernel-object.md), an undefined symbol against the functions the driver may call,
# each of the kernel's among them one the kernel exports. modpost's errors fail only the object
# they name, with its reason; the others are linked again without it.
# Without OBJECT, builds build-plain/kzvorn_driver.o with the kernel's flags (its progress on
# standard error) and checks it; an OBJECT is found from the caller's folder ("--" before the
# objects ends the options, for a name that starts with "-"). The kernel is the
# installed build tree (scripts/kernel-flags.sh --find), else Debian's linux-headers-amd64, which it
# installs. The judge is build-plain/'s (built there first), or KZ_OBJCHECK when set.
# Prints per object its objtool warnings, the link, the judge's report and "OBJECT: passed" or
# "OBJECT: FAILED: REASON; ...". Exits 0 when every object passes, 1 when one fails, the driver does
# not build or no kernel can be had, 2 on a bad argument (no such file, not a regular file, an
# empty file, not an ELF relocatable object, damaged...).
set -euo pipefail
if [[ $0 = */* && ! -L $0 ]]; then source "${0%/*}/common.sh"; else source "$(dirname "$(readlink -f "$0")")/common.sh"; fi

# Arguments are judged before any kernel is installed or the driver built: what names no object
# at a first look before the judge is built, what the judge cannot read as one after, each refused
# with its reason.
take_arguments words "$@"
set -- "${words[@]}"
for name in "$@"; do
    refuse_non_object "$name"
done
names=("$@")
paths=()
[ $# -eq 0 ] || objcheck_tool
for name in "$@"; do
    objcheck_run -- "$name"
    paths+=("$(realpath -- "$name")")
done

cd "$root"
start=$SECONDS
work=$(mktemp -d)
on_exit 'rm -rf "$work"'

kdir=$(scripts/kernel-flags.sh --find || true)
installed=
if [ -z "$kdir" ]; then
    installed=1
    echo "$script: no kernel build tree installed: installing linux-headers-amd64" >&2
    if ! ./scripts/install-deps.sh linux-headers-amd64 make >"$work/headers.log" 2>&1; then
        tail -n 5 "$work/headers.log" >&2
        fail "no kernel headers package could be installed: nothing is checked"
    fi
    kdir=$(scripts/kernel-flags.sh --find) || fail "linux-headers-amd64 installed no kernel build tree with objtool"
fi

if [ ${#paths[@]} -eq 0 ]; then
    # The build configures again by itself when the kernel's tree or /lib/modules changes, so that
    # the object follows that kernel's flags; after installing the headers here, where there may
    # have been no /lib/modules to follow, it is configured again first.
    build_plain ${installed:+--configure} --failure "kzvorn_driver.o does not build with the kernel's flags" \
        kzvorn_driver_relocatable
    names=(build-plain/kzvorn_driver.o)
    paths=("$PWD/build-plain/kzvorn_driver.o")
    objcheck_tool
fi

echo "kernel: $(basename "$(dirname "$kdir")"), version $(cat "$kdir/include/config/kernel.release" 2>/dev/null) ($kdir)"
checks=$(scripts/kernel-flags.sh "$kdir" | sed -n 's/^objtool: //p')
# One relocatable object of many, going into a module: checked as kbuild checks a linked one.
checks="$checks --link"
echo "objtool checks: $checks"

# Object i becomes module kzvorn_i: object_i.o beside license.o, which every module shares (kbuild
# compiles it once). objtool rewrites the object (unwind tables, call-site lists), as kbuild would
# before linking.
printf '#include <linux/module.h>\nMODULE_LICENSE("Proprietary");\n' >"$work/license.c"
: >"$work/Kbuild"
for i in "${!paths[@]}"; do
    cp "${paths[$i]}" "$work/object_$i.o_shipped"
    printf 'obj-m += kzvorn_%d.o\nkzvorn_%d-y := license.o object_%d.o\n' "$i" "$i" "$i" >>"$work/Kbuild"
    # modpost reads the symbol versions of each object from its command file; a copied object has
    # none and exports nothing.
    : >"$work/.object_$i.o.cmd"
    set +e
    # shellcheck disable=SC2086
    "$kdir/tools/objtool/objtool" $checks "$work/object_$i.o_shipped" >"$work/objtool_$i.log" 2>&1
    echo $? >"$work/objtool_$i.status"
    set -e
done
# The kernel layer's functions come from its own module, which modpost does not know here: the
# judge weighs each object's undefined symbols against the list of what it may call and the
# kernel's exports instead.
# modpost stops at an error about one module (a GPL-only symbol, a namespace not imported) and
# then links none, and at a fatal error (a device table of the wrong size) at once: the modules
# its errors name, by the module's path ([.../kzvorn_3], .../kzvorn_3:) or the object's
# (.../object_3.o), are left out and the others linked again, so that each object is judged on its
# own. Each module's own file that kbuild writes and compiles takes its C compiler half a second,
# a third less with huge pages (huge_pages): the self-test links some eighty modules a run.
: >"$work/kbuild.log"
while :; do
    huge_pages make -k -j"$(nproc)" -C "$kdir" M="$work" KBUILD_MODPOST_WARN=1 modules >"$work/kbuild.run" 2>&1 || true
    cat "$work/kbuild.run" >>"$work/kbuild.log"
    refused=0
    for i in $(grep -E 'ERROR|FATAL' "$work/kbuild.run" | grep -oE '(kzvorn|object)_[0-9]+' | sed 's/^[a-z]*_//' | sort -un); do
        if [ ! -f "$work/kzvorn_$i.ko" ] && grep -q "^obj-m += kzvorn_$i\.o\$" "$work/Kbuild"; then
            sed -i "/kzvorn_$i[.-]/d" "$work/Kbuild"
            refused=1
        fi
    done
    [ "$refused" -eq 1 ] || break
done
kbuild_findings=$(awk '!seen[$0]++' "$work/kbuild.log" | grep -E 'WARNING|ERROR|FATAL' |
    grep -vE 'modpost: ".*" \[.*\] undefined!|modpost: suppressed [0-9]+ unresolved symbol warnings' || true)

# The findings by object, read once for them all (the self-test checks dozens of objects in one
# run): modpost names a module by its path without suffix ([.../kzvorn_3]), kbuild a file with one;
# a finding that names none is every object's. A line naming several objects is each one's.
declare -A findings_of=()
shared=
object_name='(kzvorn|object)_([0-9]+)'
while IFS= read -r line; do
    [ -n "$line" ] || continue
    rest=$line named=' '
    while [[ $rest =~ $object_name ]]; do
        n=${BASH_REMATCH[2]}
        rest=${rest#*"${BASH_REMATCH[0]}"}
        [[ $named == *" $n "* ]] || { named+="$n "; findings_of[$n]+=${findings_of[$n]:+$'\n'}$line; }
    done
    [ "$named" != ' ' ] || shared+=${shared:+$'\n'}$line
done <<<"$kbuild_findings"
retpoline='indirect (call|jump) found in [A-Z_]*RETPOLINE build'
rethunk="'naked' return found in [A-Z_]*RETHUNK build"
thunks='found in [A-Z_]*(RETPOLINE|RETHUNK) build'

failed=0
for i in "${!paths[@]}"; do
    name=${names[$i]}
    reasons=()
    [ ${#paths[@]} -eq 1 ] || echo "== $name"

    read -r objtool_status <"$work/objtool_$i.status"
    mapfile -t lines <"$work/objtool_$i.log"
    warnings=0 others=0 indirect=0 naked=0 int3=0
    for line in "${lines[@]}"; do
        [[ $line != *'missing int3 after'* ]] || int3=1
        [[ ! $line =~ $retpoline ]] || indirect=1
        [[ ! $line =~ $rethunk ]] || naked=1
        if [[ $line == *'warning: objtool:'* ]]; then
            warnings=$((warnings + 1))
            [[ $line =~ $thunks || $line == *'missing int3 after'* ]] || others=1
        fi
    done
    echo "objtool: $warnings warnings"
    for line in "${lines[@]:0:20}"; do
        echo "  ${line/"$work/object_$i.o_shipped"/$name}"
    done
    [ "$indirect" -eq 0 ] || reasons+=("indirect branch without the retpoline thunks")
    [ "$naked" -eq 0 ] || reasons+=("return without the return thunk")
    [ "$int3" -eq 0 ] || reasons+=("straight-line speculation: no int3 after a return or jump")
    [ "$others" -eq 0 ] || reasons+=("objtool warnings")
    [ "$objtool_status" -eq 0 ] || reasons+=("objtool exited with $objtool_status")

    mine=${findings_of[$i]:-}
    if [ -f "$work/kzvorn_$i.ko" ]; then
        echo "module: linked"
        findings=$mine${mine:+${shared:+$'\n'}}$shared
        if [ -n "$findings" ]; then
            while IFS= read -r line; do echo "  $line"; done <<<"$findings"
            reasons+=("kbuild or modpost warnings")
        fi
    else
        echo "module: the link FAILED"
        { [ -n "$mine" ] && echo "$mine" || tail -n 20 "$work/kbuild.log"; } | sed 's/^/  /'
        # modpost's errors about this object's module or file, their names made the object's.
        name_in_sed=$(sed 's/[#&\\]/\\&/g' <<<"$name")
        refusal=$(grep -E 'ERROR|FATAL' <<<"$mine" |
            sed -E "s/^.*(ERROR|FATAL): //; s#[^ ]*(kzvorn|object)_$i(\.ko|\.o)?([^0-9]|\$)#$name_in_sed\3#g" |
            sed ':a; N; s/\n/, /; ta' || true)
        reasons+=("module link failed${refusal:+: $refusal}")
    fi

    # The judge's report, but its "reason: " lines, which are this object's reasons.
    set +e
    report=$("$objcheck" --report module --exports "$kdir/Module.symvers" "${paths[$i]}" 2>&1)
    status=$?
    set -e
    judged=${#reasons[@]}
    while IFS= read -r line; do
        if [[ $line == 'reason: '* ]]; then
            [ "$line" = 'reason: ' ] || reasons+=("${line#reason: }")
        else
            echo "$line"
        fi
    done <<<"$report"
    if [ "$status" -gt 1 ] || { [ "$status" -eq 1 ] && [ ${#reasons[@]} -eq "$judged" ]; }; then
        reasons+=("kzvorn-objcheck exited with $status")
    fi

    if [ ${#reasons[@]} -eq 0 ]; then
        echo "$name: passed"
    else
        failed=$((failed + 1))
        printf '%s: FAILED: %s' "$name" "${reasons[0]}"
        for reason in "${reasons[@]:1}"; do printf '; %s' "$reason"; done
        echo
    fi
done

if [ ${#paths[@]} -eq 1 ]; then
    verdict=passed
    [ "$failed" -eq 0 ] || verdict=FAILED
elif [ "$failed" -eq 0 ]; then
    verdict="passed: all ${#paths[@]} objects"
else
    verdict="FAILED: $failed of ${#paths[@]} objects"
fi
echo "$script: $verdict ($((SECONDS - start)) s)"
[ "$failed" -eq 0 ]
