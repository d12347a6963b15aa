// The sweeps of failures.h fail a test for each fault they exist to find: a run that leaks memory
// or a kernel object, an operation that never runs without meeting its failure, a recorded call a
// run no longer makes, a failure reported with the wrong status.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "failures.h"
#include "kzkal/memory.h"
#include "kzkal/sync.h"

namespace {

using kzhtl_test::Injection;
using kzhtl_test::Sweep;
using nKZAPALS100::tStatus;

// The first failure `run` records, kept from the test's own result; empty when there is none.
template <class Run>
std::string firstFailure(Run run) {
    ::testing::TestPartResultArray failures;
    {
        const ::testing::ScopedFakeTestPartResultReporter intercepted(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        run();
    }
    return failures.size() == 0 ? std::string() : failures.GetTestPartResult(0).message();
}

// Makes two of what `make` makes; when the second cannot be made the first is kept (leaked) in
// `kept`. Whether the injection was met.
template <class Make, class Release>
bool twoKeepingTheFirst(const Injection& injection, void*& kept, Make make, Release release) {
    const kzhtl_test::Injected injected(injection);
    void* first = make();
    if (first == nullptr) return injected.met();
    void* second = make();
    if (second == nullptr) {
        kept = first;
        return injected.met();
    }
    release(second);
    release(first);
    return injected.met();
}

TEST(Sweeps, ARunThatKeepsABlockFails) {
    void* kept = nullptr;
    const auto make = [] { return nKZKAL100_malloc(16); };
    const std::string failure = firstFailure([&] {
        kzhtl_test::sweepInjection(kzhtl_test::kAllocation, [&](const Injection& injection) {
            return twoKeepingTheFirst(injection, kept, make, nKZKAL100_free);
        });
    });
    EXPECT_NE(failure.find("leak with malloc #2: allocations"), std::string::npos) << failure;
    ASSERT_NE(kept, nullptr);
    nKZKAL100_free(kept);
}

TEST(Sweeps, ARunThatKeepsAKernelObjectFails) {
    void* kept = nullptr;
    const std::string failure = firstFailure([&] {
        kzhtl_test::sweepInjection("createMutex", [&](const Injection& injection) {
            return twoKeepingTheFirst(injection, kept, nKZKAL150_createMutex, nKZKAL150_destroyMutex);
        });
    });
    EXPECT_NE(failure.find("leak with createMutex #2"), std::string::npos) << failure;
    ASSERT_NE(kept, nullptr);
    nKZKAL150_destroyMutex(kept);
}

// Allocates n blocks and frees them; whether the injection was met.
bool allocates(const Injection& injection, int n) {
    const kzhtl_test::Injected injected(injection);
    for (int i = 0; i < n; ++i) nKZKAL100_free(nKZKAL100_malloc(8));
    return injected.met();
}

TEST(Sweeps, MoreFailuresThanAllowedFail) {
    const auto five = [](const Injection& injection) { return allocates(injection, 5); };
    const std::string failure = firstFailure([&] { kzhtl_test::sweepInjection(Sweep().atMost(2), five); });
    EXPECT_NE(failure.find("malloc #3: more than 2 runs met their failure"), std::string::npos) << failure;
    EXPECT_EQ(kzhtl_test::sweepInjection(Sweep().atMost(5), five), 5u);
}

TEST(Sweeps, ARecordedCallARunDoesNotMeetFails) {
    const auto two = [](const Injection& injection) { return allocates(injection, 2); };
    const std::string failure = firstFailure([&] { kzhtl_test::sweepRecorded(kzhtl_test::kAllocation, 3, two); });
    EXPECT_NE(failure.find("malloc #3: the undisturbed run made this call, this run did not meet it"),
              std::string::npos)
        << failure;
    kzhtl_test::sweepRecorded(kzhtl_test::kAllocation, 2, two);
}

TEST(Sweeps, AFailureReportedWithAnotherStatusFails) {
    const auto build = [](tStatus& status) {
        void* block = nKZKAL100_malloc(8);
        if (block == nullptr) KZ_SET_CODE(status, -52003);
        nKZKAL100_free(block);
    };
    const std::string failure = firstFailure([&] { kzhtl_test::sweepStatus(kzhtl_test::kAllocation, build); });
    EXPECT_NE(failure.find("Which is: -52003"), std::string::npos) << failure;
    EXPECT_EQ(kzhtl_test::sweepStatus(kzhtl_test::kAllocation, build, -52003), 1u);
}

}  // namespace
