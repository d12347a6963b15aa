/*
 * Exercises the semaphore, event, mutex and spin lock wrappers against the simulated kernel layer,
 * checking both results and status codes and the counters the simulation exposes (event waits,
 * live mutexes and spin locks, held spin locks, blocked threads). Blocking cases run the wait on a
 * WaitingThread and confirm it is blocked before the main thread signals, interrupts or releases,
 * so every check happens in a known order. The Signal helper runs one test body against both a
 * semaphore and an auto-reset event. Injected kernel failures and a status that already holds an
 * error check that failed construction leaves no kernel object behind.
 */
#include "kzapal/protons/synchronization.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kal/sim/faults.h"
#include "kal/sim/sync.h"
#include "kzapal/protons/statusCodes.h"
#include "sync/waiting_thread.h"

using namespace kzvorn_driver::nKZAPAL000;
using nKZAPALS100::tStatus;

namespace {

constexpr uint32_t kOneMinuteUs = 60u * 1000u * 1000u;

// Gives a thread that was wrongly woken time to finish before a negative check such as done()
// being false; the check is only as strong as this 30 ms pause.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

// True when one unit is available right now; takes it.
bool takeNow(tSemaphore& semaphore) {
    tStatus status;
    return semaphore.acquire(0, false, status);
}

// A semaphore or an auto-reset event behind one face: both hand each signal to exactly one waiter.
class Signal {
public:
    explicit Signal(bool event) : event_(event), semaphore_(0, status_), autoReset_(true, false, status_) {}
    const char* name() const { return event_ ? "auto-reset event" : "semaphore"; }
    bool wait(uint32_t timeout, bool interruptible, tStatus& status) {
        return event_ ? autoReset_.wait(timeout, interruptible, status)
                      : semaphore_.acquire(timeout, interruptible, status);
    }
    // One give is one unit for the semaphore or one set for the event; the tests expect it to
    // satisfy exactly one waiter or one later takeNow.
    void give() { event_ ? autoReset_.set() : semaphore_.release(); }
    bool takeNow() {
        tStatus status;
        return wait(0, false, status);
    }

private:
    bool event_;
    tStatus status_;
    tSemaphore semaphore_;
    tEvent autoReset_;
};

// With one unit, the first zero-timeout acquire succeeds and the second fails with a timeout even
// when interruptible; the unchanged eventWaits counter proves neither call blocked.
TEST(Semaphore, TimeoutZeroTakesAvailableUnitOrFailsAtOnce) {
    tStatus status;
    tSemaphore semaphore(1, status);
    ASSERT_EQ(status.code, 0);

    const uint64_t waits = kal::sim::eventWaits();
    EXPECT_TRUE(semaphore.acquire(0, false, status));
    EXPECT_EQ(status.code, 0);
    EXPECT_FALSE(semaphore.acquire(0, true, status));
    EXPECT_EQ(status.code, nKZAPALS100::kStatusTimeout);
    EXPECT_EQ(kal::sim::eventWaits(), waits) << "neither waited";
}

// A release with units available only adds one; every unit is taken exactly once.
TEST(Semaphore, ReleasesWithoutWaitersAccumulateUnits) {
    tStatus status;
    tSemaphore semaphore(1, status);
    semaphore.release();
    semaphore.release();
    // One initial unit plus two releases gives three units: exactly three takes succeed and the
    // fourth fails.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(takeNow(semaphore)) << i;
    EXPECT_FALSE(takeNow(semaphore));
}

// Waits that time out or are interrupted race with releases; no unit may be lost or duplicated.
TEST(Semaphore, UnitsAreConservedUnderContention) {
    constexpr uint32_t kUnits = 3;
    constexpr int kThreads = 6;
    tStatus status;
    tSemaphore semaphore(kUnits, status);
    std::atomic<int> inUse{0};
    std::atomic<int> maxInUse{0};
    std::atomic<bool> stop{false};
    // Each worker publishes its own thread handle here so the main thread can interrupt it; a slot
    // stays null until its thread has started.
    std::atomic<void*> handles[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            handles[t].store(nKZKAL100_getThreadHandle());
            for (uint32_t i = 0; !stop.load(); ++i) {
                tStatus s;
                // Every third iteration waits without limit; the others wait 50 + (i % 7) × 100
                // µs, for example 150 µs at i = 1 and 650 µs at i = 6, so timeouts, unlimited
                // waits and interruptions overlap.
                const uint32_t timeout = (i % 3 == 0) ? kWaitNoLimit : 50 + (i % 7) * 100;
                if (!semaphore.acquire(timeout, true, s)) {
                    // A failed acquire may only be a timeout or an interruption; any other code
                    // fails the test.
                    EXPECT_TRUE(s.code == nKZAPALS100::kStatusTimeout || s.code == nKZAPALS100::kStatusWaitInterrupted)
                        << s.code;
                    continue;
                }
                const int now = ++inUse;
                int seen = maxInUse.load();
                // Raises maxInUse to now unless another thread has already stored a higher peak;
                // compare_exchange_weak reloads seen on failure, so the loop rechecks against the
                // current peak.
                while (now > seen && !maxInUse.compare_exchange_weak(seen, now)) {
                }
                // Holds the unit for a moment so holders overlap and any over-grant shows up as a
                // peak above kUnits.
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                // Decrementing before releasing keeps inUse from counting a unit that has already
                // been handed back, which would inflate the peak.
                --inUse;
                semaphore.release();
            }
        });
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    // For 300 ms, interrupts the workers round-robin every 300 µs, so interruptions land both in
    // waits and between them.
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        void* handle = handles[i % kThreads].load();
        if (handle != nullptr) kal::sim::interruptThread(handle);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    stop.store(true);
    // Waiters without limit may still be blocked; threads that already ended need nothing.
    for (int t = 0; t < kThreads; ++t) kal::sim::interruptThread(handles[t].load());
    for (auto& thread : threads) thread.join();

    // The peak number of holders never exceeds the three units.
    EXPECT_LE(maxInUse.load(), static_cast<int>(kUnits));
    // Once all threads are joined, all three units are back and there is no fourth, so no unit was
    // lost or duplicated by the races.
    for (uint32_t i = 0; i < kUnits; ++i) EXPECT_TRUE(takeNow(semaphore)) << i;
    EXPECT_FALSE(takeNow(semaphore));
}

// The four-argument constructor is expected to report FeatureNotSupported and to create no spin
// lock, checked both while the object lives and after it is destroyed.
TEST(Semaphore, UnsupportedConstructorReportsNotSupportedAndCreatesNothing) {
    const int64_t spinLocks = kal::sim::liveSpinLocks();
    tStatus status;
    {
        tSemaphore semaphore(1, 4, "units", status);
        EXPECT_EQ(status.code, nKZAPALS100::kStatusFeatureNotSupported);
        EXPECT_EQ(kal::sim::liveSpinLocks(), spinLocks);
    }
    EXPECT_EQ(kal::sim::liveSpinLocks(), spinLocks);
}

// Two sets before any wait collapse into one signal: one zero-timeout wait succeeds and the next
// times out.
TEST(Event, AutoResetSetTwiceBeforeOneWaitGivesOneSuccess) {
    tStatus status;
    tEvent event(true, false, status);
    event.set();
    event.set();
    EXPECT_TRUE(event.wait(0, false, status));
    EXPECT_FALSE(event.wait(0, false, status));
    EXPECT_EQ(status.code, nKZAPALS100::kStatusTimeout);
}

TEST(Event, ManualResetSetWakesAllWaitersAndStaysSignalled) {
    tStatus status;
    tEvent event(false, false, status);
    std::vector<std::unique_ptr<WaitingThread>> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(std::make_unique<WaitingThread>([&](tStatus& s) { return event.wait(kWaitNoLimit, true, s); }));
        // Asserting inside the loop makes sure each waiter is blocked before the next is created,
        // so all three are waiting when set() runs.
        ASSERT_TRUE(waiters.back()->blocked());
    }
    event.set();
    for (auto& waiter : waiters) {
        EXPECT_TRUE(waiter->result());
        EXPECT_EQ(waiter->code(), 0);
    }
    // A manual-reset event stays signalled after waking everyone, so repeated zero-timeout waits
    // keep succeeding.
    EXPECT_TRUE(event.wait(0, false, status));
    EXPECT_TRUE(event.wait(0, false, status));
    EXPECT_EQ(status.code, 0);
}

TEST(Wait, OneSignalWakesOnlyTheOldestWaiter) {
    for (bool event : {false, true}) {
        Signal signal(event);
        SCOPED_TRACE(signal.name());
        WaitingThread oldest([&](tStatus& s) { return signal.wait(kWaitNoLimit, false, s); });
        // The oldest waiter must be blocked before the younger one starts, which fixes the order
        // the single signal is expected to follow.
        ASSERT_TRUE(oldest.blocked());
        WaitingThread younger([&](tStatus& s) { return signal.wait(kOneMinuteUs, true, s); });
        ASSERT_TRUE(younger.blocked());

        signal.give();
        EXPECT_TRUE(oldest.result());
        EXPECT_EQ(oldest.code(), 0);
        // After the pause, the younger waiter is still pending and takeNow finds nothing, so the
        // signal went to the oldest waiter alone.
        settle();
        EXPECT_FALSE(younger.done());
        EXPECT_FALSE(signal.takeNow()) << "the signal went to the waiter, nothing is left";

        signal.give();
        EXPECT_TRUE(younger.result());
        EXPECT_EQ(younger.code(), 0);
        EXPECT_FALSE(signal.takeNow());
    }
}

// Interruption through the kernel layer fails the wait, and the failed waiter leaves the list: the
// next signal becomes available instead of vanishing into it.
TEST(Wait, InterruptedWaitFailsWithWaitInterrupted) {
    // Runs all four combinations of primitive and timeout kind, each with a fresh Signal so no
    // state carries over.
    for (bool event : {false, true}) {
        for (uint32_t timeout : {kWaitNoLimit, kOneMinuteUs}) {
            Signal signal(event);
            SCOPED_TRACE(std::string(signal.name()) + (timeout == kWaitNoLimit ? ", no limit" : ", finite"));
            WaitingThread waiter([&](tStatus& s) { return signal.wait(timeout, true, s); });
            ASSERT_TRUE(waiter.blocked());
            ASSERT_TRUE(kal::sim::interruptThread(waiter.handle()));
            EXPECT_FALSE(waiter.result());
            EXPECT_EQ(waiter.code(), nKZAPALS100::kStatusWaitInterrupted);

            signal.give();
            EXPECT_TRUE(signal.takeNow());
            EXPECT_FALSE(signal.takeNow());
        }
    }
}

// A plain wait ignores an interruption; it stays pending for the thread's next interruptible wait.
TEST(Wait, PlainWaitIgnoresInterruption) {
    tStatus status;
    tSemaphore semaphore(0, status);
    std::atomic<bool> interrupted{false};
    WaitingThread waiter([&](tStatus& s) {
        const bool plain = semaphore.acquire(kWaitNoLimit, false, s);
        tStatus second;
        interrupted.store(!semaphore.acquire(kWaitNoLimit, true, second) &&
                          second.code == nKZAPALS100::kStatusWaitInterrupted);
        return plain;
    });
    ASSERT_TRUE(waiter.blocked());
    kal::sim::interruptThread(waiter.handle());
    settle();
    EXPECT_FALSE(waiter.done());
    semaphore.release();
    EXPECT_TRUE(waiter.result());
    EXPECT_TRUE(interrupted.load());
}

TEST(Wait, TimedOutWaitFailsAndTheNextSignalGoesToTheNextWaiter) {
    for (bool event : {false, true}) {
        Signal signal(event);
        SCOPED_TRACE(signal.name());
        tStatus status;
        const auto start = std::chrono::steady_clock::now();
        // 20000 µs is 20 ms, so the elapsed time must be at least 20 ms before the timeout is
        // reported.
        EXPECT_FALSE(signal.wait(20000, false, status));
        EXPECT_EQ(status.code, nKZAPALS100::kStatusTimeout);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));

        // A new waiter after the timed-out one receives the next give, and nothing is left
        // afterwards, so the expired wait left no trace behind.
        WaitingThread next([&](tStatus& s) { return signal.wait(kOneMinuteUs, false, s); });
        ASSERT_TRUE(next.blocked());
        signal.give();
        EXPECT_TRUE(next.result());
        EXPECT_EQ(next.code(), 0);
        EXPECT_FALSE(signal.takeNow());
    }
}

TEST(Wait, StatusHoldingAnErrorTouchesNothing) {
    tStatus ok;
    tSemaphore semaphore(1, ok);
    tEvent event(true, true, ok);
    tStatus failed;
    // An error code placed in the status before any call; every call that receives it must leave
    // it unchanged.
    failed.code = -50;
    EXPECT_FALSE(semaphore.acquire(0, false, failed));
    EXPECT_FALSE(event.wait(kWaitNoLimit, true, failed));
    EXPECT_EQ(failed.code, -50);
    // The failed calls consumed nothing: the semaphore's unit is still there, and the event, built
    // signalled, is still set.
    EXPECT_TRUE(takeNow(semaphore));
    EXPECT_TRUE(event.wait(0, false, ok));

    const int64_t mutexes = kal::sim::liveMutexes();
    const int64_t spinLocks = kal::sim::liveSpinLocks();
    {
        // Each constructor that receives the failed status is expected to create no mutex or spin
        // lock; the event and both semaphores are included.
        tMutex mutex(failed);
        tSpinLock spinLock(failed);
        tSecondaryISRLock secondary(failed);
        tEvent unbuilt(false, true, failed);
        tSemaphore unbuiltSemaphore(2, failed);
        tSemaphore unsupported(1, 2, "x", failed);
        EXPECT_EQ(kal::sim::liveMutexes(), mutexes);
        EXPECT_EQ(kal::sim::liveSpinLocks(), spinLocks);
    }
    EXPECT_EQ(failed.code, -50);
}

TEST(Creation, KernelObjectFailureReportsMemoryFull) {
    struct Case {
        const char* call;
        std::function<void(tStatus&)> build;
    };
    // Each row names the kernel call to fail; the event and semaphore rows name createSpinLock, so
    // the test expects each of them to make exactly one spin lock.
    const Case cases[] = {
        {"createMutex", [](tStatus& s) { tMutex m(s); }},
        {"createSpinLock", [](tStatus& s) { tSpinLock l(s); }},
        {"createSpinLock", [](tStatus& s) { tSecondaryISRLock l(s); }},
        {"createSpinLock", [](tStatus& s) { tEvent e(true, false, s); }},
        {"createSpinLock", [](tStatus& s) { tSemaphore e(0, s); }},
    };
    const int64_t mutexes = kal::sim::liveMutexes();
    const int64_t spinLocks = kal::sim::liveSpinLocks();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        kal::sim::FailKernelCall fail(c.call);
        tStatus status;
        c.build(status);
        EXPECT_EQ(status.code, nKZAPALS100::kStatusMemoryFull);
        // One failure means the named call was made exactly once; the unchanged live counts mean
        // nothing created earlier was left behind.
        EXPECT_EQ(fail.failures(), 1u);
        EXPECT_EQ(kal::sim::liveMutexes(), mutexes);
        EXPECT_EQ(kal::sim::liveSpinLocks(), spinLocks);
    }
}

TEST(Mutex, TakenThreeTimesBlocksOthersUntilReleasedThreeTimes) {
    tStatus status;
    tMutex mutex(status);
    ASSERT_EQ(status.code, 0);
    // The mutex is recursive: the main thread holds it three times, and the other thread's
    // tAutoLock blocks until all three are released.
    for (int i = 0; i < 3; ++i) mutex.acquire();
    std::atomic<bool> taken{false};
    WaitingThread other([&](tStatus&) {
        tAutoLock lock(mutex);
        taken.store(true);
        return true;
    });
    ASSERT_TRUE(other.blocked());
    mutex.release();
    mutex.release();
    settle();
    EXPECT_FALSE(taken.load());
    // After two of three releases, the simulation still reports the other thread blocked, so the
    // hold count has not reached zero.
    EXPECT_TRUE(kal::sim::isBlocked(other.handle()));

    mutex.release();
    EXPECT_TRUE(other.result());
    EXPECT_TRUE(taken.load());
    // The other thread's tAutoLock released the mutex when it went out of scope, so the main
    // thread can take it again.
    tAutoLock again(mutex);
}

TEST(SpinLock, HeldOnlyBetweenAcquireAndRelease) {
    tStatus status;
    tSpinLock spinLock(status);
    tSecondaryISRLock secondary(status);
    ASSERT_EQ(status.code, 0);
    // heldSpinLocks counts both lock kinds: zero before, two while both are held, zero after both
    // are released.
    EXPECT_EQ(kal::sim::heldSpinLocks(), 0u);
    spinLock.acquire();
    secondary.acquire();
    EXPECT_EQ(kal::sim::heldSpinLocks(), 2u);
    secondary.release();
    spinLock.release();
    EXPECT_EQ(kal::sim::heldSpinLocks(), 0u);
}

}  // namespace
