// The channel-mask helpers the requests share: each bad mask reported once, and no index or mask
// a request can send makes a shift undefined.
#include <gtest/gtest.h>

#include <vector>

#include "device/tolvaneDevice.h"
#include "kzvorn_shared/channelBitmask.h"

namespace {

using nKZAPALS100::tStatus;
using namespace kzvorn_shared;

// The pattern is sign-extended from 32 bits, so the expected code is negative, as tStatus::code
// holds it.
constexpr int64_t kInvalidChannelStatus = int64_t(int32_t(0xBFFA4303));

// Each mask goes through each helper alone, then through both in order on one status, then on a
// status that has already failed.
TEST(ChannelBitmask, MaskChecks) {
    struct Case {
        uint64_t mask;
        int64_t invalidBits, notEmpty;
    };
    // Bits 0-3 are the valid channels: 0x10, 0x1F and bit 63 reach past them and fail the
    // invalid-bits check, while 0x0 fails only the not-empty check.
    const std::vector<Case> cases = {
        {0x0, 0, kInvalidChannelStatus},   {0x1, 0, 0}, {0xF, 0, 0}, {0x6, 0, 0},
        {0x10, kInvalidChannelStatus, 0},  {0x1F, kInvalidChannelStatus, 0}, {1ull << 63, kInvalidChannelStatus, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        tStatus bits, empty, both;
        checkInvalidBitsNotSet(c.mask, bits);
        checkBitmaskNotEmpty(c.mask, empty);
        EXPECT_EQ(bits.code, c.invalidBits);
        EXPECT_EQ(empty.code, c.notEmpty);
        // The full check reports a mask once; an earlier error is kept.
        checkInvalidBitsNotSet(c.mask, both);
        checkBitmaskNotEmpty(c.mask, both);
        // For 0x1F, which is both out of range and not empty, the invalid-bits code is the one
        // kept; for 0x0 the not-empty code is.
        EXPECT_EQ(both.code, c.invalidBits != 0 ? c.invalidBits : c.notEmpty);
        tStatus failed;
        // A status already holding -9 keeps it through both checks, whatever the mask.
        KZ_SET_CODE(failed, -9);
        checkInvalidBitsNotSet(c.mask, failed);
        checkBitmaskNotEmpty(c.mask, failed);
        EXPECT_EQ(failed.code, -9);
    }
}

// The index is taken modulo 64: 64 gives bit 0 and 255 gives bit 63, so no shift count reaches 64.
TEST(ChannelBitmask, IndexHelpers) {
    EXPECT_EQ(channelIndexToBitmask(0), 0x1u);
    EXPECT_EQ(channelIndexToBitmask(3), 0x8u);
    EXPECT_EQ(channelIndexToBitmask(63), 1ull << 63);
    EXPECT_EQ(channelIndexToBitmask(64), 0x1u);
    EXPECT_EQ(channelIndexToBitmask(255), 1ull << 63);
    struct Case {
        uint64_t mask;
        uint8_t highest, lowest;
        uint64_t withoutHighest;
    };
    // Mask 0 gives 0 from every helper; for 0x6 the highest index is 2 and the lowest is 1, and
    // dropping bit 2 leaves 0x2.
    for (const Case& c : std::vector<Case>{{0x0, 0, 0, 0x0},
                                           {0x1, 0, 0, 0x0},
                                           {0x5, 2, 0, 0x1},
                                           {0x6, 2, 1, 0x2},
                                           {0xF, 3, 0, 0x7},
                                           {(1ull << 63) | 0x10, 63, 4, 0x10}}) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(highestChannelIndex(c.mask), c.highest);
        EXPECT_EQ(lowestChannelIndex(c.mask), c.lowest);
        EXPECT_EQ(removeHighestChannel(c.mask), c.withoutHighest);
    }
}

TEST(ChannelBitmask, FlagTriple) {
    // Built from bits, only bits 0-2 are kept: 5 packs back to 5, and 0xFFFFFFF8 has none of them
    // set, so it packs to 0.
    EXPECT_EQ(FlagTriple().toBits(), 0u);
    EXPECT_EQ(FlagTriple(5).toBits(), 5u);
    EXPECT_EQ(FlagTriple(0xFFFFFFF8).toBits(), 0u);
    // Only a flag of exactly 1 counts as set.
    const FlagTriple stored(1, 2, 1);
    EXPECT_TRUE(stored.isFirstSet());
    EXPECT_FALSE(stored.isSecondSet());
    EXPECT_TRUE(stored.isThirdSet());
    EXPECT_EQ(stored.toBits(), 5u);
    // Flags 1, 2, 1 pack to 5 yet compare unequal to FlagTriple(5), so equality looks at the
    // stored flags, not only at the packed bits.
    EXPECT_NE(stored, FlagTriple(5));
    EXPECT_EQ(FlagTriple(1, 0, 1), FlagTriple(5));
    // kKeep takes the first flag from stored (1) and the other two from the arguments, giving
    // flags 1, 1, 0.
    const FlagTriple merged(stored, FlagTriple::kKeep, 1, 0);
    EXPECT_EQ(merged, FlagTriple(1, 1, 0));
}

// The whole 32-bit value is checked: 0x100 and 0x103 fail although their low byte is 0 or 3.
TEST(ChannelChecks, ChannelIndexOnTheFieldsFullWidth) {
    for (uint32_t channel : {0u, 3u}) {
        tStatus st;
        kzvorn_driver::TolvaneDevice::checkChannelIndex(channel, st);
        EXPECT_EQ(st.code, 0);
    }
    for (uint32_t channel : {4u, 0x100u, 0x103u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(channel);
        tStatus st;
        kzvorn_driver::TolvaneDevice::checkChannelIndex(channel, st);
        EXPECT_EQ(st.code, kInvalidChannelStatus);
    }
    tStatus failed;
    KZ_SET_CODE(failed, -9);
    // reportInvalidChannel also keeps an error that is already set.
    kzvorn_driver::TolvaneDevice::reportInvalidChannel(failed);
    EXPECT_EQ(failed.code, -9);
}

}  // namespace
