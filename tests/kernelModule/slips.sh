#!/usr/bin/env bash
# Usage: tests/kernelModule/slips.sh
# The kernel-object checks' own test. slips.cc is compiled as CMake compiles the driver's kernel
# object (GCC's compile from build-plain/'s compilation database, clang's from build/'s, both
# folders configured when needed), the compiler's stack-usage figures beside each object: clean
# (shaped as the driver's code, a table alone, the compiler's own forms that look like slips, and
# the harmless forms real kernel code takes, by GCC and by clang, with kbuild's hardening: the stack
# protector and locals zeroed), and once per slip: a slip of each class of findings of
# kzvorn-objcheck (its --classes, read here), and objtool's and modpost's own (an indirect branch
# without the thunks, a GPL-only symbol, a namespace not imported, modpost's fatal error at a device
# table). scripts/check-kernel-module.sh checks them all in one run against
# the installed kernel (it installs Debian's kernel headers when none are): the clean objects must
# pass, though modpost refuses others of the run, and each slip must fail with the reasons that name
# it (a class's heading, and a word naming the slip in its findings) and no other but those its case
# allows. scripts/check-driver-symbols.sh must judge each object alike by the judge's classes, and
# the stack frames by their figures (none, another object's, one just above the limit; one of
# exactly the limit passes). First, each of the three check scripts must refuse bad arguments, and
# answer --help. Prints each
# object's verdict and a closing line; exits 1 when a check misjudges anything, 2 on a bad argument.
set -euo pipefail
# The reasons are judged at the end of pipelines, in this shell.
shopt -s lastpipe
if [[ $0 = */* && ! -L $0 ]]; then source "${0%/*}/../../scripts/common.sh"; else source "$(dirname "$(readlink -f "$0")")/../../scripts/common.sh"; fi
take_arguments none "$@"
here=$root/tests/kernelModule
# No paths are taken from the caller: the steps run in the repository.
cd "$root"
start=$SECONDS
work=$(mktemp -d)
on_exit 'rm -rf "$work"'
problems=0
problem() {
    echo "kernel-module self-test: $1" >&2
    problems=$((problems + 1))
}

./scripts/install-deps.sh >&2
# Cheap when configured; the compilation databases are what the kernel object is compiled with. The
# checks run the judge built here, without a build of their own each.
./scripts/configure-plain.sh
./scripts/configure-build.sh
objcheck_tool
export KZ_OBJCHECK=$objcheck

# Refusals, before any work: SCRIPT ARGUMENTS | EXIT | what standard error must say.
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
check-driver-symbols.sh $work/notes.txt|2|notes.txt: not a 64-bit ELF relocatable object
EOF

# The compiler and flags FOLDER/ compiles the driver's kernel object with, into the array COMPILE
# (its source and object left out): a unit's without the device's precompiled header, which only
# the device's sources take.
kernel_compile() {  # folder compile
    local -n into=$2
    local command words i
    command=$(grep -o '"command": "[^"]*/kzvorn_driver_kernel\.dir/[^"]*"' "$1/compile_commands.json" |
        grep -v cmake_pch | sed -n '1 { s/^"command": "//; s/"$//; p; }')
    [ -n "$command" ] || {
        echo "kernel-module self-test: $1/ compiles no kernel object (no kzvorn_driver_kernel in its compilation database)" >&2
        exit 1
    }
    read -ra words <<<"$command"
    into=("${words[0]}")
    for ((i = 1; i < ${#words[@]}; i++)); do
        case ${words[$i]} in
            -o | -c) i=$((i + 1)) ;;
            *) into+=("${words[$i]}") ;;
        esac
    done
}
kernel_compile build-plain gcc
kernel_compile build clang
# GCC without the stack-usage figures.
bare=()
for flag in "${gcc[@]}"; do
    [ "$flag" = -fcallgraph-info=su ] || bare+=("$flag")
done

# The headings the checks name their reasons by, by key: the judge's classes, from the judge
# itself, and objtool's and modpost's as check-kernel-module.sh gives them.
declare -A headings=(
    [thunks]="indirect branch without the retpoline thunks"
    [return-thunk]="return without the return thunk"
    [sls]="straight-line speculation: no int3 after a return or jump"
    [objtool]="objtool warnings"
    [objtool-exit]="objtool exited with"
    [modpost]="module link failed"
    [kbuild]="kbuild or modpost warnings"
)
declare -A classes=()
while IFS=$'\t' read -r key heading; do
    headings[$key]=$heading
    classes[$key]=1
done < <("$objcheck" --classes)
[ ${#classes[@]} -gt 0 ] || { echo "kernel-module self-test: kzvorn-objcheck --classes names no class" >&2; exit 1; }
# The largest frame, the judge's, which CMake has the compiler warn of.
frame_limit=
for flag in "${gcc[@]}"; do
    [[ $flag != -Wframe-larger-than=* ]] || frame_limit=${flag#-Wframe-larger-than=}
done
[ -n "$frame_limit" ] || { echo "kernel-module self-test: build-plain/ compiles the kernel object without -Wframe-larger-than=BYTES" >&2; exit 1; }

# OBJECT | COMPILER | MACRO | MUST | MAY | SYMBOLS
#   COMPILER: gcc; clang; "gcc-Os" and "clang-Os", each at a kernel's size-optimised level; "gcc-O3"
#     and "clang-O3", at -O3;
#     "clang-data", clang with -fdata-sections (a private constant in a section of its own); "bare", GCC without the stack-usage figures; "stale", that with the clean
#     object's figures beside the object; "gcc=BYTES", GCC with kzSlipAllocate's figure made BYTES.
#   MUST: the reasons check-kernel-module.sh must give, "KEY WORD" each, ";" between them: KEY a
#     class of the judge's or one of objtool's or modpost's (headings above), WORD what the reason
#     must hold, naming the slip. Empty: the object must pass, but for MAY's reasons; "-": it is
#     left to the symbol check.
#   MAY: the KEYs of other reasons the check may give (what a slip brings with it; for a clean
#     object, what clang 14 cannot avoid: objtool's return thunks).
#   SYMBOLS: what check-driver-symbols.sh must give, as MUST; empty: MUST's and MAY's classes of the
#     judge; "-": not asked.
# A case per class; a few classes have more, for forms of a slip that look harmless.
clean_cases=(
    "clean|gcc||||"
    "data-only|gcc|CLEAN_DATA_ONLY|||"
    "compiler-forms|gcc|CLEAN_COMPILER_FORMS|||"
    # objtool is not asked: clang 14 has no return thunks. Its realigned frame passes the judge.
    "compiler-forms-clang|clang|CLEAN_COMPILER_FORMS|-||"
    # At -Os, GCC copies a local array's initialiser from constants by rep movs.
    "compiler-forms-Os|gcc-Os|CLEAN_COMPILER_FORMS|||"
    "compiler-forms-clang-Os|clang-Os|CLEAN_COMPILER_FORMS|-||"
    # At -O3, GCC splits a function's paths by the conditions it chose names by, and unrolls.
    "compiler-forms-O3|gcc-O3|CLEAN_COMPILER_FORMS|||"
    "compiler-forms-clang-O3|clang-O3|CLEAN_COMPILER_FORMS|-||"
    "kernel-forms|gcc|CLEAN_KERNEL_FORMS|||"
    # objtool is not asked: clang 14 has no return thunks.
    "kernel-forms-clang|clang|CLEAN_KERNEL_FORMS|-||"
    "kernel-forms-clang-data|clang-data|CLEAN_KERNEL_FORMS||return-thunk sls|"
)
section_slips=(
    "init-code|gcc|SLIP_INIT_CODE|section .init||"
    "constructor|gcc|SLIP_CONSTRUCTOR|section .init_array||"
    "writable-code|gcc|SLIP_WRITABLE_CODE|section .kzSlipPatch|objtool|"
    "per-cpu|gcc|SLIP_PER_CPU|section .data..percpu||"
    "module-information|gcc|SLIP_MODULE_INFORMATION|section .modinfo||"
    "module-sections|gcc|SLIP_MODULE_SECTIONS|section __versions;section .gnu.linkonce.this_module;section ___ksymtab+kzSlipAllocate;section .init.rodata||"
    "kernel-records|gcc|SLIP_KERNEL_RECORDS|section __ex_table;section .smp_locks|objtool|"
    "overaligned|gcc|SLIP_OVERALIGNED|aligned .bss||"
    "huge-section|gcc|SLIP_HUGE_SECTION|oversized .bss||"
    "large-sections|gcc|SLIP_LARGE_SECTIONS|oversized all loaded sections||"
)
symbol_slips=(
    "common|gcc|SLIP_COMMON|symbol-type kzSlipShared|kbuild|"
    "indirect-function|gcc|SLIP_INDIRECT_FUNCTION|symbol-type kzSlipPicked||"
    "thread-local|gcc|SLIP_THREAD_LOCAL|symbol-type calls|section segment relocation|"
    "code-in-data|gcc|SLIP_CODE_IN_DATA|misplaced kzSlipInData|relocation|"
    "device-table|gcc|SLIP_DEVICE_TABLE|defined-name __mod_pci__kzSlip_device_table;modpost sizeof(struct pci_device_id)||defined-name __mod_pci__kzSlip_device_table"
    "kernel-layer-defined|gcc|SLIP_KERNEL_LAYER_DEFINED|defined-name nKZKAL100_free||"
    "weak-undefined|gcc|SLIP_WEAK_UNDEFINED|weak-undefined nKZKAL100_getThreadHandle||"
    "stray-symbol|gcc|SLIP_STRAY_SYMBOL|undefined kzvornStrayHelper||"
    "kernel-data|gcc|SLIP_KERNEL_DATA|undefined jiffies||"
    "soft-float|clang|SLIP_SOFT_FLOAT|soft-float __divdf3|return-thunk sls|"
    "gpl-only|gcc|SLIP_GPL_ONLY|modpost GPL-only symbol 'ktime_get';undefined ktime_get||"
    "gpl-only-and-stray|gcc|SLIP_GPL_ONLY_AND_STRAY|undefined kzvornStrayHelper;undefined ktime_get;modpost GPL-only symbol 'ktime_get'||"
)
reference_slips=(
    "address-in-32-bits|gcc|SLIP_ADDRESS_IN_32_BITS|relocation kzSlipTally||"
    "absolute-call|gcc|SLIP_ABSOLUTE_CALL|reference kzSlipAbsolute|objtool|"
    "call-into-data|gcc|SLIP_CALL_INTO_DATA|reference kzSlipCallData|objtool|"
    "store-into-code|gcc|SLIP_STORE_INTO_CODE|store kzSlipPatch||"
    "past-start|gcc|SLIP_PAST_START|reference nKZKAL100_free+0x1||"
    "half-pointer|gcc|SLIP_HALF_POINTER|relocation R_X86_64_32S (kzSlipAllocate)||"
)
instruction_slips=(
    "indirect-branch|gcc|SLIP_INDIRECT_BRANCH|thunks||"
    "sse-float|gcc|SLIP_SSE_FLOAT|float kzSlipScale||"
    "amx|gcc|SLIP_AMX|float kzSlipTile||"
    "vector-state|gcc|SLIP_VECTOR_STATE|float kzSlipUpperHalves;float kzSlipRestoreState||"
    "prefixed-x87|gcc|SLIP_PREFIXED_X87|float kzSlipControlWord||"
    "canary-elsewhere|gcc|SLIP_CANARY_ELSEWHERE|segment kzSlipUserCanary;segment kzSlipCanaryStore||"
    "far-pointer|gcc|SLIP_FAR_POINTER|segment kzSlipFarPointer||"
    "system-call|gcc|SLIP_SYSTEM_CALL|syscall kzSlipProcess|objtool|"
    "privileged|gcc|SLIP_PRIVILEGED|privileged kzSlipWriteMsr||"
    "system|gcc|SLIP_SYSTEM|system kzSlipLoadDs||"
    "trap|gcc|SLIP_TRAP|trap kzSlipBreak|unreachable|"
    "extension|gcc|SLIP_EXTENSION|extension kzSlipShift;extension kzSlipCount||"
    "undecodable|gcc|SLIP_UNDECODABLE|undecodable kzSlipUnknown|objtool|"
    "mid-instruction|gcc|SLIP_MID_INSTRUCTION|mid-instruction kzSlipHidden|objtool objtool-exit privileged unreachable|"
    "unlisted|gcc|SLIP_UNLISTED|unlisted kzSlipTranslate||"
)
stack_slips=(
    "large-frame|gcc|SLIP_LARGE_FRAME|frame kzSlipLargeFrame||"
    "variable-length|gcc|SLIP_VARIABLE_LENGTH_ARRAY|frame kzSlipVariableLength|stack-pointer|"
    "realigned-frame|gcc|SLIP_REALIGNED_FRAME|frame kzSlipAlignedLarge||"
    "realigned-frame-clang|clang|SLIP_REALIGNED_FRAME|frame kzSlipAlignedLarge|return-thunk sls|"
    "no-figures|bare||-|unmeasured|frame no-figures"
    "stale-figures|stale|SLIP_LARGE_FRAME|-|stack-pointer unmeasured|frame kzSlipLargeFrame"
    "frame-at-limit|gcc=$frame_limit||-||"
    "frame-over-limit|gcc=$((frame_limit + 8))||-||frame kzSlipAllocate"
    "stack-moved|gcc|SLIP_STACK_MOVED|stack-pointer kzSlipScratch||"
    "stack-pushed|gcc|SLIP_STACK_PUSHED|stack-pointer kzSlipPushed||"
    "stack-set|gcc|SLIP_STACK_SET|stack-pointer kzSlipOwnStack||"
    "below-stack|gcc|SLIP_BELOW_STACK|stack-pointer kzSlipRedZone||"
    "below-copy|gcc|SLIP_BELOW_COPY|stack-pointer kzSlipBelowCopy||"
    "mid-function|gcc|SLIP_MID_FUNCTION|mid-function kzSlipIntoMiddle|objtool unreachable|"
    "call-chain|gcc|SLIP_CALL_CHAIN|deep-chain kzSlipChain4||"
    "untyped-code|gcc|SLIP_UNTYPED_CODE|unmeasured kzSlipUntyped;code-symbol kzSlipUntyped||"
    "sizeless-function|gcc|SLIP_SIZELESS_FUNCTION|code-symbol kzSlipSizeless|frame unmeasured objtool|"
    "absolute-function|gcc|SLIP_ABSOLUTE_FUNCTION|code-symbol kzSlipFixed||"
    "resized-alias|gcc|SLIP_RESIZED_ALIAS|code-symbol kzSlipShorter||"
    "moved-function|gcc|SLIP_MOVED_FUNCTION|mid-function kzSlipInner|frame unmeasured objtool|"
    "unreachable|gcc|SLIP_UNREACHABLE|unreachable kzSlipAfterTrap|objtool|"
    "mutual-recursion|gcc|SLIP_MUTUAL_RECURSION|recursion kzSlipEven||"
    "lookalike-recursion|gcc|SLIP_LOOKALIKE_RECURSION|recursion kzhtl::Set<int>::destroySubtree||"
    "declared-pair|gcc|SLIP_DECLARED_PAIR|recursion kzhtl::Map<short, int>::destroySubtree||"
)
# What registers and frame slots hold: an address of constants reaching a store by each route (a
# label only a computed goto reaches among them, a table read by entry, a local's address kept where
# a load or a later call reaches it, a condition tested far from the choice, an entry of an array of
# structures, a local array's entry not written again after a store at an index, or copied by a
# count not known, a local pointer or index changed in its slot, a condition at 64 bits of a value
# whose high half is known, names chosen past a switch and a loop, an object walked past its end, a
# structure passed by value written at an index of either sign, a local array copied again from its
# initialiser, a constant table's record read by an index that reaches past its end), and
# callee-saved registers not given back; by GCC and clang (whose objects lack the return thunks).
routes="store kzSlipSpilled;store kzSlipExchanged;store kzSlipPopped;store kzSlipChosen;store kzSlipThroughTable;store kzSlipCleared"
routes+=";store kzSlipWalkedTable;store kzSlipStructures;store kzSlipLocalArray;store kzSlipIndexedTail"
calls="store kzSlipPickedByCallee;store kzSlipReturned;store kzSlipCopied;store kzSlipThroughGlobal;store kzSlipGivenBack"
calls+=";store kzSlipSignExtended;store kzSlipKeptByCallee;store kzSlipRenamedLater;store kzSlipListed;store kzSlipCaptured"
saved="callee-saved kzSlipSwapped;callee-saved kzSlipUnsaved;callee-saved kzSlipClearedSave;callee-saved kzSlipFilledSave"
saved+=";callee-saved kzSlipReadSave"
tables="store kzSlipRenamed;store kzSlipLabelled;store kzSlipMarkedFromOther"
tables+=";store kzSlipTaggedFromOther;store kzSlipCountLabel;store kzSlipRanLabel;store kzSlipChose;store kzSlipKeyedFromOther"
tables+=";store kzSlipKeyBoundAbove;store kzSlipKeyWritten"
from_end="store kzSlipFromEnd;store kzSlipEndLess;store kzSlipEndNegated"
conditions="store kzSlipMasked;store kzSlipBig;store kzSlipTwoConditions;store kzSlipKeptBool;store kzSlipSpelled"
conditions+=";store kzSlipKeptCondition;store kzSlipShiftedBool"
far_conditions="store kzSlipNarrowed;store kzSlipNarrowedOdd;store kzSlipFarFlags;store kzSlipFarFlagsPushed"
far_conditions+=";store kzSlipFarFlagsCleared"
joined_conditions="store kzSlipSwitchedFour;store kzSlipSwitchedFive;store kzSlipSwitchedInLoop;store kzSlipLoopChosen"
joined_conditions+=";store kzSlipMovesChosen;store kzSlipTurnChosen"
entries="store kzSlipIdNames;store kzSlipNameIds;store kzSlipRecords;store kzSlipPorts;store kzSlipStepped"
entries+=";store kzSlipRecordsUntil"
writes="store kzSlipRewrittenRead;store kzSlipRewrittenSeen;store kzSlipMovedEntries;store kzSlipCopiedEntries"
writes+=";store kzSlipLayerCopiedEntries;store kzSlipMovedInSlot;store kzSlipSought;store kzSlipSoughtFrom"
writes+=";store kzSlipBumpedIndex;store kzSlipWalkedDown"
arguments="store kzSlipSeventhCaller;store kzSlipPassedCaller;store kzSlipEighthCaller;store kzSlipFieldCaller"
arguments+=";store kzSlipPointersCaller;store kzSlipIndexedCopy"
wide_conditions="store kzSlipWideMasked;store kzSlipWideSwitchedFour;store kzSlipWideMovesThree;store kzSlipWideMovesInLoop"
wide_conditions+=";store kzSlipThreeNames;store kzSlipThreeNamesSwitchFirst;store kzSlipThreeNamesTwoLoops"
wide_conditions+=";store kzSlipFourNames"
# (GCC lays the table of literals out before the object walked past its end, which the walk then
# never reaches: clang's objects alone walk into it.)
moved="store kzSlipRemainderArgument;store kzSlipDifferenceArgument;store kzSlipRefilled;store kzSlipRefilledEight"
moved+=";store kzSlipSignArgument;store kzSlipNegativeArgument"
# (A record's counter, of a table indexed past its end by a 32-bit value, a byte, a mask, a remainder
# or a larger count.)
indexed="store kzSlipLabelAtIndex;store kzSlipLabelAtMask;store kzSlipRunAtByte;store kzSlipRunAtThird"
indexed+=";store kzSlipRunBelowCount;store kzSlipRecordAtIndex;store kzSlipRecordAtThird;store kzSlipWideAtIndex"
indexed+=";store kzSlipWideAtLowByte;store kzSlipWideAtFifth"
# (Of a table indexed below its count at the index's width, another table's literals after it; of
# one whose record's fields an index shifted by 3 reads as base and index.)
counted="store kzSlipLabelBelowCount;store kzSlipLabelByteBelowCount;store kzSlipLabelSignedBelowCount"
counted+=";store kzSlipNamedAtIndex"
value_slips=(
    "store-routes|gcc|SLIP_STORE_ROUTES|$routes||"
    "store-routes-clang|clang|SLIP_STORE_ROUTES|$routes|return-thunk sls|"
    "store-calls|gcc|SLIP_STORE_CALLS|$calls||"
    "store-calls-clang|clang|SLIP_STORE_CALLS|$calls|return-thunk sls|"
    "store-from-end|gcc|SLIP_STORE_FROM_END|$from_end||"
    "store-from-end-clang|clang|SLIP_STORE_FROM_END|$from_end|return-thunk sls|"
    "store-conditions|gcc|SLIP_STORE_CONDITIONS|$conditions||"
    "store-conditions-clang|clang|SLIP_STORE_CONDITIONS|$conditions|return-thunk sls|"
    "store-far-conditions|gcc|SLIP_STORE_FAR_CONDITIONS|$far_conditions||"
    "store-far-conditions-clang|clang|SLIP_STORE_FAR_CONDITIONS|$far_conditions|return-thunk sls|"
    "store-joined-conditions|gcc|SLIP_STORE_JOINED_CONDITIONS|$joined_conditions||"
    "store-joined-conditions-clang|clang|SLIP_STORE_JOINED_CONDITIONS|$joined_conditions|return-thunk sls|"
    "store-tables|gcc|SLIP_STORE_TABLES|$tables||"
    "store-tables-clang|clang|SLIP_STORE_TABLES|$tables|return-thunk sls|"
    "store-entries|gcc|SLIP_STORE_ENTRIES|$entries||"
    "store-entries-clang|clang|SLIP_STORE_ENTRIES|$entries|return-thunk sls|"
    "store-writes|gcc|SLIP_STORE_WRITES|$writes||"
    "store-writes-clang|clang|SLIP_STORE_WRITES|$writes|return-thunk sls|"
    "store-arguments|gcc|SLIP_STORE_ARGUMENTS|$arguments||"
    "store-arguments-clang|clang|SLIP_STORE_ARGUMENTS|$arguments|return-thunk sls|"
    # Each at -O2, -O3 and -Os by GCC, -O2 and -O3 by clang (and -Os, whose copy is rep movsq).
    "store-wide-conditions|gcc|SLIP_STORE_WIDE_CONDITIONS|$wide_conditions||"
    "store-wide-conditions-O3|gcc-O3|SLIP_STORE_WIDE_CONDITIONS|$wide_conditions||"
    "store-wide-conditions-Os|gcc-Os|SLIP_STORE_WIDE_CONDITIONS|$wide_conditions||"
    "store-wide-conditions-clang|clang|SLIP_STORE_WIDE_CONDITIONS|$wide_conditions|return-thunk sls|"
    "store-wide-conditions-clang-O3|clang-O3|SLIP_STORE_WIDE_CONDITIONS|$wide_conditions|return-thunk sls|"
    "store-moved|gcc|SLIP_STORE_MOVED|$moved||"
    "store-moved-O3|gcc-O3|SLIP_STORE_MOVED|$moved||"
    "store-moved-Os|gcc-Os|SLIP_STORE_MOVED|$moved||"
    "store-moved-clang|clang|SLIP_STORE_MOVED|$moved;store kzSlipWalkedPast|return-thunk sls|"
    "store-moved-clang-O3|clang-O3|SLIP_STORE_MOVED|$moved;store kzSlipWalkedPast|return-thunk sls|"
    "store-moved-clang-Os|clang-Os|SLIP_STORE_MOVED|$moved;store kzSlipWalkedPast|return-thunk sls|"
    "store-indexed|gcc|SLIP_STORE_INDEXED|$indexed||"
    "store-indexed-O3|gcc-O3|SLIP_STORE_INDEXED|$indexed||"
    "store-indexed-Os|gcc-Os|SLIP_STORE_INDEXED|$indexed||"
    "store-indexed-clang|clang|SLIP_STORE_INDEXED|$indexed|return-thunk sls|"
    "store-indexed-clang-O3|clang-O3|SLIP_STORE_INDEXED|$indexed|return-thunk sls|"
    "store-counted|gcc|SLIP_STORE_COUNTED|$counted||"
    "store-counted-O3|gcc-O3|SLIP_STORE_COUNTED|$counted||"
    "store-counted-Os|gcc-Os|SLIP_STORE_COUNTED|$counted||"
    "store-counted-clang|clang|SLIP_STORE_COUNTED|$counted|return-thunk sls|"
    "store-counted-clang-O3|clang-O3|SLIP_STORE_COUNTED|$counted|return-thunk sls|"
    "store-in-cold-part|gcc|SLIP_STORE_IN_COLD_PART|store kzSlipRarely.cold||"
    "store-chosen-slot|gcc|SLIP_STORE_CHOSEN_SLOT|store kzSlipChosenSlot||"
    "store-chosen-slot-clang|clang|SLIP_STORE_CHOSEN_SLOT|store kzSlipChosenSlot|return-thunk sls|"
    # objtool finds the label unreachable: it takes the jump for a tail call.
    "computed-goto|gcc|SLIP_COMPUTED_GOTO|store kzSlipComputedGoto|objtool|"
    "callee-saved|gcc|SLIP_CALLEE_SAVED|$saved||"
    "callee-saved-clang|clang|SLIP_CALLEE_SAVED|$saved|return-thunk sls|"
)
cases=("${clean_cases[@]}" "${section_slips[@]}" "${symbol_slips[@]}" "${reference_slips[@]}" "${instruction_slips[@]}" "${stack_slips[@]}" "${value_slips[@]}")
# A symbol the installed kernel exports to every licence in a namespace, when it has one.
kernel=$(scripts/kernel-flags.sh --find 2>/dev/null || true)
namespaced=$(awk -F'\t' '$4 == "EXPORT_SYMBOL" && $5 != "" { print $2, $5; exit }' "${kernel:-/dev/null}/Module.symvers" 2>/dev/null || true)
if [ -n "$namespaced" ]; then
    read -r symbol namespace <<<"$namespaced"
    cases+=("namespace|gcc|SLIP_NAMESPACE_SYMBOL=$symbol|modpost from namespace $namespace, but does not import it;undefined $symbol||")
fi

# The key of a reason, into key_found: that of the longest heading that starts it, whole. The
# helpers here set variables rather than print: a command substitution is a process, and the
# reasons of some eighty objects are judged.
key_of() {
    local key
    key_found=
    for key in "${!headings[@]}"; do
        local heading=${headings[$key]}
        if [[ $1 == "$heading" || $1 == "$heading:"* || $1 == "$heading "* ]] &&
            { [ -z "$key_found" ] || [ ${#heading} -gt ${#headings[$key_found]} ]; }; then
            key_found=$key
        fi
    done
}
# Judges the reasons a check gave OBJECT, one a line on standard input, against the reasons the
# case MUST give and the keys it MAY give besides.
judge_reasons() {  # check object must may
    local given='' key reason entry word found given_key keys=" $4 "
    # "KEY<tab>REASON" a line.
    while IFS= read -r reason; do
        key_of "$reason"
        given+=$key_found$'\t'$reason$'\n'
    done
    while IFS= read -r entry; do
        [ -z "$entry" ] || keys+="${entry%% *} "
    done <<<"${3//;/$'\n'}"
    while IFS=$'\t' read -r key reason; do
        [ -n "$reason" ] || continue
        if [ -z "$key" ]; then
            problem "$1 gives $2 a reason no heading names: $reason"
        elif [[ $keys != *" $key "* ]]; then
            problem "$1 fails $2 for another reason too: $reason"
        fi
    done <<<"$given"
    while IFS= read -r entry; do
        [ -n "$entry" ] || continue
        key=${entry%% *}
        word=${entry#"$key"}
        word=${word# }
        found=0
        while IFS=$'\t' read -r given_key reason; do
            [ "$given_key" != "$key" ] || [[ $reason != *"$word"* ]] || found=1
        done <<<"$given"
        [ "$found" -eq 1 ] || problem "$1 must fail $2 with ${headings[$key]:-$key}${word:+, naming $word}"
    done <<<"${3//;/$'\n'}"
}
# The entries of LIST, parted by SEPARATOR, whose key (the first word) is a class of the judge's,
# into among: those of MUST (";") or MAY (" ").
classes_among() {  # separator list
    local entry kept=() IFS=$1
    while IFS= read -r entry; do
        [ -z "$entry" ] || [ -z "${classes[${entry%% *}]:-}" ] || kept+=("$entry")
    done <<<"${2//"$1"/$'\n'}"
    among="${kept[*]}"
}

# Every class has a slip; the cases that slip are counted.
declare -A slipped=()
slips=0
for entry in "${cases[@]}"; do
    IFS='|' read -r _ _ _ must _ symbols <<<"$entry"
    while IFS= read -r one; do
        [ -z "$one" ] || slipped[${one%% *}]=1
    done <<<"$(printf '%s\n%s\n' "${must//;/$'\n'}" "${symbols//;/$'\n'}")"
    [ -z "$must$symbols" ] || [ "$must$symbols" = - ] || slips=$((slips + 1))
done
for key in "${!classes[@]}"; do
    [ -n "${slipped[$key]:-}" ] || problem "no slip of the class $key (${headings[$key]})"
done

# Compiled on every core, past any compiler cache, which gives back an object without GCC's
# call-graph file; a slip's compile may warn (the assembler of a section's flags), shown only when
# it fails.
compile() {  # object compiler macro
    local compile
    case $2 in
        gcc | gcc=*) compile=("${gcc[@]}") ;;
        gcc-Os) compile=("${gcc[@]}" -Os) ;;
        gcc-O3) compile=("${gcc[@]}" -O3) ;;
        bare | stale) compile=("${bare[@]}") ;;
        clang) compile=("${clang[@]}") ;;
        clang-Os) compile=("${clang[@]}" -Os) ;;
        clang-O3) compile=("${clang[@]}" -O3) ;;
        clang-data) compile=("${clang[@]}" -fdata-sections) ;;
    esac
    CCACHE_DISABLE=1 "${compile[@]}" ${3:+"-D$3"} -c "$here/slips.cc" -o "$work/$1.o" 2>"$work/$1.compile" ||
        : >"$work/$1.failed"
}
jobs=0
compiles=()
processors=$(nproc)
for entry in "${cases[@]}"; do
    IFS='|' read -r object compiler macro _ <<<"$entry"
    compile "$object" "$compiler" "$macro" &
    compiles+=("$!")
    jobs=$((jobs + 1))
    if [ "$jobs" -ge "$processors" ]; then
        wait -n
        jobs=$((jobs - 1))
    fi
done
# By their ids: a bare wait would wait for the writer of this script's output too (common.sh).
wait "${compiles[@]}"
objects=()
for entry in "${cases[@]}"; do
    IFS='|' read -r object compiler _ must _ <<<"$entry"
    if [ -e "$work/$object.failed" ]; then
        cat "$work/$object.compile" >&2
        echo "kernel-module self-test: $object.o does not compile" >&2
        exit 1
    fi
    if [ "$compiler" = stale ]; then
        cp "$work/clean.ci" "$work/$object.ci"
    elif [[ $compiler == gcc=* ]]; then
        sed -i -E "/title: \"kzSlipAllocate\"/ s/[0-9]+ bytes \(/${compiler#gcc=} bytes (/" "$work/$object.ci"
        grep -q "title: \"kzSlipAllocate\".*[^0-9]${compiler#gcc=} bytes (" "$work/$object.ci" ||
            problem "$object.ci: no figure of kzSlipAllocate to make ${compiler#gcc=} bytes"
    fi
    [ "$must" = - ] || objects+=("$object.o")
done

# The harmless forms carry kbuild's hardening as the driver's object does: the stack protector's
# canary read and checked (which strong protection gives the forms' local arrays) and locals zeroed.
for object in kernel-forms kernel-forms-clang; do
    [[ $(objdump -d "$work/$object.o") == *'%gs:0x28'* ]] ||
        problem "$object.o holds no stack protector's canary: the kernel compile leaves -fstack-protector-strong out"
done
for compiler in gcc clang; do
    declare -n flags=$compiler
    [[ " ${flags[*]} " == *" -ftrivial-auto-var-init=zero "* ]] ||
        problem "the kernel compile by $compiler leaves -ftrivial-auto-var-init=zero out"
    unset -n flags
done

# The symbol check, one object at a time, while the kernel-module check runs: "HEADING<tab>DETAIL"
# for each finding it prints, or its one line when the object passes.
for entry in "${cases[@]}"; do
    IFS='|' read -r object _ _ _ _ symbols <<<"$entry"
    [ "$symbols" != - ] || continue
    set +e
    (cd "$work" && "$root/scripts/check-driver-symbols.sh" "$object.o") >"$work/$object.symbols" 2>&1
    echo $? >"$work/$object.symbols-status"
    set -e
done &
symbol_checks=$!

set +e
(cd "$work" && "$root/scripts/check-kernel-module.sh" "${objects[@]}") >"$work/check.log" 2>&1
status=$?
set -e
wait "$symbol_checks" || problem "the symbol checks stopped with $?"
[ "$status" -eq 1 ] || problem "the kernel-module check exited with $status, not 1 (some objects fail)"

# Each object's verdict: the first line that gives one.
declare -A verdicts=()
while IFS= read -r line; do
    if [[ $line =~ ^([^:]*)\.o:\ (passed|FAILED:\ ) ]] && [ -z "${verdicts[${BASH_REMATCH[1]}]+given}" ]; then
        verdicts[${BASH_REMATCH[1]}]=$line
    fi
done <"$work/check.log"
for entry in "${cases[@]}"; do
    IFS='|' read -r object _ _ must may symbols <<<"$entry"
    if [ "$must" != - ]; then
        verdict=${verdicts[$object]:-}
        echo "${verdict:-$object.o: no verdict}"
        if [ -z "$verdict" ]; then
            problem "check-kernel-module.sh gives $object.o no verdict"
        elif [ -z "$must$may" ]; then
            [ "$verdict" = "$object.o: passed" ] || problem "check-kernel-module.sh must pass $object.o"
        elif [ "$verdict" = "$object.o: passed" ]; then
            [ -z "$must" ] || problem "check-kernel-module.sh passes $object.o, which must fail with: $must"
        else
            # Reasons are parted by "; ", which a reason's own findings may hold too.
            reasons=()
            given=${verdict#"$object.o: FAILED: "}
            while IFS= read -r part; do
                key_of "$part"
                if [ ${#reasons[@]} -gt 0 ] && [ -z "$key_found" ]; then
                    reasons[-1]+="; $part"
                else
                    reasons+=("$part")
                fi
            done <<<"${given//; /$'\n'}"
            printf -v reason_lines '%s\n' "${reasons[@]}"
            judge_reasons check-kernel-module.sh "$object.o" "$must" "$may" <<<"${reason_lines%$'\n'}"
        fi
    fi
    [ "$symbols" != - ] || continue
    log=$work/$object.symbols
    if [ "$must" = - ]; then
        echo "$object.o (the symbol check): $(head -n 2 "$log" | tr '\n' ' ' | sed 's/ $//')"
        must=
    fi
    [ -n "$symbols" ] || { classes_among ';' "$must"; symbols=$among; }
    read -r symbols_status <"$work/$object.symbols-status"
    if [ -z "$symbols" ]; then
        [ "$symbols_status" -eq 0 ] ||
            problem "check-driver-symbols.sh must pass $object.o (exit $symbols_status); printed: $(head -c 300 "$log" | tr '\n' ' ')"
    elif [ "$symbols_status" -ne 1 ]; then
        problem "check-driver-symbols.sh must fail $object.o (exit $symbols_status); printed: $(head -c 300 "$log" | tr '\n' ' ')"
    else
        classes_among ' ' "$may"
        # "NAME has HEADING:" and its findings, each "  DETAIL": a reason "HEADING: DETAIL" each.
        awk -v name="$object.o has " '
            index($0, name) == 1 && /:$/ { heading = substr($0, length(name) + 1); sub(/:$/, "", heading); next }
            heading != "" && /^  / { print heading ": " substr($0, 3) }' "$log" |
            judge_reasons check-driver-symbols.sh "$object.o" "$symbols" "$among"
    fi
done

if [ "$problems" -ne 0 ]; then
    echo "== the kernel-module check's output" >&2
    cat "$work/check.log" >&2
    echo "kernel-module self-test: FAILED: $problems unmet expectations ($((SECONDS - start)) s)"
    exit 1
fi
echo "kernel-module self-test: passed: the checks pass the clean objects, name each of $slips slips, a class of findings each at least, refuse bad arguments ($((SECONDS - start)) s)"
