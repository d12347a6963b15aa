// The instructions of the object's code, judged by what allowed.cpp allows: each one the tables do
// not allow is named with its class, once per function and class; and each direct branch into
// code must land where an instruction starts.
#include <elf.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tools/objectCheck/allowed.h"
#include "tools/objectCheck/checks.h"
#include "tools/objectCheck/elfNames.h"

namespace objcheck {

namespace {

// The vector of the 32-bit system call (int $0x80); any other int is a trap.
constexpr uint64_t kSystemCallVector = 0x80;
// How many bytes an undecodable finding shows at most.
constexpr size_t kShownBytes = 8;

// The tables of allowed.cpp, as lookups by the decoder's numbers.
class Tables {
public:
    Tables()
        : allowed_(ZYDIS_MNEMONIC_MAX_VALUE + 1), classed_(ZYDIS_MNEMONIC_MAX_VALUE + 1, Kind::kCount),
          allowedRegisters_(ZYDIS_REGCLASS_MAX_VALUE + 1), floatRegisters_(ZYDIS_REGCLASS_MAX_VALUE + 1),
          floatExtensions_(ZYDIS_ISA_EXT_MAX_VALUE + 1), namedBySet_(ZYDIS_ISA_EXT_MAX_VALUE + 1),
          system_(ZYDIS_CATEGORY_MAX_VALUE + 1), baseline_(ZYDIS_ISA_SET_MAX_VALUE + 1) {
        mark(allowed_, kAllowedMnemonics, kAllowedMnemonicCount);
        for (size_t i = 0; i < kClassedMnemonicCount; ++i)
            classed_[size_t(kClassedMnemonics[i].mnemonic)] = kClassedMnemonics[i].kind;
        mark(allowedRegisters_, kAllowedRegisterClasses, kAllowedRegisterClassCount);
        mark(floatRegisters_, kFloatRegisterClasses, kFloatRegisterClassCount);
        mark(floatExtensions_, kFloatExtensions, kFloatExtensionCount);
        mark(namedBySet_, kExtensionsNamedBySet, kExtensionNamedBySetCount);
        mark(system_, kSystemCategories, kSystemCategoryCount);
        mark(baseline_, kBaselineSets, kBaselineSetCount);
    }

    bool allowed(ZydisMnemonic mnemonic) const { return allowed_[mnemonic]; }
    // The class the table of mnemonics gives; Kind::kCount for none.
    Kind classed(ZydisMnemonic mnemonic) const { return classed_[mnemonic]; }
    bool allowedRegister(ZydisRegister reg) const { return allowedRegisters_[ZydisRegisterGetClass(reg)]; }
    bool floatRegister(ZydisRegister reg) const { return floatRegisters_[ZydisRegisterGetClass(reg)]; }
    bool floatExtension(ZydisISAExt extension) const { return floatExtensions_[extension]; }
    bool namedBySet(ZydisISAExt extension) const { return namedBySet_[extension]; }
    bool system(ZydisInstructionCategory category) const { return system_[category]; }
    bool baseline(ZydisISASet set) const { return baseline_[set]; }

private:
    static void mark(std::vector<bool>& lookup, const int* values, size_t count) {
        for (size_t i = 0; i < count; ++i) lookup[size_t(values[i])] = true;
    }
    std::vector<bool> allowed_;
    std::vector<Kind> classed_;
    std::vector<bool> allowedRegisters_, floatRegisters_, floatExtensions_, namedBySet_, system_, baseline_;
};

// Whether an instruction names a register that matches: one of its operands, explicit or implied,
// or the base or index of one of its memory operands.
template <typename Match>
bool names(const Decoded& decoded, Match match) {
    for (uint8_t i = 0; i < decoded.instruction.operand_count; ++i) {
        const ZydisDecodedOperand& operand = decoded.operands[i];
        if (operand.type == ZYDIS_OPERAND_TYPE_REGISTER && match(operand.reg.value)) return true;
        if (operand.type == ZYDIS_OPERAND_TYPE_MEMORY &&
            ((operand.mem.base != ZYDIS_REGISTER_NONE && match(operand.mem.base)) ||
             (operand.mem.index != ZYDIS_REGISTER_NONE && match(operand.mem.index))))
            return true;
    }
    return false;
}

bool fsOrGs(ZydisRegister reg) { return reg == ZYDIS_REGISTER_FS || reg == ZYDIS_REGISTER_GS; }

bool throughFsOrGs(const Decoded& decoded) {
    for (uint8_t i = 0; i < decoded.instruction.operand_count; ++i) {
        const ZydisDecodedOperand& operand = decoded.operands[i];
        if (operand.type == ZYDIS_OPERAND_TYPE_MEMORY && fsOrGs(operand.mem.segment)) return true;
    }
    return false;
}

// Whether an access through %fs or %gs is one a row of kAllowedSegmentAccesses allows (the stack
// protector's canary): the row's segment, fixed displacement, width and a mnemonic of its, no
// action beyond its, no base or index register, and no relocation in the instruction
// (`relocated`), which would write another displacement over the one its bytes hold.
bool allowedSegmentAccess(const Decoded& decoded, const ZydisDecodedOperand& operand, bool relocated) {
    const ZydisDecodedOperandMem& memory = operand.mem;
    if (relocated || memory.type != ZYDIS_MEMOP_TYPE_MEM || memory.base != ZYDIS_REGISTER_NONE ||
        memory.index != ZYDIS_REGISTER_NONE)
        return false;
    for (size_t i = 0; i < kAllowedSegmentAccessCount; ++i) {
        const SegmentAccess& row = kAllowedSegmentAccesses[i];
        if (memory.segment != row.segment || memory.disp.value != row.displacement || operand.size != row.bits ||
            (operand.actions & ~row.actions) != 0)
            continue;
        for (const int mnemonic : row.mnemonics)
            if (mnemonic != ZYDIS_MNEMONIC_INVALID && mnemonic == decoded.instruction.mnemonic) return true;
    }
    return false;
}

// A control, debug or test register as an explicit operand (smsw names %cr0 only implicitly, and
// reads it unprivileged).
bool movesControl(const Decoded& decoded) {
    for (uint8_t i = 0; i < decoded.instruction.operand_count_visible; ++i) {
        const ZydisDecodedOperand& operand = decoded.operands[i];
        if (operand.type != ZYDIS_OPERAND_TYPE_REGISTER) continue;
        const ZydisRegisterClass of = ZydisRegisterGetClass(operand.reg.value);
        if (of == ZYDIS_REGCLASS_CONTROL || of == ZYDIS_REGCLASS_DEBUG || of == ZYDIS_REGCLASS_TEST) return true;
    }
    return false;
}

bool paddingNop(const ZydisDecodedInstruction& instruction) {
    for (size_t i = 0; i < kPaddingNopCount; ++i) {
        const PaddingNop& form = kPaddingNops[i];
        if (instruction.opcode_map == form.map && instruction.opcode == form.opcode &&
            (form.reg < 0 || instruction.raw.modrm.reg == form.reg))
            return true;
    }
    return false;
}

bool far(const Decoded& decoded) { return decoded.instruction.meta.branch_type == ZYDIS_BRANCH_TYPE_FAR; }

// A jmp or ret: what int3 may pad after.
bool unconditionalTransfer(const Decoded& decoded) {
    const ZydisMnemonic mnemonic = decoded.instruction.mnemonic;
    return (mnemonic == ZYDIS_MNEMONIC_JMP || mnemonic == ZYDIS_MNEMONIC_RET) && !far(decoded);
}

class Judge {
public:
    explicit Judge(Context& context) : context_(context), object_(context.object), code_(context.code) {}

    void run() {
        for (const Section& section : object_.sections) {
            if (section.executable()) judgeSection(section);
            if (section.loaded()) judgeAddresses(section);
        }
        // An int3 after a jump or return is padding unless a branch goes to it.
        std::sort(targets_.begin(), targets_.end());
        for (const auto& padding : paddings_)
            if (std::binary_search(targets_.begin(), targets_.end(), std::make_pair(padding.first, padding.second->offset)))
                report(Kind::kTrap, padding.first, padding.second->offset,
                       code_.text(padding.first, *padding.second));
    }

private:
    void judgeSection(const Section& section) {
        const std::vector<Instruction>& list = code_.instructions(section.index);
        // Whether an int3 here would pad: after a jump, a return or padding, and between
        // functions, where the assemblers align the next one.
        bool afterTransfer = false;
        const Function* previous = nullptr;
        for (size_t n = 0; n < list.size(); ++n) {
            const Instruction& instruction = list[n];
            const Function* function = code_.functionAt(section.index, instruction.offset);
            if (function == nullptr && previous != nullptr) afterTransfer = true;
            if (function != nullptr && function->start == instruction.offset) afterTransfer = false;
            previous = function;
            Decoded decoded;
            if (!code_.decode(section.index, instruction, decoded)) {
                const uint64_t end = function != nullptr ? function->end : section.size;
                report(Kind::kUndecodable, section.index, instruction.offset, "bytes " + undecodable(section, list, n, end));
                afterTransfer = false;
                continue;
            }
            judgeBranch(section, instruction, decoded);
            const bool padding = instruction.mnemonic == ZYDIS_MNEMONIC_INT3 && afterTransfer;
            if (padding)
                paddings_.emplace_back(section.index, &instruction);
            else if (!allowed(section.index, instruction, decoded) || instruction.mnemonic == ZYDIS_MNEMONIC_INT3)
                reportRefused(section.index, instruction, decoded);
            afterTransfer = padding || unconditionalTransfer(decoded);
        }
    }

    // The form allowed: its mnemonic, no register beyond the general-purpose ones, the flags and
    // %rip, nothing through %fs or %gs but what kAllowedSegmentAccesses allows, no far transfer, no
    // ret that drops its caller's arguments (which x86-64 code never does), and a nop of the
    // padding's.
    bool allowed(size_t section, const Instruction& at, const Decoded& decoded) const {
        const ZydisDecodedInstruction& instruction = decoded.instruction;
        return tables_.allowed(instruction.mnemonic) && !far(decoded) &&
               !(instruction.mnemonic == ZYDIS_MNEMONIC_RET && instruction.operand_count_visible > 0) &&
               (instruction.mnemonic != ZYDIS_MNEMONIC_NOP || paddingNop(instruction)) &&
               segmentAccessesAllowed(section, at, decoded) &&
               !names(decoded, [&](ZydisRegister reg) { return !tables_.allowedRegister(reg); });
    }

    bool segmentAccessesAllowed(size_t section, const Instruction& at, const Decoded& decoded) const {
        for (uint8_t i = 0; i < decoded.instruction.operand_count; ++i) {
            const ZydisDecodedOperand& operand = decoded.operands[i];
            if (operand.type != ZYDIS_OPERAND_TYPE_MEMORY || !fsOrGs(operand.mem.segment)) continue;
            const auto relocations = object_.relocationsIn(section, at.offset, at.end());
            if (!allowedSegmentAccess(decoded, operand, relocations.first != relocations.second)) return false;
        }
        return true;
    }

    Kind classify(const Decoded& decoded) const {
        const ZydisDecodedInstruction& instruction = decoded.instruction;
        const Kind named = tables_.classed(instruction.mnemonic);
        const bool interrupt = instruction.mnemonic == ZYDIS_MNEMONIC_INT;
        if (named == Kind::kSystemCall ||
            (interrupt && decoded.operands[0].type == ZYDIS_OPERAND_TYPE_IMMEDIATE &&
             decoded.operands[0].imm.value.u == kSystemCallVector))
            return Kind::kSystemCall;
        if (named == Kind::kFloat || tables_.floatExtension(instruction.meta.isa_ext) ||
            names(decoded, [&](ZydisRegister reg) { return tables_.floatRegister(reg); }))
            return Kind::kFloat;
        if (named == Kind::kSegment || throughFsOrGs(decoded) || names(decoded, fsOrGs)) return Kind::kSegment;
        if (named == Kind::kPrivileged || (instruction.attributes & ZYDIS_ATTRIB_IS_PRIVILEGED) != 0 ||
            movesControl(decoded))
            return Kind::kPrivileged;
        if (named == Kind::kTrap || interrupt || instruction.mnemonic == ZYDIS_MNEMONIC_INT3) return Kind::kTrap;
        if (named == Kind::kSystem || far(decoded) || tables_.system(instruction.meta.category) ||
            names(decoded, [](ZydisRegister reg) { return ZydisRegisterGetClass(reg) == ZYDIS_REGCLASS_SEGMENT; }))
            return Kind::kSystem;
        if (!tables_.baseline(instruction.meta.isa_set)) return Kind::kExtension;
        return Kind::kUnlisted;
    }

    void reportRefused(size_t section, const Instruction& instruction, const Decoded& decoded) {
        const Kind kind = classify(decoded);
        std::string what = code_.text(section, instruction);
        if (kind == Kind::kExtension) {
            const auto& meta = decoded.instruction.meta;
            what = std::string(tables_.namedBySet(meta.isa_ext) ? ZydisISASetGetString(meta.isa_set)
                                                                 : ZydisISAExtGetString(meta.isa_ext)) +
                   ": " + what;
        }
        report(kind, section, instruction.offset, what);
    }

    // A direct branch into code lands where an instruction starts, inside its section.
    void judgeBranch(const Section& section, const Instruction& instruction, const Decoded& decoded) {
        const Target target = code_.branchTarget(section.index, instruction, decoded);
        if (target.where != Target::kSection || !object_.sections[target.section].executable()) return;
        const Section& into = object_.sections[target.section];
        const std::string branch = ZydisMnemonicGetString(instruction.mnemonic);
        if (target.offset >= into.size) {
            report(Kind::kMidInstruction, section.index, instruction.offset,
                   branch + " to " + into.name + "+" + hexadecimal(target.offset) + ", beyond the end of " +
                       into.name + " at " + hexadecimal(into.size));
            return;
        }
        if (judgeLanding(section.index, instruction.offset, branch, into, target.offset))
            targets_.emplace_back(into.index, target.offset);
    }

    // An address of code that a relocation writes, in code (lea, mov) or in data (a function's
    // address in a table) lands where an instruction starts too: code reached through it runs
    // from there. Direct branches are judged above; an address beyond its section is the
    // references' to judge.
    void judgeAddresses(const Section& section) {
        for (const Relocation& relocation : object_.relocations[section.index]) {
            const Symbol& symbol = object_.symbols[relocation.symbol];
            if (relocation.symbol == 0 || !symbol.inSection() || !object_.sections[symbol.section].executable())
                continue;
            const Section& into = object_.sections[symbol.section];
            Holder holder;
            if (section.executable() &&
                (!code_.holderOf(section.index, relocation, holder) || holder.branch.where != Target::kNone))
                continue;
            const std::string what =
                holder.instruction != nullptr ? ZydisMnemonicGetString(holder.instruction->mnemonic) : "an address";
            const uint64_t offset = code_.landing(relocation, holder.instruction);
            if (offset < into.size) judgeLanding(section.index, relocation.offset, what, into, offset);
        }
    }

    // Whether code reached from a place (by WHAT: a branch's mnemonic, "an address") lands on an
    // instruction's start inside its section; a finding where it does not.
    bool judgeLanding(size_t section, uint64_t from, const std::string& what, const Section& into, uint64_t offset) {
        if (code_.startingAt(into.index, offset) != nullptr) return true;
        const std::string at = into.name + "+" + hexadecimal(offset);
        const Instruction* covering = code_.covering(into.index, offset);
        if (covering == nullptr || into.bytes == nullptr)
            report(Kind::kMidInstruction, section, from, what + " to " + at + ", where no instruction lies");
        else
            report(Kind::kMidInstruction, section, from,
                   what + " into " + code_.text(into.index, *covering) + " at " + at + ", whose bytes there read as " +
                       readAt(into, offset));
        return false;
    }

    // What the bytes from an offset into the middle of an instruction decode as.
    std::string readAt(const Section& section, uint64_t offset) const {
        const Instruction there = code_.decodeAt(section.index, offset, section.size);
        return there.valid ? code_.text(section.index, there) : "no instruction";
    }

    // The bytes that start no instruction from list[n] on, and the one after them that made them
    // none ("0f 04"), up to the end of their function.
    static std::string undecodable(const Section& section, const std::vector<Instruction>& list, size_t n,
                                   uint64_t end) {
        size_t last = n;
        while (last + 1 < list.size() && !list[last + 1].valid && last + 1 - n < kShownBytes) ++last;
        const uint64_t from = list[n].offset;
        const uint64_t to = std::min<uint64_t>({list[last].end() + 1, from + kShownBytes, end, section.size});
        std::string bytes;
        for (uint64_t at = from; at < to; ++at) {
            char text[4];
            std::snprintf(text, sizeof text, "%02x", section.bytes[at]);
            bytes += (bytes.empty() ? "" : " ") + std::string(text);
        }
        return bytes;
    }

    // Once per function (or per section, for code outside any) and class: "FUNCTION (WHAT)",
    // "SECTION+0xOFFSET (WHAT)".
    void report(Kind kind, size_t section, uint64_t offset, const std::string& what) {
        const Function* function = code_.functionAt(section, offset);
        if (!reported_.insert(std::make_tuple(function, function == nullptr ? section : 0, kind)).second) return;
        const std::string place =
            function != nullptr ? code_.name(*function) : object_.sections[section].name + "+" + hexadecimal(offset);
        context_.findings.addOnce(kind, place + " (" + what + ")" + (kind == Kind::kPrivileged ? ": privileged" : ""));
    }

    Context& context_;
    const Object& object_;
    const Code& code_;
    const Tables tables_;
    // Where direct branches land on an instruction's start, and the int3s that pad after a jump
    // or a return: (section, offset) and (section, instruction).
    std::vector<std::pair<size_t, uint64_t>> targets_;
    std::vector<std::pair<size_t, const Instruction*>> paddings_;
    std::set<std::tuple<const Function*, size_t, Kind>> reported_;
};

}  // namespace

void checkInstructions(Context& context) { Judge(context).run(); }

}  // namespace objcheck
