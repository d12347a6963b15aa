// The script commands that show the simulated board (board.*).
//
// printBoardCommands lists them with what each prints (kzvorn-sim --help).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "board/product.h"

namespace kzvornsim {

// Delayed pumps a script holds at once: each holds a thread until it runs.
constexpr size_t kMaxDelayedPumps = 64;

// False when the command is no board command (`why` empty) or was refused (`why` says why: the
// word and the reason, or the arguments the command takes).
bool runBoardCommand(const std::string& command, const std::vector<std::string>& arguments,
                     board::ProductBlocks& board, std::FILE* out, std::string& why);

// Waits for the board commands still running on threads of their own (delayed pumps).
void finishBoardCommands();

// One entry per board command, as the script requests are listed.
void printBoardCommands(std::FILE* out);

}  // namespace kzvornsim
