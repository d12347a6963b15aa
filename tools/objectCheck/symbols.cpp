// Symbols: each judged by its type and binding, where it lies, the name it defines, and, undefined,
// by the lists of what the driver may call: the kernel layer's functions and the kernel's few, which
// a kernel asked must export.
#include <elf.h>
#include <fnmatch.h>

#include <algorithm>
#include <optional>
#include <regex>

#include "tools/objectCheck/allowed.h"
#include "tools/objectCheck/checks.h"
#include "tools/objectCheck/elfNames.h"

namespace objcheck {

namespace {

bool matches(const char* pattern, const std::string& name) { return fnmatch(pattern, name.c_str(), 0) == 0; }

std::string shown(const Symbol& symbol) {
    return symbol.name.empty() ? "symbol " + std::to_string(symbol.index) + " (no name)" : demangled(symbol.name);
}

// A common symbol's type may be OBJECT: its section says what it is.
uint8_t typeOf(const Symbol& symbol) { return symbol.common() ? uint8_t(STT_COMMON) : symbol.type; }

// Why a symbol of its type and binding, or at its reserved section index, is refused; empty when
// one may be of them.
std::string kindProblem(const Symbol& symbol) {
    if (symbol.reserved != SHN_UNDEF && !symbol.absolute() && !symbol.common())
        return "at a reserved section index (" + hexadecimal(symbol.reserved) +
               "), which neither the compiler writes nor the module loader places";
    const uint8_t type = typeOf(symbol);
    for (size_t i = 0; i < kAllowedSymbolCount; ++i) {
        if (kAllowedSymbols[i].type != type) continue;
        if (symbol.bind < 32 && (kAllowedSymbols[i].bindings & (uint32_t(1) << symbol.bind)) != 0) return "";
        return std::string("a binding the compiler does not write for ") + kAllowedSymbols[i].what;
    }
    for (size_t i = 0; i < kKnownSymbolTypeCount; ++i)
        if (kKnownSymbolTypes[i].type == type) return kKnownSymbolTypes[i].meaning;
    return "a type the module loader does not know";
}

// What an undefined name is by the lists of what the driver may call (kKernelLayerFunctions,
// kAllowedUndefined); none when it is on neither.
std::optional<Outside> allowedUndefined(const std::string& name) {
    if (kernelLayerFunction(name) != nullptr) return Outside::kKernelLayer;
    for (size_t i = 0; i < kAllowedUndefinedCount; ++i)
        if (name == kAllowedUndefined[i].name) return kAllowedUndefined[i].what;
    return std::nullopt;
}

// Why the driver may not define a global symbol of this name; empty when it may.
std::string definedNameProblem(const Symbol& symbol, const Context& context) {
    for (size_t i = 0; i < kOwnGlobalNameCount; ++i)
        if (matches(kOwnGlobalNames[i], symbol.name)) return "";
    const std::optional<Outside> listed = allowedUndefined(symbol.name);
    if (listed == Outside::kKernelLayer)
        return "a kernel-layer function defined inside the driver, whose callers never reach the kernel layer";
    if (listed || (context.exports != nullptr && context.exports->count(symbol.name) != 0))
        return "a name the kernel exports, defined inside the driver";
    return "a name outside the driver's own, which the kernel or the kernel layer may define";
}

// The object holds thread-local storage, and the assembler marks its references with an undefined
// _GLOBAL_OFFSET_TABLE_ (that storage the reason) when nothing else goes through a global offset
// table.
bool markedThreadLocal(const Object& object) {
    bool threadLocal = false;
    for (const Section& section : object.sections) threadLocal = threadLocal || (section.flags & SHF_TLS) != 0;
    for (const Symbol& symbol : object.symbols) threadLocal = threadLocal || symbol.type == STT_TLS;
    if (!threadLocal) return false;
    for (const Section& section : object.sections) {
        if (!section.loaded()) continue;
        for (const Relocation& relocation : object.relocations[section.index]) {
            const RelocationType* type = relocationType(relocation.type);
            if (type != nullptr && type->got) return false;
        }
    }
    return true;
}

// Counts an undefined symbol in the summary by what it is: one of the lists (with a kernel to ask,
// the kernel's names only where it exports them), a soft-float helper, or neither.
void judgeUndefined(const Symbol& symbol, bool threadLocalMark, Context& context) {
    Summary::Undefined& undefined = context.summary.undefined;
    const std::string name = shown(symbol);
    const std::optional<Outside> listed = allowedUndefined(symbol.name);
    if (listed) {
        if (*listed != Outside::kKernelLayer && context.exports != nullptr && context.exports->count(symbol.name) == 0)
            undefined.unexported.push_back(name);
        else
            (*listed == Outside::kKernelLayer ? undefined.kernelLayer
             : *listed == Outside::kBranchThunk ? undefined.thunks
                                                : undefined.other)
                .push_back(name);
        return;
    }
    static const std::regex softFloat(kSoftFloatHelpers);
    if (std::regex_match(symbol.name, softFloat))
        undefined.softFloat.push_back(name);
    else if (!threadLocalMark || symbol.name != "_GLOBAL_OFFSET_TABLE_")
        undefined.neither.push_back(name);
}

}  // namespace

void checkSymbols(Context& context) {
    const Object& object = context.object;
    const bool threadLocalMark = markedThreadLocal(object);
    for (const Symbol& symbol : object.symbols) {
        if (symbol.index == 0) continue;
        // (Demangled only for a finding: a passing object names none of its symbols.)
        const auto name = [&] { return shown(symbol); };
        const std::string kind = kindProblem(symbol);
        if (!kind.empty())
            context.findings.add(Kind::kSymbolType, name() + " (" + symbolTypeName(typeOf(symbol)) + ", " +
                                                        symbolBindingName(symbol.bind) + "): " + kind);

        if (symbol.undefined()) {
            ++context.summary.undefined.count;
            if (symbol.bind == STB_WEAK) context.findings.add(Kind::kWeakUndefined, name());
            // One refused for its kind is named once.
            if (kind.empty()) judgeUndefined(symbol, threadLocalMark, context);
            continue;
        }
        if (symbol.type == STT_SECTION || symbol.type == STT_FILE) continue;

        if (const Section* section = object.sectionOf(symbol)) {
            const bool code = symbol.type == STT_FUNC;
            const bool data = symbol.type == STT_OBJECT || symbol.type == STT_TLS;
            if ((code && !section->executable()) || (data && section->executable()))
                context.findings.add(Kind::kMisplaced, name() + " in " + section->name);
            if (symbol.value > section->size || symbol.size > section->size - symbol.value)
                context.findings.add(Kind::kMisplaced, name() + " beyond the end of " + section->name + " (" +
                                                           grouped(symbol.size) + " bytes at " +
                                                           grouped(symbol.value) + "; the section holds " +
                                                           grouped(section->size) + ")");
        }

        bool actedOn = false;
        for (size_t i = 0; i < kActedOnNameCount && !actedOn; ++i)
            if (matches(kActedOnNames[i].pattern, symbol.name)) {
                context.findings.add(Kind::kDefinedName, name() + ": " + kActedOnNames[i].meaning);
                actedOn = true;
            }
        if (actedOn || symbol.bind == STB_LOCAL) continue;
        const std::string problem = definedNameProblem(symbol, context);
        if (!problem.empty()) context.findings.add(Kind::kDefinedName, name() + ": " + problem);
    }

    Summary::Undefined& undefined = context.summary.undefined;
    for (auto* list : {&undefined.kernelLayer, &undefined.thunks, &undefined.other, &undefined.softFloat,
                       &undefined.neither, &undefined.unexported})
        std::sort(list->begin(), list->end());
    for (const std::string& name : undefined.softFloat) context.findings.add(Kind::kSoftFloat, name);
    for (const std::string& name : undefined.neither) context.findings.add(Kind::kUndefined, name);
    for (const std::string& name : undefined.unexported)
        context.findings.add(Kind::kUndefined, name + ": allowed, but the kernel does not export it");
}

}  // namespace objcheck
