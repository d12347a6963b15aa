/*
 * Lays out a function's parts as one numbered sequence of places, the function first and then each
 * further part, and gives each place its successors and flags from its instruction and the
 * caller's branch classification. placeOf maps an instruction back to its place by searching the
 * parts sorted by start. enterDepthFirst numbers the places with the enter and leave times of a
 * depth-first walk, and turns the leave times into the rank order that walkFlow can take.
 */
#include "tools/objectCheck/flow.h"

#include <algorithm>
#include <utility>

namespace objcheck {

FlowPlaces::FlowPlaces(const Code& code, const std::vector<const Function*>& parts, const Branches& branches,
                       const std::vector<Located>& labels)
    : code_(code), parts_(parts) {
    for (size_t part = 0; part < parts.size(); ++part) {
        const Function& function = *parts[part];
        partBegin_.push_back(places_.size());
        for (size_t i = function.first; i < function.last; ++i) places_.push_back({function.section, i, part});
        if (function.first < function.last) byStart_.push_back(part);
    }
    auto start = [&](size_t part) { return std::make_pair(parts_[part]->section, parts_[part]->first); };
    std::sort(byStart_.begin(), byStart_.end(), [&](size_t a, size_t b) { return start(a) < start(b); });
    for (const auto& [section, instruction] : labels) {
        const size_t place = placeOf(section, instruction);
        // Place 0, the function's start, and instructions outside the parts are dropped; the sort
        // and unique then leave the labels ascending and without repeats.
        if (place != kNoPlace && place != 0) labels_.push_back(place);
    }
    std::sort(labels_.begin(), labels_.end());
    labels_.erase(std::unique(labels_.begin(), labels_.end()), labels_.end());
    next_.assign(places_.size(), {kNoPlace, kNoPlace});
    flags_.assign(places_.size(), 0);
    for (size_t p = 0; p < places_.size(); ++p) {
        const Instruction& i = instruction(p);
        const Branching branching = i.branches() ? branches(i) : Branching{};
        const bool back = i.flow != Flow::kCall || branching.comesBack;
        // With no labels, an indirect jump has nowhere within the function to go, so it is flagged
        // as leaving only when branches says it leaves.
        if (i.flow == Flow::kJump && branching.indirect && !labels_.empty()) {
            flags_[p] |= kToLabels;
            ++indirectJumps_;
        } else if (i.flow == Flow::kReturn ||
                   ((i.flow == Flow::kJump || i.flow == Flow::kConditional) && branching.leaves)) {
            flags_[p] |= kLeaves;
        }
        if (!i.endsFlow() && back) {
            // The fall-through goes to p + 1 only within the same part; at a part's last place it
            // would run into code outside the parts, which is flagged instead.
            if (p + 1 < places_.size() && follows(p + 1))
                next_[p][0] = p + 1;
            else
                flags_[p] |= kRunsOn;
        }
        if (i.flow == Flow::kConditional || i.flow == Flow::kJump) next_[p][1] = placeOf(code.target(i));
    }
    for (size_t p = 0; p < places_.size(); ++p)
        if (next_[p][1] != kNoPlace) flags_[next_[p][1]] |= kLanded;
    for (const size_t label : labels_) flags_[label] |= kLanded;
}

size_t FlowPlaces::placeOf(const Target* target) const {
    if (target == nullptr || target->where != Target::kSection || target->instruction == Target::kNoInstruction)
        return kNoPlace;
    return placeOf(target->section, target->instruction);
}

size_t FlowPlaces::placeOf(size_t section, size_t instruction) const {
    // The last part that starts at or before the instruction; the parts' code does not overlap.
    const auto after = std::upper_bound(byStart_.begin(), byStart_.end(), std::make_pair(section, instruction),
                                        [&](const std::pair<size_t, size_t>& at, size_t part) {
                                            return at < std::make_pair(parts_[part]->section, parts_[part]->first);
                                        });
    if (after == byStart_.begin()) return kNoPlace;
    const size_t part = *(after - 1);
    const Function& function = *parts_[part];
    if (function.section != section || instruction >= function.last) return kNoPlace;
    return partBegin_[part] + (instruction - function.first);
}

// (A run of places one after another, each the next's only way there, entered at once.)
void enterDepthFirst(const FlowPlaces& flow, std::vector<std::pair<uint32_t, uint32_t>>& entered,
                     std::vector<uint32_t>& order) {
    entered.clear();
    order.clear();
    // A kNoPlace target compares above every place, so only a real backward or self jump, or an
    // indirect jump to labels, counts as a loop.
    bool loops = flow.indirectJumps() > 0;
    for (size_t place = 0; place < flow.size() && !loops; ++place) loops = flow.next(place)[1] <= place;
    if (!loops) return;
    constexpr uint32_t kNotEntered = UINT32_MAX;
    entered.assign(flow.size(), {kNotEntered, 0});
    uint32_t clock = 0;
    // The runs of places entered and not left (from a place on, each the next's only way there),
    // each with the successors of its last it has yet to take.
    struct Run {
        uint32_t first, last;
        const size_t* next;
    };
    std::vector<Run> path;
    auto enter = [&](size_t place) {
        // (Along a run, a place entered after the one before it, and left before it.)
        size_t last = place;
        entered[last].first = clock++;
        // A run grows while the place has no jump, falls through to the next place, that place has
        // no other way in, and its successors are next_ rather than the labels.
        while (flow.next(last)[1] == FlowPlaces::kNoPlace && flow.next(last)[0] == last + 1 && !flow.landed(last + 1) &&
               flow.successors(last).begin() == flow.next(last).data())
            entered[++last].first = clock++;
        path.push_back({uint32_t(place), uint32_t(last), flow.successors(last).begin()});
    };
    for (size_t root = 0; root < flow.size(); ++root) {
        if (entered[root].first != kNotEntered) continue;
        enter(root);
        while (!path.empty()) {
            Run& run = path.back();
            const size_t* end = flow.successors(run.last).end();
            while (run.next != end && (*run.next == FlowPlaces::kNoPlace || entered[*run.next].first != kNotEntered)) ++run.next;
            if (run.next == end) {
                // Leave times go from the run's last place back to its first, so each place of the
                // run is entered after, and left before, the one ahead of it.
                for (size_t place = run.last + 1; place-- > run.first;) entered[place].second = clock++;
                path.pop_back();
                continue;
            }
            // The increment happens before enter pushes onto path, which may reallocate and leave
            // run dangling; run is read again from path.back() on the next pass.
            enter(*run.next++);
        }
    }
    order.resize(flow.size());
    // The reverse of the leave order: the place left last ranks 0. Ranks are distinct but not
    // consecutive, because enter ticks also advance the clock, and walkFlow only compares them.
    for (size_t place = 0; place < flow.size(); ++place) order[place] = clock - 1 - entered[place].second;
}

}  // namespace objcheck
