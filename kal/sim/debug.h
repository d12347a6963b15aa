// Debug output and halts of the kernel-layer stand-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kal::sim {

// The driver's debug print is kept as a kernel keeps its log: a ring of the newest lines, holding
// at most this many bytes (a kernel's default log buffer), the oldest dropped to make room. A line
// is charged its record: its text and what keeping it costs in memory, so that the ring's memory
// is bounded whatever the lines, empty ones too. A line longer than the whole ring keeps its first
// bytes.
constexpr size_t kDebugLogBytes = size_t{128} << 10;

struct DebugLog {
    std::vector<std::string> lines;  // oldest first
    size_t bytes;                    // what the lines' records cost
    uint64_t dropped;                // earlier lines dropped to make room
};
DebugLog debugLog();
// debugLog()'s lines.
std::vector<std::string> debugLines();
// Empties the ring and forgets the lines dropped.
void clearDebugLines();
void setDebugEcho(bool echo);
// Prints each echoed line in place of the plain echo (null: the lines as the driver printed them),
// on whichever thread printed it, as host code (faults.h): an allocation of the printer is never
// counted or failed as the driver's.
using DebugPrinter = void (*)(const char* line);
void setDebugPrinter(DebugPrinter printer);

// Called by nKZKAL250_halt; the default prints the message and aborts. halt never returns:
// when a handler returns, the process aborts.
using HaltHandler = void (*)(const char* component, const char* file, uint32_t line, const char* message);
void setHaltHandler(HaltHandler handler);

}  // namespace kal::sim
