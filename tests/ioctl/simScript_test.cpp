// kzvorn-sim's request scripts against the product device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "kal/sim/debug.h"
#include "kal/sim/dma.h"
#include "kzhtl/failures.h"
#include "level3/registeredNames.h"
#include "commandLine.h"
#include "script.h"
#include "tolvane/fixture.h"
#include "tolvane/scriptRun.h"
#include "tools/stowly/stowlyData.h"

namespace ioctltest {
namespace {

// The kernel, the board blocks and the bring-up plan come from the base fixture; run only hands a
// script to the shared printer and returns everything it printed.
class SimScript : public tolvanetest::Tolvane {
protected:
    // Runs the script; the printed lines, and whether every line was understood and sent.
    std::string run(const std::string& script, bool* good = nullptr) {
        // good may be null when a test does not care whether every line was accepted.
        return tolvanetest::printedBy(kernel_, blocks_, script, good);
    }
};

TEST_F(SimScript, RequestsAndTheirResults) {
    // Faking levels 3 up to the highest as successes lets add reach level 22 without building the
    // controllers, which is why the first level line answers 22.
    plan_.fakeLevels(3, kzvorn_shared::SetupLevel::kHighest, kzvorn_driver::BringUpPlan::kSucceed);
    ASSERT_EQ(add(), 0);
    bool good = false;
    // Traced: reset 23 is past the highest level and refused; reset 4 stops there as asked; the
    // raw level query with 8 output bytes returns 04000000, level 4 in little-endian, then
    // FFFFFFFF, the caller's status sent back; 9 output bytes and an unknown code fail in
    // transport with empty output; comment-only and blank lines print nothing.
    EXPECT_EQ(run("level\n"
                  "# the session is opened anew after each reset\n"
                  "reset 23\n"
                  "reset 4   # a comment after the request\n"
                  "level\n"
                  "\n"
                  "cleanup\n"
                  "ioctl 0x00202B00 FFFFFFFF 8\n"
                  "ioctl 0x00202B00 00000000 9\n"
                  "ioctl 0x12345678 - 0\n"
                  "reset 22\n"
                  "level",
                  &good),
              "level: 22, status: 0\n"
              "reset 23: status: -52005 (kStatusBadParameter)\n"
              "reset 4: status: -52010 (kStatusSetupStoppedAtLevel: stopped at level 4 as asked)\n"
              "level: 4, status: 0\n"
              "cleanup: status: 0\n"
              "transport: 0\n"
              "output: 04000000FFFFFFFF\n"
              "transport: -51009 (KZKAL_ERR_BAD_PARAMETER)\n"
              "output: \n"
              "transport: -51256 (KZKAL_ERR_NOT_SUPPORTED)\n"
              "output: \n"
              "reset 22: status: 0\n"
              "level: 22, status: 0\n");
    // Transport failures leave good true: those lines were understood and sent, and only a line
    // the tool refuses to send clears it.
    EXPECT_TRUE(good);
}

// The named-access requests on the board brought up for real to level 3 (and on, to the levels
// built after it).
TEST_F(SimScript, NamedAccess) {
    // Nothing is faked, so the bring-up runs for real and the maps, windows and stored records the
    // named requests reach all exist.
    ASSERT_EQ(add(), 0);
    ASSERT_EQ(tracker().reached, 22);
    board_.log().clear();  // level 14 reset the DMA channels
    bool good = false;
    // A map name must carry its version, so bare Quolin is refused; a window takes none, so
    // flashWindow_Ver1.0.0d0 is refused. Posc_Ver1.0.0d1 gets the positive 240000 yet its bytes
    // still print, so a positive status does not stop the read; a count of 0x10000000000 elements
    // is out of range.
    EXPECT_EQ(run("arm.read Quolin_Ver23.3.0f121 0xC0000000\n"
                  "arm.read Quolin 0xC0000000\n"
                  "arm.write QuolinDMAChannel3_Ver23.3.0f121 0x58 1\n"
                  "arm.format QuolinDMAChannel3_Ver23.3.0f121 0x58\n"
                  "arm.format QuolinDMAChannel3_Ver23.3.0f121 0x5C\n"
                  "window.names\n"
                  "# the end of Posc and the start of Header, its checksum\n"
                  "window.get flashWindow 0x8FFC 8\n"
                  "window.get flashWindow_Ver1.0.0d0 0 4\n"
                  "# a write reaches the flash, and a read fetches it back\n"
                  "window.write flashWindow 0xFFF00 A1B2C3D4\n"
                  "window.read flashWindow 0xFFF00 4\n"
                  "storagemap.raw Header_Ver1.0.0d0 0 0 1 4\n"
                  "storagemap.raw Header_Ver1.0.0d0 4 0 2 4\n"
                  "storagemap.raw Posc_Ver1.0.0d1 0 0 4 1\n"
                  "storagemap.raw Posc_Ver1.0.0d0 0 0 0x10000000000 1\n"
                  "storagemap.checksum Header_Ver1.0.0d0\n"
                  "storagemap.checksum Posc_Ver1.0.0d0\n",
                  &good),
              "arm.read Quolin_Ver23.3.0f121 0xC0000000: value: 0xC0107AD0, status: 0\n"
                  "arm.read Quolin 0xC0000000: status: -240023 (kStatusVersionRequired)\n"
                  "arm.write QuolinDMAChannel3_Ver23.3.0f121 0x58 1: status: 0\n"
                  "arm.format QuolinDMAChannel3_Ver23.3.0f121 0x58: fields: 6, status: 0\n"
                  "  type 0 mask 0x1\n"
                  "  type 0 mask 0x2\n"
                  "  type 0 mask 0x4\n"
                  "  type 0 mask 0x8\n"
                  "  type 0 mask 0x1000000\n"
                  "  type 0 mask 0x2000000\n"
                  "arm.format QuolinDMAChannel3_Ver23.3.0f121 0x5C: status: -52002 (kStatusFeatureNotSupported)\n"
                  "window.names: 3, status: 0\n"
                  "  flashWindow\n"
                  "  NisoFpgaWindow\n"
                  "  IsoFpgaWindow\n"
                  "window.get flashWindow 0x8FFC 8: status: 0\n"
                  "  bytes: 000000001AD3655A\n"
                  "window.get flashWindow_Ver1.0.0d0 0 4: status: -240022 (kStatusVersionNotSupported)\n"
                  "window.write flashWindow 0xFFF00 A1B2C3D4: status: 0\n"
                  "window.read flashWindow 0xFFF00 4: status: 0\n"
                  "  bytes: A1B2C3D4\n"
                  "storagemap.raw Header_Ver1.0.0d0 0 0 1 4: status: 0\n"
                  "  bytes: 1AD3655A\n"
                  "storagemap.raw Header_Ver1.0.0d0 4 0 2 4: status: -240015 (kStatusRangeOutsideWindow or kStatusOutOfRange)\n"
                  "storagemap.raw Posc_Ver1.0.0d1 0 0 4 1: status: 240000 (kStatusVersionNewerThanObject)\n"
                  "  bytes: 030A1118\n"
                  "storagemap.raw Posc_Ver1.0.0d0 0 0 0x10000000000 1: status: -240015 (kStatusRangeOutsideWindow or kStatusOutOfRange)\n"
                  "storagemap.checksum Header_Ver1.0.0d0: valid: 1, status: 0\n"
                  "storagemap.checksum Posc_Ver1.0.0d0: status: -240044 (kStatusNoChecksum)\n");
    EXPECT_TRUE(good);
    // Channel 3's register 0x58 is logged at 0x2000 + 3 * 0x200 + 0x58 = 0x2658; the log, cleared
    // before the script, must hold exactly one write there, the 1 from arm.write, so arm.format
    // wrote nothing to it.
    EXPECT_EQ(board_.log().writesTo(0x2000 + 3 * 0x200 + 0x58), std::vector<uint64_t>{1}) << "DMA channel 3";
}

// Each listed name, as printed, is one that named access takes, in the registry's order: a
// register map answers its map's flush, a storage map its checksum request. A name longer than the
// request's 64-byte slot is printed whole and marked, and only such a name.
TEST_F(SimScript, ListedNamesAreTheNamesNamedAccessTakes) {
    ASSERT_EQ(add(), 0);
    // The expected register maps in the registry's order: the general ones, then the non-isolated
    // FPGA's, then the isolated FPGA's, concatenated as arm.names prints them.
    std::vector<std::string> maps = level3names::kRegisterMapNames;
    for (const auto* more : {&level3names::kNonIsolatedRegisterMapNames, &level3names::kIsolatedRegisterMapNames})
        maps.insert(maps.end(), more->begin(), more->end());
    // Stored records that must answer valid: 1 to a checksum request; every other stored record
    // answers kStatusNoChecksum.
    const std::vector<std::string> checksummed = level3names::checksummedRecordNames();
    const std::string cutMark = " (cut at the request's 64-byte slot)";
    struct Listing {
        const char* command;
        std::vector<std::string> bare;
        const char* request;
    };
    // Each listing pairs its command with the bare names it must print, in order, and with the
    // request each printed name is fed back to.
    const Listing listings[] = {{"arm.names", maps, "arm.flushmap"},
                                {"storagemap.names", level3names::storedRecordNames(), "storagemap.checksum"}};
    size_t cut = 0;
    for (const Listing& listing : listings) {
        std::istringstream lines(run(std::string(listing.command) + "\n"));
        std::string line;
        std::getline(lines, line);
        // The header line carries the count, which must equal the number of bare names expected.
        EXPECT_EQ(line, std::string(listing.command) + ": " + std::to_string(listing.bare.size()) + ", status: 0");
        for (const std::string& bare : listing.bare) {
            ASSERT_TRUE(std::getline(lines, line)) << bare;
            // A marked line ends with the cut mark; checking the size first keeps compare from
            // reaching before the line's start.
            const bool marked = line.size() > cutMark.size() && line.compare(line.size() - cutMark.size(), cutMark.size(), cutMark) == 0;
            // A name is marked exactly when its bare part is longer than 64 bytes; the versioned
            // name is printed whole either way.
            EXPECT_EQ(marked, bare.size() > 64) << line;
            cut += marked ? 1 : 0;
            // The name is what sits between the two-space indent and the mark, if there is one.
            const std::string name = line.substr(2, line.size() - 2 - (marked ? cutMark.size() : 0));
            // rfind at position 0 tests a prefix: the printed name must be the bare name followed
            // by _Ver and a version.
            EXPECT_EQ(name.rfind(bare + "_Ver", 0), 0u) << line;
            const bool withChecksum = std::find(checksummed.begin(), checksummed.end(), bare) != checksummed.end();
            const std::string request = std::string(listing.request) + " " + name;
            // Flushing a register map answers status 0; a stored record answers valid: 1 when it
            // carries a checksum and kStatusNoChecksum otherwise.
            const std::string answer = std::string(listing.request) == "arm.flushmap" ? "status: 0"
                                       : withChecksum ? "valid: 1, status: 0"
                                                      : "status: -240044 (kStatusNoChecksum)";
            // The printed name, even a marked one, is sent back unchanged, and the request must
            // accept it and print the expected answer.
            EXPECT_EQ(run(request + "\n"), request + ": " + answer + "\n");
        }
    }
    // Across both listings exactly six names are marked.
    EXPECT_EQ(cut, 6u) << "the non-isolated FPGA's measure-unit and power-monitor maps";
    // Device windows are registered without a version.
    EXPECT_EQ(run("window.names\n"), "window.names: 3, status: 0\n  flashWindow\n  NisoFpgaWindow\n  IsoFpgaWindow\n");
}

// A failed request prints its status and nothing that reads as a result; a refused buffer takes no
// number. What the failure itself answers stays: the room a list needs.
TEST_F(SimScript, AFailedRequestPrintsItsStatusAlone) {
    // The real bring-up runs and no channel is reserved by this script, which is why the wait and
    // the event check answer kStatusChannelsNotReserved.
    ASSERT_EQ(add(), 0);
    bool good = false;
    // Stream 9 is past the eight streams; stream 0 carries data from the device, so addto on it is
    // refused while addfrom gets buffer 1. routing.calc with a capacity of 0 prints the room
    // needed, 1, beside kStatusBufferTooSmall: the one result a failure still reports.
    EXPECT_EQ(run("dma.addfrom 9 0 4096\n"
                  "dma.addto 0 0 4096 1\n"
                  "dma.addfrom 0 0 4096\n"
                  "dma.count 9\n"
                  "dma.wait 0 0 1 10\n"
                  "routing.path 5\n"
                  "routing.calc 7 44:0:0 35 0 0\n"
                  "arm.read Quolin 0xC0000000\n"
                  "arm.format QuolinDMAChannel3_Ver23.3.0f121 0x5C\n"
                  "storagemap.checksum Nope_Ver1.0.0d0\n"
                  "gang.state 9\n"
                  "event.check 1 2077\n"
                  "vantrel.readDAC 9\n"
                  "vantrel.calculateChargeBalanceOffset 9 1\n",
                  &good),
              "dma.addfrom 9 0 4096: status: -52005 (kStatusBadParameter)\n"
              "dma.addto 0 0 4096 1: status: 0xBFFA806F (kStatusDirectionNotCarried or kStatusPortOperationUnsupported)\n"
              "dma.addfrom 0 0 4096: buffer 1, status: 0\n"
              "dma.count 9: status: -52005 (kStatusBadParameter)\n"
              "dma.wait 0 0 1 10: status: 0xBFFA431A (kStatusChannelsNotReserved)\n"
              "routing.path 5: status: -52005 (kStatusBadParameter)\n"
              "routing.calc 7 44:0:0 35 0 0: needed: 1, status: -52019 (kStatusBufferTooSmall)\n"
              "arm.read Quolin 0xC0000000: status: -240023 (kStatusVersionRequired)\n"
              "arm.format QuolinDMAChannel3_Ver23.3.0f121 0x5C: status: -52002 (kStatusFeatureNotSupported)\n"
              "storagemap.checksum Nope_Ver1.0.0d0: status: -240024 (kStatusNameNotFound)\n"
              "gang.state 9: status: 0xBFFA4303 (kStatusInvalidChannel)\n"
              "event.check 1 2077: status: 0xBFFA431A (kStatusChannelsNotReserved)\n"
              "vantrel.readDAC 9: status: 0xBFFA4303 (kStatusInvalidChannel)\n"
              "vantrel.calculateChargeBalanceOffset 9 1: status: 0xBFFA4303 (kStatusInvalidChannel)\n");
    // good stays true: every failure here is the driver's answer, not a line the tool refused to
    // send.
    EXPECT_TRUE(good);
}

// Every status prints with the name its component declares for it (device codes in hexadecimal),
// the kernel layer's codes with theirs; a code that several components declare under names of
// their own shows each; 0 and an undeclared code print bare.
TEST(SimStatusText, StatusesCarryTheirNames) {
    struct Case {
        int64_t code;
        const char* text;
    };
    const Case statuses[] = {
        {0, "0"},
        {-240023, "-240023 (kStatusVersionRequired)"},
        {240000, "240000 (kStatusVersionNewerThanObject)"},
        {-52010, "-52010 (kStatusSetupStoppedAtLevel)"},
        {KZ_DEVICE_CODE(0xBFFA431A), "0xBFFA431A (kStatusChannelsNotReserved)"},
        // Declared outside the statusCodes.h files before.
        {KZ_DEVICE_CODE(0xBFFA4683), "0xBFFA4683 (kStatusDcBusStartupTimedOut)"},
        {KZ_DEVICE_CODE(0xBFFA4681), "0xBFFA4681 (kStatusIsoRegAccessNoResponse)"},
        {KZ_DEVICE_CODE(0xBFFA806C), "0xBFFA806C (kStatusRepeatCountZero)"},
        {KZ_DEVICE_CODE(0xBFFA4098), "0xBFFA4098 (kStatusLatchedError904)"},
        // One code, two components' names; an alias (kStatusNullPointer twice) once.
        {-240015, "-240015 (kStatusRangeOutsideWindow or kStatusOutOfRange)"},
        {-240031, "-240031 (kStatusNullPointer)"},
        {-12345, "-12345"},
    };
    // Device codes are built with KZ_DEVICE_CODE and print in hexadecimal; the other codes print
    // in signed decimal, with every declared name joined by "or", and 0 or an undeclared code
    // bare.
    for (const Case& c : statuses) EXPECT_EQ(kzvornsim::statusText(c.code), c.text) << c.code;
    // Kernel-layer codes go through their own lookup, kernelCodeText, with the same bare print for
    // 0 and for an undeclared code such as -51999.
    const Case kernel[] = {{0, "0"}, {-51256, "-51256 (KZKAL_ERR_NOT_SUPPORTED)"}, {-51550, "-51550 (KZKAL_ERR_CALLBACK_TIMEOUT)"}, {-51999, "-51999"}};
    for (const Case& c : kernel) EXPECT_EQ(kzvornsim::kernelCodeText(c.code), c.text) << c.code;
}

// The tool's own listings. dma.streams: each stream's direction is the one the driver accepts
// transfers in. routing.terminals: the product's 203 terminals, 82 of them multiplexers.
// arm.fields: every field identifier it lists names a register whose format holds that field, or
// one that get answers.
TEST_F(SimScript, TheListingsOfStreamsTerminalsAndFields) {
    // The real bring-up, so every stream, terminal and map the listings describe exists.
    ASSERT_EQ(add(), 0);
    std::istringstream streams(run("dma.streams\n"));
    std::string line;
    std::getline(streams, line);
    // The header counts the streams: eight, two on each of four channels.
    EXPECT_EQ(line, "dma.streams: 8");
    for (unsigned s = 0; s < 8; ++s) {
        ASSERT_TRUE(std::getline(streams, line));
        const bool toDevice = line.find("to the device") != std::string::npos;
        // Stream s sits on channel s / 2, so streams 4 and 5 are both on channel 2; its direction
        // decides the wording and which add command the line names.
        EXPECT_EQ(line, "  stream " + std::to_string(s) + ": channel " + std::to_string(s / 2) +
                            (toDevice ? ", source, to the device (dma.addto)" : ", measure, from the device (dma.addfrom)"));
        // A 64-byte addto on each stream must return a buffer on exactly the streams the listing
        // marks as going to the device, so the listing matches what the driver accepts.
        const std::string add = "dma.addto " + std::to_string(s) + " 0 64 1";
        const std::string answer = run(add + "\n");
        EXPECT_EQ(answer.find(": buffer ") != std::string::npos, toDevice) << answer;
    }

    const std::string terminals = run("routing.terminals\n");
    // rfind at 0 tests the prefix: the count, the topography's name, and terminal 1, which feeds
    // 82.
    EXPECT_EQ(terminals.rfind("routing.terminals: 203 in TolvaneTopography\n  1: default input, feeds 82\n", 0), 0u)
        << terminals;
    // Sample entries are searched with a newline on both sides, so a longer terminal number or a
    // longer line cannot match by accident.
    for (const char* expected :
         {"\n  9: multiplexer of the isolated FPGA (register 0x80AC4F07), 32 inputs, endpoint only\n",
          "\n  35: multiplexer of the isolated FPGA (register 0x809DAEAB, PXI trigger line 0), 32 inputs, feeds 30, "
          "bidirectional, endpoint only\n",
          "\n  172: multiplexer of channel 0 (register 0x80A2C17D), 37 inputs, endpoint only\n",
          "\n  203: source, feeds 1, endpoint only\n"})
        EXPECT_NE(terminals.find(expected), std::string::npos) << expected;
    // Searching again from one past each match counts every occurrence of the multiplexer wording
    // once; the total must be 82.
    size_t multiplexers = 0;
    for (size_t at = terminals.find(": multiplexer of "); at != std::string::npos;
         at = terminals.find(": multiplexer of ", at + 1))
        ++multiplexers;
    EXPECT_EQ(multiplexers, 82u);

    // A map of an isolated channel beside a bridge DMA channel's map; each must list more than 20
    // checkable fields.
    const std::string channel2 = "TolvaneIsoFpgaRegMap_TolvaneIsoChannel2_TolvaneIsoChannelRegMap_Ver1.5.0f22090707";
    for (const std::string& map : {std::string("QuolinDMAChannel3_Ver23.3.0f121"), channel2}) {
        std::istringstream fields(run("arm.fields " + map + "\n"));
        std::getline(fields, line);
        EXPECT_EQ(line.rfind("arm.fields " + map + ": registers: ", 0), 0u) << line;
        size_t checked = 0;
        // Lines that parse as neither field form, such as the header and register lines, are
        // passed over without counting.
        while (std::getline(fields, line)) {
            unsigned id = 0, high = 0, low = 0;
            // Read-side lines are skipped before any parsing.
            if (line.find("read side") != std::string::npos) continue;
            // A field line reads "0x<id> bits <high>-<low>" or "0x<id> bit <n>"; for the single
            // bit, high is set to low inside the condition so both forms leave a range.
            if (std::sscanf(line.c_str(), "    0x%X bits %u-%u", &id, &high, &low) == 3 ||
                (std::sscanf(line.c_str(), "    0x%X bit %u", &id, &low) == 2 && (high = low, true))) {
                char mask[32];
                // The field's mask is high - low + 1 ones shifted up by low: for bits 7-4, ~0 >>
                // 60 is 0xF and << 4 gives 0xF0; for bit 3, ~0 >> 63 is 1 and << 3 gives 0x8.
                std::snprintf(mask, sizeof mask, "mask 0x%llX\n",
                              static_cast<unsigned long long>((~0ull >> (63 - (high - low))) << low));
                char format[32];
                // The identifier goes back as eight hexadecimal digits after a space, appended to
                // the map's name.
                std::snprintf(format, sizeof format, " 0x%08X", id);
                // A field of a register without a format (the product maps' read side) is one that
                // get answers.
                const std::string answer = run("arm.format " + map + format + "\n");
                // When arm.format succeeds, its listing must hold this field's mask; when it
                // fails, arm.get on the same identifier must succeed instead.
                if (answer.find(", status: 0\n") != std::string::npos)
                    EXPECT_NE(answer.find(mask), std::string::npos) << line << "\n" << answer;
                else
                    EXPECT_EQ(run("arm.get " + map + format + "\n").find(", status: 0\n") != std::string::npos, true)
                        << line << "\n" << answer;
                ++checked;
            }
        }
        // More than 20 fields per map must have been checked, so a listing that parses to almost
        // nothing cannot pass.
        EXPECT_GT(checked, 20u) << map;
    }
    // The field listing requires a versioned map name too.
    EXPECT_EQ(run("arm.fields Quolin\n"), "arm.fields Quolin: status: -240023 (kStatusVersionRequired)\n");
}

// The real bring-up's DMA memory is the link memory of the eight streams' two lists, mapped for the
// device; nothing of the caller's is pinned.
TEST_F(SimScript, OnlyLinkMemoryAfterTheBringUp) {
    // Only add ran before this script, so any page the listing shows as pinned would be the
    // caller's.
    ASSERT_EQ(add(), 0);
    const std::string printed = run("kal.dma\n");
    // Sixteen page lists, scatter-gather lists and mappings, and no pinned pages: the first line
    // alone is compared, the detail lines after it are not.
    EXPECT_EQ(printed.substr(0, printed.find('\n') + 1),
              "kal.dma: page lists: 16, pinned pages: 0, SG lists: 16, mappings: 16, DMA faults: 0\n");
}

// The register operations on a bridge map's register (0x450 of the bridge core): the shadow alone,
// then the hardware when flushed, forced or dirty.
TEST_F(SimScript, RegisterOperationsReachTheHardwareOnlyWhenTheyMust) {
    ASSERT_EQ(add(), 0);
    // The scratch register's offset as the log records it; the script addresses it as field
    // 0x80000450 of the bridge map.
    const uint64_t scratch = 0x450;
    // Clearing the log after add leaves only this test's accesses to count.
    board_.log().clear();
    bool good = false;
    EXPECT_EQ(run("arm.set Quolin_Ver23.3.0f121 0x80000450 0x1234\n"
                  "arm.get Quolin_Ver23.3.0f121 0x80000450\n",
                  &good),
              "arm.set Quolin_Ver23.3.0f121 0x80000450 0x1234: status: 0\n"
              "arm.get Quolin_Ver23.3.0f121 0x80000450: value: 0x1234, status: 0\n");
    EXPECT_TRUE(good);
    // set and get touch the shadow alone: the log stays empty.
    EXPECT_TRUE(board_.log().entries().empty());
    // Three writes reach the register, 0x1234, 0x1234 and 0x55: from the forced flush, the forced
    // write and the map flush of the dirty 0x55. The plain write of a value the shadow already
    // holds adds none, and the refresh reads 0x55 back; an unknown identifier is refused.
    EXPECT_EQ(run("arm.flush Quolin_Ver23.3.0f121 0x80000450 force\n"
                  "arm.write Quolin_Ver23.3.0f121 0x80000450 0x1234\n"
                  "arm.write Quolin_Ver23.3.0f121 0x80000450 0x1234 force\n"
                  "arm.set Quolin_Ver23.3.0f121 0x80000450 0x55\n"
                  "arm.flushmap Quolin_Ver23.3.0f121\n"
                  "arm.flushmap QuolinDMAChannel3_Ver23.3.0f121 force\n"
                  "arm.refresh Quolin_Ver23.3.0f121 0x80000450\n"
                  "arm.refresh Quolin_Ver23.3.0f121 0x80000999\n",
                  &good),
              "arm.flush Quolin_Ver23.3.0f121 0x80000450 force: status: 0\n"
              "arm.write Quolin_Ver23.3.0f121 0x80000450 0x1234: status: 0\n"
              "arm.write Quolin_Ver23.3.0f121 0x80000450 0x1234 force: status: 0\n"
              "arm.set Quolin_Ver23.3.0f121 0x80000450 0x55: status: 0\n"
              "arm.flushmap Quolin_Ver23.3.0f121: status: 0\n"
              "arm.flushmap QuolinDMAChannel3_Ver23.3.0f121 force: status: 0\n"
              "arm.refresh Quolin_Ver23.3.0f121 0x80000450: status: 0\n"
              "arm.refresh Quolin_Ver23.3.0f121 0x80000999: status: -52005 (kStatusBadParameter)\n");
    EXPECT_TRUE(good);
    EXPECT_EQ(board_.log().writesTo(scratch), (std::vector<uint64_t>{0x1234, 0x1234, 0x55}));
    EXPECT_EQ(board_.log().readsOf(scratch), (std::vector<uint64_t>{0x55}));
    // Four entries in all, the three writes and the one read, so the forced flush of channel 3's
    // map adds nothing to the log.
    EXPECT_EQ(board_.log().entries().size(), 4u);
    // Any last word other than force is refused before sending, and good turns false.
    EXPECT_EQ(run("arm.flush Quolin_Ver23.3.0f121 0x80000450 forced\n", &good),
              "error: arm.flush: forced: the last word is \"force\" or nothing: arm.flush Quolin_Ver23.3.0f121 0x80000450 forced\n");
    EXPECT_FALSE(good);
}

// A reset with a replacement for the non-isolated FPGA's image, read from a file; an image the board
// refuses leaves the device at level 3.
TEST_F(SimScript, ResetWithAReplacementImage) {
    ASSERT_EQ(add(), 0);
    // The non-isolated firmware step now runs for real, so reset 4 loads whatever image the
    // request supplies.
    plan_.fake(kzvorn_driver::kStepNisoFirmware, kzvorn_driver::BringUpPlan::kReal);
    struct Case {
        const char* name;
        uint16_t target;
        bool badCrc;
        std::string printed;
    };
    // The valid case's prefix stops at the CRC-32's digits; both refused images end at
    // kStatusFpgaLoadTimeout with the device back at level 3 and the non-isolated FPGA not
    // configured.
    const Case cases[] = {
        {"valid", 0, false,
         "reset 4: status: -52010 (kStatusSetupStoppedAtLevel: stopped at level 4 as asked)\n"
         "level: 4, status: 0\n"
         "board.fpga:\n"
         "  non-isolated FPGA: configured, signature 0x0D15EA5E\n"
         "  isolated FPGA: configured, signature 0x7A1C0517\n"
         "  last load: port 2, size 2192012, 64-bit stores 274001, byte writes 4, status reads 9135, "
         "received 2192012, CRC-32 0x"},
        {"bad CRC", 0, true,
         "reset 4: status: 0xBFFA807F (kStatusFpgaLoadTimeout)\n"
         "level: 3, status: 0\n"
         "board.fpga:\n"
         "  non-isolated FPGA: not configured\n"},
        {"for the isolated FPGA", 1, false,
         "reset 4: status: 0xBFFA807F (kStatusFpgaLoadTimeout)\n"
         "level: 3, status: 0\n"
         "board.fpga:\n"
         "  non-isolated FPGA: not configured\n"},
    };
    const std::string file = ::testing::TempDir() + "kzvorn-sim-niso.bin";
    for (const Case& c : cases) {
        // Each case builds a full-size image for target 0 or 1 with the signature 0x0D15EA5E,
        // which the valid case's board.fpga shows back.
        std::vector<uint8_t> image = stowly::buildFpgaImage(c.target, 0x0D15EA5E, stowly::kNisoFpgaImageSize);
        // Flipping one bit of byte 1000 breaks the image's CRC without changing its size.
        if (c.badCrc) image[1000] ^= 1;
        std::FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(image.data(), 1, image.size(), out), image.size());
        std::fclose(out);
        bool good = false;
        // Every case overwrites the same temporary file before it runs.
        const std::string printed = run("reset 4 niso=" + file + "\nlevel\nboard.fpga\n", &good);
        // Only the expected prefix is compared, so the CRC digits and everything printed after
        // them are left out.
        EXPECT_EQ(printed.substr(0, c.printed.size()), c.printed) << c.name;
        // A refused image is the driver's answer to a line that was sent, so good stays true.
        EXPECT_TRUE(good) << c.name;
    }
    std::remove(file.c_str());
    bool good = true;
    // Both lines are refused by the tool before sending: the missing file when it is read,
    // isolated= as a word that is no replacement.
    EXPECT_EQ(run("reset 4 niso=/nonexistent/image\nreset 4 isolated=x\n", &good),
              "error: reset: niso=/nonexistent/image: cannot be read: No such file or directory: reset 4 niso=/nonexistent/image\n"
              "error: reset: isolated=x: not a replacement or a list: give niso=FILE, iso=FILE, errors=ID,... or "
              "package=FILE: reset 4 isolated=x\n");
    EXPECT_FALSE(good);
}

// A file a reset names is read only when it is a regular file, and only up to the largest image or
// package: a folder, an empty file, a FIFO or a device is refused, as a larger file is, before the
// request is sent.
TEST_F(SimScript, FilesAResetRefuses) {
    ASSERT_EQ(add(), 0);
    const std::string folder = ::testing::TempDir() + "kzvorn-sim-files";
    // A folder left by an earlier run is reused; mkdir's result is not checked.
    mkdir(folder.c_str(), 0700);
    const std::string fifo = folder + "/fifo";
    // A leftover FIFO would make mkfifo fail, so any old one is removed first.
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Sparse: a size past a bound costs no disk.
    for (const auto& [name, size] : {std::pair<const char*, off_t>{"empty", 0}, {"short", 1}, {"large", 6692573},
                                     {"largePackage", 1048585}}) {
        const std::string file = folder + "/" + name;
        // Each file is created empty, then truncate sets its size: large is 6692573 bytes, one
        // past the largest image of 6692572, and largePackage 1048585, one past the largest
        // package of 1048584.
        std::fclose(std::fopen(file.c_str(), "w"));
        ASSERT_EQ(truncate(file.c_str(), size), 0) << file;
    }
    struct Case {
        std::string word;
        std::string why;
    };
    // A refusal reads error: reset: WORD: WHY: LINE, so each case's expected text is built from
    // its word and its reason.
    const Case cases[] = {
        {"niso=" + folder, "a directory, not a file"},
        {"iso=" + folder + "/empty", "an empty file"},
        {"niso=" + folder + "/fifo", "a FIFO, not a regular file"},
        {"iso=/dev/zero", "a device, not a regular file"},
        {"niso=" + folder + "/large", "more than 6692572 bytes, the largest image"},
        {"niso=", "names no file"},
        {"package=" + folder + "/empty", "an empty file"},
        {"package=/dev/zero", "a device, not a regular file"},
        {"package=" + folder + "/largePackage", "more than 1048584 bytes, the largest package"},
        {"package=" + folder + "/short", "not a subroutine package file (stowly-package writes one)"},
        {"package=", "names no file"},
    };
    for (const Case& c : cases) {
        bool good = true;
        EXPECT_EQ(run("reset 4 " + c.word + "\n", &good),
                  "error: reset: " + c.word + ": " + c.why + ": reset 4 " + c.word + "\n");
        // good must turn false in every case: each line is refused before sending.
        EXPECT_FALSE(good) << c.word;
    }
    // A file of another size than its image's is the driver's to refuse.
    plan_.fake(kzvorn_driver::kStepNisoFirmware, kzvorn_driver::BringUpPlan::kReal);
    // The one-byte regular file is within every bound the tool checks for niso=, so it is sent,
    // and the driver refuses its size.
    EXPECT_EQ(run("reset 4 niso=" + folder + "/short\n"), "reset 4: status: 0xBFFA806B (kStatusFirmwareSizeMismatch)\n");
    // Every file goes first, then the folder, which rmdir removes only when empty.
    for (const char* name : {"fifo", "empty", "short", "large", "largePackage"}) unlink((folder + "/" + name).c_str());
    rmdir(folder.c_str());
}

// Each script on its own: what it prints, and whether every line was understood and sent.
TEST_F(SimScript, LinesItCannotSend) {
    ASSERT_EQ(add(), 0);
    // Exactly 1 MiB of spaces, 1,048,576 bytes: the longest line accepted, so one more byte before
    // the newline is refused.
    const std::string longest(size_t{1} << 20, ' ');
    // A script keeps at most 64 sessions open and 1,024 DMA buffers: the 65th session and the
    // 1,025th buffer are refused, and what is open goes on.
    std::string sessions, sessionsOpened, buffers, buffersTaken;
    // Sessions 2 to 64 are 63 lines; with session 1 they make the 64 a script may hold, so session
    // 65 is the one refused.
    for (int n = 2; n <= 64; ++n) {
        sessions += "session " + std::to_string(n) + "\n";
        sessionsOpened += "session " + std::to_string(n) + ": open\n";
    }
    // 1,024 one-byte buffers on stream 0, numbered 1 to 1024; the 1,025th add is refused.
    for (int n = 1; n <= 1024; ++n) {
        buffers += "dma.addfrom 0 0 1\n";
        buffersTaken += "dma.addfrom 0 0 1: buffer " + std::to_string(n) + ", status: 0\n";
    }
    // Each case runs as a script of its own; good is whether every line was understood and sent.
    struct Case {
        std::string script;
        std::string printed;
        bool good;
    };
    // Every refusal is "error: COMMAND: WORD: WHY: LINE" (or "error: COMMAND: WHY: LINE" for the
    // line as a whole), and the script goes on.
    const Case cases[] = {
        {"level 3", "error: level: takes no arguments: level 3\n", false},
        {"cleanup now # a comment", "error: cleanup: takes no arguments: cleanup now\n", false},
        {"arm.names all", "error: arm.names: takes no arguments: arm.names all\n", false},
        {"reset", "error: reset: takes 1 to 5 arguments (N [niso=FILE] [iso=FILE] [errors=ID,...] [package=FILE]): reset\n", false},
        {"reset 4 niso=a iso=b errors=1 errors=2 package=c",
         "error: reset: takes 1 to 5 arguments (N [niso=FILE] [iso=FILE] [errors=ID,...] [package=FILE]): "
         "reset 4 niso=a iso=b errors=1 errors=2 package=c\n",
         false},
        {"reset 4 errors=1,", "error: reset: 1,: an empty item in the list: items are apart by single commas: reset 4 errors=1,\n", false},
        {"reset 4 errors=1,,2", "error: reset: 1,,2: an empty item in the list: items are apart by single commas: reset 4 errors=1,,2\n", false},
        {"reset 4 errors=", "error: reset: errors=: the errors are 64-bit numbers apart by commas: reset 4 errors=\n", false},
        {"reset 4 errors=1,0x10000000000000000",
         "error: reset: 0x10000000000000000: an error id is a 64-bit number: reset 4 errors=1,0x10000000000000000\n", false},
        {"reset 4 errors=1 errors=2", "error: reset: errors=2: errors= is given twice: reset 4 errors=1 errors=2\n", false},
        {"reset 4 package=/nonexistent",
         "error: reset: package=/nonexistent: cannot be read: No such file or directory: reset 4 package=/nonexistent\n",
         false},
        {"cooling.set", "error: cooling.set: takes 1 argument (MODE): cooling.set\n", false},
        {"cooling.override x", "error: cooling.override: x: the mode is a number: decimal, or hexadecimal after 0x: cooling.override x\n", false},
        {"cooling.set 0x100000000", "error: cooling.set: 0x100000000: the mode is a 32-bit number: cooling.set 0x100000000\n", false},
        {"arm.flushmap", "error: arm.flushmap: takes 1 or 2 arguments (MAP [force]): arm.flushmap\n", false},
        {"arm.write M 1 2 force now",
         "error: arm.write: takes 3 or 4 arguments (MAP FIELD-ID VALUE [force]): arm.write M 1 2 force now\n", false},
        {"arm.write M 1 2 forced",
         "error: arm.write: forced: the last word is \"force\" or nothing: arm.write M 1 2 forced\n", false},
        {"kal.dma all", "error: kal.dma: takes no arguments: kal.dma all\n", false},
        {"arm.read Quolin", "error: arm.read: takes 2 arguments (MAP FIELD-ID): arm.read Quolin\n", false},
        {"storagemap.raw Posc_Ver1.0.0d0 0 0 4",
         "error: storagemap.raw: takes 5 arguments (NAME FIELD-ID FIRST COUNT ELEMENT-SIZE): "
         "storagemap.raw Posc_Ver1.0.0d0 0 0 4\n",
         false},
        {"fly", "error: fly: unknown request (kzvorn-sim --help lists them): fly\n", false},
        // Numbers are decimal, or hexadecimal after 0x; nothing else, and nothing wider than their field.
        {"reset -1", "error: reset: -1: the level is a number: decimal, or hexadecimal after 0x: reset -1\n", false},
        {"reset +1", "error: reset: +1: the level is a number: decimal, or hexadecimal after 0x: reset +1\n", false},
        {"reset 0x100000000", "error: reset: 0x100000000: the level is a 32-bit number: reset 0x100000000\n", false},
        {"reset 99999999999999999999", "error: reset: 99999999999999999999: the level is a 32-bit number: reset 99999999999999999999\n", false},
        {"reset 0x", "error: reset: 0x: the level is a number: decimal, or hexadecimal after 0x: reset 0x\n", false},
        {"reset 1e3", "error: reset: 1e3: the level is a number: decimal, or hexadecimal after 0x: reset 1e3\n", false},
        {"reset 0b1", "error: reset: 0b1: the level is a number: decimal, or hexadecimal after 0x: reset 0b1\n", false},
        {"ioctl 0x00202B00 00000000 08", "transport: 0\noutput: 1600000000000000\n", true},
        {"ioctl 0x00202B00 00000000 010", "transport: -51009 (KZKAL_ERR_BAD_PARAMETER)\noutput: \n", true},
        {"ioctl 0x00202B00 0 8", "error: ioctl: 0: not whole bytes: two hexadecimal digits each: ioctl 0x00202B00 0 8\n", false},
        {"ioctl 0x00202B00 zz 8", "error: ioctl: zz: not hexadecimal bytes (\"-\" for none): ioctl 0x00202B00 zz 8\n", false},
        {"ioctl 0x00202B00 - 70000",
         "error: ioctl: 70000: the output size is a number from 0 to 65536: ioctl 0x00202B00 - 70000\n", false},
        {"arm.read Quolin_Ver23.3.0f121 0x100000000",
         "error: arm.read: 0x100000000: the field identifier is a 32-bit number: arm.read Quolin_Ver23.3.0f121 0x100000000\n", false},
        {"arm.write Quolin_Ver23.3.0f121 0 -1",
         "error: arm.write: -1: the value is a number: decimal, or hexadecimal after 0x: arm.write Quolin_Ver23.3.0f121 0 -1\n", false},
        {"window.get flashWindow x 4",
         "error: window.get: x: the offset is a number: decimal, or hexadecimal after 0x: window.get flashWindow x 4\n", false},
        {"storagemap.raw Posc_Ver1.0.0d0 0 0 4 y",
         "error: storagemap.raw: y: the element size is a number: decimal, or hexadecimal after 0x: "
         "storagemap.raw Posc_Ver1.0.0d0 0 0 4 y\n",
         false},
        {"dma.addto 0x1FFFFFFFF 0 4096 1",
         "error: dma.addto: 0x1FFFFFFFF: the stream is a 32-bit number: dma.addto 0x1FFFFFFFF 0 4096 1\n", false},
        {"dma.addfrom 0 0 0x4000001",
         "error: dma.addfrom: 0x4000001: the size is a number from 0 to 67108864: dma.addfrom 0 0 0x4000001\n", false},
        {"dma.start 1 256", "error: dma.start: 256: the flag is an 8-bit number: dma.start 1 256\n", false},
        {"dma.dump 0 0 1", "error: dma.dump: 0: no buffer yet: dma.addto and dma.addfrom make them: dma.dump 0 0 1\n", false},
        {"dma.addfrom 0 0 16\ndma.dump 2 0 1\ndma.dump 1 8 9",
         "dma.addfrom 0 0 16: buffer 1, status: 0\n"
         "error: dma.dump: 2: the buffers are 1 to 1: dma.dump 2 0 1\n"
         "error: dma.dump: 9: the count from the offset is a number from 0 to 8: dma.dump 1 8 9\n",
         false},
        {"event.check 1 0x10000", "error: event.check: 0x10000: the event id is a 16-bit number: event.check 1 0x10000\n", false},
        {"gang.reserve 256 1", "error: gang.reserve: 256: the first channel is an 8-bit number: gang.reserve 256 1\n", false},
        {"routing.calc 7 44:0 35", "error: routing.calc: 44:0: a seed is TERMINAL:COST:INVERSION: routing.calc 7 44:0 35\n", false},
        {"routing.calc 7 44:0:256 35",
         "error: routing.calc: 256: a seed's inversion is an 8-bit number: routing.calc 7 44:0:256 35\n", false},
        {"routing.calc 7 44:0:0 35,",
         "error: routing.calc: 35,: an empty item in the list: items are apart by single commas: routing.calc 7 44:0:0 35,\n", false},
        {"routing.calc 7 44:0:0 35 0 5000",
         "error: routing.calc: 5000: the capacity is a number from 0 to 3276: routing.calc 7 44:0:0 35 0 5000\n", false},
        {"routing.name 70000", "error: routing.name: 70000: the size is a number from 0 to 65536: routing.name 70000\n", false},
        {"session -2", "error: session: -2: the session is a number: decimal, or hexadecimal after 0x: session -2\n", false},
        {"vantrel.readDAC 256", "error: vantrel.readDAC: 256: CH is an 8-bit number: vantrel.readDAC 256\n", false},
        {"vantrel.configureMeasureUnit 0x9 1 E8030 0",
         "error: vantrel.configureMeasureUnit: E8030: not whole bytes: two hexadecimal digits each: "
         "vantrel.configureMeasureUnit 0x9 1 E8030 0\n",
         false},
        {"vantrel.getMeasurement 0 1 65537",
         "error: vantrel.getMeasurement: 65537: SIZE is a number from 0 to 65536: vantrel.getMeasurement 0 1 65537\n", false},
        // The board's commands refuse what the board does not have.
        {"board.fpga now", "error: board.fpga: takes no arguments: board.fpga now\n", false},
        {"board.pump 1", "error: board.pump: takes STREAM BYTES or STREAM BYTES DELAY-MS: board.pump 1\n", false},
        {"board.channel 7", "error: board.channel: 7: the channel is a number from 0 to 3: board.channel 7\n", false},
        {"board.pump 9 100", "error: board.pump: 9: the stream is a number from 0 to 7: board.pump 9 100\n", false},
        {"board.pump 1 100 60001",
         "error: board.pump: 60001: the delay in milliseconds is a number from 0 to 60000: board.pump 1 100 60001\n", false},
        {"board.sink 8 0 1", "error: board.sink: 8: the stream is a number from 0 to 7: board.sink 8 0 1\n", false},
        {"board.calibration 4", "error: board.calibration: 4: the channel is a number from 0 to 3: board.calibration 4\n", false},
        {"board.iso 0x2000", "error: board.iso: 0x2000: the address is a number from 0 to 8191: board.iso 0x2000\n", false},
        {"board.iso 0x1FFF 2",
         "error: board.iso: 2: the count of words from the address is a number from 0 to 1: board.iso 0x1FFF 2\n", false},
        {"board.raise ch4 1", "error: board.raise: ch4: the block is niso, iso or ch0 to ch3: board.raise ch4 1\n", false},
        {"board.drop niso 0x10000", "error: board.drop: 0x10000: the error id is a 16-bit number: board.drop niso 0x10000\n", false},
        // A refused line does not stop the script.
        {"fly\nlevel 3\nlevel\n",
         "error: fly: unknown request (kzvorn-sim --help lists them): fly\n"
         "error: level: takes no arguments: level 3\n"
         "level: 22, status: 0\n",
         false},
        // A line holds text, spaces and tabs: a control byte is named with its column, the line
        // shown with it as \xHH; a carriage return before the newline ends the line as the newline.
        {std::string("level\0\nlevel\n", 12),
         "error: line 1: column 6: a NUL byte: a line holds text, spaces and tabs: level\\x00\nlevel: 22, status: 0\n",
         false},
        {"lev\x01" "el", "error: line 1: column 4: a control byte, 0x01: a line holds text, spaces and tabs: lev\\x01el\n", false},
        {"level # \x1B[1m", "error: line 1: column 9: a control byte, 0x1B: a line holds text, spaces and tabs: level # \\x1B[1m\n",
         false},
        {"\x7F", "error: line 1: column 1: a control byte, 0x7F: a line holds text, spaces and tabs: \\x7F\n", false},
        {"level\rlevel\r\n",
         "error: line 1: column 6: a carriage return inside the line: a line holds text, spaces and tabs: level\\x0Dlevel\n",
         false},
        {"level\f", "error: line 1: column 6: a control byte, 0x0C: a line holds text, spaces and tabs: level\\x0C\n", false},
        {"level\r\n\tlevel\t# tabs\r", "level: 22, status: 0\nlevel: 22, status: 0\n", true},
        // A line waits at most a minute: the driver's wait without limit would hold the script for ever.
        {"dma.wait 0 0 1 0xFFFFFFFF",
         "error: dma.wait: 0xFFFFFFFF: the time-out in microseconds is a number from 0 to 60000000: dma.wait 0 0 1 0xFFFFFFFF\n",
         false},
        // A line holds at most 1 MiB; a longer one stops the script there, so an endless line
        // cannot grow without bound.
        {longest + "\nlevel\n", "level: 22, status: 0\n", true},
        {longest + " \nlevel\n", "error: line 1 is longer than 1048576 bytes\n", false},
        // The carriage return of a DOS line end is part of the end, not of the line.
        {longest + "\r\nlevel\n", "level: 22, status: 0\n", true},
        {longest + "\r", "", true},
        {longest + "\r \nlevel\n", "error: line 1 is longer than 1048576 bytes\n", false},
        {longest + "\rx", "error: line 1 is longer than 1048576 bytes\n", false},
        {"level\n\n" + longest + "x", "level: 22, status: 0\nerror: line 3 is longer than 1048576 bytes\n", false},
        {sessions + "session 65\nsession 1\nlevel\n",
         sessionsOpened + "error: session: 65: a script keeps at most 64 sessions open: session 65\nsession 1: open\n"
                          "level: 22, status: 0\n",
         false},
        {buffers + "dma.addfrom 0 0 1\nlevel\n",
         buffersTaken + "error: dma.addfrom: a script keeps at most 1024 DMA buffers: dma.addfrom 0 0 1\nlevel: 22, status: 0\n",
         false},
    };
    // Among the cases, output sizes 08 and 010 are read as decimal, eight and ten, not octal: the
    // first returns 16000000, level 22 as 0x16 in little-endian, then a zero status, and the
    // second is refused by the transport. A carriage return just before the newline does not count
    // toward 1 MiB.
    for (const Case& c : cases) {
        // good starts opposite to the expected value, so a run that never sets it fails the check.
        bool good = !c.good;
        // Failure messages show only the script's first 80 bytes, which keeps the 1 MiB cases
        // readable.
        EXPECT_EQ(run(c.script, &good), c.printed) << c.script.substr(0, 80);
        EXPECT_EQ(good, c.good) << c.script.substr(0, 80);
    }
}

// The limits of a script count what it holds now: a pump that ran, a closed session and a buffer the
// driver let go give their room back. A session a reset invalidated stays reachable (its requests
// answer 0xBFFA9179) and says so, until it is closed and opened anew.
TEST_F(SimScript, LimitsCountWhatIsHeldNow) {
    ASSERT_EQ(add(), 0);
    // The text once for each number from first to last, its '#' (if any) replaced by the number.
    const auto repeated = [](int first, int last, const std::string& text) {
        // Only the first '#' is replaced: repeated(2, 3, "session #\n") gives "session 2\nsession
        // 3\n", and text without a '#' is repeated as it is.
        const size_t at = text.find('#');
        std::string lines;
        for (int n = first; n <= last; ++n)
            lines += at == std::string::npos ? text : text.substr(0, at) + std::to_string(n) + text.substr(at + 1);
        return lines;
    };
    // 1,024 one-byte buffers, streams 0 and 1 by turns: the lines, or what they print.
    const auto interleaved = [](bool printed) {
        std::string lines;
        // n runs over the odd numbers from 1 to 1023, 512 steps of two adds: stream 0 gets the odd
        // buffer numbers and stream 1 the even ones, 1,024 in all.
        for (int n = 1; n <= 1024; n += 2)
            lines += printed ? "dma.addfrom 0 0 1: buffer " + std::to_string(n) + ", status: 0\ndma.addto 1 0 1 1: buffer " +
                                   std::to_string(n + 1) + ", status: 0\n"
                             : std::string("dma.addfrom 0 0 1\ndma.addto 1 0 1 1\n");
        return lines;
    };
    // What a delayed pump prints when it is started; the lines its thread prints later are
    // filtered out below.
    const std::string pumped = "board.pump: stream 0, at most 1 bytes in 1 ms\n";
    // Reserving, adding a 4,096-byte buffer on stream 0, starting the stream and granting 4,096
    // bytes of credit give the pumps a running stream to feed.
    const std::string stream = "reserve 1\ndma.addfrom 0 0 4096\ndma.start 0 0\ndma.credits 0 4096\n";
    const std::string streamStarted =
        "reserve 1: status: 0\ndma.addfrom 0 0 4096: buffer 1, status: 0\ndma.start 0 0: status: 0\n"
        "dma.credits 0 4096: status: 0\n";
    struct Case {
        std::string script;
        std::string printed;  // without the lines the pumps' threads print
        bool good;
    };
    // In the interleaved case, clearing stream 0 frees its 512 buffers, so of the next 513 adds
    // buffers 1025 to 1536 succeed and the 513th is refused while stream 1's 512 stay held.
    const Case cases[] = {
        // 64 pumps ran, and a wait saw their bytes: a 65th is taken. 64 waiting refuse the next (their
        // delay longer than a loaded machine takes to make them in an instrumented build).
        {stream + repeated(1, 64, "board.pump 0 1 1\n") + "dma.wait 0 0 64 10000000\nboard.pump 0 1 1\n" +
             "dma.wait 0 0 65 10000000\ndma.stop 0\ndma.clear 0\n",
         streamStarted + repeated(1, 64, pumped) + "dma.wait 0 0 64 10000000: timed out: 0, status: 0\n" + pumped +
             "dma.wait 0 0 65 10000000: timed out: 0, status: 0\ndma.stop 0: status: 0\ndma.clear 0: status: 0\n",
         true},
        {repeated(1, 65, "board.pump 2 1 5000\n"),
         repeated(1, 64, "board.pump: stream 2, at most 1 bytes in 5000 ms\n") +
             "error: board.pump: 5000: a script holds at most 64 delayed pumps waiting: board.pump 2 1 5000\n",
         false},
        // 64 sessions open; one closed makes room for another.
        {repeated(2, 64, "session #\n") + "session 65\nsession.close 5\nsession 65\nsession 66\nsession 5\n",
         repeated(2, 64, "session #: open\n") +
             "error: session: 65: a script keeps at most 64 sessions open: session 65\n"
             "session.close 5: closed\nsession 65: open\n"
             "error: session: 66: a script keeps at most 64 sessions open: session 66\n"
             "error: session: 5: a script keeps at most 64 sessions open: session 5\n",
         false},
        // A reset through session 1 invalidates session 2, which says so and answers 0xBFFA9179 until
        // it is closed and opened anew; the session closed last is the one to open.
        {"session 2\nsession 1\nreset 22\nsession 2\nlevel\nsession.close 2\nlevel\nsession 2\nlevel\n"
         "session.close 2\nsession.close 2\nsession.close 3\n",
         "session 2: open\nsession 1: open\nreset 22: status: 0\nsession 2: invalidated by a reset\n"
         "level: status: 0xBFFA9179 (kStatusSessionInvalidated)\nsession.close 2: closed\n"
         "error: level: no session on smu_kzvorn: session 2 is closed or was refused (session 2 opens it): level\n"
         "session 2: open\nlevel: 22, status: 0\nsession.close 2: closed\n"
         "error: session.close: 2: session 2 is not open: session.close 2\n"
         "error: session.close: 3: session 3 is not open: session.close 3\n",
         false},
        // 1,024 buffers held; a cleared stream's buffers give their room back and are freed.
        {repeated(1, 1024, "dma.addfrom 0 0 1\n") + "dma.addfrom 0 0 1\ndma.clear 0\ndma.addfrom 0 0 1\n"
             "dma.dump 1 0 1\ndma.dump 1025 0 1\ndma.clear 0\n",
         repeated(1, 1024, "dma.addfrom 0 0 1: buffer #, status: 0\n") +
             "error: dma.addfrom: a script keeps at most 1024 DMA buffers: dma.addfrom 0 0 1\ndma.clear 0: status: 0\n"
             "dma.addfrom 0 0 1: buffer 1025, status: 0\n"
             "error: dma.dump: 1: the driver let the buffer go (its stream cleared, a reset) and it was freed: "
             "dma.dump 1 0 1\n"
             "dma.dump 1025 0 1: 00\ndma.clear 0: status: 0\n",
         false},
        // Small buffers of two streams side by side: the cleared stream's give their room back while
        // the other's stay held.
        {interleaved(false) + "dma.clear 0\n" + repeated(1, 513, "dma.addfrom 0 0 1\n") + "dma.clear 0\ndma.clear 1\n",
         interleaved(true) + "dma.clear 0: status: 0\n" + repeated(1025, 1536, "dma.addfrom 0 0 1: buffer #, status: 0\n") +
             "error: dma.addfrom: a script keeps at most 1024 DMA buffers: dma.addfrom 0 0 1\n"
             "dma.clear 0: status: 0\ndma.clear 1: status: 0\n",
         false},
        // A reset lets every buffer go.
        {"dma.addto 1 0 16 1\ndma.dump 1 0 2\nreset 22\ndma.dump 1 0 2\n",
         "dma.addto 1 0 16 1: buffer 1, status: 0\ndma.dump 1 0 2: 0001\nreset 22: status: 0\n"
         "error: dma.dump: 1: the driver let the buffer go (its stream cleared, a reset) and it was freed: dma.dump 1 0 2\n",
         false},
    };
    for (const Case& c : cases) {
        // Starts opposite to the expected flag, so a flag the run never sets is caught.
        bool good = !c.good;
        std::istringstream printed(run(c.script, &good));
        std::string mainLines;
        for (std::string line; std::getline(printed, line);)
            if (line.rfind("board.pump: stream", 0) != 0 || line.find(" moved ") == std::string::npos) mainLines += line + "\n";
        EXPECT_EQ(mainLines, c.printed) << c.script.substr(0, 80);
        EXPECT_EQ(good, c.good) << c.script.substr(0, 80);
    }
}

// The lines that show what the driver holds (the stand-in's page lists) and what the script keeps.
const std::string kHeld = "kal.dma\ndma.buffers\n";

// Checks each kal.dma listing against the dma.buffers listing after it: every page list the driver
// pins lies in one buffer the script keeps, and every buffer kept holds one of them. The printed
// text comes back without the kal.dma listings and without the buffers' addresses.
std::string heldAgainstKept(const std::string& printed) {
    struct Range {
        uint64_t begin, end;
    };
    // Page ranges the driver pins, from kal.dma, and ranges of the buffers the script keeps, from
    // dma.buffers; each is emptied when its listing starts again.
    std::vector<Range> pinned, kept;
    // Every pin must lie inside exactly one kept buffer, and every kept buffer must overlap at
    // least one pin; a 100-byte buffer at 0x10000 counts as 0x10000 to 0x11000.
    const auto check = [&] {
        for (const Range& pin : pinned)
            EXPECT_EQ(std::count_if(kept.begin(), kept.end(),
                                    [&](const Range& b) { return b.begin <= pin.begin && pin.end <= b.end; }),
                      1)
                << "a pin at 0x" << std::hex << pin.begin << " in no buffer kept\n" << printed;
        for (const Range& buffer : kept)
            EXPECT_TRUE(std::any_of(pinned.begin(), pinned.end(),
                                    [&](const Range& p) { return p.begin < buffer.end && buffer.begin < p.end; }))
                << "a buffer kept at 0x" << std::hex << buffer.begin << " that the driver does not pin\n" << printed;
    };
    enum class Listing { kNone, kPageLists, kBuffers } listing = Listing::kNone;
    std::istringstream lines(printed);
    std::string rest;
    for (std::string line; std::getline(lines, line);) {
        // Detail lines start with two spaces; any other line ends the listing in progress.
        const bool detail = line.rfind("  ", 0) == 0;
        if (listing == Listing::kPageLists && detail) {
            unsigned long long id = 0, pages = 0, address = 0;
            // A page list line gives a count of pages and an address: 2 pages at 0x20000 cover
            // 0x20000 to 0x22000. A detail line that does not parse adds nothing.
            if (std::sscanf(line.c_str(), "  page list %llu: pinned, %llu pages at 0x%llX", &id, &pages, &address) == 3)
                pinned.push_back({address, address + pages * 4096});
            // kal.dma's detail lines are left out of the returned text.
            continue;
        }
        if (listing == Listing::kBuffers && detail) {
            const size_t at = line.find(" bytes at 0x");
            // The size is the word just before " bytes at 0x", found by searching back for a space
            // from just before that phrase.
            const uint64_t size = std::stoull(line.substr(line.rfind(' ', at - 1) + 1));
            const uint64_t address = std::stoull(line.substr(at + 12), nullptr, 16);
            // Rounded up to whole 4,096-byte pages: 100 bytes becomes 4,096, and 8,192 stays
            // 8,192.
            kept.push_back({address, address + (size + 4095) / 4096 * 4096});
            // at + 6 keeps the line through " bytes" and drops " at 0x" and the address, which is
            // how the tests' expected texts are written.
            rest += line.substr(0, at + 6) + "\n";
            continue;
        }
        // A line that is not a detail closes a dma.buffers listing; only then are both sets
        // complete, so that is where they are checked.
        if (listing == Listing::kBuffers) check();
        listing = Listing::kNone;
        // The kal.dma header is left out of the text too, and starts a fresh set of pins.
        if (line.rfind("kal.dma:", 0) == 0) {
            listing = Listing::kPageLists;
            pinned.clear();
            continue;
        }
        // The dma.buffers header stays in the text and starts a fresh set of kept buffers.
        if (line.rfind("dma.buffers:", 0) == 0) {
            listing = Listing::kBuffers;
            kept.clear();
        }
        rest += line + "\n";
    }
    // A buffers listing that ends the text is checked here, since no later line closes it.
    if (listing == Listing::kBuffers) check();
    return rest;
}

// kzvorn-sim keeps a DMA buffer exactly as long as the driver holds its pages: an add refused after
// they were pinned keeps its buffer (counted in the limits) until the stream's next clear or reset,
// and a buffer is freed after the line that lets it go. A refused reset changes nothing; a session
// is opened anew only where the reset invalidated it.
TEST_F(SimScript, KeepsWhatTheDriverHolds) {
    ASSERT_EQ(add(), 0);
    // The text `count` times, each '#' in it replaced by the time's number from 1.
    const auto repeated = [](int count, const std::string& text) {
        // Every '#' is replaced by the repetition's number, counting from 1: repeated(2, "b#\n")
        // gives "b1\nb2\n".
        std::string lines;
        for (int n = 1; n <= count; ++n)
            for (const char c : text) lines += c == '#' ? std::to_string(n) : std::string(1, c);
        return lines;
    };
    const std::string letGo =
        ": the driver let the buffer go (its stream cleared, a reset) and it was freed: ";
    struct Case {
        const char* why;
        const char* failedCall;  // fails from its first call on, `failures` times
        int failures;
        std::string script;
        std::string printed;
        bool good;
    };
    // In the limits case, 1,024 adds refused at the mapping still hold their pages, so the next
    // add is refused by the script's limit until clearing stream 1 lets them all go.
    const Case cases[] = {
        {"an add refused at its mapping keeps its pages until its stream is cleared; a buffer at the next "
         "address is its own",
         "tSGL_map", 1,
         "dma.addto 1 0 8192 1\n" + kHeld + "dma.addto 3 0 4096 1\n" + kHeld + "dma.clear 3\n" + kHeld +
             "dma.dump 1 0 2\ndma.clear 1\n" + kHeld,
         "dma.addto 1 0 8192 1: status: -52000 (kStatusMemoryFull)\n"
         "dma.buffers: 1, 8192 bytes\n  a failed add's: stream 1, 8192 bytes\n"
         "dma.addto 3 0 4096 1: buffer 1, status: 0\n"
         "dma.buffers: 2, 12288 bytes\n  buffer 1: stream 3, 4096 bytes\n  a failed add's: stream 1, 8192 bytes\n"
         "dma.clear 3: status: 0\n"
         "dma.buffers: 1, 8192 bytes\n  a failed add's: stream 1, 8192 bytes\n"
         "error: dma.dump: 1" + letGo + "dma.dump 1 0 2\n"
         "dma.clear 1: status: 0\ndma.buffers: 0, 0 bytes\n",
         false},
        {"an add refused at its scatter-gather list keeps its pages through a refused reset, not an accepted one",
         "tSGL_createForPCI", 1, "dma.addfrom 0 0 4096\n" + kHeld + "reset 99\n" + kHeld + "reset 22\n" + kHeld,
         "dma.addfrom 0 0 4096: status: -52000 (kStatusMemoryFull)\n"
         "dma.buffers: 1, 4096 bytes\n  a failed add's: stream 0, 4096 bytes\n"
         "reset 99: status: -52005 (kStatusBadParameter)\n"
         "dma.buffers: 1, 4096 bytes\n  a failed add's: stream 0, 4096 bytes\n"
         "reset 22: status: 0\ndma.buffers: 0, 0 bytes\n",
         true},
        {"an add the driver took whose reply failed keeps its pages", "replicateOutboundIOControlBuffer", 1,
         "dma.addto 1 0 4096 1\n" + kHeld + "dma.clear 1\n" + kHeld,
         "transport: -51009 (KZKAL_ERR_BAD_PARAMETER)\n"
         "dma.buffers: 1, 4096 bytes\n  a failed add's: stream 1, 4096 bytes\n"
         "dma.clear 1: status: 0\ndma.buffers: 0, 0 bytes\n",
         false},
        {"refused adds count in the limits until the driver lets them go", "tSGL_map", 1024,
         repeated(1024, "dma.addto 1 0 1 1\n") + "dma.addto 3 0 1 1\ndma.clear 1\ndma.addto 3 0 1 1\n" + kHeld +
             "dma.clear 3\n" + kHeld,
         repeated(1024, "dma.addto 1 0 1 1: status: -52000 (kStatusMemoryFull)\n") +
             "error: dma.addto: a script keeps at most 1024 DMA buffers: dma.addto 3 0 1 1\n"
             "dma.clear 1: status: 0\ndma.addto 3 0 1 1: buffer 1, status: 0\n"
             "dma.buffers: 1, 1 bytes\n  buffer 1: stream 3, 1 bytes\n"
             "dma.clear 3: status: 0\ndma.buffers: 0, 0 bytes\n",
         false},
        {"a clear frees its stream's buffers after its line, the other stream's stay", nullptr, 0,
         "dma.addto 1 0 4096 1\ndma.addfrom 0 0 8192\ndma.addto 1 0 100 2\n" + kHeld + "dma.clear 1\n" + kHeld +
             "dma.dump 2 0 2\ndma.dump 3 0 2\ndma.clear 0\n" + kHeld,
         "dma.addto 1 0 4096 1: buffer 1, status: 0\ndma.addfrom 0 0 8192: buffer 2, status: 0\n"
         "dma.addto 1 0 100 2: buffer 3, status: 0\n"
         "dma.buffers: 3, 12388 bytes\n  buffer 1: stream 1, 4096 bytes\n  buffer 2: stream 0, 8192 bytes\n"
         "  buffer 3: stream 1, 100 bytes\n"
         "dma.clear 1: status: 0\ndma.buffers: 1, 8192 bytes\n  buffer 2: stream 0, 8192 bytes\n"
         "dma.dump 2 0 2: 0000\nerror: dma.dump: 3" + letGo + "dma.dump 3 0 2\n"
         "dma.clear 0: status: 0\ndma.buffers: 0, 0 bytes\n",
         false},
        {"buffers added and cleared in turn: one kept at a time, none after its clear", nullptr, 0,
         repeated(16, "dma.addto 1 0 1048576 1\n" + kHeld + "dma.clear 1\n" + kHeld),
         repeated(16, "dma.addto 1 0 1048576 1: buffer #, status: 0\n"
                      "dma.buffers: 1, 1048576 bytes\n  buffer #: stream 1, 1048576 bytes\n"
                      "dma.clear 1: status: 0\ndma.buffers: 0, 0 bytes\n"),
         true},
        {"a refused reset keeps the session, its reservation and the buffers; an accepted one opens it anew",
         nullptr, 0,
         "reserve 1\ndma.addfrom 0 0 4096\nreset 99\ndma.wait 0 0 0 0\nsession 1\n" + kHeld +
             "reset 22\ndma.wait 0 0 0 0\nsession 1\n" + kHeld,
         "reserve 1: status: 0\ndma.addfrom 0 0 4096: buffer 1, status: 0\n"
         "reset 99: status: -52005 (kStatusBadParameter)\ndma.wait 0 0 0 0: timed out: 0, status: 0\n"
         "session 1: open\ndma.buffers: 1, 4096 bytes\n  buffer 1: stream 0, 4096 bytes\n"
         "reset 22: status: 0\ndma.wait 0 0 0 0: status: 0xBFFA431A (kStatusChannelsNotReserved)\n"
         "session 1: open\ndma.buffers: 0, 0 bytes\n",
         true},
        {"an invalidated session's own reset is refused and leaves it invalidated", nullptr, 0,
         "session 2\nsession 1\nreset 22\nsession 2\nreset 22\nsession 2\nlevel\nsession.close 2\nsession 2\nlevel\n",
         "session 2: open\nsession 1: open\nreset 22: status: 0\nsession 2: invalidated by a reset\n"
         "reset 22: status: 0xBFFA9179 (kStatusSessionInvalidated)\nsession 2: invalidated by a reset\n"
         "level: status: 0xBFFA9179 (kStatusSessionInvalidated)\nsession.close 2: closed\nsession 2: open\n"
         "level: 22, status: 0\n",
         true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<kal::sim::FailKernelCall> failure;
        // Only cases that name a call arm a failure, and its object lives just for this case's
        // iteration.
        if (c.failedCall != nullptr) failure = std::make_unique<kal::sim::FailKernelCall>(c.failedCall, 1, c.failures);
        bool good = !c.good;
        // The printed text, with the kal.dma listings and the addresses stripped and the pins
        // checked against the kept buffers, must match exactly.
        EXPECT_EQ(heldAgainstKept(run(c.script, &good)), c.printed) << c.why;
        EXPECT_EQ(good, c.good) << c.why;
        if (failure != nullptr) {
            // The named call must have failed exactly as many times as the case asked, so the
            // script met every failure.
            EXPECT_EQ(failure->failures(), uint64_t(c.failures)) << c.why;
        }
        // Whatever a case left held, nothing may stay pinned once its run returns.
        EXPECT_EQ(kal::sim::dmaState().pinnedPages, 0u) << c.why;
    }
    // The script's end closes its session, whose cleanup lets its buffers go: they are freed then.
    const std::string printed = run("dma.addto 1 0 4096 1\ndma.buffers\n");
    // " bytes at 0x" is 12 characters, so at + 12 is where the buffer's hexadecimal address
    // begins.
    const size_t at = printed.find(" bytes at 0x");
    ASSERT_NE(at, std::string::npos) << printed;
    // The address must no longer be user memory once the run has returned, which shows the buffer
    // was freed.
    EXPECT_FALSE(kal::sim::isUserMemory(std::stoull(printed.substr(at + 12), nullptr, 16), 4096));
    EXPECT_EQ(kal::sim::dmaState().pinnedPages, 0u);
}

// An add with each of the driver's allocations failed in turn: what the driver pins after it is
// what the script keeps, and the script's end leaves nothing pinned that it freed.
TEST_F(SimScript, AnAddFailedAtEachAllocationKeepsWhatTheDriverPins) {
    ASSERT_EQ(add(), 0);
    kal::sim::HostCode host;
    // The driver's allocations, on whichever thread it makes them: the script's own are the host's.
    const auto failing = kzhtl_test::Sweep(kzhtl_test::kAllocation).onThreads(kzhtl_test::kEveryThread).atMost(199);
    // Each injection runs one 8,192-byte add on stream 1 with the failure armed; the callback
    // returns whether the injection was met.
    kzhtl_test::sweepInjection(failing, [&](const kzhtl_test::Injection& injection) {
        std::string printed;
        bool met;
        {
            // The failure is armed only inside this block, so the checks and the clear after it
            // run without it.
            const kzhtl_test::Injected injected(injection);
            printed = run("dma.addto 1 0 8192 1\n" + kHeld);
            met = injected.met();
        }
        // The returned text is not compared; the checks of pins against kept buffers inside the
        // call are what count here.
        heldAgainstKept(printed);
        // Any page list the driver still pins must lie in user memory, where the buffer the script
        // kept is.
        for (const kal::sim::PageListRecord& list : kal::sim::dmaState().pageLists)
            if (list.pinned) {
                EXPECT_TRUE(kal::sim::isUserMemory(list.address, list.pages * 4096));
            }
        // Clearing stream 1 must let everything go, so no page stays pinned whichever allocation
        // failed.
        run("dma.clear 1\n");
        EXPECT_EQ(kal::sim::dmaState().pinnedPages, 0u);
        return met;
    });
}

// The stand-in's log over a long script of pumps and waits, whose interrupts the driver reports,
// stays within its ring, the count of the lines dropped growing; kal.log shows both.
TEST_F(SimScript, TheLogIsARing) {
    ASSERT_EQ(add(), 0);
    // Emptying the log first makes the dropped count start with this script.
    kal::sim::clearDebugLines();
    // Stream 0 is reserved, given a buffer, started and given credit, so the pumps have a running
    // stream to deliver to.
    std::string script = "reserve 1\ndma.addfrom 0 0 4096\ndma.start 0 0\ndma.credits 0 4096\n";
    for (int checkpoint = 0; checkpoint < 3; ++checkpoint) {
        // 3,000 pump and wait pairs before each of the three kal.log lines, 9,000 pairs in all.
        for (int n = 0; n < 3000; ++n) script += "board.pump 0 0\ndma.wait 0 0 0 0\n";
        script += "kal.log\n";
    }
    script += "dma.clear 0\n";
    bool good = false;
    std::istringstream printed(run(script, &good));
    EXPECT_TRUE(good);
    unsigned long long dropped = 0;
    int logs = 0;
    for (std::string line; std::getline(printed, line);) {
        unsigned long long lines = 0, bytes = 0, ring = 0, droppedNow = 0;
        // Only lines that parse as a kal.log header with all four numbers are counted.
        if (std::sscanf(line.c_str(), "kal.log: %llu lines, %llu bytes (the ring holds %llu), %llu earlier lines dropped",
                        &lines, &bytes, &ring, &droppedNow) != 4)
            continue;
        ++logs;
        // The printed ring size must be the constant, the bytes held never above it, and the
        // dropped count never smaller than at the checkpoint before.
        EXPECT_EQ(ring, kal::sim::kDebugLogBytes);
        EXPECT_LE(bytes, ring);
        EXPECT_GE(droppedNow, dropped);
        dropped = droppedNow;
    }
    // One header for each of the three checkpoints.
    EXPECT_EQ(logs, 3);
    EXPECT_GT(dropped, 0u) << "the script printed less than the ring holds";
    // Emptied again, so the tests after this one start with an empty log.
    kal::sim::clearDebugLines();
}

// A script that cannot be read stops kzvorn-sim before the driver loads.
TEST(SimCommandLine, ScriptsThatCannotBeRead) {
    const std::string directory = ::testing::TempDir();
    const std::string missing = directory + "/no-such-script.txt";
    const std::string file = directory + "/kzvorn-sim-script.txt";
    // A one-line script that can be opened and read.
    std::FILE* written = std::fopen(file.c_str(), "w");
    ASSERT_NE(written, nullptr);
    std::fputs("level\n", written);
    std::fclose(written);
    struct Case {
        std::string name;
        bool opens;
        std::string said;
    };
    const Case cases[] = {
        {missing, false, "kzvorn-sim: cannot read " + missing + ": No such file or directory\n"},
        {directory, false, "kzvorn-sim: " + directory + " is a directory, not a script\n"},
        {file, true, ""},
    };
    for (const Case& c : cases) {
        char* text = nullptr;
        size_t size = 0;
        // open_memstream collects whatever openScript writes to err in a growing buffer.
        std::FILE* err = open_memstream(&text, &size);
        std::FILE* script = kzvornsim::openScript(c.name.c_str(), err);
        // text and size hold the collected contents only once the stream is flushed or closed.
        std::fclose(err);
        // The missing file and the directory each return null with one message; the readable file
        // returns a stream and says nothing.
        EXPECT_EQ(script != nullptr, c.opens) << c.name;
        EXPECT_EQ(std::string(text, size), c.said) << c.name;
        // The collected buffer is the caller's to free once the stream is closed.
        std::free(text);
        if (script != nullptr) std::fclose(script);
    }
    std::remove(file.c_str());
}

// --help lists every request a script can hold with its arguments.
TEST(SimCommandLine, HelpListsTheRequests) {
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    commandline::printUsage(kzvornsim::kCommandLine, out, true);
    // Closing the stream fills text and size with everything printUsage wrote.
    std::fclose(out);
    const std::string help(text, size);
    std::free(text);
    // rfind at 0 checks that the usage line comes first; each request and option below must appear
    // somewhere in the text.
    EXPECT_EQ(help.rfind("usage: kzvorn-sim [--debug] [--help] [--msi] [--fault NAME[=VALUE]]... ", 0), 0u);
    for (const char* request :
         {"  level\n", "  reset N [niso=FILE] [iso=FILE] [errors=ID,...] [package=FILE]\n", "  cooling.override MODE\n", "  ioctl CODE INPUT-HEX OUTPUT-SIZE\n", "  arm.names\n",
          "  arm.write MAP FIELD-ID VALUE [force]\n", "  arm.flushmap MAP [force]\n",
          "  storagemap.raw NAME FIELD-ID FIRST COUNT ELEMENT-SIZE\n", "  storagemap.checksum NAME\n", "  kal.dma\n",
          "  board.fpga\n", "  board.pump STREAM BYTES\n", "  window.write NAME OFFSET HEX\n", "  arm.fields MAP\n",
          "  routing.terminals\n", "  dma.streams\n", "  dma.buffers\n", "  kal.log\n", "  session N\n", "  session.close N\n", "  --msi",
          "  --fault NAME[=VALUE]", "  fpga-ready-delay=US", "  --kal-fail NAME[:NTH[:COUNT]]", "  --kal-fail-allocation N",
          "  --sgl-split page|runs|random", "  --fake-from N[-M]", "  --raise BLOCK:ID", "  sinking-reading=N",
          "follows \"=\" in the same word (--fake-from=7); \"--\" ends the options", "a longer line stops the script there"})
        EXPECT_NE(help.find(request), std::string::npos) << request;
}

}  // namespace
}  // namespace ioctltest

namespace ioctltest {
namespace {

// The error requests and board commands: raised sources show on the board, and the record's
// request answers its gate's status below the level that builds the controller.
TEST_F(SimScript, ErrorsOnTheBoardAndTheRecordRequest) {
    plan_.fakeLevels(3, kzvorn_shared::SetupLevel::kHighest, kzvorn_driver::BringUpPlan::kSucceed);
    // With every level faked, the record's request answers its gate's status,
    // kStatusFeatureNotSupported.
    ASSERT_EQ(add(), 0);
    bool good = false;
    // After board.drop the ch2 row still shows 0x904 as latched in its error mux, so dropping a
    // source does not clear what was latched; every block's manager stays disabled with latched id
    // 0x0.
    EXPECT_EQ(run("board.raise ch2 0x904\n"
                  "board.raise niso 0x227\n"
                  "board.drop ch2 0x904\n"
                  "board.errors\n"
                  "hw.errors\n"
                  "board.raise ch4 1\n",
                  &good),
              "board.raise: ch2 0x904\n"
              "board.raise: niso 0x227\n"
              "board.drop: ch2 0x904\n"
              "board.errors:\n"
              "  niso: manager disabled, latched id 0x0, error mux latched: 0x227\n"
              "  iso: manager disabled, latched id 0x0, error mux latched: none\n"
              "  ch0: manager disabled, latched id 0x0, error mux latched: none\n"
              "  ch1: manager disabled, latched id 0x0, error mux latched: none\n"
              "  ch2: manager disabled, latched id 0x0, error mux latched: 0x904\n"
              "  ch3: manager disabled, latched id 0x0, error mux latched: none\n"
              "hw.errors: status: -52002 (kStatusFeatureNotSupported)\n"
              "error: board.raise: ch4: the block is niso, iso or ch0 to ch3: board.raise ch4 1\n");
    // The refused ch4 line turns good false, while the lines before it still ran.
    EXPECT_FALSE(good);
}

}  // namespace
}  // namespace ioctltest
