// The stack family's shared reading: the compiler's stack-usage figures and each function's figure
// under its names, which the frame check reports, the stack pointer's check takes as the room a
// function has, and the chains weigh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/objectCheck/checks.h"

namespace objcheck {

// How many functions without a figure, and chains above the limit, the findings name before they
// count the rest.
constexpr size_t kNamedAtMost = 10;

// No index: no function, place or component.
constexpr size_t kNone = size_t(-1);

struct Figure {
    uint64_t bytes = 0;
    bool dynamic = false;  // a variable-length array or alloca
};

struct StackFigures {
    // Why there are none ("no X.ci or X.su beside it", "FILE cannot be read"), empty when there are.
    std::string missing;
    std::string file;  // the file's name, without its folder, as a message shows it (shown)
    // GCC's figures (.ci) count the return address, clang's (.su) do not.
    bool countsReturn = false;

    // Each function of Code::functions(), by its index there.
    struct OfFunction {
        bool known = false;
        Figure figure;
        size_t symbol = 0;  // the name that holds the figure, else the function's first name
        // The function it is a part of (NAME.cold, NAME.cold.N without a figure of its own: GCC's
        // cold path of NAME, which NAME branches to and which runs in its frame), else itself.
        size_t owner = 0;
        bool thunk = false;  // the compiler's this-adjusting thunks (_ZTh..., _ZTv...): no frame
    };
    std::vector<OfFunction> functions;
};

// The functions (indices into Code::functions()) a function's code branches into, calls and jumps.
std::vector<size_t> branchedInto(const Code& code, const Function& from);

// Reads the figures named in the context (none when it names none) and finds each function's.
StackFigures readStackFigures(const Context& context);

// A function as the stack's findings name it: demangled, by the name that holds its figure.
std::string stackName(const Context& context, const StackFigures& figures, size_t function);

void checkFrames(Context& context, const StackFigures& figures);
void checkStackPointer(Context& context, const StackFigures& figures);
void checkChains(Context& context, const StackFigures& figures);

// A path's file name, without its folder.
std::string baseName(const std::string& path);
// The compiler's figures beside an object: OBJECT without its suffix, .ci (GCC) else .su (clang);
// empty when there are none.
std::string figuresBeside(const std::string& object);
// Why there are none: "no X.ci or X.su beside it", each name as a message shows it.
std::string noFiguresBeside(const std::string& object);

}  // namespace objcheck
