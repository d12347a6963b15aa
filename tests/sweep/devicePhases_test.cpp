// The device's phases with injected failures. Add device: every allocation of add device and the
// bring-up to 22, and every kernel-object creation, failed in turn. No crash, no leak, nothing
// unregistered twice (the kernel layer aborts on that); the failure is reported (add device's
// result, or the tracker at the level below the failing step) unless the driver drops it on
// purpose; the device answers the setup-level query; a reset to 22 without injection reaches 22
// with 0. Removal, delete and unload: every allocation and kernel-object creation they make failed
// in turn, after one session closed with a reserved channel and with another open across them with
// a reserved channel and a running stream over pinned pages; no crash, nothing unregistered twice,
// and the stand-in holds what it held before the load.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dma/fixture.h"
#include "kzhtl/failures.h"
#include "tolvane/fixture.h"

using namespace tolvanetest;
using kzhtl_test::Injected;
using kzhtl_test::Injection;
using kzhtl_test::kAllocation;

namespace {

constexpr uint32_t kDeviceScope = 0;
constexpr size_t kDeviceProperties = 4;

// Failures the driver drops on purpose: the run ends at level 22 with status 0.
struct Dropped {
    const char* site;
    const char* why;
};
constexpr Dropped kDropped[] = {
    {"device properties", "the start publishes what it can after the bring-up and never fails for a property: one "
                          "that cannot be appended is left out"},
};

// Which step was running when the injected failure was first met; allocates nothing, since the
// test's memory comes from the allocator a sweep fails.
struct FailedStep : BringUpObserver {
    void onBringUpStep(BringUpStep step) override {
        settle();
        running = step;
    }
    void settle() {
        if (failed == kBringUpStepCount && injected != nullptr && injected->met()) failed = running;
    }
    // The level a failure in that step leaves: a step completing a level leaves the one before,
    // a step completing none the level before it; the helper's own members, made before the first
    // step, leave level 0.
    int64_t levelLeft() const {
        if (failed == kBringUpStepCount) return 0;
        const BringUpStepRow& row = kBringUpSteps[failed];
        return row.level != kNoLevel ? row.level - 1 : levelOfStep(row.step);
    }
    const char* name() const {
        return failed == kBringUpStepCount ? "before the first step" : kBringUpSteps[failed].name;
    }
    const Injected* injected = nullptr;
    BringUpStep running = kBringUpStepCount, failed = kBringUpStepCount;
};

// What the runs of one call showed; each call's sweep must show what the table below names.
enum Outcome : unsigned {
    kDeviceRefused = 1 << 0,       // add device gives -51352
    kBringUpFailed = 1 << 1,       // the tracker holds the failure
    kSharedObjectFailed = 1 << 2,  // level 11's shared objects: level 10 without the isolated checker
    kCalibrationFailed = 1 << 3,   // level 14 reached, 15 failed
    kRoutingFailed = 1 << 4,       // level 16 reached, the routing manager released again
    kLastStepFailed = 1 << 5,      // the step after level 22: the tracker at 22 with the failure
    kOverrideRefused = 1 << 6,     // some trigger-override muxes enabled, then the rest refused
    kDroppedOnPurpose = 1 << 7,    // a site of kDropped
};
struct Expected {
    const char* call;
    unsigned outcomes;
};
constexpr Expected kExpected[] = {
    {kAllocation, kDeviceRefused | kBringUpFailed | kSharedObjectFailed | kCalibrationFailed | kRoutingFailed |
                      kLastStepFailed | kDroppedOnPurpose},
    {"createMutex", kBringUpFailed | kOverrideRefused},
    {"createSpinLock", kBringUpFailed},
    {"createNamedThread", kBringUpFailed},
    {"createDPC", kBringUpFailed},
    {"reserveInterrupt", kBringUpFailed},
};

// CI sweeps a subset of the allocations (see sweptAllocations); KZ_SWEEP_FULL=1 sweeps them all.
bool fullSweep() {
    const char* full = std::getenv("KZ_SWEEP_FULL");
    return full != nullptr && std::string(full) == "1";
}

std::vector<const char*> sweptCalls() {
    std::vector<const char*> calls{kAllocation};
    for (const char* call : kzhtl_test::kKernelObjectCreations) calls.push_back(call);
    return calls;
}

}  // namespace

class AddDevicePhase : public Tolvane, public ::testing::WithParamInterface<const char*> {
protected:
    // The allocations of add device's thread that the sweep fails.
    std::vector<bool> sweptAllocations();
    // After a run: the device answers the setup-level query with the level it reached, and a
    // reset to 22 without injection reaches 22 with 0.
    void answersAndResetsTo22(uint64_t run);

    // The writes of the trigger-override controllers that enable (0x10000000) or disable
    // (0x20000000) a mux.
    size_t writesOf(uint32_t value) {
        size_t count = 0;
        for (const board::PortAccess& a : blocks_.nonIsolatedFpga.isolatedLink().log())
            count += a.write && a.address >= 0x1000 && a.value == value;
        return count;
    }

    // One run, which adds what it showed to `outcomes`: whether it met its failure.
    bool attempt(const Injection& injection, FailedStep& observer, unsigned& outcomes) {
        blocks_.nonIsolatedFpga.isolatedLink().clearLog();
        observer.running = observer.failed = kBringUpStepCount;
        int32_t result;
        bool met;
        {
            const Injected injected(injection);
            observer.injected = &injected;
            result = add();
            met = injected.met();
            observer.settle();
            observer.injected = nullptr;
        }
        const size_t enabled = writesOf(0x10000000);
        if (result != 0) {
            EXPECT_EQ(result, KZKAL_ERR_MEMORY_FULL) << injection;
            EXPECT_EQ(device(), nullptr) << injection;
            EXPECT_TRUE(met) << injection << ": refused without a failure";
            outcomes |= kDeviceRefused;
        } else if (tracker().status.code != 0) {
            EXPECT_TRUE(met) << injection << ": the bring-up failed without a failure";
            const auto reached = tracker().reached;
            EXPECT_EQ(reached, observer.levelLeft()) << injection << ": " << observer.name();
            // Level 14's failures (its deferred calls, the work queue's thread, the bridge
            // interrupt's reservation) are whatever the kernel layer answered.
            if (observer.failed == kStepDMAObjects && injection.call != kAllocation)
                EXPECT_TRUE(tracker().status.isFatal()) << injection;
            else
                EXPECT_EQ(tracker().status.code, -52000) << injection << ": " << observer.name();
            outcomes |= kBringUpFailed;
            if (observer.failed == kStepChargeBalanceOffset) outcomes |= kLastStepFailed;
            if (reached == 14) outcomes |= kCalibrationFailed;
            if (reached == 16) {
                // Whatever was made before the failure was released again: no manager to hand out.
                EXPECT_EQ(device()->getHelper()->getRoutingResourcesManager(), nullptr) << injection;
                outcomes |= kRoutingFailed;
            }
            TolvaneHelper* helper = device()->getHelper();
            IsolatedObjects* objects = helper != nullptr ? helper->getIsolatedObjects() : nullptr;
            if (objects != nullptr && objects->getChannelGangingController() != nullptr &&
                objects->getCalibrationDispatcher() == nullptr) {
                EXPECT_EQ(reached, 10) << injection;
                // Only the all-channel checker may have joined levels 3 and 5's four.
                kdut::HardwareStateCheckerComposite& checkers = *helper->getHardwareStateCheckers();
                HardwareErrorCheckers* errorCheckers = objects->getHardwareErrorCheckers();
                const bool allChannels = errorCheckers != nullptr && checkers.contains(&errorCheckers->allChannels());
                EXPECT_EQ(checkers.size(), allChannels ? 5u : 4u) << injection;
                outcomes |= kSharedObjectFailed;
            }
            if (enabled > 0 && enabled < 16) {
                EXPECT_EQ(reached, 10) << injection;
                outcomes |= kOverrideRefused;
            }
        } else {
            EXPECT_EQ(tracker().reached, 22) << injection;
            if (met) {
                // Dropped on purpose: the device property that could not be appended is left out.
                EXPECT_LT(kal::sim::liveProperties(kDeviceScope, &function_->record).size(), kDeviceProperties)
                    << injection << " met in " << kal::sim::injectedCallSite()
                    << " and reported nowhere, yet no site of the drop list (" << kDropped[0].site << ") lost it";
                outcomes |= kDroppedOnPurpose;
            }
        }
        // The teardown (the reset's, or a refused add device's) disables every mux enabled.
        if (device() != nullptr) answersAndResetsTo22(injection.nth);
        EXPECT_EQ(writesOf(0x20000000), enabled) << injection;
        if (device() != nullptr) {
            kernel_.removeDevice(*function_);
            kernel_.deleteDevice(*function_);
        }
        return met;
    }
};

void AddDevicePhase::answersAndResetsTo22(uint64_t run) {
    kal::sim::Session session = kernel_.open("smu_kzvorn");
    uint32_t level = 0;
    EXPECT_EQ(levelRequest(session, &level), 0) << run;
    EXPECT_EQ(level, uint32_t(tracker().reached)) << run;
    EXPECT_EQ(resetRequest(session, 22), 0) << run;
    EXPECT_EQ(tracker().reached, 22) << run;
}

// A whole bring-up to 22 makes some 800 allocations on add device's thread, and each run here
// repeats it twice (the injected one and the reset after it). CI fails every fourth allocation,
// and the first and last of every step and all of those around the bring-up (add device's own,
// the helper's members, the properties published after it), whatever the stride skips. Index nth
// is true when allocation nth is failed; the one past the last always is.
std::vector<bool> AddDevicePhase::sweptAllocations() {
    constexpr uint64_t kStride = 4;
    // Allocates nothing itself: the test's memory comes from the same allocator.
    struct StepStarts : BringUpObserver {
        void onBringUpStep(BringUpStep step) override {
            if (count != nullptr) starts[steps++] = count->counted();
        }
        const kal::sim::FailAllocations* count = nullptr;
        uint64_t starts[kBringUpStepCount] = {};
        size_t steps = 0;
    } observer;
    BringUpObserver* const previous = plan_.observer;
    plan_.observer = &observer;
    uint64_t total;
    {
        kal::sim::FailAllocations count(UINT64_MAX);
        observer.count = &count;
        EXPECT_EQ(add(), 0);
        total = count.counted();
        observer.count = nullptr;
    }
    EXPECT_EQ(observer.steps, size_t(kBringUpStepCount));
    kernel_.removeDevice(*function_);
    kernel_.deleteDevice(*function_);
    plan_.observer = previous;
    std::vector<bool> swept(total + 2, false);
    const uint64_t firstStep = observer.starts[0], lastStep = observer.starts[observer.steps - 1];
    for (uint64_t nth = 1; nth <= total + 1; ++nth)
        swept[nth] = fullSweep() || (nth - 1) % kStride == 0 || nth <= firstStep || nth > lastStep;
    // A step's allocations are those after its start up to the next step's.
    for (size_t i = 0; i + 1 < observer.steps; ++i)
        if (observer.starts[i + 1] > observer.starts[i])
            swept[observer.starts[i] + 1] = swept[observer.starts[i + 1]] = true;
    size_t runs = 0;
    for (bool run : swept) runs += run;
    std::printf("add device makes %llu allocations; %zu of them failed in turn\n",
                static_cast<unsigned long long>(total), runs - 1);
    return swept;
}

TEST_P(AddDevicePhase, EachFailsInTurn) {
    const char* const call = GetParam();
    FailedStep observer;
    plan_.observer = &observer;
    std::vector<bool> swept;
    if (call == kAllocation) swept = sweptAllocations();
    plan_.observer = &observer;
    unsigned outcomes = 0;
    const uint64_t met = kzhtl_test::sweepInjection(
        kzhtl_test::Sweep(call).only([&](uint64_t nth) { return nth >= swept.size() || swept[nth]; }),
        [&](const Injection& injection) { return attempt(injection, observer, outcomes); });
    std::printf("add device, %s: %llu runs met their failure\n", call, static_cast<unsigned long long>(met));
    unsigned expected = 0;
    for (const Expected& e : kExpected)
        if (std::string(e.call) == call) expected = e.outcomes;
    EXPECT_EQ(outcomes & expected, expected) << call << ": outcomes 0x" << std::hex << outcomes << ", expected 0x"
                                             << expected;
}

INSTANTIATE_TEST_SUITE_P(Calls, AddDevicePhase, ::testing::ValuesIn(sweptCalls()),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

class RemovalPhase : public Tolvane, public ::testing::WithParamInterface<const char*> {
protected:
    int64_t reserve(kal::sim::Session& session, uint64_t channels) {
        return requests::status<requests::kdut_reserveResources>(session, {channels, 0, 0});
    }
    // A continuous stream over the caller's pages, running: its pages pinned, its lists mapped.
    int64_t runStream(kal::sim::Session& session, uint32_t stream, const dmatest::UserPages& user) {
        constexpr uint32_t kContinuous = 1;
        const int64_t added = requests::status<requests::quolinTools_addTransferFromDevice>(
            session, {stream, kContinuous, user.address(), user.size(), 0, 0});
        if (added != 0) return added;
        return requests::status<requests::quolinTools_startDMA>(session, {stream, 1, {}, 0});
    }
};

TEST_P(RemovalPhase, EachFailsInTurn) {
    const char* const call = GetParam();
    // The teardown's observer would allocate while allocations fail.
    plan_.observer = nullptr;
    dmatest::UserPages user(2);
    kernel_.unload();
    // Each run starts unloaded: the sweep's leak check holds the stand-in to what it held before
    // the load.
    const uint64_t met = kzhtl_test::sweepInjection(
        call, [&](const Injection& injection) {
            EXPECT_EQ(kernel_.load(), 0) << injection;
            EXPECT_EQ(add(), 0) << injection;
            {
                // Closed before the removal, its reservation released by the cleanup.
                kal::sim::Session closed = kernel_.open("smu_kzvorn");
                EXPECT_EQ(reserve(closed, 0x1), 0) << injection;
            }
            // Open across the removal, as a kernel leaves it: closed before the device is deleted.
            kal::sim::Session kept = kernel_.open("smu_kzvorn");
            EXPECT_EQ(reserve(kept, 0x2), 0) << injection;
            EXPECT_EQ(runStream(kept, 2, user), 0) << injection;
            const Injected injected(injection);
            kernel_.removeDevice(*function_);
            kept.close();
            kernel_.deleteDevice(*function_);
            kernel_.unload();
            return injected.met();
        });
    std::printf("removal, %s: %llu runs met their failure\n", call, static_cast<unsigned long long>(met));
}

INSTANTIATE_TEST_SUITE_P(Calls, RemovalPhase, ::testing::ValuesIn(sweptCalls()),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
