#!/usr/bin/env bash
# Usage: check-driver-symbols.sh [--] OBJECT
# Checks the driver's relocatable object (build-plain/kzvorn_driver.o) as kernel code for a module,
# without a kernel: kzvorn-objcheck judges every section, symbol, relocation and instruction, and
# the stack by the compiler's figures beside OBJECT, against what the driver's object may hold, and
# names anything else with its class (docs/kernel-object.md's tables of what is allowed and of the
# findings). An undefined symbol may only be a function the kernel layer's headers declare, LZ4's
# safe decompression, a memory primitive, the stack protector's failure or a branch thunk. OBJECT
# is found from the caller's folder ("--" before it ends the options, for a name that starts with
# "-"). The judge is build-plain/'s (built there first), or KZ_OBJCHECK when set.
# Prints one line when OBJECT passes, else "OBJECT has HEADING:" and its findings for each class, on
# standard error. Exits 0 when it passes, 1 when it does not, 2 on a bad argument (no such file,
# not a regular file, an empty file, not an ELF relocatable object, damaged...), refused before
# the judge is built.
set -euo pipefail
if [[ $0 = */* && ! -L $0 ]]; then source "${0%/*}/common.sh"; else source "$(dirname "$(readlink -f "$0")")/common.sh"; fi
take_arguments words "$@"
set -- "${words[@]}"
[ $# -eq 1 ] || refuse "takes one object, not $#"
refuse_non_object "$1"
objcheck_tool
objcheck_run -- "$1"
if [ "$objcheck_status" -eq 0 ]; then
    echo "$objcheck_report"
else
    echo "$objcheck_report" >&2
    [ "$objcheck_status" -eq 1 ] || fail "kzvorn-objcheck stopped with $objcheck_status"
    exit 1
fi
