// The stack family's shared reading: the compiler's stack-usage figures and each function's figure
// under its names, which the frame check reports, the stack pointer's check takes as the room a
// function has, and the chains weigh; where branches go and which functions return, which the
// stack pointer's check follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/objectCheck/checks.h"
#include "tools/objectCheck/flow.h"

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
    // Why the file is refused as no text the judge reads (a line longer than kLongestLine), with
    // missing set too; empty when it is not.
    std::string refused;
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

// Where a branch goes, to the walks of a function with its parts (the function they belong to,
// StackFigures::OfFunction::owner).
struct Destination {
    enum Kind : uint8_t {
        kNowhere,   // not a branch, or a direct one to where no instruction starts (the instructions' to judge)
        kWithin,    // a jump within the function or its parts
        kFunction,  // a function's start, called or jumped to (a tail call); a call of the function's own too
        kIntoBody,  // past another function's start (a call: past any function's start), or into code no function holds
        kOutside,   // outside the object's code: an undefined symbol, or where the object does not say
        kPointer,   // through a pointer
    };
    Kind kind = kNowhere;
    // kWithin, kFunction, kIntoBody: the function there (an index into Code::functions()), kNone for
    // none; kWithin: the instruction there.
    size_t function = kNone, section = 0, instruction = 0;
    uint32_t symbol = 0;  // kOutside: the symbol the relocation names, 0 for none
};
Destination destinationOf(const Context& context, const StackFigures& figures, size_t owner,
                          const Instruction& branch);
// Whether a call of the destination comes back: a function of the object when it returns, anything
// else but kNeverReturning.
bool comesBack(const Context& context, const std::vector<uint8_t>& returning, const Destination& to);

// Whether the flow leaves a function at an instruction as a return, not a tail call: a return, or a
// jump to the kernel's return thunk (jmp __x86_return_thunk), as the kernel's flags have the
// compiler write every return.
bool isReturn(const Context& context, const Instruction& instruction);
// Whether a branch goes to one of the kernel's retpoline thunks for an indirect branch
// (__x86_indirect_thunk_rax ...): through the pointer in that register.
bool isIndirectThunk(const Context& context, const Instruction& branch);

// Each function with its parts, and its flow as every walk along its code takes it (the stack
// pointer's, the values', the layout's): built here alone, once, with which functions return
// (found once).
class FunctionFlows {
public:
    // A function whose jumps through pointers go to more places of its own together (each jump to
    // each label whose address is taken) than kFollowedInstructions is named not followed here.
    FunctionFlows(const Context& context, const StackFigures& figures);
    FunctionFlows(const FunctionFlows&) = delete;
    FunctionFlows& operator=(const FunctionFlows&) = delete;

    // The functions that are no other's part, each with its parts (indices into Code::functions(),
    // the function first), in the order of Code::functions().
    const std::vector<std::vector<size_t>>& functions() const { return functions_; }
    // The flow of functions()[n]: its parts' code, each call coming back when what it calls
    // returns, each jump out of the parts leaving the function.
    const FlowPlaces& flow(size_t n) const { return flows_[n]; }
    // The flow a function of Code::functions() lies in: its own, or the one it is a part of.
    const FlowPlaces& flowOf(size_t function) const { return flows_[flowOf_[function]]; }
    const std::vector<uint8_t>& returning() const { return returning_; }
    // The instructions whose addresses the object takes, where a flow may start: each address of
    // code a relocation makes, in data or in code (not a direct branch's target, which the flow
    // follows from the branch), and each the code takes by %rip alone (lea 1f(%rip), which the
    // assembler resolves without a relocation: GCC's address of a label); in the order found.
    const std::vector<FlowPlaces::Located>& taken() const { return taken_; }

private:
    std::vector<FlowPlaces::Located> taken_;
    std::vector<std::vector<size_t>> functions_;
    std::vector<size_t> flowOf_;
    std::vector<uint8_t> returning_;
    std::vector<FlowPlaces> flows_;
};

// Reads the figures named in the context (none when it names none) and finds each function's.
StackFigures readStackFigures(const Context& context);

// A function as the stack's findings name it: demangled, by the name that holds its figure.
std::string stackName(const Context& context, const StackFigures& figures, size_t function);

void checkFrames(Context& context, const StackFigures& figures);
// The stack pointer followed along each function's flow, then what its registers and frame slots
// hold (values.h). With `measured` (one a function of Code::functions()): the frame of each that
// realigns its stack, as its walk measured it in its figure's terms, which holds over the figure.
void checkStackPointer(Context& context, const StackFigures& figures, const FunctionFlows& flows,
                       std::vector<uint64_t>* measured = nullptr);
// Code where its symbols say it is (layout.cpp): no flow past a function's end, no unreachable
// instruction, no symbol that hides where code is.
void checkLayout(Context& context, const StackFigures& figures, const FunctionFlows& flows);
void checkChains(Context& context, const StackFigures& figures);

// A path's file name, without its folder.
std::string baseName(const std::string& path);
// The compiler's figures beside an object: OBJECT without its suffix, .ci (GCC) else .su (clang);
// empty when there are none.
std::string figuresBeside(const std::string& object);
// Why there are none: "no X.ci or X.su beside it", each name as a message shows it.
std::string noFiguresBeside(const std::string& object);

}  // namespace objcheck
