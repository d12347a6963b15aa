// An instruction's text as a finding shows it: objdump's AT&T syntax, with each field a relocation
// writes shown as what it names (lea kzR(%rip), %rax; jmp __x86_return_thunk), not the zero the
// object holds there until the loader writes it, a branch by the place it lands (jmp kzF+0x9), and
// each immediate as its bytes mean it (movb $0x90, not $-0x70: a sign only where the instruction
// extends the immediate to a wider operand).
#include <elf.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tools/objectCheck/code.h"
#include "tools/objectCheck/elfNames.h"

namespace objcheck {

namespace {

// What the relocated fields of the instruction being formatted name (empty: no relocation there),
// and the formatter's own functions the hooks hand the rest to.
struct Shown {
    std::string displacement, immediate, branch;
    const Code::Formatting* formatting;
};

ZyanStatus append(ZydisFormatterBuffer* buffer, const std::string& text, ZydisTokenType token) {
    ZYAN_CHECK(ZydisFormatterBufferAppend(buffer, token));
    ZyanString* string = nullptr;
    ZYAN_CHECK(ZydisFormatterBufferGetString(buffer, &string));
    ZyanStringView view;
    ZYAN_CHECK(ZyanStringViewInsideBuffer(&view, text.c_str()));
    return ZyanStringAppend(string, &view);
}

std::string registerText(ZydisRegister reg) { return std::string("%") + ZydisRegisterGetString(reg); }

// A memory operand whose displacement a relocation writes: the symbol in place of the number.
ZyanStatus formatMemory(const ZydisFormatter* formatter, ZydisFormatterBuffer* buffer, ZydisFormatterContext* context) {
    const Shown& shown = *static_cast<const Shown*>(context->user_data);
    const ZydisDecodedOperandMem& memory = context->operand->mem;
    if (shown.displacement.empty() || !memory.disp.has_displacement ||
        (memory.type != ZYDIS_MEMOP_TYPE_MEM && memory.type != ZYDIS_MEMOP_TYPE_AGEN))
        return shown.formatting->memory(formatter, buffer, context);
    std::string text;
    if (memory.segment == ZYDIS_REGISTER_FS || memory.segment == ZYDIS_REGISTER_GS) text = registerText(memory.segment) + ":";
    text += shown.displacement;
    if (memory.base != ZYDIS_REGISTER_NONE || memory.index != ZYDIS_REGISTER_NONE) {
        text += "(";
        if (memory.base != ZYDIS_REGISTER_NONE) text += registerText(memory.base);
        if (memory.index != ZYDIS_REGISTER_NONE) text += "," + registerText(memory.index) + "," + std::to_string(memory.scale);
        text += ")";
    }
    return append(buffer, text, ZYDIS_TOKEN_SYMBOL);
}

// The first immediate operand of the instruction (whose field Instruction::immediate is).
bool firstImmediate(const ZydisFormatterContext* context) {
    for (const ZydisDecodedOperand* operand = context->operands; operand != context->operand; ++operand)
        if (operand->type == ZYDIS_OPERAND_TYPE_IMMEDIATE && !operand->imm.is_relative) return false;
    return true;
}

// A branch's target or an immediate that a relocation writes: the symbol in place of the number.
ZyanStatus formatImmediate(const ZydisFormatter* formatter, ZydisFormatterBuffer* buffer, ZydisFormatterContext* context) {
    const Shown& shown = *static_cast<const Shown*>(context->user_data);
    const ZydisDecodedOperandImm& immediate = context->operand->imm;
    if (immediate.is_relative && !shown.branch.empty()) return append(buffer, shown.branch, ZYDIS_TOKEN_SYMBOL);
    if (!immediate.is_relative && !shown.immediate.empty() && firstImmediate(context))
        return append(buffer, "$" + shown.immediate, ZYDIS_TOKEN_SYMBOL);
    return shown.formatting->immediate(formatter, buffer, context);
}

// An immediate as its bytes mean it: negative only where the instruction sign-extends it to a
// wider operand (add $-0x8, %rsp); one of the operand's own width is that many bits, unsigned.
ZyanStatus printImmediate(const ZydisFormatter* formatter, ZydisFormatterBuffer* buffer, ZydisFormatterContext* context) {
    const Shown& shown = *static_cast<const Shown*>(context->user_data);
    const ZydisDecodedInstruction& instruction = *context->instruction;
    const ZydisDecodedOperandImm& immediate = context->operand->imm;
    size_t index = 0;  // among the instruction's immediates, as it encodes them
    for (const ZydisDecodedOperand* operand = context->operands; operand != context->operand; ++operand)
        if (operand->type == ZYDIS_OPERAND_TYPE_IMMEDIATE) ++index;
    const unsigned width = instruction.operand_width;
    if (immediate.is_relative || !immediate.is_signed || immediate.value.s >= 0 || index >= 2 || width == 0 ||
        width > 64 || instruction.raw.imm[index].size < width)
        return shown.formatting->printImmediate(formatter, buffer, context);
    const uint64_t value = width == 64 ? immediate.value.u : immediate.value.u & ((uint64_t(1) << width) - 1);
    // (The formatter's own prints the "$" of AT&T syntax with the number.)
    return append(buffer, "$" + hexadecimal(value), ZYDIS_TOKEN_IMMEDIATE);
}

}  // namespace

// Sets a hook, the formatter's own function kept for it to hand the rest to.
void Code::hook(ZydisFormatterFunction type, ZydisFormatterFunc own, ZydisFormatterFunc& original) {
    const void* callback = reinterpret_cast<const void*>(own);
    ZydisFormatterSetHook(&formatter_, type, &callback);
    original = reinterpret_cast<ZydisFormatterFunc>(const_cast<void*>(callback));
}

void Code::setUpFormatter() {
    ZydisFormatterInit(&formatter_, ZYDIS_FORMATTER_STYLE_ATT);
    ZydisFormatterSetProperty(&formatter_, ZYDIS_FORMATTER_PROP_HEX_UPPERCASE, ZYAN_FALSE);
    // As objdump writes an object's code: rip-relative operands as 0x0(%rip), numbers unpadded.
    ZydisFormatterSetProperty(&formatter_, ZYDIS_FORMATTER_PROP_FORCE_RELATIVE_RIPREL, ZYAN_TRUE);
    for (ZydisFormatterProperty padding : {ZYDIS_FORMATTER_PROP_ADDR_PADDING_ABSOLUTE, ZYDIS_FORMATTER_PROP_ADDR_PADDING_RELATIVE,
                                           ZYDIS_FORMATTER_PROP_DISP_PADDING, ZYDIS_FORMATTER_PROP_IMM_PADDING})
        ZydisFormatterSetProperty(&formatter_, padding, ZYDIS_PADDING_DISABLED);
    hook(ZYDIS_FORMATTER_FUNC_FORMAT_OPERAND_MEM, formatMemory, formatting_.memory);
    hook(ZYDIS_FORMATTER_FUNC_FORMAT_OPERAND_IMM, formatImmediate, formatting_.immediate);
    hook(ZYDIS_FORMATTER_FUNC_PRINT_IMM, printImmediate, formatting_.printImmediate);
}

std::string Code::named(size_t section, const Instruction& instruction, const Field& field) const {
    const std::vector<Instruction>& list = instructions_[section];
    // (An instruction decoded apart from the sweep's, at a branch's landing, holds no relocation.)
    if (list.empty() || &instruction < list.data() || &instruction >= list.data() + list.size()) return "";
    const Relocation* relocation = relocationAt(section, instruction, field);
    if (relocation == nullptr) return "";
    // The address as the instruction uses it: a branch's target and a %rip-relative operand from
    // the instruction's end, where the loader writes the distance to it (or to its slot in a global
    // offset table).
    const RelocationType* type = relocationType(relocation->type);
    const bool distance = relocation->type == R_X86_64_PC32 || relocation->type == R_X86_64_PLT32 ||
                          (type != nullptr && type->got);
    const bool fromEnd = distance && (&field == &instruction.branch ||
                                      (&field == &instruction.displacement && instruction.ripRelative));
    const Symbol& symbol = object_.symbols[relocation->symbol];
    const uint64_t landing =
        symbol.value + uint64_t(relocation->addend) + (fromEnd ? instruction.end() - relocation->offset : 0);
    if (relocation->symbol == 0) return hexadecimal(landing);
    const Section* into = object_.sectionOf(symbol);
    if (symbol.type == STT_SECTION && into != nullptr) {
        const Function* function = into->executable() ? functionAt(into->index, landing) : nullptr;
        if (function != nullptr) return name(*function) + offsetText(int64_t(landing - function->start));
        return into->name + offsetText(int64_t(landing));
    }
    return symbolName(symbol) + offsetText(int64_t(landing - symbol.value));
}

std::string Code::text(size_t section, const Instruction& instruction) const {
    ZydisDecodedInstruction decoded;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    if (!decodeFull(section, instruction, decoded, operands)) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02x", object_.sections[section].bytes[instruction.offset]);
        return std::string("(bad) ") + byte;
    }
    // objdump and the assembler write enter's operands in their encoded order ($0x1000, $0x0: the
    // frame, then the nesting), where the AT&T formatter reverses every instruction's.
    if (decoded.mnemonic == ZYDIS_MNEMONIC_ENTER) std::swap(operands[0], operands[1]);
    Shown shown{named(section, instruction, instruction.displacement), named(section, instruction, instruction.immediate),
                named(section, instruction, instruction.branch), &formatting_};
    // A branch within the object, which no relocation names, by where it lands (as objdump adds
    // it after the number: jmp kzF+0x9; at a function's start, by its name alone: jmp kzG).
    const Target* to = target(instruction);
    if (shown.branch.empty() && to != nullptr && to->where == Target::kSection) {
        const Function* landing = functionAt(to->section, to->offset);
        shown.branch = landing != nullptr && landing->start == to->offset ? name(*landing) : place(to->section, to->offset);
    }
    // Room for the longest names C++ gives a symbol.
    std::vector<char> buffer(16384);
    if (ZYAN_FAILED(ZydisFormatterFormatInstruction(&formatter_, &decoded, operands, decoded.operand_count_visible,
                                                    buffer.data(), buffer.size(), instruction.offset, &shown)))
        return ZydisMnemonicGetString(decoded.mnemonic);
    std::string text = buffer.data();
    // A branch through a register or memory, marked as AT&T syntax marks it (call *%rax, jmp
    // *kzTable(,%rax,8)), which the formatter leaves out: without it, it reads as a direct one.
    if (instruction.branches() && decoded.operand_count_visible >= 1 && operands[0].type != ZYDIS_OPERAND_TYPE_IMMEDIATE) {
        const size_t operand = text.rfind(' ');
        if (operand != std::string::npos && text.compare(operand + 1, 1, "*") != 0) text.insert(operand + 1, "*");
    }
    return text;
}

}  // namespace objcheck
