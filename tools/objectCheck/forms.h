// An instruction's form judged by the tables of allowed.cpp as the sweep decodes it: its mnemonic,
// the registers it names, how it reaches memory; a form refused is classed once, and the record
// keeps the class. Whether an int3 pads is the flow's to say, not the form's.
#pragma once

#include <Zydis/Zydis.h>

#include <string>

#include "tools/objectCheck/findings.h"

namespace objcheck {

class Code;
struct Instruction;

// The class the tables refuse the form by; Kind::kCount when they allow it. The operand size is the
// one the prefixes ask for (Instruction::operandSize).
Kind judgeForm(const ZydisDecodedInstruction& instruction, const ZydisDecodedOperand* operands, uint8_t operandSize);

// The finding about an instruction whose form is refused: "kzSlipScale+0x1c (addsd %xmm1, %xmm0)",
// with the extension's name before the text ("BMI2: shlx ...") and why after it (": privileged",
// ": a 16-bit operand, which the compiler does not write for jmp").
std::string formRefusal(const Code& code, size_t section, const Instruction& instruction);

}  // namespace objcheck
