/*
 * Models each isolated channel's sequence engine from its configuration word: a two-write start
 * handshake, reset-completion counters, and read-back of the stopped bit and the command FIFO
 * fullness.
 */
#include "board/sequenceEngines.h"

#include "board/isolatedRegisterFile.h"

namespace board {

namespace {
constexpr uint32_t kCommandFifoFullness = 0x03;
constexpr uint32_t kStartSecond = 1u << 8;
constexpr uint32_t kResetComplete = 1u << 24;
constexpr uint32_t kStartFirst = 1u << 25;
constexpr uint32_t kChannelFault = 1u << 25;
constexpr uint32_t kEngineStopped = 1u << 27;
}  // namespace

void SequenceEnginesModel::isolatedWrite(unsigned channel, uint32_t offset, uint32_t value) {
    if (channel >= kChannels || offset != IsolatedRegisterFile::kChannelConfiguration) return;
    Engine& e = engines_[channel];
    // A start counts only when the previous write set bit 25, and each write re-arms from its own
    // bit 25, so bit 8 without bit 25 can start the engine and disarm it in the same write.
    if ((value & kStartSecond) && e.startArmed) {
        e.running = true;
        ++e.starts;
    }
    e.startArmed = (value & kStartFirst) != 0;
    if (value & kResetComplete) {
        ++e.resetCompletions;
        if (e.running) ++e.completionsWhileRunning;
    }
}

uint32_t SequenceEnginesModel::isolatedRead(unsigned channel, uint32_t offset, uint32_t value) const {
    if (channel >= kChannels) return value;
    const Engine& e = engines_[channel];
    // Offset 3 ignores the stored value and returns the queued count.
    if (offset == kCommandFifoFullness) return e.queued;
    if (offset != IsolatedRegisterFile::kChannelConfiguration) return value;
    if (!e.running) value |= kEngineStopped;
    if (e.fault) value |= kChannelFault;
    return value;
}

void SequenceEnginesModel::stop(unsigned channel) {
    if (channel < kChannels) engines_[channel].running = false;
}

}  // namespace board
