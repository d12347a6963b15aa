// The checks of an object, one family each, all over the same reading of it; each adds what it
// finds to the findings and what the report shows besides to the summary.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tools/objectCheck/code.h"
#include "tools/objectCheck/elfObject.h"
#include "tools/objectCheck/findings.h"

namespace objcheck {

struct Summary {
    // The undefined symbols by what they are, demangled: the kernel layer's, the kernel's branch
    // thunks and its other functions the driver may call; refused, the soft-float helpers, those
    // on no list, and those of the kernel's a kernel asked does not export.
    struct Undefined {
        std::vector<std::string> kernelLayer, thunks, other, softFloat, neither, unexported;
        size_t count = 0;
    } undefined;
    // The largest stack frame, when there are figures.
    bool framesKnown = false;
    uint64_t largestFrame = 0;
    std::string largestFrameFunction;
    // The deepest chain of direct calls, when it was weighed: "FUNCTION (BYTES)" each.
    uint64_t deepestChain = 0;
    std::vector<std::string> deepestChainFunctions;
    bool chainsWeighed() const { return !deepestChainFunctions.empty(); }
};

struct Context {
    const Object& object;
    const Code& code;
    // The compiler's stack-usage figures written beside the object (GCC's -fcallgraph-info=su
    // .ci, clang's -fstack-usage .su); empty when there are none.
    std::string figures;
    // What the kernel exports (its Module.symvers), when there is a kernel to ask.
    const std::set<std::string>* exports;
    Findings& findings;
    Summary& summary;
    // The figures' text, when it is held in memory: then the file `figures` names is not read.
    const std::string* figuresText = nullptr;
    // Why the figures' file is refused as no text the judge reads, empty when it is not: the
    // caller then refuses the file (exit status 2) instead of reporting the object's findings.
    std::string figuresRefused{};
};

// The store finding's words for a store into a section by an address a relocation names in it:
// "a store into the driver's code (.text)", "a store into read-only .rodata"; empty for writable
// data. (The references' check judges a store by its relocation alone; the values' walk one with
// registers added.)
std::string storeInto(const Section& into);

void checkSections(Context& context);
void checkSymbols(Context& context);
void checkReferences(Context& context);
void checkInstructions(Context& context);
// Frames; the stack pointer and what registers and frame slots hold, followed along each
// function's flow (the stores through addresses of code or constants among them); where code is
// (checkLayout); and the chains of calls with recursion.
void checkStack(Context& context);
// Every family, in the order of the report.
void checkAll(Context& context);

}  // namespace objcheck
