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
        if (i.flow == Flow::kJump && branching.indirect && !labels_.empty()) {
            flags_[p] |= kToLabels;
            ++indirectJumps_;
        } else if (i.flow == Flow::kReturn ||
                   ((i.flow == Flow::kJump || i.flow == Flow::kConditional) && branching.leaves)) {
            flags_[p] |= kLeaves;
        }
        if (!i.endsFlow() && back) {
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

}  // namespace objcheck
