// The script commands that show the simulated board (board.*).
//
// printBoardCommands lists them with what each prints (kzvorn-sim --help).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "board/product.h"

namespace kzvornsim {

// False when the command is no board command (`why` empty) or was refused (`why` says why: the
// word and the reason, or the arguments the command takes).
bool runBoardCommand(const std::string& command, const std::vector<std::string>& arguments,
                     board::ProductBlocks& board, std::FILE* out, std::string& why);

// An error source of one block: "BLOCK:ID" (BLOCK niso, iso, ch0 to ch3; a block as
// NonIsolatedFpga's error hooks take it) or, when bareIsNiso, a bare "ID" for the non-isolated board.
struct BlockError {
    int block;
    uint16_t id;
    // As one number, for a fault knob's value.
    uint64_t packed() const { return uint64_t(block + 1) << 16 | id; }
    static BlockError unpacked(uint64_t value) { return {int(value >> 16) - 1, uint16_t(value)}; }
};
// A refusal says why in `why` when given one ("ch9: the block is niso, iso or ch0 to ch3").
bool parseBlockError(const std::string& text, bool bareIsNiso, BlockError& error, std::string* why = nullptr);

// Waits for the board commands still running on threads of their own (delayed pumps).
void finishBoardCommands();

// One entry per board command, as the script requests are listed.
void printBoardCommands(std::FILE* out);

}  // namespace kzvornsim
