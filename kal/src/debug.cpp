#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "board/hostAllocator.h"
#include "kal/sim/debug.h"
#include "kal/sim/faults.h"
#include "kzkal/debug.h"

namespace {

std::mutex gDebugLock;
// Printed from the driver's threads, also while their allocations are made to fail.
board::HostDeque<board::HostString> gLines;
size_t gBytes = 0;
uint64_t gDropped = 0;
bool gEcho = false;
kal::sim::DebugPrinter gPrinter = nullptr;
kal::sim::HaltHandler gHaltHandler = nullptr;

// A line's text is charged with what keeping it costs: the ring's slot, which holds a short text in
// place, and the block a longer one is given, as the allocator rounds it. An empty line costs its
// slot, so a flood of them stays within the ring as any other line does.
constexpr size_t kBlockAlignment = alignof(std::max_align_t);
// The longest text whose line fits the ring alone.
constexpr size_t kLongestText = kal::sim::kDebugLogBytes - sizeof(board::HostString) - kBlockAlignment;

size_t recordBytes(const board::HostString& line) {
    const auto slot = reinterpret_cast<uintptr_t>(&line);
    const auto text = reinterpret_cast<uintptr_t>(line.data());
    const bool inPlace = text >= slot && text < slot + sizeof line;
    const size_t block = inPlace ? 0 : (line.capacity() + 1 + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
    return sizeof line + block;
}

}  // namespace

extern "C" void nKZKAL100_printToDebugger(const char* line) {
    const char* const text = line != nullptr ? line : "";
    std::lock_guard<std::mutex> guard(gDebugLock);
    gLines.emplace_back(text, strnlen(text, kLongestText));
    gBytes += recordBytes(gLines.back());
    while (gBytes > kal::sim::kDebugLogBytes) {
        gBytes -= recordBytes(gLines.front());
        gLines.pop_front();
        ++gDropped;
    }
    if (!gEcho) return;
    if (gPrinter == nullptr) return void(std::fprintf(stderr, "%s", text));
    kal::sim::HostCode host;
    gPrinter(text);
}

extern "C" int32_t nKZKAL100_vsnPrintf(char* buffer, size_t size, const char* format, va_list arguments) {
    return std::vsnprintf(buffer, size, format, arguments);
}

extern "C" void nKZKAL250_halt(const char* component, const char* file, uint32_t line, const char* message) {
    kal::sim::HaltHandler handler;
    {
        std::lock_guard<std::mutex> guard(gDebugLock);
        handler = gHaltHandler;
    }
    if (handler != nullptr) handler(component, file, line, message);
    std::fprintf(stderr, "halt: [%s|%s|%u] %s\n", component ? component : "", file ? file : "", line,
                 message ? message : "");
    std::abort();
}

namespace kal::sim {

DebugLog debugLog() {
    std::lock_guard<std::mutex> guard(gDebugLock);
    DebugLog log{{}, gBytes, gDropped};
    for (const board::HostString& line : gLines) log.lines.emplace_back(line.data(), line.size());
    return log;
}

std::vector<std::string> debugLines() { return debugLog().lines; }

void clearDebugLines() {
    std::lock_guard<std::mutex> guard(gDebugLock);
    gLines.clear();
    gBytes = 0;
    gDropped = 0;
}

void setDebugEcho(bool echo) {
    std::lock_guard<std::mutex> guard(gDebugLock);
    gEcho = echo;
}

void setDebugPrinter(DebugPrinter printer) {
    std::lock_guard<std::mutex> guard(gDebugLock);
    gPrinter = printer;
}

void setHaltHandler(HaltHandler handler) {
    std::lock_guard<std::mutex> guard(gDebugLock);
    gHaltHandler = handler;
}

}  // namespace kal::sim
