#include "tools/objectCheck/allowed.h"

#include <Zydis/Zydis.h>
#include <elf.h>

namespace objcheck {

namespace {
// clang's address-significance table (SHT_LLVM_ADDRSIG), which no linker loads.
constexpr uint32_t kLlvmAddrsig = 0x6fff4c03;
}  // namespace

const AllowedSection kAllowedSections[] = {
    {".text", NameMatch::kExactOrSuffixed, SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, SHF_GROUP, "code"},
    {".rodata", NameMatch::kExactOrSuffixed, SHT_PROGBITS, SHF_ALLOC, SHF_MERGE | SHF_STRINGS | SHF_GROUP, "constants"},
    {".data", NameMatch::kExactOrSuffixed, SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, SHF_GROUP, "variables"},
    {".bss", NameMatch::kExactOrSuffixed, SHT_NOBITS, SHF_ALLOC | SHF_WRITE, SHF_GROUP, "variables that start zeroed"},
    {".group", NameMatch::kExact, SHT_GROUP, 0, 0, "a group of sections the link keeps once (inline functions, template instances)"},
    {".rela", NameMatch::kSuffixed, SHT_RELA, SHF_INFO_LINK, SHF_GROUP, "relocations of the section it names"},
    {".debug_", NameMatch::kPrefix, SHT_PROGBITS, 0, SHF_MERGE | SHF_STRINGS | SHF_GROUP, "debugging information, not loaded"},
    {".comment", NameMatch::kExact, SHT_PROGBITS, 0, SHF_MERGE | SHF_STRINGS, "the compiler's name and version, not loaded"},
    // Without SHF_EXECINSTR: the code needs no executable stack (a nested function's trampoline
    // written into the frame would).
    {".note.GNU-stack", NameMatch::kExact, SHT_PROGBITS, 0, 0, "the mark of a stack that is not executable"},
    {".note.gnu.property", NameMatch::kExact, SHT_NOTE, SHF_ALLOC, 0, "the processor features the code was built for"},
    {".llvm_addrsig", NameMatch::kExact, kLlvmAddrsig, 0, SHF_EXCLUDE, "clang's table of functions whose address is taken, not loaded"},
    {".symtab", NameMatch::kExact, SHT_SYMTAB, 0, 0, "the symbol table"},
    {".symtab_shndx", NameMatch::kExact, SHT_SYMTAB_SHNDX, 0, 0, "the symbol table's section indices"},
    {".strtab", NameMatch::kExact, SHT_STRTAB, 0, 0, "the symbols' names"},
    {".shstrtab", NameMatch::kExact, SHT_STRTAB, 0, 0, "the sections' names"},
};
const size_t kAllowedSectionCount = sizeof kAllowedSections / sizeof kAllowedSections[0];

namespace {
constexpr const char* kRecords =
    "records the kernel takes as true and acts on (code it patches, exception fixups, unwind tables, jump labels, "
    "static calls, bug records, probe and trace lists), which only its own macros and objtool write";
[[maybe_unused]] constexpr const char* kModuleBuild = "written by the module's own build only";
}  // namespace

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
    {".tdata", "thread-local storage, which a module does not have"},
    {".tbss", "thread-local storage, which a module does not have"},
    {".BTF", "type information the kernel reads as the module's own"},
    {"___srcu_struct_ptrs", "SRCU structures the module loader initialises"},
    {"__mcount_loc", "call sites ftrace patches, which this code is not compiled to have"},
    {"__patchable_function_entries", "call sites ftrace patches, which this code is not compiled to have"},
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
    {".note.GNU-stack", "the mark of an executable stack, which the kernel's is not"},
};
const size_t kKnownSectionCount = sizeof kKnownSections / sizeof kKnownSections[0];

const char* const kAllowedUndefined[] = {
    "nKZKAL[0-9]*_*",  "LZ4_decompress_safe", "memcpy", "memset", "memmove", "memcmp",
    "__x86_indirect_thunk_*", "__x86_return_thunk",
};
const size_t kAllowedUndefinedCount = sizeof kAllowedUndefined / sizeof kAllowedUndefined[0];

const char* const kOwnGlobalNames[] = {
    "_Z*",                 // C++
    "nKZAPAL[0-9]*_*",     // the entry points the kernel layer calls
    "kzsdbg_*",            // the debug print's settings
    "kz[A-Z]*",            // C names of the driver's own: kz and a capital, as no kernel name is
    "__cxa_pure_virtual",  // the C++ ABI's trap of a pure virtual call, which the driver defines
};
const size_t kOwnGlobalNameCount = sizeof kOwnGlobalNames / sizeof kOwnGlobalNames[0];

const ActedOnName kActedOnNames[] = {
    {"__mod_*device_table*", "modpost writes module aliases from it: udev would load the driver for every device it matches"},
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
    {"__x86_return_thunk", "the kernel's return thunk, which the kernel patches: the driver's returns would take this copy instead"},
    {"__fentry__", "the function-tracing hook the kernel patches"},
    {"__SCT__*", "a static call's trampoline, which the kernel patches"},
    {"__SCK__*", "a static call's key"},
};
const size_t kActedOnNameCount = sizeof kActedOnNames / sizeof kActedOnNames[0];

namespace {
constexpr const char* kAttachedMaps =
    "one level per register map attached below another (attachSubMaps): the generated maps' nesting, fixed at build time";
}  // namespace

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
const size_t kDeclaredRecursionCount = sizeof kDeclaredRecursion / sizeof kDeclaredRecursion[0];

const uint32_t kAllowedRelocations[] = {R_X86_64_64, R_X86_64_PC32, R_X86_64_PLT32, R_X86_64_32S};
const size_t kAllowedRelocationCount = sizeof kAllowedRelocations / sizeof kAllowedRelocations[0];

const int kAllowedMnemonics[] = {
    // Moves, conversions and the stack.
    ZYDIS_MNEMONIC_MOV, ZYDIS_MNEMONIC_MOVZX, ZYDIS_MNEMONIC_MOVSX, ZYDIS_MNEMONIC_MOVSXD, ZYDIS_MNEMONIC_LEA,
    ZYDIS_MNEMONIC_XCHG, ZYDIS_MNEMONIC_BSWAP, ZYDIS_MNEMONIC_CBW, ZYDIS_MNEMONIC_CWDE, ZYDIS_MNEMONIC_CDQE,
    ZYDIS_MNEMONIC_CWD, ZYDIS_MNEMONIC_CDQ, ZYDIS_MNEMONIC_CQO, ZYDIS_MNEMONIC_PUSH, ZYDIS_MNEMONIC_POP,
    ZYDIS_MNEMONIC_PUSHFQ, ZYDIS_MNEMONIC_LEAVE, ZYDIS_MNEMONIC_ENTER,
    ZYDIS_MNEMONIC_CMOVB, ZYDIS_MNEMONIC_CMOVBE, ZYDIS_MNEMONIC_CMOVL, ZYDIS_MNEMONIC_CMOVLE, ZYDIS_MNEMONIC_CMOVNB,
    ZYDIS_MNEMONIC_CMOVNBE, ZYDIS_MNEMONIC_CMOVNL, ZYDIS_MNEMONIC_CMOVNLE, ZYDIS_MNEMONIC_CMOVNO, ZYDIS_MNEMONIC_CMOVNP,
    ZYDIS_MNEMONIC_CMOVNS, ZYDIS_MNEMONIC_CMOVNZ, ZYDIS_MNEMONIC_CMOVO, ZYDIS_MNEMONIC_CMOVP, ZYDIS_MNEMONIC_CMOVS,
    ZYDIS_MNEMONIC_CMOVZ,
    // Arithmetic, logic, shifts and bits.
    ZYDIS_MNEMONIC_ADD, ZYDIS_MNEMONIC_ADC, ZYDIS_MNEMONIC_SUB, ZYDIS_MNEMONIC_SBB, ZYDIS_MNEMONIC_IMUL,
    ZYDIS_MNEMONIC_MUL, ZYDIS_MNEMONIC_DIV, ZYDIS_MNEMONIC_IDIV, ZYDIS_MNEMONIC_INC, ZYDIS_MNEMONIC_DEC,
    ZYDIS_MNEMONIC_NEG, ZYDIS_MNEMONIC_CMP, ZYDIS_MNEMONIC_AND, ZYDIS_MNEMONIC_OR, ZYDIS_MNEMONIC_XOR,
    ZYDIS_MNEMONIC_NOT, ZYDIS_MNEMONIC_TEST, ZYDIS_MNEMONIC_SHL, ZYDIS_MNEMONIC_SHR,
    ZYDIS_MNEMONIC_SAR, ZYDIS_MNEMONIC_ROL, ZYDIS_MNEMONIC_ROR, ZYDIS_MNEMONIC_RCL, ZYDIS_MNEMONIC_RCR,
    ZYDIS_MNEMONIC_SHLD, ZYDIS_MNEMONIC_SHRD, ZYDIS_MNEMONIC_BT, ZYDIS_MNEMONIC_BTS, ZYDIS_MNEMONIC_BTR,
    ZYDIS_MNEMONIC_BTC, ZYDIS_MNEMONIC_BSF, ZYDIS_MNEMONIC_BSR,
    // tzcnt is the bytes of rep bsf, which GCC writes on any x86-64 for the trailing zeros of a
    // value it knows is not zero, and which runs as bsf where BMI1 is absent.
    ZYDIS_MNEMONIC_TZCNT,
    ZYDIS_MNEMONIC_SETB, ZYDIS_MNEMONIC_SETBE, ZYDIS_MNEMONIC_SETL, ZYDIS_MNEMONIC_SETLE, ZYDIS_MNEMONIC_SETNB,
    ZYDIS_MNEMONIC_SETNBE, ZYDIS_MNEMONIC_SETNL, ZYDIS_MNEMONIC_SETNLE, ZYDIS_MNEMONIC_SETNO, ZYDIS_MNEMONIC_SETNP,
    ZYDIS_MNEMONIC_SETNS, ZYDIS_MNEMONIC_SETNZ, ZYDIS_MNEMONIC_SETO, ZYDIS_MNEMONIC_SETP, ZYDIS_MNEMONIC_SETS,
    ZYDIS_MNEMONIC_SETZ, ZYDIS_MNEMONIC_CLC, ZYDIS_MNEMONIC_STC, ZYDIS_MNEMONIC_CMC, ZYDIS_MNEMONIC_CLD,
    ZYDIS_MNEMONIC_STD,
    // Strings (with or without rep).
    ZYDIS_MNEMONIC_MOVSB, ZYDIS_MNEMONIC_MOVSW, ZYDIS_MNEMONIC_MOVSD, ZYDIS_MNEMONIC_MOVSQ, ZYDIS_MNEMONIC_STOSB,
    ZYDIS_MNEMONIC_STOSW, ZYDIS_MNEMONIC_STOSD, ZYDIS_MNEMONIC_STOSQ, ZYDIS_MNEMONIC_LODSB, ZYDIS_MNEMONIC_LODSW,
    ZYDIS_MNEMONIC_LODSD, ZYDIS_MNEMONIC_LODSQ, ZYDIS_MNEMONIC_CMPSB, ZYDIS_MNEMONIC_CMPSW, ZYDIS_MNEMONIC_CMPSD,
    ZYDIS_MNEMONIC_CMPSQ, ZYDIS_MNEMONIC_SCASB, ZYDIS_MNEMONIC_SCASW, ZYDIS_MNEMONIC_SCASD, ZYDIS_MNEMONIC_SCASQ,
    // Control flow.
    ZYDIS_MNEMONIC_JMP, ZYDIS_MNEMONIC_CALL, ZYDIS_MNEMONIC_RET, ZYDIS_MNEMONIC_JB, ZYDIS_MNEMONIC_JBE,
    ZYDIS_MNEMONIC_JL, ZYDIS_MNEMONIC_JLE, ZYDIS_MNEMONIC_JNB, ZYDIS_MNEMONIC_JNBE, ZYDIS_MNEMONIC_JNL,
    ZYDIS_MNEMONIC_JNLE, ZYDIS_MNEMONIC_JNO, ZYDIS_MNEMONIC_JNP, ZYDIS_MNEMONIC_JNS, ZYDIS_MNEMONIC_JNZ,
    ZYDIS_MNEMONIC_JO, ZYDIS_MNEMONIC_JP, ZYDIS_MNEMONIC_JS, ZYDIS_MNEMONIC_JZ, ZYDIS_MNEMONIC_JCXZ,
    ZYDIS_MNEMONIC_JECXZ, ZYDIS_MNEMONIC_JRCXZ, ZYDIS_MNEMONIC_LOOP, ZYDIS_MNEMONIC_LOOPE, ZYDIS_MNEMONIC_LOOPNE,
    // Padding, traps the compiler writes, hints.
    ZYDIS_MNEMONIC_NOP, ZYDIS_MNEMONIC_ENDBR64, ZYDIS_MNEMONIC_UD2, ZYDIS_MNEMONIC_INT3, ZYDIS_MNEMONIC_PAUSE,
    // What kernel code uses every day: barriers, atomics, the time-stamp counter, cache hints and
    // non-temporal stores.
    ZYDIS_MNEMONIC_LFENCE, ZYDIS_MNEMONIC_MFENCE, ZYDIS_MNEMONIC_SFENCE, ZYDIS_MNEMONIC_XADD,
    ZYDIS_MNEMONIC_CMPXCHG, ZYDIS_MNEMONIC_CMPXCHG8B, ZYDIS_MNEMONIC_RDTSC, ZYDIS_MNEMONIC_PREFETCHNTA,
    ZYDIS_MNEMONIC_PREFETCHT0, ZYDIS_MNEMONIC_PREFETCHT1, ZYDIS_MNEMONIC_PREFETCHT2, ZYDIS_MNEMONIC_CLFLUSH,
    ZYDIS_MNEMONIC_MOVNTI,
};
const size_t kAllowedMnemonicCount = sizeof kAllowedMnemonics / sizeof kAllowedMnemonics[0];

}  // namespace objcheck
