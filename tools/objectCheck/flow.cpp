#include "tools/objectCheck/flow.h"

namespace objcheck {

FlowPlaces::FlowPlaces(const Code& code, const std::vector<const Function*>& parts, const Branches& branches)
    : code_(code), parts_(parts) {
    for (size_t part = 0; part < parts.size(); ++part) {
        const Function& function = *parts[part];
        partBegin_.push_back(places_.size());
        for (size_t i = function.first; i < function.last; ++i) places_.push_back({function.section, i, part});
    }
    next_.assign(places_.size(), {kNoPlace, kNoPlace});
    flags_.assign(places_.size(), 0);
    for (size_t p = 0; p < places_.size(); ++p) {
        const Instruction& i = instruction(p);
        const Branching branching = i.branches() ? branches(i) : Branching{};
        const bool back = i.flow != Flow::kCall || branching.comesBack;
        if (i.flow == Flow::kReturn || ((i.flow == Flow::kJump || i.flow == Flow::kConditional) && branching.leaves))
            flags_[p] |= kLeaves;
        if (!i.endsFlow() && back) {
            if (p + 1 < places_.size() && follows(p + 1))
                next_[p][0] = p + 1;
            else
                flags_[p] |= kRunsOn;
        }
        if (i.flow == Flow::kConditional || i.flow == Flow::kJump) next_[p][1] = placeOf(code.target(i));
    }
}

size_t FlowPlaces::placeOf(const Target* target) const {
    if (target == nullptr || target->where != Target::kSection || target->instruction == Target::kNoInstruction)
        return kNoPlace;
    return placeOf(target->section, target->instruction);
}

size_t FlowPlaces::placeOf(size_t section, size_t instruction) const {
    for (size_t part = 0; part < parts_.size(); ++part) {
        const Function& function = *parts_[part];
        if (function.section == section && instruction >= function.first && instruction < function.last)
            return partBegin_[part] + (instruction - function.first);
    }
    return kNoPlace;
}

}  // namespace objcheck
