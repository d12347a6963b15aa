/*
 * Models writes to one isolated channel's register file. Configuration writes that carry either
 * strobe bit queue those bits for the channel. Writes to the override offset set, for each
 * override bit whose occurrence mux is enabled, an id in the channel's block and record it as the
 * last id.
 */
#include "board/triggerOverrides.h"

#include "board/isolatedOccurrence.h"

namespace board {

namespace {

struct Trigger {
    uint32_t mux;
    uint32_t overrideBit;
    uint32_t occurrence;
    uint16_t id;
};
// Bit 3 has no row, so setting it changes nothing.
constexpr Trigger kWiring[TriggerOverridesModel::kTriggers] = {
    {0x22, 1u << 0, 0x45, 0x700},
    {0x23, 1u << 1, 0x45, 0x701},
    {0x24, 1u << 2, 0x45, 0x702},
    {0x27, 1u << 4, 0x46, 0x704},
};
constexpr uint32_t kOverride = 0x44;
constexpr uint32_t kConfigStrobes = (1u << 4) | (1u << 6);

}  // namespace

void TriggerOverridesModel::isolatedWrite(unsigned c, uint32_t offset, uint32_t value, IsolatedRegisterFile& registers,
                                          IsolatedOccurrence& occurrence) {
    // Channels at or past kChannels are ignored and leave no trace.
    if (c >= kChannels) return;
    Channel& ch = channels_[c];
    if (offset == IsolatedRegisterFile::kChannelConfiguration && (value & kConfigStrobes) != 0)
        ch.configStrobes.push(value & kConfigStrobes);
    if (offset != kOverride) return;
    for (const Trigger& trigger : kWiring) {
        const OccurrenceMuxModel* mux = occurrence.mux(c, trigger.mux);
        if ((value & trigger.overrideBit) == 0 || mux == nullptr || !mux->enabled(0)) continue;
        // A reported id replaces every row's default; with several bits set, lastId keeps the last
        // row written.
        ch.lastId = ch.reportedId.value_or(trigger.id);
        registers.write(IsolatedRegisterFile::kChannelBlocks + c * IsolatedRegisterFile::kChannelBlockWords +
                            trigger.occurrence,
                        ch.lastId);
    }
}

}  // namespace board
