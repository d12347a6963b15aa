// The flow of a function's code as the walks follow it (the stack pointer's, the values', the
// layout's): its instructions, with its parts (a cold part runs in its function's frame), as places
// in order, each with where the flow goes on to, whether it leaves the function there and whether
// it runs on past a part's end; and one walk over them that every walk of a state along the code
// takes. A function's flow is built in one place (FunctionFlows, stack.h), once, and every walk
// takes it from there. A function that takes addresses of its own code (its labels: a computed
// goto's) jumps to them through pointers: each of its indirect jumps goes on at each of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "tools/objectCheck/code.h"

namespace objcheck {

class FlowPlaces {
public:
    static constexpr size_t kNoPlace = size_t(-1);

    struct Place {
        size_t section, instruction, part;
    };

    // What the flow does at a branch beyond the parts: whether it comes back from a call (past a
    // call that does not, the compiler writes another path's code or none), whether a jump leaves
    // the function (a tail call: to a function's start, outside the object, through a pointer), and
    // whether it is a jump through a pointer (jmp *%rax, jmp *(%rdi), or the kernel's retpoline
    // thunk for one: jmp __x86_indirect_thunk_rax).
    struct Branching {
        bool comesBack = true, leaves = false, indirect = false;
    };
    using Branches = std::function<Branching(const Instruction& branch)>;
    // An instruction of a section: its section and its index there.
    using Located = std::pair<size_t, size_t>;

    // The places of a function's parts, the function first, each branch as `branches` tells.
    // `labels`: instructions whose addresses the object takes (any order, those outside the parts
    // and the function's start passed over); where there are any, each jump through a pointer goes
    // on at each of them, and does not leave the function.
    FlowPlaces(const Code& code, const std::vector<const Function*>& parts, const Branches& branches,
               const std::vector<Located>& labels = {});

    size_t size() const { return places_.size(); }
    const Place& operator[](size_t place) const { return places_[place]; }
    const Instruction& instruction(size_t place) const {
        return code_.instructions(places_[place].section)[places_[place].instruction];
    }
    // Where the flow goes on from a place: to the next instruction of its part (unless it ends the
    // flow, or is a call that does not come back) and to a jump's target within the parts; kNoPlace
    // for neither.
    const std::array<size_t, 2>& next(size_t place) const { return next_[place]; }
    // Every place the flow goes on to from a place: next()'s, or a jump through a pointer's labels
    // (kNoPlace among them for none). What the walks iterate.
    class Successors {
    public:
        Successors(const size_t* first, const size_t* last) : first_(first), last_(last) {}
        const size_t* begin() const { return first_; }
        const size_t* end() const { return last_; }

    private:
        const size_t *first_, *last_;
    };
    Successors successors(size_t place) const {
        if ((flags_[place] & kToLabels) != 0) return {labels_.data(), labels_.data() + labels_.size()};
        return {next_[place].data(), next_[place].data() + next_[place].size()};
    }
    // The places whose addresses the object takes, in order, where the jumps through pointers go:
    // the function's start and places outside its parts are none.
    const std::vector<size_t>& labels() const { return labels_; }
    // How many jumps through a pointer go on at the labels.
    size_t indirectJumps() const { return indirectJumps_; }
    // Whether a place follows the one before it in the code of one part.
    bool follows(size_t place) const { return place > 0 && places_[place - 1].part == places_[place].part; }
    // Whether a jump within the parts, or a jump through a pointer to a label, lands at a place.
    bool landed(size_t place) const { return (flags_[place] & kLanded) != 0; }
    // Whether the flow leaves the function at a place: a return, or a jump that leaves (a tail call).
    bool leaves(size_t place) const { return (flags_[place] & kLeaves) != 0; }
    // Whether the flow goes on from the last place of a part past its end, into the code after it
    // (no part of the function): an instruction that neither ends the flow nor is a call that does
    // not come back.
    bool runsOn(size_t place) const { return (flags_[place] & kRunsOn) != 0; }
    // The place of an instruction a branch goes to, kNoPlace when it lies outside the parts.
    size_t placeOf(const Target* target) const;
    // The place of an instruction of a section, kNoPlace when it lies outside the parts.
    size_t placeOf(size_t section, size_t instruction) const;

private:
    const Code& code_;
    std::vector<const Function*> parts_;
    std::vector<size_t> partBegin_;
    // The parts by where their code starts (section, first instruction): a place's part found by
    // a binary search, whatever the number of cold parts.
    std::vector<size_t> byStart_;
    std::vector<Place> places_;
    std::vector<std::array<size_t, 2>> next_;
    std::vector<size_t> labels_;
    size_t indirectJumps_ = 0;
    enum : uint8_t { kLeaves = 1, kRunsOn = 2, kToLabels = 4, kLanded = 8 };
    std::vector<uint8_t> flags_;
};

// A depth-first walk of the flow from its start (then from each place it did not reach, in
// order): when it entered each place and left it (`entered`; a step to a place entered and not yet
// left closes a loop, and each loop holds such a step), and the order a walk takes the places in
// (`order`, each place's rank: after every place that goes to it but round a loop, the reverse of
// the order the depth-first walk left them), so that a join has what every path into it brings
// before the walk goes on from it (paths GCC lays out after the function's end among them). Both
// left empty for a flow that never steps back in the code: it has no loop, and the code's order
// is that order.
void enterDepthFirst(const FlowPlaces& flow, std::vector<std::pair<uint32_t, uint32_t>>& entered,
                     std::vector<uint32_t>& order);
// Whether a step from `from` to `to` closes a loop, by what enterDepthFirst found: `to` entered
// before `from` and left after it.
inline bool closesLoop(const std::vector<std::pair<uint32_t, uint32_t>>& entered, size_t from, size_t to) {
    return !entered.empty() && entered[to].first <= entered[from].first && entered[from].second <= entered[to].second;
}

// The places given to the walks of this thread and the places they followed, since it started: what
// the walks cost, for a test to hold against their bound (kVisitsPerInstruction) without a clock.
struct WalkedPlaces {
    uint64_t given = 0, followed = 0;
};
inline thread_local WalkedPlaces walkedPlaces;

// Walks a state along the flow, in the order of the code so that a place is reached by the
// branches before it first (or by `order`, each place's rank, the least first, where given): the
// state a place starts with is what the places that go to it leave, merged, and a place is
// followed again whenever that changes. Then the code no branch reaches is
// walked from the state the code before it leaves (stepped without noting), or afresh at a part's
// start: a walk of its own, which changes nothing another walk reached (its state there is a guess).
//   step(place, state, noting): what the place does to the state;
//   merge(to, into, from, by, visited): the state from place by merged into to's, which was
//   followed already when visited; whether it changed.
// states: what each place starts with, once the walk is done. With visits, the walk stops after
// that many places followed (false), each place followed again counted again.
//   edge(from, to, out, back): where the state a place leaves differs by where the flow goes on (a
//   conditional jump's condition holds one way only), `out` changed for the way to `to` (back
//   false; false where no path goes that way, `out` left as it was), then, once it went on there,
//   changed back (back true).
struct SameEveryWay {
    template <typename State>
    bool operator()(size_t, size_t, State&, bool) const {
        return true;
    }
};
template <typename State, typename Step, typename Merge, typename Edge = SameEveryWay>
bool walkFlow(const FlowPlaces& flow, std::vector<State>& states, Step step, Merge merge,
              uint64_t visits = UINT64_MAX, Edge edge = Edge{}, const std::vector<uint32_t>* order = nullptr) {
    const size_t count = flow.size();
    walkedPlaces.given += count;
    states.assign(count, State{});
    if (count == 0) return true;
    std::vector<uint8_t> reached(count, 0), visited(count, 0);
    std::vector<uint32_t> walk(count, 0);
    auto later = [order](size_t a, size_t b) { return order != nullptr ? (*order)[a] > (*order)[b] : a > b; };
    std::priority_queue<size_t, std::vector<size_t>, decltype(later)> queue(later);
    reached[0] = 1;
    queue.push(0);
    size_t unreached = 0;
    uint32_t walks = 0;
    for (;;) {
        while (!queue.empty()) {
            const size_t p = queue.top();
            queue.pop();
            if (visited[p]) continue;
            if (visits-- == 0) return false;
            ++walkedPlaces.followed;
            visited[p] = 1;
            State out = states[p];
            step(p, out, true);
            for (size_t to : flow.successors(p)) {
                if (to == FlowPlaces::kNoPlace || (reached[to] && walk[to] != walk[p])) continue;
                if (!edge(p, to, out, false)) continue;
                if (!reached[to]) {
                    states[to] = out;
                    reached[to] = 1;
                    walk[to] = walk[p];
                } else if (merge(to, states[to], out, p, visited[to] != 0)) {
                    visited[to] = 0;
                }
                edge(p, to, out, true);
                if (!visited[to]) queue.push(to);
            }
        }
        while (unreached < count && reached[unreached]) ++unreached;
        if (unreached == count) break;
        State seed{};
        if (flow.follows(unreached)) {
            seed = states[unreached - 1];
            step(unreached - 1, seed, false);
        }
        states[unreached] = seed;
        reached[unreached] = 1;
        walk[unreached] = ++walks;
        queue.push(unreached);
    }
    return true;
}

}  // namespace objcheck
