// The non-isolated board's error mux, error manager and error controller against the board's
// occurrence hardware, and the tables they translate with.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/nisoOccurrence.h"
#include "kal/sim/clock.h"
#include "kal/sim/faults.h"
#include "kzhtl/failures.h"
#include "kzvorn_driver_codegen/errorMaps.h"
#include "kzvorn_regMaps/fixture.h"
#include "vantrel_shared/occurrenceErrorController.h"
#include "vantrel_shared/statusCodes.h"

namespace {

using armtest::Access;
using armtest::W;
using kzvorn_regmaps::tTolvaneNisoFpgaRegMap;
using nKZAPALS100::tStatus;
using namespace vantrel_shared;

// Reinterprets a 32-bit status pattern as signed and then widens it, so a code with the top bit
// set, such as 0xBFFA4688, compares equal to the negative int64_t that tStatus::code holds.
constexpr int64_t code(uint32_t hex) { return int64_t(int32_t(hex)); }

// A board fixture built around one status, st. Members initialise in declaration order, so the
// register map and input map exist before the constructor hands them to the mux and manager
// factories.
struct ErrorHardware : kzmaps::NisoBoard {
    tTolvaneNisoFpgaRegMap map{&block, st, 0, 0, 0xFFFFFFFF};
    kzvorn_driver::NisoBoardErrorMuxInputMap inputs{st};
    kzvorn_driver_codegen::ErrorMap errors{st};
    kzhtl::SharedPtr<OccurrenceMuxInterface> mux;
    kzhtl::SharedPtr<ErrorManagerInterface> manager;

    ErrorHardware() {
        // The input count is narrowed to uint8_t; the 43 positions checked in Maps fit.
        mux.reset(kzvorn_driver::newNisoBoardErrorMux(map, uint8_t(inputs.getInputCount()), st), st);
        manager.reset(kzvorn_driver::newNisoBoardErrorManager(map, st), st);
        // Every case assumes building the mux and manager left st clean.
        EXPECT_EQ(st.code, 0);
    }
    // Each controller holds the fixture's shared mux and manager and raw pointers to its two maps,
    // so it must not outlive the fixture.
    OccurrenceErrorController controller() { return OccurrenceErrorController(manager, mux, &inputs, &errors); }
    // An error source latches while the board's manager runs.
    void latch(std::initializer_list<uint16_t> ids) {
        // Configuring the manager with 1 lets the raised ids latch. Clearing the log afterwards
        // keeps these setup accesses out of what seen() and reads() later count.
        fpga().errorManager().configure(1);
        for (uint16_t id : ids) fpga().raiseError(id);
        board.log().clear();
    }
    // seen(false) supplies the accesses counted as reads, while seen(true) is what the cases
    // compare with their expected writes.
    size_t reads() const { return seen(false).size(); }
    // Built as an object, one board for each case of a table.
    void TestBody() override {}
};

// Each case acts on a fresh board and names the writes it must make and what it must answer.
struct MuxCase {
    std::string name;
    // Runs the case on a fresh board and returns one number compared with result; several values
    // are packed into it where needed.
    std::function<uint64_t(ErrorHardware&, tStatus&)> act;
    // Empty for the getLatchedInputs case, whose 43 selecting writes are checked by the loop
    // instead.
    std::vector<Access> writes;
    uint64_t result;
    size_t reads;
};

TEST(ErrorMux, CasesAgainstTheBoard) {
    const std::vector<MuxCase> cases = {
        {"enableInput twice writes twice",
         [](ErrorHardware& f, tStatus& s) {
             // No shadow caching suppresses the repeat, so two identical words reach 0x70. The
             // position sits at bit 16 as in the selecting writes (5 gives 0x50000), and
             // 0x10000000 marks an enable.
             f.mux->enableInput(5, s);
             f.mux->enableInput(5, s);
             return uint64_t(f.fpga().errorMux().enabled(5));
         },
         {W(0x70, 32, 0x10050000), W(0x70, 32, 0x10050000)}, 1, 0},
        {"disableInput of the last position",
         [](ErrorHardware& f, tStatus& s) {
             // Position 42 gives 0x2A0000, and 0x20000000 marks a disable, so the word is
             // 0x202A0000.
             f.mux->disableInput(42, s);
             return uint64_t(f.fpga().errorMux().enabled(42));
         },
         {W(0x70, 32, 0x202A0000)}, 0, 0},
        // The selecting word is written even for position 0 on a clean shadow; without it the status
        // would describe input 5 and answer true.
        {"isInputLatched(0) right after enableInput(5) selects position 0",
         [](ErrorHardware& f, tStatus& s) {
             f.latch({0x205});
             f.mux->enableInput(5, s);
             return uint64_t(f.mux->isInputLatched(0, s));
         },
         {W(0x70, 32, 0x10050000), W(0x70, 32, 0x00000000)}, 0, 1},
        {"getLatchedInputs appends in position order",
         [](ErrorHardware& f, tStatus& s) {
             // Ids are latched out of order; the result shows them in position order, 0x200
             // (position 0) before 0x227 (position 42).
             f.latch({0x227, 0x200});
             kzhtl::Vector<uint16_t> ids;
             // The pre-filled 0x999 proves the call appends rather than replacing the vector.
             ids.push_back(0x999, s);
             f.mux->getLatchedInputs(ids, s);
             EXPECT_EQ(ids.size(), 3u);
             // Packs three 16-bit ids into 48 bits: 0x999<<32 | 0x200<<16 | 0x227 =
             // 0x999'0200'0227.
             return uint64_t(ids[0]) << 32 | uint64_t(ids[1]) << 16 | ids[2];
         },
         {}, 0x999'0200'0227, 43 + 2},
        {"readErrorStatus keeps bits 0-11",
         [](ErrorHardware& f, tStatus& s) {
             // With the stuck id 0xF20D, masking to bits 0-11 leaves 0xF20D & 0xFFF = 0x20D.
             f.fpga().errorManager().setStuckId(0xF20D);
             return uint64_t(f.manager->readErrorStatus(s));
         },
         {}, 0x20D, 1},
        {"enable and disable strobe on every call",
         [](ErrorHardware& f, tStatus& s) {
             // Enable writes 1 and disable writes 2 to 0x10 on every call, with no check of the
             // current state; the last call leaves the manager off.
             f.manager->enable(s);
             f.manager->enable(s);
             f.manager->disable(s);
             return uint64_t(f.fpga().errorManager().isEnabled());
         },
         {W(0x10, 32, 1), W(0x10, 32, 1), W(0x10, 32, 2)}, 0, 0},
        {"clearAllLatched strobes bit 10",
         [](ErrorHardware& f, tStatus& s) {
             f.latch({0x203});
             f.mux->clearAllLatched(s);
             return uint64_t(f.fpga().errorMux().latched(3));
         },
         {W(0x70, 32, 0x400)}, 0, 0},
    };
    for (const MuxCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case keeps one case's latches and log out of the next.
        ErrorHardware f;
        tStatus s;
        const uint64_t result = c.act(f, s);
        EXPECT_EQ(s.code, 0);
        EXPECT_EQ(result, c.result);
        std::vector<Access> writes = f.seen(true);
        // rfind(prefix, 0) == 0 is a prefix test on the case name.
        if (c.name.rfind("getLatchedInputs", 0) == 0) {
            // One selecting write per position, in order.
            ASSERT_EQ(writes.size(), 43u);
            for (unsigned p = 0; p < 43; ++p) EXPECT_EQ(writes[p], W(0x70, 32, uint64_t(p) << 16));
        } else {
            EXPECT_EQ(writes, c.writes);
        }
        EXPECT_EQ(f.reads(), c.reads);
    }
}

TEST(ErrorMux, NoInputsOrAnIncomingErrorTouchNothing) {
    ErrorHardware f;
    // A mux built with zero inputs has no positions to select, so collecting makes no access at
    // all.
    kzvorn_driver::NisoBoardErrorMux empty(f.map.OccurrenceMuxConfig0(), f.map.OccurrenceMuxStatus0(), 0);
    kzhtl::Vector<uint16_t> ids;
    empty.getLatchedInputs(ids, f.st);
    EXPECT_EQ(ids.size(), 0u);
    EXPECT_TRUE(f.seen().empty());

    f.latch({0x200, 0x20D});
    // Moves only the shadow, so the later comparison shows that no call under a failed status
    // rewrote it.
    f.map.OccurrenceMuxConfig0().setOccurrenceMuxPosition(7, f.st);
    const uint64_t configShadow = f.map.OccurrenceMuxConfig0().getShadow();
    // Every call from here on receives a status already set to -9; each must return without
    // touching the board, yield false or 0 where it returns a value, and leave -9 in place.
    tStatus failed;
    KZ_SET_CODE(failed, -9);
    f.mux->enableInput(1, failed);
    f.mux->disableInput(1, failed);
    EXPECT_FALSE(f.mux->isInputLatched(0, failed));
    f.mux->getLatchedInputs(ids, failed);
    f.mux->clearAllLatched(failed);
    f.manager->enable(failed);
    f.manager->disable(failed);
    EXPECT_EQ(f.manager->readErrorStatus(failed), 0u);
    auto controller = f.controller();
    kzhtl::Vector<uint64_t> entries;
    entries.push_back(0x227, f.st);
    controller.disableErrors(entries, failed);
    controller.enableErrorManager(failed);
    controller.checkForErrors(failed);
    controller.clearErrors(failed);
    EXPECT_EQ(failed.code, -9);
    EXPECT_EQ(ids.size(), 0u);
    EXPECT_TRUE(f.seen().empty());
    EXPECT_EQ(f.map.OccurrenceMuxConfig0().getShadow(), configShadow);
}

TEST(ErrorController, DisableErrorsTakesTheLowSixteenBitsOfKnownIds) {
    ErrorHardware f;
    auto controller = f.controller();
    kzhtl::Vector<uint64_t> entries;
    // An empty list makes no access.
    controller.disableErrors(entries, f.st);
    EXPECT_TRUE(f.seen().empty());
    // 0x227 maps to position 42. 0x10F is not an input and is skipped without failing, which is
    // why four entries give three writes. 0x10200 and the all-ones-high entry reduce to 0x200 and
    // 0x203, positions 0 and 3.
    for (uint64_t e : {0x227ull, 0x10Full, 0x10200ull, 0xFFFF'FFFF'FFFF'0203ull}) entries.push_back(e, f.st);
    controller.disableErrors(entries, f.st);
    EXPECT_EQ(f.st.code, 0);
    EXPECT_EQ(f.seen(true),
              (std::vector<Access>{W(0x70, 32, 0x202A0000), W(0x70, 32, 0x20000000), W(0x70, 32, 0x20030000)}));
    EXPECT_FALSE(f.fpga().errorMux().enabled(0));
    EXPECT_FALSE(f.fpga().errorMux().enabled(42));
}

TEST(ErrorController, EnableErrorManagerWaitsForTheLatchToClearAndEnablesAnyway) {
    {
        ErrorHardware f;
        auto controller = f.controller();
        controller.enableErrorManager(f.st);
        EXPECT_EQ(f.st.code, 0);
        EXPECT_EQ(f.seen(true), (std::vector<Access>{W(0x10, 32, 1)}));
        EXPECT_TRUE(f.fpga().errorManager().isEnabled());
    }
    ErrorHardware f;
    // A stuck id keeps the latch set, so the wait never sees it clear.
    f.fpga().errorManager().setStuckId(0x20D);
    auto controller = f.controller();
    const uint64_t start = kal::sim::clock().nowUs();
    controller.enableErrorManager(f.st);
    // After the wait, which the simulated clock shows lasting at least 2,000,000 µs, the status
    // carries 0xBFFA4688, yet the single enable write is still made and the manager ends up
    // enabled.
    EXPECT_EQ(f.st.code, code(0xBFFA4688));
    EXPECT_GE(kal::sim::clock().nowUs() - start, 2000000u);
    EXPECT_EQ(f.seen(true), (std::vector<Access>{W(0x10, 32, 1)}));
    EXPECT_TRUE(f.fpga().errorManager().isEnabled());
}

TEST(ErrorController, CheckForErrorsTurnsTheLatchedIdIntoItsCode) {
    struct Case {
        uint16_t latched;
        int64_t expected;
    };
    // 0x202 translates to 0xBFFA468B, the same code getStatusForId gives for an id the table
    // lacks. A zero status raises no error.
    for (const Case& c : {Case{0x20D, code(0xBFFA4094)}, Case{0x21D, code(0xBFFA40B4)},
                          Case{0x202, code(0xBFFA468B)}, Case{0, 0}}) {
        SCOPED_TRACE(c.latched);
        ErrorHardware f;
        if (c.latched != 0) f.latch({c.latched});
        auto controller = f.controller();
        EXPECT_EQ(controller.readErrorStatus(f.st), c.latched);
        controller.checkForErrors(f.st);
        EXPECT_EQ(f.st.code, c.expected);
        // Checking only reads; it never writes.
        EXPECT_TRUE(f.seen(true).empty());
    }
}

TEST(ErrorController, ClearErrorsClearsTheLatchesThenRestartsTheManager) {
    ErrorHardware f;
    f.latch({0x20D, 0x227});
    auto controller = f.controller();
    kzhtl::Vector<uint16_t> ids;
    controller.getLatchedInputs(ids, f.st);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], 0x20D);
    EXPECT_EQ(ids[1], 0x227);
    // Drops the selecting writes made by getLatchedInputs so that only clearErrors' writes are
    // compared.
    f.board.log().clear();
    controller.clearErrors(f.st);
    EXPECT_EQ(f.st.code, 0);
    // The order is the clear strobe on 0x70, then disable (2) and enable (1) on 0x10, after which
    // the status reads 0.
    EXPECT_EQ(f.seen(true), (std::vector<Access>{W(0x70, 32, 0x400), W(0x10, 32, 2), W(0x10, 32, 1)}));
    EXPECT_EQ(controller.readErrorStatus(f.st), 0u);
    EXPECT_FALSE(f.fpga().errorMux().latched(24));
}

TEST(Maps, LookupsAsTheTablesGiveThem) {
    tStatus st;
    kzvorn_driver::NisoBoardErrorMuxInputMap inputs(st);
    kzvorn_driver_codegen::ErrorMap errors(st);
    ASSERT_EQ(st.code, 0);
    // Valid positions therefore run from 0 to 42, so position 43 below is out of range.
    EXPECT_EQ(inputs.getInputCount(), 43u);

    struct Case {
        const char* name;
        std::function<uint64_t(tStatus&)> lookup;
        uint64_t result;
        int64_t status;
    };
    const std::vector<Case> cases = {
        {"0x227 is the last position", [&](tStatus& s) { return inputs.getInputForId(0x227, s); }, 42, 0},
        {"0x22B is not an input", [&](tStatus& s) { return inputs.getInputForId(0x22B, s); }, 0, code(0xBFFA4300)},
        {"position 0", [&](tStatus& s) { return inputs.getIdForInput(0, s); }, 0x200, 0},
        {"position 43", [&](tStatus& s) { return inputs.getIdForInput(43, s); }, 0, code(0xBFFA4300)},
        {"containsId", [&](tStatus& s) { return inputs.containsId(0x213, s); }, 1, 0},
        {"containsId on an error",
         [&](tStatus& s) {
             // A status that has already failed makes containsId answer 0 and leaves -9 untouched.
             KZ_SET_CODE(s, -9);
             return inputs.containsId(0x200, s);
         },
         0, -9},
        {"0x905's code", [&](tStatus&) { return uint32_t(errors.getStatusForId(0x905)); }, 0xBFFA40B3, 0},
        {"0xBFFA40B3's id", [&](tStatus&) { return errors.getIdForStatus(int32_t(0xBFFA40B3)); }, 0x901, 0},
        {"0xBFFA400A's id", [&](tStatus&) { return errors.getIdForStatus(int32_t(0xBFFA400A)); }, 0x10D, 0},
        {"0x900 has no code", [&](tStatus&) { return errors.containsId(0x900); }, 0, 0},
        {"an absent id", [&](tStatus&) { return uint32_t(errors.getStatusForId(0x900)); }, 0xBFFA468B, 0},
        {"an absent code", [&](tStatus&) { return errors.getIdForStatus(-1); }, 0, 0},
        {"seven codes", [&](tStatus&) { return errors.statusCount(); }, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tStatus s;
        EXPECT_EQ(c.lookup(s), c.result);
        EXPECT_EQ(s.code, c.status);
    }
}

// Each allocation failed in turn until building succeeds: each failure is -52000 and leaks nothing.
TEST(Maps, AllocationFailuresGiveOutOfMemoryAndLeakNothing) {
    // Builds each map alone under the sweep, capped at 998 attempts.
    const kzhtl_test::Sweep sweep = kzhtl_test::Sweep().atMost(998);
    kzhtl_test::sweepStatus(sweep, [](tStatus& st) { kzvorn_driver::NisoBoardErrorMuxInputMap inputs(st); });
    kzhtl_test::sweepStatus(sweep, [](tStatus& st) { kzvorn_driver_codegen::ErrorMap errors(st); });
}

}  // namespace
