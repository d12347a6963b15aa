#!/usr/bin/env bash
# Usage: check-driver-symbols.sh OBJECT
# Checks the driver's relocatable object (build-plain/kzvorn_driver.o) without a kernel. The driver
# reaches the outside world only through the kernel layer, LZ4's safe decompression, the memory
# primitives the compiler may emit and the kernel's thunks for indirect branches and returns
# (retpolines and return thunks): its undefined symbols are only kernel-layer functions
# (nKZKAL...), LZ4_decompress_safe, memcpy, memset, memmove, memcmp and those thunks. Kernel code
# is not position independent, so no reference may go through a global offset table; it uses no
# floating point (soft-float helpers, x87, MMX or SSE instructions); and the module loader runs no
# static constructors, so it has no constructor sections. OBJECT is found from the caller's folder.
# Prints one line when all hold, else what breaks them on standard error. Exits 0 when all hold, 1
# when one does not, 2 on a bad argument.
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
undefined=$(nm -u "$object" | awk '{print $NF}')
soft_float=$(soft_float_helpers <<<"$undefined")
[ -z "$soft_float" ] || fail "floating point (soft-float helpers)" "$soft_float"
bad=$(grep -Ev "$allowed" <<<"$undefined" || true)
[ -z "$bad" ] || fail "undefined symbols outside the kernel layer" "$bad"
got=$(readelf -rW "$object" | awk '$3 ~ /^R_X86_64_.*GOT/ {print $3, $5}' | sort -u || true)
[ -z "$got" ] || fail "position-independent references (through the GOT)" "$got"
float=$(float_instruction_functions "$object")
[ -z "$float" ] || fail "floating point (x87, MMX or SSE instructions) in these functions" "$float"
constructors=$(constructor_sections "$object")
[ -z "$constructors" ] || fail "static constructor sections" "$constructors"
echo "$name: $(grep -c . <<<"$undefined") undefined symbols, all allowed, no GOT references, no floating point, no static constructors"
