#include "tools/objectCheck/forms.h"

#include <vector>

#include "tools/objectCheck/allowed.h"
#include "tools/objectCheck/code.h"

namespace objcheck {

namespace {

// The vector of the 32-bit system call (int $0x80); any other int is a trap.
constexpr uint64_t kSystemCallVector = 0x80;

// The tables of allowed.cpp, as lookups by the decoder's numbers.
class Tables {
public:
    Tables()
        : sizes_(ZYDIS_MNEMONIC_MAX_VALUE + 1), classed_(ZYDIS_MNEMONIC_MAX_VALUE + 1, Kind::kCount),
          allowedRegisters_(ZYDIS_REGCLASS_MAX_VALUE + 1), floatRegisters_(ZYDIS_REGCLASS_MAX_VALUE + 1),
          floatExtensions_(ZYDIS_ISA_EXT_MAX_VALUE + 1), namedBySet_(ZYDIS_ISA_EXT_MAX_VALUE + 1),
          system_(ZYDIS_CATEGORY_MAX_VALUE + 1), baseline_(ZYDIS_ISA_SET_MAX_VALUE + 1) {
        for (size_t i = 0; i < kAllowedMnemonicCount; ++i)
            sizes_[size_t(kAllowedMnemonics[i].mnemonic)] = kAllowedMnemonics[i].operandSizes;
        for (size_t i = 0; i < kClassedMnemonicCount; ++i)
            classed_[size_t(kClassedMnemonics[i].mnemonic)] = kClassedMnemonics[i].kind;
        mark(allowedRegisters_, kAllowedRegisterClasses, kAllowedRegisterClassCount);
        mark(floatRegisters_, kFloatRegisterClasses, kFloatRegisterClassCount);
        mark(floatExtensions_, kFloatExtensions, kFloatExtensionCount);
        mark(namedBySet_, kExtensionsNamedBySet, kExtensionNamedBySetCount);
        mark(system_, kSystemCategories, kSystemCategoryCount);
        mark(baseline_, kBaselineSets, kBaselineSetCount);
    }

    bool allowed(ZydisMnemonic mnemonic) const { return sizes_[mnemonic] != 0; }
    // The mnemonic allowed at the operand and address sizes (in bits).
    bool allowed(ZydisMnemonic mnemonic, unsigned operandSize, unsigned addressSize) const {
        return (sizes_[mnemonic] & sizeBit(operandSize)) != 0 && addressSize == kAddressSize;
    }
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
    std::vector<uint8_t> sizes_;  // kSize... bits; 0: not allowed
    std::vector<Kind> classed_;
    std::vector<bool> allowedRegisters_, floatRegisters_, floatExtensions_, namedBySet_, system_, baseline_;
};

const Tables& tables() {
    static const Tables built;
    return built;
}

// Whether an instruction names a register that matches: one of its operands, explicit or implied,
// or the base or index of one of its memory operands.
template <typename Match>
bool names(const ZydisDecodedInstruction& instruction, const ZydisDecodedOperand* operands, Match match) {
    for (uint8_t i = 0; i < instruction.operand_count; ++i) {
        const ZydisDecodedOperand& operand = operands[i];
        if (operand.type == ZYDIS_OPERAND_TYPE_REGISTER && match(operand.reg.value)) return true;
        if (operand.type == ZYDIS_OPERAND_TYPE_MEMORY &&
            ((operand.mem.base != ZYDIS_REGISTER_NONE && match(operand.mem.base)) ||
             (operand.mem.index != ZYDIS_REGISTER_NONE && match(operand.mem.index))))
            return true;
    }
    return false;
}

bool fsOrGs(ZydisRegister reg) { return reg == ZYDIS_REGISTER_FS || reg == ZYDIS_REGISTER_GS; }

bool throughFsOrGs(const ZydisDecodedInstruction& instruction, const ZydisDecodedOperand* operands) {
    for (uint8_t i = 0; i < instruction.operand_count; ++i)
        if (operands[i].type == ZYDIS_OPERAND_TYPE_MEMORY && fsOrGs(operands[i].mem.segment)) return true;
    return false;
}

// A control, debug or test register as an explicit operand (smsw names %cr0 only implicitly, and
// reads it unprivileged).
bool movesControl(const ZydisDecodedInstruction& instruction, const ZydisDecodedOperand* operands) {
    for (uint8_t i = 0; i < instruction.operand_count_visible; ++i) {
        if (operands[i].type != ZYDIS_OPERAND_TYPE_REGISTER) continue;
        const ZydisRegisterClass of = ZydisRegisterGetClass(operands[i].reg.value);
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

bool far(const ZydisDecodedInstruction& instruction) { return instruction.meta.branch_type == ZYDIS_BRANCH_TYPE_FAR; }

// The form allowed: its mnemonic at its operand and address sizes, no register beyond the
// general-purpose ones, the flags and %rip, nothing through %fs or %gs, no far transfer, no ret that
// drops its caller's arguments (which x86-64 code never does), and a nop of the padding's.
bool allowed(const ZydisDecodedInstruction& instruction, const ZydisDecodedOperand* operands, uint8_t operandSize) {
    const Tables& t = tables();
    return t.allowed(instruction.mnemonic, operandSize, instruction.address_width) && !far(instruction) &&
           !(instruction.mnemonic == ZYDIS_MNEMONIC_RET && instruction.operand_count_visible > 0) &&
           (instruction.mnemonic != ZYDIS_MNEMONIC_NOP || paddingNop(instruction)) &&
           !throughFsOrGs(instruction, operands) &&
           !names(instruction, operands, [&](ZydisRegister reg) { return !t.allowedRegister(reg); });
}

Kind classify(const ZydisDecodedInstruction& instruction, const ZydisDecodedOperand* operands) {
    const Tables& t = tables();
    const Kind named = t.classed(instruction.mnemonic);
    const bool interrupt = instruction.mnemonic == ZYDIS_MNEMONIC_INT;
    if (named == Kind::kSystemCall ||
        (interrupt && operands[0].type == ZYDIS_OPERAND_TYPE_IMMEDIATE && operands[0].imm.value.u == kSystemCallVector))
        return Kind::kSystemCall;
    if (named == Kind::kFloat || t.floatExtension(instruction.meta.isa_ext) ||
        names(instruction, operands, [&](ZydisRegister reg) { return t.floatRegister(reg); }))
        return Kind::kFloat;
    if (named == Kind::kSegment || throughFsOrGs(instruction, operands) || names(instruction, operands, fsOrGs))
        return Kind::kSegment;
    if (named == Kind::kPrivileged || (instruction.attributes & ZYDIS_ATTRIB_IS_PRIVILEGED) != 0 ||
        movesControl(instruction, operands))
        return Kind::kPrivileged;
    if (named == Kind::kTrap || interrupt || instruction.mnemonic == ZYDIS_MNEMONIC_INT3) return Kind::kTrap;
    if (named == Kind::kSystem || far(instruction) || t.system(instruction.meta.category) ||
        names(instruction, operands, [](ZydisRegister reg) { return ZydisRegisterGetClass(reg) == ZYDIS_REGCLASS_SEGMENT; }))
        return Kind::kSystem;
    if (!t.baseline(instruction.meta.isa_set)) return Kind::kExtension;
    return Kind::kUnlisted;
}

}  // namespace

Kind judgeForm(const ZydisDecodedInstruction& instruction, const ZydisDecodedOperand* operands, uint8_t operandSize) {
    return allowed(instruction, operands, operandSize) ? Kind::kCount : classify(instruction, operands);
}

std::string formRefusal(const Code& code, size_t section, const Instruction& instruction) {
    std::string before, after;
    ZydisDecodedInstruction decoded;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    if (instruction.form == Kind::kExtension && code.decodeFull(section, instruction, decoded, operands)) {
        const auto& meta = decoded.meta;
        before = std::string(tables().namedBySet(meta.isa_ext) ? ZydisISASetGetString(meta.isa_set)
                                                                : ZydisISAExtGetString(meta.isa_ext)) +
                 ": ";
    }
    if (instruction.form == Kind::kPrivileged) after = ": privileged";
    // Named by the size the tables do not allow it at (a 66 or 67 prefix the compiler does not write).
    const Tables& t = tables();
    const ZydisMnemonic mnemonic = ZydisMnemonic(instruction.mnemonic);
    if (t.allowed(mnemonic) && !t.allowed(mnemonic, instruction.operandSize, kAddressSize))
        after += ": a " + std::to_string(instruction.operandSize) + "-bit operand, which the compiler does not write for " +
                 ZydisMnemonicGetString(mnemonic);
    if (instruction.addressSize != kAddressSize)
        after += ": " + std::to_string(instruction.addressSize) + "-bit addressing, which the compiler does not write";
    return code.place(section, instruction.offset) + " (" + before + code.text(section, instruction) + ")" + after;
}

}  // namespace objcheck
