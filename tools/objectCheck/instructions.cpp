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

#include "tools/objectCheck/checks.h"
#include "tools/objectCheck/elfNames.h"
#include "tools/objectCheck/forms.h"

namespace objcheck {

namespace {

// How many bytes an undecodable finding shows at most.
constexpr size_t kShownBytes = 8;

class InstructionJudge {
public:
    explicit InstructionJudge(Context& context)
        : context_(context), object_(context.object), code_(context.code), landed_(context.object.sections.size()) {}

    void run() {
        for (const Section& section : object_.sections) {
            if (section.executable()) judgeSection(section);
            if (section.loaded()) judgeAddresses(section);
        }
        // An int3 after a jump or return is padding unless a branch goes to it.
        for (const auto& padding : paddings_)
            if (landed(padding.first, code_.indexOf(padding.first, *padding.second)))
                report(Kind::kTrap, padding.first, padding.second->offset, code_.located(padding.first, *padding.second));
    }

private:
    void judgeSection(const Section& section) {
        const std::vector<Instruction>& list = code_.instructions(section.index);
        // Whether an int3 here would pad: after a jump, a return or padding, and between
        // functions, where the assemblers align the next one.
        bool afterTransfer = false;
        const Function* previous = nullptr;
        // The section's functions, followed along with its instructions.
        auto [next, last] = code_.functionsOf(section.index);
        for (size_t n = 0; n < list.size(); ++n) {
            const Instruction& instruction = list[n];
            while (next < last && code_.functions()[next].end <= instruction.offset) ++next;
            const Function* function = next < last && code_.functions()[next].start <= instruction.offset
                                           ? &code_.functions()[next]
                                           : nullptr;
            if (function == nullptr && previous != nullptr) afterTransfer = true;
            if (function != nullptr && function->start == instruction.offset) afterTransfer = false;
            previous = function;
            if (!instruction.valid()) {
                const uint64_t end = function != nullptr ? function->end : section.size;
                report(Kind::kUndecodable, section.index, instruction.offset,
                       code_.place(section.index, instruction.offset) + " (bytes " + undecodable(section, list, n, end) + ")");
                afterTransfer = false;
                continue;
            }
            judgeBranch(section, instruction);
            const bool int3 = instruction.mnemonic == ZYDIS_MNEMONIC_INT3;
            const bool padding = int3 && afterTransfer;
            if (padding)
                paddings_.emplace_back(section.index, &instruction);
            else if (int3)
                report(Kind::kTrap, section.index, instruction.offset, code_.located(section.index, instruction));
            else if (instruction.form != Kind::kCount)
                report(instruction.form, section.index, instruction.offset, formRefusal(code_, section.index, instruction));
            afterTransfer = padding || instruction.flow == Flow::kJump || instruction.flow == Flow::kReturn;
        }
    }

    // A direct branch into code lands where an instruction starts, inside its section.
    void judgeBranch(const Section& section, const Instruction& instruction) {
        const Target* target = code_.target(instruction);
        if (target == nullptr || target->where != Target::kSection || !object_.sections[target->section].executable())
            return;
        const Section& into = object_.sections[target->section];
        if (target->offset >= into.size) {
            report(Kind::kMidInstruction, section.index, instruction.offset,
                   from(section, instruction.offset, &instruction) + " to " + into.name + "+" +
                       hexadecimal(target->offset) + ", beyond the end of " + into.name + " at " + hexadecimal(into.size));
            return;
        }
        if (target->instruction == Target::kNoInstruction) {
            judgeLanding(section, instruction.offset, &instruction, into, target->offset);
            return;
        }
        std::vector<uint8_t>& marks = landed_[into.index];
        marks.resize(code_.instructions(into.index).size());
        marks[target->instruction] = 1;
    }

    // An address of code that a relocation writes, in code (lea, mov) or in data (a function's
    // address in a table) lands where an instruction starts too: code reached through it runs
    // from there. Direct branches are judged above; an address beyond its section is the
    // references' to judge.
    void judgeAddresses(const Section& section) {
        const std::vector<Relocation>& relocations = object_.relocations[section.index];
        for (const Relocation& relocation : relocations) {
            const Symbol& symbol = object_.symbols[relocation.symbol];
            if (relocation.symbol == 0 || !symbol.inSection() || !object_.sections[symbol.section].executable())
                continue;
            const Section& into = object_.sections[symbol.section];
            const Instruction* holder = code_.holderOf(section.index, size_t(&relocation - relocations.data()));
            if (section.executable() && (holder == nullptr || !holder->valid() || code_.target(*holder) != nullptr))
                continue;
            const uint64_t offset = code_.landing(relocation, holder);
            if (offset < into.size) judgeLanding(section, relocation.offset, holder, into, offset);
        }
    }

    // The place code is reached from, as a finding names it: the branch or the instruction that
    // holds the address, located ("kzF+0x4 (jmp 0x9):"), else the address in data (".data+0x8: an
    // address").
    std::string from(const Section& section, uint64_t offset, const Instruction* holder) const {
        return holder != nullptr ? code_.located(section.index, *holder) + ":"
                                 : section.name + "+" + hexadecimal(offset) + ": an address";
    }

    // Code reached from a place (at offset, by holder: see from) lands on an instruction's start
    // inside its section: a finding where it does not.
    void judgeLanding(const Section& section, uint64_t offset, const Instruction* holder, const Section& into,
                      uint64_t at) {
        if (code_.startingAt(into.index, at) != nullptr) return;
        const Instruction* covering = code_.covering(into.index, at);
        // Where instructions start after bytes that start none is a guess (those bytes are named).
        if (covering != nullptr && covering->guessed) return;
        const std::string there = code_.place(into.index, at);
        if (covering == nullptr || into.bytes == nullptr)
            report(Kind::kMidInstruction, section.index, offset,
                   from(section, offset, holder) + " to " + there + ", where no instruction lies");
        else
            report(Kind::kMidInstruction, section.index, offset,
                   from(section, offset, holder) + " into " + code_.text(into.index, *covering) + " at " + there +
                       ", whose bytes there read as " + readAt(into, at));
    }

    // What the bytes from an offset into the middle of an instruction decode as.
    std::string readAt(const Section& section, uint64_t offset) const {
        const Instruction there = code_.decodeAt(section.index, offset);
        return there.valid() ? code_.text(section.index, there) : "no instruction";
    }

    // The bytes that start no instruction from list[n] on, and the one after them that made them
    // none ("0f 04"), up to the end of their function.
    static std::string undecodable(const Section& section, const std::vector<Instruction>& list, size_t n,
                                   uint64_t end) {
        size_t last = n;
        while (last + 1 < list.size() && !list[last + 1].valid() && last + 1 - n < kShownBytes) ++last;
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

    // Once per function (or per section, for code outside any) and class: the first the code
    // holds, located ("FUNCTION+0x1c (TEXT)", "SECTION+0x1c (TEXT)").
    void report(Kind kind, size_t section, uint64_t offset, const std::string& detail) {
        const Function* function = code_.functionAt(section, offset);
        if (!reported_.insert(std::make_tuple(function, function == nullptr ? section : 0, kind)).second) return;
        context_.findings.addOnce(kind, detail);
    }

    // Whether a direct branch lands on an instruction of a section, by its index there.
    bool landed(size_t section, size_t instruction) const {
        return instruction < landed_[section].size() && landed_[section][instruction] != 0;
    }

    Context& context_;
    const Object& object_;
    const Code& code_;
    // The instructions direct branches land on, marked by section; the int3s that pad after a jump
    // or a return: (section, instruction).
    std::vector<std::vector<uint8_t>> landed_;
    std::vector<std::pair<size_t, const Instruction*>> paddings_;
    std::set<std::tuple<const Function*, size_t, Kind>> reported_;
};

}  // namespace

void checkInstructions(Context& context) { InstructionJudge(context).run(); }

}  // namespace objcheck
