#!/usr/bin/env bash
# Usage: tests/kernelModule/slips.sh
# The kernel-module check's own test. slips.cc is compiled with the flags CMake compiles the
# driver's kernel object with (build-plain/'s compilation database, build-plain/ configured when
# needed), the compiler's stack-usage figures beside each object, clean (shaped as the driver's
# code, and a table alone, without code or undefined symbols) and once per slip (an indirect branch
# without the thunks, an undefined symbol neither kernel-layer nor exported by the kernel, a static
# constructor, SSE floating point, AMX tiles, soft-float helpers from clang, a 4,096-byte frame
# whose warning a #pragma lifts, a variable-length array whose error a #pragma lifts, a thread-local
# variable, a stack protector an attribute turns on, a system call, an address truncated to 32 bits,
# a common symbol, an indirect function, a writable and executable section, a function in a data
# section, vector state without a vector register, BMI2 and POPCNT through target attributes, the
# stack moved below the frame's figure, a stack of its own, a store below the stack pointer, a call
# chain above the limit through an alias, a clone, a cold part and a tail call, code in assembly
# without a symbol type, mutual recursion, a recursion named as a declared one of another class, two
# instantiations of a declared recursion calling each other, a 1.75 GiB section, three sections
# above the limit together, a variable aligned to 64 KiB, a variable in the per-CPU section, module
# information written by hand, symbol versions, a module structure, an export and init data written
# by hand, x87 state behind a prefix, %gs loaded from a far pointer, bytes no decoder reads, 8,800
# bytes of pushes, an unresolved symbol beside a GPL-only one, an exception fixup and a lock-prefix
# record written by hand, a GPL-only kernel symbol, a kernel symbol of a namespace not imported when
# the installed kernel exports one; and clean, a realigned frame reset from a copy of the stack
# pointer and a count of trailing zeros read as tzcnt), and scripts/check-kernel-module.sh checks
# all these objects in one run against the installed kernel (it installs Debian's kernel headers
# when none are): the clean objects must pass, though modpost refuses another object of the run, and
# each slip must fail with the reason that names it and no other. scripts/check-driver-symbols.sh,
# which shares all but objtool, the module link and the kernel's exports, must pass the clean object
# and fail the slips it can see, each with its finding first, and an object without figures, the
# large frame beside the clean object's figures, and the clean object with a frame figure just above
# the limit; a figure of exactly the limit passes. Before that, each of the three check scripts must
# refuse bad arguments, and answer --help, before it does any work. Prints each object's verdict and
# a closing line; exits 1 when a check misjudges anything, 2 on a bad argument.
set -euo pipefail
source "$(dirname "$(readlink -f "$0")")/../../scripts/common.sh"
# shellcheck source=scripts/object-checks.sh
source "$root/scripts/object-checks.sh"
take_arguments none "$@"
here=$root/tests/kernelModule
# No paths are taken from the caller: the steps run in the repository.
cd "$root"
start=$SECONDS
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
problems=0
problem() {
    echo "kernel-module self-test: $1" >&2
    problems=$((problems + 1))
}

# Refusals that must come before anything is installed or built: SCRIPT ARGUMENTS | EXIT | what
# standard error must say.
printf 'not an object\n' >"$work/notes.txt"
while IFS='|' read -r command status expected; do
    read -ra arguments <<<"$command"
    set +e
    "scripts/${arguments[0]}" "${arguments[@]:1}" >"$work/out" 2>"$work/err"
    got=$?
    set -e
    if [ "$got" -ne "$status" ] || ! grep -qE -- "$expected" "$work/out" "$work/err"; then
        problem "$command: exit $got, expected $status and \"$expected\"; printed: $(cat "$work/out" "$work/err" | head -c 300 | tr '\n' ' ')"
    fi
done <<EOF
check-kernel-module.sh --help|0|^Usage: check-kernel-module.sh
check-kernel-module.sh -h|0|^Usage: check-kernel-module.sh
check-kernel-module.sh --objtool|2|unknown option: --objtool
check-kernel-module.sh $work/missing.o|2|missing.o: no such file
check-kernel-module.sh $work|2|: not a regular file
check-kernel-module.sh $work/notes.txt|2|notes.txt: not a 64-bit ELF relocatable object
kernel-flags.sh --help|0|^Usage: kernel-flags.sh
kernel-flags.sh --bogus|2|unknown option: --bogus
kernel-flags.sh $work|2|: not a kernel build tree
kernel-flags.sh $work/missing|2|missing: no such folder
kernel-flags.sh --find $work|2|--find takes no argument
check-driver-symbols.sh --help|0|^Usage: check-driver-symbols.sh
check-driver-symbols.sh|2|takes one object, not 0
check-driver-symbols.sh --bogus|2|unknown option: --bogus
check-driver-symbols.sh $work/missing.o|2|missing.o: no such file
EOF

./scripts/install-deps.sh >&2
# Cheap when configured; the compilation database is what the kernel object is compiled with.
./scripts/configure-plain.sh
command=$(grep -m1 -o '"command": "[^"]*/kzvorn_driver_kernel\.dir/[^"]*"' build-plain/compile_commands.json |
    sed 's/^"command": "//; s/"$//') || {
    echo "kernel-module self-test: build-plain/ compiles no kernel object (no kzvorn_driver_kernel in its compilation database)" >&2
    exit 1
}
read -ra words <<<"$command"
gcc_flags=()
for ((i = 1; i < ${#words[@]}; i++)); do
    case ${words[$i]} in
        -o | -c) i=$((i + 1)) ;;
        *) gcc_flags+=("${words[$i]}") ;;
    esac
done
# The same without the stack-usage figures.
bare_flags=()
for flag in "${gcc_flags[@]}"; do
    [[ $flag == -fcallgraph-info=su || $flag == -fstack-usage ]] || bare_flags+=("$flag")
done
# clang, for the soft-float slip: the same flags where clang knows them; its retpolines and its
# stack-usage figures under its own names. (clang 14 has no return thunks or
# straight-line-speculation hardening.)
clang_flags=()
for flag in "${gcc_flags[@]}"; do
    if [ "$flag" = -mindirect-branch=thunk-extern ]; then
        clang_flags+=(-mretpoline-external-thunk)
    elif [ "$flag" = -fcallgraph-info=su ]; then
        clang_flags+=(-fstack-usage)
    elif clang++ -Werror "$flag" -x c++ -c /dev/null -o /dev/null 2>/dev/null; then
        clang_flags+=("$flag")
    fi
done

# OBJECT | COMPILER | SLIP MACRO | the reason the kernel-module check must give (-: the object is
# left to the symbol check, which finds the stack frames with the same code, cheaply) | other
# reasons it may give | the finding check-driver-symbols.sh must give first (none: it must pass;
# -: not asked, the slip being the kernel-module check's to name). COMPILER "bare" is GCC without
# the stack-usage figures; "stale" is that with the clean object's figures beside the object;
# "gcc=BYTES" is GCC with kzSlipAllocate's figure made BYTES. A case without a reason must pass.
frames="stack frames a kernel stack cannot hold, or no figures for them"
float="floating point or vector state (x87, MMX, SSE, AVX, AMX or XSAVE instructions)"
segment="%fs or %gs access (a stack protector's canary, thread-local or per-CPU data)"
calls="system calls (syscall, sysenter or int \$0x80)"
relocations="relocations the module loader cannot apply"
common="common symbols, which the module loader refuses"
ifunc="indirect functions (ifunc), whose resolver the module loader would call in their stead"
writable="writable and executable sections, which the module loader refuses"
misplaced="code outside executable sections or data in one"
cases=(
    "clean|gcc||||"
    "data-only|gcc|CLEAN_DATA_ONLY|||"
    "indirect-branch|gcc|SLIP_INDIRECT_BRANCH|indirect branch without the retpoline thunks||-"
    "stray-symbol|gcc|SLIP_STRAY_SYMBOL|undefined symbols neither kernel-layer nor exported by the kernel: kzvornStrayHelper||-"
    "constructor|gcc|SLIP_CONSTRUCTOR|static constructors: .init_array||-"
    "sse-float|gcc|SLIP_SSE_FLOAT|$float in kzSlipScale||-"
    "amx|gcc|SLIP_AMX|$float in kzSlipTile||$float in these functions"
    "soft-float|clang|SLIP_SOFT_FLOAT|floating point: soft-float helpers __divdf3 __fixdfsi __floatsidf __muldf3|return without the return thunk;straight-line speculation: no int3 after a return or jump|-"
    "large-frame|gcc|SLIP_LARGE_FRAME|a stack frame of 4104 bytes in kzSlipLargeFrame (above 2,048)||$frames"
    "variable-length|gcc|SLIP_VARIABLE_LENGTH_ARRAY|a dynamic stack frame in kzSlipVariableLength (a variable-length array or alloca)|the stack pointer set from other than itself or a copy of it in kzSlipVariableLength (sub %rax,%rsp)|$frames"
    "thread-local|gcc|SLIP_THREAD_LOCAL|thread-local storage: (anonymous namespace)::calls|$segment in kzSlipCount|thread-local storage"
    "stack-protector|gcc|SLIP_STACK_PROTECTOR|$segment in kzSlipGuarded||$segment in these functions"
    "system-call|gcc|SLIP_SYSTEM_CALL|$calls in kzSlipProcess|objtool warnings|$calls in these functions"
    "address-in-32-bits|gcc|SLIP_ADDRESS_IN_32_BITS|$relocations: R_X86_64_32 (kzSlipTally)||$relocations"
    "common|gcc|SLIP_COMMON|$common: kzSlipShared|kbuild or modpost warnings|$common"
    "indirect-function|gcc|SLIP_INDIRECT_FUNCTION|$ifunc: kzSlipPicked||$ifunc"
    "writable-code|gcc|SLIP_WRITABLE_CODE|$writable: .kzSlipPatch|objtool warnings|$writable"
    "code-in-data|gcc|SLIP_CODE_IN_DATA|$misplaced: kzSlipInData in .data.kzSlip||$misplaced"
    "no-figures|bare||-||$frames"
    "stale-figures|stale|SLIP_LARGE_FRAME|-||$frames"
    "frame-at-limit|gcc=$kernel_frame_limit||-||"
    "frame-over-limit|gcc=$((kernel_frame_limit + 8))||-||$frames"
)
# What the compiler's figures and choices do not show: vector state without a vector register,
# extensions a target attribute turns on, the stack moved or used behind its back; and the forms it
# emits itself that look alike (a realigned frame reset from a copy of %rsp, rep bsf read as tzcnt).
extension="instructions beyond the x86-64 baseline the kernel assumes"
stack="the stack pointer moved or used behind the compiler's back"
cases+=(
    "compiler-forms|gcc|CLEAN_COMPILER_FORMS|||"
    "vector-state|gcc|SLIP_VECTOR_STATE|$float in kzSlipUpperHalves kzSlipRestoreState||$float in these functions"
    "extension|gcc|SLIP_EXTENSION|$extension (BMI2, POPCNT) in kzSlipShift kzSlipCount||$extension in these functions"
    "stack-moved|gcc|SLIP_STACK_MOVED|the stack moved 8192 bytes down in kzSlipScratch, beyond its frame of 8 bytes (sub \$0x2000,%rsp)||$stack"
    "stack-set|gcc|SLIP_STACK_SET|the stack pointer set from other than itself or a copy of it in kzSlipOwnStack (xchg %rdi,%rsp)||$stack"
    "below-stack|gcc|SLIP_BELOW_STACK|an access below the stack pointer in kzSlipRedZone (mov %rdi,-0x8(%rsp)), where an interrupt writes||$stack"
)
# The stack along calls, section placement and modpost, named as object-checks.sh names them.
deep="${chain_kinds[deep]}"
recursion="${chain_kinds[recursion]}"
cases+=(
    "call-chain|gcc|SLIP_CALL_CHAIN|a call chain of 9,560 bytes (above $kernel_chain_limit_shown): kzSlipChain4 (1,912) -> kzSlipChain3 (1,912) -> (anonymous namespace)::chain2(int, int) [clone .constprop.0] (1,912) -> kzSlipChain1 (1,912) -> kzSlipChain0 (1,912)||$deep"
    "untyped-code|gcc|SLIP_UNTYPED_CODE|${chain_kinds[unmeasured]%%, *}: kzSlipUntyped|objtool warnings|${chain_kinds[unmeasured]}"
    "mutual-recursion|gcc|SLIP_MUTUAL_RECURSION|${recursion%% (*}: kzSlipEven -> kzSlipOdd -> kzSlipEven||$recursion"
    "lookalike-recursion|gcc|SLIP_LOOKALIKE_RECURSION|${recursion%% (*}: kzhtl::Set<int>::destroySubtree(kzhtl::Set<int>::Node*) -> kzhtl::Set<int>::destroySubtree(kzhtl::Set<int>::Node*)||$recursion"
    "declared-pair|gcc|SLIP_DECLARED_PAIR|${recursion%% (*}: kzhtl::Map<int, short>::destroySubtree(kzhtl::Map<int, short>::Node*) -> kzhtl::Map<short, int>::destroySubtree(kzhtl::Map<short, int>::Node*) -> kzhtl::Map<int, short>::destroySubtree(kzhtl::Map<int, short>::Node*)||$recursion"
    "huge-section|gcc|SLIP_HUGE_SECTION|${section_kinds[oversized]%%, *}: .bss (1,879,048,192 bytes), all loaded sections (1,879,048,228 bytes)||${section_kinds[oversized]}"
    "large-sections|gcc|SLIP_LARGE_SECTIONS|${section_kinds[oversized]%%, *}: all loaded sections (37,748,757 bytes)||${section_kinds[oversized]}"
    "overaligned|gcc|SLIP_OVERALIGNED|${section_kinds[aligned]%%, *}: .bss (to 65,536 bytes)||${section_kinds[aligned]}"
    "per-cpu|gcc|SLIP_PER_CPU|${section_kinds[module]%%, *}: .data..percpu||${section_kinds[module]}"
    "module-information|gcc|SLIP_MODULE_INFORMATION|${section_kinds[module]%%, *}: .modinfo||${section_kinds[module]}"
    "module-sections|gcc|SLIP_MODULE_SECTIONS|${section_kinds[module]%%, *}: __versions, .gnu.linkonce.this_module, ___ksymtab+kzSlipAllocate, .init.rodata|undefined symbols neither kernel-layer nor exported by the kernel: __this_module|${section_kinds[module]}"
    "gpl-only|gcc|SLIP_GPL_ONLY|module link failed: modpost: GPL-incompatible module gpl-only.o uses GPL-only symbol 'ktime_get'||-"
)
# Slips in forms that look harmless: x87 state behind a prefix, %gs loaded from a far pointer, bytes
# no decoder reads, the stack taken by pushes, an undefined symbol beside modpost's refusal of a
# GPL-only one, records the kernel acts on written by hand.
cases+=(
    "prefixed-x87|gcc|SLIP_PREFIXED_X87|$float in kzSlipControlWord||$float in these functions"
    "far-pointer|gcc|SLIP_FAR_POINTER|$segment in kzSlipFarPointer||$segment in these functions"
    "stack-pushed|gcc|SLIP_STACK_PUSHED|the stack moved 8800 bytes down in kzSlipPushed, beyond its frame of 8 bytes (push \$0x0)||$stack"
    "undecodable|gcc|SLIP_UNDECODABLE|$extension (unknown to objdump) in kzSlipUnknown|objtool warnings|$extension in these functions"
    "gpl-only-and-stray|gcc|SLIP_GPL_ONLY_AND_STRAY|undefined symbols neither kernel-layer nor exported by the kernel: kzvornStrayHelper|module link failed: modpost: GPL-incompatible module gpl-only-and-stray.o uses GPL-only symbol 'ktime_get'|-"
    "kernel-records|gcc|SLIP_KERNEL_RECORDS|${section_kinds[trusted]%%, *}: __ex_table, .smp_locks|objtool warnings|${section_kinds[trusted]}"
)
# A symbol the installed kernel exports to every licence in a namespace, when it has one.
kernel=$(scripts/kernel-flags.sh --find 2>/dev/null || true)
namespaced=$(awk -F'\t' '$4 == "EXPORT_SYMBOL" && $5 != "" { print $2, $5; exit }' "${kernel:-/dev/null}/Module.symvers" 2>/dev/null || true)
if [ -n "$namespaced" ]; then
    read -r symbol namespace <<<"$namespaced"
    cases+=("namespace|gcc|SLIP_NAMESPACE_SYMBOL=$symbol|module link failed: modpost: module namespace.o uses symbol $symbol from namespace $namespace, but does not import it.||-")
fi
objects=()
for entry in "${cases[@]}"; do
    IFS='|' read -r object compiler macro reason _ _ <<<"$entry"
    case $compiler in
        gcc | gcc=*) compile=("${words[0]}" "${gcc_flags[@]}") ;;
        bare | stale) compile=("${words[0]}" "${bare_flags[@]}") ;;
        clang) compile=(clang++ "${clang_flags[@]}") ;;
    esac
    # A slip's compile may warn (the assembler of a section's flags): shown only when it fails.
    if ! "${compile[@]}" ${macro:+"-D$macro"} -c "$here/slips.cc" -o "$work/$object.o" 2>"$work/$object.compile"; then
        cat "$work/$object.compile" >&2
        echo "kernel-module self-test: $object.o does not compile" >&2
        exit 1
    fi
    if [ "$compiler" = stale ]; then
        figures=$(stack_usage_file "$work/clean.o")
        cp "$figures" "$work/$object.${figures##*.}"
    elif [[ $compiler == gcc=* ]]; then
        sed -i -E "/title: \"kzSlipAllocate\"/ s/[0-9]+ bytes \(/${compiler#gcc=} bytes (/" "$work/$object.ci"
        grep -q "title: \"kzSlipAllocate\".*[^0-9]${compiler#gcc=} bytes (" "$work/$object.ci" ||
            problem "$object.ci: no figure of kzSlipAllocate to make ${compiler#gcc=} bytes"
    fi
    [ "$reason" = - ] || objects+=("$object.o")
done

# The symbol check, one object at a time, while the kernel-module check runs: its first finding is
# the header of what it prints. Its misjudgements are kept for after.
for entry in "${cases[@]}"; do
    IFS='|' read -r object _ _ _ _ finding <<<"$entry"
    [ "$finding" != - ] || continue
    set +e
    log=$work/$object.symbols
    (cd "$work" && "$root/scripts/check-driver-symbols.sh" "$object.o") >"$log" 2>&1
    status=$?
    set -e
    if [ -z "$finding" ]; then
        [ "$status" -eq 0 ] || echo "check-driver-symbols.sh must pass $object.o; printed: $(head -c 300 "$log" | tr '\n' ' ')"
    elif [ "$status" -ne 1 ] || [ "$(head -n 1 "$log")" != "$object.o has $finding:" ]; then
        echo "check-driver-symbols.sh must fail $object.o with \"$finding\" (exit $status); printed: $(head -c 300 "$log" | tr '\n' ' ')"
    fi
done >"$work/symbols.problems" &
symbols=$!

set +e
(cd "$work" && "$root/scripts/check-kernel-module.sh" "${objects[@]}") >"$work/check.log" 2>&1
status=$?
set -e
wait "$symbols" || problem "the symbol checks stopped with $?"
while IFS= read -r line; do problem "$line"; done <"$work/symbols.problems"
[ "$status" -eq 1 ] || problem "the check exited with $status, not 1 (some objects fail)"
for entry in "${cases[@]}"; do
    IFS='|' read -r object _ _ reason allowed _ <<<"$entry"
    if [ "$reason" = - ]; then
        echo "$object.o (the symbol check): $(sed -n '1p; 2s/^ *//p' "$work/$object.symbols" | tr '\n' ' ' | sed 's/ $//')"
        continue
    fi
    verdict=$(grep -m1 "^$object\.o: " "$work/check.log" || true)
    echo "${verdict:-$object.o: no verdict}"
    if [ -z "$reason" ]; then
        [ "$verdict" = "$object.o: passed" ] || problem "$object.o must pass"
        continue
    fi
    given=${verdict#"$object.o: FAILED: "}
    if [ "$given" = "$verdict" ]; then
        problem "$object.o must fail with: $reason"
        continue
    fi
    # Every reason given is the slip's or one the case allows; the slip's is among them.
    found=0
    while IFS= read -r one; do
        if [ "$one" = "$reason" ]; then
            found=1
        elif ! grep -qxF -- "$one" <<<"${allowed//;/$'\n'}"; then
            problem "$object.o fails for another reason too: $one"
        fi
    done <<<"${given//; /$'\n'}"
    [ "$found" -eq 1 ] || problem "$object.o fails without naming its slip ($reason)"
done

if [ "$problems" -ne 0 ]; then
    echo "== the check's output" >&2
    cat "$work/check.log" >&2
    echo "kernel-module self-test: FAILED: $problems unmet expectations ($((SECONDS - start)) s)"
    exit 1
fi
# A case is a slip when some check must fail it.
slips=0
for entry in "${cases[@]}"; do
    IFS='|' read -r _ _ _ reason _ finding <<<"$entry"
    [ -z "$reason" ] || { [ "$reason" = - ] && [ -z "$finding" ]; } || slips=$((slips + 1))
done
echo "kernel-module self-test: passed: the checks pass the clean objects, name each of $slips slips and refuse bad arguments ($((SECONDS - start)) s)"
