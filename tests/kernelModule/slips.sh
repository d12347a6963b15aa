#!/usr/bin/env bash
# Usage: tests/kernelModule/slips.sh
# The kernel-module check's own test. slips.cc is compiled with the flags CMake compiles the
# driver's kernel object with (build-plain/'s compilation database, build-plain/ configured when
# needed), once clean and once per slip (an indirect branch without the thunks, an undefined symbol
# neither kernel-layer nor exported by the kernel, a static constructor, SSE floating point,
# soft-float helpers from clang), and scripts/check-kernel-module.sh checks all the objects in one
# run against the installed kernel (it installs Debian's kernel headers when none are): the clean
# object must pass, and each slip must fail with the reason that names it and no other. Before
# that, each of the three check scripts must refuse bad arguments, and answer --help, before it
# does any work. Prints each object's verdict and a closing line; exits 1 when the check misjudges
# anything, 2 on a bad argument.
set -euo pipefail
source "$(dirname "$(readlink -f "$0")")/../../scripts/common.sh"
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
# clang, for the soft-float slip: the same flags where clang knows them; its retpolines under its
# own name. (clang 14 has no return thunks or straight-line-speculation hardening.)
clang_flags=()
for flag in "${gcc_flags[@]}"; do
    if [ "$flag" = -mindirect-branch=thunk-extern ]; then
        clang_flags+=(-mretpoline-external-thunk)
    elif clang++ -Werror "$flag" -x c++ -c /dev/null -o /dev/null 2>/dev/null; then
        clang_flags+=("$flag")
    fi
done

# OBJECT | COMPILER | SLIP MACRO | the reason the check must give | other reasons it may give
cases=(
    "clean|gcc|||"
    "indirect-branch|gcc|SLIP_INDIRECT_BRANCH|indirect branch without the retpoline thunks|"
    "stray-symbol|gcc|SLIP_STRAY_SYMBOL|undefined symbols neither kernel-layer nor exported by the kernel: kzvornStrayHelper|"
    "constructor|gcc|SLIP_CONSTRUCTOR|static constructors: .init_array|"
    "sse-float|gcc|SLIP_SSE_FLOAT|floating point: x87, MMX or SSE instructions in kzSlipScale|"
    "soft-float|clang|SLIP_SOFT_FLOAT|floating point: soft-float helpers __divdf3 __fixdfsi __floatsidf __muldf3|return without the return thunk;straight-line speculation: no int3 after a return or jump"
)
objects=()
for entry in "${cases[@]}"; do
    IFS='|' read -r object compiler macro _ _ <<<"$entry"
    if [ "$compiler" = gcc ]; then
        compile=("${words[0]}" "${gcc_flags[@]}")
    else
        compile=(clang++ "${clang_flags[@]}")
    fi
    "${compile[@]}" ${macro:+"-D$macro"} -c "$here/slips.cc" -o "$work/$object.o"
    objects+=("$object.o")
done

set +e
(cd "$work" && "$root/scripts/check-kernel-module.sh" "${objects[@]}") >"$work/check.log" 2>&1
status=$?
set -e
[ "$status" -eq 1 ] || problem "the check exited with $status, not 1 (some objects fail)"
for entry in "${cases[@]}"; do
    IFS='|' read -r object _ _ reason allowed <<<"$entry"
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
echo "kernel-module self-test: passed: the check passes the clean object, names each of $((${#cases[@]} - 1)) slips and refuses bad arguments ($((SECONDS - start)) s)"
