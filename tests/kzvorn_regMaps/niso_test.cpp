// The non-isolated FPGA map and its sub-maps on the board through the kernel layer: construction,
// the walks, shared offsets, typed accessors, strobes, formats and windows.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fixture.h"
#include "kal/sim/faults.h"
#include "kzapal/protons/statusCodes.h"
#include "kzhtl/failures.h"
#include "mapStatuses.h"

namespace {
namespace nisoFpga {

using armtest::Access;
using kzhtl_test::Injection;
using kzmaps::kBadId;
using kzmaps::kNoMemory;
using kzmaps::kOutside;
using armtest::R;
using armtest::W;
using kzvorn_regmaps::tTolvaneNisoFpgaRegMap;
using nKZAPALS100::tStatus;
namespace niso = kzvorn_regmaps::nTolvaneNisoFpgaRegMap;

// Offsets of the registers of a table the walks visit, in member order.
std::vector<uint32_t> walked(const std::vector<parts::Register>& part, uint32_t base, bool writable) {
    // A register goes into the flush list unless it is read-only and into the refresh list unless
    // it is write-only, so read-write rows appear in both lists.
    std::vector<uint32_t> out;
    for (const parts::Register& r : part)
        if (writable ? r.access != parts::RO : r.access != parts::WO) out.push_back(base + r.offset);
    return out;
}

// The whole map's walk: its own registers, measure units 0 to 3, then the two power monitors.
std::vector<uint32_t> wholeWalk(bool writable) {
    // The map's own rows are placed at base 0, so their table offsets are their addresses.
    std::vector<uint32_t> out = walked(parts::kNisoFpga, 0, writable);
    for (uint32_t unit = 0; unit < 4; ++unit) {
        // Unit u starts at 0x400 + 0x60 * u, so unit 3 spans 0x520 to 0x57F and ends just where
        // the first monitor begins at 0x580.
        const std::vector<uint32_t> u = walked(parts::kMeasureUnit, 0x400 + 0x60 * unit, writable);
        out.insert(out.end(), u.begin(), u.end());
    }
    // The backplane monitor at 0x580 comes before the sinking-board monitor at 0x5A0, in the order
    // the walk visits them.
    for (uint32_t window : {0x580u, 0x5A0u}) {
        const std::vector<uint32_t> w = walked(parts::kPowerMonitor, window, writable);
        out.insert(out.end(), w.begin(), w.end());
    }
    return out;
}

// Values and widths are dropped so that a recorded walk can be compared with the expected offsets
// by address alone.
std::vector<uint32_t> addresses(const std::vector<Access>& accesses) {
    std::vector<uint32_t> out;
    for (const Access& a : accesses) out.push_back(a.address);
    return out;
}

// Fixture that adds the map under test, helpers over its id-based get and read, and a count of
// dirty read-only rows.
struct Niso : kzmaps::NisoBoard {
    // The last argument bounds the window; 0xFFFFFFFF leaves every register and sub-map inside it.
    tTolvaneNisoFpgaRegMap map{&block, st, 0, 0, 0xFFFFFFFF};
    uint64_t get(uint32_t id) {
        // Starting from 0xDEAD makes it visible when a call leaves its output untouched.
        uint64_t v = 0xDEAD;
        map.get(id, v, st, 0);
        return v;
    }
    uint64_t read(uint32_t id) {
        uint64_t v = 0xDEAD;
        map.read(id, v, st, 0);
        return v;
    }
    // Counts the dirty read-only rows in the map's own table; markDirtyRegMap marks them and
    // refreshRegMap clears them, which is why the walk test expects 65 and then 0.
    unsigned dirtyReadOnly() const {
        unsigned n = 0;
        for (size_t i = 0; i < parts::kNisoFpga.size(); ++i)
            n += parts::kNisoFpga[i].access == parts::RO && map.state(unsigned(i)).dirty;
        return n;
    }
};

// Sub-maps must be laid out and versions answered without a single bus access, so the access log
// stays empty.
TEST_F(Niso, ConstructionLaysEverythingOutAndTouchesNothing) {
    EXPECT_EQ(st.code, 0);
    for (unsigned i = 0; i < map.description().count; ++i) {
        EXPECT_TRUE(map.state(i).inWindow) << i;
        EXPECT_EQ(map.state(i).address, parts::kNisoFpga[i].offset) << i;
    }
    for (unsigned u = 0; u < 4; ++u) {
        ASSERT_NE(map.measureUnit(u), nullptr);
        EXPECT_EQ(map.measureUnit(u)->window().base, 0x400 + 0x60 * u);
        EXPECT_EQ(map.measureUnit(u)->window().count, 0x60u);
    }
    // One past the four units is answered with null rather than with an error.
    EXPECT_EQ(map.measureUnit(4), nullptr);
    EXPECT_EQ(map.backplanePowerMonitor().window().base, 0x580u);
    EXPECT_EQ(map.sinkingBoardPowerMonitor().window().base, 0x5A0u);
    // 0x18 bytes hold the monitor's six 32-bit registers.
    EXPECT_EQ(map.sinkingBoardPowerMonitor().window().count, 0x18u);
    EXPECT_STREQ(map.getVersion(), "1.5.0f22090707");
    EXPECT_STREQ(map.getOldestCompatibleVersion(), "1.5.0f22090707");
    EXPECT_STREQ(map.measureUnit(3)->getVersion(), "1.5.0f22090707");
    EXPECT_STREQ(map.backplanePowerMonitor().getOldestCompatibleVersion(), "1.5.0f22090707");
    EXPECT_TRUE(seen().empty());
}

TEST_F(Niso, WalksVisitTheMapThenItsSubMapsInMemberOrder) {
    // A forced flush writes every writable register whether dirty or not; shadows start at 0, so
    // every value written is 0.
    map.flushRegMap(true, st);
    EXPECT_EQ(st.code, 0);
    const std::vector<uint32_t> writes = wholeWalk(true);
    // 94 = 66 own writable (44 write-only + 22 read-write) + 4 units * 6 + 2 monitors * 2.
    ASSERT_EQ(writes.size(), 94u);
    EXPECT_EQ(addresses(seen(true)), writes);
    for (const Access& a : seen()) EXPECT_EQ(a.value, 0u);
    board.log().clear();
    // The forced flush left everything clean, so an unforced flush writes nothing.
    map.flushRegMap(false, st);
    EXPECT_TRUE(seen().empty());

    // Marking reaches the sub-maps too, so the unforced flush repeats all 94 writes; read-only
    // rows are marked as well but are not written.
    map.markDirtyRegMap();
    map.flushRegMap(false, st);
    EXPECT_EQ(addresses(seen(true)), writes);
    EXPECT_EQ(dirtyReadOnly(), 65u);
    EXPECT_TRUE(map.measureUnit(2)->MeasurePacketData1(2).isDirty());
    board.log().clear();
    map.refreshRegMap(st);
    EXPECT_EQ(st.code, 0);
    const std::vector<uint32_t> reads = wholeWalk(false);
    // 155 = 87 own readable (65 read-only + 22 read-write) + 4 units * 15 + 2 monitors * 4.
    ASSERT_EQ(reads.size(), 155u);
    EXPECT_EQ(addresses(seen(false)), reads);
    // A refresh walk never writes.
    EXPECT_EQ(seen(true).size(), 0u);
    EXPECT_EQ(dirtyReadOnly(), 0u);
    EXPECT_FALSE(map.measureUnit(2)->MeasurePacketData1(2).isDirty());
}

TEST_F(Niso, RegistersThatShareAnOffsetKeepTheirOwnWordsAndShadows) {
    fpga().present(0x010, 0x87000000);
    // The configuration row and a read-only row share 0x010: reading the hardware word leaves the
    // configuration's shadow, and a set marks it dirty.
    map.set(0x8071BD44, 0x1234, st, 0);
    EXPECT_EQ(read(0x807EF265), 0x87000000u);
    EXPECT_EQ(get(0x8071BD44), 0x1234u);  // the configuration shadow stays
    EXPECT_TRUE(map.NisoFpgaConfigReg().isDirty());

    map.write(0x80BDD9F6, 0x00050123, false, st, 0);  // through the mux status register
    EXPECT_EQ(fpga().written(0x070), 0x00050123u);
    // The configuration row that shares 0x070 keeps its own shadow at 0.
    EXPECT_EQ(map.OccurrenceMuxConfig0().getShadow(), 0u);

    // Field 0x201042E0 is bit 1, so writing 1 puts 0x2 on the bus at 0x2BC, and the whole-word
    // shadow reads 0 afterwards.
    map.write(0x201042E0, 1, false, st, 0);
    EXPECT_EQ(fpga().written(0x2BC), 0x00000002u);
    EXPECT_EQ(get(0x801042E0), 0u);
    // The status row at 0x2BC reads the hardware without feeding the control row's shadow.
    fpga().present(0x2BC, 0x80000005);
    EXPECT_EQ(read(0x805B31E4), 0x80000005u);
    EXPECT_EQ(map.XfmrCtrlConfigReg().getShadow(), 0u);

    // Port 0's read-data word holds what its last read brought in.
    fpga().isolatedLink().registers().write(0x003, 0xCAFEF00D);
    // Bit 16 set with address 0x003 commands a read through port 0, the read value matching
    // kIsoRegAccessRead == 1.
    fpga().write(0x204, 4, 0x00010003);
    EXPECT_EQ(read(0x8019AEC4), 0xCAFEF00Du);
    // Read-data and write-data keep separate shadows, so writing 0x11223344 leaves the last read's
    // 0xCAFEF00D in the read-data shadow.
    map.write(0x8066C411, 0x11223344, false, st, 0);
    EXPECT_EQ(map.IsoRegAccessReadData(0).getShadow(), 0xCAFEF00Du);
    EXPECT_EQ(map.IsoRegAccessWriteData(0).getShadow(), 0x11223344u);
    EXPECT_EQ(fpga().written(0x208), 0x11223344u);

    // The typed handles of 0x070 reach their own rows.
    EXPECT_EQ(map.OccurrenceMuxConfig0().index(), 15);
    EXPECT_EQ(map.OccurrenceMuxStatus0().index(), 16);
    fpga().raiseError(0x205);
    // The set only stages position 5; the action write sends it with the enable action as
    // 0x10050000, with position 5 at bit 16 and 0x10000000 from the action, and the shadow is 0
    // after the write.
    map.OccurrenceMuxConfig0().setOccurrenceMuxPosition(5, st).writeOccurrenceMuxAction(niso::kOccurrenceMuxEnable, st);
    EXPECT_TRUE(map.OccurrenceMuxStatus0().readOccurrenceInputLatched(st));
    // The source reported is the 0x205 raised above.
    EXPECT_EQ(map.OccurrenceMuxStatus0().getOccurrenceInputSourceEnum(st), 0x205u);
    EXPECT_EQ(st.code, 0);
    EXPECT_EQ(seen(true).back(), W(0x070, 32, 0x10050000));
    EXPECT_EQ(map.OccurrenceMuxConfig0().getShadow(), 0u);
}

TEST_F(Niso, TypedAccessorsWriteTheirFieldAndKeepTheStrobeRule) {
    auto control = map.NisoTxCreditControl(1);
    // The stop strobe for port 1 is bit 17 and goes out on every call, because the shadow falls
    // back to 0 after each write.
    control.writeStreamStopStb(true, st, false);
    control.writeStreamStopStb(true, st, false);
    EXPECT_EQ(seen(true), (std::vector<Access>{W(0x084, 32, 0x00020000), W(0x084, 32, 0x00020000)}));
    EXPECT_EQ(control.getShadow(), 0u);

    board.log().clear();
    auto address = map.IsoRegAccessAddr(0);
    // Only 10 address bits are kept: 0x2345 goes out as 0x345.
    address.writeIsoRegAddr(0x2345, st, false);
    EXPECT_EQ(seen(true), (std::vector<Access>{W(0x204, 32, 0x00000345)}));
    EXPECT_EQ(address.getShadow(), 0u);
    board.log().clear();
    // With the last argument false, a value equal to the shadow causes no access; setting it true
    // writes even the unchanged 0.
    address.writeIsoRegAccessType(false, st, false);
    EXPECT_TRUE(seen().empty());
    address.writeIsoRegAccessType(kzvorn_regmaps::nTolvaneDcBusConstants::kIsoRegAccessWrite, st, true);
    EXPECT_EQ(seen(true), (std::vector<Access>{W(0x204, 32, 0)}));

    board.log().clear();
    // setDriveCntOff only stages 0x5678; writeDriveCntOn then sends both halves, the on count
    // high, as 0x12345678.
    map.XfmrCtrlDriveSignalCnt0().setDriveCntOff(niso::XfmrCtrlDriveType(0x5678), st);
    map.XfmrCtrlDriveSignalCnt0().writeDriveCntOn(niso::XfmrCtrlDriveType(0x1234), st);
    // Counter 3 at 0x2B4 takes 0xBEEF in its high half next to a zero off count.
    map.XfmrCtrlRectSignalCnt(3).writeRectCntOn(niso::XfmrCtrlRectType(0xBEEF), st);
    map.NisoFpgaConfigReg().writeEnableNisoBoardErrorManagerStb(true, st);
    // Writers chain: enable goes out alone as bit 31, stays in the shadow, and then joins the
    // 0x12345 duration in 0x80012345.
    map.PxiTrigConfig(8).writeEnablePxiTrigOut(true, st).writePxiTrigOutPulseDuration(0x12345, st);
    EXPECT_EQ(seen(true), (std::vector<Access>{W(0x2A0, 32, 0x12345678), W(0x2B4, 32, 0xBEEF0000),
                                               W(0x010, 32, 0x00000001), W(0x0C0, 32, 0x80000000),
                                               W(0x0C0, 32, 0x80012345)}));
    EXPECT_EQ(map.NisoFpgaConfigReg().getShadow(), 0u);
    EXPECT_EQ(st.code, 0);

    // Readers read the hardware first; getters and a reader on an error answer from the shadow.
    fpga().present(0x080, 0x00020000);
    fpga().present(0x818, 0x8000);
    fpga().write(0x820, 4, 0x8000);
    fpga().commandIsoComm(0x00000102);
    auto status = map.NisoTxCreditStatus(0);
    EXPECT_TRUE(status.readStreamStopped(st));
    EXPECT_TRUE(map.VrefTemperatureRegType().readFilteredVrefValid(st));
    EXPECT_TRUE(map.NisoFpgaTemperatureReg().readFilteredNisoTemperatureValid(st));
    EXPECT_EQ(map.IsoCommStatusReg().readIsoCommStatus(st), 2u);
    EXPECT_TRUE(map.IsoCommStatusReg().readNisoDcBusStartupComplete(st));
    fpga().write(0x2D4, 4, 0x20000000);
    EXPECT_EQ(map.NisoBcPsDacStatusReg().readRegister(st), 0x20000000u);
    // After the hardware drops to 0, a reader handed a status that already holds -9 skips the bus,
    // keeps -9 and answers true from the shadow of its last read.
    fpga().present(0x080, 0);
    board.log().clear();
    tStatus failed;
    KZ_SET_CODE(failed, -9);
    EXPECT_TRUE(status.readStreamStopped(failed));
    EXPECT_EQ(failed.code, -9);
    EXPECT_TRUE(seen().empty());
    fpga().write(0x204, 4, 0x00010000);  // a read through port 0: ready again, with its response
    // One refresh loads the shadow; both getters then answer from it, even when handed the failed
    // status.
    map.IsoRegAccessStatus(0).refresh(st);
    EXPECT_TRUE(map.IsoRegAccessStatus(0).getIsoRegReadyForNewAccess(failed));
    EXPECT_TRUE(map.IsoRegAccessStatus(0).getNewIsoRegReadResponse(st));
    EXPECT_EQ(st.code, 0);
}

TEST_F(Niso, AnIndexPastAnArrayIsRefused) {
    tStatus a, b, c;
    map.NisoTxCreditControl(4).writeStreamStartStb(true, a);
    map.IsoRegAccessAddr(6).writeIsoRegAddr(1, b);
    map.SelfTestMeasurement(16).refresh(c);
    // Each index out of range is refused with kBadId before any bus access.
    for (const tStatus* s : {&a, &b, &c}) EXPECT_EQ(s->code, kBadId);
    EXPECT_TRUE(seen().empty());
}

TEST_F(Niso, StrobesLeaveTheShadowAfterAGoodWrite) {
    kzvorn_regmaps::tTolvaneNisoMeasureUnitRegMap& unit = *map.measureUnit(0);
    // The bus gets all ones, but the shadow keeps 0xFFFFFE3C: bits 0, 1, 6, 7 and 8 (0x1C3) are
    // strobes dropped after the write.
    unit.write(0x800BAEC7, 0xFFFFFFFF, false, st, 0);
    EXPECT_EQ(seen(true), (std::vector<Access>{W(0x400, 32, 0xFFFFFFFF)}));
    EXPECT_EQ(unit.NisoMeasureUnitConfig(0).getShadow(), 0xFFFFFE3Cu);
    board.log().clear();
    kzvorn_regmaps::tIna231PowerMonitorRegMap& monitor = map.sinkingBoardPowerMonitor();
    // Field 0x1AEBA6EC is bit 22, so each write of 1 sends 0x00400000 and the shadow still reads
    // 0.
    for (int i = 0; i < 2; ++i) monitor.write(0x1AEBA6EC, 1, false, st, 0);
    EXPECT_EQ(seen(true), (std::vector<Access>{W(0x5A4, 32, 0x00400000), W(0x5A4, 32, 0x00400000)}));
    uint64_t v = 7;
    monitor.get(0x1AEBA6EC, v, st, 0);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(st.code, 0);
}

TEST_F(Niso, RegisterFormatsRespectTheCapacity) {
    arm::FieldType types[8];
    uint64_t masks[8];
    // Filling the arrays with 0x77 bytes shows which entries the call writes.
    std::memset(masks, 0x77, sizeof masks);
    uint32_t count = 3;
    // The configuration register has 7 fields, so a capacity of 3 fails with count unchanged and
    // no entry written.
    map.getRegisterFormat(0x8071BD44, count, types, masks, st);
    EXPECT_EQ(st.code, nKZAPALS100::kStatusBufferTooSmall);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(masks[0], 0x7777777777777777u);
    tStatus ok;
    // count carries the capacity in and the number of fields out.
    count = 7;
    map.getRegisterFormat(0x8071BD44, count, types, masks, ok);
    ASSERT_EQ(count, 7u);
    const uint64_t config[] = {0x1, 0x2, 0x4, 0x8, 0x20000000, 0x40000000, 0x80000000};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(types[i], arm::kFieldTypeBit);
        EXPECT_EQ(masks[i], config[i]);
    }
    EXPECT_EQ(masks[7], 0x7777777777777777u);  // nothing written beyond the capacity
    count = 8;
    // The monitor's read register has 8 fields: 16 bits, a 4-bit field typed as up to 8 bits, and
    // six single bits.
    map.backplanePowerMonitor().getRegisterFormat(0x80EA03EC, count, types, masks, ok);
    const uint64_t readResult[] = {0xFFFF, 0xF0000, 0x200000, 0x8000000, 0x10000000, 0x20000000, 0x40000000, 0x80000000};
    const arm::FieldType readTypes[] = {arm::kFieldTypeUpTo16Bits, arm::kFieldTypeUpTo8Bits, arm::kFieldTypeBit,
                                        arm::kFieldTypeBit,       arm::kFieldTypeBit,      arm::kFieldTypeBit,
                                        arm::kFieldTypeBit,       arm::kFieldTypeBit};
    ASSERT_EQ(count, 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(types[i], readTypes[i]);
        EXPECT_EQ(masks[i], readResult[i]);
    }
    EXPECT_EQ(ok.code, 0);
    tStatus none;
    // A field identifier instead of a register identifier is refused with count set to 0.
    map.backplanePowerMonitor().getRegisterFormat(0x40EA03EC, count, types, masks, none);
    EXPECT_EQ(none.code, nKZAPALS100::kStatusFeatureNotSupported);
    EXPECT_EQ(count, 0u);
}

TEST_F(Niso, RegistersOutsideTheWindowKeepTheirShadowsAndAreNeverTouched) {
    tStatus built;
    // A 0x200 window keeps the own rows below 0x200 and leaves every sub-map, from 0x400 on, with
    // an empty window, yet construction succeeds.
    tTolvaneNisoFpgaRegMap small(&block, built, 0, 0, 0x200);
    EXPECT_EQ(built.code, 0);
    for (unsigned u = 0; u < 4; ++u) EXPECT_EQ(small.measureUnit(u)->window().count, 0u);
    EXPECT_EQ(small.backplanePowerMonitor().window().count, 0u);
    small.set(0x80F3C13C, 0x1234, st, 0);  // 0x2A0, outside
    // The refused field write still replaces the 16-bit field, turning the shadow 0x1234 into
    // 0x0099, and leaves it dirty.
    small.write(0x00F3C13C, 0x99, false, st, 0);
    EXPECT_EQ(st.code, kOutside);
    EXPECT_EQ(small.XfmrCtrlDriveSignalCnt0().getShadow(), 0x0099u);
    EXPECT_TRUE(small.XfmrCtrlDriveSignalCnt0().isDirty());
    // Every register from 0x200 on: refused by its access, or -52006 with the old shadow.
    for (const parts::Register& reg : parts::kNisoFpga) {
        if (reg.offset < 0x200) continue;
        const uint32_t id = parts::wholeId(reg);
        tStatus r, f, w, v;
        uint64_t value = 0xAB;
        // Each operation gets its own status because a status that already holds an error could
        // stop the next call.
        small.refresh(id, r, 0);
        small.flush(id, true, f, 0);
        small.write(id, 5, true, w, 0);
        small.read(id, value, v, 0);
        const bool readable = reg.access != parts::WO, writable = reg.access != parts::RO;
        EXPECT_EQ(r.code, readable ? kOutside : kBadId) << std::hex << id;
        EXPECT_EQ(v.code, readable ? kOutside : kBadId) << std::hex << id;
        EXPECT_EQ(f.code, writable ? kOutside : kBadId) << std::hex << id;
        EXPECT_EQ(w.code, writable ? kOutside : kBadId) << std::hex << id;
        // A refused write still stages 5, which read then answers; otherwise read leaves 0 in
        // place of 0xAB.
        EXPECT_EQ(value, writable && readable ? 5u : 0u) << std::hex << id;
    }
    tStatus fresh;
    // st already holds kOutside, so the set is given a fresh status.
    small.set(0x801EFEA3, 0x0ABC0DEF, fresh, 0);
    tStatus r;
    EXPECT_EQ(small.SinkingBoardTemperatureHighLimitReg().readRegister(r), 0x0ABC0DEFu);  // the old shadow
    EXPECT_EQ(small.MeasureFifoStatus(2).readRegister(r), 0u);
    EXPECT_EQ(r.code, kOutside);
    EXPECT_TRUE(seen().empty());
    uint64_t v = 0;
    tStatus g;
    small.get(0x80F3C13C, v, g, 0);
    EXPECT_EQ(v, 5u);  // what the last refused write left
    EXPECT_EQ(g.code, 0);

    // A signature register outside the window answers its shadow, not all ones.
    tStatus e;
    tTolvaneNisoFpgaRegMap shifted(&block, e, 0, 4, 0x1000);
    EXPECT_EQ(shifted.SignatureReg().readRegister(e), 0u);
    EXPECT_EQ(e.code, kOutside);

    // The walks visit every register and end with the first error, also over a warning.
    tStatus walk;
    // The walk starts from warning 3 and must end with the first error, kOutside, in its place.
    KZ_SET_CODE(walk, 3);
    small.markDirtyRegMap();
    // Only the writable rows below 0x200 go out; rows outside the window, unit rows included, stay
    // dirty.
    small.flushRegMap(false, walk);
    EXPECT_EQ(walk.code, kOutside);
    std::vector<uint32_t> inside;
    for (uint32_t a : walked(parts::kNisoFpga, 0, true))
        if (a < 0x200) inside.push_back(a);
    EXPECT_EQ(addresses(seen(true)), inside);
    EXPECT_TRUE(small.XfmrCtrlDriveSignalCnt0().isDirty());
    EXPECT_TRUE(small.measureUnit(1)->CicFilterConfig(0).isDirty());
    board.log().clear();
    tStatus refreshed;
    small.refreshRegMap(refreshed);
    EXPECT_EQ(refreshed.code, kOutside);
    for (const Access& a : seen()) EXPECT_LT(a.address, 0x200u);

    // A power-monitor window that covers only its first three registers.
    kzvorn_regmaps::tIna231PowerMonitorRegMap monitor(&block, arm::Window{0x580, 0, 0x0C});
    board.log().clear();
    tStatus m;
    monitor.refreshRegMap(m);
    EXPECT_EQ(m.code, kOutside);
    // Of the covered rows only the one at 0x588 is readable, and the registers past the window
    // make the refresh report kOutside.
    EXPECT_EQ(seen(), (std::vector<Access>{R(0x588, 32, 0x10000000)}));  // the chip is ready
    for (uint32_t id : {0x80120697u, 0x8063250Du, 0x8062AC29u}) {
        tStatus s;
        monitor.refresh(id, s, 0);
        EXPECT_EQ(s.code, kOutside);
    }
}

// Failing the first, second, ... allocation: the status says so, the units before it exist, the map
// can be walked and reinitialised, and its destruction frees exactly what it allocated.
TEST_F(Niso, ConstructionFailuresLeaveAMapThatCanStillBeWalked) {
    // Each pass fails one more allocation by its number; the callback returns whether that failure
    // was met, and the sweep counts those passes.
    const uint64_t failures = kzhtl_test::sweepInjection(kzhtl_test::kAllocation, [&](const Injection& injection) {
        tStatus s;
        // Raw storage and placement new let construction run inside the injection scope and
        // destruction run after it.
        auto* built = static_cast<tTolvaneNisoFpgaRegMap*>(::operator new(sizeof(tTolvaneNisoFpgaRegMap)));
        bool met;
        {
            const kzhtl_test::Injected injected(injection);
            new (built) tTolvaneNisoFpgaRegMap(&block, s, 0, 0, 0xFFFFFFFF);
            met = injected.met();
        }
        EXPECT_EQ(s.code, met ? kNoMemory : 0);
        for (unsigned u = 0; u < 4; ++u)
            EXPECT_EQ(built->measureUnit(u) != nullptr, !met || u + 1 < injection.nth) << "unit " << u;
        board.log().clear();
        tStatus walk;
        built->markDirtyRegMap();
        built->reinitialize();
        built->flushRegMap(true, walk);
        built->refreshRegMap(walk);
        EXPECT_EQ(walk.code, 0);
        const size_t units = met ? injection.nth - 1 : 4;
        // The forced flush writes 66 own rows, 6 per unit that exists and 4 for the monitors; with
        // nth 3 that is 66 + 12 + 4 = 82.
        EXPECT_EQ(seen(true).size(), 66 + 6 * units + 4);
        built->~tTolvaneNisoFpgaRegMap();
        ::operator delete(built);
        return met;
    });
    EXPECT_EQ(failures, 4u) << "one allocation per measure unit";
    // An error brought in: no unit is allocated.
    const int64_t live = kal::sim::liveAllocations();
    tStatus brought;
    KZ_SET_CODE(brought, -7);
    tTolvaneNisoFpgaRegMap none(&block, brought, 0, 0, 0xFFFFFFFF);
    EXPECT_EQ(brought.code, -7);
    EXPECT_EQ(kal::sim::liveAllocations(), live);
    EXPECT_EQ(none.measureUnit(0), nullptr);
    tStatus walk;
    none.flushRegMap(true, walk);
    EXPECT_EQ(walk.code, 0);
}

}  // namespace nisoFpga
}  // namespace
