// The isolated channel map's typed members: each of the 76 field writers does what `write` of its
// field identifier does; the typed reads of the status registers, the unshadowed registers and the
// pending-strobe registers; handles of registers that do not exist; and no operation allocates.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "channel0.h"
#include "fakeFrontEnd.h"
#include "isoChannelParts.h"
#include "kal/sim/faults.h"
#include "kzvorn_regMaps/TolvaneRegisterMap_TolvaneIsoChannelRegMap.h"
#include "kzvorn_regMaps/TolvaneRegisterMap_TolvaneNisoFpgaRegMap.h"
#include "mapStatuses.h"

namespace {
namespace channelTyped {

using armtest::Access;
using kzmaps::channel0::kBase;
using kzmaps::channel0::R;
using kzmaps::channel0::W;
using kzmaps::kBadId;
using kzmaps::kOutside;
using kzmaps::kPortNotReady;
using Map = kzvorn_regmaps::tTolvaneIsoChannelRegMap;
using nKZAPALS100::tStatus;
namespace e = kzvorn_regmaps::nTolvaneIsoChannelRegMap;

// The field writers with the value types their fields give them: type, an offset of a register of
// the type, field, the field's lowest bit, value type.
// clang-format off
#define KZ_ISO_CHANNEL_WRITERS(X) \
    X(tIsoChannelConfigReg, 0x000, EnableIsoChannelErrorManagerStb, 0, bool) \
    X(tIsoChannelConfigReg, 0x000, DisableIsoChannelErrorManagerStb, 1, bool) \
    X(tControlModeRegType, 0x001, ControlMode, 0, e::ControlModeType) \
    X(tGangingModeRegType, 0x009, GangingMode, 0, uint8_t) \
    X(tOutputSenseRegType, 0x00A, VoltageOutputSense, 0, uint8_t) \
    X(tCurrentRangeRegType, 0x00C, CurrentRange, 0, uint8_t) \
    X(tVoltageRangeRegType, 0x00D, VoltageRange, 0, uint8_t) \
    X(tTransientResponseRegType, 0x00E, TransientResponseMode, 0, uint8_t) \
    X(tOccurrenceMuxConfigRegType, 0x020, OccurrenceMuxMaskIndex, 0, e::OccurrenceMuxMaskIndexType) \
    X(tOccurrenceMuxConfigRegType, 0x020, OccurrenceMuxClearAllLatchStb, 10, bool) \
    X(tOccurrenceMuxConfigRegType, 0x020, OccurrenceMuxClearLatchStb, 11, bool) \
    X(tOccurrenceMuxConfigRegType, 0x020, OccurrenceArmMuxStb, 12, bool) \
    X(tOccurrenceMuxConfigRegType, 0x020, OccurrenceDisarmMuxStb, 13, bool) \
    X(tOccurrenceMuxConfigRegType, 0x035, OccurrenceMuxPosition, 16, uint8_t) \
    X(tOccurrenceMuxConfigRegType, 0x020, OccurrenceMuxAction, 28, e::OccurrenceMuxActionType) \
    X(tOccurrenceMuxStatusRegType, 0x020, OccurrenceInputSourceEnum, 0, uint16_t) \
    X(tOccurrenceMuxStatusRegType, 0x020, OccurrenceMuxArmed, 12, bool) \
    X(tOccurrenceMuxStatusRegType, 0x020, OccurrenceMuxLatchEnabled, 13, bool) \
    X(tOccurrenceMuxStatusRegType, 0x020, OccurrenceInputLatched, 14, bool) \
    X(tOccurrenceMuxStatusRegType, 0x020, OccurrenceInputLive, 15, bool) \
    X(tOccurrenceMuxStatusRegType, 0x031, OccurrenceMuxPosition, 16, uint8_t) \
    X(tOccurrenceMuxStatusRegType, 0x020, OccurrenceInputAllowed, 24, uint8_t) \
    X(tOccurrenceRegType, 0x047, OccurrenceEnum, 0, uint16_t) \
    X(tChargeBalanceOffsetRegT, 0x058, ChargeBalanceOffset, 0, uint16_t) \
    X(tVoltageRangeOutputSensePtrRegType, 0x061, VoltageRangeAndOutputSense, 0, uint8_t) \
    X(tCalibratedDataRegType, 0x07C, DebugCalibratedSample, 0, uint16_t) \
    X(tCalibratedDataRegType, 0x07F, DebugCalibratedSampleSat, 16, e::SaturationType) \
    X(tResistanceGainRegType, 0x0A0, ResistanceGain, 0, uint32_t) \
    X(tCurrentRangeResponsePtrRegType, 0x0B3, CurrentRangeAndResponseMode, 0, uint8_t) \
    X(tDacOverrideControlRegType, 0x117, EnableDacOverride, 31, bool) \
    X(tDacOverrideThresholdRegType, 0x119, DacOverrideThreshold, 0, uint16_t) \
    X(tCicFilterConfigRegType, 0x130, DownsampleRate, 0, uint32_t) \
    X(tCicFilterConfigRegType, 0x130, FilterOrder, 24, uint8_t) \
    X(tCicFilterConfigRegType, 0x130, WindowLsb, 28, uint8_t) \
    X(tCicFilterConfigRegType, 0x132, PointCompressible, 31, bool) \
    X(tMuCtrlRegType, 0x133, AbortMeasure, 1, bool) \
    X(tMuCtrlRegType, 0x133, RestartMeasure, 2, bool) \
    X(tMuCtrlRegType, 0x134, MuPacketGenEnable, 4, bool) \
    X(tMuCtrlRegType, 0x134, MuPacketGenDisable, 5, bool) \
    X(tMuCtrlRegType, 0x135, MuRangedMeasureEnable, 8, bool) \
    X(tMuCtrlRegType, 0x135, MuFixedMeasureEnable, 9, bool) \
    X(tMuRecordConfigRegType, 0x136, PointsPerRecord, 0, uint32_t) \
    X(tMuRecordConfigRegType, 0x136, MeasureContinuous, 28, bool) \
    X(tOcpConfigRegType, 0x150, OcpCountMax, 0, e::OcpCountMaxDefaultType) \
    X(tOcpConfigRegType, 0x150, OcpISatCountAdd, 16, e::OcpISatCountAddDefaultType) \
    X(tOcpConfigRegType, 0x151, OcpIVSatCountAdd, 24, e::OcpIVSatCountAddDefaultType) \
    X(tOvpConfigRegType, 0x152, OvpCountMax, 0, e::OvpCountMaxDefaultType) \
    X(tOvpConfigRegType, 0x153, OvpCountAdd, 16, e::OvpCountAddDefaultType) \
    X(tUserAlmThresholdRegType, 0x15E, UserAlmThresholdValue, 0, uint16_t) \
    X(tSenseLeadDropAlmThresholdRegType, 0x160, SenseLeadDropAlmThresholdValue, 0, uint16_t) \
    X(tSequencerDataRamAddressRegType, 0x171, SequencerDataRamAddress, 0, uint16_t) \
    X(tGangBalancerVLimitRegType, 0x180, GangBalancerLimit, 0, uint16_t) \
    X(tAutorangeControlStatusReg, 0x190, AutorangeEnabled, 0, bool) \
    X(tAutorangeControlStatusReg, 0x190, AutorangeEnabledUpdateStb, 1, bool) \
    X(tAutorangeControlStatusReg, 0x190, AutorangeType, 2, e::AutorangeTypeT) \
    X(tAutorangeControlStatusReg, 0x190, AutorangeTypeUpdateStb, 3, bool) \
    X(tAutorangeControlStatusReg, 0x190, AutorangeSourceMu, 11, uint8_t) \
    X(tAutorangeControlStatusReg, 0x190, AutorangeSourceMuUpdateStb, 13, bool) \
    X(tAutorangeControlStatusReg, 0x190, AutorangeLowEnabled, 14, bool) \
    X(tAutorangeControlStatusReg, 0x190, AutorangeLowEnabledUpdateStb, 15, bool) \
    X(tAutorangeControlStatusReg, 0x190, AutorangeHighEnabled, 16, bool) \
    X(tAutorangeControlStatusReg, 0x190, AutorangeHighEnabledUpdateStb, 17, bool) \
    X(tAutorangeControlStatusReg, 0x190, AutorangeDownThresholdMinMaxEnabled, 18, bool) \
    X(tAutorangeControlStatusReg, 0x190, AutorangeDownThresholdMinMaxEnableStb, 19, bool) \
    X(tAutorangeControlStatusReg, 0x190, AutorangeLowFlagClearStb, 24, bool) \
    X(tAutorangeControlStatusReg, 0x190, AutorangeHighFlagClearStb, 25, bool) \
    X(tAutorangeThresholdRegType, 0x191, AutorangeThreshold, 0, uint32_t) \
    X(tAutorangeThresholdRegType, 0x192, IsCurrentThreshold, 31, bool) \
    X(tAutorangeDownThresholdMinMaxFilterConfigStatus, 0x194, AutorangeDownThresholdMinMaxFilterEnableStb, 0, bool) \
    X(tAutorangeDownThresholdMinMaxFilterConfigStatus, 0x196, AutorangeDownThresholdMinMaxFilterDisableStb, 1, bool) \
    X(tAutorangeDownThresholdSampleRegType, 0x198, AutorangeDownThresholdSample, 0, uint32_t) \
    X(tProtectionConfigurationRegType, 0x199, ProtectionConfigApplyToI, 30, bool) \
    X(tProtectionConfigurationRegType, 0x19A, ProtectionConfigApplyToV, 31, bool) \
    X(tMuHoldoffControlRegType, 0x1A0, HoldoffReleaseCountdown, 0, uint32_t) \
    X(tMuHoldoffControlRegType, 0x1A1, HoldoffReleaseStb, 24, bool) \
    X(tMuHoldoffControlRegType, 0x1A2, HoldoffCaptureStb, 31, bool)
// clang-format on

// Each writer takes its value type and the status and force, and returns its register.
#define KZ_CHECK_WRITER(type, offset, field, low, tValue)                                                       \
    static_assert(std::is_same<decltype(&Map::type::write##field), Map::type& (Map::type::*)(tValue, tStatus&, bool)>::value, \
                  #type "::write" #field);
// Each writer must have exactly this signature, taking the value type, the status and force and
// returning its register; any mismatch stops compilation with the type and writer named.
KZ_ISO_CHANNEL_WRITERS(KZ_CHECK_WRITER)
#undef KZ_CHECK_WRITER

// A 64-bit value as a writer's caller passes it: converted to the value type (an enumeration through
// its underlying type).
template <class tValue>
tValue as(uint64_t v) {
    // Enumerations are built from their underlying integer, so narrowing happens there; integers
    // narrow directly, e.g. 0x1FF passed as uint8_t becomes 0xFF.
    if constexpr (std::is_enum<tValue>::value) {
        return static_cast<tValue>(static_cast<std::underlying_type_t<tValue>>(v));
    } else {
        return static_cast<tValue>(v);
    }
}

// One table row as data: the register's type and offset, the field and its lowest bit, and a call
// to the typed writer.
struct Writer {
    const char* type;
    uint32_t offset;
    const char* field;
    unsigned low;
    // Converts the 64-bit value with as<> to the writer's value type before calling it on the
    // register found at the offset.
    std::function<void(Map&, uint64_t, tStatus&, bool)> write;
};

#define KZ_WRITER(type, offset, field, low, tValue)                                              \
    Writer{#type, offset, #field, low, [](Map& m, uint64_t v, tStatus& s, bool force) {          \
               m.at<Map::type>(offset).write##field(as<tValue>(v), s, force);                    \
           }},
// Expands the macro table once per writer, so the test can loop over all of them at run time.
const std::vector<Writer> kWriters = {KZ_ISO_CHANNEL_WRITERS(KZ_WRITER)};
#undef KZ_WRITER

// Two maps over two ports: one written through the typed members, the other by identifier.
struct Twins {
    // Separate ports keep the two access logs apart, so they can be compared entry by entry.
    kzmaps::FakeFrontEnd typedPort, idPort;
    Map typed{&typedPort, kBase, 0, 0x200};
    Map byId{&idPort, kBase, 0, 0x200};
};

TEST(IsoChannelTyped, EachFieldWriterDoesWhatWriteOfItsIdentifierDoes) {
    // The table must hold all 76 writers.
    ASSERT_EQ(kWriters.size(), 76u);
    // Values from 0 up past 32 bits, so narrowing and out-of-range values take both paths alike.
    const uint64_t values[] = {0, 1, 2, 3, 0x10, 0xFF, 0x1FF, 0x100000000ull, 0xFFFFFFFF, 0x5A5A5A5A5Aull};
    for (const Writer& w : kWriters) {
        const isoparts::Row& row = isoparts::rowAt(w.type, w.offset);
        // The field identifier is the row's 24-bit key combined with the code of the field's
        // lowest bit.
        const uint32_t id = isoparts::keyOf(row) | isoparts::lowestBitCode(w.low);
        // Row numbers count from 1; map state is indexed from 0.
        const unsigned index = row.number - 1;
        Twins t;
        t.typedPort.fail(kBase + 0x1A2);  // the capture strobe's register fails: its writes stay dirty
        // The twin map's port fails at the same address, so both logs and statuses stay
        // comparable.
        t.idPort.fail(kBase + 0x1A2);
        int step = 0;
        // Makes one write both ways and requires the same status, shadow, pending bits, dirty flag
        // and whole access log; step numbers each call in failure traces.
        const auto both = [&](uint64_t value, bool force) {
            SCOPED_TRACE(std::string(w.type) + "::write" + w.field + " step " + std::to_string(step++));
            tStatus s1, s2;
            w.write(t.typed, value, s1, force);
            t.byId.write(id, value, force, s2);
            EXPECT_EQ(s1.code, s2.code);
            EXPECT_EQ(t.typed.state(index).shadow, t.byId.state(index).shadow);
            EXPECT_EQ(t.typed.state(index).pending, t.byId.state(index).pending);
            EXPECT_EQ(t.typed.state(index).dirty, t.byId.state(index).dirty);
            EXPECT_EQ(t.typedPort.log, t.idPort.log);
        };
        // Every value first unforced, then forced, so the unforced path and the forced one are
        // both compared.
        for (bool force : {false, true})
            for (uint64_t v : values) both(v, force);
        // From a marked, then from a read register whose every bit is set.
        t.typed.markDirtyRegMap();
        t.byId.markDirtyRegMap();
        // The first write after marking runs against a dirty register.
        both(0, false);
        // Sets every bit at the register's address on both ports and refreshes from it, so the
        // following writes start from an all-ones shadow.
        t.typedPort.words[kBase + w.offset] = t.idPort.words[kBase + w.offset] = 0xFFFFFFFF;
        tStatus s1, s2;
        t.typed.refresh(row.whole, s1);
        t.byId.refresh(row.whole, s2);
        for (uint64_t v : values) both(v, false);
        // Some access was made, so the log comparisons checked something.
        EXPECT_FALSE(t.typedPort.log.empty());
    }
}

// Status registers: readRegister reads once and leaves the register clean; with an error on entry
// it answers the shadow without access; on a port failure it answers the old shadow with
// kPortNotReady.
TEST(IsoChannelTyped, TheStatusRegistersReadWithTheirShadowAsTheAnswerToAFailure) {
    kzmaps::FakeFrontEnd port;
    Map map(&port, kBase, 0, 0x200);
    port.words[kBase + 0x000] = 0x01000001;
    // Marking dirty makes no access of its own: the final log holds only the two reads.
    map.markDirtyRegMap();
    tStatus st;
    EXPECT_EQ(map.IsoChannelStatusReg().readRegister(st), 0x01000001u);
    EXPECT_FALSE(map.IsoChannelStatusReg().isDirty());
    tStatus error;
    KZ_SET_CODE(error, -7);
    port.words[kBase + 0x000] = 0;
    EXPECT_EQ(map.IsoChannelStatusReg().readRegister(error), 0x01000001u);  // no access
    port.fail(kBase + 0x05C);
    port.words[kBase + 0x05C] = 0x6;
    tStatus failed;
    // The failed read is still logged with the fake's word 0x6, but the answer is the shadow,
    // still 0 as it was never read, and the status is kPortNotReady.
    EXPECT_EQ(map.ChargeBalancerStatusRegT().readRegister(failed), 0u);  // the old shadow
    EXPECT_EQ(failed.code, kPortNotReady);
    EXPECT_EQ(port.log, (std::vector<Access>{R(0x000, 0x01000001), R(0x05C, 0x6)}));

    // A window without 0x05C: the typed read answers -52006 and the shadow; get and set still work.
    kzmaps::FakeFrontEnd other;
    Map narrow(&other, kBase + 0x060, 0x060, 0x1A0);
    tStatus outside, shadowOps;
    // The typed read of a register outside the window answers the shadow, 0 here, with kOutside.
    EXPECT_EQ(narrow.ChargeBalancerStatusRegT().readRegister(outside), 0u);
    EXPECT_EQ(outside.code, kOutside);
    uint64_t v = 9;
    // get and set only touch shadows: get answers 0 from a never-read register and set leaves the
    // charge balancer control register dirty, with no access through the port.
    narrow.get(0x804509BB, v, shadowOps);
    narrow.set(0x0013A1D2, 1, shadowOps);
    EXPECT_EQ(shadowOps.code, 0);
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(narrow.ChargeBalancerControlRegT().isDirty());
    EXPECT_TRUE(other.log.empty());
}

// Unshadowed registers: every readRegister and writeRegister is one access of all 32 bits, with
// nothing kept on the map side.
TEST(IsoChannelTyped, UnshadowedRegistersReadAndWriteTheHardwareOnly) {
    kzmaps::FakeFrontEnd port;
    Map map(&port, kBase, 0, 0x200);
    tStatus st;
    // writeRegister sends all 32 bits, every call, and returns the register.
    map.at<Map::tCalGainRegType>(0x078).writeRegister(0xFFFFFFFF, st).writeRegister(0, st);
    map.at<Map::tCalOffsetRegType>(0x07A).writeRegister(0x80000000, st);
    EXPECT_EQ(st.code, 0);
    // The read answers the fake's word, which is the last value written to it.
    EXPECT_EQ(map.at<Map::tCalGainRegType>(0x078).readRegister(st), 0u);
    port.fail(kBase + 0x07A);
    tStatus failed;
    // A failed read answers the fake's failedRead value with kPortNotReady; the access is still
    // logged with the word 0x80000000 the fake holds.
    EXPECT_EQ(map.at<Map::tCalOffsetRegType>(0x07A).readRegister(failed), port.failedRead);
    EXPECT_EQ(failed.code, kPortNotReady);
    tStatus error;
    KZ_SET_CODE(error, -7);
    // With an error on entry the read answers 0xFFFFFFFF and makes no access, and the write that
    // follows is dropped as well, which is why the log holds five entries.
    EXPECT_EQ(map.at<Map::tCalGainRegType>(0x078).readRegister(error), 0xFFFFFFFFu);
    map.at<Map::tCalGainRegType>(0x078).writeRegister(5, error);
    EXPECT_EQ(port.log, (std::vector<Access>{W(0x078, 0xFFFFFFFF), W(0x078, 0), W(0x07A, 0x80000000), R(0x078, 0),
                                             R(0x07A, 0x80000000)}));
    // This window starts at offset 0x100, so 0x078 lies before it: the read answers 0xFFFFFFFF
    // with kOutside, the write is refused with kOutside, and neither reaches the port.
    Map narrow(&port, kBase + 0x100, 0x100, 0x100);
    tStatus outside;
    EXPECT_EQ(narrow.at<Map::tCalGainRegType>(0x078).readRegister(outside), 0xFFFFFFFFu);
    EXPECT_EQ(outside.code, kOutside);
    tStatus outsideWrite;
    narrow.at<Map::tCalGainRegType>(0x078).writeRegister(1, outsideWrite);
    EXPECT_EQ(outsideWrite.code, kOutside);
    EXPECT_EQ(port.log.size(), 5u);
}

// Pending-strobe registers: whole-word writes send strobes once, an unchanged clean register is
// skipped unless forced, and the typed set, flush and refresh go through the shadow.
TEST(IsoChannelTyped, PendingStrobeRegistersWriteWholeWordsAndFlushAndRefresh) {
    kzmaps::FakeFrontEnd port;
    Map map(&port, kBase, 0, 0x200);
    tStatus st;
    auto autorange = map.AutorangeControlStatusReg();
    autorange.writeRegister(0x030AA00F, st);  // every strobe and bits 0 and 2
    autorange.writeRegister(0x5, st);         // unchanged kept bits, no strobe, clean: nothing
    // Forced, the same value is written again even though nothing changed.
    autorange.writeRegister(0x5, st, true);
    auto filter = map.at<Map::tAutorangeDownThresholdMinMaxFilterConfigStatus>(0x196);
    // set changes only the shadow; flush then sends it, so bit 0 arrives as the write of 1.
    filter.setAutorangeDownThresholdMinMaxFilterEnableStb(true, st).flush(st);
    port.words[kBase + 0x196] = 3;
    filter.refresh(st);
    // Refresh adopts the word it reads as the new shadow.
    EXPECT_EQ(filter.getShadow(), 3u);
    EXPECT_EQ(st.code, 0);
    // The unforced second write of 0x5 never reached the port.
    EXPECT_EQ(port.log, (std::vector<Access>{W(0x190, 0x030AA00F), W(0x190, 0x5), W(0x196, 1), R(0x196, 3)}));
}

// Handles to registers that do not exist, either a type absent at an offset or too high an
// occurrence count, refuse every operation with kBadId and make no access.
TEST(IsoChannelTyped, AHandleOfNoRegisterRefusesEveryOperation) {
    kzmaps::FakeFrontEnd port;
    Map map(&port, kBase, 0, 0x200);
    auto none = map.at<Map::tCurrentRangeRegType>(0x001);  // a control mode register lies there
    // The last argument counts from 0 among registers of this type at 0x035: 1 picks the second
    // such register, which exists, and 2 a third, which does not.
    auto second = map.at<Map::tOccurrenceMuxConfigRegType>(0x035, 1);
    auto third = map.at<Map::tOccurrenceMuxConfigRegType>(0x035, 2);
    // A handle of no register has a negative index.
    EXPECT_LT(none.index(), 0);
    EXPECT_LT(third.index(), 0);
    EXPECT_EQ(isoparts::kRows[size_t(second.index())].whole, 0x803EA104u);
    tStatus a, b, c, d, g;
    none.writeCurrentRange(1, a, true);
    none.flush(b, true);
    none.refresh(c);
    third.writeRegister(1, d, true);
    none.readRegister(g);
    // All five refusals answer kBadId, and none of them reaches the port.
    for (const tStatus* s : {&a, &b, &c, &d, &g}) EXPECT_EQ(s->code, kBadId);
    EXPECT_TRUE(port.log.empty());
}

}  // namespace channelTyped
}  // namespace

// The occurrence services run over either map's occurrence registers by the same names.
namespace occurrenceServices {
using nKZAPALS100::tStatus;
// The same template compiles against either map's occurrence types because both use the same
// member names; it writes position 3 and then, forced, the action made from 1, sends the clear-all
// strobe, and sums the latched bit, the source and the occurrence.
template <class tConfig, class tStatusReg, class tOccurrence, class tAction>
uint64_t selectAndRead(tConfig config, tStatusReg status, tOccurrence occurrence, tStatus& st) {
    config.writeOccurrenceMuxPosition(3, st, false).writeOccurrenceMuxAction(tAction(1), st, true);
    config.writeOccurrenceMuxClearAllLatchStb(true, st, false);
    return status.readOccurrenceInputLatched(st) + status.readOccurrenceInputSourceEnum(st) +
           occurrence.readOccurrenceEnum(st);
}
using Map = kzvorn_regmaps::tTolvaneIsoChannelRegMap;
using Niso = kzvorn_regmaps::tTolvaneNisoFpgaRegMap;
namespace e = kzvorn_regmaps::nTolvaneIsoChannelRegMap;
// Explicit instantiation for each map, so a renamed member or a changed type in either map stops
// compilation.
template uint64_t selectAndRead<Niso::tOccurrenceMuxConfigRegType, Niso::tOccurrenceMuxStatusRegType,
                                Niso::tOccurrenceRegType, kzvorn_regmaps::nTolvaneNisoFpgaRegMap::OccurrenceMuxActionType>(
    Niso::tOccurrenceMuxConfigRegType, Niso::tOccurrenceMuxStatusRegType, Niso::tOccurrenceRegType, tStatus&);
template uint64_t selectAndRead<Map::tOccurrenceMuxConfigRegType, Map::tOccurrenceMuxStatusRegType,
                                Map::tOccurrenceRegType, e::OccurrenceMuxActionType>(
    Map::tOccurrenceMuxConfigRegType, Map::tOccurrenceMuxStatusRegType, Map::tOccurrenceRegType, tStatus&);
}  // namespace occurrenceServices

namespace {
namespace channelTyped {

// Pins the action values, so the action made from 1 in selectAndRead is the enable action.
static_assert(e::kOccurrenceMuxEnable == 1 && e::kOccurrenceMuxDisable == 2, "the mux actions");

// Runs every operation on every identifier, the map-wide operations and some typed members inside
// a FailAllocations scope; triggered must stay false and the live allocation count must be back
// where it was afterwards.
TEST(IsoChannelTyped, NoOperationAllocates) {
    kzmaps::FakeFrontEnd port;
    // Each word holds its own offset, and the port fails at 0x003, so failing accesses are covered
    // too.
    for (uint32_t k = 0; k < 0x200; ++k) port.words[kBase + k] = k;
    port.fail(kBase + 0x003);
    // Reserved ahead, so the fake can log up to 100,000 accesses inside the guarded scope without
    // growing the vector.
    port.log.reserve(100000);
    std::vector<uint32_t> ids;
    // The identifiers are gathered before the scope, so building this vector is not counted.
    for (const auto& entry : isoparts::model().ids) ids.push_back(entry.first);
    const int64_t live = kal::sim::liveAllocations();
    {
        kal::sim::FailAllocations none(1, true);
        // The map is built inside the scope, so its construction is covered as well.
        Map map(&port, kBase, 0, 0x200);
        arm::FieldType types[32];
        uint64_t masks[32];
        for (uint32_t id : ids) {
            tStatus st;
            uint64_t v = 0;
            uint32_t count = 32;
            map.get(id, v, st, 0);
            map.set(id, v + 1, st, 0);
            map.read(id, v, st, 0);
            map.write(id, v, true, st, 0);
            map.flush(id, true, st, 0);
            map.refresh(id, st, 0);
            map.getRegisterFormat(id, count, types, masks, st);
        }
        tStatus st;
        map.markDirtyRegMap();
        map.flushRegMap(false, st);
        map.refreshRegMap(st);
        map.reinitialize();
        map.IsoChannelStatusReg().readRegister(st);
        map.at<Map::tControlModeRegType>(0x110).writeControlMode(e::ControlModeType(2), st, true);
        map.at<Map::tCalGainRegType>(0x060).writeRegister(1, st);
        EXPECT_FALSE(none.triggered());
    }
    // Once the scope closes, the number of live allocations must equal the count taken before it.
    EXPECT_EQ(kal::sim::liveAllocations(), live);
    // More than 1000 accesses were made, so the operations really reached the port.
    EXPECT_GT(port.log.size(), 1000u);
}

}  // namespace channelTyped
}  // namespace
