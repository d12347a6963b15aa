// Addresses of the driver's code and constants followed along each function's flow, from where the
// code loads one into a register (lea sym(%rip), mov $sym: the address a relocation makes, or one
// of the code's own by %rip alone) through copies and offsets to the stores through them: a store
// into code or a read-only section is refused however the address reaches it, not only where the
// store's own displacement names it (the references' judgement of each relocation). A call
// clobbers the registers a callee may change; at a join a register holds an address only where
// every path agrees on its section.
#include <array>
#include <string>
#include <vector>

#include "tools/objectCheck/stack.h"

namespace objcheck {

namespace {

constexpr size_t kNoSection = size_t(-1);

// What each register holds: the place that loaded an address of a read-only section into it, plus
// one; 0 for anything else.
using Registers = std::array<uint32_t, kRegisters>;

std::string registerName(int reg) { return std::string("%") + ZydisRegisterGetString(ZydisRegister(ZYDIS_REGISTER_RAX + reg)); }

class AddressWalk {
public:
    explicit AddressWalk(Context& context) : context_(context), object_(context.object), code_(context.code) {}

    void judge(const FlowPlaces& flow) {
        flow_ = &flow;
        loads_.assign(flow.size(), kNoSection);
        for (size_t p = 0; p < flow.size(); ++p) loads_[p] = loadedSection(flow[p].section, flow.instruction(p));
        finding_.clear();
        walkFlow(flow, states_, [&](size_t place, Registers& registers, bool noting) { step(place, registers, noting); },
                 [&](size_t, Registers& into, const Registers& from, size_t, bool) { return merge(into, from); });
        if (!finding_.empty()) context_.findings.add(Kind::kReference, finding_);
    }

private:
    // The read-only section (code or constants) whose address the instruction loads into a
    // register, kNoSection for none.
    size_t loadedSection(size_t section, const Instruction& instruction) const {
        const Operation& op = instruction.operation;
        if (op.to < 0 || op.to >= kRegisters) return kNoSection;
        const bool ripRelative = op.kind == Operation::kAdd && op.from == kInstructionPointer;
        if (!ripRelative && op.kind != Operation::kConstant) return kNoSection;
        const Relocation* relocation =
            code_.relocationAt(section, instruction, ripRelative ? instruction.displacement : instruction.immediate);
        size_t into = ripRelative ? section : kNoSection;  // %rip alone: the code's own section
        if (relocation != nullptr) {
            const Symbol& symbol = object_.symbols[relocation->symbol];
            into = symbol.inSection() ? symbol.section : kNoSection;
        }
        return into != kNoSection && readOnly(object_.sections[into]) ? into : kNoSection;
    }

    static bool readOnly(const Section& section) {
        return section.loaded() && (section.executable() || !section.writable());
    }

    void step(size_t place, Registers& registers, bool noting) {
        const Instruction& i = flow_->instruction(place);
        if (noting && finding_.empty()) judgeStores(place, i, registers);
        const Operation& op = i.operation;
        uint32_t result = 0;
        auto held = [&](int reg) { return reg >= 0 && reg < kRegisters ? registers[size_t(reg)] : 0; };
        switch (op.kind) {
            case Operation::kCopy: result = held(op.from); break;
            case Operation::kAdd: result = op.from == kInstructionPointer ? loaded(place) : held(op.from); break;
            case Operation::kSubtract: result = held(op.to); break;
            case Operation::kConstant: result = loaded(place); break;
            default: break;
        }
        if (i.flow == Flow::kCall)
            for (int r = 0; r < kRegisters; ++r)
                if ((kCallerSaved >> r & 1) != 0) registers[size_t(r)] = 0;
        for (int r = 0; r < kRegisters; ++r)
            if (i.writes(r) || r == op.to) registers[size_t(r)] = r == op.to ? result : 0;
    }

    uint32_t loaded(size_t place) const { return loads_[place] == kNoSection ? 0 : uint32_t(place + 1); }

    // A store through a register that holds an address of a read-only section, or by %rip alone
    // into the code's own.
    void judgeStores(size_t place, const Instruction& i, const Registers& registers) {
        const size_t section = (*flow_)[place].section;
        for (const Access& access : i.accesses) {
            if (!access.present() || !access.has(Access::kWritten)) continue;
            if (access.base == kInstructionPointer && !access.has(Access::kHidden)) {
                if (code_.relocationAt(section, i, i.displacement) == nullptr) note(section, "", code_.located(section, i));
                continue;
            }
            if (access.base < 0 || access.base >= kRegisters || registers[size_t(access.base)] == 0) continue;
            const size_t by = registers[size_t(access.base)] - 1;
            note(loads_[by], " through " + registerName(access.base) + ", which " +
                                 code_.located((*flow_)[by].section, flow_->instruction(by)) + " loaded,",
                 code_.located(section, i));
            return;
        }
    }

    void note(size_t into, const std::string& how, const std::string& at) {
        const Section& section = object_.sections[into];
        const std::string what = section.executable() ? "a store into the driver's code (" + section.name + ")"
                                                      : "a store into read-only " + section.name;
        if (finding_.empty()) finding_ = what + how + " at " + at;
    }

    bool merge(Registers& into, const Registers& from) const {
        bool changed = false;
        for (size_t r = 0; r < into.size(); ++r) {
            if (into[r] == from[r] || into[r] == 0) continue;
            if (from[r] == 0 || loads_[into[r] - 1] != loads_[from[r] - 1]) {
                into[r] = 0;
                changed = true;
            }
        }
        return changed;
    }

    Context& context_;
    const Object& object_;
    const Code& code_;
    const FlowPlaces* flow_ = nullptr;
    // The section each place loads an address of into a register, kNoSection for none.
    std::vector<size_t> loads_;
    // The first store a function makes into a read-only section, empty for none.
    std::string finding_;
    // What each place of a function starts with (kept from one function to the next, for its room).
    std::vector<Registers> states_;
};

}  // namespace

void judgeStoredAddresses(Context& context, const FlowPlaces& flow) {
    AddressWalk walk(context);
    walk.judge(flow);
}

}  // namespace objcheck
