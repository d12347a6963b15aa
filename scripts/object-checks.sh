# shellcheck shell=bash
# Usage: source scripts/object-checks.sh
# Sourced by the checks of the kernel object (check-driver-symbols.sh, check-kernel-module.sh):
# what in a relocatable object kernel code must not carry, each printed one a line.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    source "$(dirname "$(readlink -f "$0")")/common.sh"
    refuse_run "$@"
fi

# Sections of static constructors (and destructors): a kernel module's loader runs them only in
# a kernel built with CONFIG_CONSTRUCTORS, and the driver runs its static initialisers from its own
# table.
constructor_sections() {
    readelf -SW "$1" | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\) .*/\1/p' |
        grep -E '^\.(init_array|preinit_array|ctors|fini_array|dtors)(\.|$)' | sort -u || true
}

# Of the symbol names on standard input, the compiler's soft-float helpers (__muldf3, __floatsidf,
# __fixdfsi, __extendsfdf2, __ltdf2, ...): floating point compiled without the FPU, which clang
# does under the kernel's flags. Integer helpers (__divti3, __muldi3) do not match.
soft_float_helpers() {
    local float='(hf|bf|sf|df|xf|tf)'
    grep -E "^__((add|sub|mul|div|neg|powi|eq|ne|ge|gt|le|lt|unord|cmp)${float}[23]|(extend|trunc)${float}${float}2|fix(uns)?${float}(si|di|ti)|float(un)?(si|di|ti)${float}|(mul|div)(hc|bc|sc|dc|xc|tc)3)$" || true
}

# What the code of OBJECT does that kernel code must not, one pass over it: "KIND FUNCTION
# (INSTRUCTION)" one a line, each function once per kind with its first such instruction,
# demangled. Read one kind with of_kind. The kinds:
#   float: x87, MMX, SSE, AVX(-512) or AMX registers or instructions (code compiled with other
#     flags than the kernel's, or a target attribute): the kernel saves none of that state for a
#     module;
#   segment: an access through %fs or %gs, or to their bases (a stack protector's canary, which
#     the driver is built without, thread-local or per-CPU data): in the kernel %fs is user space's
#     and %gs the kernel's per-CPU area, which the driver reaches only through the kernel layer;
#   syscall: a system call (syscall, sysenter, int $0x80), user space's way into the kernel.
instruction_problems() {
    objdump -d -w -C --no-show-raw-insn "$1" | awk -F'\t' '
        function found(kind) {
            if ((kind, name) in seen) return
            seen[kind, name] = 1; print kind " " name " (" instruction ")"
        }
        /^[0-9a-f]+ <.*>:$/ { name = substr($0, index($0, "<") + 1); sub(/>:$/, "", name); next }
        NF >= 2 && $1 ~ /^ *[0-9a-f]+:$/ {
            instruction = $2; gsub(/ +/, " ", instruction); mnemonic = instruction; sub(/ .*/, "", mnemonic)
            if ((mnemonic ~ /^f/ && mnemonic != "fs") || mnemonic ~ /^((ld|st)mxcsr|emms|(ld|st)tilecfg|tilerelease)$/ ||
                instruction ~ /%([xyz]mm[0-9]+|mm[0-7]|st|k[0-7]|tmm[0-7])([^a-z0-9]|$)/) found("float")
            if (mnemonic ~ /^([fg]s|swapgs|(rd|wr)[fg]sbase)$/ || instruction ~ /%[fg]s([^a-z0-9]|$)/) found("segment")
            if (mnemonic ~ /^(syscall|sysenter|sysexit[lq]?|sysret[lq]?)$/ || instruction ~ /^int \$0x80($| )/) found("syscall")
        }'
}

# Of the "KIND ..." lines on standard input (instruction_problems, layout_problems), those of KIND,
# without it.
of_kind() {
    sed -n "s/^$1 //p"
}

# The findings, as both checks name them.
# shellcheck disable=SC2034 # read by the checks that source this file
{
    declare -A instruction_kinds=(
        [float]="floating point or vector state (x87, MMX, SSE, AVX or AMX instructions)"
        [segment]="%fs or %gs access (a stack protector's canary, thread-local or per-CPU data)"
        [syscall]="system calls (syscall, sysenter or int \$0x80)"
    )
    unloadable_relocation="relocations the module loader cannot apply"
    declare -A layout_kinds=(
        [common]="common symbols, which the module loader refuses"
        [ifunc]="indirect functions (ifunc), whose resolver the module loader would call in their stead"
        [writable-code]="writable and executable sections, which the module loader refuses"
        [misplaced]="code outside executable sections or data in one"
    )
}

# Why NAME cannot be checked as an object (nothing when it can): missing, not a regular or
# readable file, or not a 64-bit ELF relocatable object.
object_problem() {
    local header
    if [ ! -e "$1" ]; then
        echo "no such file"
    elif [ ! -f "$1" ]; then
        echo "not a regular file"
    elif [ ! -r "$1" ]; then
        echo "not readable"
    else
        # The ELF magic, class 2 (64-bit), and e_type 1 (relocatable) at byte 16.
        header=$(od -An -tx1 -N18 "$1" | tr -d ' \n')
        [[ $header == 7f454c4602* && ${header:32:4} == 0100 ]] || echo "not a 64-bit ELF relocatable object (.o)"
    fi
}

# The largest stack frame a function of kernel code may have, in bytes: the figure CMake compiles
# the driver's kernel object with too (-Wframe-larger-than), read from here.
kernel_frame_limit=2048
kernel_frame_limit_shown=$(sed -E ':a; s/([0-9])([0-9]{3})($|,)/\1,\2\3/; ta' <<<"$kernel_frame_limit")

# The stack-usage figures the compiler wrote beside OBJECT when it compiled it, named as it names
# them (DIR/NAME.o: DIR/NAME.ci from GCC's -fcallgraph-info=su, else DIR/NAME.su from clang's
# -fstack-usage; both name functions by their symbols), or nothing when there are none.
stack_usage_file() {
    local base
    base=$(dirname "$1")/$(basename "$1")
    [[ $(basename "$1") != *.* ]] || base=${base%.*}
    if [ -f "$base.ci" ]; then
        echo "$base.ci"
    elif [ -f "$base.su" ]; then
        echo "$base.su"
    fi
}

# What breaks the kernel's stack in OBJECT, each printed one a line, its functions demangled: a
# frame above kernel_frame_limit, a dynamic one (a variable-length array or alloca; GCC's
# "dynamic,bounded" is pushed call arguments, within the figure), a function without a figure
# (figures of another build), or no figures at all. A function's figure is the largest under any
# of its names; a part GCC split off a function (NAME.cold) runs in its frame, and the compiler's
# this-adjusting thunks (_ZTh..., _ZTv...) adjust a register and jump, with no frame of their own.
# With "largest", prints instead the largest frame, "BYTES FUNCTION" (nothing without figures).
stack_frame_problems() {
    local figures object
    figures=$(stack_usage_file "$1")
    object=$(basename "$1")
    if [ -z "$figures" ]; then
        [ "${2:-}" = largest ] || echo "no stack usage figures for $object (no ${object%.*}.ci or ${object%.*}.su beside it)"
        return
    fi
    readelf -sW "$1" | awk -v figures="$figures" -v limit="$kernel_frame_limit" -v shown="$kernel_frame_limit_shown" \
        -v object="$object" -v report="${2:-problems}" '
        BEGIN {
            ci = figures ~ /\.ci$/
            while ((getline line < figures) > 0) {
                # GCC: node: { title: "[FILE:]NAME" label: "...\nBYTES bytes (KIND)" }, a node
                # without bytes being a function called, not defined.
                # clang: FILE:LINE:NAME<tab>BYTES<tab>KIND.
                if (ci) {
                    if (line !~ /^node: \{ title: "/ || !match(line, /[0-9]+ bytes \([a-z,]+\)" \}$/)) continue
                    figure = substr(line, RSTART, RLENGTH)
                    name = substr(line, 17); sub(/".*/, "", name)
                    bytes = figure; sub(/ .*/, "", bytes)
                    kind = figure; sub(/^[^(]*\(/, "", kind); sub(/\).*/, "", kind)
                } else {
                    if (split(line, field, "\t") != 3) continue
                    name = field[1]; bytes = field[2]; kind = field[3]
                }
                sub(/.*:/, "", name)
                if (!(name in size) || bytes + 0 > size[name]) size[name] = bytes + 0
                if (kind == "dynamic") dynamic[name] = 1
            }
        }
        # Num: Value Size Type Bind Vis Ndx Name: the functions defined, by address.
        $4 == "FUNC" && $7 != "UND" {
            at = $7 ":" $2
            if (!(at in names)) { order[++count] = at; names[at] = $NF } else names[at] = names[at] " " $NF
        }
        END {
            largest = -1
            for (i = 1; i <= count; i++) {
                n = split(names[order[i]], alias, " ")
                found = ""; exempt = 1
                for (j = 1; j <= n; j++) {
                    if (alias[j] in size) { found = alias[j]; break }
                    parent = alias[j]; sub(/\.cold(\.[0-9]+)?$/, "", parent)
                    if (alias[j] !~ /^_ZT[hv]/ && !(parent != alias[j] && parent in size)) exempt = 0
                }
                if (found == "") {
                    if (!exempt) missing[++unfigured] = alias[1]
                    continue
                }
                figured++
                if (size[found] > largest) { largest = size[found]; biggest = found }
                if (report != "problems") continue
                if (found in dynamic) print "a dynamic stack frame in " found " (a variable-length array or alloca)"
                if (size[found] > limit)
                    print "a stack frame of " size[found] " bytes in " found " (above " shown ")"
            }
            if (report != "problems") {
                if (largest >= 0) print largest " " biggest
            } else if (unfigured > 0 && figured == 0) {
                shortened = figures; sub(/.*\//, "", shortened)
                print "no stack usage figures for " object " (" shortened " names none of its functions)"
            } else {
                for (i = 1; i <= unfigured && i <= 10; i++) print "no stack usage figure for " missing[i]
                if (unfigured > 10) print "no stack usage figures for " unfigured - 10 " more functions"
            }
        }' | c++filt
}

# The thread-local variables of OBJECT (defined or used), one a line, demangled, or its
# thread-local sections when no symbol names them. A module's code has no thread-local storage.
thread_local_variables() {
    local variables
    variables=$(readelf -sW "$1" | awk '$4 == "TLS" && NF >= 8 { print $NF }' | sort -u | c++filt)
    if [ -n "$variables" ]; then
        echo "$variables"
    else
        readelf -SW "$1" | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\) .*/\1/p' | grep -E '^\.(tbss|tdata)(\.|$)' | sort -u || true
    fi
}

# The relocations of OBJECT's loaded sections that the x86-64 module loader cannot apply, "TYPE
# SYMBOL" one a line, demangled, but those of thread-local storage (named by
# thread_local_variables). The loader applies R_X86_64_NONE, 64, 32S, PC32, PLT32 and PC64 and
# refuses the module for any other type, and R_X86_64_32 (an address zero-extended from 32 bits)
# overflows, a module's addresses lying in the top 2 GiB. Among them are those through a global
# offset table: kernel code is not position independent. Sections not loaded (the debugging
# information, with its R_X86_64_32) the loader leaves alone.
unloadable_relocations() {
    awk '
        # readelf -SW: [Nr] Name Type Address Off Size ES Flg Lk Inf Al.
        FNR == NR {
            if (match($0, /^ *\[ *[0-9]+\] /) && split(substr($0, RLENGTH + 1), field, " ") == 10 && field[7] ~ /A/)
                loaded[field[1]] = 1
            next
        }
        /^Relocation section / { target = $3; gsub(/\047/, "", target); sub(/^\.rela?/, "", target); next }
        (target in loaded) && $3 ~ /^R_X86_64_/ && $3 !~ /^R_X86_64_(NONE|64|32S|PC32|PLT32|PC64)$/ && $3 !~ /TPOFF|TLS/ {
            print $3, $5
        }' <(readelf -SW "$1") <(readelf -rW "$1") | sort -u | c++filt
}

# Of unloadable_relocations' lines on standard input, those through a global offset table.
got_relocations() {
    awk '$1 ~ /GOT/'
}

# What in OBJECT's symbols and sections the module loader refuses or mistakes: "KIND NAME" one a
# line, demangled. The kinds:
#   common: a variable left for the linker to place (-fcommon, the common attribute), which the
#     loader refuses;
#   ifunc: an indirect function, which a user-space dynamic loader resolves by calling its
#     resolver: the module loader would send its callers to the resolver itself;
#   writable-code: a section both writable and executable (SECTION), which a kernel with
#     CONFIG_STRICT_MODULE_RWX refuses;
#   misplaced: a function outside the executable sections, which the kernel maps without execute
#     permission, or a variable in one, which it maps read-only (NAME in SECTION).
layout_problems() {
    awk '
        FNR == NR {
            if (match($0, /^ *\[ *[0-9]+\] /)) {
                index_ = substr($0, RSTART, RLENGTH); gsub(/[^0-9]/, "", index_)
                n = split(substr($0, RLENGTH + 1), field, " ")
                section[index_] = field[1]; flags[index_] = n == 10 ? field[7] : ""
                if (flags[index_] ~ /W/ && flags[index_] ~ /X/) print "writable-code " field[1]
            }
            next
        }
        # readelf -sW: Num: Value Size Type Bind Vis Ndx Name.
        NF < 8 || $1 !~ /^[0-9]+:$/ { next }
        $7 == "COM" { print "common " $8; next }
        $4 == "IFUNC" && $7 != "UND" { print "ifunc " $8; next }
        !($7 in section) { next }
        $4 == "FUNC" && flags[$7] !~ /X/ { print "misplaced " $8 " in " section[$7] }
        ($4 == "OBJECT" || $4 == "TLS") && flags[$7] ~ /X/ { print "misplaced " $8 " in " section[$7] }
    ' <(readelf -SW "$1") <(readelf -sW "$1") | sort -u | c++filt
}
