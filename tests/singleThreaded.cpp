// The checks of a test program tests/CMakeLists.txt declares single-threaded
// (KZ_SINGLE_THREADED_PROGRAMS), linked into those programs alone. ThreadSanitizer's build runs
// none of them, so the claim must hold: a test fails when it starts a thread (std::thread, the
// stand-in's kernel threads, anything else that goes through pthread_create, which this program's
// own definition takes over from the C library and the sanitizers), or when code ran on the
// stand-in's interrupt or deferred-call thread while it ran.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include <gtest/gtest.h>

#include "kal/sim/threads.h"

namespace {

constexpr const char* kTakeItOff =
    "tests/CMakeLists.txt declares this program single-threaded (KZ_SINGLE_THREADED_PROGRAMS): take it off that "
    "list, so that ThreadSanitizer sees it";

// Set while the tests run: the stand-in starts its own two threads with the process, before.
std::atomic<bool> gRunning{false};

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

class SingleThreadedChecks : public ::testing::EmptyTestEventListener {
    void OnTestProgramStart(const ::testing::UnitTest&) override {
        runs_ = kal::sim::otherThreadRuns();
        gRunning = true;
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override { gRunning = false; }
    // What ran on the stand-in's threads since the last look: in this test, or in the suite's set-up
    // or tear-down.
    void OnTestEnd(const ::testing::TestInfo&) override { look(); }
    void OnTestSuiteEnd(const ::testing::TestSuite&) override { look(); }
    void look() {
        const uint64_t runs = kal::sim::otherThreadRuns();
        if (runs != runs_)
            ADD_FAILURE() << "ran code on the stand-in's interrupt, deferred-call or kernel threads (" << runs - runs_
                          << " runs), but " << kTakeItOff;
        runs_ = runs;
    }
    uint64_t runs_ = 0;
};

}  // namespace

// The sanitizers' own pthread_create, where one is linked in: it must still see every thread.
extern "C" int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)
    __attribute__((weak));

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) noexcept {
    if (gRunning) ADD_FAILURE() << "started a thread, but " << kTakeItOff;
    static const Create next = __interceptor_pthread_create != nullptr
                                   ? __interceptor_pthread_create
                                   : reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    return next(thread, attributes, start, argument);
}

// Called by main (tests/main.cpp), which finds it only in these programs.
::testing::TestEventListener* singleThreadedChecks() { return new SingleThreadedChecks; }
