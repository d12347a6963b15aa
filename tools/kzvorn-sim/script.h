// kzvorn-sim's request scripts: one request a line, sent through the real ioctl envelope of a
// session on "smu_kzvorn"; '#' starts a comment. The requests and what each prints are listed by
// printScriptRequests (kzvorn-sim --help), the board's own (board.*, boardCommands.h) with them.
// Names are given as registered, with "_Ver" and the version where the registry has one
// ("Quolin_Ver23.3.0f121"), as the listings print them. A request that succeeded prints its bytes in
// hexadecimal; a failed one its status alone. A line that cannot be sent is refused with the word
// and the reason ("error: COMMAND: WORD: WHY: LINE") and the script goes on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "board/product.h"
#include "kal/sim/harness.h"

namespace armki {
class ARMDispatcher;
}
namespace devicewindow {
class DeviceWindowDispatcher;
}
namespace storagemap {
class StorageMapDispatcher;
}

namespace kzvornsim {

// Runs every line of the script; false when a line could not be understood or sent, or the
// script could not be read to its end (a read error, a line longer than 1 MiB). With the board,
// its board.* commands run too.
bool runScript(kal::sim::Kernel& kernel, std::FILE* script, std::FILE* out, board::ProductBlocks* board = nullptr);

// The longest one line may hold the script, in milliseconds: a board.pump's delay, a dma.wait's
// time-out (the driver's wait without limit could hold it for ever).
constexpr uint64_t kLongestHoldMs = 60000;

// A status as the lines print it: device codes (0xBFFAxxxx) in hexadecimal, the others in decimal,
// with the name (or names) declared for it in parentheses; 0 alone.
std::string statusText(int64_t status);

// A kernel-layer code (a request's transport result) with its KZKAL_ERR_ name; 0 alone.
std::string kernelCodeText(int64_t code);

// A registry's names in adding order as named access takes them: with "_Ver" and the version where
// the registration holds one ("Quolin_Ver23.3.0f121").
std::vector<std::string> accessNames(const armki::ARMDispatcher& registry);
std::vector<std::string> accessNames(const devicewindow::DeviceWindowDispatcher& registry);
std::vector<std::string> accessNames(const storagemap::StorageMapDispatcher& registry);

// Why the word is not a number of at most `limit` (as commandline::parseNumber reads one), for a
// refusal: "WORD: WHAT is a 32-bit number" (`what` says which number it is, "the stream"); empty
// when it is one, which `value` then holds.
std::string numberRefusal(const std::string& word, const char* what, uint64_t limit, uint64_t& value);

// The requests a script can hold, with their arguments and what each prints.
void printScriptRequests(std::FILE* out);

}  // namespace kzvornsim
