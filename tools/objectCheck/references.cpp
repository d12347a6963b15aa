// References: the relocations of the sections the module loader loads (it leaves the others, the
// debugging information's, alone), each judged by its type, and by where it makes the code go or
// write: calls and jumps only into executable sections, no store into a read-only one, nothing
// into a section the loader does not load, and no absolute target.
#include <elf.h>

#include "tools/objectCheck/allowed.h"
#include "tools/objectCheck/checks.h"
#include "tools/objectCheck/elfNames.h"

namespace objcheck {

namespace {

bool allowedType(uint32_t type) {
    for (size_t i = 0; i < kAllowedRelocationCount; ++i)
        if (kAllowedRelocations[i] == type) return true;
    return false;
}

// What the instruction a relocation lies in does with it.
enum class Use { kRefer, kCall, kJump, kStore };

class Judge {
public:
    explicit Judge(Context& context) : findings_(context.findings), object_(context.object), code_(context.code) {}

    void judge(const Section& section, const Relocation& relocation) {
        const RelocationType* type = relocationType(relocation.type);
        const std::string typeName = relocationTypeName(relocation.type);
        const std::string target = targetName(relocation);
        const uint64_t bytes = type != nullptr && type->bytes > 0 ? type->bytes : 1;
        if (relocation.offset > section.size || bytes > section.size - relocation.offset) {
            findings_.addOnce(Kind::kRelocation, typeName + " (" + target + ") at " + hexadecimal(relocation.offset) +
                                                     ", beyond the end of " + section.name + " (" +
                                                     grouped(section.size) + " bytes)");
            return;
        }
        const Instruction* holder = section.executable() ? code_.covering(section.index, relocation.offset) : nullptr;
        if (holder != nullptr && !holder->valid()) holder = nullptr;
        const std::string place = holder != nullptr                ? code_.located(section.index, *holder)
                                  : section.executable()           ? code_.place(section.index, relocation.offset)
                                                                   : section.name + "+" + hexadecimal(relocation.offset);
        if (!allowedType(relocation.type))
            findings_.addOnce(Kind::kRelocation, typeName + " (" + target + ") at " + place);
        // Those that write nothing (R_X86_64_NONE) refer to nothing.
        if (type != nullptr && type->bytes == 0) return;

        const Use use = useOf(relocation, holder);
        const std::string verb = use == Use::kCall    ? "a call"
                                 : use == Use::kJump  ? "a jump"
                                 : use == Use::kStore ? "a store"
                                                      : "a reference";
        if (relocation.symbol == 0 || object_.symbols[relocation.symbol].section == SHN_ABS) {
            const std::string to = relocation.symbol == 0 ? "an absolute address" : "the absolute symbol " + target;
            findings_.addOnce(Kind::kReference, verb + " to " + to + " at " + place);
            return;
        }
        const Section* into = object_.sectionOf(object_.symbols[relocation.symbol]);
        if (into == nullptr) return;  // undefined: the symbols' judgement
        if (!into->loaded()) {
            findings_.addOnce(Kind::kReference,
                              verb + " into " + into->name + ", which the module loader does not load, at " + place);
        } else if ((use == Use::kCall || use == Use::kJump) && !into->executable()) {
            findings_.addOnce(Kind::kReference, verb + " into " + into->name + " at " + place);
        } else if (use == Use::kStore && into->executable()) {
            findings_.addOnce(Kind::kReference, "a store into the driver's code (" + into->name + ") at " + place);
        } else if (use == Use::kStore && !into->writable()) {
            findings_.addOnce(Kind::kReference, "a store into read-only " + into->name + " at " + place);
        }
    }

private:
    // The symbol a relocation names: a section symbol by its section's name.
    std::string targetName(const Relocation& relocation) const {
        if (relocation.symbol == 0) return "no symbol";
        const Symbol& symbol = object_.symbols[relocation.symbol];
        if (symbol.type == STT_SECTION && symbol.inSection()) return object_.sections[symbol.section].name;
        return symbol.name.empty() ? "symbol " + std::to_string(symbol.index) : demangled(symbol.name);
    }

    // A relocation in code: in a direct branch's field (a call or a jump to its target), in the
    // displacement of a memory operand the instruction writes (a store), or anything else.
    Use useOf(const Relocation& relocation, const Instruction* holder) const {
        if (holder == nullptr) return Use::kRefer;
        const uint64_t at = relocation.offset - holder->offset;
        if (code_.target(*holder) != nullptr && at == holder->branch.offset)
            return holder->flow == Flow::kCall ? Use::kCall : Use::kJump;
        // (Not the hidden ones: a string instruction's store goes through %rdi.)
        const Access& access = holder->accesses[0];
        if (!holder->displacement.empty() && at == holder->displacement.offset && access.present() &&
            !access.has(Access::kHidden) && access.has(Access::kWritten))
            return Use::kStore;
        return Use::kRefer;
    }

    // Each finding once (addOnce): a function refers to a place many times.
    Findings& findings_;
    const Object& object_;
    const Code& code_;
};

}  // namespace

void checkReferences(Context& context) {
    Judge judge(context);
    for (const Section& section : context.object.sections) {
        if (!section.loaded()) continue;
        for (const Relocation& relocation : context.object.relocations[section.index]) judge.judge(section, relocation);
    }
}

}  // namespace objcheck
