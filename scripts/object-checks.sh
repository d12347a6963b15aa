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
#   syscall: a system call (syscall, sysenter, int $0x80), user space's way into the kernel;
#   extension: an instruction of an extension beyond the x86-64 baseline (extension_instructions),
#     "FUNCTION (EXTENSION: INSTRUCTION)", or one objdump cannot decode ("unknown to objdump").
instruction_problems() {
    local pattern state extensions="" name
    # shellcheck disable=SC2086 # the words of each list
    {
        instruction_pattern $vector_state_instructions
        state=$pattern
        for name in "${!extension_instructions[@]}"; do
            instruction_pattern ${extension_instructions[$name]}
            extensions+="$name=$pattern;"
        done
    }
    objdump -d -w -C --no-show-raw-insn "$1" | awk -F'\t' -v state="$state" -v extensions="$extensions" '
        BEGIN {
            # By name, so that an instruction of two extensions names them in one order.
            extensions_ = split(extensions, entry, ";") - 1
            for (i = 1; i <= extensions_; i++) {
                split(entry[i], part, "=")
                for (j = i; j > 1 && extension[j - 1] > part[1]; j--) {
                    extension[j] = extension[j - 1]; pattern[j] = pattern[j - 1]
                }
                extension[j] = part[1]; pattern[j] = part[2]
            }
        }
        function found(kind, what) {
            if ((kind, name) in seen) return
            seen[kind, name] = 1; print kind " " name " (" (what == "" ? instruction : what) ")"
        }
        /^[0-9a-f]+ <.*>:$/ { name = substr($0, index($0, "<") + 1); sub(/>:$/, "", name); next }
        NF >= 2 && $1 ~ /^ *[0-9a-f]+:$/ {
            instruction = $2; gsub(/ +/, " ", instruction); mnemonic = instruction; sub(/ .*/, "", mnemonic)
            # The instruction without its prefixes (lock, rep, a segment, data16, rex.W, {vex}...).
            plain = instruction
            while (match(plain, /^(lock|rep[a-z]*|data(16|32)|addr32|[c-gs]s|notrack|bnd|xacquire|xrelease|rex[.A-Z]*|\{[a-z0-9]+\}) /))
                plain = substr(plain, RLENGTH + 1)
            bare = plain; sub(/ .*/, "", bare)
            # x87 (f...) and a far pointer loaded into %fs or %gs (lfs, lgs) known after any prefix.
            if ((bare ~ /^f/ && bare != "fs") || bare ~ state ||
                instruction ~ /%([xyz]mm[0-9]+|mm[0-7]|st|k[0-7]|tmm[0-7])([^a-z0-9]|$)/) found("float")
            if (mnemonic ~ /^([fg]s|swapgs|(rd|wr)[fg]sbase)$/ || bare ~ /^l[fg]s[wlq]?$/ || instruction ~ /%[fg]s([^a-z0-9]|$)/) found("segment")
            if (mnemonic ~ /^(syscall|sysenter|sysexit[lq]?|sysret[lq]?)$/ || instruction ~ /^int \$0x80($| )/) found("syscall")
            named = ""
            # Bytes this objdump cannot decode: an instruction of an extension newer than it; and
            # the registers APX adds (%r16 to %r31), whatever the instruction.
            if (bare ~ /^\(bad\)$/) named = "unknown to objdump"
            if (instruction ~ /%r(1[6-9]|2[0-9]|3[01])[bwd]?([^a-z0-9]|$)/) named = "APX"
            for (i = 1; i <= extensions_; i++) if (bare ~ pattern[i]) named = named == "" ? extension[i] : named " or " extension[i]
            if (named != "") found("extension", named ": " plain)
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
        [float]="floating point or vector state (x87, MMX, SSE, AVX, AMX or XSAVE instructions)"
        [segment]="%fs or %gs access (a stack protector's canary, thread-local or per-CPU data)"
        [syscall]="system calls (syscall, sysenter or int \$0x80)"
        [extension]="instructions beyond the x86-64 baseline the kernel assumes"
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

# The largest stack a chain of direct calls may take, in bytes: the kernel's stack is 16 KiB, and
# the driver's deepest chain (printed by both checks) leaves the other half to the kernel's own path
# into the driver, the kernel layer's calls and an interrupt taken on the same stack.
kernel_chain_limit=8192

# The largest loaded section, and all loaded sections together, in bytes. The module loader places
# a module's sections in the kernel's module area, which every module shares (about 1 GiB on
# x86-64), aligned to a page (kernel_page_size) at most. The driver's loaded sections come to under
# 1 MiB together, its largest (.text) to 300 KiB.
kernel_page_size=4096
kernel_section_limit=$((16 * 1024 * 1024))
kernel_sections_limit=$((32 * 1024 * 1024))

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
# With "largest", prints instead the largest frame, "BYTES FUNCTION" (nothing without figures);
# with "figures", each function's figure under each of its names, "BYTES SYMBOL", not demangled.
stack_frame_problems() {
    local figures object
    figures=$(stack_usage_file "$1")
    object=$(basename "$1")
    if [ -z "$figures" ]; then
        [ -n "${2:-}" ] || echo "no stack usage figures for $object (no ${object%.*}.ci or ${object%.*}.su beside it)"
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
                if (report == "figures") for (j = 1; j <= n; j++) print size[found] " " alias[j]
                if (report != "problems") continue
                if (found in dynamic) print "a dynamic stack frame in " found " (a variable-length array or alloca)"
                if (size[found] > limit)
                    print "a stack frame of " size[found] " bytes in " found " (above " shown ")"
            }
            if (report != "problems") {
                if (report == "largest" && largest >= 0) print largest " " biggest
            } else if (unfigured > 0 && figured == 0) {
                shortened = figures; sub(/.*\//, "", shortened)
                print "no stack usage figures for " object " (" shortened " names none of its functions)"
            } else {
                for (i = 1; i <= unfigured && i <= 10; i++) print "no stack usage figure for " missing[i]
                if (unfigured > 10) print "no stack usage figures for " unfigured - 10 " more functions"
            }
        }' | if [ "${2:-}" = figures ]; then cat; else c++filt; fi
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

# What stack_pointer_problems finds, as both checks name it.
# shellcheck disable=SC2034 # read by the checks that source this file
stack_pointer_finding="the stack pointer moved or used behind the compiler's back"

# The instructions instruction_problems knows by name, as objdump names them (a size suffix b, w,
# l or q allowed; an entry may be an extended regular expression).
# shellcheck disable=SC2034 # read by instruction_problems
{
    # Floating-point or vector state without one of its registers as an operand (those and x87's
    # f... instructions are known otherwise): the control and status register, MMX's and AVX's
    # resets, and the saving, restoring and enabling of the extended state.
    vector_state_instructions="ldmxcsr stmxcsr vldmxcsr vstmxcsr emms vzeroupper vzeroall xsave xsave64 xsaveopt
        xsaveopt64 xsavec xsavec64 xsaves xsaves64 xrstor xrstor64 xrstors xrstors64 xgetbv xsetbv ldtilecfg
        sttilecfg tilerelease"
    # Extensions beyond the x86-64 baseline (SSE2 and before), which the kernel uses only behind a
    # test of the processor's features and a module cannot count on: EXTENSION=INSTRUCTION...
    # Those of vector registers are floating point already; they are named here where an extension
    # of its own brings them. tzcnt is not among them: it is the bytes of rep bsf, which GCC emits
    # on any x86-64 for trailing zeros it knows are of a non-zero value, and which runs as bsf where
    # BMI1 is absent.
    declare -A extension_instructions=(
        [BMI1]="andn bextr blsi blsmsk blsr"
        [BMI2]="bzhi mulx pdep pext rorx sarx shlx shrx"
        [TBM]="bextr blcfill blci blcic blcmsk blcs blsfill blsic t1mskc tzmsk"
        [ADX]="adcx adox"
        [MOVBE]="movbe"
        [LZCNT]="lzcnt"
        [POPCNT]="popcnt"
        [SSE4.2]="crc32"
        [LAHF-SAHF]="lahf sahf"
        [CMPXCHG16B]="cmpxchg16b"
        [RDRAND]="rdrand"
        [RDSEED]="rdseed"
        [RDTSCP]="rdtscp"
        [RDPID]="rdpid"
        [RDPRU]="rdpru"
        [3DNOWPREFETCH]="prefetch prefetchw"
        [PREFETCHWT1]="prefetchwt1"
        [PREFETCHI]="prefetchit0 prefetchit1"
        [CLFLUSHOPT]="clflushopt"
        [CLWB]="clwb"
        [CLZERO]="clzero"
        [CLDEMOTE]="cldemote"
        [WBNOINVD]="wbnoinvd"
        [MOVDIRI]="movdiri"
        [MOVDIR64B]="movdir64b"
        [ENQCMD]="enqcmds?"
        [SERIALIZE]="serialize"
        [WAITPKG]="umonitor umwait tpause"
        [MONITOR]="monitor mwait"
        [MONITORX]="monitorx mwaitx"
        [PTWRITE]="ptwrite"
        [HRESET]="hreset"
        [RAO-INT]="aadd aand aor axor"
        [CMPCCXADD]="cmpn?[a-z]+xadd"
        [MSRLIST]="rdmsrlist wrmsrlist"
        [WRMSRNS]="wrmsrns"
        [USER_MSR]="urdmsr uwrmsr"
        [LKGS]="lkgs"
        [FRED]="erets eretu"
        [PBNDKB]="pbndkb"
        [AES]="v?aes(enc|enclast|dec|declast|imc|keygenassist)"
        [KL]="aes(enc|dec)(wide)?(128|256)kl loadiwkey encodekey(128|256)"
        [PCLMULQDQ]="v?pclmul[hl]?q?[hl]?q?dq"
        [GFNI]="v?gf2p8(affineqb|affineinvqb|mulb)"
        [SHA]="sha(1rnds4|1nexte|1msg1|1msg2|256rnds2|256msg1|256msg2|512rnds2|512msg1|512msg2)"
        [RTM]="xbegin xend xabort xtest"
        [TSXLDTRK]="xsusldtrk xresldtrk"
        [PKU]="rdpkru wrpkru"
        [SMAP]="clac stac"
        [INVPCID]="invpcid"
        [INVLPGB]="invlpgb tlbsync"
        [PCONFIG]="pconfig"
        [MCOMMIT]="mcommit"
        [LWP]="llwpcb slwpcb lwpins lwpval"
        [MPX]="bnd(mk|cl|cu|cn|mov|ldx|stx)"
        [CET-SS]="incssp[dq] rdssp[dq] wru?ss[dq] setssbsy clrssbsy saveprevssp rstorssp"
        [UINTR]="senduipi uiret testui clui stui"
        [SGX]="encl[suv]"
        [SMX]="getsec"
        [VMX]="vmxon vmxoff vmcall vmlaunch vmresume vmread vmwrite vmptrld vmptrst vmclear invept invvpid vmfunc"
        [SVM]="vmrun vmload vmsave vmmcall stgi clgi skinit invlpga"
        [SEV-ES]="vmgexit"
        [SEV-SNP]="psmash pvalidate rmpupdate rmpadjust"
        [TDX]="tdcall seamcall seamret seamops"
        [PADLOCK]="xstore(-rng)? xcrypt-[a-z]+ montmul xsha(1|256)"
    )
}

# Sets pattern to the regular expression of the instructions of a table entry: the words given,
# each whole, with a size suffix allowed. (Without a subshell: the tables are read on every check.)
instruction_pattern() {
    local IFS='|'
    pattern="^($*)[bwlq]?\$"
}

# What OBJECT's code does with the stack pointer behind the compiler's back, each printed one a
# line, its functions demangled. The compiler's figure of a function's frame is all the stack it
# takes, and kernel code has no red zone: an interrupt runs on the stack just below %rsp.
#   A move of %rsp down by more than the function's figure (less the return address, when the
#     figure counts it): the sum of its moves by a constant (sub, add, lea, enter's frame) and of
#     its largest realignment (and, which takes at most the mask less the 8 bytes the stack is
#     always aligned to), or a reset from a copy of %rsp to below the copied value (a frame
#     pointer's or a realigned frame's argument pointer's goes back to the registers pushed after
#     the copy, at most); or a move up by more than the figure (or those moves) and all it pushes
#     (arguments of calls, which clang's figure leaves out), into the caller's frame. Without
#     figures (named by stack_frame_problems) these are not judged. Its pushes count too: the
#     stack it takes along its code by pushes, pops and those moves, a jump's target taking the
#     most a branch to it took (a push in a loop is counted once), less, for clang, the pushes just
#     before a call (its arguments, which clang's figure leaves out).
#   %rsp set from anything else: memory, a 32-bit or smaller part of it (which clears the upper
#     half), pop, or a register that does not hold a copy of %rsp when the code before it in the
#     function last wrote it there (or popped it, or reloaded it from the frame, having pushed it).
#     A call is taken to change the registers a callee may, and registers that instructions write
#     without naming them (rax, rbx, rcx, rdx, rsi, rdi, r11) never hold a copy.
#   An access at a negative offset from %rsp alone (lea computes an address, and nop reads none;
#     with an index added, the address may well lie above %rsp).
# A part GCC split off a function (NAME.cold) is judged with it, by its figure and after its code.
stack_pointer_problems() {
    local returns=0
    # GCC's figure counts the return address, clang's does not.
    [[ $(stack_usage_file "$1") != *.ci ]] || returns=8
    objdump -d -w --no-show-raw-insn "$1" | awk -F'\t' -v figures=<(stack_frame_problems "$1" figures) -v returns="$returns" '
        BEGIN {
            while ((getline line < figures) > 0) {
                bytes = line; sub(/ .*/, "", bytes)
                figure[substr(line, length(bytes) + 2)] = bytes + 0; figured = 1
            }
            split("a b c d", legacy, " ")
            for (i = 1; i <= 4; i++) {
                r = "%r" legacy[i] "x"; whole["%e" legacy[i] "x"] = whole["%" legacy[i] "x"] = r
                whole["%" legacy[i] "l"] = whole["%" legacy[i] "h"] = whole[r] = r
            }
            split("si di bp sp", pointer, " ")
            for (i = 1; i <= 4; i++) {
                r = "%r" pointer[i]; whole[r] = whole["%e" pointer[i]] = whole["%" pointer[i]] = whole["%" pointer[i] "l"] = r
            }
            for (i = 8; i <= 15; i++) {
                r = "%r" i; whole[r] = whole[r "d"] = whole[r "w"] = whole[r "b"] = r
            }
            split("%rax %rbx %rcx %rdx %rsi %rdi %r11", list, " ")
            for (i in list) implicit[list[i]] = 1
            split("%r8 %r9 %r10", list, " ")
            for (i in list) callerSaved[list[i]] = 1
        }
        # A number as objdump prints it ($0x..., -0x..., 0x...), its 64-bit forms signed.
        function number(text,   negative, wrapped, value, i, digit) {
            sub(/^\$/, "", text)
            negative = sub(/^-/, "", text)
            sub(/^0x/, "", text)
            wrapped = length(text) == 16 && text ~ /^[89a-f]/
            value = 0
            for (i = 1; i <= length(text); i++) {
                digit = index("0123456789abcdef", substr(text, i, 1)) - 1
                value = value * 16 + (wrapped ? 15 - digit : digit)
            }
            if (wrapped) value = -(value + 1)
            return negative ? -value : value
        }
        # The displacement of a memory operand, 0 without one.
        function displacement(operand) {
            sub(/\(.*/, "", operand)
            return operand == "" ? 0 : number(operand)
        }
        function once(kind, name, what) {
            if (!((kind, name) in seen)) { seen[kind, name] = 1; print what }
        }
        function down(bytes) {
            if (-bytes > raised[owner]) { raised[owner] = -bytes; raisedBy[owner] = instruction }
            if (bytes <= 0) return
            moved[owner] += bytes
            if (bytes > largest[owner]) { largest[owner] = bytes; largestBy[owner] = instruction }
        }
        # What the copies of %rsp depend on, in order: a part split off a function after it.
        function event(what) {
            events[part, ++eventCount[part]] = what SUBSEP instruction
        }
        function unset(name, how) {
            once("set", name, "the stack pointer set from other than itself or a copy of it in " name " (" how ")")
        }
        # The stack taken in the code read so far, in its order, where it goes deeper than before.
        function deeper(bytes) {
            taken += bytes
            if (taken > run[owner]) { run[owner] = taken; runBy[owner] = instruction }
        }
        /^[0-9a-f]+ <.*>:$/ {
            part = substr($0, index($0, "<") + 1); sub(/>:$/, "", part)
            taken = 0; pending = 0; broken = 0; split("", takenAt); split("", entering); split("", copied)
            owner = part; sub(/\.cold(\.[0-9]+)?$/, "", owner)
            if (!(owner in known)) { known[owner] = 1; order[++owners] = owner }
            if (!(part in parts)) { parts[part] = 1; partsOf[owner] = partsOf[owner] (part == owner ? part SUBSEP partsOf[owner] : SUBSEP part) }
            next
        }
        NF < 2 || $1 !~ /^ *[0-9a-f]+:$/ { next }
        {
            instruction = $2; sub(/ *#.*/, "", instruction); gsub(/ +/, " ", instruction)
            plain = instruction
            while (match(plain, /^(lock|rep[a-z]*|data(16|32)|addr32|[c-gs]s|notrack|bnd|rex[.A-Z]*|\{[a-z0-9]+\}) /))
                plain = substr(plain, RLENGTH + 1)
            mnemonic = plain; sub(/ .*/, "", mnemonic)
            # The operands, split at the commas outside parentheses.
            count = 0; depth = 0; operand = ""
            rest = index(plain, " ") ? substr(plain, index(plain, " ") + 1) : ""
            for (i = 1; i <= length(rest); i++) {
                c = substr(rest, i, 1)
                if (c == "(") depth++
                if (c == ")") depth--
                if (c == "," && depth == 0) { op[++count] = operand; operand = "" } else operand = operand c
            }
            if (operand != "") op[++count] = operand
            target = count ? op[count] : ""
            source = count > 1 ? op[1] : ""

            if (mnemonic !~ /^(lea|nop)/)
                for (i = 1; i <= count; i++)
                    if (op[i] ~ /-0x[0-9a-f]+\(%[re]?sp\)/)
                        once("below", owner, "an access below the stack pointer in " owner " (" instruction "), where an interrupt writes")

            # The stack along the code: pushes and pops, constant moves, resets to a copy; after a
            # jump or return, the most a branch to there took. Pushes just before a call (and a
            # move down before them) are its arguments, which clang leaves out of its figure.
            address = $1; gsub(/[ :]/, "", address)
            if (broken && address in entering) taken = entering[address]
            takenAt[address] = taken; broken = mnemonic ~ /^(jmp|ret|ud2|int3)/
            if (mnemonic ~ /^push/) { deeper(8); pending += 8 }
            else if (mnemonic ~ /^call/) { if (pending > arguments[owner]) arguments[owner] = pending; pending = 0 }
            else if (target == "%rsp" && source ~ /^\$/ && mnemonic ~ /^sub/) pending += number(source)
            else if (mnemonic ~ /^(pop|j|ret)/ || target == "%rsp") pending = 0
            if (mnemonic ~ /^pop/) taken -= 8
            if (target == "%rsp" && source ~ /^\$/ && mnemonic ~ /^(sub|add)/) deeper((mnemonic ~ /^sub/ ? 1 : -1) * number(source))
            if (target == "%rsp" && mnemonic ~ /^lea/ && source ~ /^(-?0x[0-9a-f]+)?\(%rsp\)$/) deeper(-displacement(source))
            if (mnemonic ~ /^enter/) deeper(8 + number(op[1]) + 8 * number(op[2]))
            if (source == "%rsp" && mnemonic ~ /^mov[q]?$/) copied[target] = taken
            if (target != "%rsp" && mnemonic ~ /^lea/ && source ~ /^(-?0x[0-9a-f]+)?\(%rsp\)$/) copied[target] = taken - displacement(source)
            if (target == "%rsp" && mnemonic ~ /^mov[q]?$/ && source in copied) taken = copied[source]
            if (target == "%rsp" && mnemonic ~ /^lea/ && match(source, /\(%r[a-z0-9]+\)$/) && substr(source, RSTART + 1, RLENGTH - 2) in copied)
                taken = copied[substr(source, RSTART + 1, RLENGTH - 2)] - displacement(source)
            if (mnemonic == "leave") taken = ("%rbp" in copied ? copied["%rbp"] : taken) - 8
            if (mnemonic ~ /^(j[a-z]+|loop[a-z]*)$/ && target ~ /^[0-9a-f]+ </) {
                to = target; sub(/ .*/, "", to)
                if (!(to in takenAt) && (!(to in entering) || taken > entering[to])) entering[to] = taken
            }

            # The registers written, by their 64-bit names.
            written = ""
            if (mnemonic !~ /^(push|cmp[bwlq]?$|test|bt[bwlq]?$)/ && target in whole) written = whole[target]
            if (mnemonic ~ /^(xchg|xadd|cmpxchg)/ && count > 1 && source in whole) written = written " " whole[source]
            if (mnemonic ~ /^call/) event("call")
            if (mnemonic ~ /^push/) pushed[owner] += 8
            if (mnemonic ~ /^push/ && target in whole) event("push " whole[target])

            if (written == "%rsp" && mnemonic !~ /^(xchg|xadd|cmpxchg|pop)/ && target == "%rsp") {
                if (mnemonic ~ /^sub/ && source ~ /^\$/) down(number(source))
                else if (mnemonic ~ /^add/ && source ~ /^\$/) down(-number(source))
                else if (mnemonic ~ /^and/ && source ~ /^\$/ && number(source) < 0) {
                    if (-number(source) - 8 > realigned[owner]) { realigned[owner] = -number(source) - 8; realignedBy[owner] = instruction }
                }
                else if (mnemonic ~ /^lea/ && source ~ /^(-?0x[0-9a-f]+)?\(%rsp\)$/) down(-displacement(source))
                else if (mnemonic ~ /^lea/ && source ~ /^(-?0x[0-9a-f]+)?\(%r[a-z0-9]+\)$/) {
                    base = source; sub(/.*\(/, "", base); sub(/\)/, "", base); event("reset " base " " displacement(source))
                } else if (mnemonic ~ /^mov/ && source in whole && whole[source] == source) event("reset " source " 0")
                else unset(owner, instruction)
                next
            }
            if (written ~ /%rsp/) { unset(owner, instruction); next }
            if (mnemonic == "leave") event("reset %rbp 0")
            else if (mnemonic ~ /^enter/) { down(number(op[1]) + 8 * number(op[2])); event("copy %rbp 0") }
            else if (written == "") { }
            else if (mnemonic ~ /^mov[bwlq]?$/ && source == "%rsp") event("copy " written " 0")
            else if (mnemonic ~ /^lea/ && source ~ /^(-?0x[0-9a-f]+)?\(%rsp\)$/) event("copy " written " " displacement(source))
            else if (mnemonic ~ /^pop/) event("pop " written)
            else if (mnemonic ~ /^mov[bwlq]?$/ && source ~ /\(%rbp\)$/) event("reload " written)
            else {
                n = split(written, list, " ")
                for (i = 1; i <= n; i++) if (!(list[i] in implicit)) event("write " list[i])
            }
        }
        END {
            for (i = 1; i <= owners; i++) {
                owner = order[i]
                # held[R]: R holds %rsp plus this offset; copies[R]: the lowest R has held.
                split("", held); split("", copies); split("", saved)
                n = split(partsOf[owner], list, SUBSEP)
                for (j = 1; j <= n; j++) {
                    part = list[j]
                    for (k = 1; k <= eventCount[part]; k++) {
                        split(events[part, k], field, SUBSEP); instruction = field[2]
                        split(field[1], word, " "); register_ = word[2]
                        if (word[1] == "call") { for (r in callerSaved) delete held[r]; continue }
                        if (register_ in implicit) { if (word[1] == "reset") unset(owner, instruction); continue }
                        if (word[1] == "copy") {
                            held[register_] = word[3]
                            if (!(register_ in copies) || word[3] < copies[register_]) copies[register_] = word[3]
                        } else if (word[1] == "push") saved[register_] = 1
                        else if (word[1] == "pop" || word[1] == "reload") {
                            # Back to what it held when saved: the lowest copy it has held, if any.
                            if (register_ in copies && register_ in saved) held[register_] = copies[register_]
                            else delete held[register_]
                        } else if (word[1] == "write") delete held[register_]
                        else if (!(register_ in held)) unset(owner, instruction)
                        else if (-(held[register_] + word[3]) > deepest[owner]) {
                            deepest[owner] = -(held[register_] + word[3]); deepestBy[owner] = instruction
                        }
                    }
                }
                if (!figured) continue
                room = owner in figure ? figure[owner] - returns : 0
                total = moved[owner] + realigned[owner]
                by = largest[owner] >= realigned[owner] ? largestBy[owner] : realignedBy[owner]
                if (deepest[owner] > total) { total = deepest[owner]; by = deepestBy[owner] }
                # (Not after %rsp was set from elsewhere, refused already: its pushes are on that stack.)
                if (!(("set", owner) in seen) && run[owner] - (returns ? 0 : arguments[owner]) > total) {
                    total = run[owner] - (returns ? 0 : arguments[owner]); by = runBy[owner]
                }
                frame = owner in figure ? figure[owner] " bytes" : "no figure"
                if (total > room) print "the stack moved " total " bytes down in " owner ", beyond its frame of " frame " (" by ")"
                if (raised[owner] > (room > total ? room : total) + pushed[owner])
                    print "the stack moved " raised[owner] " bytes up in " owner ", beyond its frame of " frame " (" raisedBy[owner] ")"
            }
        }' | c++filt
}

# NUMBER with a comma every three digits.
thousands() {
    sed -E ':a; s/([0-9])([0-9]{3})($|,)/\1,\2\3/; ta' <<<"$1"
}
kernel_chain_limit_shown=$(thousands "$kernel_chain_limit")

# The driver's recursive functions, each with why the depth of its recursion is bounded: a cycle
# of direct calls through any other function (another instantiation of the same template among
# them) is refused, one through the function's own clones (.part, .constprop, .isra, .cold) is
# its. A function is named demangled, without template arguments (<> stands for them, so one
# entry covers every key type): its class, name and parameters must match whole.
# shellcheck disable=SC2034 # read by call_chains
declare -A declared_recursion=(
    ["kzhtl::Map<>::destroySubtree(kzhtl::Map<>::Node*)"]="only the larger child recurses, the smaller is a loop: at most the height of a red-black tree, 2 log2 of its entries"
    ["arm::TableMap::reinitializeAll()"]="one level per register map attached below another (attachSubMaps): the generated maps' nesting, fixed at build time"
    ["arm::TableMap::flushRegMap(bool, nKZAPALS100::tStatus&)"]="one level per register map attached below another (attachSubMaps): the generated maps' nesting, fixed at build time"
    ["arm::TableMap::refreshRegMap(nKZAPALS100::tStatus&)"]="one level per register map attached below another (attachSubMaps): the generated maps' nesting, fixed at build time"
    ["kdut::CleanupOperationComposite::cleanup(nKZAPALS100::tStatus&)"]="one level per cleanup set the driver adds to another (a session's set holds its reservations'): a nesting the driver fixes"
    ["kdut::HardwareStateCheckerComposite::runMembers(nKZAPALS100::tStatus&)"]="one level per checker composite the driver adds to another when it sets the device up; a composite already running is skipped"
)

# awk functions for call_chains and section_problems: hex(TEXT), a hexadecimal number's value
# (mawk has no strtonum); grouped(NUMBER), with a comma every three digits.
awk_numbers='
    function hex(text,    i, value, digit) {
        text = tolower(text); sub(/^0x/, "", text); value = 0
        for (i = 1; i <= length(text); i++) {
            digit = index("0123456789abcdef", substr(text, i, 1))
            if (digit == 0) break
            value = value * 16 + digit - 1
        }
        return value
    }
    function grouped(number,    text) {
        number = sprintf("%d", number); text = ""
        for (; length(number) > 3; number = substr(number, 1, length(number) - 3))
            text = "," substr(number, length(number) - 2) text
        return number text
    }'

# The direct calls of OBJECT, read from its code (calls and jumps to a function, a tail call being
# a call too; calls through a pointer are not followed), weighed with the stack-usage figures
# beside it (stack_usage_file): "KIND ..." one a line, functions demangled. The kinds:
#   deepest: the deepest chain, "BYTES FUNCTIONS CHAIN" (CHAIN: "FUNCTION (BYTES) -> ...", BYTES
#     with a comma every three digits);
#   deep: a chain of more than kernel_chain_limit bytes, "a call chain of BYTES bytes (above
#     LIMIT): CHAIN", the deepest from each function no other calls, deepest first;
#   recursion: a cycle of calls not declared in declared_recursion, "FUNCTION -> ... -> FUNCTION";
#   unmeasured: a function without a figure, "FUNCTION": no chain is weighed then.
# A function is known by its address, whatever alias or clone names it; a part split off a
# function (NAME.cold) runs in its frame and its calls are the function's; a declared recursion
# counts once in a chain; ties between chains go to the function names first in byte order.
call_chains() {
    local names
    names=$(readelf -sW "$1" | awk '$4 == "FUNC" && $7 != "UND" && NF >= 8 { print $NF }' | sort -u)
    objdump -dr -w --no-show-raw-insn "$1" | awk -F'\t' -v sections=<(readelf -SW "$1") -v symbols=<(readelf -sW "$1") \
        -v figures=<(stack_frame_problems "$1" figures) -v demangled=<(paste <(printf '%s\n' "$names") <(c++filt <<<"$names")) \
        -v declared=<(printf '%s\n' "${!declared_recursion[@]}") -v limit="$kernel_chain_limit" "$awk_numbers"'
        # The function of SECTION that holds ADDRESS, its offset into it left in offset.
        function holding(section, address,    k, start, best) {
            offset = 0
            if ((section, address) in node_at) return node_at[section, address]
            best = -1
            for (k = 1; k <= starts[section]; k++) {
                start = start_at[section, k]
                if (start <= address && start > best) best = start
            }
            if (best < 0) return ""
            offset = address - best
            return node_at[section, best]
        }
        # A branch of the current function to ADDRESS of SECTION: a call when it leaves the
        # function, or calls its start (entered: a call of a start, which a jump back into a
        # function from its cold part is not).
        function branch(section, address,    to) {
            if (section == current_section && address > current_start && address < end[current]) return
            to = holding(section, address)
            if (to == "" || (to == current && (mnemonic !~ /^call/ || offset != 0))) return
            if (!((current, to) in branches)) { branches[current, to] = 1; branched[current, ++branching[current]] = to }
            if (mnemonic ~ /^call/ && offset == 0) entered[current, to] = 1
        }
        function link(from, to) {
            if ((from, to) in calls) return
            calls[from, to] = 1; callee[from, ++callees[from]] = to
        }
        # Tarjan: components numbered callees first.
        function connect(v,    k, w) {
            order[v] = low[v] = ++visited; stack[++depth] = v; stacked[v] = 1
            for (k = 1; k <= callees[v]; k++) {
                w = callee[v, k]
                if (!(w in order)) {
                    connect(w)
                    if (low[w] < low[v]) low[v] = low[w]
                } else if (stacked[w] && order[w] < low[v]) low[v] = order[w]
            }
            if (low[v] != order[v]) return
            components++
            do {
                w = stack[depth--]; stacked[w] = 0; component[w] = components
                member[components, ++members[components]] = w
            } while (w != v)
        }
        # A demangled name without clone suffixes: the function a clone was made of.
        function origin(text) {
            gsub(/ \[clone [^]]*\]/, "", text)
            gsub(/\.(part|constprop|isra|cold|clone|localalias|lto_priv)(\.[0-9]+)?/, "", text)
            return text
        }
        # The same without template arguments, as declared_recursion names functions.
        function declared_as(text) {
            while (match(text, /<[^<>]*>/)) text = substr(text, 1, RSTART - 1) "\001" substr(text, RSTART + RLENGTH)
            gsub(/\001/, "<>", text)
            return text
        }
        function shown(node) { return node in pretty ? pretty[node] : name[node] }
        # The first component in order: deeper, else its function name first in byte order.
        function before(c, d) {
            if (d == "") return 1
            return best[c] > best[d] || (best[c] == best[d] && name[first[c]] < name[first[d]])
        }
        function chain(c,    text, count) {
            for (; c != ""; c = next_of[c]) {
                text = text (text == "" ? "" : " -> ") shown(first[c]) " (" grouped(weight[c]) (recursive[c] ? ", recursive" : "") ")"
                count++
            }
            chain_length = count
            return text
        }
        BEGIN {
            while ((getline line < sections) > 0)
                if (match(line, /^ *\[ *[0-9]+\] /)) {
                    number = substr(line, RSTART, RLENGTH); gsub(/[^0-9]/, "", number)
                    n = split(substr(line, RLENGTH + 1), field, " ")
                    section_of[number] = field[1]; is_section[field[1]] = 1
                    if (n == 10 && field[7] ~ /X/) executable[field[1]] = 1
                }
            # Num: Value Size Type Bind Vis Ndx Name: every symbol defined, for relocations by
            # name (a local name may be defined in several translation units); functions by
            # address, and a symbol without a type in an executable section (code written in
            # assembly without .type) as one.
            while ((getline line < symbols) > 0) {
                n = split(line, field, " ")
                if (n < 8 || field[1] !~ /^[0-9]+:$/ || field[7] !~ /^[0-9]+$/) continue
                section = section_of[field[7]]; address = hex(field[2]); symbol = field[n]
                defined[symbol, ++definitions[symbol]] = section SUBSEP address
                if (field[4] != "FUNC" && !(field[4] == "NOTYPE" && section in executable)) continue
                if (!((section, address) in node_at)) {
                    node_at[section, address] = ++nodes; start_at[section, ++starts[section]] = address
                    aliases[nodes] = 0; end[nodes] = address
                }
                node = node_at[section, address]; alias[node, ++aliases[node]] = symbol
                if (address + field[3] > end[node]) end[node] = address + field[3]
            }
            # "BYTES SYMBOL": the figure of each function under each of its names.
            while ((getline line < figures) > 0) {
                bytes = line; sub(/ .*/, "", bytes)
                size[substr(line, length(bytes) + 2)] = bytes + 0
            }
            while ((getline line < demangled) > 0) {
                split(line, field, "\t"); plain[field[1]] = field[2]
            }
            while ((getline line < declared) > 0) allowed[line] = 1
        }
        /^Disassembly of section / {
            current_section = substr($0, 24); sub(/:$/, "", current_section); current = ""; next
        }
        /^[0-9a-f]+ <.*>:$/ {
            address = $0; sub(/ .*/, "", address); address = hex(address)
            if ((current_section, address) in node_at) { current = node_at[current_section, address]; current_start = address }
            next
        }
        current != "" && NF >= 2 && $1 ~ /^ *[0-9a-f]+:$/ {
            instruction = $2; sub(/^((bnd|notrack|ds|cs) +)+/, "", instruction)
            mnemonic = instruction; sub(/ .*/, "", mnemonic)
            operand = instruction; sub(/^[^ ]+ */, "", operand)
            if (mnemonic !~ /^(call|jmp|j[a-z]+)q?$/ || operand ~ /^\*/) next
            if (NF >= 4 && $3 ~ /R_X86_64_(PC32|PLT32)$/) {
                # SYMBOL[+-ADDEND]: the displacement ends the instruction, 4 bytes before the
                # address it counts from.
                symbol = $4; addend = 0
                if (match(symbol, /[-+]0x[0-9a-f]+$/)) {
                    addend = hex(substr(symbol, RSTART + 1))
                    if (substr(symbol, RSTART, 1) == "-") addend = -addend
                    symbol = substr(symbol, 1, RSTART - 1)
                }
                if (symbol in is_section) branch(symbol, addend + 4)
                else for (k = 1; k <= definitions[symbol]; k++) {
                    split(defined[symbol, k], field, SUBSEP)
                    branch(field[1], field[2] + addend + 4)
                }
            } else if (NF == 2 && operand ~ /^[0-9a-f]+( |$)/) {
                branch(current_section, hex(operand))
            }
        }
        END {
            for (node = 1; node <= nodes; node++) {
                frame[node] = -1; name[node] = alias[node, 1]
                for (k = 1; k <= aliases[node]; k++)
                    if (alias[node, k] in size) { name[node] = alias[node, k]; frame[node] = size[name[node]]; break }
                if (name[node] in plain) pretty[node] = plain[name[node]]
            }
            # A part split off a function joins the function that branches to it by its name: the
            # calls it makes count as that function making them, and its jumps back are no calls.
            for (node = 1; node <= nodes; node++) {
                if (frame[node] >= 0 || name[node] !~ /\.cold(\.[0-9]+)?$/) continue
                stem = name[node]; sub(/\.cold(\.[0-9]+)?$/, "", stem)
                for (other = 1; other <= nodes && !(node in joined); other++)
                    if ((other, node) in branches)
                        for (k = 1; k <= aliases[other]; k++) if (alias[other, k] == stem) joined[node] = other
                if (!(node in joined)) frame[node] = 0
            }
            for (from = 1; from <= nodes; from++)
                for (k = 1; k <= branching[from]; k++) {
                    to = branched[from, k]
                    source = from in joined ? joined[from] : from
                    target = to in joined ? joined[to] : to
                    if (source != target || (from, to) in entered) link(source, target)
                }
            unmeasureds = 0
            for (node = 1; node <= nodes; node++) {
                if (node in joined) continue
                # Thunks that adjust this (_ZTh..., _ZTv...) adjust a register and jump.
                if (frame[node] < 0 && name[node] ~ /^_ZT[hv]/) frame[node] = 0
                if (frame[node] < 0) unmeasured[++unmeasureds] = shown(node)
                if (!(node in order)) connect(node)
            }
            for (c = 1; c <= components; c++) {
                weight[c] = 0; first[c] = member[c, 1]
                for (k = 1; k <= members[c]; k++) {
                    v = member[c, k]
                    if (frame[v] > 0) weight[c] += frame[v]
                    if (name[v] < name[first[c]]) first[c] = v
                }
                recursive[c] = members[c] > 1 || ((first[c], first[c]) in calls)
                best[c] = weight[c]; next_of[c] = ""
                for (k = 1; k <= members[c]; k++)
                    for (j = 1; j <= callees[member[c, k]]; j++) {
                        d = component[callee[member[c, k], j]]
                        if (d == c) continue
                        called[d] = 1
                        if (next_of[c] == "" || before(d, next_of[c])) next_of[c] = d
                    }
                if (next_of[c] != "") best[c] += best[next_of[c]]
            }
            for (c = 1; c <= components; c++) {
                if (!recursive[c]) continue
                origins = 0; delete seen
                for (k = 1; k <= members[c]; k++) {
                    text = origin(shown(member[c, k]))
                    if (!(text in seen)) { seen[text] = 1; origins++ }
                }
                # A function recursing through its own clones is one recursion.
                if (origins == 1 && declared_as(text) in allowed) continue
                # A shortest cycle through the first function, by a breadth-first walk.
                delete came; queue[1] = first[c]; head = 1; tail = 1; found = 0
                while (head <= tail && !found) {
                    v = queue[head++]
                    for (k = 1; k <= callees[v] && !found; k++) {
                        w = callee[v, k]
                        if (component[w] != c) continue
                        if (w == first[c]) { came[first[c]] = v; found = 1 }
                        else if (!(w in came)) { came[w] = v; queue[++tail] = w }
                    }
                }
                text = shown(first[c])
                for (v = came[first[c]]; v != first[c]; v = came[v]) text = shown(v) " -> " text
                print "recursion " shown(first[c]) " -> " text
            }
            if (unmeasureds > 0) {
                for (k = 1; k <= unmeasureds; k++) print "unmeasured " unmeasured[k]
                exit
            }
            top = ""
            for (c = 1; c <= components; c++) if (top == "" || before(c, top)) top = c
            if (top == "") exit
            text = chain(top)
            print "deepest " grouped(best[top]) " " chain_length " " text
            # The roots above the limit, deepest first.
            count = 0
            for (c = 1; c <= components; c++) if (!called[c] && best[c] > limit) root[++count] = c
            for (i = 1; i <= count; i++) {
                for (j = i + 1; j <= count; j++) if (before(root[j], root[i])) { c = root[i]; root[i] = root[j]; root[j] = c }
                print "deep a call chain of " grouped(best[root[i]]) " bytes (above " grouped(limit) "): " chain(root[i])
            }
        }'
}

# The findings of call_chains, as both checks name them.
# shellcheck disable=SC2034 # read by the checks that source this file
declare -A chain_kinds=(
    [deep]="call chains above $kernel_chain_limit_shown bytes of stack"
    [recursion]="recursion not declared (declared_recursion in scripts/object-checks.sh)"
    [unmeasured]="call chains not weighed, through code without a stack usage figure"
)

# The findings of section_problems, as both checks name them.
# shellcheck disable=SC2034 # read by the checks that source this file
declare -A section_kinds=(
    [aligned]="sections aligned above a page ($(thousands "$kernel_page_size") bytes), which the module loader aligns to a page only"
    [oversized]="sections above $((kernel_section_limit >> 20)) MiB or loaded sections above $((kernel_sections_limit >> 20)) MiB together, more than a driver may take of the module area every module shares"
    [module]="sections of the module's own build, which only the kernel layer's build writes (module information, symbol versions, the module structure, per-CPU data, exports, parameters, init or exit code)"
    [trusted]="sections whose records the kernel acts on, which only its own macros and objtool write (code patched at load, exception fixups, unwind tables, jump labels, static calls, bug records, probe and trace lists)"
)

# What in OBJECT's sections the module loader cannot place, or takes for the module's own: "KIND
# SECTION (DETAIL)" one a line. The kinds:
#   aligned: a loaded section aligned above kernel_page_size (a variable's alignment attribute):
#     the loader aligns sections to a page only, while the compiler took the alignment as given;
#   oversized: a loaded section above kernel_section_limit bytes, or the loaded sections above
#     kernel_sections_limit together ("all loaded sections");
#   module: a section that kbuild, modpost or the kernel's module macros write and the loader
#     reads as the module's: .modinfo (licence, version magic, in-tree mark), __versions,
#     .gnu.linkonce.this_module, .data..percpu* (copied once per CPU, never the variable its code
#     reads), __ksymtab*, ___ksymtab+*, __kcrctab*, .export_symbol (exports), __param, __modver,
#     and .init.*, .exit.* (freed after the module's init, or dropped);
#   trusted: a section whose records the loader or the kernel takes as true and acts on: code it
#     patches (.altinstructions, .smp_locks, .parainstructions, the call, return and retpoline
#     site lists, __jump_table, .static_call_sites), a fault it turns into a jump (__ex_table), a
#     BUG or WARN (__bug_table), the unwinder's tables (.orc_*), probe, trace and live-patch lists
#     (_kprobe_blacklist, __tracepoints*, __dyndbg, .klp.*...). The driver's code includes no
#     kernel header, so only its own hand could write them: check-kernel-module.sh runs objtool,
#     which writes several, on a copy. (__mcount_loc and __patchable_function_entries, which
#     compiler flags write and ftrace checks against the code before patching, are not among them.)
section_problems() {
    readelf -SW "$1" | awk -v page="$kernel_page_size" -v limit="$kernel_section_limit" \
        -v total_limit="$kernel_sections_limit" "$awk_numbers"'
        # [Nr] Name Type Address Off Size ES Flg Lk Inf Al (no Flg when a section has none).
        match($0, /^ *\[ *[0-9]+\] /) {
            n = split(substr($0, RLENGTH + 1), field, " ")
            if (n < 9) next
            section = field[1]; type = field[2]; bytes = hex(field[5]); align = field[n] + 0
            if (type !~ /^RELA?$/ && section ~ /^(\.modinfo|__versions|\.gnu\.linkonce\.this_module|__param|__modver|\.export_symbol)(\.|$)|^(_+ksymtab|_+kcrctab|\.data\.\.percpu)|^\.(init|exit)\./)
                print "module " section
            if (type !~ /^RELA?$/ && section ~ /^(\.altinstr(uctions|_replacement|_aux)|\.smp_locks|\.parainstructions|\.(retpoline|return|call|cfi)_sites|\.ibt_endbr_seal|__jump_table|\.static_call(_sites|\.text|_tramp_key)|__ex_table|__bug_table|\.orc_(unwind|unwind_ip|header)|_kprobe_blacklist|\.kprobes\.text|_error_injection_whitelist|__tracepoints|__bpf_raw_tp_map|_ftrace_(events|eval_map)|__trace_printk_fmt|__dyndbg|\.printk_index|\.kunit_(init_)?test_suites|\.noinstr\.text|\.entry\.text)(\.|_|$)|^\.klp\./)
                print "trusted " section
            if (n != 10 || field[7] !~ /A/) next
            if (align > page) print "aligned " section " (to " grouped(align) " bytes)"
            if (bytes > limit) print "oversized " section " (" grouped(bytes) " bytes)"
            total += bytes
        }
        END { if (total > total_limit) print "oversized all loaded sections (" grouped(total) " bytes)" }'
}
