// Code where its symbols say it is. Every flow is followed from every place one can start (a
// function's start, an address of code a relocation makes, in data or in code) along the code,
// whatever function it lies in: within a function as its one flow goes (FunctionFlows, which the
// stack pointer's and the values' walks take too), from whichever of its places the flow starts
// at, and on into what it branches to. A flow that goes on past the end of its function into other
// code is refused where it leaves, and an instruction no flow reaches that is not padding is
// refused as objtool refuses an unreachable instruction (a ud2 ends a flow; a ud2 right after the
// end of one, clang's mark of code it knows unreachable, is padding too). The symbols that hide
// where code is or how far it goes are refused with them: a function of size 0, a symbol without
// a type over code that runs, an absolute symbol of code.
#include <elf.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/objectCheck/elfNames.h"
#include "tools/objectCheck/stack.h"

namespace objcheck {

namespace {

class Layout {
public:
    Layout(Context& context, const StackFigures& figures, const FunctionFlows& flows)
        : context_(context), object_(context.object), code_(context.code), figures_(figures), flows_(flows) {}

    void run() {
        const size_t count = object_.sections.size();
        reached_.assign(count, {});
        functionOf_.assign(count, {});
        reachedBefore_.assign(count, {});
        for (const Section& section : object_.sections) {
            const std::vector<Instruction>& list = code_.instructions(section.index);
            reached_[section.index].assign(list.size(), 0);
            std::vector<size_t>& owner = functionOf_[section.index];
            owner.assign(list.size(), kNone);
            const auto [first, last] = code_.functionsOf(section.index);
            for (size_t f = first; f < last; ++f)
                for (size_t i = code_.functions()[f].first; i < code_.functions()[f].last; ++i) owner[i] = f;
        }
        for (size_t f = 0; f < code_.functions().size(); ++f) {
            const Function& function = code_.functions()[f];
            if (function.typed && function.first < function.last &&
                code_.instructions(function.section)[function.first].offset == function.start)
                reach(function.section, function.first);
        }
        // A pointer to a function, the address of a label: a flow may start there.
        for (const auto& [section, instruction] : flows_.taken()) reach(section, instruction);
        walk();
        judgeUnreached();
        judgeSymbols();
    }

private:
    void reach(size_t section, size_t instruction) {
        uint8_t& reached = reached_[section][instruction];
        if (reached != 0) return;
        reached = 1;
        toWalk_.push_back({section, instruction});
    }

    // Each place reached once: on at a branch's target (a call's too: what it calls runs; a jump
    // out of the function's flow), and where the function's flow goes on from it; past the end of
    // its function, to the next instruction, noting where it leaves.
    void walk() {
        while (!toWalk_.empty()) {
            const auto [section, index] = toWalk_.back();
            toWalk_.pop_back();
            const std::vector<Instruction>& list = code_.instructions(section);
            const Instruction& i = list[index];
            const Target* target = code_.target(i);
            if (target != nullptr && target->where == Target::kSection && target->instruction != Target::kNoInstruction &&
                object_.sections[target->section].executable())
                reach(target->section, target->instruction);
            const size_t function = functionOf_[section][index];
            if (function != kNone) {
                const FlowPlaces& flow = flows_.flowOf(function);
                const size_t place = flow.placeOf(section, index);
                for (size_t to : flow.successors(place))
                    if (to != FlowPlaces::kNoPlace) reach(flow[to].section, flow[to].instruction);
                if (!flow.runsOn(place)) continue;
            } else if (!goesOn(i)) {
                continue;
            }
            const bool last = index + 1 == list.size();
            if (last || functionOf_[section][index + 1] != function) leaves_.push_back({section, index});
            if (!last) reach(section, index + 1);
        }
        // Named in the order of the code.
        std::sort(leaves_.begin(), leaves_.end());
        for (const auto& [section, index] : leaves_) leaving(section, index);
    }

    // Whether the flow goes on from an instruction of a section to the next: as its function's
    // flow says (to its next place, or on past its end), else (code no function holds) unless the
    // instruction ends the flow or calls a function that never returns.
    bool goesOn(size_t section, size_t index) const {
        const size_t function = functionOf_[section][index];
        if (function == kNone) return goesOn(code_.instructions(section)[index]);
        const FlowPlaces& flow = flows_.flowOf(function);
        const size_t place = flow.placeOf(section, index);
        return flow.next(place)[0] != FlowPlaces::kNoPlace || flow.runsOn(place);
    }
    bool goesOn(const Instruction& i) const {
        return !i.endsFlow() &&
               (i.flow != Flow::kCall ||
                comesBack(context_, flows_.returning(), destinationOf(context_, figures_, kNone, i)));
    }

    // The flow goes on from the last instruction of its function (kNone: of code no function holds)
    // into other code: run in a frame not its own, or in none.
    void leaving(size_t section, size_t index) {
        const Instruction& last = code_.instructions(section)[index];
        const size_t function = functionOf_[section][index];
        const std::string into = code_.place(section, last.end());
        const std::string what = function != kNone ? "the flow going on past the function's end into " + into + " in " +
                                                         stackName(context_, figures_, function)
                                                   : "the flow going on from code no function holds into " + into;
        context_.findings.addOnce(Kind::kMidFunction, what + ": " + code_.located(section, last));
    }

    // The instructions of a function no flow reaches, the first of each function that is not
    // padding: nops, int3, and a ud2 right after the end of a flow. Code no symbol covers that no
    // flow reaches is what ld -r leaves of a weak definition another replaced (its symbol dropped,
    // its code kept), as objtool takes it in a linked object.
    void judgeUnreached() {
        for (const Section& section : object_.sections) {
            const std::vector<Instruction>& list = code_.instructions(section.index);
            // The function named last, once a finding named one.
            std::optional<size_t> named;
            for (size_t n = 0; n < list.size(); ++n) {
                const Instruction& i = list[n];
                const size_t function = functionOf_[section.index][n];
                // (Bytes that start no instruction, and where the sweep guessed the next to start
                // after them, are the instructions' to name.)
                if (reached_[section.index][n] != 0 || function == kNone || !i.valid() || i.guessed ||
                    padding(section.index, n) || function == named)
                    continue;
                named = function;
                context_.findings.addOnce(Kind::kUnreachable, code_.located(section.index, i) + ", " +
                                                                  why(section.index, n));
            }
        }
    }

    bool padding(size_t section, size_t n) const {
        const std::vector<Instruction>& list = code_.instructions(section);
        const Instruction& i = list[n];
        if (i.mnemonic == ZYDIS_MNEMONIC_NOP || i.mnemonic == ZYDIS_MNEMONIC_INT3) return true;
        return i.mnemonic == ZYDIS_MNEMONIC_UD2 && n > 0 && list[n - 1].valid() && !goesOn(section, n - 1);
    }

    // Why no flow reaches list[n]: what ends the flow before it. Past padding, the instruction
    // before the padding where the flow ends there (the return, not the nop after it), else the
    // first of the padding that ends it (an int3 in the flow, at the function's start too).
    std::string why(size_t section, size_t n) const {
        const std::vector<Instruction>& list = code_.instructions(section);
        const size_t function = functionOf_[section][n];
        auto within = [&](size_t k) { return functionOf_[section][k] == function && list[k].valid(); };
        size_t first = n;
        while (first > 0 && within(first - 1) && padding(section, first - 1)) --first;
        const bool after = first > 0 && within(first - 1);
        size_t ends = after && !goesOn(section, first - 1) ? first - 1 : kNone;
        for (size_t k = first; ends == kNone && k < n; ++k)
            if (!goesOn(section, k)) ends = k;
        if (ends == kNone && after) ends = first - 1;
        if (ends == kNone)
            return "which no flow reaches: it starts code under no function's symbol, and no branch or address of "
                   "code leads to it";
        const Instruction& before = list[ends];
        const std::string text = code_.text(section, before);
        if (before.flow == Flow::kCall)
            return "which no flow reaches: the call before it (" + text + ") does not return";
        return "which no flow reaches: the flow ends before it (" + text + ")";
    }

    // In code, a function of size 0, a symbol without a type over code that runs, an absolute
    // symbol of code, function symbols at one place of different sizes: each hides where code is
    // or how far it goes.
    void judgeSymbols() {
        judgeAliases();
        for (const Symbol& symbol : object_.symbols) {
            if (symbol.index == 0) continue;
            const Section* section = object_.sectionOf(symbol);
            if (symbol.absolute() && (symbol.type == STT_FUNC || mangledFunction(symbol.name))) {
                context_.findings.addOnce(Kind::kCodeSymbol, symbolName(symbol) + ": an absolute symbol of code (at " +
                                                                 hexadecimal(symbol.value) +
                                                                 "), which lies in no section the loader places");
                continue;
            }
            if (section == nullptr || !section->executable()) continue;
            if (symbol.type == STT_FUNC && symbol.size == 0)
                context_.findings.addOnce(Kind::kCodeSymbol, symbolName(symbol) + ": a function of size 0 at " + section->name + "+" +
                                                                 hexadecimal(symbol.value) +
                                                                 ", which says nowhere where its code ends");
            if (symbol.type == STT_NOTYPE && overCodeThatRuns(*section, symbol))
                context_.findings.addOnce(Kind::kCodeSymbol, symbolName(symbol) + ": a symbol without a type over code that runs at " +
                                                                 section->name + "+" + hexadecimal(symbol.value) +
                                                                 ", which says neither that it is a function nor "
                                                                 "where its code ends");
        }
    }

    // Function symbols at one place are one function's names (a constructor's or destructor's
    // complete and base object names, an alias) and say one size. Names of two sizes make one of
    // them cover code that is not its own, or not all of its own: a destructor's name moved onto
    // another class's deleting destructor, whose table's slot then runs that code.
    void judgeAliases() {
        for (const Function& function : code_.functions()) {
            uint64_t size = 0;
            bool differ = false;
            for (size_t index : function.symbols) {
                const Symbol& symbol = object_.symbols[index];
                if (symbol.type != STT_FUNC || symbol.size == 0) continue;
                differ = differ || (size != 0 && symbol.size != size);
                size = symbol.size;
            }
            if (!differ) continue;
            // (Demangled only for a finding.)
            std::vector<std::string> names;
            for (size_t index : function.symbols) {
                const Symbol& symbol = object_.symbols[index];
                if (symbol.type == STT_FUNC && symbol.size != 0)
                    names.push_back(symbolName(symbol) + " (" + grouped(symbol.size) +
                                    (symbol.size == 1 ? " byte)" : " bytes)"));
            }
            std::sort(names.begin(), names.end());
            std::string shown;
            for (const std::string& name : names) shown += (shown.empty() ? "" : ", ") + name;
            context_.findings.addOnce(Kind::kCodeSymbol, shown + ": function symbols at " +
                                                                 object_.sections[function.section].name + "+" +
                                                                 hexadecimal(function.start) +
                                                                 " of different sizes, which say differently where its "
                                                                 "code ends");
        }
    }

    // A C++ name of a function: its demangled form has a parameter list.
    static bool mangledFunction(const std::string& name) {
        const std::string shown = demangled(name);
        return shown != name && shown.find('(') != std::string::npos;
    }

    // A flow reaches an instruction at its start, or within its size: counted from the reached
    // instructions before each of the section's (counted once, for however many symbols).
    bool overCodeThatRuns(const Section& section, const Symbol& symbol) {
        const std::vector<Instruction>& list = code_.instructions(section.index);
        const Instruction* at = code_.covering(section.index, symbol.value);
        if (at == nullptr) return false;
        std::vector<uint32_t>& before = reachedBefore_[section.index];
        if (before.empty()) {
            before.assign(list.size() + 1, 0);
            for (size_t n = 0; n < list.size(); ++n) before[n + 1] = before[n] + reached_[section.index][n];
        }
        const uint64_t end = symbol.value + std::max<uint64_t>(symbol.size, 1);
        const size_t first = code_.indexOf(section.index, *at);
        const auto last = std::lower_bound(list.begin() + long(first), list.end(), end,
                                           [](const Instruction& i, uint64_t offset) { return i.offset < offset; });
        return before[size_t(last - list.begin())] > before[first];
    }

    Context& context_;
    const Object& object_;
    const Code& code_;
    const StackFigures& figures_;
    const FunctionFlows& flows_;
    // By section, for each instruction: whether a flow reaches it, and the function it lies in
    // (kNone: none).
    std::vector<std::vector<uint8_t>> reached_;
    std::vector<std::vector<size_t>> functionOf_;
    // By section, once a symbol asks: how many instructions before each a flow reaches.
    std::vector<std::vector<uint32_t>> reachedBefore_;
    // (section, instruction): the places to walk on from, and those the flow leaves its function at.
    std::vector<std::pair<size_t, size_t>> toWalk_, leaves_;
};

}  // namespace

void checkLayout(Context& context, const StackFigures& figures, const FunctionFlows& flows) {
    Layout(context, figures, flows).run();
}

}  // namespace objcheck
