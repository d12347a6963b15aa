#!/usr/bin/env bash
# Usage: kernel-flags.sh [KERNEL-BUILD-DIR]
#        kernel-flags.sh --find
#        kernel-flags.sh --check KERNEL-BUILD-DIR   (or --check=KERNEL-BUILD-DIR)
# Asks a kernel build tree's kbuild how it compiles and checks an external module's C file (a dry
# run: nothing is compiled) and prints two lines:
#   codegen: the x86-64 code-generation and hardening flags among its compiler flags
#   objtool: the objtool checks its configuration asks for on a module's object
# Without KERNEL-BUILD-DIR (found from the caller's folder), the running kernel's build tree, else
# the newest in /lib/modules/*/build (a tree with a Makefile, .config, include/config/auto.conf,
# Module.symvers and an executable tools/objtool/objtool). --find prints the build tree it would use
# instead (exit 1 when there is none); --check says why KERNEL-BUILD-DIR is not one, if it is not
# (exit 1), and does nothing else. Exits 1 when there is none or kbuild answers nothing usable (its
# make fails, or its recipe holds no compile with those flags or no objtool call), naming the tree
# and why; 2 on a bad argument.
set -euo pipefail
if [[ $0 = */* && ! -L $0 ]]; then source "${0%/*}/common.sh"; else source "$(dirname "$(readlink -f "$0")")/common.sh"; fi

# What kbuild reads of a kernel build tree to build and check an external module.
tree_files=(Makefile .config include/config/auto.conf Module.symvers tools/objtool/objtool)
# Why a folder is no kernel build tree ("no such folder", "not a kernel build tree: no .config",
# ...), nothing when it is one.
tree_problem() {
    local file
    [ -e "$1" ] || { echo "no such folder"; return; }
    [ -d "$1" ] || { echo "not a folder"; return; }
    for file in "${tree_files[@]}"; do
        [ -f "$1/$file" ] || { echo "not a kernel build tree: no $file"; return; }
    done
    [ -x "$1/tools/objtool/objtool" ] || echo "not a kernel build tree: tools/objtool/objtool is not executable"
}
is_kernel_tree() {
    [ -z "$(tree_problem "$1")" ]
}
find_kernel() {
    local candidate
    for candidate in "/lib/modules/$(uname -r)/build" $(ls -d /lib/modules/*/build 2>/dev/null | sort -rV); do
        if is_kernel_tree "$candidate"; then
            echo "$candidate"
            return 0
        fi
    done
    return 1
}

# --check=DIR is --check DIR, as the programs take an option's value: DIR is a tree whatever it
# looks like, and so is every word after "--".
options=()
trees=()
ended=0
for arg in "$@"; do
    case $ended:$arg in
        0:--) ended=1 ;;
        0:--check=*) options+=(--check); trees+=("${arg#--check=}") ;;
        0:-*) options+=("$arg") ;;
        *) trees+=("$arg") ;;
    esac
done
take_options none "--find --check" "${options[@]}"
if [ -n "${given[--find]:-}" ]; then
    [ -z "${given[--check]:-}" ] || refuse "--find and --check exclude each other"
    [ ${#trees[@]} -eq 0 ] || refuse "--find takes no argument: $(shown "${trees[0]}")"
    find_kernel
    exit
fi
[ ${#trees[@]} -le 1 ] || refuse "takes one kernel build tree, not ${#trees[@]}"
if [ -n "${given[--check]:-}" ]; then
    [ ${#trees[@]} -eq 1 ] || refuse "--check takes a kernel build tree"
    problem=$(tree_problem "${trees[0]}")
    [ -z "$problem" ] || fail "$(shown "${trees[0]}"): $problem"
    exit 0
fi
if [ ${#trees[@]} -eq 1 ]; then
    kdir=${trees[0]}
    problem=$(tree_problem "$kdir")
    [ -z "$problem" ] || refuse "$(shown "$kdir"): $problem"
else
    kdir=$(find_kernel) || fail "no kernel build tree in /lib/modules/*/build"
fi
# A tree that has the files but whose kbuild answers nothing usable: its make fails (the reason, its
# last line on standard error, on one line whatever bytes the tree's Makefiles put in it), or its
# recipe holds no compile or no objtool call.
unusable() {
    fail "$(shown "$kdir"): kbuild answers nothing usable: $(one_line "$1")"
}

work=$(mktemp -d)
on_exit 'rm -rf "$work"'
printf '#include <linux/module.h>\nMODULE_LICENSE("GPL");\n' >"$work/probe.c"
echo 'obj-m := probe.o' >"$work/Kbuild"
recipe=$(make -n -C "$kdir" M="$work" probe.o 2>"$work/errors") || {
    status=$?
    unusable "$(grep . "$work/errors" | tail -n 1 || echo "make exited with $status")"
}
# The recipe is one shell line: traps, the compile, then objtool on the object.
recipe=${recipe//;/$'\n'}
compile=$(grep -E -- "-c -o [^ ]*probe\.o [^ ]*probe\.c" <<<"$recipe" | head -n 1 || true)
objtool=$(sed -n 's|.*tools/objtool/objtool \(.*\) [^ ]*probe\.o *$|\1|p' <<<"$recipe" | head -n 1)

# Code generation: the machine options, the few -f options that decide layout and indirect
# branches, and the hardening every module gets: the stack protector (and where the canary lies),
# locals zeroed (clang before 16 behind a flag of its own), call-used registers and padding zeroed,
# null checks and signed overflow kept, no type-based aliasing, no stores the source does not make,
# stack probes as the kernel has them, inlining that spares the stack. Left out: C-only options,
# warnings, includes and defines, and ftrace's call sites (-pg, -mfentry, -mrecord-mcount,
# -fpatchable-function-entry): ld -r keeps one copy of each C++ inline function and template
# instance, and drops the code the others' records would point into.
codegen=()
for flag in $compile; do
    case $flag in
        -mfentry | -mrecord-mcount | -mnop-mcount) ;;
        -m* | -falign-* | -fcf-protection=* | -fno-jump-tables | -fno-asynchronous-unwind-tables) codegen+=("$flag") ;;
        -fstack-protector* | -fno-stack-protector | -ftrivial-auto-var-init=* | \
            -enable-trivial-auto-var-init-zero-knowing-it-will-be-removed-from-clang | -fzero-call-used-regs=* | \
            -fzero-init-padding-bits=* | -fno-delete-null-pointer-checks | -fno-strict-overflow | -fwrapv | \
            -fwrapv-pointer | -fno-strict-aliasing | -fno-allow-store-data-races | -fstack-check* | -fno-stack-check | \
            -fstack-clash-protection | -fno-stack-clash-protection | -fconserve-stack) codegen+=("$flag") ;;
    esac
done
[ ${#codegen[@]} -gt 0 ] || unusable "no compile of a module's C file with x86-64 code-generation flags"
[ -n "$objtool" ] || unusable "no objtool call on a module's object"
echo "codegen: ${codegen[*]}"
echo "objtool:" $objtool
