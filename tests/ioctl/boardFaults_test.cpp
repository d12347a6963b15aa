// kzvorn-sim's fault knobs: what the flash knobs store, the values they refuse, and each part of a
// value reaching the board whole at the ends of its range (the command line's refusals are CTest
// cases in tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boardFaults.h"

namespace ioctltest {
namespace {

// A coefficient is 16 bytes, low half then high half, found at the record's offset plus the field
// offset plus 16 per index; index 2 starts 32 bytes into the field.
board::Coefficient storedCoefficient(const board::FlashImage& image, const std::string& record, uint32_t field,
                                     uint32_t index) {
    board::Coefficient c{};
    const uint32_t address = board::storedRecord(record).offset + field + 16 * index;
    image.read(address, &c.low, 8);
    image.read(address + 8, &c.high, 8);
    return c;
}

TEST(BoardFaults, FlashKnobsSpoilOneThingEach) {
    kzvornsim::BoardFaults faults;
    std::string why;
    // As checked below, "1:2" zeroes charge-balance offset 2 of channel 1 in all four calibration
    // records.
    ASSERT_TRUE(faults.add("cal-zero-offset=1:2", why)) << why;
    ASSERT_TRUE(faults.add("cal-bad-gain=3", why)) << why;
    ASSERT_TRUE(faults.add("flash-corrupt=Header", why)) << why;
    board::ProductOptions options;
    faults.apply(options);
    ASSERT_TRUE(options.flash.has_value());
    const board::FlashImage& image = *options.flash;
    const board::FlashImage standard = board::FlashImage::standard();
    namespace r = board::record;
    // In each calibration kind for channel 1, only offset 2 is zeroed, offset 1 keeps its standard
    // value, and the record's checksum still checks.
    for (const char* kind : {"Default", "Factory", "External", "Self"}) {
        const std::string name = std::string(kind) + "CalibrationChannel1";
        SCOPED_TRACE(name);
        EXPECT_EQ(storedCoefficient(image, name, r::kChargeBalanceOffsets, 2), (board::Coefficient{0, 0}));
        EXPECT_EQ(storedCoefficient(image, name, r::kChargeBalanceOffsets, 1),
                  storedCoefficient(standard, name, r::kChargeBalanceOffsets, 1));
        EXPECT_TRUE(image.isChecksumValid(name));
    }
    // cal-bad-gain=3 changes only channel 3's Self record, setting voltage gain 0 to low 1<<55 and
    // high 0 with a valid checksum; the External record keeps the standard gain.
    EXPECT_EQ(storedCoefficient(image, "SelfCalibrationChannel3", r::kVoltageGain, 0),
              (board::Coefficient{uint64_t{1} << 55, 0}));
    EXPECT_TRUE(image.isChecksumValid("SelfCalibrationChannel3"));
    EXPECT_EQ(storedCoefficient(image, "ExternalCalibrationChannel3", r::kVoltageGain, 0),
              storedCoefficient(standard, "ExternalCalibrationChannel3", r::kVoltageGain, 0));
    // flash-corrupt=Header spoils only the Header checksum; Manufacturing still checks.
    EXPECT_FALSE(image.isChecksumValid("Header"));
    EXPECT_TRUE(image.isChecksumValid("Manufacturing"));
}

TEST(BoardFaults, FlashKnobsRefuseValuesOutsideTheBoard) {
    // Channel or index 4 lies past the accepted 0-3, a value or its second part left out is
    // refused, and record names the image does not know are refused.
    for (const char* fault : {"cal-zero-offset=4:0", "cal-zero-offset=0:4", "cal-zero-offset=1", "cal-bad-gain=4",
                              "cal-bad-gain", "flash-corrupt=Posc", "flash-corrupt=Nothing", "flash-corrupt"}) {
        kzvornsim::BoardFaults faults;
        std::string why;
        EXPECT_FALSE(faults.add(fault, why)) << fault;
    }
}

// The largest value of each part, an optional part left out, and two settings of one knob on
// different targets: nothing wraps, nothing replaces another.
TEST(BoardFaults, ValuesReachTheBoardWhole) {
    kzvornsim::BoardFaults faults;
    std::string why;
    // Each knob is given the largest value its part takes, so any narrowing or wrap would show in
    // the expectations below.
    for (const char* fault :
         {"fpga-ready-delay=4294967295", "link-size-log2=15", "iso-comm-never=2", "access-port-fault=4",
          "access-port-fault=5:4294967295", "access-port-latency=0:4294967295", "line-stuck=3:4", "busy-stuck=3",
          "temperature-invalid=niso", "subroutine-duration=0xFFFFFFFF:4294967295", "subroutine-duration=0:1",
          "dma-never-runs=7", "dma-never-runs=0", "source-never-stops=7", "balancer-offset=3:3:0x3FFF",
          "balancer-offset=3:2:1", "queued=3:4294967295", "override-id=3:0xFFF"})
        ASSERT_TRUE(faults.add(fault, why)) << fault << ": " << why;
    board::ProductOptions options;
    faults.apply(options);
    EXPECT_EQ(options.fpga.readyDelayUs, 4294967295u);
    EXPECT_EQ(options.bridgeCore.sglLinkSizeLog2, 15u);
    EXPECT_EQ(options.isolated.isoCommNever, 2u);
    // The bare form access-port-fault=4 sets port 4's fault flag with zero fault reads; the 5:N
    // form sets port 5's fault reads and leaves its flag clear.
    EXPECT_TRUE(options.isolated.ports[4].fault);
    EXPECT_EQ(options.isolated.ports[4].faultReads, 0u);
    EXPECT_FALSE(options.isolated.ports[5].fault);
    EXPECT_EQ(options.isolated.ports[5].faultReads, 4294967295u);
    EXPECT_EQ(options.isolated.ports[0].latency, 4294967295u);
    EXPECT_EQ(options.isolated.sequencers.channels[3].lineStuckLatched, 4u);
    EXPECT_TRUE(options.isolated.sequencers.channels[3].busyStuck);
    EXPECT_FALSE(options.isolated.sequencers.channels[2].busyStuck);
    EXPECT_TRUE(options.isolated.sequencers.nisoTemperatureNeverValid);
    EXPECT_FALSE(options.isolated.sequencers.vrefNeverValid);
    // Both subroutine-duration settings are kept, keyed by their first part, so the second does
    // not replace the first.
    EXPECT_EQ(options.isolated.sequencers.durationUs, (std::map<uint32_t, uint64_t>{{0, 1}, {0xFFFFFFFF, 4294967295u}}));

    // The block knobs need the blocks installProduct builds, hence the second apply call on them.
    board::Board board(board::productIdentity());
    board::ProductBlocks blocks = board::installProduct(board, options);
    faults.apply(blocks);
    // dma-never-runs=7 and =0 combine as bits 7 and 0, giving 0x81.
    EXPECT_EQ(blocks.dma.faults().neverRuns, 0x81u);
    // balancer-offset 3:3 and 3:2 fill separate result slots of channel 3's balancer, the first at
    // the full 0x3FFF.
    EXPECT_EQ(blocks.nonIsolatedFpga.chargeBalancers().knobs(3).results[3], 0x3FFF);
    EXPECT_EQ(blocks.nonIsolatedFpga.chargeBalancers().knobs(3).results[2], 1);
    EXPECT_EQ(blocks.nonIsolatedFpga.sequenceEngines().engine(3).queued, 4294967295u);
    EXPECT_EQ(blocks.nonIsolatedFpga.triggerOverrides().channel(3).reportedId, 0xFFF);
}

}  // namespace
}  // namespace ioctltest
