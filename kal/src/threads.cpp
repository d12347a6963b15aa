/*
 * Runs driver threads on host pthreads. createNamedThread copies the entry, argument and name into
 * a calloc'd record, starts runThread on it and returns the record as start->handle; joinThread
 * waits for that thread, frees the record and clears the handle. runThread names the host thread
 * and counts the run before calling the entry. Tests read the live-thread and run counters through
 * liveThreads and otherThreadRuns.
 */
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "kal/sim/faults.h"
#include "kal/sim/threads.h"
#include "kzkal/thread.h"

namespace {

std::atomic<int64_t> gLiveThreads{0};
std::atomic<uint64_t> gOtherThreadRuns{0};

// Kept out of the driver's allocator, like the rest of the stand-in's objects.
struct KernelThread {
    pthread_t thread;
    nKZKAL250_tThreadEntry entry;
    void* argument;
    char name[kal::sim::kThreadNameSize];
};

void* runThread(void* context) {
    auto* kernelThread = static_cast<KernelThread*>(context);
    kal::sim::setCurrentThreadName(kernelThread->name);
    kal::sim::noteOtherThreadRun();
    kernelThread->entry(kernelThread->argument);
    return nullptr;
}

}  // namespace

extern "C" int32_t nKZKAL250_createNamedThread(nKZKAL250_tThreadStart* start, const char* name) {
    if (start == nullptr || start->entry == nullptr) return KZKAL_ERR_BAD_PARAMETER;
    int32_t code = 0;
    if (kal::sim::shouldFail(kal::sim::KernelCall::createNamedThread, &code)) return code != 0 ? code : KZKAL_ERR_SOFTWARE_FAULT;
    // calloc zeroes the record, so the name stays terminated when strncpy stops at kThreadNameSize
    // minus one.
    auto* kernelThread = static_cast<KernelThread*>(std::calloc(1, sizeof(KernelThread)));
    if (kernelThread == nullptr) return KZKAL_ERR_MEMORY_FULL;
    kernelThread->entry = start->entry;
    kernelThread->argument = start->argument;
    std::strncpy(kernelThread->name, name != nullptr ? name : "", kal::sim::kThreadNameSize - 1);
    if (pthread_create(&kernelThread->thread, nullptr, runThread, kernelThread) != 0) {
        std::free(kernelThread);
        return KZKAL_ERR_SOFTWARE_FAULT;
    }
    // Counted only once pthread_create succeeds; joinThread undoes it.
    gLiveThreads.fetch_add(1);
    start->handle = kernelThread;
    return KZKAL_OK;
}

extern "C" int32_t nKZKAL200_joinThread(nKZKAL250_tThreadStart* start) {
    if (start == nullptr || start->handle == nullptr) return KZKAL_ERR_BAD_PARAMETER;
    auto* kernelThread = static_cast<KernelThread*>(start->handle);
    pthread_join(kernelThread->thread, nullptr);
    std::free(kernelThread);
    // Clearing the handle makes a second join return KZKAL_ERR_BAD_PARAMETER rather than reach the
    // freed record.
    start->handle = nullptr;
    gLiveThreads.fetch_sub(1);
    return KZKAL_OK;
}

namespace kal::sim {

int64_t liveThreads() { return gLiveThreads.load(); }

uint64_t otherThreadRuns() { return gOtherThreadRuns.load(); }

void noteOtherThreadRun() { gOtherThreadRuns.fetch_add(1, std::memory_order_relaxed); }

}  // namespace kal::sim
