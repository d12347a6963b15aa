#!/usr/bin/env bash
# Usage: check-driver-symbols.sh OBJECT
# Checks the driver's relocatable object (build-plain/kzvorn_driver.o) without a kernel. The driver
# reaches the outside world only through the kernel layer, LZ4's safe decompression, the memory
# primitives the compiler may emit and the kernel's thunks for indirect branches and returns
# (retpolines and return thunks): its undefined symbols are only kernel-layer functions (nKZKAL...),
# LZ4_decompress_safe, memcpy, memset, memmove, memcmp and those thunks. A module has no
# thread-local storage, and its code touches neither %fs nor %gs (no stack protector), loads no far
# pointer into them (lfs, lgs) and makes no system calls; kernel code is not position independent,
# so no reference may go through a global offset table, and every relocation of a loaded section is
# one the module loader applies; it uses no floating point or vector state (soft-float helpers, x87,
# MMX, SSE, AVX, AMX or XSAVE instructions, known by their registers or by name after any prefix:
# vzeroupper, xrstor, ldmxcsr, emms...) and no instruction of an extension beyond the x86-64
# baseline the kernel assumes (BMI1, BMI2, ADX, MOVBE, POPCNT, LZCNT, SSE4.2's crc32, RDRAND, APX's
# registers and the like, each named, and bytes objdump cannot decode; tzcnt is the bytes of rep bsf
# and passes); it has no common symbols or indirect functions, no writable and executable section,
# and keeps functions in executable sections and variables out of them; the module loader runs no
# static constructors, so it has no constructor sections; and no function's stack frame is above
# 2,048 bytes or dynamic (a variable-length array or alloca), by the figures the compiler wrote
# beside OBJECT (OBJECT without its suffix, .ci from GCC's -fcallgraph-info=su or .su from clang's
# -fstack-usage; build-plain/ writes kzvorn_driver.ci), which must cover every function. Nor does
# its code move the stack pointer further down than those figures allow, set it from anything but
# itself or a copy of it (a frame pointer), or touch memory below it (kernel code has no red zone);
# its pushes count with its moves, along its code (a push in a loop counted once). By those figures
# no chain of direct calls, read from the code (a tail call is a call; calls through a pointer are
# not followed), takes more than 8,192 bytes of stack, and no function recurses, itself or through
# others, but those declared in scripts/object-checks.sh with why their depth is bounded (a declared
# recursion counts once in a chain). No section is aligned above a page (the module loader aligns to
# a page only), none is above 16 MiB nor the loaded ones above 32 MiB together, and none is one that
# the module's own build writes (.modinfo, __versions, .gnu.linkonce.this_module, .data..percpu...,
# __ksymtab..., ___ksymtab+..., __kcrctab..., .export_symbol, __param, __modver, .init.*, .exit.*),
# nor one whose records the kernel takes as true and acts on, which only its macros and objtool
# write (.altinstructions, .smp_locks, .parainstructions, the call, return and retpoline site lists,
# __jump_table, .static_call_sites, __ex_table, __bug_table, .orc_*, probe, trace and live-patch
# lists). OBJECT is found from the caller's folder.
# Prints one line when all hold (with the largest frame and the deepest chain), else the first that
# breaks on standard error. Exits 0 when all hold, 1 when one does not, 2 on a bad argument.
set -euo pipefail
source "$(dirname "$(readlink -f "$0")")/common.sh"
# shellcheck source=scripts/object-checks.sh
source "$root/scripts/object-checks.sh"
take_arguments words "$@"
[ $# -eq 1 ] || refuse "takes one object, not $#"
object=$1
problem=$(object_problem "$object")
[ -z "$problem" ] || refuse "$object: $problem"
name=$(basename "$object")

fail() {
    echo "$name has $1:" >&2
    sed 's/^/  /' <<<"$2" >&2
    exit 1
}
allowed='^(nKZKAL[0-9]+_[A-Za-z0-9_]+|LZ4_decompress_safe|memcpy|memset|memmove|memcmp|__x86_indirect_thunk_[a-z0-9]+|__x86_return_thunk)$'
# Before the undefined symbols: the assembler marks thread-local references with an undefined
# _GLOBAL_OFFSET_TABLE_, and a stack protector calls __stack_chk_fail.
tls=$(thread_local_variables "$object")
[ -z "$tls" ] || fail "thread-local storage" "$tls"
instructions=$(instruction_problems "$object")
segment=$(of_kind segment <<<"$instructions")
[ -z "$segment" ] || fail "${instruction_kinds[segment]} in these functions" "$segment"
undefined=$(nm -u "$object" | awk '{print $NF}')
soft_float=$(soft_float_helpers <<<"$undefined")
[ -z "$soft_float" ] || fail "floating point (soft-float helpers)" "$soft_float"
bad=$(grep -Ev "$allowed" <<<"$undefined" || true)
[ -z "$bad" ] || fail "undefined symbols outside the kernel layer" "$bad"
relocations=$(unloadable_relocations "$object")
got=$(got_relocations <<<"$relocations")
[ -z "$got" ] || fail "position-independent references (through the GOT)" "$got"
[ -z "$relocations" ] || fail "$unloadable_relocation" "$relocations"
float=$(of_kind float <<<"$instructions")
[ -z "$float" ] || fail "${instruction_kinds[float]} in these functions" "$float"
calls=$(of_kind syscall <<<"$instructions")
[ -z "$calls" ] || fail "${instruction_kinds[syscall]} in these functions" "$calls"
extensions=$(of_kind extension <<<"$instructions")
[ -z "$extensions" ] || fail "${instruction_kinds[extension]} in these functions" "$extensions"
layout=$(layout_problems "$object")
for kind in common ifunc writable-code misplaced; do
    found=$(of_kind "$kind" <<<"$layout")
    [ -z "$found" ] || fail "${layout_kinds[$kind]}" "$found"
done
sections=$(section_problems "$object")
for kind in aligned oversized module trusted; do
    found=$(of_kind "$kind" <<<"$sections")
    [ -z "$found" ] || fail "${section_kinds[$kind]}" "$found"
done
constructors=$(constructor_sections "$object")
[ -z "$constructors" ] || fail "static constructor sections" "$constructors"
frames=$(stack_frame_problems "$object")
[ -z "$frames" ] || fail "stack frames a kernel stack cannot hold, or no figures for them" "$frames"
stack=$(stack_pointer_problems "$object")
[ -z "$stack" ] || fail "$stack_pointer_finding" "$stack"
largest=$(stack_frame_problems "$object" largest)
chains=$(call_chains "$object")
for kind in deep recursion unmeasured; do
    found=$(of_kind "$kind" <<<"$chains")
    [ -z "$found" ] || fail "${chain_kinds[$kind]}" "$found"
done
deepest=$(of_kind deepest <<<"$chains")
read -r deepest_bytes deepest_count deepest_chain <<<"$deepest"
echo "$name: $(grep -c . <<<"$undefined") undefined symbols, all allowed, no thread-local storage, no %fs or %gs access, no GOT references or relocations the module loader cannot apply, no floating point, no system calls, no instructions beyond the x86-64 baseline, no common symbols, indirect functions or misplaced code or data, no section aligned above a page, too large, of the module's own build or of records the kernel acts on, no static constructors, no stack frame above $kernel_frame_limit_shown bytes or dynamic${largest:+ (the largest: ${largest%% *} bytes)}, the stack pointer moved within the frames only and never used below itself, no call chain above $kernel_chain_limit_shown bytes${deepest:+ (the deepest: $deepest_bytes bytes over $deepest_count functions, from $(sed -E 's/ -> .*//; s/ \([0-9,]+(, recursive)?\)$//' <<<"$deepest_chain"))} and no recursion but the declared"
