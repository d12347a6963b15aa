/*
 * Tables the object checker matches an ELF object's contents against, and two lookups over them.
 * Sections, symbols, undefined names, relocations, mnemonics, register classes and instruction
 * sets each get a table of what may appear, and for sections and symbol types a second table of
 * those met and refused, each with the reason a finding gives. Further tables name the driver's
 * own globals, the names the kernel or its loader act on, recursion bounded by design, functions
 * that never return, copy and fill builtins, and rules for numbers made from addresses. Each
 * table's length is computed from the array itself beside it.
 */
#include "tools/objectCheck/allowed.h"

#include <Zydis/Zydis.h>
#include <elf.h>

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "tools/objectCheck/code.h"
#include "tools/objectCheck/elfNames.h"

namespace objcheck {

// Matched by name in one of four ways: exactly, exactly or with a suffix (.text and its
// per-function sections), by prefix, or as .rela followed by the name of the section it relocates.
// .bss entries take SHT_NOBITS because they hold no bytes in the file. Only the .text entry
// carries SHF_EXECINSTR, and only .data and .bss carry SHF_WRITE. Where an entry ends with a
// section type, it is the one ELF links that kind of section to: a group's or relocation section's
// symbol table, the symbol table's string table.
const AllowedSection kAllowedSections[] = {
    {".text", NameMatch::kExactOrSuffixed, SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, SHF_GROUP, "code"},
    {".rodata", NameMatch::kExactOrSuffixed, SHT_PROGBITS, SHF_ALLOC, SHF_MERGE | SHF_STRINGS | SHF_GROUP, "constants"},
    {".data", NameMatch::kExactOrSuffixed, SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, SHF_GROUP, "variables"},
    {".bss", NameMatch::kExactOrSuffixed, SHT_NOBITS, SHF_ALLOC | SHF_WRITE, SHF_GROUP, "variables that start zeroed"},
    // clang's private constants and variables under -fdata-sections (.rodata..L__const.NAME.local),
    // which the kernel's module linker script gathers with the others.
    {".rodata..L", NameMatch::kPrefix, SHT_PROGBITS, SHF_ALLOC, SHF_MERGE | SHF_STRINGS | SHF_GROUP, "private constants"},
    {".data..L", NameMatch::kPrefix, SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, SHF_GROUP, "private variables"},
    {".bss..L", NameMatch::kPrefix, SHT_NOBITS, SHF_ALLOC | SHF_WRITE, SHF_GROUP, "private variables that start zeroed"},
    {".group", NameMatch::kExact, SHT_GROUP, 0, 0, "a group of sections the link keeps once (inline functions, template instances)",
     SHT_SYMTAB},
    // clang writes those of a group's section without SHF_INFO_LINK.
    {".rela", NameMatch::kTarget, SHT_RELA, 0, SHF_INFO_LINK | SHF_GROUP, "relocations of the section it names", SHT_SYMTAB},
    // Compressed where the build asks for it (-gz).
    {".debug_", NameMatch::kPrefix, SHT_PROGBITS, 0, SHF_MERGE | SHF_STRINGS | SHF_GROUP | SHF_COMPRESSED,
     "debugging information (not loaded)"},
    {".comment", NameMatch::kExact, SHT_PROGBITS, 0, SHF_MERGE | SHF_STRINGS, "the compiler's name and version (not loaded)"},
    // Without SHF_EXECINSTR: the code needs no executable stack (a nested function's trampoline
    // written into the frame would).
    {".note.GNU-stack", NameMatch::kExact, SHT_PROGBITS, 0, 0, "the mark of a stack that is not executable"},
    {".note.gnu.property", NameMatch::kExact, SHT_NOTE, SHF_ALLOC, 0, "the processor features the code was built for"},
    {".llvm_addrsig", NameMatch::kExact, kShtLlvmAddrsig, 0, SHF_EXCLUDE, "clang's table of functions whose address is taken (not loaded)",
     kSymbolTableOrNone},
    {".symtab", NameMatch::kExact, SHT_SYMTAB, 0, 0, "the symbol table", SHT_STRTAB},
    {".strtab", NameMatch::kExact, SHT_STRTAB, 0, 0, "the symbols' names"},
    {".shstrtab", NameMatch::kExact, SHT_STRTAB, 0, 0, "the sections' names"},
};
// The array's size over one entry's size, so the count follows the table as entries are added.
// This holds only while the table is an array, not a pointer, as with every count below.
const size_t kAllowedSectionCount = sizeof kAllowedSections / sizeof kAllowedSections[0];

namespace {
// One reason shared by every record section in the known-sections table below; edit it here to
// change them all.
constexpr const char* kRecords =
    "records the kernel takes as true and acts on (code it patches, exception fixups, unwind tables, jump labels, "
    "static calls, bug records, probe and trace lists), which only its own macros and objtool write";
// The build leaves ftrace's records out: ld -r keeps one of each C++ COMDAT group and drops the
// others' code, into which their records would still point.
constexpr const char* kTraceSites = "ftrace's call sites, not what this build compiles";
// Shared by the dynamic section, the dynamic symbol table and both hash table types below.
constexpr const char* kDynamicLinking = "a shared object's dynamic linking, which a module does not have";
// Shared by the three GNU symbol-version section types below.
constexpr const char* kSymbolVersions = "a shared object's symbol versions, which a module does not have";
}  // namespace

// Section names met and refused, each with the reason a finding gives. Several entries are name
// fragments rather than whole names (".orc_", "_kprobe", ".klp.", ".init"). .note.GNU-stack is in
// both this table and the allowed one: there it is described as the mark of a non-executable
// stack, here as the mark of an executable one.
const KnownSection kKnownSections[] = {
    {".init_array", "static constructors, which the module loader runs only with CONFIG_CONSTRUCTORS; the driver runs its initialisers from its own table"},
    {".preinit_array", "static constructors, which the module loader never runs"},
    {".ctors", "static constructors, which the module loader never runs"},
    {".fini_array", "static destructors, which the module loader never runs"},
    {".dtors", "static destructors, which the module loader never runs"},
    {".init", "freed by the module loader once the module's init returns (every section whose name starts with .init)"},
    {".exit", "module exit code, dropped where modules cannot be unloaded"},
    {".modinfo", "module information (licence, version magic, in-tree mark), " "which only the module's build may vouch for"},
    {"__versions", "symbol versions, written by the module's own build only"},
    {".gnu.linkonce.this_module", "the module structure, written by the module's own build only"},
    {".data..percpu", "per-CPU data, copied once per CPU: the address the code holds is none of the copies"},
    {".data..ro_after_init", "made read-only once init returns: ordinary code that writes it faults"},
    {"__ksymtab", "exports, written by the module's own build only"},
    {"___ksymtab", "exports, written by the module's own build only"},
    {"__kcrctab", "export versions, written by the module's own build only"},
    {".export_symbol", "exports, written by the module's own build only"},
    {"__param", "module parameters, written by the module's own build only"},
    {"__modver", "module versions, written by the module's own build only"},
    {".tdata", kThreadLocal},
    {".tbss", kThreadLocal},
    {".BTF", "type information the kernel reads as the module's own"},
    {"___srcu_struct_ptrs", "SRCU structures the module loader initialises"},
    {"__mcount_loc", kTraceSites},
    {"__patchable_function_entries", kTraceSites},
    {".discard", "objtool's annotations, which silence its checks (.discard.retpoline_safe and the like)"},
    {".eh_frame", "unwind tables, which the kernel's flags do not ask for"},
    {".altinstr", kRecords},
    {".smp_locks", kRecords},
    {".parainstructions", kRecords},
    {".retpoline_sites", kRecords},
    {".return_sites", kRecords},
    {".call_sites", kRecords},
    {".cfi_sites", kRecords},
    {".ibt_endbr_seal", kRecords},
    {"__jump_table", kRecords},
    {".static_call", kRecords},
    {"__ex_table", kRecords},
    {"__bug_table", kRecords},
    {".orc_", kRecords},
    {"_kprobe", kRecords},
    {".kprobes", kRecords},
    {"_error_injection", kRecords},
    {"__tracepoints", kRecords},
    {"__bpf_raw_tp", kRecords},
    {"_ftrace", kRecords},
    {"__trace_printk_fmt", kRecords},
    {"__dyndbg", kRecords},
    {".printk_index", kRecords},
    {".kunit", kRecords},
    {".noinstr.text", kRecords},
    {".entry.text", kRecords},
    {".klp.", kRecords},
    {".kcfi_traps", kRecords},
    {".note.GNU-stack", "the mark of an executable stack, as a nested function's trampoline needs, which the kernel's stack is not"},
};
// Computed like kAllowedSectionCount.
const size_t kKnownSectionCount = sizeof kKnownSections / sizeof kKnownSections[0];

// Section types refused whatever their name, so a renamed section of one of these types still gets
// the reason.
const KnownSectionType kKnownSectionTypes[] = {
    {SHT_INIT_ARRAY, "static constructors, which the module loader runs only from .init_array and only with "
                     "CONFIG_CONSTRUCTORS; the driver runs its initialisers from its own table"},
    {SHT_PREINIT_ARRAY, "static constructors, which the module loader never runs"},
    {SHT_FINI_ARRAY, "static destructors, which the module loader never runs"},
    {SHT_REL, "relocations without addends, which the x86-64 module loader does not apply"},
    {SHT_SYMTAB_SHNDX, kExtendedNumbering},
    {SHT_DYNAMIC, kDynamicLinking},
    {SHT_DYNSYM, kDynamicLinking},
    {SHT_HASH, kDynamicLinking},
    {SHT_GNU_HASH, kDynamicLinking},
    {SHT_GNU_versym, kSymbolVersions},
    {SHT_GNU_verdef, kSymbolVersions},
    {SHT_GNU_verneed, kSymbolVersions},
};
// Computed like kAllowedSectionCount.
const size_t kKnownSectionTypeCount = sizeof kKnownSectionTypes / sizeof kKnownSectionTypes[0];

namespace {
// A mask with bit `bind` set for each binding listed, so a symbol's binding can be tested with one
// shift and AND. Example with ELF's values: {STB_LOCAL 0, STB_GLOBAL 1, STB_WEAK 2} gives 0b111 =
// 7; adding STB_GNU_UNIQUE 10 sets bit 10, for 1031. Each value must be below 32, or the shift
// overflows the 32-bit mask.
constexpr uint32_t bindings(std::initializer_list<int> list) {
    // An empty list yields 0: no binding allowed.
    uint32_t mask = 0;
    // Setting the same binding twice changes nothing, since the bits are ORed.
    for (int bind : list) mask |= uint32_t(1) << bind;
    // Being constexpr, the mask for a constant list can be computed at compile time for the table
    // below.
    return mask;
}
}  // namespace

// Symbol types allowed, each with the bindings it may have. Section and file symbols may only be
// local; only objects may also be GNU-unique.
const AllowedSymbol kAllowedSymbols[] = {
    {STT_NOTYPE, bindings({STB_LOCAL, STB_GLOBAL, STB_WEAK}), "undefined symbols and labels"},
    // GCC makes a template's static data member, an inline variable and an inline function's
    // static local unique: one copy in a program, whoever includes it.
    {STT_OBJECT, bindings({STB_LOCAL, STB_GLOBAL, STB_WEAK, STB_GNU_UNIQUE}), "variables"},
    {STT_FUNC, bindings({STB_LOCAL, STB_GLOBAL, STB_WEAK}), "functions"},
    {STT_SECTION, bindings({STB_LOCAL}), "sections, which relocations name"},
    {STT_FILE, bindings({STB_LOCAL}), "the source files' names"},
};
// Computed like kAllowedSectionCount.
const size_t kAllowedSymbolCount = sizeof kAllowedSymbols / sizeof kAllowedSymbols[0];

const KnownSymbolType kKnownSymbolTypes[] = {
    {STT_COMMON, "a common symbol, a variable left for the linker to place, which the module loader refuses"},
    {STT_GNU_IFUNC, "an indirect function, whose callers the module loader would send to its resolver"},
    {STT_TLS, kThreadLocal},
};
// Computed like kAllowedSectionCount.
const size_t kKnownSymbolTypeCount = sizeof kKnownSymbolTypes / sizeof kKnownSymbolTypes[0];

// Undefined names the object may reference, each with how it is reached: kOther for ordinary
// library calls, kBranchThunk for the return thunk and the fifteen retpoline thunks, one per
// general register except %rsp. __stack_chk_fail is also in kNeverReturning below.
const AllowedUndefined kAllowedUndefined[] = {
    {"LZ4_decompress_safe", Outside::kOther},
    {"memcpy", Outside::kOther},
    {"memset", Outside::kOther},
    {"memmove", Outside::kOther},
    {"memcmp", Outside::kOther},
    {"__stack_chk_fail", Outside::kOther},
    {kReturnThunk, Outside::kBranchThunk},
    // The kernel's retpoline thunks, one per register an indirect branch may go through (GCC's any
    // of them, clang's %r11). The kernel defines one for %rsp too, which no compiler branches
    // through.
    {"__x86_indirect_thunk_rax", Outside::kBranchThunk},
    {"__x86_indirect_thunk_rcx", Outside::kBranchThunk},
    {"__x86_indirect_thunk_rdx", Outside::kBranchThunk},
    {"__x86_indirect_thunk_rbx", Outside::kBranchThunk},
    {"__x86_indirect_thunk_rbp", Outside::kBranchThunk},
    {"__x86_indirect_thunk_rsi", Outside::kBranchThunk},
    {"__x86_indirect_thunk_rdi", Outside::kBranchThunk},
    {"__x86_indirect_thunk_r8", Outside::kBranchThunk},
    {"__x86_indirect_thunk_r9", Outside::kBranchThunk},
    {"__x86_indirect_thunk_r10", Outside::kBranchThunk},
    {"__x86_indirect_thunk_r11", Outside::kBranchThunk},
    {"__x86_indirect_thunk_r12", Outside::kBranchThunk},
    {"__x86_indirect_thunk_r13", Outside::kBranchThunk},
    {"__x86_indirect_thunk_r14", Outside::kBranchThunk},
    {"__x86_indirect_thunk_r15", Outside::kBranchThunk},
};
// Computed like kAllowedSectionCount.
const size_t kAllowedUndefinedCount = sizeof kAllowedUndefined / sizeof kAllowedUndefined[0];

// A regular expression for the compiler runtime's floating-point helpers, covering half, bfloat,
// single, double, extended and quad precision. For example, __adddf3 matches through add, df and
// 3; __extendsfdf2 through extend, sf, df and 2; __fixunsdfdi through fix, uns, df and di;
// __floatsidf through float, si and df; __muldc3 through mul, dc and 3.
const char* const kSoftFloatHelpers =
    "__((add|sub|mul|div|neg|powi|eq|ne|ge|gt|le|lt|unord|cmp)(hf|bf|sf|df|xf|tf)[23]"
    "|(extend|trunc)(hf|bf|sf|df|xf|tf)(hf|bf|sf|df|xf|tf)2"
    "|fix(uns)?(hf|bf|sf|df|xf|tf)(si|di|ti)"
    "|float(un)?(si|di|ti)(hf|bf|sf|df|xf|tf)"
    "|(mul|div)(hc|bc|sc|dc|xc|tc)3)";

// Wildcard patterns for global names the driver defines itself. A '*' matches any run of
// characters and a bracket matches one character from it. So "kz[A-Z]*" takes kzF or kzR but not
// kzsdbg_x, which "kzsdbg_*" takes instead.
const char* const kOwnGlobalNames[] = {
    "_Z*",                 // C++
    "nKZAPAL[0-9]*_*",     // the entry points the kernel layer calls
    "kzsdbg_*",            // the debug print's settings
    "kz[A-Z]*",            // C names of the driver's own: kz and a capital, as no kernel name is
    "__cxa_pure_virtual",  // the C++ ABI's trap of a pure virtual call, which the driver defines
    "stowly_*",            // the images and packages built into the driver, as stowly-gen names them
};
// Computed like kAllowedSectionCount.
const size_t kOwnGlobalNameCount = sizeof kOwnGlobalNames / sizeof kOwnGlobalNames[0];

// Names, exact or as wildcard patterns, that the kernel, its loader or modpost read or patch, each
// with what would happen were the driver to define one. The return thunk is listed both here and
// as an allowed undefined name above: it may be referenced, not defined.
const ActedOnName kActedOnNames[] = {
    {"__mod_*device_table*", "a device table, from which modpost writes module aliases (pci:v00008086d* and the like): udev would load the driver for every device it matches"},
    {"__this_module", "the module structure the loader fills"},
    {"init_module", "the module's init function as the loader calls it"},
    {"cleanup_module", "the module's exit function as the loader calls it"},
    {"__ksymtab*", "an export"},
    {"__kstrtab*", "an export's name"},
    {"__kcrctab*", "an export's version"},
    {"__crc_*", "an export's version"},
    {"__export_symbol*", "an export"},
    {"__x86_indirect_thunk_*", "the kernel's thunk for indirect branches, which the kernel patches: the driver's branches would take this copy instead"},
    {"__x86_indirect_call_thunk_*", "the kernel's thunk for indirect calls"},
    {"__x86_indirect_jump_thunk_*", "the kernel's thunk for indirect jumps"},
    {kReturnThunk, "the kernel's return thunk, which the kernel patches: the driver's returns would take this copy instead"},
    {"__fentry__", "the function-tracing hook the kernel patches"},
    {"__SCT__*", "a static call's trampoline, which the kernel patches"},
    {"__SCK__*", "a static call's key"},
};
// Computed like kAllowedSectionCount.
const size_t kActedOnNameCount = sizeof kActedOnNames / sizeof kActedOnNames[0];

namespace {
// Shared by the three TableMap entries below, whose recursion is bounded by the same nesting.
constexpr const char* kAttachedMaps =
    "one level per register map attached below another (attachSubMaps): the generated maps' nesting, fixed at build time";
}  // namespace

// Functions allowed to recurse, each named as the demangler prints it, parameter types included,
// with the bound on depth that justifies it. A function whose name or signature changes must have
// its entry rewritten to match. The first entry's bound, 2 log2 of its entries, is the height
// limit of a red-black tree.
const DeclaredRecursion kDeclaredRecursion[] = {
    {"kzhtl::Map<>::destroySubtree(kzhtl::Map<>::Node*)",
     "only the larger child recurses, the smaller is a loop: at most the height of a red-black tree, 2 log2 of its entries"},
    {"arm::TableMap::reinitializeAll()", kAttachedMaps},
    {"arm::TableMap::flushRegMap(bool, nKZAPALS100::tStatus&)", kAttachedMaps},
    {"arm::TableMap::refreshRegMap(nKZAPALS100::tStatus&)", kAttachedMaps},
    {"kdut::CleanupOperationComposite::cleanup(nKZAPALS100::tStatus&)",
     "one level per cleanup set the driver adds to another (a session's set holds its reservations'): a nesting the driver fixes"},
    {"kdut::HardwareStateCheckerComposite::runMembers(nKZAPALS100::tStatus&)",
     "one level per checker composite the driver adds to another when it sets the device up; a composite already running is skipped"},
};
// Computed like kAllowedSectionCount.
const size_t kDeclaredRecursionCount = sizeof kDeclaredRecursion / sizeof kDeclaredRecursion[0];

// Calls to these are taken as never returning to their caller.
const char* const kNeverReturning[] = {"__stack_chk_fail"};
// Computed like kAllowedSectionCount.
const size_t kNeverReturningCount = sizeof kNeverReturning / sizeof kNeverReturning[0];

// Names of functions handled as copies, fills or string operations, by kind. These include the
// compiler's builtin spellings, the kernel's double-underscore variants, bzero, and the driver's
// own kernel-layer memory calls.
const Builtin kBuiltins[] = {
    {"memcpy", Builtin::kCopy},         {"memmove", Builtin::kCopy},           {"__memcpy", Builtin::kCopy},
    {"__memmove", Builtin::kCopy},      {"__builtin_memcpy", Builtin::kCopy},  {"__builtin_memmove", Builtin::kCopy},
    {"memset", Builtin::kFill},         {"__memset", Builtin::kFill},          {"__builtin_memset", Builtin::kFill},
    {"bzero", Builtin::kFill},          {"strcpy", Builtin::kString},          {"strncpy", Builtin::kString},
    {"strcat", Builtin::kString},       {"strncat", Builtin::kString},         {"stpcpy", Builtin::kString},
    {"stpncpy", Builtin::kString},      {"strlcpy", Builtin::kString},         {"strscpy", Builtin::kString},
    {"strlcat", Builtin::kString},      {"nKZKAL240_memSet", Builtin::kFill},  {"nKZKAL180_memCpy", Builtin::kCopy},
    {"nKZKAL180_memMove", Builtin::kCopy},
};
// Computed like kAllowedSectionCount.
const size_t kBuiltinCount = sizeof kBuiltins / sizeof kBuiltins[0];

// Looks a name up among kBuiltins by a linear scan; the table is small.
const Builtin* builtin(const std::string& name) {
    // Compares the std::string with each entry's C string; the first entry with that name wins.
    for (const Builtin& one : kBuiltins)
        if (name == one.name) return &one;
    // Returns null for a name not in the table, including an empty one. A found entry's pointer
    // stays valid for the program's life, since the table is static.
    return nullptr;
}

// Compilation fails unless the argument-register list and its stated count agree, so one cannot
// change without the other.
static_assert(kArgumentRegisters.size() == kArgumentRegisterCount, "the argument registers, one list");

// Rules for values computed from addresses, keyed by the mnemonic that makes them, with the rule's
// kind, its parameter and the reason a finding gives. For the shifts, 12 is log2 of the 4096-byte
// page: 0x12345 >> 12 = 0x12, a page number. For and, 4096 bounds the result below a page. For
// movzx, 16 is the widest width kept. Imul, bsf and bsr need no parameter.
const NumberRule kNumberRules[] = {
    {ZYDIS_MNEMONIC_SHR, NumberRule::kShiftBy, 12, true,
     "a page's number: the address over the 4 KiB page, which indexes the page array (shifted back up by a "
     "page or more, or multiplied, an address again)"},
    {ZYDIS_MNEMONIC_SAR, NumberRule::kShiftBy, 12, true,
     "a page's number: the address over the 4 KiB page, which indexes the page array (shifted back up by a "
     "page or more, or multiplied, an address again)"},
    {ZYDIS_MNEMONIC_AND, NumberRule::kMaskBelow, 4096, false,
     "an offset within a page, or an alignment test's low bits: 12 bits at most, no address"},
    {ZYDIS_MNEMONIC_MOVZX, NumberRule::kNarrowed, 16, false,
     "the low 8 or 16 bits, as an alignment test or a hash takes them: no address"},
    {ZYDIS_MNEMONIC_IMUL, NumberRule::kMultiplyBy, 0, false,
     "a hash: an address multiplied by a constant (hash_ptr's golden ratio)"},
    {ZYDIS_MNEMONIC_BSF, NumberRule::kBitIndex, 0, false, "a bit's index: 6 bits, no address"},
    {ZYDIS_MNEMONIC_BSR, NumberRule::kBitIndex, 0, false, "a bit's index: 6 bits, no address"},
    {ZYDIS_MNEMONIC_SUB, NumberRule::kBetween, 0, false,
     "the distance between two places: an address less one in the same objects, held by a register or "
     "a symbol's address as the immediate (or made from the same caller's registers), is a count of "
     "bytes, each of its addresses by itself; so is an address negated (neg) added to one (add of a "
     "register or of a symbol's address as the immediate, lea, a store's base and index, a store's "
     "relocated displacement); a value the comparisons on its path put within an object by both its "
     "ends is an address in it; an address taken off a number is one negated, an address again only "
     "when taken off another"},
};
// Computed like kAllowedSectionCount.
const size_t kNumberRuleCount = sizeof kNumberRules / sizeof kNumberRules[0];

// Relocation types the object may hold, each with the places it may sit in: an immediate, data, a
// branch, or a %rip-relative or absolute displacement.
const AllowedRelocation kAllowedRelocations[] = {
    // A pointer in data, the only address there (the compiler writes a pointer whole); in code, only
    // movabs holds 8 bytes.
    {R_X86_64_64, kOnImmediate | kInData},
    // A call or jump (PLT32 its target's, as GCC and clang write it), or a %rip-relative access.
    {R_X86_64_PC32, kOnBranch | kOnRipDisplacement},
    {R_X86_64_PLT32, kOnBranch | kOnRipDisplacement},
    // An address in 32 signed bits: the kernel's code model places everything in the top 2 GiB.
    {R_X86_64_32S, kOnAbsoluteDisplacement | kOnImmediate},
};
// Computed like kAllowedSectionCount.
const size_t kAllowedRelocationCount = sizeof kAllowedRelocations / sizeof kAllowedRelocations[0];

// Relocation types refused, each with its reason.
const UnwrittenRelocation kUnwrittenRelocations[] = {
    {R_X86_64_NONE, "it writes nothing"},
    {R_X86_64_32, "an address zero-extended from 32 bits, which overflows where modules are loaded"},
    {R_X86_64_PC64, "a 64-bit displacement, which no instruction the compiler writes holds"},
};
// Computed like kAllowedSectionCount.
const size_t kUnwrittenRelocationCount = sizeof kUnwrittenRelocations / sizeof kUnwrittenRelocations[0];

// Mnemonics allowed, each with the operand sizes it may take. kWordSizes leaves out byte forms,
// which movzx, lea, cmov and bit tests do not have. The set and string entries name one size each,
// and branches only 64-bit near forms.
const AllowedMnemonic kAllowedMnemonics[] = {
    // Moves, conversions and the stack.
    {ZYDIS_MNEMONIC_MOV, kAnySize}, {ZYDIS_MNEMONIC_MOVZX, kWordSizes}, {ZYDIS_MNEMONIC_MOVSX, kWordSizes},
    {ZYDIS_MNEMONIC_MOVSXD, kSize64}, {ZYDIS_MNEMONIC_LEA, kWordSizes}, {ZYDIS_MNEMONIC_XCHG, kAnySize},
    {ZYDIS_MNEMONIC_BSWAP, kSize32 | kSize64}, {ZYDIS_MNEMONIC_CBW, kSize16}, {ZYDIS_MNEMONIC_CWDE, kSize32},
    {ZYDIS_MNEMONIC_CDQE, kSize64}, {ZYDIS_MNEMONIC_CWD, kSize16}, {ZYDIS_MNEMONIC_CDQ, kSize32},
    {ZYDIS_MNEMONIC_CQO, kSize64},
    // The stack is pushed and popped 8 bytes at a time.
    {ZYDIS_MNEMONIC_PUSH, kSize64}, {ZYDIS_MNEMONIC_POP, kSize64}, {ZYDIS_MNEMONIC_PUSHFQ, kSize64},
    {ZYDIS_MNEMONIC_LEAVE, kSize64}, {ZYDIS_MNEMONIC_ENTER, kSize64},
    {ZYDIS_MNEMONIC_CMOVB, kWordSizes}, {ZYDIS_MNEMONIC_CMOVBE, kWordSizes}, {ZYDIS_MNEMONIC_CMOVL, kWordSizes},
    {ZYDIS_MNEMONIC_CMOVLE, kWordSizes}, {ZYDIS_MNEMONIC_CMOVNB, kWordSizes}, {ZYDIS_MNEMONIC_CMOVNBE, kWordSizes},
    {ZYDIS_MNEMONIC_CMOVNL, kWordSizes}, {ZYDIS_MNEMONIC_CMOVNLE, kWordSizes}, {ZYDIS_MNEMONIC_CMOVNO, kWordSizes},
    {ZYDIS_MNEMONIC_CMOVNP, kWordSizes}, {ZYDIS_MNEMONIC_CMOVNS, kWordSizes}, {ZYDIS_MNEMONIC_CMOVNZ, kWordSizes},
    {ZYDIS_MNEMONIC_CMOVO, kWordSizes}, {ZYDIS_MNEMONIC_CMOVP, kWordSizes}, {ZYDIS_MNEMONIC_CMOVS, kWordSizes},
    {ZYDIS_MNEMONIC_CMOVZ, kWordSizes},
    // Arithmetic, logic, shifts and bits.
    {ZYDIS_MNEMONIC_ADD, kAnySize}, {ZYDIS_MNEMONIC_ADC, kAnySize}, {ZYDIS_MNEMONIC_SUB, kAnySize},
    {ZYDIS_MNEMONIC_SBB, kAnySize}, {ZYDIS_MNEMONIC_IMUL, kAnySize}, {ZYDIS_MNEMONIC_MUL, kAnySize},
    {ZYDIS_MNEMONIC_DIV, kAnySize}, {ZYDIS_MNEMONIC_IDIV, kAnySize}, {ZYDIS_MNEMONIC_INC, kAnySize},
    {ZYDIS_MNEMONIC_DEC, kAnySize}, {ZYDIS_MNEMONIC_NEG, kAnySize}, {ZYDIS_MNEMONIC_CMP, kAnySize},
    {ZYDIS_MNEMONIC_AND, kAnySize}, {ZYDIS_MNEMONIC_OR, kAnySize}, {ZYDIS_MNEMONIC_XOR, kAnySize},
    {ZYDIS_MNEMONIC_NOT, kAnySize}, {ZYDIS_MNEMONIC_TEST, kAnySize}, {ZYDIS_MNEMONIC_SHL, kAnySize},
    {ZYDIS_MNEMONIC_SHR, kAnySize}, {ZYDIS_MNEMONIC_SAR, kAnySize}, {ZYDIS_MNEMONIC_ROL, kAnySize},
    {ZYDIS_MNEMONIC_ROR, kAnySize}, {ZYDIS_MNEMONIC_RCL, kAnySize}, {ZYDIS_MNEMONIC_RCR, kAnySize},
    {ZYDIS_MNEMONIC_SHLD, kWordSizes}, {ZYDIS_MNEMONIC_SHRD, kWordSizes}, {ZYDIS_MNEMONIC_BT, kWordSizes},
    {ZYDIS_MNEMONIC_BTS, kWordSizes}, {ZYDIS_MNEMONIC_BTR, kWordSizes}, {ZYDIS_MNEMONIC_BTC, kWordSizes},
    {ZYDIS_MNEMONIC_BSF, kWordSizes}, {ZYDIS_MNEMONIC_BSR, kWordSizes},
    // tzcnt is the bytes of rep bsf, which GCC writes on any x86-64 for the trailing zeros of a
    // value it knows is not zero, and which runs as bsf where BMI1 is absent.
    {ZYDIS_MNEMONIC_TZCNT, kWordSizes},
    {ZYDIS_MNEMONIC_SETB, kSize8}, {ZYDIS_MNEMONIC_SETBE, kSize8}, {ZYDIS_MNEMONIC_SETL, kSize8},
    {ZYDIS_MNEMONIC_SETLE, kSize8}, {ZYDIS_MNEMONIC_SETNB, kSize8}, {ZYDIS_MNEMONIC_SETNBE, kSize8},
    {ZYDIS_MNEMONIC_SETNL, kSize8}, {ZYDIS_MNEMONIC_SETNLE, kSize8}, {ZYDIS_MNEMONIC_SETNO, kSize8},
    {ZYDIS_MNEMONIC_SETNP, kSize8}, {ZYDIS_MNEMONIC_SETNS, kSize8}, {ZYDIS_MNEMONIC_SETNZ, kSize8},
    {ZYDIS_MNEMONIC_SETO, kSize8}, {ZYDIS_MNEMONIC_SETP, kSize8}, {ZYDIS_MNEMONIC_SETS, kSize8},
    {ZYDIS_MNEMONIC_SETZ, kSize8}, {ZYDIS_MNEMONIC_CLC, kUnsized}, {ZYDIS_MNEMONIC_STC, kUnsized},
    {ZYDIS_MNEMONIC_CMC, kUnsized}, {ZYDIS_MNEMONIC_CLD, kUnsized},
    // Strings (with or without rep), each of the size it names.
    {ZYDIS_MNEMONIC_MOVSB, kSize8}, {ZYDIS_MNEMONIC_MOVSW, kSize16}, {ZYDIS_MNEMONIC_MOVSD, kSize32},
    {ZYDIS_MNEMONIC_MOVSQ, kSize64}, {ZYDIS_MNEMONIC_STOSB, kSize8}, {ZYDIS_MNEMONIC_STOSW, kSize16},
    {ZYDIS_MNEMONIC_STOSD, kSize32}, {ZYDIS_MNEMONIC_STOSQ, kSize64}, {ZYDIS_MNEMONIC_LODSB, kSize8},
    {ZYDIS_MNEMONIC_LODSW, kSize16}, {ZYDIS_MNEMONIC_LODSD, kSize32}, {ZYDIS_MNEMONIC_LODSQ, kSize64},
    {ZYDIS_MNEMONIC_CMPSB, kSize8}, {ZYDIS_MNEMONIC_CMPSW, kSize16}, {ZYDIS_MNEMONIC_CMPSD, kSize32},
    {ZYDIS_MNEMONIC_CMPSQ, kSize64}, {ZYDIS_MNEMONIC_SCASB, kSize8}, {ZYDIS_MNEMONIC_SCASW, kSize16},
    {ZYDIS_MNEMONIC_SCASD, kSize32}, {ZYDIS_MNEMONIC_SCASQ, kSize64},
    // Control flow: near, with 64-bit addresses.
    {ZYDIS_MNEMONIC_JMP, kSize64}, {ZYDIS_MNEMONIC_CALL, kSize64}, {ZYDIS_MNEMONIC_RET, kSize64},
    {ZYDIS_MNEMONIC_JB, kSize64}, {ZYDIS_MNEMONIC_JBE, kSize64}, {ZYDIS_MNEMONIC_JL, kSize64},
    {ZYDIS_MNEMONIC_JLE, kSize64}, {ZYDIS_MNEMONIC_JNB, kSize64}, {ZYDIS_MNEMONIC_JNBE, kSize64},
    {ZYDIS_MNEMONIC_JNL, kSize64}, {ZYDIS_MNEMONIC_JNLE, kSize64}, {ZYDIS_MNEMONIC_JNO, kSize64},
    {ZYDIS_MNEMONIC_JNP, kSize64}, {ZYDIS_MNEMONIC_JNS, kSize64}, {ZYDIS_MNEMONIC_JNZ, kSize64},
    {ZYDIS_MNEMONIC_JO, kSize64}, {ZYDIS_MNEMONIC_JP, kSize64}, {ZYDIS_MNEMONIC_JS, kSize64},
    {ZYDIS_MNEMONIC_JZ, kSize64}, {ZYDIS_MNEMONIC_JRCXZ, kSize64}, {ZYDIS_MNEMONIC_LOOP, kSize64},
    {ZYDIS_MNEMONIC_LOOPE, kSize64}, {ZYDIS_MNEMONIC_LOOPNE, kSize64},
    // Padding (66 90 and nopw are 16 bits, nopl 32), traps the compiler writes, hints.
    {ZYDIS_MNEMONIC_NOP, kSize16 | kSize32}, {ZYDIS_MNEMONIC_ENDBR64, kUnsized}, {ZYDIS_MNEMONIC_UD2, kUnsized},
    {ZYDIS_MNEMONIC_INT3, kUnsized}, {ZYDIS_MNEMONIC_PAUSE, kUnsized},
    // What kernel code uses every day: barriers, atomics, cache hints and non-temporal stores.
    {ZYDIS_MNEMONIC_LFENCE, kUnsized}, {ZYDIS_MNEMONIC_MFENCE, kUnsized}, {ZYDIS_MNEMONIC_SFENCE, kUnsized},
    {ZYDIS_MNEMONIC_XADD, kAnySize}, {ZYDIS_MNEMONIC_CMPXCHG, kAnySize}, {ZYDIS_MNEMONIC_CMPXCHG8B, kUnsized},
    {ZYDIS_MNEMONIC_PREFETCHNTA, kUnsized}, {ZYDIS_MNEMONIC_PREFETCHT0, kUnsized},
    {ZYDIS_MNEMONIC_PREFETCHT1, kUnsized}, {ZYDIS_MNEMONIC_PREFETCHT2, kUnsized}, {ZYDIS_MNEMONIC_CLFLUSH, kUnsized},
    {ZYDIS_MNEMONIC_MOVNTI, kSize32 | kSize64},
};
// Computed like kAllowedSectionCount.
const size_t kAllowedMnemonicCount = sizeof kAllowedMnemonics / sizeof kAllowedMnemonics[0];

// The two padding nop encodings: 0x90 in the default opcode map, and 0F 1F in the 0F map, whose
// ModRM reg field is 0 in the multi-byte nop form (/0).
const PaddingNop kPaddingNops[] = {{ZYDIS_OPCODE_MAP_DEFAULT, 0x90, -1}, {ZYDIS_OPCODE_MAP_0F, 0x1f, 0}};
// Computed like kAllowedSectionCount.
const size_t kPaddingNopCount = sizeof kPaddingNops / sizeof kPaddingNops[0];

// General-purpose registers of every width, the flags and the instruction pointer. No vector, x87
// or mask register class is listed; those are in kFloatRegisterClasses below.
const int kAllowedRegisterClasses[] = {
    ZYDIS_REGCLASS_GPR8, ZYDIS_REGCLASS_GPR16, ZYDIS_REGCLASS_GPR32, ZYDIS_REGCLASS_GPR64,
    ZYDIS_REGCLASS_FLAGS, ZYDIS_REGCLASS_IP,
};
// Computed like kAllowedSectionCount.
const size_t kAllowedRegisterClassCount = sizeof kAllowedRegisterClasses / sizeof kAllowedRegisterClasses[0];

// Only one segment access: a 64-bit read of %gs at 0x28 (byte 40), by mov, sub, xor or cmp. These
// are the forms a stack-protector prologue uses to load the canary and its epilogue uses to check
// it before calling __stack_chk_fail.
const SegmentAccess kAllowedSegmentAccesses[] = {
    {ZYDIS_REGISTER_GS, 0x28, 64, {ZYDIS_MNEMONIC_MOV, ZYDIS_MNEMONIC_SUB, ZYDIS_MNEMONIC_XOR, ZYDIS_MNEMONIC_CMP},
     ZYDIS_OPERAND_ACTION_READ},
};
// Computed like kAllowedSectionCount.
const size_t kAllowedSegmentAccessCount = sizeof kAllowedSegmentAccesses / sizeof kAllowedSegmentAccesses[0];

// Mnemonics given a kind of their own, for those the decoder's categories and extensions below
// would not classify this way: system calls, privileged instructions, float state, segment bases,
// traps and system instructions.
const ClassedMnemonic kClassedMnemonics[] = {
    {ZYDIS_MNEMONIC_SYSCALL, Kind::kSystemCall}, {ZYDIS_MNEMONIC_SYSENTER, Kind::kSystemCall},
    // The kernel's own return to user space from a system call: privileged, no call made.
    {ZYDIS_MNEMONIC_SYSEXIT, Kind::kPrivileged}, {ZYDIS_MNEMONIC_SYSRET, Kind::kPrivileged},
    // Vector state without a vector register: the SSE control and status register, and the
    // legacy save and restore of the x87 and SSE state.
    {ZYDIS_MNEMONIC_LDMXCSR, Kind::kFloat}, {ZYDIS_MNEMONIC_STMXCSR, Kind::kFloat},
    {ZYDIS_MNEMONIC_FXSAVE, Kind::kFloat}, {ZYDIS_MNEMONIC_FXSAVE64, Kind::kFloat},
    {ZYDIS_MNEMONIC_FXRSTOR, Kind::kFloat}, {ZYDIS_MNEMONIC_FXRSTOR64, Kind::kFloat},
    // The bases of %fs and %gs, and the kernel's %gs swapped with user space's.
    {ZYDIS_MNEMONIC_RDFSBASE, Kind::kSegment}, {ZYDIS_MNEMONIC_RDGSBASE, Kind::kSegment},
    {ZYDIS_MNEMONIC_WRFSBASE, Kind::kSegment}, {ZYDIS_MNEMONIC_WRGSBASE, Kind::kSegment},
    {ZYDIS_MNEMONIC_SWAPGS, Kind::kSegment}, {ZYDIS_MNEMONIC_LFS, Kind::kSegment},
    {ZYDIS_MNEMONIC_LGS, Kind::kSegment},
    // Privileged, where the decoder does not mark it so.
    {ZYDIS_MNEMONIC_LGDT, Kind::kPrivileged},
    {ZYDIS_MNEMONIC_INT1, Kind::kTrap}, {ZYDIS_MNEMONIC_INTO, Kind::kTrap},
    {ZYDIS_MNEMONIC_UD0, Kind::kTrap}, {ZYDIS_MNEMONIC_UD1, Kind::kTrap},
    // The interrupt flag (and popf the alignment check's, which lets user memory be touched where
    // SMAP is on), a return from an interrupt, and cpuid, which the kernel reads once for all.
    {ZYDIS_MNEMONIC_CLI, Kind::kSystem}, {ZYDIS_MNEMONIC_STI, Kind::kSystem},
    // The direction flag, which the kernel's string operations (memcpy, memset, the copies to user
    // space) take as clear: no compiler sets it for this code.
    {ZYDIS_MNEMONIC_STD, Kind::kSystem},
    // The time-stamp counter: the driver reads the time through the kernel layer, whose clock the
    // kernel keeps monotonic across processors (and the tests' stand-in keeps virtual); read
    // directly it is one processor's counter, and rdtscp faults on a processor without it.
    {ZYDIS_MNEMONIC_RDTSC, Kind::kSystem}, {ZYDIS_MNEMONIC_RDTSCP, Kind::kSystem},
    {ZYDIS_MNEMONIC_POPF, Kind::kSystem}, {ZYDIS_MNEMONIC_POPFD, Kind::kSystem},
    {ZYDIS_MNEMONIC_POPFQ, Kind::kSystem}, {ZYDIS_MNEMONIC_IRET, Kind::kSystem},
    {ZYDIS_MNEMONIC_IRETD, Kind::kSystem}, {ZYDIS_MNEMONIC_IRETQ, Kind::kSystem},
    {ZYDIS_MNEMONIC_CPUID, Kind::kSystem},
};
// Computed like kAllowedSectionCount.
const size_t kClassedMnemonicCount = sizeof kClassedMnemonics / sizeof kClassedMnemonics[0];

// Instruction-set extensions whose instructions count as floating-point or vector work. These
// include the XSAVE family, which saves that state.
const int kFloatExtensions[] = {
    ZYDIS_ISA_EXT_X87, ZYDIS_ISA_EXT_MMX, ZYDIS_ISA_EXT_AMD3DNOW, ZYDIS_ISA_EXT_AVX, ZYDIS_ISA_EXT_AVX2,
    ZYDIS_ISA_EXT_AVX2GATHER, ZYDIS_ISA_EXT_AVX512EVEX, ZYDIS_ISA_EXT_AVX512VEX, ZYDIS_ISA_EXT_AVXAES,
    ZYDIS_ISA_EXT_AVX_VNNI, ZYDIS_ISA_EXT_VAES, ZYDIS_ISA_EXT_VPCLMULQDQ, ZYDIS_ISA_EXT_F16C, ZYDIS_ISA_EXT_FMA,
    ZYDIS_ISA_EXT_FMA4, ZYDIS_ISA_EXT_AMX_BF16, ZYDIS_ISA_EXT_AMX_INT8, ZYDIS_ISA_EXT_AMX_TILE,
    ZYDIS_ISA_EXT_XSAVE, ZYDIS_ISA_EXT_XSAVEC, ZYDIS_ISA_EXT_XSAVEOPT, ZYDIS_ISA_EXT_XSAVES, ZYDIS_ISA_EXT_KNC,
    ZYDIS_ISA_EXT_KNCE, ZYDIS_ISA_EXT_KNCV,
};
// Computed like kAllowedSectionCount.
const size_t kFloatExtensionCount = sizeof kFloatExtensions / sizeof kFloatExtensions[0];

// Register classes that count as floating-point or vector state: x87, MMX, XMM to ZMM, AMX tiles
// and AVX-512 mask registers.
const int kFloatRegisterClasses[] = {
    ZYDIS_REGCLASS_X87, ZYDIS_REGCLASS_MMX, ZYDIS_REGCLASS_XMM, ZYDIS_REGCLASS_YMM,
    ZYDIS_REGCLASS_ZMM, ZYDIS_REGCLASS_TMM, ZYDIS_REGCLASS_MASK,
};
// Computed like kAllowedSectionCount.
const size_t kFloatRegisterClassCount = sizeof kFloatRegisterClasses / sizeof kFloatRegisterClasses[0];

// Decoder categories of system instructions: system, segment, port I/O and its string forms,
// interrupts and sysret.
const int kSystemCategories[] = {
    ZYDIS_CATEGORY_SYSTEM, ZYDIS_CATEGORY_SEGOP, ZYDIS_CATEGORY_IO, ZYDIS_CATEGORY_IOSTRINGOP,
    ZYDIS_CATEGORY_INTERRUPT, ZYDIS_CATEGORY_SYSRET,
};
// Computed like kAllowedSectionCount.
const size_t kSystemCategoryCount = sizeof kSystemCategories / sizeof kSystemCategories[0];

// Instruction sets every x86-64 processor supports: the 8086 through Pentium Pro sets, cmov, the
// long nop and long mode.
const int kBaselineSets[] = {
    ZYDIS_ISA_SET_I86, ZYDIS_ISA_SET_I186, ZYDIS_ISA_SET_I286REAL, ZYDIS_ISA_SET_I286PROTECTED,
    ZYDIS_ISA_SET_I386, ZYDIS_ISA_SET_I486REAL, ZYDIS_ISA_SET_I486, ZYDIS_ISA_SET_PENTIUMREAL, ZYDIS_ISA_SET_PPRO,
    ZYDIS_ISA_SET_CMOV, ZYDIS_ISA_SET_FAT_NOP, ZYDIS_ISA_SET_LONGMODE,
};
// Computed like kAllowedSectionCount.
const size_t kBaselineSetCount = sizeof kBaselineSets / sizeof kBaselineSets[0];

// lahf in BASE, cmpxchg16b in LONGMODE, popcnt and crc32 in SSE4, AMD's lightweight profiling in
// XOP.
const int kExtensionsNamedBySet[] = {ZYDIS_ISA_EXT_BASE, ZYDIS_ISA_EXT_LONGMODE, ZYDIS_ISA_EXT_SSE4, ZYDIS_ISA_EXT_XOP};
// Computed like kAllowedSectionCount.
const size_t kExtensionNamedBySetCount = sizeof kExtensionsNamedBySet / sizeof kExtensionsNamedBySet[0];

// Finds a kernel-layer function by name with a binary search over pointers to the table, sorted on
// first use. The static is built once, and its initialisation is thread-safe under C++11. Each
// lookup costs about log2 n string comparisons.
const KernelLayerFunction* kernelLayerFunction(const std::string& name) {
    // The table by name, sorted once.
    static const std::vector<const KernelLayerFunction*> byName = [] {
        // Holds pointers rather than copies, so each result points into kKernelLayerFunctions
        // itself.
        std::vector<const KernelLayerFunction*> sorted;
        for (size_t i = 0; i < kKernelLayerFunctionCount; ++i) sorted.push_back(&kKernelLayerFunctions[i]);
        // std::sort is not stable, so which of two entries with the same name comes first is
        // unspecified.
        std::sort(sorted.begin(), sorted.end(), [](const KernelLayerFunction* a, const KernelLayerFunction* b) {
            // string_view compares bytes, and so orders names as lower_bound below expects.
            return std::string_view(a->name) < std::string_view(b->name);
        });
        return sorted;
    }();
    // lower_bound's comparator takes the element first and the searched name second. It returns
    // the first entry not less than `name`.
    const auto found = std::lower_bound(byName.begin(), byName.end(), name,
                                        [](const KernelLayerFunction* f, const std::string& n) {
                                            return std::string_view(f->name) < n;
                                        });
    // That entry may differ from `name`. Searching "b" among "a" and "c" lands on "c", so the
    // equality test returns null; an end position also yields null.
    return found != byName.end() && name == (*found)->name ? *found : nullptr;
}

}  // namespace objcheck
