/*
 * Tests tWorkQueue, which runs tWorkItem objects on worker threads it creates, guarded by the lock
 * type given as its first template argument, with the worker count as its second. Item wraps a
 * work item that can run an action and then logs its name, and a Gate action parks the worker
 * inside a running item, so the test knows exactly what is pending while it enqueues, dequeues or
 * starts destroying the queue. Destroying the queue is expected to run every pending item and join
 * the workers, so the log is read only after the reset. Simulation counters for threads, spin
 * locks and allocations, plus injected kernel failures, check construction failure and cleanup.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kal/sim/faults.h"
#include "kal/sim/sync.h"
#include "kal/sim/threads.h"
#include "kzapal/quarks/workQueue.h"
#include "kzhtl/failures.h"

using namespace kzvorn_driver::nKZAPAL000;
using nKZAPALS100::tStatus;

namespace {

// Items log from worker threads while the test reads, so every access takes the mutex, and
// entries() returns a copy taken under it.
class Log {
public:
    void add(const std::string& entry) {
        std::lock_guard<std::mutex> guard(lock_);
        entries_.push_back(entry);
    }
    std::vector<std::string> entries() {
        std::lock_guard<std::mutex> guard(lock_);
        return entries_;
    }

private:
    std::mutex lock_;
    std::vector<std::string> entries_;
};

struct Item : tWorkItemWrapper {
    Item(Log& log, std::string name, std::function<void()> action = nullptr)
        : log_(log), name_(std::move(name)), action_(std::move(action)) {}
    // Whatever is returned is the item the queue runs next: the tests expect a chained item to run
    // before other queued items and without its lockedPreWorkFunc.
    tWorkItem* work() override {
        if (action_) action_();
        log_.add(name_);
        return then_;
    }
    // Counts how often the worker took this item off the queue; the tests expect one call per item
    // run from the list and none for a chained or removed item.
    void lockedPreWorkFunc() override { ++preWorks; }

    Log& log_;
    std::string name_;
    std::function<void()> action_;
    tWorkItem* then_ = nullptr;
    int preWorks = 0;
};

// An item that holds the worker until the test lets it go.
struct Gate {
    std::promise<void> open;
    // Shared so that waiting does not consume the future. entered can be set only once, so each
    // Gate serves a single run.
    std::shared_future<void> opened = open.get_future().share();
    std::promise<void*> entered;

    std::function<void()> action() {
        return [this] {
            entered.set_value(nKZKAL100_getThreadHandle());
            opened.wait();
        };
    }
};

using Queue = tWorkQueue<tSecondaryISRLock, 1>;

struct QueueFixture {
    tStatus status;
    // Declared after status and before queue, so the lock is built before the queue that uses it
    // and destroyed after it.
    tSecondaryISRLock lock{status};
    std::unique_ptr<Queue> queue{new Queue(lock, status, "kzvorn_driver")};
};

}  // namespace

TEST(WorkQueue, RunsItemsInOrderOnTheNamedThread) {
    const int64_t threadsBefore = kal::sim::liveThreads();
    Log log;
    std::string threadName;
    QueueFixture f;
    ASSERT_EQ(f.status.code, 0);
    EXPECT_EQ(kal::sim::liveThreads(), threadsBefore + 1);

    Gate gate;
    Item first(log, "gate", gate.action());
    Item chained(log, "chained");
    Item head(log, "head");
    // When head runs it hands back chained, which makes chained the next item run.
    head.then_ = chained.getWorkItem();
    Item twice(log, "twice");
    Item last(log, "last", [&] {
        char name[16] = {};
        // The buffer holds 16 bytes, the usual limit for a pthread name including its terminator;
        // "kzvorn_driver" is 13 characters, so it fits.
        pthread_getname_np(pthread_self(), name, sizeof name);
        threadName = name;
    });
    f.queue->enqueue(first.getWorkItem());
    // Waiting until the worker is inside the gate guarantees that every item enqueued below is
    // pending, not running.
    gate.entered.get_future().wait();
    f.queue->enqueue(head.getWorkItem());
    f.queue->enqueue(twice.getWorkItem());
    // Enqueuing an item that is already queued is expected to change nothing: twice runs once and
    // its pre-work runs once.
    f.queue->enqueue(twice.getWorkItem());
    f.queue->enqueue(last.getWorkItem());
    EXPECT_TRUE(twice.getWorkItem()->isQueued());
    gate.open.set_value();
    // The reset runs the remaining items and joins the worker, so the log and the thread name are
    // complete once it returns.
    f.queue.reset();

    // A chained item runs before the next queued one; an item queued twice runs once.
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"gate", "head", "chained", "twice", "last"}));
    EXPECT_EQ(threadName, "kzvorn_driver");
    EXPECT_EQ(twice.preWorks, 1);
    EXPECT_EQ(chained.preWorks, 0) << "a chained item is never taken off the queue";
    EXPECT_FALSE(twice.getWorkItem()->isQueued());
    EXPECT_EQ(kal::sim::liveThreads(), threadsBefore);
}

TEST(WorkQueue, DequeueTakesOnlyAQueuedItem) {
    Log log;
    QueueFixture f;
    Gate gate;
    Item first(log, "gate", gate.action());
    Item removed(log, "removed");
    Item kept(log, "kept");
    EXPECT_FALSE(f.queue->dequeue(removed.getWorkItem())) << "never queued";
    f.queue->enqueue(first.getWorkItem());
    gate.entered.get_future().wait();
    // An item that is running is no longer queued, so dequeue refuses it.
    EXPECT_FALSE(f.queue->dequeue(first.getWorkItem())) << "running";
    f.queue->enqueue(removed.getWorkItem());
    f.queue->enqueue(kept.getWorkItem());
    EXPECT_TRUE(f.queue->dequeue(removed.getWorkItem()));
    EXPECT_FALSE(removed.getWorkItem()->isQueued());
    EXPECT_FALSE(f.queue->dequeue(removed.getWorkItem()));
    gate.open.set_value();
    f.queue.reset();
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"gate", "kept"}));
    EXPECT_EQ(removed.preWorks, 0);
}

TEST(WorkQueue, DestructionRunsPendingItemsThenJoins) {
    const int64_t threadsBefore = kal::sim::liveThreads();
    Log log;
    QueueFixture f;
    Gate gate;
    Item first(log, "gate", gate.action());
    Item pending1(log, "pending1");
    Item pending2(log, "pending2");
    f.queue->enqueue(first.getWorkItem());
    gate.entered.get_future().wait();
    f.queue->enqueue(pending1.getWorkItem());
    f.queue->enqueue(pending2.getWorkItem());
    // Let the gate go only once destruction has begun.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate.open.set_value();
    });
    f.queue.reset();
    opener.join();
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"gate", "pending1", "pending2"}));
    EXPECT_EQ(kal::sim::liveThreads(), threadsBefore);
}

namespace {

// The queue's lock with a hook that runs once, on the worker, right after a release.
class HookedLock {
public:
    explicit HookedLock(tStatus& status) : lock_(status) {}
    void acquire() { lock_.acquire(); }
    void release() {
        lock_.release();
        // The cheap armed_ check comes first, then the thread identity; the exchange makes only
        // one caller run the hook. The hook runs after the real release, so it can enqueue, which
        // takes the lock again, without deadlocking.
        if (armed_.load() && nKZKAL100_getThreadHandle() == worker_ && armed_.exchange(false)) hook_();
    }
    void arm(void* worker, std::function<void()> hook) {
        worker_ = worker;
        hook_ = std::move(hook);
        // worker_ and hook_ are written before the atomic store, so a worker that sees armed_ true
        // through its atomic load also sees them.
        armed_.store(true);
    }

private:
    tSecondaryISRLock lock_;
    std::atomic<bool> armed_{false};
    void* worker_ = nullptr;
    std::function<void()> hook_;
};

}  // namespace

TEST(WorkQueue, ItemQueuedAfterTheWorkerLeftStillRunsAndTheWorkerIsJoined) {
    const int64_t threadsBefore = kal::sim::liveThreads();
    Log log;
    tStatus status;
    HookedLock lock(status);
    auto queue = std::make_unique<tWorkQueue<HookedLock, 1>>(lock, status, "kzvorn_driver");
    ASSERT_EQ(status.code, 0);

    std::promise<void*> workerHandle;
    Item probe(log, "probe", [&] { workerHandle.set_value(nKZKAL100_getThreadHandle()); });
    queue->enqueue(probe.getWorkItem());
    // The probe runs on the worker and reports its handle, which the lock's hook then uses to
    // recognise the worker thread.
    void* worker = workerHandle.get_future().get();
    ASSERT_TRUE(kal::sim::awaitBlocked(worker)) << "the worker waits for work";

    // The worker's next release is the one after it queued its join item on leaving: a deferred
    // call queues an item right behind it.
    Item late(log, "late");
    // unique_ptr::reset clears the stored pointer before deleting the object, so the hook needs
    // this raw pointer to reach the queue while it is being destroyed.
    auto* dying = queue.get();
    lock.arm(worker, [&] { dying->enqueue(late.getWorkItem()); });
    queue.reset();
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"probe", "late"}));
    EXPECT_EQ(kal::sim::liveThreads(), threadsBefore) << "the worker was joined";
}

TEST(WorkQueue, SeveralWorkersShareTheList) {
    const int64_t threadsBefore = kal::sim::liveThreads();
    tStatus status;
    tSecondaryISRLock lock(status);
    std::atomic<int> runs{0};
    Log log;
    std::vector<std::unique_ptr<Item>> items;
    for (int i = 0; i < 50; ++i) items.emplace_back(new Item(log, "i", [&] { ++runs; }));
    {
        // Three workers drain the 50 items; the order they run in is not checked, only that each
        // runs exactly once and all three threads are joined.
        tWorkQueue<tSecondaryISRLock, 3> queue(lock, status, "kzvorn_driver");
        ASSERT_EQ(status.code, 0);
        EXPECT_EQ(kal::sim::liveThreads(), threadsBefore + 3);
        for (auto& item : items) queue.enqueue(item->getWorkItem());
    }
    EXPECT_EQ(runs.load(), 50);
    EXPECT_EQ(kal::sim::liveThreads(), threadsBefore);
}

TEST(WorkQueue, FailedConstructionRunsNoThreadAndDestroysAtOnce) {
    const int64_t threadsBefore = kal::sim::liveThreads();
    const int64_t spinLocksBefore = kal::sim::liveSpinLocks();
    {
        kal::sim::FailKernelCall fail("createNamedThread");
        QueueFixture f;
        EXPECT_EQ(f.status.code, -52008);
        EXPECT_EQ(kal::sim::liveThreads(), threadsBefore);
        f.queue.reset();
    }
    // The queue's two events each make a spin lock.
    const uint64_t refused = kzhtl_test::sweepInjection("createSpinLock", [&](const kzhtl_test::Injection& injection) {
        tStatus status;
        tSecondaryISRLock lock(status);
        const kzhtl_test::Injected injected(injection);
        Log log;
        Item item(log, "item");
        {
            Queue queue(lock, status, "kzvorn_driver");
            // A failed spin lock leaves construction with -52000, and the enqueued item then never
            // runs; otherwise the item runs once before the queue is destroyed.
            EXPECT_EQ(status.code, injected.met() ? -52000 : 0);
            queue.enqueue(item.getWorkItem());
        }
        EXPECT_EQ(log.entries().size(), injected.met() ? 0u : 1u) << "a queue without its events takes nothing";
        EXPECT_EQ(kal::sim::liveThreads(), threadsBefore);
        return injected.met();
    });
    // Two refused runs match the queue's two events, and the unchanged spin lock count shows that
    // each partial construction released what it had made.
    EXPECT_EQ(refused, 2u);
    EXPECT_EQ(kal::sim::liveSpinLocks(), spinLocksBefore);

    tStatus failed;
    failed.code = -52006;
    tSecondaryISRLock lock(failed);
    // A status that already holds an error leaves construction untouched: the code stays -52006
    // and no thread starts.
    Queue untouched(lock, failed, "kzvorn_driver");
    EXPECT_EQ(failed.code, -52006);
    EXPECT_EQ(kal::sim::liveThreads(), threadsBefore);
}

TEST(WorkQueue, BuildingQueueingAndDestroyingAllocateNothing) {
    Log log;
    Item a(log, "a");
    Item b(log, "b");
    tStatus status;
    tSecondaryISRLock lock(status);
    {
        // Active only around building, enqueuing and destroying; the items and the lock already
        // exist, so only allocations made by the queue itself could trigger it.
        kal::sim::FailAllocations fail(1, true);
        {
            Queue queue(lock, status, "kzvorn_driver");
            queue.enqueue(a.getWorkItem());
            queue.enqueue(b.getWorkItem());
        }
        EXPECT_FALSE(fail.triggered());
    }
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"a", "b"}));
}
