/*
 * Exercises the flash stack over a simulated SST25VF chip: the controller's size and address
 * checks, sector reads, the write-protect line, and the window's get, set, read, write, flush and
 * refresh. Each test builds its own FlashStack and checks the chip's contents, its status register
 * and the command log decoded by commands(). Taking the log empties it, so each commands() call
 * sees only what ran since the last take. Failures come from the SPI model, the chip model's fault
 * switches, the simulated clock and allocation sweeps, and each test checks that the chip ends
 * protected.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "deviceWindow/statusCodes.h"
#include "flashExpectations.h"
#include "flashStack.h"
#include "kal/sim/clock.h"
#include "kal/sim/faults.h"
#include "kzapal/protons/statusCodes.h"
#include "kzhtl/failures.h"

namespace {

using board::SST25VFFlash;
using flash_test::FlashStack;
using flash_test::kFlashTimeout;
using flash_test::kSpiFault;
using nKZAPALS100::tStatus;

using flash_test::bytesOf;
using flash_test::Lines;
using flash_test::patternImage;
using flash_test::sectorRewrite;

// Takes the chip's log, clearing it, and decodes it into one text line per command, so two calls
// in a row never show the same command twice.
Lines commands(FlashStack& s) { return SST25VFFlash::describe(s.flash.takeLog(), true); }

// The state every rewrite must leave behind, failed ones included: both block-protect bits set in
// the status register (0x0C) and the write-protect line low.
void expectProtected(FlashStack& s) {
    EXPECT_EQ(s.flash.statusRegister() & SST25VFFlash::kBlockProtect, 0x0C);
    EXPECT_FALSE(s.flash.writeProtectLine());
}

// Each case pairs a flash size and sector size with the code the constructor reports; the sector
// size is kept even when the pair is refused.
TEST(FlashController, SizesAndAddressesAreChecked) {
    struct Case {
        uint64_t size, sectorSize;
        int64_t code;
    };
    for (const Case& c : {Case{0x100000, 0x200000, -240030}, Case{0x180000, 0x1000, -240032},
                          Case{0, 0x1000, -240032}, Case{0x100000, 0x3000, -240033}, Case{0x100000, 0, -240033}}) {
        FlashStack s;
        tStatus status;
        nonvolatilememorytools::SST25VFFlashController controller(c.size, c.sectorSize, s.spi, s.line, kFlashTimeout,
                                                                  status);
        EXPECT_EQ(status.code, c.code) << c.size << " " << c.sectorSize;
        EXPECT_EQ(controller.getSectorSize(), c.sectorSize);  // kept even when refused
    }
    FlashStack s;
    tStatus status;
    // 0x100000 / 0x1000 gives index 256, one past the last sector, with no error; sector 255
    // starts at 255 * 0x1000 = 0xFF000.
    EXPECT_EQ(s.controller.sectorIndex(0x100000, status), 256u);
    EXPECT_EQ(s.controller.sectorAddress(255, status), 0xFF000u);
    s.controller.checkSectorAddress(0xFF000, status);
    EXPECT_TRUE(status.isSuccess());
    // Refused: the end of the flash, an address not on a sector boundary, and one that is both.
    for (uint64_t address : {0x100000ull, 0x1001ull, 0x100001ull}) {
        tStatus bad;
        s.controller.checkSectorAddress(address, bad);
        EXPECT_EQ(bad.code, devicewindow::kStatusAddressOutsideFlash) << address;
    }
    tStatus bad;
    // An index past the last sector yields 0xFFFFFFFF along with the outside-flash code.
    EXPECT_EQ(s.controller.sectorAddress(256, bad), 0xFFFFFFFFu);
    EXPECT_EQ(bad.code, devicewindow::kStatusAddressOutsideFlash);
}

// The erase command covers 4 KiB; any other sector size from the bridge would leave bytes unerased
// or erase a neighbour that is never rewritten.
TEST(SST25VFFlashController, RefusesSectorSizesTheEraseDoesNotCover) {
    // Half, twice and sixteen times the 4 KiB the erase covers.
    for (uint64_t sectorSize : {0x800ull, 0x2000ull, 0x10000ull}) {
        FlashStack s;
        tStatus status;
        nonvolatilememorytools::SST25VFFlashController controller(0x100000, sectorSize, s.spi, s.line, kFlashTimeout,
                                                                  status);
        EXPECT_EQ(status.code, devicewindow::kStatusBadSectorSize) << sectorSize;
    }
}

TEST(SST25VFFlashController, SectorReadsCheckTheAddressAndZeroFillAfterAFailure) {
    FlashStack s(patternImage());
    std::vector<char> sector(0x1000, 0x55);
    // 0x2010 is not on a sector boundary, so the read is refused before any SPI transfer.
    s.controller.readSector(0x2010, sector.data(), s.status);
    EXPECT_EQ(s.status.code, devicewindow::kStatusAddressOutsideFlash);
    EXPECT_EQ(s.spi.transfers(), 0u);

    tStatus status;
    // The 101st transfer fails; the read has fetched 100 bytes by then, keeps them, zero-fills the
    // other 3996 bytes and makes no further transfers.
    s.spi.failTransfer(101);
    s.controller.readSector(0x2000, sector.data(), status);
    EXPECT_EQ(status.code, kSpiFault);
    const std::vector<uint8_t> image = patternImage();
    for (uint32_t i = 0; i < 0x1000; ++i) {
        ASSERT_EQ(static_cast<uint8_t>(sector[i]), i < 100 ? image[0x2000 + i] : 0) << i;
    }
    EXPECT_EQ(s.spi.transfers(), 100u);  // nothing after the failure
}

TEST(WriteProtectController, DrivesBit7OfTheDataRegisterWrittenWhenChanged) {
    board::SST25VFFlash flash;
    flash_test::ModelDigitalOutput registers(flash);
    tStatus status;
    // Bit 0x80 is the line; the constructor's write to register 0x8 is the first entry in the
    // expected list.
    pavotools::WriteProtectController line(registers, 0x80, status);
    // Only changes reach the registers: this protect and the second unprotect add nothing, giving
    // three writes in all.
    line.protect(status);  // already low: nothing to write
    line.unprotect(status);
    line.unprotect(status);
    EXPECT_TRUE(flash.writeProtectLine());
    line.protect(status);
    EXPECT_FALSE(flash.writeProtectLine());
    EXPECT_TRUE(status.isSuccess());
    using W = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(registers.writes, (std::vector<W>{{0x8, 0x80}, {0x4, 0x80}, {0x4, 0x00}}));
}

TEST(FlashWindow, OneSectorWriteSendsTheChipsSequenceAndEndsProtected) {
    FlashStack s(patternImage());
    ASSERT_TRUE(s.status.isSuccess());
    EXPECT_EQ(s.digitalOutput.writes.front(), (std::pair<uint32_t, uint32_t>{0x8, 0x80}));
    const std::vector<uint8_t> change = bytesOf("kz");
    std::vector<uint8_t> sector = patternImage();
    sector = std::vector<uint8_t>(sector.begin() + 0x8000, sector.begin() + 0x9000);
    sector[0x10] = change[0];
    sector[0x11] = change[1];

    // Two bytes at 0x8010 land in the sector at 0x8000; the window first reads that whole sector,
    // one read command per byte, then rewrites it.
    s.window.write(reinterpret_cast<const char*>(change.data()), 0x8010, 2, false, s.status);
    ASSERT_TRUE(s.status.isSuccess());
    Lines log = commands(s);
    const Lines expected = sectorRewrite(0x8000, sector);
    // The 4096 reads of the sector come first, then exactly one rewrite of it.
    ASSERT_EQ(log.size(), 4096u + expected.size());
    EXPECT_EQ(Lines(log.begin(), log.begin() + 2), (Lines{"03 @008000 -> 80", "03 @008001 -> 87"}));
    EXPECT_EQ(Lines(log.begin() + 4096, log.end()), expected);
    EXPECT_EQ(s.flash.contents(0x8000, 0x1000), sector);
    expectProtected(s);
}

TEST(FlashWindow, RangesAcrossASectorBoundaryReadAndRewriteBothSectors) {
    FlashStack s(patternImage());
    const std::vector<uint8_t> image = patternImage();
    std::vector<uint8_t> bytes(6);
    // 0x8FFD to 0x9003 runs three bytes into each of the sectors at 0x8000 and 0x9000.
    s.window.read(0x8FFD, 6, reinterpret_cast<char*>(bytes.data()), s.status);
    EXPECT_EQ(bytes, std::vector<uint8_t>(image.begin() + 0x8FFD, image.begin() + 0x9003));

    s.flash.takeLog();
    const std::vector<uint8_t> change = bytesOf("window");
    s.window.write(reinterpret_cast<const char*>(change.data()), 0x8FFD, 6, false, s.status);
    ASSERT_TRUE(s.status.isSuccess());
    Lines erases;
    for (const std::string& line : commands(s)) {
        // Lines starting with "20 " are erases; there is one per rewritten sector.
        if (line.rfind("20 ", 0) == 0) erases.push_back(line);
    }
    EXPECT_EQ(erases, (Lines{"20 @008000", "20 @009000"}));
    std::vector<uint8_t> expected(image.begin() + 0x8000, image.begin() + 0xA000);
    // The change starts 0xFFD bytes into the two-sector range that begins at 0x8000.
    std::copy(change.begin(), change.end(), expected.begin() + 0xFFD);
    EXPECT_EQ(s.flash.contents(0x8000, 0x2000), expected);
    expectProtected(s);

    // A flush of the unchanged range writes nothing; a forced one rewrites both sectors.
    s.window.flush(0x8FFD, 6, false, s.status);
    EXPECT_EQ(commands(s), Lines{});
    s.window.flush(0x8FFD, 6, true, s.status);
    // A forced flush rewrites both sectors even though nothing changed, giving twice the command
    // count of one sector rewrite.
    EXPECT_EQ(commands(s).size(), 2 * sectorRewrite(0, std::vector<uint8_t>(0x1000)).size());
    EXPECT_TRUE(s.status.isSuccess());
}

TEST(FlashWindow, AFlushWritesOnlyItsRangeAndARefreshKeepsOtherPendingChanges) {
    FlashStack s;
    // set changes only the window's copy; nothing reaches the chip until a flush.
    s.window.set("A", 0x10, 1, s.status);
    s.window.set("B", 0x20, 1, s.status);
    s.window.flush(0x10, 1, false, s.status);
    // 'A' at 0x10, then 0x11 to 0x20 still erased: 'B' at 0x20 shares the sector but lies outside
    // the flushed range, so it is not written yet.
    EXPECT_EQ(s.flash.contents(0x10, 0x11), bytesOf("A" + std::string(15, '\xFF') + "\xFF"));

    s.window.refresh(0x0, 0x20, s.status);  // 0x20 lies outside: still pending
    char byte = 0;
    s.window.get(0x20, 1, &byte, s.status);
    EXPECT_EQ(byte, 'B');
    s.window.flush(0x0, 0x1000, false, s.status);
    // The pending 'B' survived the refresh and is written by a flush over the whole sector.
    EXPECT_EQ(s.flash.contents(0x20, 1), bytesOf("B"));
    EXPECT_TRUE(s.status.isSuccess());
}

TEST(FlashWindow, ChecksRangesAndPointersAndMakesNoSectorForAnEmptyRange) {
    FlashStack s;
    char byte = 0;
    // Empty ranges pass even at the very end of the flash, and no sector is read for them.
    s.window.get(0x100000, 0, &byte, s.status);
    s.window.flush(0x100000, 0, true, s.status);
    EXPECT_TRUE(s.status.isSuccess());
    EXPECT_EQ(s.spi.transfers(), 0u);
    struct Case {
        uint64_t offset, size;
        char* pointer;
        int64_t code;
    };
    // Past the end by one byte, a size that overflows when added to the offset, and a null
    // pointer; get, set and write each report the same code.
    for (const Case& c : {Case{0xFFFFF, 2, &byte, -240029}, Case{2, UINT64_MAX, &byte, -240029},
                          Case{0, 1, nullptr, -240031}}) {
        tStatus get, set, write;
        s.window.get(c.offset, c.size, c.pointer, get);
        s.window.set(c.pointer, c.offset, c.size, set);
        s.window.write(c.pointer, c.offset, c.size, false, write);
        EXPECT_EQ(get.code, c.code);
        EXPECT_EQ(set.code, c.code);
        EXPECT_EQ(write.code, c.code);
    }
    EXPECT_EQ(s.spi.transfers(), 0u);
    EXPECT_EQ(s.window.getSizeInBytes(), 0x100000u);
}

struct ChipFault {
    // Turns one fault of the chip model on or off.
    const char* name;
    void (*arm)(SST25VFFlash&, bool);
};

// A chip that stays busy, or never sets its write-enable latch, times out with the flash time-out
// status; nothing is programmed and the chip is protected again.
TEST(FlashWindow, ChipTimeOutsReportTheFlashTimeoutAndLeaveTheChipProtected) {
    for (const ChipFault& fault :
         {ChipFault{"stuck busy", [](SST25VFFlash& f, bool on) { f.setStuckBusy(on); }},
          ChipFault{"never ready", [](SST25VFFlash& f, bool on) { f.setNeverReady(on); }}}) {
        FlashStack s(patternImage());
        char byte = 0;
        s.window.get(0x3000, 1, &byte, s.status);
        s.flash.takeLog();
        fault.arm(s.flash, true);
        // The wait is measured on the simulated clock; it must end between 30000 and 30100
        // microseconds after the write starts.
        const uint64_t startUs = kal::sim::clock().nowUs();
        s.window.write("Z", 0x3000, 1, false, s.status);
        EXPECT_EQ(s.status.code, KZ_DEVICE_CODE(0xBFFA4081)) << fault.name;
        const uint64_t waitedUs = kal::sim::clock().nowUs() - startUs;
        EXPECT_GE(waitedUs, 30000u) << fault.name;
        EXPECT_LT(waitedUs, 30100u) << fault.name;
        const Lines log = commands(s);
        // Lines starting with "02" are programs; none may be sent once the chip has failed to get
        // ready.
        for (const std::string& line : log) EXPECT_NE(line.substr(0, 2), "02") << fault.name;
        ASSERT_GE(log.size(), 3u);
        // Whatever the fault, the log ends with the same closing three commands: status 0C is
        // written and the line goes low.
        EXPECT_EQ(Lines(log.end() - 3, log.end()), (Lines{"50", "01 = 0C", "WP low"})) << fault.name;
        expectProtected(s);
        EXPECT_EQ(s.flash.contents(0x3000, 1), std::vector<uint8_t>{patternImage()[0x3000]});

        // The next unforced flush writes the sector again, though the copies agree.
        fault.arm(s.flash, false);
        tStatus retry;
        s.window.flush(0x3000, 1, false, retry);
        EXPECT_TRUE(retry.isSuccess()) << fault.name;
        EXPECT_EQ(s.flash.contents(0x3000, 2), (std::vector<uint8_t>{'Z', patternImage()[0x3001]})) << fault.name;
        s.window.flush(0x3000, 1, false, retry);
        EXPECT_EQ(commands(s).size(), sectorRewrite(0, std::vector<uint8_t>(0x1000)).size());
    }
}

// A read that fails part-way leaves a zero-filled copy behind; it must never reach the flash.
TEST(FlashWindow, AFailedSectorReadNeverLeadsToZerosWrittenOverTheSector) {
    const std::vector<uint8_t> image = patternImage();
    const std::vector<uint8_t> sector(image.begin() + 0x5000, image.begin() + 0x6000);
    FlashStack s(image);
    char byte = 0;
    // The 50th transfer fails while the sector at 0x5000 is being read, so the window holds a
    // partly zero-filled copy.
    s.spi.failTransfer(50);
    s.window.get(0x5000, 1, &byte, s.status);
    EXPECT_EQ(s.status.code, kSpiFault);
    tStatus status;
    // The write must read the sector again rather than reuse that copy: afterwards the flash holds
    // the original sector with only byte 1 changed.
    s.window.write("Q", 0x5001, 1, false, status);
    ASSERT_TRUE(status.isSuccess());
    std::vector<uint8_t> expected = sector;
    expected[1] = 'Q';
    EXPECT_EQ(s.flash.contents(0x5000, 0x1000), expected);

    // The same for a refresh that fails on a sector already held.
    s.spi.failTransfer(2000);
    // The refresh fails part-way over a sector the window already holds; the write after it must
    // still produce the original bytes plus the two changes.
    s.window.refresh(0x5000, 0x1000, status);
    EXPECT_EQ(status.code, kSpiFault);
    tStatus again;
    s.window.write("R", 0x5002, 1, false, again);
    ASSERT_TRUE(again.isSuccess());
    expected[2] = 'R';
    EXPECT_EQ(s.flash.contents(0x5000, 0x1000), expected);
}

TEST(FlashWindow, ADroppedProgramGoesUnnoticedUntilTheSectorIsReadAgain) {
    FlashStack s(patternImage());
    // The chip model accepts program commands but leaves the bytes erased.
    s.flash.setDropPrograms(true);
    s.window.write("D", 0x7000, 1, false, s.status);
    EXPECT_TRUE(s.status.isSuccess());  // the chip's byte program reports no failure
    char byte = 0;
    s.window.get(0x7000, 1, &byte, s.status);
    // get answers from the window's copy, which holds the new byte.
    EXPECT_EQ(byte, 'D');
    // read goes to the chip and sees the erased 0xFF.
    s.window.read(0x7000, 1, &byte, s.status);
    EXPECT_EQ(static_cast<uint8_t>(byte), 0xFF);  // erased, never programmed
}

TEST(FlashWindow, AllocationFailuresGiveMemoryFullAndKeepNoHalfBuiltSector) {
    // Each run its own window, which keeps the sector a good get made until it goes; a failed get
    // keeps nothing, and the same get then succeeds.
    kzhtl_test::sweepAllocationFailures(
        [](uint64_t failAt) {
            FlashStack s(patternImage());
            s.flash.setLogging(false);
            // Each run reads a different sector, at 0x1000 times the failure index, so every
            // allocation point is met with a fresh window.
            const uint32_t address = static_cast<uint32_t>(0x1000 * failAt);
            const int64_t live = kal::sim::liveAllocations();
            tStatus status;
            char byte = 0;
            // failing returns false when the run finished without meeting the injected failure;
            // the get then succeeded, which ends the sweep.
            if (!kzhtl_test::failing(failAt, status, [&](tStatus& st) { s.window.get(address, 1, &byte, st); })) {
                EXPECT_TRUE(status.isSuccess());
                EXPECT_EQ(static_cast<uint8_t>(byte), patternImage()[address]);
                return false;
            }
            EXPECT_EQ(status.code, nKZAPALS100::kStatusMemoryFull) << failAt;
            // A failed get leaves no allocation behind, and retrying the same get then succeeds.
            EXPECT_EQ(kal::sim::liveAllocations(), live) << failAt;
            tStatus again;
            s.window.get(address, 1, &byte, again);
            EXPECT_TRUE(again.isSuccess()) << failAt;
            EXPECT_EQ(static_cast<uint8_t>(byte), patternImage()[address]) << failAt;
            return true;
        },
        kzhtl_test::Sweep().atMost(8));
}

}  // namespace

namespace {

// The window's lock keeps each sector rewrite whole when two threads flush different sectors.
TEST(FlashWindow, RewritesFromTwoThreadsDoNotInterleave) {
    FlashStack s;
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 2; ++t) {
        // Each thread writes one byte into its own sector, 0x1000 for thread 0 and 0x2000 for
        // thread 1.
        threads.emplace_back([&s, t] {
            tStatus status;
            const char byte = static_cast<char>('a' + t);
            s.window.write(&byte, 0x1000 * (t + 1), 1, false, status);
            EXPECT_TRUE(status.isSuccess());
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(s.flash.contents(0x1000, 1), bytesOf("a"));
    EXPECT_EQ(s.flash.contents(0x2000, 1), bytesOf("b"));
    // Each rewrite runs from its line change up to its line change back, programming one sector.
    uint32_t sector = 0;
    for (const std::string& line : commands(s)) {
        // Each line change marks a rewrite's start or end, so the tracked sector is cleared there.
        if (line == "WP high" || line == "WP low") sector = 0;
        if (line.rfind("02 @", 0) != 0) continue;
        // The six hex digits after "02 @" give the program address; masking off the low 12 bits
        // gives its sector, so "02 @001010" gives 0x1000.
        const uint32_t address = std::stoul(line.substr(4, 6), nullptr, 16) & ~0xFFFu;
        if (sector == 0) sector = address;
        // Every program between two line changes must fall in the sector of the first one; a
        // program in the other thread's sector here would mean two rewrites interleaved.
        ASSERT_EQ(address, sector);
    }
}

}  // namespace
