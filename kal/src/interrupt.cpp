/*
 * Simulates kernel interrupt reservation, interrupt delivery and deferred calls on two worker
 * threads started at process start. One thread marks itself interrupt context and the other
 * deferred-call context. Reservations live in a mutex-guarded registry; a delivery copies the
 * matching ones under the lock and then calls their callbacks outside it. Started and finished
 * counters let a relinquish wait out a delivery in progress. postInterrupt coalesces asynchronous
 * deliveries per interrupt, and raiseInterrupt queues one delivery and blocks until it has run.
 * Deferred calls are malloc'd records queued on the second thread, and their pending flag keeps
 * each one queued at most once.
 */
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include "board/hostAllocator.h"
#include "kal/sim/faults.h"
#include "kal/sim/interrupt.h"
#include "kal/sim/threads.h"
#include "kzkal/interrupt.h"

namespace {

// Set only by each worker's enter function, so each is true on just one thread.
thread_local bool tInterruptContext = false;
thread_local bool tDeferredCallContext = false;

struct Reservation {
    uint32_t interrupt;
    nKZKAL1400_tInterruptCallback* callback;
    // Bit 0 marks the reservation shareable; two reservations of one interrupt coexist only when
    // both set it.
    uint32_t flags;
};

// pending means queued and not yet started, running means its function is executing; both change
// only under the worker's lock_.
struct DeferredCall {
    void (*function)(void*);
    void* context;
    bool pending = false;
    bool running = false;
};

// One worker thread that runs jobs in order; started with the process so that starting it never
// depends on the driver's allocator.
class Worker {
public:
    // Members initialize in declaration order, so thread_, declared last, starts after the queue,
    // flags and enter_ exist.
    explicit Worker(void (*enter)()) : enter_(enter), thread_([this] { run(); }) {}
    // run exits only once the queue is empty, so jobs already queued still run before the join
    // returns.
    ~Worker() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    board::HostDeque<DeferredCall*> queue_;
    bool busy_ = false;

private:
    void run() {
        // Runs once on the new thread, before any job.
        enter_();
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
            // Stopping with jobs still queued keeps looping until they drain.
            if (queue_.empty()) return;
            DeferredCall* call = queue_.front();
            queue_.pop_front();
            call->pending = false;
            call->running = true;
            busy_ = true;
            // The job runs without the lock, so it can queue more work and others can wait on
            // idle_.
            guard.unlock();
            kal::sim::noteOtherThreadRun();
            call->function(call->context);
            guard.lock();
            call->running = false;
            busy_ = false;
            // Wakes waiters in destroyDPC, raiseInterrupt and waitForDeferredCalls after every
            // job.
            idle_.notify_all();
        }
    }

    void (*enter_)();
    bool stopping_ = false;
    std::thread thread_;
};

struct Interrupts {
    std::mutex lock;
    board::HostVector<Reservation> reservations;
    // Deliveries begun and finished; they run one after another on the interrupt thread.
    uint64_t started = 0;
    uint64_t finished = 0;
    std::condition_variable delivered;
};

// Built in static storage and never destroyed, as the postings below: the interrupt thread
// outlives the statics. (A heap block would count as the driver's: its operator new is global.)
template <class T>
T& immortal() {
    // Placement new into static storage means no destructor ever runs at exit.
    alignas(T) static unsigned char storage[sizeof(T)];
    static T* object = new (storage) T;
    return *object;
}

Interrupts& interrupts() { return immortal<Interrupts>(); }

Worker& interruptWorker() {
    static Worker worker([] {
        tInterruptContext = true;
        kal::sim::setCurrentThreadName(kal::sim::kInterruptThread);
    });
    return worker;
}

Worker& deferredCallWorker() {
    static Worker worker([] {
        tDeferredCallContext = true;
        kal::sim::setCurrentThreadName(kal::sim::kDeferredCallThread);
    });
    return worker;
}

// Created minus destroyed deferred calls.
std::atomic<int64_t> gLiveDeferredCalls{0};

// Start both threads with the process.
const bool gStarted = (interruptWorker(), deferredCallWorker(), true);

[[noreturn]] void interruptMisuse(const char* what, uint32_t interrupt) {
    std::fprintf(stderr, "kal: %s (interrupt %u)\n", what, interrupt);
    std::abort();
}

}  // namespace

extern "C" int32_t nKZKAL1400_reserveInterrupt(uint32_t interrupt, nKZKAL1400_tInterruptCallback* callback,
                                               const char* name, uint32_t flags) {
    int32_t code = 0;
    // A forced failure with no code set reports KZKAL_ERR_NOT_SUPPORTED.
    if (kal::sim::shouldFail(kal::sim::KernelCall::reserveInterrupt, &code)) return code != 0 ? code : KZKAL_ERR_NOT_SUPPORTED;
    if (interrupt == 0 || callback == nullptr || callback->function == nullptr) return KZKAL_ERR_BAD_PARAMETER;
    Interrupts& i = interrupts();
    std::lock_guard<std::mutex> guard(i.lock);
    for (const Reservation& r : i.reservations)
        if (r.interrupt == interrupt && ((r.flags & 1) == 0 || (flags & 1) == 0)) return KZKAL_ERR_VALUE_CONFLICT;
    i.reservations.push_back({interrupt, callback, flags});
    return 0;
}

extern "C" void nKZKAL100_relinquishInterrupt(uint32_t interrupt, nKZKAL1400_tInterruptCallback* callback) {
    Interrupts& i = interrupts();
    std::unique_lock<std::mutex> guard(i.lock);
    auto it = i.reservations.begin();
    while (it != i.reservations.end() && !(it->interrupt == interrupt && it->callback == callback)) ++it;
    if (it == i.reservations.end()) interruptMisuse("relinquishing an interrupt that is not reserved", interrupt);
    i.reservations.erase(it);
    // No call after the return: wait until a delivery in progress has finished. Later ones no
    // longer see the callback, so a device that keeps interrupting cannot hold this up.
    const uint64_t begun = i.started;
    i.delivered.wait(guard, [&] { return i.finished >= begun; });
}

extern "C" void* nKZKAL100_createDPC(void (*function)(void*), void* context) {
    if (kal::sim::shouldFail(kal::sim::KernelCall::createDPC)) return nullptr;
    // malloc keeps the record off the global operator new that, per the note above, counts as the
    // driver's heap.
    auto* call = static_cast<DeferredCall*>(std::malloc(sizeof(DeferredCall)));
    // pending and running start false.
    new (call) DeferredCall{function, context};
    ++gLiveDeferredCalls;
    return call;
}

extern "C" void nKZKAL100_scheduleDPC(void* dpc) {
    auto* call = static_cast<DeferredCall*>(dpc);
    Worker& w = deferredCallWorker();
    {
        std::lock_guard<std::mutex> guard(w.lock_);
        // Already queued: scheduling again adds nothing. A call that is running but not pending is
        // queued for one more run.
        if (call->pending) return;
        call->pending = true;
        w.queue_.push_back(call);
    }
    w.wake_.notify_all();
}

extern "C" void nKZKAL100_destroyDPC(void* dpc) {
    if (dpc == nullptr) return;
    auto* call = static_cast<DeferredCall*>(dpc);
    Worker& w = deferredCallWorker();
    {
        std::unique_lock<std::mutex> guard(w.lock_);
        for (auto it = w.queue_.begin(); it != w.queue_.end();)
            it = *it == call ? w.queue_.erase(it) : it + 1;
        // Waits out a run in progress before freeing, so the worker never touches freed memory.
        w.idle_.wait(guard, [&] { return !call->running; });
    }
    std::free(call);
    --gLiveDeferredCalls;
}

namespace {

// Delivers to every callback reserved on the interrupt; true when one claimed it.
bool deliver(uint32_t interrupt) {
    Interrupts& i = interrupts();
    // Callbacks run from this copy without the lock, and every matching callback is called even
    // after one claims.
    board::HostVector<Reservation> targets;
    {
        std::lock_guard<std::mutex> guard(i.lock);
        // Counted under the same lock as the copy, so a relinquish that erased later still waits
        // for this delivery to finish.
        ++i.started;
        for (const Reservation& r : i.reservations)
            if (r.interrupt == interrupt) targets.push_back(r);
    }
    bool claimed = false;
    for (const Reservation& r : targets)
        if (r.callback->function(interrupt, r.callback->device) != 0) claimed = true;
    {
        std::lock_guard<std::mutex> guard(i.lock);
        ++i.finished;
    }
    i.delivered.notify_all();
    return claimed;
}

// The deliveries posted for one interrupt and not yet made: one job per interrupt, queued again
// when posted while it runs; kept for the life of the process.
struct Posting {
    // job's context points back at this posting.
    DeferredCall job;
    uint32_t interrupt;
    uint64_t count = 0;
};

// Takes the whole count and zeroes it under the lock, then delivers that many times. Posts
// arriving meanwhile are picked up on the next pass. Example: count 3 gives three deliveries; two
// more posted during them give a second pass of two.
void runPostings(void* context) {
    Posting& posting = *static_cast<Posting*>(context);
    Worker& w = interruptWorker();
    for (;;) {
        uint64_t count;
        {
            std::lock_guard<std::mutex> guard(w.lock_);
            count = posting.count;
            posting.count = 0;
        }
        // The job may have been requeued by a post it already drained; that extra run finds 0 and
        // returns.
        if (count == 0) return;
        while (count-- != 0) deliver(posting.interrupt);
    }
}

}  // namespace

namespace kal::sim {

void postInterrupt(uint32_t interrupt) {
    // Never destroyed: the interrupt thread may still finish a posting's job at exit.
    auto& postings = immortal<board::HostMap<uint32_t, Posting>>();
    Worker& w = interruptWorker();
    // The worker's lock also guards the postings map and every count.
    std::lock_guard<std::mutex> guard(w.lock_);
    auto [it, added] = postings.try_emplace(interrupt);
    Posting& posting = it->second;
    if (added) {
        posting.job = DeferredCall{runPostings, &posting};
        posting.interrupt = interrupt;
    }
    ++posting.count;
    // Already queued: the raised count is enough, since runPostings reads it when it runs.
    if (posting.job.pending) return;
    posting.job.pending = true;
    w.queue_.push_back(&posting.job);
    w.wake_.notify_all();
}

// The job and its result live on this stack, so the call blocks until the interrupt thread has
// finished with them.
bool raiseInterrupt(uint32_t interrupt) {
    struct Delivery {
        uint32_t interrupt;
        bool claimed;
    } delivery{interrupt, false};
    DeferredCall job{[](void* context) {
                         auto* d = static_cast<Delivery*>(context);
                         if (deliver(d->interrupt)) d->claimed = true;
                     },
                     &delivery};
    Worker& w = interruptWorker();
    std::unique_lock<std::mutex> guard(w.lock_);
    job.pending = true;
    w.queue_.push_back(&job);
    w.wake_.notify_all();
    // Both flags are checked: pending clears when the job is dequeued, but it is still running
    // until running clears.
    w.idle_.wait(guard, [&] { return !job.pending && !job.running; });
    return delivery.claimed;
}

size_t reservedInterruptCount() {
    Interrupts& i = interrupts();
    std::lock_guard<std::mutex> guard(i.lock);
    return i.reservations.size();
}

int64_t liveDeferredCalls() { return gLiveDeferredCalls.load(); }

size_t reservedInterrupts(uint32_t interrupt) {
    Interrupts& i = interrupts();
    std::lock_guard<std::mutex> guard(i.lock);
    size_t count = 0;
    // Counts only reservations of this interrupt, shared ones included.
    for (const Reservation& r : i.reservations) count += r.interrupt == interrupt;
    return count;
}

void waitForDeferredCalls() {
    Worker& w = deferredCallWorker();
    std::unique_lock<std::mutex> guard(w.lock_);
    // Jobs scheduled by a running job keep the queue non-empty, so this also waits for them.
    w.idle_.wait(guard, [&] { return !w.busy_ && w.queue_.empty(); });
}

bool inInterruptContext() { return tInterruptContext; }
bool inDeferredCallContext() { return tDeferredCallContext; }

}  // namespace kal::sim
