# shellcheck shell=bash
# Sourced by the checks of the kernel object (check-driver-symbols.sh, check-kernel-module.sh):
# what in a relocatable object kernel code must not carry, each printed one a line.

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

# The functions of OBJECT that use x87, MMX or SSE/AVX registers or instructions (code compiled
# with other flags than the kernel's, or a target attribute), each with its first such instruction.
# The kernel saves none of these registers for a module.
float_instruction_functions() {
    objdump -d -w -C --no-show-raw-insn "$1" | awk -F'\t' '
        /^[0-9a-f]+ <.*>:$/ { name = substr($0, index($0, "<") + 1); sub(/>:$/, "", name); next }
        NF >= 2 && $1 ~ /^ *[0-9a-f]+:$/ {
            instruction = $2; mnemonic = instruction; sub(/ .*/, "", mnemonic)
            if ((mnemonic ~ /^f/ && mnemonic != "fs") || mnemonic ~ /^((ld|st)mxcsr|emms)$/ ||
                instruction ~ /%(xmm|ymm|zmm|mm[0-7]|st)/) {
                if (!(name in seen)) { seen[name] = 1; gsub(/ +/, " ", instruction); print name " (" instruction ")" }
            }
        }'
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
