/*
 * Tests of the device's life cycle on the simulated kernel: resets to a target level and how they
 * invalidate open sessions, reading the reset record from caller memory, a failed bring-up,
 * closing a session with its cleanup operations and reservations, failures inside open, removal,
 * power-down, and stop and start. Most tests use the LifeCycle fixture, which brings the device up
 * to level 22 before each test. The tests that check waiting follow one pattern. The test thread
 * holds an IO reference and starts the blocking call on a second thread. It checks after 50 ms
 * that the call has not returned, then releases the reference and joins.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "kal/sim/user.h"
#include "kzapalcodegen/driverEntry.h"
#include "kzhtl/failures.h"
#include "tolvane/fixture.h"

using namespace tolvanetest;
using kzhtl_test::Injected;
using kzhtl_test::Injection;

namespace {

// A cleanup operation that appends its name to a shared log when run, so a test can see which
// operations ran and in what order. The log is held by reference and must outlive the operation.
// The status is never touched.
struct Operation : kdut::CleanupOperationInterface {
    Operation(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
    void cleanup(tStatus& status) override { log_.push_back(name_); }
    std::vector<std::string>& log_;
    std::string name_;
};

class LifeCycle : public Tolvane {
protected:
    // Only the levels from 3 to 22 are faked as succeeding. Levels 1 and 2 still run, which is why
    // the first test can look for what they built.
    void SetUp() override {
        Tolvane::SetUp();
        plan_.fakeLevels(3, 22, BringUpPlan::kSucceed);
        ASSERT_EQ(add(), 0);
        ASSERT_EQ(tracker().reached, 22);
    }
    // A nonzero open result is recorded as a test failure, but the session is still returned so
    // the test goes on.
    kal::sim::Session open() {
        int32_t result = 0;
        kal::sim::Session session = kernel_.open("smu_kzvorn", &result);
        EXPECT_EQ(result, 0);
        return session;
    }
};

}  // namespace

TEST_F(LifeCycle, AResetReachesItsTargetAndInvalidatesEveryOpenSession) {
    kal::sim::Session first = open();
    // A reset to a target below 22 answers -52010, the same code that admit gives for a level
    // above the one reached.
    EXPECT_EQ(reset(first, 1), -52010);
    EXPECT_EQ(tracker().reached, 1);
    ASSERT_NE(device()->getHelper(), nullptr);
    // Level 1 built the ARM dispatcher, and the model name would only have come from level 2.
    EXPECT_NE(device()->getHelper()->getARMDispatcher(), nullptr) << "level 1: the registries";
    EXPECT_EQ(device()->getHelper()->getModelName(), nullptr) << "level 2 did not run";

    kal::sim::Session second = open();
    EXPECT_EQ(admit(second, 1), 0);
    EXPECT_EQ(admit(second, 2), -52010);
    // The reset invalidated the session that asked for it. Every request from that session now
    // fails with kInvalidated at any level. A second reset from it does not run either, since
    // reached stays at 1.
    EXPECT_EQ(admit(first, 0), kInvalidated) << "even at level 0";
    EXPECT_EQ(reset(first, 22), kInvalidated) << "a second reset from the same session";
    EXPECT_EQ(tracker().reached, 1);

    EXPECT_EQ(reset(second, 0), -52010);
    EXPECT_EQ(tracker().reached, 0);
    EXPECT_EQ(device()->getHelper(), nullptr) << "a reset to level 0 makes no helper";

    kal::sim::Session third = open();
    // Level 0 admits nothing above 0. A reset to 22 from a fresh session brings the device fully
    // back.
    EXPECT_EQ(admit(third, 1), -52010);
    EXPECT_EQ(reset(third, 22), 0);
    EXPECT_EQ(tracker().reached, 22);
}

TEST_F(LifeCycle, AResetRecordIsReadFromTheCallersMemory) {
    kal::sim::Session session = open();
    kzvorn_driver_codegen::CustomResetParameters record = {};
    // A subroutine count of 2^32 is refused with -52003.
    record.subroutineCount = uint64_t(1) << 32;
    {
        // The record counts as the caller's memory only inside this block. After the block, the
        // same address is refused with -52005. Either refusal leaves the device at level 0 with no
        // helper.
        kal::sim::UserMemory user(&record, sizeof(record));
        EXPECT_EQ(reset(session, 22, reinterpret_cast<uint64_t>(&record)), -52003);
    }
    EXPECT_EQ(device()->getHelper(), nullptr);
    EXPECT_EQ(tracker().reached, 0);

    kal::sim::Session again = open();
    EXPECT_EQ(reset(again, 22, reinterpret_cast<uint64_t>(&record)), -52005) << "not the caller's memory";
    EXPECT_EQ(device()->getHelper(), nullptr);
    EXPECT_EQ(tracker().reached, 0);
}

// A failure at level N leaves the device at N-1 with that failure: what N-1 built is served.
TEST_F(Tolvane, AFailedBringUpLeavesTheDeviceUpAtTheLevelBelow) {
    const int64_t failure = KZ_DEVICE_CODE(0xBFFA8078);
    plan_.fakeLevels(3, 22, BringUpPlan::kSucceed);
    // Level 4's step fails, so tracker().reached stops at 3 and keeps the failure as its status.
    plan_.fake(BringUpPlan::stepOfLevel(4), BringUpPlan::kFail, failure);
    ASSERT_EQ(add(), 0);
    EXPECT_EQ(tracker().reached, 3);
    EXPECT_EQ(tracker().status.code, failure);
    ASSERT_NE(device()->getHelper(), nullptr) << "the helper stays with what it built";
    EXPECT_NE(device()->getHelper()->getARMDispatcher(), nullptr);
    EXPECT_NE(device()->getHelper()->getModelName(), nullptr);
    kal::sim::Session session = kernel_.open("smu_kzvorn");
    ASSERT_TRUE(session);
    // Level 3 is served, while any level above it answers the stored failure rather than -52010.
    EXPECT_EQ(admit(session, 3), 0);
    EXPECT_EQ(admit(session, 4), failure);
    EXPECT_EQ(admit(session, 22), failure);
}

TEST_F(LifeCycle, CloseWaitsForTheSessionsRequestsThenRunsItsCleanupLastAddedFirst) {
    std::vector<std::string> log;
    Operation a(log, "A"), b(log, "B");
    kal::sim::Session session = open();
    KernelSession* kernelSession = sessionOf(session);
    tStatus status;
    kernelSession->getCleanupOperations()->add(&a, status);
    kernelSession->getCleanupOperations()->add(&b, status);
    // This reference belongs to the session, so close must wait until the test releases it.
    ASSERT_TRUE(device()->acquireIOReference(kernelSession, status, nKZAPAL000::kWaitNoLimit));

    std::atomic<bool> closed{false};
    std::thread closer([&] {
        session.close();
        closed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(closed) << "a request of the session is still inside";
    EXPECT_TRUE(log.empty());
    device()->releaseIOReference(kernelSession);
    closer.join();
    // B was added last and so runs first.
    EXPECT_EQ(log, (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(device()->getOpenSessionCount(), 0u);
    // The session's cleanup set has also been taken out of the helper's set.
    EXPECT_EQ(device()->getHelper()->getCleanupOperations()->size(), 0u) << "its set left the helper's";
}

TEST_F(LifeCycle, ReservationsAreReturnedByCloseAndByTheResetsTeardown) {
    kal::sim::Session a = open(), b = open();
    tStatus status;
    sessionOf(a)->reserveResources(0x1, status);
    sessionOf(a)->reserveResources(0x2, status);
    ASSERT_EQ(status.code, 0);
    tStatus conflict;
    sessionOf(b)->reserveResources(0x2, conflict);
    // Bit 0x2 is already A's, so B's request conflicts.
    EXPECT_EQ(conflict.code, KZ_DEVICE_CODE(0xBFFA4319));
    a.close();
    EXPECT_EQ(device()->getReservations().getReservedMask(), 0u) << "both of A's reservations returned";
    sessionOf(b)->reserveResources(0x3, status);
    ASSERT_EQ(status.code, 0);

    std::vector<std::string> log;
    Operation undo(log, "undo");
    // B's reservation stays until its cleanup runs. The reset's teardown runs it, and the undo
    // entry shows that it ran exactly once.
    sessionOf(b)->getCleanupOperations()->add(&undo, status);
    kal::sim::Session resetter = open();
    EXPECT_EQ(reset(resetter, 22), 0);
    EXPECT_EQ(device()->getReservations().getReservedMask(), 0u) << "the teardown ran B's cleanup";
    EXPECT_EQ(log.size(), 1u);
    b.close();
    // B was invalidated by the reset, so its close finds nothing left to run.
    EXPECT_EQ(log.size(), 1u) << "an invalidated session's close runs nothing a second time";
}

// Opening fails cleanly wherever memory runs out, also when the helper's list of open sessions
// cannot grow (the session is then deleted, not leaked).
TEST_F(LifeCycle, AllocationFailuresInOpen) {
    // Four sessions are already open. Each probe opens one more and destroys it at the end of the
    // block, so the count must be back at 4 whether the open failed or not.
    std::vector<kal::sim::Session> open;
    for (int i = 0; i < 4; ++i) open.push_back(this->open());
    kzhtl_test::sweepInjection(kzhtl_test::kAllocation, [&](const Injection& injection) {
        int32_t result = 0;
        bool met;
        {
            // The injected failure applies only while this object lives, that is, only during the
            // open. met tells whether the open reached the injected allocation.
            const Injected injected(injection);
            kal::sim::Session session = kernel_.open("smu_kzvorn", &result);
            met = injected.met();
        }
        if (met) {
            EXPECT_EQ(result, KZKAL_ERR_MEMORY_FULL);
        }
        EXPECT_EQ(device()->getOpenSessionCount(), 4u);
        return met;
    });
}

// The session's spin lock or one of its mutexes refused: the open fails and leaves nothing.
TEST_F(LifeCycle, KernelObjectsRefusedInOpen) {
    // For each kernel call, the sweep returns how many injections were met. The count must be
    // above zero, which proves that open makes the call at all.
    for (const char* call : {"createSpinLock", "createMutex"}) {
        const uint64_t refused = kzhtl_test::sweepInjection(call, [&](const Injection& injection) {
            int32_t result = 0;
            bool met;
            {
                const Injected injected(injection);
                kal::sim::Session session = kernel_.open("smu_kzvorn", &result);
                met = injected.met();
            }
            if (met) {
                EXPECT_EQ(result, KZKAL_ERR_MEMORY_FULL);
                // A refused open leaves no session counted and no reservation held.
                EXPECT_EQ(device()->getOpenSessionCount(), 0u);
                EXPECT_EQ(device()->getReservations().getReservedMask(), 0u);
            }
            return met;
        });
        EXPECT_GT(refused, 0u) << call;
    }
}

// Removal closes the gate for new requests, waits for the one inside, tears the bring-up down in
// its order and unregisters the interfaces.
TEST_F(LifeCycle, RemovalDrainsThenTearsDown) {
    kal::sim::Session session = open();
    tStatus status;
    // A reference held without a session, standing for a request inside the device.
    ASSERT_TRUE(device()->acquireIOReference(nullptr, status, nKZAPAL000::kWaitNoLimit));
    // Cleared so that only removal's teardown steps are compared.
    recorder_.teardown.clear();
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        kernel_.removeDevice(*function_);
        removed = true;
    });
    while (device()->getIOState() != nKZAPAL000::tDeviceCore::kIOStateClosed) std::this_thread::yield();
    EXPECT_EQ(admit(session, 0), -52022);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(removed);
    EXPECT_TRUE(recorder_.teardown.empty()) << "nothing is torn down under a request";
    device()->releaseIOReference(nullptr);
    remover.join();

    std::vector<uint32_t> order;
    // Teardown must record every step from 0 to kTeardownStepCount-1 in ascending order.
    for (uint32_t step = 0; step < kTeardownStepCount; ++step) order.push_back(step);
    EXPECT_EQ(recorder_.teardown, order);
    EXPECT_TRUE(liveInterfaceNames().empty());
    // The interfaces go last registered first.
    const auto records = kal::sim::interfaces();
    ASSERT_GE(records.size(), 2u);
    // The last two interfaces registered. The unregisteredAs numbers show the order of
    // unregistration, so a larger number on the first one means it went after the second.
    const auto& first = records[records.size() - 2];
    const auto& second = records[records.size() - 1];
    EXPECT_EQ(first.name, "smu_kzvorn");
    EXPECT_EQ(second.name, "nPXICOOLING_17_2_pxiCooling");
    EXPECT_GT(first.unregisteredAs, second.unregisteredAs);
    EXPECT_NE(second.unregisteredAs, 0u);
    EXPECT_EQ(device()->getHelper(), nullptr);
    session.close();
}

// A board whose subsystem identifier is not the product's never gets past add device, so the
// level-2 step is given one by hand.
TEST_F(LifeCycle, TheCapabilityStepRefusesAnotherSubsystemIdentifier) {
    // Zero, the all-ones value and an unrelated identifier are all refused with the same code as
    // the reset below.
    for (uint32_t id : {0u, 0x7E43u, 0xFFFFu}) {
        tStatus status;
        TolvaneHelper::checkSubsystemId(id, status);
        EXPECT_EQ(status.code, KZ_DEVICE_CODE(0xBFFA4304)) << id;
    }
    tStatus good;
    TolvaneHelper::checkSubsystemId(kPCISubsystemID, good);
    EXPECT_EQ(good.code, 0);

    // Flipping one bit makes the identifier differ from kPCISubsystemID. The reset stops at level
    // 1 with that code and keeps the helper.
    device()->getPCIDescription().subsystemId ^= 0x10;
    kal::sim::Session session = open();
    EXPECT_EQ(reset(session, 22), KZ_DEVICE_CODE(0xBFFA4304));
    EXPECT_EQ(tracker().reached, 1);
    EXPECT_NE(device()->getHelper(), nullptr);
}

// A reset waits for the requests in flight; requests issued while it runs wait at the gate and
// then meet the invalidation.
TEST_F(LifeCycle, RequestsDuringAResetWaitAndThenFailAsInvalidated) {
    kal::sim::Session resetter = open(), other = open();
    tStatus status;
    // The reset must wait for this reference before it can go on.
    ASSERT_TRUE(device()->acquireIOReference(sessionOf(other), status, nKZAPAL000::kWaitNoLimit));
    std::atomic<bool> resetDone{false};
    int64_t resetResult = 1;
    std::thread resetting([&] {
        resetResult = reset(resetter, 22);
        resetDone = true;
    });
    while (device()->getIOState() != nKZAPAL000::tDeviceCore::kIOStateSuspended) std::this_thread::yield();
    std::atomic<bool> admitted{false};
    int64_t lateResult = 1;
    std::thread late([&] {
        lateResult = admit(other, 0);
        admitted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(resetDone) << "the request in flight holds the reset";
    EXPECT_FALSE(admitted) << "a new request waits at the suspended gate";
    device()->releaseIOReference(sessionOf(other));
    resetting.join();
    late.join();
    EXPECT_EQ(resetResult, 0);
    // The late request was held at the gate, and then meets the invalidation that the reset made
    // for other.
    EXPECT_EQ(lateResult, kInvalidated);
}

// A caller that entered its own gate first names its reference, so the reset does not wait for
// itself.
TEST_F(LifeCycle, AResetFromInsideAGateDoesNotWaitForItself) {
    kal::sim::Session session = open();
    tStatus status;
    // The gate holds a reference on behalf of this session for the rest of the test.
    kdut::AutoIOGate<kzvorn_shared::SetupLevel, KernelSession> gate(*device(), sessionOf(session), tracker(), 0,
                                                                    status);
    ASSERT_EQ(status.code, 0);
    tEventDescriptor event{static_cast<tSession*>(session.handle())};
    // The final 1 names the caller's own reference, so the reset does not wait for it. A target of
    // 5 is below 22 and so answers -52010.
    device()->reset(event, 5, 0, status, 1);
    EXPECT_EQ(status.code, -52010);
    EXPECT_EQ(device()->getIOReferenceCount(), 1u) << "only the caller's own reference is left";
}

// The routing notifier needs level 22 and a routing session; a session without one (none is
// made before the routing level exists, and the cleanup request destroys it) is refused.
TEST_F(LifeCycle, TheRoutingNotifierNeedsARoutingSession) {
    kal::sim::Session session = open();
    // A fresh session has no routing session, so a routing notifier is refused. Destroying the
    // routing notifier still returns 0.
    EXPECT_EQ(session.createIONotifier(1, 2, TolvaneDevice::kRoutingNotifierType), KZKAL_ERR_NOT_STARTED) << "-52020";
    EXPECT_EQ(session.createIONotifier(1, 2, 7), 0) << "other types do nothing";
    EXPECT_EQ(session.destroyIONotifier(TolvaneDevice::kRoutingNotifierType), 0);
    kal::sim::Session resetter = open();
    // After a reset to 21, a new session is below level 22 and is refused with a different code.
    EXPECT_EQ(reset(resetter, 21), -52010);
    kal::sim::Session below = open();
    EXPECT_EQ(below.createIONotifier(1, 2, TolvaneDevice::kRoutingNotifierType), KZKAL_ERR_STOPPED_AT_LEVEL)
        << "-52010 below level 22";
}

TEST_F(LifeCycle, AnotherStartRebuildsThePropertiesWithoutDuplicates) {
    tEventDescriptor event{nullptr};
    tStatus status;
    device()->stop(event);
    EXPECT_EQ(device()->getHelper(), nullptr);
    device()->start(event, status);
    EXPECT_EQ(status.code, 0);
    EXPECT_NE(device()->getHelper(), nullptr);
    size_t count = 0;
    // The property list ends at a null entry. A count of exactly 4 shows that the second start did
    // not append the properties again.
    for (auto** p = device()->getDeviceProperties(); *p != nullptr; ++p) ++count;
    EXPECT_EQ(count, 4u);
}

TEST_F(LifeCycle, PowerDownInvalidatesAndPowerUpBringsTheBoardUpAgain) {
    kal::sim::Session session = open();
    tEventDescriptor event{nullptr};
    device()->suspendPower(event);
    EXPECT_EQ(device()->getHelper(), nullptr);
    // Power-down drops the helper but leaves the tracker at 22. Power-up then rebuilds the helper
    // to 22 with a zero status.
    EXPECT_EQ(tracker().reached, 22) << "power-down leaves the tracker";
    device()->restorePower(event);
    EXPECT_NE(device()->getHelper(), nullptr);
    EXPECT_EQ(tracker().reached, 22);
    EXPECT_EQ(tracker().status.code, 0);
    device()->resumeIOProcessing(event);
    // A session opened before the power-down stays invalidated after I/O resumes.
    EXPECT_EQ(admit(session, 0), kInvalidated);
}

// A reset whose new helper cannot make its cleanup set reaches no level; a session still opens, so
// that a reset with the kernel's objects back brings the device up again.
TEST_F(LifeCycle, AHelperWithoutItsCleanupSetStillLetsASessionAskForAReset) {
    kal::sim::Session resetter = open();
    {
        // The refusal lasts only for this block, so the reset fails with -52000. The later reset
        // gets its mutex.
        kal::sim::FailKernelCall refuse("createMutex");  // the first thing the new helper makes
        EXPECT_EQ(reset(resetter, 22), -52000);
    }
    EXPECT_EQ(tracker().reached, 0);
    ASSERT_NE(device()->getHelper(), nullptr);
    // The helper exists but its cleanup set is unusable and no level is reached. A session can
    // still open and ask for the reset that repairs this.
    EXPECT_FALSE(device()->getHelper()->getCleanupOperations()->isUsable());
    kal::sim::Session again = open();
    ASSERT_TRUE(again);
    EXPECT_EQ(reset(again, 22), 0);
    EXPECT_EQ(tracker().reached, 22);
}
