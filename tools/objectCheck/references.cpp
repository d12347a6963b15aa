// References: the relocations of the sections the module loader loads (it leaves the others, the
// debugging information's, alone), each judged by its type; by the place it writes (in code, one
// field of one instruction, whole; a place that holds zero, which no other relocation writes); and
// by where the address it makes goes: within what it names, calls and jumps only into executable
// sections, no store into a read-only one (by the relocation alone: with registers added, the
// values' walk judges it), nothing into a section the loader does not load, and no absolute target.
#include <elf.h>

#include "tools/objectCheck/allowed.h"
#include "tools/objectCheck/checks.h"
#include "tools/objectCheck/elfNames.h"

namespace objcheck {

namespace {

const AllowedRelocation* allowedType(uint32_t type) {
    for (size_t i = 0; i < kAllowedRelocationCount; ++i)
        if (kAllowedRelocations[i].type == type) return &kAllowedRelocations[i];
    return nullptr;
}

const UnwrittenRelocation* unwrittenType(uint32_t type) {
    for (size_t i = 0; i < kUnwrittenRelocationCount; ++i)
        if (kUnwrittenRelocations[i].type == type) return &kUnwrittenRelocations[i];
    return nullptr;
}

// What the instruction a relocation lies in does with the address it makes.
enum class Use { kRefer, kCall, kJump, kStore, kRead };

// How the code reaches the address a relocation makes: as it is (a branch's target, a memory
// operand's address); as a pointer in data, which may point one past an object's end, as C allows
// and the compilers write for an array's end; as a value the code takes (lea, an immediate), which
// the compilers' loops take as a bound they never reach, up to an element past an array's end
// (GCC's kBringUpSteps+0x310 of 0x300 bytes); or as an offset that registers are added to, which
// they choose the address by (sym-4(,%rdi,4): the compilers write those below an array's start).
enum class Reach { kExactly, kPointer, kBound, kOffset };

// The field a relocation lies on, as kAllowedRelocations names it.
uint8_t relocationField(Instruction::FieldKind kind, const Instruction& holder) {
    switch (kind) {
        case Instruction::FieldKind::kBranch: return kOnBranch;
        case Instruction::FieldKind::kDisplacement: return holder.ripRelative ? kOnRipDisplacement : kOnAbsoluteDisplacement;
        case Instruction::FieldKind::kImmediate: return kOnImmediate;
        default: return 0;
    }
}

const char* fieldName(uint8_t field) {
    switch (field) {
        case kOnBranch: return "a branch's target";
        case kOnRipDisplacement: return "a %rip-relative displacement";
        case kOnAbsoluteDisplacement: return "a displacement without %rip";
        default: return "an immediate";
    }
}

// The fields a type may lie on: "a branch's target or a %rip-relative displacement".
std::string fieldNames(uint8_t fields) {
    std::string names;
    for (uint8_t field : {kOnBranch, kOnRipDisplacement, kOnAbsoluteDisplacement, kOnImmediate})
        if ((fields & field) != 0) names += (names.empty() ? "" : " or ") + std::string(fieldName(field));
    return names;
}

class ReferenceJudge {
public:
    explicit ReferenceJudge(Context& context) : findings_(context.findings), object_(context.object), code_(context.code) {}

    void judgeSection(const Section& section) {
        // The furthest a relocation before writes, and which: none writes where another does.
        uint64_t reach = 0;
        const Relocation* reacher = nullptr;
        for (const Relocation& relocation : object_.relocations[section.index]) {
            judge(section, relocation, reacher != nullptr && relocation.offset < reach ? reacher : nullptr);
            const RelocationType* type = relocationType(relocation.type);
            if (type == nullptr || type->bytes == 0 || relocation.offset > section.size ||
                type->bytes > section.size - relocation.offset)
                continue;
            if (reacher == nullptr || relocation.offset + type->bytes > reach) {
                reach = relocation.offset + type->bytes;
                reacher = &relocation;
            }
        }
    }

private:
    // A relocation, and the one before it whose place it writes over (null: none).
    void judge(const Section& section, const Relocation& relocation, const Relocation* over) {
        const RelocationType* type = relocationType(relocation.type);
        section_ = &section;
        relocation_ = &relocation;
        holder_ = nullptr;
        const uint64_t bytes = type != nullptr && type->bytes > 0 ? type->bytes : 1;
        if (relocation.offset > section.size || bytes > section.size - relocation.offset) {
            findings_.addOnce(Kind::kRelocation, named() + " at " + hexadecimal(relocation.offset) + ", beyond the end of " +
                                                     section.name + " (" + grouped(section.size) + " bytes)");
            return;
        }
        const Instruction* holder =
            code_.holderOf(section.index, size_t(&relocation - object_.relocations[section.index].data()));
        holder_ = holder;
        const AllowedRelocation* allowed = allowedType(relocation.type);
        const UnwrittenRelocation* unwritten = unwrittenType(relocation.type);
        // In data, an address is a pointer written whole: a narrower one would be half of one.
        const bool partOfPointer = !section.executable() && type != nullptr && type->bytes > 0 &&
                                   ((allowed != nullptr && (allowed->fields & kInData) == 0) ||
                                    (unwritten != nullptr && type->bytes < 8));
        if (partOfPointer)
            findings_.addOnce(Kind::kRelocation, named() + " at " + place() + ": " + std::to_string(type->bytes) +
                                                     " bytes of an address in data, where the compiler writes a pointer "
                                                     "whole (R_X86_64_64, 8 bytes): the module loader would write part "
                                                     "of a pointer");
        else if (unwritten != nullptr)
            findings_.addOnce(Kind::kRelocation, named() + " at " + place() +
                                                     ": the module loader applies it, but the compiler does not write it "
                                                     "for this code: " + unwritten->why);
        else if (allowed == nullptr)
            findings_.addOnce(Kind::kRelocation, named() + " at " + place() + ": the module loader cannot apply it");
        // Those that write nothing (R_X86_64_NONE) refer to nothing.
        if (type == nullptr || type->bytes == 0) return;
        if (allowed != nullptr || unwritten != nullptr) judgePlace(section, relocation, over);
        // (Of a type the compiler does not write, where it lies but not on which field.)
        if ((allowed != nullptr || unwritten != nullptr) && holder != nullptr && !holder->guessed)
            judgeField(section, relocation, allowed != nullptr ? allowed->fields : 0, *holder);

        Reach reach = Reach::kPointer;
        const Use use = useOf(relocation, holder != nullptr && holder->valid() ? holder : nullptr, reach);
        const std::string verb = use == Use::kCall    ? "a call"
                                 : use == Use::kJump  ? "a jump"
                                 : use == Use::kStore ? "a store"
                                                      : "a reference";
        if (relocation.symbol == 0 || object_.symbols[relocation.symbol].absolute()) {
            const std::string to = relocation.symbol == 0 ? "an absolute address" : "the absolute symbol " + targetName(relocation);
            findings_.addOnce(Kind::kReference, verb + " to " + to + " at " + place());
            return;
        }
        const Section* into = object_.sectionOf(object_.symbols[relocation.symbol]);
        if (object_.symbols[relocation.symbol].undefined()) {
            // Which names it may be is the symbols' judgement; where it lands is this one's, for a
            // type the loader applies.
            if (allowed != nullptr || unwritten != nullptr)
                judgeUndefinedStart(relocation, holder != nullptr && holder->valid() ? holder : nullptr, section,
                                    verb);
            return;
        }
        if (into == nullptr) return;
        if (!into->loaded()) {
            findings_.addOnce(Kind::kReference,
                              verb + " into " + into->name + ", which the module loader does not load, at " + place());
            return;
        }
        if ((use == Use::kCall || use == Use::kJump) && !into->executable()) {
            findings_.addOnce(Kind::kReference, verb + " into " + into->name + " at " + place());
        } else if (use == Use::kStore && reach != Reach::kOffset) {
            // (With registers added, the values' walk judges it: they may take the address away.)
            const std::string refused = storeInto(*into);
            if (!refused.empty()) findings_.addOnce(Kind::kStore, refused + " at " + place());
        }
        if (allowed != nullptr && reach != Reach::kOffset)
            judgeExtent(relocation, holder != nullptr && holder->valid() ? holder : nullptr, *into, use, reach, verb);
    }

    // The relocation judged, as its findings name it, made only for a finding: "R_X86_64_PC32
    // (kzD)", and where it lies.
    std::string named() const {
        return relocationTypeName(relocation_->type) + " (" + targetName(*relocation_) + ")";
    }
    std::string place() const { return placeOf(*section_, relocation_->offset, holder_); }

    // Where a relocation lies: its instruction located ("kzF+0x4 (mov 0x0(%rip), %eax)"), else
    // the place in code or data ("kzF+0x4", ".data+0x8").
    std::string placeOf(const Section& section, uint64_t offset, const Instruction* holder) const {
        if (holder != nullptr && holder->valid()) return code_.located(section.index, *holder);
        if (section.executable()) return code_.place(section.index, offset);
        return section.name + "+" + hexadecimal(offset);
    }

    // The place holds zero (the loader refuses any other: "existing value is nonzero"), and the
    // relocation before did not write it.
    void judgePlace(const Section& section, const Relocation& relocation, const Relocation* over) {
        if (over != nullptr) {
            const Instruction* holder = section.executable() ? code_.covering(section.index, over->offset) : nullptr;
            findings_.addOnce(Kind::kRelocation, named() + " at " + place() + ": it writes where " +
                                                     relocationTypeName(over->type) + " (" + targetName(*over) +
                                                     ") at " + placeOf(section, over->offset, holder) + " writes");
        }
        if (section.bytes == nullptr) return;
        const RelocationType* type = relocationType(relocation.type);
        uint64_t value = 0;
        for (size_t i = type->bytes; i-- > 0;) value = value << 8 | section.bytes[relocation.offset + i];
        if (value != 0)
            findings_.addOnce(Kind::kRelocation, named() + " at " + place() + ": its place holds " + hexadecimal(value) +
                                                     ", not zero, which the module loader refuses (existing value "
                                                     "is nonzero)");
    }

    // An undefined symbol is resolved to its start, and its address is that: in code, a %rip-relative
    // field's addend is exactly minus its distance to the instruction's end, any other's 0; in
    // data, 0. The kernel resolves a name, not what lies past it.
    void judgeUndefinedStart(const Relocation& relocation, const Instruction* holder, const Section& section,
                             const std::string& verb) {
        // (In data, a displacement's address is what reads it makes of it: only a pointer is judged.)
        const bool displacement = relocation.type == R_X86_64_PC32 || relocation.type == R_X86_64_PLT32 ||
                                  relocation.type == R_X86_64_PC64;
        if (section.executable() ? holder == nullptr || holder->guessed : displacement) return;
        const int64_t from = int64_t(code_.landing(relocation, holder) - object_.symbols[relocation.symbol].value);
        if (from == 0) return;
        const std::string shown = targetName(relocation) + offsetText(from);
        findings_.addOnce(Kind::kReference, verb + " to " + shown + ", " + (from > 0 ? "past" : "before") +
                                                " the start of an undefined symbol (the kernel resolves its name, not "
                                                "what lies " + (from > 0 ? "past" : "before") + " it), at " + place());
    }

    // In code, it lies on one field of its instruction, whole, of a kind its type is written on
    // (fields: those it may lie on; 0: a type the compiler does not write, whose field is not judged).
    void judgeField(const Section& section, const Relocation& relocation, uint8_t fields, const Instruction& holder) {
        const uint64_t bytes = relocationType(relocation.type)->bytes;
        std::string wrong;
        if (!holder.valid()) {
            wrong = "on bytes no instruction decodes";
        } else if (relocation.offset + bytes > holder.end()) {
            const Instruction* next = code_.covering(section.index, relocation.offset + bytes - 1);
            wrong = "across two instructions, into " +
                    (next != nullptr ? code_.located(section.index, *next) : code_.place(section.index, holder.end()));
        } else {
            const uint8_t field = relocationField(holder.fieldAt(relocation.offset, bytes), holder);
            if (field == 0)
                wrong = "over bytes of the instruction that are none of its fields whole (its opcode, prefixes or "
                        "operands' encoding)";
            else if (fields != 0 && (fields & field) == 0)
                wrong = "on " + std::string(fieldName(field)) + ", where the compiler writes it only on " +
                        fieldNames(fields);
        }
        if (!wrong.empty()) findings_.addOnce(Kind::kRelocation, named() + " at " + place() + ": " + wrong);
    }

    // The address lies within the symbol it names where that has a size, within its section
    // otherwise: as far as the code reaches it (Reach). A branch beyond its code's section is the
    // instructions' to name.
    void judgeExtent(const Relocation& relocation, const Instruction* holder, const Section& into, Use use, Reach reach,
                     const std::string& verb) {
        const Symbol& symbol = object_.symbols[relocation.symbol];
        const uint64_t landing = code_.landing(relocation, holder);
        const bool sized = symbol.size > 0 && (symbol.type == STT_OBJECT || symbol.type == STT_FUNC);
        const uint64_t start = sized ? symbol.value : 0;
        const uint64_t size = sized ? symbol.size : into.size;
        const bool code = sized && symbol.type == STT_FUNC;
        // From the start, as far as the code may take it (wrapping below the start).
        const uint64_t from = landing - start;
        if (from < size || (reach == Reach::kPointer && !code && from == size)) return;
        if (reach == Reach::kBound && (from - size <= size || 0 - from <= size)) return;
        if ((use == Use::kCall || use == Use::kJump) && into.executable() && landing >= into.size) return;
        const std::string name = sized ? demangled(symbol.name) : into.name;
        const bool before = int64_t(from) < 0;
        const std::string shown =
            name + (before ? "-" + hexadecimal(0 - from) : "+" + hexadecimal(from));
        const std::string where = before ? "before its start"
                                  : sized ? "beyond its " + grouped(size) + " bytes"
                                          : "beyond the end of " + into.name + " (" + grouped(size) + " bytes)";
        findings_.addOnce(Kind::kReference, verb + " to " + shown + ", " + where + ", at " + place());
    }

    // The symbol a relocation names: a section symbol by its section's name.
    std::string targetName(const Relocation& relocation) const {
        if (relocation.symbol == 0) return "no symbol";
        const Symbol& symbol = object_.symbols[relocation.symbol];
        if (symbol.type == STT_SECTION && symbol.inSection()) return object_.sections[symbol.section].name;
        return symbolName(symbol);
    }

    // A relocation in code: in a direct branch's field (a call or a jump to its target), in the
    // displacement of a memory operand (a store where the instruction writes it, else a read),
    // or anything else; and how the code reaches the address. In data: a pointer.
    Use useOf(const Relocation& relocation, const Instruction* holder, Reach& reach) const {
        reach = Reach::kPointer;
        if (holder == nullptr) return Use::kRefer;
        reach = Reach::kBound;
        const uint64_t at = relocation.offset - holder->offset;
        if (code_.target(*holder) != nullptr && at == holder->branch.offset) {
            reach = Reach::kExactly;
            return holder->flow == Flow::kCall ? Use::kCall : Use::kJump;
        }
        if (holder->displacement.empty() || at != holder->displacement.offset) return Use::kRefer;
        // A memory operand reaches its address exactly when no register is added to it; lea
        // takes a %rip-relative address as a value.
        const Access& access = holder->accesses[0];
        const bool named = access.present() && !access.has(Access::kHidden);
        if (!named) {
            if (!holder->ripRelative) reach = Reach::kOffset;
            return Use::kRefer;
        }
        const bool absolute = holder->ripRelative || (access.base == kNoRegister && !access.has(Access::kIndexed));
        reach = absolute ? Reach::kExactly : Reach::kOffset;
        // (Not the hidden ones: a string instruction's store goes through %rdi.)
        return access.has(Access::kWritten) ? Use::kStore : Use::kRead;
    }

    // Each finding once (addOnce): a function refers to a place many times.
    Findings& findings_;
    const Object& object_;
    const Code& code_;
    // The relocation judged, where it lies, and the instruction that holds it (null: none).
    const Section* section_ = nullptr;
    const Relocation* relocation_ = nullptr;
    const Instruction* holder_ = nullptr;
};

}  // namespace

std::string storeInto(const Section& into) {
    if (into.executable()) return "a store into the driver's code (" + into.name + ")";
    return into.writable() ? std::string() : "a store into read-only " + into.name;
}

void checkReferences(Context& context) {
    ReferenceJudge judge(context);
    for (const Section& section : context.object.sections)
        if (section.loaded()) judge.judgeSection(section);
}

}  // namespace objcheck
