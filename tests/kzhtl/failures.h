// Sweeps over injected failures: allocations and kernel calls, one at a time. Every test that fails
// the nth allocation or call until none fails does it here, with the check that each run gives
// back what it took.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "kal/sim/faults.h"
#include "kzapal/protons/status.h"
#include "kzapal/protons/statusCodes.h"

namespace kzhtl_test {

using nKZAPALS100::tStatus;

// What the stand-in holds (allocations, kernel objects, mappings, pinned pages...), taken when
// this is made; check() fails when a run did not give all of it back or freed more.
// The test's own memory comes from the driver's allocator (its operator new serves the whole
// process), so every failure GoogleTest records keeps its message live: a run that recorded one
// would show those blocks as a leak. The check compares only over a run that recorded none (which
// has failed already otherwise). GoogleTest also keeps what the first trace on a thread makes: a
// trace made here first keeps it out of the count.
class HeldBack {
public:
    HeldBack() : held_((traced(), kal::sim::liveObjects())), parts_(recordedParts()) {}
    // Fails when the run leaked; `what` names the run.
    template <class What>
    void check(const What& what) const {
        if (!recordedNone()) return;
        const kal::sim::LiveObjects now = kal::sim::liveObjects();
        EXPECT_EQ(now, held_) << "leak with " << what << ": " << kal::sim::describe(now) << ", before "
                              << kal::sim::describe(held_);
    }
    // No failure recorded since the check began: the live counts mean what they say.
    bool recordedNone() const { return recordedParts() == parts_; }

private:
    static void traced() { SCOPED_TRACE(""); }
    static int recordedParts() {
        return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    }
    kal::sim::LiveObjects held_;
    int parts_;
};

// The calling thread's allocations (FailAllocations), as a sweep names them.
constexpr const char* kAllocation = "malloc";
// The thread of an injection that counts a call wherever it is made, allocations included.
constexpr const char* kEveryThread = "every thread";

// One injected failure: the nth allocation of the calling thread (kAllocation), or the nth call,
// process-wide, of one kernel call named as FailKernelCall names it; with a thread, the nth of
// those calls (allocations included) made on kernel threads of that name, or on any thread
// (kEveryThread).
struct Injection {
    const char* call;
    uint64_t nth;
    const char* thread = nullptr;
    bool isAllocation() const { return thread == nullptr && std::strcmp(call, kAllocation) == 0; }
    // The thread name FailKernelCall takes: null for every thread.
    const char* kernelThread() const {
        return thread == nullptr || std::strcmp(thread, kEveryThread) == 0 ? nullptr : thread;
    }
};
inline std::ostream& operator<<(std::ostream& out, const Injection& injection) {
    out << injection.call << " #" << injection.nth;
    if (injection.thread != nullptr) out << " on " << injection.thread;
    return out;
}

// Every kernel-object creation the driver makes.
constexpr const char* kKernelObjectCreations[] = {
    "createMutex",
    "createSpinLock",
    "createNamedThread",
    "createDPC",
    "createKernelSocketBuffer",
    "reserveInterrupt",
    "mapPhysicalToKernel",
    "tPageList_createFromAllocation",
    "tPageList_createFromAllocationNUMA",
    "tPageList_createFromUser",
    "tPageList_mapToKernel",
    "tSGL_createForPCI",
    "tSGL_map",
};

// The injection, armed while this lives.
class Injected {
public:
    explicit Injected(const Injection& injection) {
        if (injection.isAllocation())
            allocation_.emplace(injection.nth);
        else
            call_.emplace(injection.call, injection.nth, 1, 0, injection.kernelThread());
    }
    Injected(const Injected&) = delete;
    Injected& operator=(const Injected&) = delete;
    // The injected failure was met.
    bool met() const { return allocation_ ? allocation_->triggered() : call_->failures() != 0; }

private:
    std::optional<kal::sim::FailAllocations> allocation_;
    std::optional<kal::sim::FailKernelCall> call_;
};

// The `runs` of a sweep that leaves none out.
inline bool everyRun(uint64_t) { return true; }

// One sweep: what fails (kAllocation by default, or a kernel call), on which kernel threads, the
// runs it may leave out and how many runs may meet their failure before it stops as failed (an
// operation that never succeeds, or that fails more often than it may).
class Sweep {
public:
    Sweep(const char* call = kAllocation) : call_(call) {}  // a call's name is a sweep of it
    // Only the calls (allocations included) made on kernel threads of that name, or on any thread
    // (kEveryThread).
    Sweep& onThreads(const char* thread) {
        thread_ = thread;
        return *this;
    }
    // More runs than this meeting their failure fail the sweep.
    Sweep& atMost(uint64_t failures) {
        most_ = failures;
        return *this;
    }
    // runs(nth) false leaves run nth out: a subset where the full sweep costs too much (true again
    // from some nth on, past the last call). Asked once per nth, in order.
    Sweep& only(std::function<bool(uint64_t)> runs) {
        runs_ = std::move(runs);
        return *this;
    }

    Injection injection(uint64_t nth) const { return {call_, nth, thread_}; }
    uint64_t most() const { return most_; }
    bool runs(uint64_t nth) const { return runs_(nth); }

private:
    const char* call_;
    const char* thread_ = nullptr;
    uint64_t most_ = 10000;
    std::function<bool(uint64_t)> runs_ = everyRun;
};

// One run of a sweep: attempt(injection) with the leak check around it; every failure the run
// records names the injection, and a run that recorded one is told where its injection was met.
// Whether the run met its failure.
template <class Attempt>
bool sweepRun(const Injection& injection, Attempt& attempt) {
    SCOPED_TRACE(::testing::Message() << injection);
    const HeldBack back;
    const bool met = attempt(injection);
    back.check(injection);
    if (met && !back.recordedNone()) ADD_FAILURE() << injection << " was met in " << kal::sim::injectedCallSite();
    return met;
}

// Runs attempt(injection) with nth = 1, 2, ... until a run meets no injected failure. attempt
// builds what it needs, arms Injected around the one phase under test, checks the outcome and
// returns met(). Every run gives back what it took from the stand-in (HeldBack): a run that
// changes what lasts (a device's state, a container that keeps its room) undoes it before it
// returns. The number of runs that met their failure comes back.
template <class Attempt>
uint64_t sweepInjection(const Sweep& sweep, Attempt attempt) {
    uint64_t failures = 0;
    for (uint64_t nth = 1;; ++nth) {
        if (!sweep.runs(nth)) continue;
        if (failures == sweep.most()) {
            // The last run allowed: one that meets its failure too ends the sweep as failed.
            if (sweepRun(sweep.injection(nth), attempt))
                ADD_FAILURE() << sweep.injection(nth) << ": more than " << sweep.most()
                              << " runs met their failure (the operation never ran without one)";
            break;
        }
        if (!sweepRun(sweep.injection(nth), attempt)) break;
        ++failures;
    }
    return failures;
}

// The sibling for calls whose count an undisturbed run recorded (RecordKernelCalls): attempt for
// nth = 1 .. count, each of which must meet its failure; the recorded run is the one that met none.
template <class Attempt>
void sweepRecorded(const Sweep& sweep, uint64_t count, Attempt attempt) {
    for (uint64_t nth = 1; nth <= count; ++nth) {
        if (!sweep.runs(nth)) continue;
        if (!sweepRun(sweep.injection(nth), attempt))
            ADD_FAILURE() << sweep.injection(nth) << ": the undisturbed run made this call, this run did not meet it";
    }
}

// The sibling for an operation that only reports a status: build(status) with each failure in
// turn ends in `code` (out of memory, unless said otherwise), the run that meets none in 0. The
// number of runs that met their failure.
template <class Build>
uint64_t sweepStatus(const Sweep& sweep, Build build, int64_t code = nKZAPALS100::kStatusMemoryFull) {
    return sweepInjection(sweep, [&](const Injection& injection) {
        tStatus status;
        bool met;
        {
            const Injected injected(injection);
            build(status);
            met = injected.met();
        }
        EXPECT_EQ(status.code, met ? code : 0);
        return met;
    });
}

// The same for each call in turn: allocations first, then every kernel-object creation. The
// number of runs that met their failure, per call, comes back in `met` when given.
struct SweepCounts {
    const char* call;
    uint64_t met;
};
template <class Attempt>
void sweepInjections(Attempt attempt, std::vector<SweepCounts>* met = nullptr) {
    const uint64_t allocations = sweepInjection(kAllocation, attempt);
    if (met != nullptr) met->push_back({kAllocation, allocations});
    for (const char* call : kKernelObjectCreations) {
        const uint64_t failures = sweepInjection(call, attempt);
        if (met != nullptr) met->push_back({call, failures});
    }
}

// The allocation-only form: attempt(failAt) builds its own fixture, calls `failing(failAt, op)`
// around the one operation under test and checks the result. The runs that met their failure.
template <class Attempt>
int sweepAllocationFailures(Attempt attempt, const Sweep& sweep = Sweep()) {
    const auto run = [&](const Injection& injection) { return attempt(injection.nth); };
    return static_cast<int>(sweepInjection(sweep, run));
}

// Runs op(status) with allocation failAt (counted from here) failing; true when one was failed.
template <class Op>
bool failing(uint64_t failAt, tStatus& status, Op op) {
    kal::sim::FailAllocations fail(failAt);
    op(status);
    return fail.triggered();
}

// The same for an operation that reports through something else (a request's reply record):
// op() must allocate nothing of its caller's while it runs.
template <class Op>
bool failing(uint64_t failAt, Op op) {
    kal::sim::FailAllocations fail(failAt);
    op();
    return fail.triggered();
}

}  // namespace kzhtl_test
