// What the driver's relocatable object may hold, in one place: every section, symbol, relocation
// and instruction the checks meet is judged against these tables, and whatever they do not allow
// is refused and named. They describe what the compiler writes for the driver under the kernel's
// code-generation flags (GCC's and clang's), with what kernel code uses every day besides, and the
// limits a module's loader and the kernel's stack set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/objectCheck/arguments.h"
#include "tools/objectCheck/findings.h"

namespace objcheck {

// The largest stack frame a function may have, in bytes; CMake compiles the driver's kernel object
// with the same figure (-Wframe-larger-than), read from this line.
constexpr uint64_t kFrameLimit = 2048;
// The largest stack a chain of direct calls may take: the kernel's stack is 16 KiB, and the
// driver's deepest chain leaves the other half to the kernel's own path into the driver, the
// kernel layer's calls and an interrupt taken on the same stack.
constexpr uint64_t kChainLimit = 8192;
// A realigned frame (and $-N, %rsp) goes down by up to the alignment's slack (N - 8) there, which
// the compilers' figures leave out in part: GCC's counts the alignment from its caller's stack
// pointer, so the registers the function pushed before it realigns lie within it, uncounted;
// clang's leaves out the slack and the frame's rounding up to the alignment. The depth the walk
// measures may go beyond the figure by this many slacks, and holds over it: it is the frame the
// size limit and the chains judge.
constexpr uint64_t kRealignedSlacks = 2;
// The most instructions a function (with its cold parts) may hold for the stack pointer and the
// values to be followed through it, a state for each: the driver's largest holds about 3,000.
constexpr uint64_t kFollowedInstructions = 65536;
// How often each walk of a function may visit each of its instructions on average. A place is
// walked again only when a path joins it with copies of the stack pointer that differ from those it
// had (each register and frame slot turns so once at most), or with values it did not hold (each
// only grows, and a register carrying values around a loop takes those of every other doing so
// after a few turns): a loop walking a local array through a pointer costs its body one more walk.
// The stack pointer's: the driver's functions take under 2.
constexpr uint64_t kStackPointerVisitsPerInstruction = 8;
// The registers' values': the driver's functions take under 5 at -O2, and up to 10 with GCC's -O3
// and a frame pointer (tTrace::beginLine's loops, nested and inlined, each inner one walked again
// for every turn of the one around it).
constexpr uint64_t kVisitsPerInstruction = 16;
// The most copies of the stack pointer (or numbers taken off) saved in a frame that the walk keeps
// track of at once (the compilers save one or two: a frame pointer, a realignment's copy); one saved
// beyond them forgets the oldest, so that copies pushed over and over cost a walk no more than other
// pushes.
constexpr size_t kRememberedCopies = 16;
// clang's figure leaves out the stack arguments of calls, which it pushes after padding the call's
// frame to 16 bytes (sub $8, %rsp): that padding, at most, is an argument too.
constexpr uint64_t kCallPadding = 8;
// The module loader aligns a section to a page at most, and places sections in the module area
// that every module shares (about 1 GiB on x86-64). The driver's loaded sections come to under
// 1 MiB together.
constexpr uint64_t kPageSize = 4096;
constexpr uint64_t kSectionLimit = uint64_t(16) << 20;
constexpr uint64_t kSectionsLimit = uint64_t(32) << 20;

// ---- Sections --------------------------------------------------------------------------------

// How a name is matched: the whole name; or it followed by "." and a suffix that does not start
// with "." (".text.unlikely", ".rodata.str1.1", a COMDAT group's ".text._ZN..."; the kernel's own
// sections are ".data..percpu", ".text..ftrace" and the like); any name that starts with it
// (".debug_", clang's ".rodata..L"); or the name followed by the name of the section it applies to
// (sh_info: ".rela.text"), which is judged itself.
enum class NameMatch { kExact, kExactOrSuffixed, kPrefix, kTarget };

struct AllowedSection {
    const char* name;
    NameMatch match;
    uint32_t type;  // SHT_...
    // Flags (SHF_...) the section must have, and those it may have besides; any other is refused.
    uint64_t required, optional;
    // What the section is, for the report.
    const char* what;
    // The type of the section its sh_link names: SHT_NULL for none (section 0), or
    // kSymbolTableOrNone.
    uint32_t link = 0;
};
// A link to the symbol table or to none: ld -r leaves a section it does not know (clang's
// .llvm_addrsig) linked to none.
constexpr uint32_t kSymbolTableOrNone = 0xffffffff;

// Defined in allowed.cpp, where the ELF constants are at hand.
extern const AllowedSection kAllowedSections[];
extern const size_t kAllowedSectionCount;

// Why a section that is not allowed matters, where it is one the module loader, modpost, objtool
// or the kernel act on by name: the first entry whose prefix starts the name. Only for the report:
// a section is refused because no AllowedSection takes it, whether or not it is named here.
struct KnownSection {
    const char* prefix;
    const char* meaning;
};
extern const KnownSection kKnownSections[];
extern const size_t kKnownSectionCount;
// Why thread-local storage is refused, whether a section's name or flags or a symbol's type say it is.
constexpr const char* kThreadLocal = "thread-local storage, which a module does not have";
// Why an object of more sections than the file's header can count (past 0xff00: the count, the
// section names' index and the symbols' section indices escaped to section 0 and .symtab_shndx) is
// refused: the module loader reads those fields as they stand.
constexpr const char* kExtendedNumbering = "extended section numbering, which the module loader does not read";
// Why a section's type matters, whatever its name (the loader and the C runtime act on a type, not
// a name): taken before kKnownSections. Only for the report.
struct KnownSectionType {
    uint32_t type;
    const char* meaning;
};
extern const KnownSectionType kKnownSectionTypes[];
extern const size_t kKnownSectionTypeCount;

// ---- Symbols ---------------------------------------------------------------------------------

// The kinds of symbol the object may hold: a type (STT_...) with the bindings it may have (a mask
// of 1 << STB_...). Any other type or binding is refused.
struct AllowedSymbol {
    uint8_t type;
    uint32_t bindings;
    const char* what;
};
extern const AllowedSymbol kAllowedSymbols[];
extern const size_t kAllowedSymbolCount;
// What a symbol of a type the object may not hold is to the module loader; only for the report.
struct KnownSymbolType {
    uint8_t type;
    const char* meaning;
};
extern const KnownSymbolType kKnownSymbolTypes[];
extern const size_t kKnownSymbolTypeCount;

// The symbols the driver may leave undefined: exactly the kernel layer's functions (as its headers
// declare them) and the kernel's functions below, each with what it is, by which the reports count
// the undefined symbols. With a kernel to ask (check-kernel-module.sh), each of the kernel's must
// be one it exports; the kernel layer is a module of its own, which the kernel's exports do not
// list. Anything else undefined is refused, whatever the kernel exports: its variables (jiffies),
// per-CPU variables as addresses (cpu_number) and functions the driver reaches only through the
// kernel layer.
enum class Outside { kKernelLayer, kBranchThunk, kOther };
struct AllowedUndefined {
    const char* name;
    Outside what;
};
// The kernel's: LZ4's safe decompression, the memory primitives the compiler may emit, the stack
// protector's failure, and the thunks the kernel defines for the compiler's indirect branches and
// returns.
extern const AllowedUndefined kAllowedUndefined[];
extern const size_t kAllowedUndefinedCount;
// The kernel's return thunk, which the kernel's flags have the compiler return through (jmp
// __x86_return_thunk): a return, to the walks of the code.
constexpr const char* kReturnThunk = "__x86_return_thunk";
// The kernel layer's functions: every nKZKAL... function its headers (kal/include/kzkal/) declare
// with C linkage, listed from them at build time (kernelLayerFunctions.cmake), each with the
// argument registers its declaration lets it write through (a pointer or reference to an object
// that is not const, as the compiler reads the declaration: arguments.h).
struct KernelLayerFunction {
    const char* name;
    WrittenArguments written;
};
extern const KernelLayerFunction kKernelLayerFunctions[];
extern const size_t kKernelLayerFunctionCount;
// The kernel layer's function of that name, null for none.
const KernelLayerFunction* kernelLayerFunction(const std::string& name);

// The compiler's soft-float helpers (__muldf3, __floatsidf, __fixdfsi, __extendsfdf2, __ltdf2...),
// as a regular expression of the whole name: floating point compiled without the FPU, which clang
// does under the kernel's flags. Integer helpers (__divti3, __muldi3) do not match.
extern const char* const kSoftFloatHelpers;

// The names the driver may define as global (or weak, or unique) symbols: its C++ names (mangled)
// and the C names of its own, as fnmatch reads them. Anything else it defines globally could be a
// name of the kernel or of the kernel layer, which its callers would then reach inside the driver
// instead.
extern const char* const kOwnGlobalNames[];
extern const size_t kOwnGlobalNameCount;

// Names that modpost and the module loader act on, whatever the symbol's binding (as fnmatch reads
// them): the driver defines none of them.
struct ActedOnName {
    const char* pattern;
    const char* meaning;
};
extern const ActedOnName kActedOnNames[];
extern const size_t kActedOnNameCount;

// ---- The stack ---------------------------------------------------------------------------------

// The driver's recursive functions, each with why the depth of its recursion is bounded. A cycle of
// direct calls through any other function (another instantiation of the same template among them)
// is refused; one through the function's own clones (.part, .constprop, .isra, .cold) is its own.
// A function is named demangled, without template arguments (<> stands for them, so one entry
// covers every key type): its class, name and parameters must match whole.
struct DeclaredRecursion {
    const char* function;
    const char* why;
};
extern const DeclaredRecursion kDeclaredRecursion[];
extern const size_t kDeclaredRecursionCount;

// The functions outside the driver that never return, which the compiler calls at the end of a
// flow (what follows the call is another path's code): the stack protector's failure. The kernel
// layer's headers declare none of theirs noreturn; the driver's own are found from their code.
extern const char* const kNeverReturning[];
extern const size_t kNeverReturningCount;

// ---- What registers and frame slots hold ----------------------------------------------------

// The copies, fills and string functions the compiler emits, and the kernel layer's copies and
// fills: each writes through its first argument (the destination in %rdi; the kernel layer's, as
// its declarations say), and the compiler's return it; a fill or a copy takes its size in %rdx,
// which the values' walk follows where it is a number, to write exactly the bytes it covers.
struct Builtin {
    enum Kind : uint8_t { kFill, kCopy, kString };
    const char* name;
    Kind kind;
};
extern const Builtin kBuiltins[];
extern const size_t kBuiltinCount;
// The builtin of that name, null for none.
const Builtin* builtin(const std::string& name);
// Where correct code makes a number of an address, a rule each, with why no address comes of it:
// what an instruction of a rule writes is a number to the values' walk, not an address. Any other
// instruction the walk does not follow writes, to what it writes, a loosened address of every
// address it reads (kernel code rebuilds an address from its halves, shifts it there and back...).
// A rule `plainOnly` holds for an address as it is, not one such an instruction changed first.
struct NumberRule {
    enum Form : uint8_t {
        kShiftBy,        // shifted right by an immediate of at least `bound` bits
        kMaskBelow,      // and with an immediate in [0, bound)
        kMultiplyBy,     // multiplied by an immediate other than 1 and -1
        kBitIndex,       // any operands: the index or count of bits
        kNarrowed,       // zero-extended from a source of at most `bound` bits
        kBetween,        // an address less an address (the walk tells: kDifference, kSubtract of a symbol's, an
                         // address negated added: kAdd of a symbol's, kOffset, a store's base and index or
                         // relocated displacement)
    };
    int mnemonic;  // ZydisMnemonic
    Form form;
    int64_t bound;
    bool plainOnly;
    const char* why;
};
extern const NumberRule kNumberRules[];
extern const size_t kNumberRuleCount;
// The most addresses of the object's the values' walk names for a register or a frame slot at once
// (a finding names the first); more stand for every address the function took. The compilers' code
// holds one, or two where paths join; three where paths that each joined two meet again (clang's
// trace cursor, loaded on three paths, would otherwise stand for the string constants the function
// walks).
constexpr size_t kKeptAddresses = 3;
// The largest stride the values' walk reads a table at, as an index multiplied before its scale
// makes it (a larger multiplier: at the scale alone).
constexpr uint32_t kLargestStride = 1u << 16;
// The most frame slots the walk keeps holding a value of interest (a register's value at entry, an
// address of code or constants) at once: the compilers save up to the six callee-saved registers
// and spill a few arguments and addresses. One kept beyond them forgets the oldest that holds no
// callee-saved register's value, else the oldest, so that a frame of any size (a local array of
// string constants) costs a walk no more. A frame holding a local table of 18 string constants
// besides its spills (GCC's -O3 with a frame pointer) needs them all kept: a spill slot forgotten
// among the table's would read back as its strings.
constexpr size_t kKeptSlots = 32;

// ---- Relocations -----------------------------------------------------------------------------

// The relocation types the x86-64 module loader applies and the compiler writes for kernel code
// (-mcmodel=kernel, not position independent), each with the fields of an instruction it may lie
// on in code, whole (its width the type's: 8 bytes for R_X86_64_64, 4 for the others), and whether
// it may lie in data. The loader leaves the sections it does not load alone.
enum RelocationField : uint8_t {
    kOnBranch = 1,              // a direct branch's target (call, jmp, jcc rel32)
    kOnRipDisplacement = 2,     // a %rip-relative displacement
    kOnAbsoluteDisplacement = 4,  // a displacement without %rip: an address, or an offset to registers
    kOnImmediate = 8,           // an immediate (movq $sym sign-extended, movabs $sym)
    kInData = 16,               // a place in data (a section not of code): a pointer, whole
};
struct AllowedRelocation {
    uint32_t type;  // R_X86_64_...
    uint8_t fields;
};
extern const AllowedRelocation kAllowedRelocations[];
extern const size_t kAllowedRelocationCount;
// The types the loader applies besides (apply_relocate_add: NONE, 32 and PC64), which the compiler
// does not write for this code: refused for that, each with why. The loader cannot apply any other.
struct UnwrittenRelocation {
    uint32_t type;
    const char* why;
};
extern const UnwrittenRelocation kUnwrittenRelocations[];
extern const size_t kUnwrittenRelocationCount;

// ---- Instructions ----------------------------------------------------------------------------

// The instructions the driver's code may hold, by the decoder's mnemonic (ZydisMnemonic) and the
// operand sizes it takes: the general-purpose instructions of the x86-64 baseline that the compiler
// writes, and what kernel code uses every day besides (barriers, atomics, pause, prefetch,
// clflush, non-temporal stores). An allowed mnemonic still names no register beyond the
// general-purpose ones, reaches through %fs or %gs only as kAllowedSegmentAccesses allows,
// addresses memory in 64 bits (kAddressSize), transfers no control far and pops no caller's arguments (ret $N); a nop is one of the padding's
// (kPaddingNops); int3 only pads, after a jump, a return or padding or between functions, where no
// branch lands; tzcnt is always the bytes of rep bsf.
//
// The operand sizes, a bit each, as the decoder gives them (an instruction without sized operands
// is 32 bits, 16 with a 66 prefix; a near branch with 66 is 16 bits, as one processor takes it and
// another ignores it).
constexpr uint8_t kSize8 = 1, kSize16 = 2, kSize32 = 4, kSize64 = 8;
// Every size: GCC and clang write byte operations and, with 66, 16-bit ones for short types.
constexpr uint8_t kAnySize = kSize8 | kSize16 | kSize32 | kSize64;
// The sizes of an instruction without a byte form.
constexpr uint8_t kWordSizes = kSize16 | kSize32 | kSize64;
// An instruction without sized operands, without a prefix that would make it 16 or 64 bits.
constexpr uint8_t kUnsized = kSize32;
// The bit of an operand size in bits (8, 16, 32, 64); 0 for any other.
constexpr uint8_t sizeBit(unsigned bits) {
    return bits == 8 ? kSize8 : bits == 16 ? kSize16 : bits == 32 ? kSize32 : bits == 64 ? kSize64 : 0;
}
struct AllowedMnemonic {
    int mnemonic;          // ZydisMnemonic
    uint8_t operandSizes;  // kSize... bits
};
extern const AllowedMnemonic kAllowedMnemonics[];
extern const size_t kAllowedMnemonicCount;
// The address size of every allowed instruction, in bits: the compiler addresses memory in 64 bits
// and never writes the 67 prefix that makes an address 32 bits (or a loop count %ecx).
constexpr unsigned kAddressSize = 64;
// The no-operations the assemblers pad with, by opcode map (ZydisOpcodeMap), opcode and ModRM reg
// (-1: none): 90 (and 66 90, xchg %ax, %ax) and 0f 1f /0 (nopl, nopw). The rest of the
// space the decoder reads as nop (0f 18 /4 to 0f 1e) holds hints of newer extensions
// (prefetchit0, ...), which the compiler writes only for the processors that have them.
struct PaddingNop {
    int map;
    uint8_t opcode;
    int reg;
};
extern const PaddingNop kPaddingNops[];
extern const size_t kPaddingNopCount;
// The registers an allowed instruction may name, by class (ZydisRegisterClass): the
// general-purpose ones, the flags and the instruction pointer (of rip-relative addressing).
extern const int kAllowedRegisterClasses[];
extern const size_t kAllowedRegisterClassCount;

// The accesses through %fs or %gs an allowed instruction may make, each a row: the segment
// register, the fixed displacement (no base, no index, no relocation to change it), the width read,
// the mnemonics, and the operand's actions (ZydisOperandAction: read only). The one row is the
// stack protector's canary as the kernel's modules are compiled to check it
// (-fstack-protector-strong under -mcmodel=kernel): read at %gs:0x28, the slot the kernel keeps it in at the start of each
// CPU's data, and compared with the frame's copy before the function returns (mov, then sub, xor or
// cmp), the call of __stack_chk_fail when they differ. Any other access through %fs or %gs is
// refused: other per-CPU data, thread-local storage, a store to the canary.
struct SegmentAccess {
    int segment;  // ZydisRegister
    int64_t displacement;
    uint16_t bits;
    int mnemonics[4];  // ZydisMnemonic; ZYDIS_MNEMONIC_INVALID (0) past the last
    uint32_t actions;
};
extern const SegmentAccess kAllowedSegmentAccesses[];
extern const size_t kAllowedSegmentAccessCount;

// How an instruction the table does not allow is named, in this order: a system call; floating
// point or vector state; %fs or %gs; privileged; a trap; system; an extension beyond the baseline;
// else unlisted. Each class takes what the decoder says of an instruction (its registers, ISA
// extension, category, privileged attribute) and the mnemonics below, where the decoder says it
// otherwise or not at all (lgdt is not marked privileged, sti is a flag operation to it).
struct ClassedMnemonic {
    int mnemonic;  // ZydisMnemonic
    Kind kind;
};
extern const ClassedMnemonic kClassedMnemonics[];
extern const size_t kClassedMnemonicCount;
// Floating point and vector state: the ISA extensions (ZydisISAExt) every instruction of which
// holds it, and the register classes that do. The SSE extensions are not among them: their fences,
// prefetches and non-temporal store are allowed, popcnt and crc32 are extensions of their own.
extern const int kFloatExtensions[];
extern const size_t kFloatExtensionCount;
extern const int kFloatRegisterClasses[];
extern const size_t kFloatRegisterClassCount;
// The decoder's categories (ZydisInstructionCategory) of system instructions.
extern const int kSystemCategories[];
extern const size_t kSystemCategoryCount;
// The ISA sets (ZydisISASet) of the x86-64 baseline: an instruction of any other is an extension,
// named by its ISA extension, or by its ISA set where the extension names a family that says less
// (lahf in BASE, cmpxchg16b in LONGMODE, popcnt and crc32 in SSE4).
extern const int kBaselineSets[];
extern const size_t kBaselineSetCount;
extern const int kExtensionsNamedBySet[];
extern const size_t kExtensionNamedBySetCount;

}  // namespace objcheck
