// A stream's transfer lists with user buffers pinned and mapped through the kernel-layer stand-in,
// as the bridge's channel walks them.
#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>

#include "dma/fixture.h"
#include "kzhtl/failures.h"
#include "quolinTools/dma/sglController.h"

namespace dmatest {
namespace {

using kzhtl_test::Injection;
using quolintools::SGLController;

// Device-specific status codes that addBuffer reports for a zero count and for a direction the
// stream refuses; tests compare status.getCode() against them.
constexpr int64_t kCountZero = KZ_DEVICE_CODE(0xBFFA806C);
constexpr int64_t kDirectionNotAllowed = KZ_DEVICE_CODE(0xBFFA806F);

class Controller : public DMAFixture {
protected:
    void SetUp() override {
        DMAFixture::SetUp();
        // Asks for 64-bit DMA; whether configuration_ ends up wide depends on the platform, as
        // AddressingWidthReachesLinksAndData shows.
        configure(tDMAConfiguration::kDMAType64);
        pins_ = kal::sim::pinsMade();
        unpins_ = kal::sim::unpinsMade();
    }

    // Builds a tUserBuffer with a null event descriptor; the construction status stays local to
    // this helper.
    static tUserBuffer buffer(uint64_t address, uint64_t size) {
        tEventDescriptor event{nullptr};
        tStatus status;
        return tUserBuffer(event, address, size, status);
    }

    static uint64_t prepares() {
        uint64_t count = 0;
        for (const auto& sgl : kal::sim::dmaState().sgls) count += sgl.prepares;
        return count;
    }

    uint64_t pins_ = 0;
    uint64_t unpins_ = 0;
};

// One segment per page: a 3-page buffer that starts 100 bytes into a page spans 4 pages.
TEST_F(Controller, BufferAddedThreeTimesIsWalkedThreeTimes) {
    const kal::sim::SGLSplit splits[] = {kal::sim::SGLSplit::Page, kal::sim::SGLSplit::Runs,
                                         kal::sim::SGLSplit::Random};
    // Four pages give room for a buffer at offset 100 of 3 * 4096 bytes: it ends at 12388, inside
    // page 3.
    UserPages user(4);
    const std::vector<uint8_t> bytes(user.data() + 100, user.data() + 100 + 3 * 4096);
    for (kal::sim::SGLSplit split : splits) {
        SCOPED_TRACE(static_cast<int>(split));
        kal::sim::setSGLSplit(split, 7);
        // Baseline for the leak check after the controller leaves scope.
        const int64_t allocations = kal::sim::liveAllocations();
        {
            tStatus status;
            SGLController controller(configuration_, 512, SGLController::kToDevice, status);
            tUserBuffer added = buffer(user.address(100), 3 * 4096);
            // A count of 3 repeats the one buffer three times in the finite list, yet it is pinned
            // only once.
            controller.addBuffer(SGLController::kFiniteList, added, SGLController::kToDevice, 3, status);
            controller.commit(status);
            ASSERT_TRUE(status.isSuccess());
            EXPECT_EQ(kal::sim::pinsMade() - pins_, 1u);
            // Bytes 100 through 12387 touch pages 0 to 3, so four pages are pinned.
            EXPECT_EQ(kal::sim::dmaState().pinnedPages, 4u);

            const board::LinkWalk walked = walk(controller.getLists().getFinite());
            EXPECT_EQ(walked.end, board::WalkEnd::LastLink);
            std::vector<uint8_t> expected;
            for (int copy = 0; copy < 3; ++copy) expected.insert(expected.end(), bytes.begin(), bytes.end());
            EXPECT_EQ(gather(walked), expected);
            if (split == kal::sim::SGLSplit::Page) {
                // Page split: 3996 bytes to the first page end, two whole pages, then 100 bytes.
                // Three copies of four runs give 12 entries, so entry i has count run[i % 4].
                const uint32_t run[] = {4096 - 100, 4096, 4096, 100};
                ASSERT_EQ(walked.entries.size(), 12u);
                for (size_t i = 0; i < 12; ++i) EXPECT_EQ(walked.entries[i].count, run[i % 4]);
            }
            EXPECT_FALSE(controller.isBufferListEmpty());
            // Releasing unpins the single pin, however many copies the lists referenced.
            controller.releaseBuffers();
            EXPECT_TRUE(controller.isBufferListEmpty());
            EXPECT_EQ(kal::sim::unpinsMade() - unpins_, 1u);
            EXPECT_EQ(kal::sim::dmaState().pinnedPages, 0u);
        }
        // Destroying the controller must bring live allocations back to the count taken before it
        // was built.
        EXPECT_EQ(kal::sim::liveAllocations(), allocations);
        pins_ = kal::sim::pinsMade();
        unpins_ = kal::sim::unpinsMade();
    }
}

// Counts and directions first, then sizes and list kinds, all before anything is pinned.
TEST_F(Controller, RequestsRefusedBeforePinning) {
    UserPages user(1);
    uint8_t unregistered[64] = {};
    // Highest page-aligned address, 2^64 - 4096. top + 100 with 8192 bytes runs past the end of
    // the address space.
    const uint64_t top = ~uint64_t{0} - 4095;
    // allowed is the stream's direction, with 0 to the device, 1 from it and 2 either. pinned and
    // recorded say whether a pin was made and whether a record joined the buffer list. The "not
    // user memory" case shows a record can join even when the pin fails.
    const struct {
        const char* why;
        uint32_t allowed;
        uint32_t listKind;
        uint32_t direction;
        uint32_t count;
        uint64_t address;
        uint64_t size;
        int64_t code;
        bool pinned;
        bool recorded;
    } cases[] = {
        {"direction 2 even where allowed", 2, 0, 2, 1, user.address(), 64, kDirectionNotAllowed, false, false},
        {"to the device on a stream from it", 1, 0, 0, 1, user.address(), 64, kDirectionNotAllowed, false, false},
        {"from the device on a stream to it", 0, 0, 1, 1, user.address(), 64, kDirectionNotAllowed, false, false},
        {"no such direction", 2, 0, 3, 1, user.address(), 64, kDirectionNotAllowed, false, false},
        {"count 0", 1, 0, 1, 0, user.address(), 64, kCountZero, false, false},
        {"count 0 before the direction", 1, 0, 0, 0, user.address(), 64, kCountZero, false, false},
        {"no such list", 1, 2, 1, 1, user.address(), 64, nKZAPALS100::kStatusBadParameter, false, false},
        {"size 0", 1, 0, 1, 1, user.address(), 0, nKZAPALS100::kStatusBadParameter, false, false},
        {"page arithmetic wraps", 1, 0, 1, 1, user.address(100), ~uint64_t{0} - 200, nKZAPALS100::kStatusBadParameter,
         false, false},
        {"end beyond the address space", 1, 0, 1, 1, top + 100, 8192, nKZAPALS100::kStatusBadParameter, false, false},
        {"more than 2^32 pages", 1, 0, 1, 1, user.address(), uint64_t{1} << 44, nKZAPALS100::kStatusBadParameter, false,
         false},
        {"not user memory", 1, 0, 1, 1, reinterpret_cast<uint64_t>(unregistered), 64,
         nKZAPALS100::kStatusPageLockFailed, false, true},
        {"either direction allowed", 2, 1, 1, 1, user.address(), 64, 0, true, true},
        {"the stream's direction", 0, 0, 0, 2, user.address(), 64, 0, true, true},
    };
    // Each case gets its own controller. The reset at the end of the case must drop any record and
    // pin before the baseline moves on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        tStatus status;
        SGLController controller(configuration_, 512, c.allowed, status);
        tUserBuffer added = buffer(c.address, c.size);
        controller.addBuffer(c.listKind, added, c.direction, c.count, status);
        EXPECT_EQ(status.getCode(), c.code);
        EXPECT_EQ(kal::sim::pinsMade() - pins_, c.pinned ? 1u : 0u);
        EXPECT_EQ(controller.isBufferListEmpty(), !c.recorded);
        // Both lists stay empty exactly when nothing was pinned.
        EXPECT_EQ(controller.getLists().getFinite().isEmpty() && controller.getLists().getContinuous().isEmpty(),
                  !c.pinned);
        if (c.pinned) {
            // The newest SGL's direction flag follows the request's direction, 1 being from the
            // device.
            EXPECT_EQ(kal::sim::dmaState().sgls.back().fromDevice, c.direction == 1);
        }
        // The reset gets its own status, kept apart from the one carrying the case's error.
        tStatus fresh;
        controller.reset(fresh);
        EXPECT_TRUE(controller.isBufferListEmpty());
        EXPECT_EQ(kal::sim::dmaState().pinnedPages, 0u);
        pins_ = kal::sim::pinsMade();
    }
}

// A request that would take a list above its descriptor limit appends nothing; its record still
// joins the buffer list, which the next reset releases.
TEST_F(Controller, DescriptorLimitPerList) {
    UserPages user(2);
    const struct {
        uint64_t offset;  // 0: one segment, else two
        uint32_t count;
    } cases[] = {{0, 0xFFFFFFFF}, {0, 1048577}, {100, 524289}};
    for (const auto& c : cases) {
        tStatus status;
        SGLController controller(configuration_, 512, SGLController::kFromDevice, status);
        tUserBuffer added = buffer(user.address(c.offset), 4096);
        controller.addBuffer(SGLController::kContinuousList, added, SGLController::kFromDevice, c.count, status);
        EXPECT_EQ(status.getCode(), nKZAPALS100::kStatusBadParameter) << c.count;
        EXPECT_TRUE(controller.getLists().getContinuous().isEmpty());
        // The refused request still leaves its record on the buffer list.
        EXPECT_FALSE(controller.isBufferListEmpty());
    }
    // Each controller leaves scope without a reset, so the three unpins come from destruction
    // releasing the records.
    EXPECT_EQ(kal::sim::unpinsMade() - unpins_, std::size(cases));
}

// The commit table as the channel sees it.
TEST_F(Controller, CommitClosesTheListsForAStart) {
    UserPages user(2);
    const struct {
        bool finite;
        bool continuous;
    } cases[] = {{true, false}, {false, true}, {true, true}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "finite " << c.finite << ", continuous " << c.continuous);
        tStatus status;
        SGLController controller(configuration_, 512, SGLController::kEitherDirection, status);
        tUserBuffer first = buffer(user.address(), 4096);
        tUserBuffer second = buffer(user.address(4096), 4096);
        if (c.finite) controller.addBuffer(SGLController::kFiniteList, first, SGLController::kToDevice, 1, status);
        if (c.continuous)
            controller.addBuffer(SGLController::kContinuousList, second, SGLController::kToDevice, 1, status);
        // Prepare count before commit; with no buffers, commit must prepare nothing.
        const uint64_t before = prepares();
        controller.commit(status);
        ASSERT_TRUE(status.isSuccess());
        auto& finite = controller.getLists().getFinite();
        auto& continuous = controller.getLists().getContinuous();
        if (!c.finite && !c.continuous) {
            EXPECT_EQ(prepares(), before);
            // With nothing added, the header word at offset 4 of each first link stays zero.
            EXPECT_EQ(word32(*finite.getFirstLink(), 4), 0u);
            EXPECT_EQ(word32(*continuous.getFirstLink(), 4), 0u);
        } else if (!c.continuous) {
            const board::LinkWalk walked = walk(finite);
            EXPECT_EQ(walked.end, board::WalkEnd::LastLink);
            EXPECT_EQ(addresses(walked).size(), 1u);
        } else {
            // Starting at the finite list when there is one, otherwise at the continuous list. The
            // walk runs two laps and ends on Laps because the continuous list loops back on
            // itself.
            const board::LinkWalk walked = walk(c.finite ? tLinkInformation(finite) : tLinkInformation(continuous), 2);
            EXPECT_EQ(walked.end, board::WalkEnd::Laps);
            const std::vector<uint8_t> bytes = gather(walked);
            // With a finite list, its page comes first, so the ring's bytes start 4096 in.
            const size_t ringStart = c.finite ? 4096 : 0;
            // At least one full ring page must follow the start, or the loop below checks nothing.
            ASSERT_GT(bytes.size(), ringStart + 4096);
            if (c.finite) {
                EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 4096, user.data()));
            }
            for (size_t at = ringStart; at < bytes.size(); at += 4096)
                EXPECT_TRUE(std::equal(bytes.begin() + at, bytes.begin() + at + 4096, user.data() + 4096));
            // A two-link ring carries the ring-pair flag only when it is the whole transfer.
            const uint32_t ringPair = word32(*continuous.getLastLink(), 4) & 0x40000000u;
            EXPECT_EQ(ringPair != 0, !c.finite);
        }
        // finite and continuous are references into getLists(), so they show the state after the
        // reset.
        controller.reset(status);
        EXPECT_TRUE(finite.isEmpty());
        EXPECT_TRUE(continuous.isEmpty());
        EXPECT_TRUE(controller.isBufferListEmpty());
    }
}

// With 32-bit addressing every bus address the channel meets lies below 4 GiB: links and data.
TEST_F(Controller, AddressingWidthReachesLinksAndData) {
    UserPages user(8);
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "64-bit" : "32-bit");
        // The platform's answer to 64-bit DMA is set before reconfiguring. configuration_.type
        // comes out 2 when wide and 1 when not.
        board_.platform().dma64Accepted = wide;
        configure(tDMAConfiguration::kDMAType64);
        EXPECT_EQ(configuration_.type, wide ? 2u : 1u);
        tStatus status;
        SGLController controller(configuration_, 512, SGLController::kEitherDirection, status);
        tUserBuffer first = buffer(user.address(), 4 * 4096);
        tUserBuffer second = buffer(user.address(4 * 4096), 4 * 4096);
        // 20 copies of a 4-page buffer make enough descriptors to spread the finite list over more
        // than two links.
        controller.addBuffer(SGLController::kFiniteList, first, SGLController::kToDevice, 20, status);
        controller.addBuffer(SGLController::kContinuousList, second, SGLController::kToDevice, 1, status);
        controller.commit(status);
        ASSERT_TRUE(status.isSuccess());
        const board::LinkWalk walked = walk(controller.getLists().getFinite());
        uint64_t highest = 0;
        // Highest bus end touched, over link headers (address + usedLength) and data entries
        // (address + count).
        for (const board::LinkHeader& link : walked.links) highest = std::max(highest, link.address + link.usedLength);
        for (const board::LinkEntry& entry : walked.entries) highest = std::max(highest, entry.address + entry.count);
        // Everything stays at or below 4 GiB exactly when addressing is 32-bit; the wide case must
        // reach above it.
        EXPECT_EQ(highest <= k4GiB, !wide);
        EXPECT_GT(walked.links.size(), 2u);
    }
}

// Two requests on one stream: one adds buffers, one resets and commits.
TEST_F(Controller, AddAndResetFromTwoThreads) {
    UserPages user(3);
    tStatus status;
    SGLController controller(configuration_, 512, SGLController::kEitherDirection, status);
    ASSERT_TRUE(status.isSuccess());
    // 200 additions alternate list kind and direction via i % 2, with counts 1 to 3. Offsets below
    // 2000 plus 8192 bytes always stay inside the three pages.
    std::thread adder([&] {
        for (uint32_t i = 0; i < 200; ++i) {
            tStatus s;
            tUserBuffer added = buffer(user.address(i % 2000), 2 * 4096);
            controller.addBuffer(i % 2, added, i % 2, 1 + i % 3, s);
            EXPECT_TRUE(s.isSuccess());
        }
    });
    // Meanwhile this thread alternates reset and commit, and every call must still succeed.
    for (uint32_t i = 0; i < 200; ++i) {
        tStatus s;
        if (i % 2 == 0) controller.reset(s);
        else controller.commit(s);
        EXPECT_TRUE(s.isSuccess());
    }
    adder.join();
    // After the join, a final reset releases whatever was added after the last one, leaving no
    // pinned pages.
    controller.reset(status);
    EXPECT_TRUE(status.isSuccess());
    EXPECT_TRUE(controller.isBufferListEmpty());
    EXPECT_EQ(kal::sim::dmaState().pinnedPages, 0u);
}

// One failure at a time over construction, adding and committing: a clear code, nothing leaked,
// and the controller takes buffers again after a reset.
class ControllerFailures : public Controller {
protected:
    // Runs construction, two additions and a commit with the injection in force over exactly those
    // calls, then takes buffers again after a reset; the first error in `code`, and whether the
    // injection was met.
    bool run(const kzhtl_test::Injection& injection, int64_t& code) {
        // The first buffer, 100 bytes in and 8192 long, spans pages 0 to 2; the second takes page
        // 3.
        UserPages user(4);
        bool met = false;
        {
            tStatus status;
            tUserBuffer first = buffer(user.address(100), 2 * 4096);
            tUserBuffer second = buffer(user.address(3 * 4096), 4096);
            // The injection starts after the buffers exist and ends at reset(), so it covers only
            // construction, the two additions and the commit.
            std::optional<kzhtl_test::Injected> injected(std::in_place, injection);
            SGLController controller(configuration_, 512, SGLController::kToDevice, status);
            // A count of 40 over three segments asks for 120 descriptors, enough to make the
            // finite list allocate several links.
            controller.addBuffer(SGLController::kFiniteList, first, SGLController::kToDevice, 40, status);
            controller.addBuffer(SGLController::kContinuousList, second, SGLController::kToDevice, 1, status);
            controller.commit(status);
            met = injected->met();
            injected.reset();
            code = status.getCode();
            // The status is fatal exactly when the injected failure was met: each met failure
            // surfaces, and nothing else fails.
            EXPECT_EQ(met, status.isFatal());
            tStatus fresh;
            controller.reset(fresh);
            if (fresh.getCode() == nKZAPALS100::kStatusNoKernelMapping) return met;  // no mutex: unusable
            EXPECT_TRUE(fresh.isSuccess());
            EXPECT_TRUE(controller.isBufferListEmpty());
            controller.addBuffer(SGLController::kFiniteList, first, SGLController::kToDevice, 1, fresh);
            controller.commit(fresh);
            EXPECT_TRUE(fresh.isSuccess());
            // Three entries, one for each page the first buffer touches.
            EXPECT_EQ(walk(controller.getLists().getFinite()).entries.size(), 3u);
        }
        const kal::sim::DMAState state = kal::sim::dmaState();
        EXPECT_TRUE(state.pageLists.empty() && state.sgls.empty());
        return met;
    }
};

// Injected allocation failures are run through run(). Each one met must report kStatusMemoryFull,
// and at least ten must be met.
TEST_F(ControllerFailures, EveryAllocation) {
    const uint64_t failures = kzhtl_test::sweepInjection(kzhtl_test::kAllocation, [&](const Injection& injection) {
        int64_t code = 0;
        const bool met = run(injection, code);
        if (met) {
            EXPECT_EQ(code, nKZAPALS100::kStatusMemoryFull);
        }
        return met;
    });
    EXPECT_GE(failures, 10u);
}

// For each named kernel call, a met failure must surface with that call's code: a failed pin gives
// kStatusPageLockFailed, the others kStatusMemoryFull. Each call must be met at least once.
TEST_F(ControllerFailures, EveryKernelCall) {
    const struct {
        const char* name;
        int64_t code;
    } calls[] = {
        {"createMutex", nKZAPALS100::kStatusMemoryFull},
        {"tPageList_createFromAllocation", nKZAPALS100::kStatusMemoryFull},
        {"tPageList_mapToKernel", nKZAPALS100::kStatusMemoryFull},
        {"tPageList_createFromUser", nKZAPALS100::kStatusPageLockFailed},
        {"tSGL_createForPCI", nKZAPALS100::kStatusMemoryFull},
        {"tSGL_map", nKZAPALS100::kStatusMemoryFull},
    };
    for (const auto& call : calls) {
        const uint64_t failures = kzhtl_test::sweepInjection(call.name, [&](const Injection& injection) {
            int64_t code = 0;
            const bool met = run(injection, code);
            if (met) {
                EXPECT_EQ(code, call.code);
            }
            return met;
        });
        EXPECT_GT(failures, 0u) << call.name;
    }
}

}  // namespace
}  // namespace dmatest
