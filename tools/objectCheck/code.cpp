#include "tools/objectCheck/code.h"

#include <elf.h>

#include <algorithm>
#include <map>
#include <utility>

namespace objcheck {

namespace {

// A relocation that writes a displacement from the end of its instruction.
bool displacement(const Relocation& relocation) {
    return relocation.type == R_X86_64_PC32 || relocation.type == R_X86_64_PLT32;
}

}  // namespace

Code::Code(const Object& object) : object_(object) {
    ZydisDecoderInit(&decoder_, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);
    ZydisFormatterInit(&formatter_, ZYDIS_FORMATTER_STYLE_ATT);
    ZydisFormatterSetProperty(&formatter_, ZYDIS_FORMATTER_PROP_HEX_UPPERCASE, ZYAN_FALSE);
    // As objdump writes an object's code: rip-relative operands as 0x0(%rip), numbers unpadded.
    ZydisFormatterSetProperty(&formatter_, ZYDIS_FORMATTER_PROP_FORCE_RELATIVE_RIPREL, ZYAN_TRUE);
    for (ZydisFormatterProperty padding : {ZYDIS_FORMATTER_PROP_ADDR_PADDING_ABSOLUTE, ZYDIS_FORMATTER_PROP_ADDR_PADDING_RELATIVE,
                                           ZYDIS_FORMATTER_PROP_DISP_PADDING, ZYDIS_FORMATTER_PROP_IMM_PADDING})
        ZydisFormatterSetProperty(&formatter_, padding, ZYDIS_PADDING_DISABLED);
    instructions_.assign(object.sections.size(), {});

    // The functions, by section and address, each with all its names.
    std::map<std::pair<size_t, uint64_t>, Function> found;
    for (const Symbol& symbol : object.symbols) {
        const Section* section = object.sectionOf(symbol);
        if (section == nullptr) continue;
        const bool typed = symbol.type == STT_FUNC;
        if (!typed && !(symbol.type == STT_NOTYPE && section->executable())) continue;
        Function& function = found[{section->index, symbol.value}];
        function.section = section->index;
        function.start = symbol.value;
        function.end = std::max(function.end, symbol.value + symbol.size);
        // A FUNC name first: it names the function in the reports.
        if (typed && !function.typed)
            function.symbols.insert(function.symbols.begin(), symbol.index);
        else
            function.symbols.push_back(symbol.index);
        function.typed = function.typed || typed;
    }
    for (auto& entry : found) functions_.push_back(std::move(entry.second));
    for (size_t i = 0; i < functions_.size(); ++i) {
        Function& function = functions_[i];
        const uint64_t sectionEnd = object.sections[function.section].size;
        const bool last = i + 1 == functions_.size() || functions_[i + 1].section != function.section;
        const uint64_t next = last ? sectionEnd : functions_[i + 1].start;
        // It ends where the next starts, as the sweep below restarts there: functions overlapping
        // would each be followed through the others' code, hundreds of times over in a small file.
        function.end = std::min({function.end <= function.start ? next : function.end, next, sectionEnd});
    }

    // A linear sweep of each executable section that starts again at each function's start, so
    // that an instruction that would run into the next function reads as bytes of no instruction.
    for (const Section& section : object.sections) {
        if (!section.executable() || section.bytes == nullptr) continue;
        std::vector<uint64_t> starts{0};
        for (const Function& function : functions_)
            if (function.section == section.index && function.start < section.size) starts.push_back(function.start);
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        starts.push_back(section.size);
        std::vector<Instruction>& list = instructions_[section.index];
        for (size_t s = 0; s + 1 < starts.size(); ++s) {
            uint64_t offset = starts[s];
            while (offset < starts[s + 1]) {
                list.push_back(decodeAt(section.index, offset, starts[s + 1]));
                offset += list.back().length;
            }
        }
    }
    for (Function& function : functions_) {
        const std::vector<Instruction>& list = instructions_[function.section];
        auto at = [&](uint64_t offset) {
            return size_t(std::lower_bound(list.begin(), list.end(), offset,
                                           [](const Instruction& i, uint64_t o) { return i.offset < o; }) -
                          list.begin());
        };
        function.first = at(function.start);
        function.last = std::max(function.first, at(function.end));
    }
}

const Instruction* Code::startingAt(size_t section, uint64_t offset) const {
    const Instruction* found = covering(section, offset);
    return found != nullptr && found->offset == offset ? found : nullptr;
}

const Instruction* Code::covering(size_t section, uint64_t offset) const {
    if (section >= instructions_.size()) return nullptr;
    const std::vector<Instruction>& list = instructions_[section];
    auto after = std::upper_bound(list.begin(), list.end(), offset,
                                  [](uint64_t o, const Instruction& i) { return o < i.offset; });
    if (after == list.begin()) return nullptr;
    const Instruction& found = *(after - 1);
    return offset < found.end() ? &found : nullptr;
}

Instruction Code::decodeAt(size_t section, uint64_t offset, uint64_t limit) const {
    Instruction instruction;
    instruction.offset = offset;
    instruction.length = 1;
    ZydisDecodedInstruction decoded;
    if (ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder_, nullptr, object_.sections[section].bytes + offset,
                                                   limit - offset, &decoded))) {
        instruction.length = decoded.length;
        instruction.valid = true;
        instruction.mnemonic = decoded.mnemonic;
    }
    return instruction;
}

bool Code::decode(size_t section, const Instruction& instruction, Decoded& decoded) const {
    if (!instruction.valid) return false;
    const Section& s = object_.sections[section];
    return ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder_, s.bytes + instruction.offset, instruction.length,
                                               &decoded.instruction, decoded.operands));
}

std::string Code::text(size_t section, const Instruction& instruction) const {
    Decoded decoded;
    if (!decode(section, instruction, decoded)) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02x", object_.sections[section].bytes[instruction.offset]);
        return std::string("(bad) ") + byte;
    }
    char buffer[256];
    if (ZYAN_FAILED(ZydisFormatterFormatInstruction(&formatter_, &decoded.instruction, decoded.operands,
                                                    decoded.instruction.operand_count_visible, buffer, sizeof buffer,
                                                    instruction.offset, nullptr)))
        return ZydisMnemonicGetString(instruction.mnemonic);
    return buffer;
}

const Function* Code::functionAt(size_t section, uint64_t offset) const {
    auto after = std::upper_bound(functions_.begin(), functions_.end(), std::make_pair(section, offset),
                                  [](const std::pair<size_t, uint64_t>& at, const Function& f) {
                                      return at.first < f.section || (at.first == f.section && at.second < f.start);
                                  });
    if (after == functions_.begin()) return nullptr;
    const Function& found = *(after - 1);
    return found.section == section && offset < found.end ? &found : nullptr;
}

std::string Code::name(const Function& function) const {
    return demangled(object_.symbols[function.symbols.front()].name);
}

Target Code::branchTarget(size_t section, const Instruction& instruction, const Decoded& decoded) const {
    Target target;
    const ZydisDecodedOperand& operand = decoded.operands[0];
    const bool branch = decoded.instruction.meta.branch_type != ZYDIS_BRANCH_TYPE_NONE ||
                        decoded.instruction.meta.category == ZYDIS_CATEGORY_CALL;
    if (!branch || decoded.instruction.operand_count_visible < 1 || operand.type != ZYDIS_OPERAND_TYPE_IMMEDIATE ||
        !operand.imm.is_relative)
        return target;
    auto relocations = object_.relocationsIn(section, instruction.offset, instruction.end());
    if (relocations.first != relocations.second) {
        const Relocation& relocation = *relocations.first;
        if (relocation.symbol == 0 || !displacement(relocation) || !object_.symbols[relocation.symbol].inSection()) {
            target.where = Target::kElsewhere;
            return target;
        }
        target.where = Target::kSection;
        target.section = object_.symbols[relocation.symbol].section;
        target.offset = landing(relocation, &instruction);
        return target;
    }
    target.where = Target::kSection;
    target.section = section;
    target.offset = instruction.end() + uint64_t(operand.imm.value.s);
    return target;
}

bool Code::holderOf(size_t section, const Relocation& relocation, Holder& holder) const {
    holder.instruction = covering(section, relocation.offset);
    if (holder.instruction == nullptr || !decode(section, *holder.instruction, holder.decoded)) return false;
    holder.branch = branchTarget(section, *holder.instruction, holder.decoded);
    const auto& immediate = holder.decoded.instruction.raw.imm[0];
    holder.branchDisplacement = holder.branch.where != Target::kNone && immediate.size != 0 &&
                                relocation.offset - holder.instruction->offset == immediate.offset;
    return true;
}

uint64_t Code::landing(const Relocation& relocation, const Instruction* holder) const {
    const uint64_t offset = object_.symbols[relocation.symbol].value + uint64_t(relocation.addend);
    return holder != nullptr && displacement(relocation) ? offset + (holder->end() - relocation.offset) : offset;
}

}  // namespace objcheck
