#!/usr/bin/env bash
# Usage: check-driver-symbols.sh OBJECT
# Checks the driver's relocatable object (build-plain/kzvorn_driver.o) as kernel code for a module,
# without a kernel: kzvorn-objcheck judges every section, symbol, relocation and instruction, and
# the stack by the compiler's figures beside OBJECT, against what the driver's object may hold, and
# names anything else with its class (the README's tables of what is allowed and of the findings).
# Without a kernel to ask, an undefined symbol may only be the kernel layer's, LZ4's safe
# decompression, a memory primitive or a branch thunk. OBJECT is found from the caller's folder.
# The judge is build-plain/'s (built there first), or KZ_OBJCHECK when set.
# Prints one line when OBJECT passes, else "OBJECT has FINDING:" and its findings for each class, on
# standard error. Exits 0 when it passes, 1 when it does not, 2 on a bad argument (the judge's
# reason: no such file, not an ELF relocatable object, damaged...).
set -euo pipefail
source "$(dirname "$(readlink -f "$0")")/common.sh"
take_arguments words "$@"
[ $# -eq 1 ] || refuse "takes one object, not $#"
objcheck_tool
set +e
report=$("$objcheck" "$1" 2>&1)
status=$?
set -e
case $status in
    0) echo "$report" ;;
    2) refuse "${report#kzvorn-objcheck: }" ;;
    *)
        echo "$report" >&2
        [ "$status" -eq 1 ] || echo "$script: kzvorn-objcheck stopped with $status" >&2
        exit 1 ;;
esac
