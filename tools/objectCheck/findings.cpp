/*
 * Holds the table of finding classes, one entry per Kind in Kind's order, and collects the
 * findings the checks report. Every detail goes through oneLine before it is stored, so each
 * stored detail is one printable line. Findings keeps its entries in the order they were added,
 * stamps each with the value set by orderBy, and records each (kind, detail) pair in a set so that
 * addOnce can skip repeats. of() returns one class's entries sorted by that stamp.
 */
#include "tools/objectCheck/findings.h"

#include <algorithm>
#include <cstdio>

#include "tools/objectCheck/allowed.h"
#include "tools/objectCheck/elfObject.h"

namespace objcheck {

// Built on the first call and shared after that, as a function-local static. The entries must stay
// in the order of Kind, because findingClass indexes this vector by the enum's value, so a class
// added to Kind needs its entry at the same position here. The limits are shown in MiB by shifting
// the byte counts right by 20, which drops any remainder.
const std::vector<FindingClass>& findingClasses() {
    static const std::vector<FindingClass> classes = {
        {Kind::kSection, "section", "sections kernel code compiled for a module does not have"},
        {Kind::kAligned, "aligned", "sections aligned above a page (" + grouped(kPageSize) + " bytes), which the module loader aligns to a page only"},
        {Kind::kOversized, "oversized", "sections above " + std::to_string(kSectionLimit >> 20) + " MiB or loaded sections above " + std::to_string(kSectionsLimit >> 20) + " MiB together, more than a driver may take of the module area every module shares"},
        {Kind::kSymbolType, "symbol-type", "symbols of a kind the module loader refuses or mistakes (common, indirect functions, thread-local storage)"},
        {Kind::kMisplaced, "misplaced", "code outside executable sections or data in one"},
        {Kind::kCodeSymbol, "code-symbol", "symbols that hide where code is or where it ends (a function of size 0, code that runs under a symbol without a type, an absolute symbol of code, function symbols at one place of different sizes)"},
        {Kind::kDefinedName, "defined-name", "symbols the driver must not define (names of the kernel or the kernel layer, or that modpost and the module loader act on)"},
        {Kind::kWeakUndefined, "weak-undefined", "weak undefined symbols, which the module loader resolves to 0 when nothing defines them"},
        {Kind::kUndefined, "undefined", "undefined symbols outside what the driver may call (the kernel layer's functions and the kernel's few), or that the kernel does not export"},
        {Kind::kSoftFloat, "soft-float", "floating point (soft-float helpers)"},
        {Kind::kRelocation, "relocation", "relocations the module loader cannot apply or the compiler does not write for this code, or that write elsewhere than one field of an instruction, over a value or where another writes"},
        {Kind::kReference, "reference", "references the module loader or the kernel's memory protection refuses, or beyond what they name"},
        {Kind::kStore, "store", "stores into code or constants, which the kernel's module memory protection maps read-only"},
        {Kind::kFloat, "float", "floating point or vector state (x87, MMX, SSE, AVX, AMX or XSAVE instructions)"},
        {Kind::kSegment, "segment", "%fs or %gs access other than the stack protector's canary read at %gs:0x28 (per-CPU or thread-local data, a canary elsewhere or written)"},
        {Kind::kSystemCall, "syscall", "system calls (syscall, sysenter or int $0x80)"},
        {Kind::kPrivileged, "privileged", "privileged instructions, which only the kernel itself runs"},
        {Kind::kSystem, "system", "system instructions (segment registers, interrupts, ports, the time-stamp counter, the flags' system bits, the direction flag)"},
        {Kind::kTrap, "trap", "traps in the flow of the code"},
        {Kind::kExtension, "extension", "instructions beyond the x86-64 baseline the kernel assumes"},
        {Kind::kUndecodable, "undecodable", "bytes in code that no decoder reads as an instruction"},
        {Kind::kMidInstruction, "mid-instruction", "direct jumps or addresses into the middle of an instruction"},
        {Kind::kUnlisted, "unlisted", "instructions, or operand or address sizes, neither the compiler nor kernel code writes"},
        {Kind::kFrame, "frame", "stack frames a kernel stack cannot hold, or no figures for them"},
        {Kind::kStackPointer, "stack-pointer", "the stack pointer moved or used behind the compiler's back"},
        {Kind::kCalleeSaved, "callee-saved", "callee-saved registers not given back as the caller left them"},
        {Kind::kMidFunction, "mid-function", "direct jumps or calls past a function's start (a jump into another function, a call into any) or into code no function holds, and flows going on past a function's end: code run in a frame not its own"},
        {Kind::kUnreachable, "unreachable", "instructions no flow reaches that are not padding (objtool's unreachable instruction): code after the end of a flow, or where no symbol says a function starts"},
        {Kind::kDeepChain, "deep-chain", "call chains above " + grouped(kChainLimit) + " bytes of stack"},
        {Kind::kRecursion, "recursion", "recursion not declared (kDeclaredRecursion in tools/objectCheck/allowed.cpp)"},
        {Kind::kUnmeasured, "unmeasured", "call chains not weighed, through code without a stack usage figure"},
    };
    return classes;
}

// kind must be a real class below Kind::kCount, or the index runs past the table.
const FindingClass& findingClass(Kind kind) { return findingClasses()[size_t(kind)]; }

std::string oneLine(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x20 up are kept except 0x7f, so UTF-8 and any other bytes from 0x80 up pass
        // unchanged, while a newline (0x0a) becomes the four characters \x0a.
        if (byte >= 0x20 && byte != 0x7f) {
            shown += c;
            continue;
        }
        // Four characters and the terminating NUL, since a byte prints as at most two hex digits.
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        shown += escaped;
    }
    return shown;
}

// Appends even when the same detail was added before, and records the pair so that a later addOnce
// of it is skipped; the escaped text is what gets recorded.
void Findings::add(Kind kind, const std::string& detail) {
    list_.push_back({kind, oneLine(detail), order_});
    added_.emplace(kind, list_.back().detail);
}

void Findings::addOnce(Kind kind, const std::string& detail) {
    std::string shown = oneLine(detail);
    // The set's emplace reports whether the pair was new, so a detail is listed only when neither
    // add nor addOnce has already stored the same escaped text under this kind.
    if (added_.emplace(kind, shown).second) list_.push_back({kind, std::move(shown), order_});
}

// A linear scan of every finding; the pointers point into list_ and hold only until the next add
// or addOnce, which may grow the vector.
std::vector<const Finding*> Findings::of(Kind kind) const {
    std::vector<const Finding*> found;
    for (const Finding& finding : list_)
        if (finding.kind == kind) found.push_back(&finding);
    // stable_sort keeps findings that carry the same order stamp in the order they were added.
    std::stable_sort(found.begin(), found.end(), [](const Finding* a, const Finding* b) { return a->order < b->order; });
    return found;
}

}  // namespace objcheck
