#!/usr/bin/env bash
# Usage: check-kernel-module.sh [OBJECT]...
# Checks relocatable objects as a distribution kernel takes them: that kernel's objtool with the
# checks its configuration asks for, then each object linked into a module of its own through kbuild
# and modpost beside a file that only declares the licence. An object fails on any objtool warning,
# a failed link, an undefined symbol that is neither a kernel-layer function (nKZKAL..., from the
# kernel layer's own module) nor exported by that kernel (its Module.symvers), floating point or
# vector state (soft-float helpers, x87, MMX, SSE, AVX, AMX or XSAVE code, after any prefix), an
# instruction of an extension beyond the x86-64 baseline (BMI1, BMI2, ADX, MOVBE, POPCNT, APX's
# registers and the like, named, or bytes objdump cannot decode), %fs or %gs access or a far pointer
# loaded into them (a stack protector, lfs, lgs), a system call, a relocation the module loader
# cannot apply, a common symbol, an indirect function, a writable and executable section, a function
# outside the executable sections or a variable in one, a static constructor section, thread-local
# storage, a stack frame above 2,048 bytes or dynamic (a variable-length array or alloca) by the
# figures the compiler wrote beside the object (OBJECT without its suffix, .ci from GCC's
# -fcallgraph-info=su or .su from clang's -fstack-usage; build-plain/ writes kzvorn_driver.ci),
# which must cover each of its functions, the stack pointer moved further down than those figures
# allow (by its moves or its pushes along its code), set from anything but itself or a copy of it,
# or used below itself, a chain of direct calls above 8,192 bytes by those figures (read from the
# code: a tail call is a call; calls through a pointer are not followed), recursion, itself or
# through other functions, not declared in scripts/object-checks.sh, a section aligned above a page,
# above 16 MiB or loaded ones above 32 MiB together, or a section the module's own build writes
# (.modinfo, __versions, .gnu.linkonce.this_module, .data..percpu..., __ksymtab..., ___ksymtab+...,
# __kcrctab..., .export_symbol, __param, __modver, .init.*, .exit.*) or whose records the kernel
# acts on, which only its macros and objtool write (.altinstructions, .smp_locks, .parainstructions,
# the site lists, __jump_table, .static_call_sites, __ex_table, __bug_table, .orc_*, probe and trace
# lists; objtool writes some into its own copy). modpost's errors fail only the object whose module
# they name, with modpost's reason (its undefined symbols judged from the object then); the other
# objects are linked again without it.
# Without OBJECT, configures build-plain/ again, so that the driver follows the kernel's flags, and
# builds build-plain/kzvorn_driver.o (the driver compiled as kernel code, its progress on standard
# error), then checks it. An OBJECT is found from the caller's folder.
# The kernel is the installed kernel build tree (scripts/kernel-flags.sh --find), else Debian's
# linux-headers-amd64, which it installs with apt-get.
# Prints the kernel, then per object its objtool warnings, the module link, the undefined symbols by
# kind, floating-point code, %fs or %gs access, system calls, extension instructions, relocations,
# symbols and sections the module loader refuses or mistakes, its sections' alignment, size and
# kind, constructor sections, thread-local variables, stack frames and the stack pointer's use, the
# deepest call chain and undeclared recursion, and "OBJECT: passed" or "OBJECT: FAILED: REASON;
# ...". Exits 0 when every object passes, 1 when one fails, the driver does not build or no kernel
# can be had, 2 on a bad argument.
set -euo pipefail
source "$(dirname "$(readlink -f "$0")")/common.sh"
# shellcheck source=scripts/object-checks.sh
source "$root/scripts/object-checks.sh"

# Arguments are checked before anything is installed or built.
take_arguments words "$@"
names=("$@")
paths=()
for name in "$@"; do
    problem=$(object_problem "$name")
    [ -z "$problem" ] || refuse "$name: $problem"
    paths+=("$(realpath "$name")")
done

cd "$root"
start=$SECONDS
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

kdir=$(scripts/kernel-flags.sh --find || true)
if [ -z "$kdir" ]; then
    echo "$script: no kernel build tree installed: installing linux-headers-amd64" >&2
    if ! ./scripts/install-deps.sh linux-headers-amd64 make >"$work/headers.log" 2>&1; then
        tail -n 5 "$work/headers.log" >&2
        echo "$script: no kernel headers package could be installed: nothing is checked" >&2
        exit 1
    fi
    kdir=$(scripts/kernel-flags.sh --find) || {
        echo "$script: linux-headers-amd64 installed no kernel build tree with objtool" >&2
        exit 1
    }
fi

if [ ${#paths[@]} -eq 0 ]; then
    # Configured again after the headers are in place, so the object follows that kernel's flags.
    build_plain --configure --failure "kzvorn_driver.o does not build with the kernel's flags" kzvorn_driver_relocatable
    names=(build-plain/kzvorn_driver.o)
    paths=("$PWD/build-plain/kzvorn_driver.o")
fi

echo "kernel: $(basename "$(dirname "$kdir")"), version $(cat "$kdir/include/config/kernel.release" 2>/dev/null) ($kdir)"
checks=$(scripts/kernel-flags.sh "$kdir" | sed -n 's/^objtool: //p')
# One relocatable object of many, going into a module: checked as kbuild checks a linked one.
checks="$checks --link"
echo "objtool checks: $checks"
grep -q '^CONFIG_CONSTRUCTORS=y' "$kdir/.config" 2>/dev/null && constructors_run=1 || constructors_run=0

# Object i becomes module kzvorn_i: object_i.o beside license_i.o. objtool rewrites the object
# (unwind tables, call-site lists), as kbuild would before linking.
: >"$work/Kbuild"
for i in "${!paths[@]}"; do
    cp "${paths[$i]}" "$work/object_$i.o_shipped"
    printf '#include <linux/module.h>\nMODULE_LICENSE("Proprietary");\n' >"$work/license_$i.c"
    printf 'obj-m += kzvorn_%d.o\nkzvorn_%d-y := license_%d.o object_%d.o\n' "$i" "$i" "$i" "$i" >>"$work/Kbuild"
    # modpost reads the symbol versions of each object from its command file; a copied object has
    # none and exports nothing.
    : >"$work/.object_$i.o.cmd"
    set +e
    # shellcheck disable=SC2086
    "$kdir/tools/objtool/objtool" $checks "$work/object_$i.o_shipped" >"$work/objtool_$i.log" 2>&1
    echo $? >"$work/objtool_$i.status"
    set -e
done
# The kernel layer's functions come from its own module, which modpost does not know here.
# Unresolved symbols are judged below, all of them (modpost names only the first few).
# modpost stops at an error about one module (a GPL-only symbol, a namespace not imported) and
# then links none: the modules its errors name are left out and the others linked again, so that
# each object is judged on its own.
: >"$work/kbuild.log"
while :; do
    make -k -j"$(nproc)" -C "$kdir" M="$work" KBUILD_MODPOST_WARN=1 modules >"$work/kbuild.run" 2>&1 || true
    cat "$work/kbuild.run" >>"$work/kbuild.log"
    refused=0
    for i in $(grep 'ERROR' "$work/kbuild.run" | grep -oE 'kzvorn_[0-9]+' | sed 's/^kzvorn_//' | sort -un); do
        if [ ! -f "$work/kzvorn_$i.ko" ] && grep -q "^obj-m += kzvorn_$i\.o\$" "$work/Kbuild"; then
            sed -i "/kzvorn_$i[.-]/d" "$work/Kbuild"
            refused=1
        fi
    done
    [ "$refused" -eq 1 ] || break
done
kbuild_findings=$(awk '!seen[$0]++' "$work/kbuild.log" | grep -E '(WARNING|ERROR)' |
    grep -vE 'modpost: ".*" \[.*\] undefined!|modpost: suppressed [0-9]+ unresolved symbol warnings' || true)
awk '{print $2}' "$kdir/Module.symvers" | sort -u >"$work/exported"

count() { [ -z "$1" ] && echo 0 || wc -l <<<"$1"; }
# Prints "LABEL: CLEAN" when FINDINGS is empty, else LABEL and its findings one a line, each a
# reason the object fails.
report_findings() {  # label clean findings
    if [ -z "$3" ]; then
        echo "$1: $2"
        return
    fi
    echo "$1:"
    sed 's/^/  /' <<<"$3"
    local finding
    while IFS= read -r finding; do reasons+=("$finding"); done <<<"$3"
}
# Names on one line, the first ten of them (or as many as the second argument says).
listed() {
    local most=${2:-10}
    [ -z "$1" ] && return
    head -n "$most" <<<"$1" | tr '\n' ' ' | sed 's/ $//'
    [ "$(count "$1")" -le "$most" ] || printf ' ...'
}
# "N NAME..." for a list of names, all of them.
counted() { [ -z "$1" ] && echo 0 || echo "$(count "$1") $(listed "$1" "$(count "$1")")"; }
# The functions of instruction_problems' "FUNCTION (INSTRUCTION)" lines, on one line.
functions() { listed "$(sed 's/ (.*//' <<<"$1")"; }
# The extensions of instruction_problems' "FUNCTION (EXTENSION: INSTRUCTION)" lines of KIND
# extension, " (EXTENSION, ...)"; nothing for another kind.
extensions() {
    [ "$1" = extension ] || return 0
    printf ' (%s)' "$(sed 's/.* (\([^:]*\): .*/\1/' <<<"$2" | sort -u | paste -sd, | sed 's/,/, /g')"
}
failed=0
for i in "${!paths[@]}"; do
    name=${names[$i]}
    reasons=()
    tls=$(thread_local_variables "${paths[$i]}")
    relocations=$(unloadable_relocations "${paths[$i]}")
    [ ${#paths[@]} -eq 1 ] || echo "== $name"

    log="$work/objtool_$i.log"
    objtool_status=$(cat "$work/objtool_$i.status")
    warnings=$(grep -c 'warning: objtool:' "$log" || true)
    echo "objtool: $warnings warnings"
    sed "s|$work/object_$i.o_shipped|$name|" "$log" | head -n 20 | sed 's/^/  /'
    grep -qE 'indirect (call|jump) found in [A-Z_]*RETPOLINE build' "$log" &&
        reasons+=("indirect branch without the retpoline thunks")
    grep -qE "'naked' return found in [A-Z_]*RETHUNK build" "$log" && reasons+=("return without the return thunk")
    grep -q 'missing int3 after' "$log" && reasons+=("straight-line speculation: no int3 after a return or jump")
    grep 'warning: objtool:' "$log" | grep -qvE 'found in [A-Z_]*(RETPOLINE|RETHUNK) build|missing int3 after' &&
        reasons+=("objtool warnings")
    [ "$objtool_status" -eq 0 ] || reasons+=("objtool exited with $objtool_status")

    # modpost names a module by its path without suffix ([.../kzvorn_3]), kbuild a file with one.
    mine=$(grep -E "(kzvorn|object|license)_$i([^0-9]|\$)" <<<"$kbuild_findings" || true)
    shared=$(grep -vE '(kzvorn|object|license)_[0-9]+([^0-9]|$)' <<<"$kbuild_findings" || true)
    module="$work/kzvorn_$i.ko"
    if [ -f "$module" ]; then
        echo "module: linked"
        findings=$(printf '%s\n%s\n' "$mine" "$shared" | sed '/^$/d')
        if [ -n "$findings" ]; then
            sed 's/^/  /' <<<"$findings"
            reasons+=("kbuild or modpost warnings")
        fi
        undefined_in=$module
    else
        echo "module: the link FAILED"
        { [ -n "$mine" ] && echo "$mine" || tail -n 20 "$work/kbuild.log"; } | sed 's/^/  /'
        # modpost's errors about this object's module, its name made the object's.
        refusal=$(grep 'ERROR' <<<"$mine" | sed -E "s/^.*ERROR: //; s#[^ ]*kzvorn_$i(\.ko)?([^0-9]|\$)#$name\2#g" |
            sed ':a; N; s/\n/, /; ta' || true)
        reasons+=("module link failed${refusal:+: $refusal}")
        # The object's own undefined symbols, judged as its module's would be: a refusal of
        # modpost's hides no other.
        undefined_in=${paths[$i]}
    fi
    nm -u "$undefined_in" | awk '{print $NF}' | sort -u >"$work/undefined"
    layer=$(grep -E '^nKZKAL[0-9]+_' "$work/undefined" || true)
    # (grep -v fails when every symbol is the kernel layer's, or there is none.)
    others=$(grep -vE '^nKZKAL[0-9]+_' "$work/undefined" || true)
    exported=$(comm -12 <(printf '%s\n' "$others" | sed '/^$/d') "$work/exported")
    thunks=$(grep -E '^__x86_(indirect_thunk_|return_thunk)' <<<"$exported" || true)
    plain=$(grep -vE '^__x86_(indirect_thunk_|return_thunk)' <<<"$exported" || true)
    unknown=$(comm -23 <(printf '%s\n' "$others" | sed '/^$/d') "$work/exported")
    soft_float=$(soft_float_helpers <<<"$unknown")
    stray=$(grep -vxF -f <(printf '%s\n' "$soft_float") <<<"$unknown" || true)
    # The assembler marks an object with thread-local references with an undefined
    # _GLOBAL_OFFSET_TABLE_: the storage is the reason, named below.
    tls_mark=
    if [ -n "$tls" ] && [ -z "$(got_relocations <<<"$relocations")" ] && grep -qx _GLOBAL_OFFSET_TABLE_ <<<"$stray"; then
        tls_mark=_GLOBAL_OFFSET_TABLE_
        stray=$(grep -vx _GLOBAL_OFFSET_TABLE_ <<<"$stray" || true)
    fi
    echo "undefined symbols:"
    echo "  kernel layer (nKZKAL...): $(count "$layer")"
    echo "  exported by the kernel, branch thunks: $(counted "$thunks")"
    echo "  exported by the kernel, other: $(counted "$plain")"
    echo "  soft-float helpers (floating point): $(counted "$soft_float")"
    echo "  neither: $(counted "$stray")"
    [ -z "$tls_mark" ] || echo "  the assembler's mark of thread-local references: $tls_mark"
    [ -z "$soft_float" ] || reasons+=("floating point: soft-float helpers $(listed "$soft_float")")
    [ -z "$stray" ] || reasons+=("undefined symbols neither kernel-layer nor exported by the kernel: $(listed "$stray")")

    instructions=$(instruction_problems "${paths[$i]}")
    for kind in float segment syscall extension; do
        found=$(of_kind "$kind" <<<"$instructions")
        echo "${instruction_kinds[$kind]%% (*}: $(count "$found") functions"
        head -n 10 <<<"$found" | sed '/^$/d; s/^/  /'
        [ -z "$found" ] || reasons+=("${instruction_kinds[$kind]}$(extensions "$kind" "$found") in $(functions "$found")")
    done

    echo "$unloadable_relocation: $(count "$relocations")"
    head -n 10 <<<"$relocations" | sed '/^$/d; s/^/  /'
    [ -z "$relocations" ] || reasons+=("$unloadable_relocation: $(listed "$(sed 's/ \(.*\)/ (\1)/' <<<"$relocations")")")
    layout=$(layout_problems "${paths[$i]}")
    for kind in common ifunc writable-code misplaced; do
        found=$(of_kind "$kind" <<<"$layout")
        echo "${layout_kinds[$kind]%%,*}: $(counted "$found")"
        [ -z "$found" ] || reasons+=("${layout_kinds[$kind]}: $(listed "$found")")
    done

    placement=$(section_problems "${paths[$i]}")
    for kind in aligned oversized module trusted; do
        found=$(of_kind "$kind" <<<"$placement")
        echo "${section_kinds[$kind]%%, *}: $(count "$found")"
        sed '/^$/d; s/^/  /' <<<"$found"
        [ -z "$found" ] || reasons+=("${section_kinds[$kind]%%, *}: $(sed ':a; N; s/\n/, /; ta' <<<"$found")")
    done

    sections=$(constructor_sections "${paths[$i]}")
    if [ "$constructors_run" -eq 1 ]; then
        loader="this kernel's module loader would run them, but the driver runs its initialisers from its own table"
    else
        loader="this kernel's module loader never runs them: no CONFIG_CONSTRUCTORS"
    fi
    if [ -z "$sections" ]; then
        echo "static constructor sections: none"
    else
        echo "static constructor sections: $(listed "$sections") ($loader)"
        reasons+=("static constructors: $(listed "$sections")")
    fi

    echo "thread-local variables: $(counted "$tls")"
    [ -z "$tls" ] || reasons+=("thread-local storage: $(listed "$tls")")

    largest=$(stack_frame_problems "${paths[$i]}" largest)
    report_findings "stack frames" \
        "none above $kernel_frame_limit_shown bytes or dynamic${largest:+; the largest ${largest%% *} bytes, in ${largest#* }}" \
        "$(stack_frame_problems "${paths[$i]}")"
    report_findings "stack pointer" "moved within the frames only, never used below itself" \
        "$(stack_pointer_problems "${paths[$i]}")"

    chains=$(call_chains "${paths[$i]}")
    deepest=$(of_kind deepest <<<"$chains")
    deep=$(of_kind deep <<<"$chains")
    unmeasured=$(of_kind unmeasured <<<"$chains")
    if [ -n "$unmeasured" ]; then
        echo "call chains: not weighed, $(count "$unmeasured") functions without a stack usage figure"
        reasons+=("${chain_kinds[unmeasured]%%, *}: $(head -n 10 <<<"$unmeasured" | sed ':a; N; s/\n/, /; ta')")
    elif [ -n "$deepest" ]; then
        read -r bytes functions chain <<<"$deepest"
        echo "call chains: $(count "$deep") above $kernel_chain_limit_shown bytes; the deepest $bytes bytes over $functions functions:"
        sed 's/ -> /\n/g' <<<"$chain" | sed 's/^/  /'
    fi
    while IFS= read -r chain; do
        [ -z "$chain" ] || reasons+=("$chain")
    done <<<"$deep"
    recursion=$(of_kind recursion <<<"$chains")
    echo "${chain_kinds[recursion]%% (*}: $(count "$recursion")"
    sed '/^$/d; s/^/  /' <<<"$recursion"
    while IFS= read -r cycle; do
        [ -z "$cycle" ] || reasons+=("${chain_kinds[recursion]%% (*}: $cycle")
    done <<<"$recursion"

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
