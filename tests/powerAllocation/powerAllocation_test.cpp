// The channels' power account: stages take increases from the budget at once, commits hand
// decreases back, and no channel index reaches past the account.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kzhtl/failures.h"
#include "vantrel_shared/powerAllocationController.h"

namespace {

using nKZAPALS100::tStatus;
using vantrel_shared::PowerAllocationController;

// Reads the hex status as a signed 32-bit value before widening, so a code with its top bit set
// becomes the same negative int64 that status.code holds.
constexpr int64_t code(uint32_t hex) { return int64_t(int32_t(hex)); }
// Each case's account starts with this budget, so the available budget before any step is
// 40,000,000.
constexpr uint32_t kBudget = 40000000;

// Picks the controller method a step calls. Total passes the step's value to setTotalBudget.
enum Op { Stage, Commit, Discard, Actual, Total };
// One call and what must hold after it. Commit, Discard and Total leave result at 0, so their
// expected result is 0.
struct Step {
    Op op;
    uint8_t channel;
    uint32_t value;
    uint32_t result;     // what stage and actual return
    int64_t status;
    int64_t available;   // the budget left afterwards
};
struct Case {
    std::string name;
    std::vector<Step> steps;
};

// Steps within a case share one account, while each case builds its own. In the first case,
// staging 30,000,000 on channel 0 leaves 10,000,000; staging 10,000,000 on channel 1 leaves 0;
// staging 1 more on channel 2 is refused and 0 stays.
TEST(PowerAllocation, Account) {
    const std::vector<Case> cases = {
        {"increases are taken at once; one too many is refused",
         {{Stage, 0, 30000000, 10000000, 0, 10000000},
          {Stage, 1, 10000000, 0, 0, 0},
          {Stage, 2, 1, 0, code(0xBFFA40A9), 0}}},
        {"a decrease is handed back on commit",
         {{Stage, 0, 30000000, 10000000, 0, 10000000},
          {Commit, 0, 0, 0, 0, 10000000},
          {Stage, 0, 20000000, 10000000, 0, 10000000},
          {Actual, 0, 0, 30000000, 0, 10000000},
          {Commit, 0, 0, 0, 0, 20000000},
          {Actual, 0, 0, 20000000, 0, 20000000}}},
        {"a discarded decrease keeps the committed value",
         {{Stage, 0, 30000000, 10000000, 0, 10000000},
          {Commit, 0, 0, 0, 0, 10000000},
          {Stage, 0, 20000000, 10000000, 0, 10000000},
          {Discard, 0, 0, 0, 0, 10000000},
          {Actual, 0, 0, 30000000, 0, 10000000}}},
        {"staging the committed value stages nothing",
         {{Stage, 0, 5000000, 35000000, 0, 35000000},
          {Commit, 0, 0, 0, 0, 35000000},
          {Stage, 0, 5000000, 35000000, 0, 35000000},
          {Commit, 0, 0, 0, 0, 35000000},
          {Actual, 0, 0, 5000000, 0, 35000000}}},
        {"a second stage discards the first",
         {{Stage, 0, 25000000, 15000000, 0, 15000000}, {Stage, 0, 35000000, 5000000, 0, 5000000}}},
        {"a refused increase still discards the stage before it",
         {{Stage, 0, 25000000, 15000000, 0, 15000000}, {Stage, 0, 40000001, 40000000, code(0xBFFA40A9), 40000000}}},
        {"the whole budget can be staged", {{Stage, 3, kBudget, 0, 0, 0}}},
        {"raising the total with power allocated",
         {{Stage, 0, 10000000, 30000000, 0, 30000000}, {Total, 0, 50000000, 0, 0, 40000000}}},
        {"lowering the total with power allocated is refused",
         {{Stage, 0, 10000000, 30000000, 0, 30000000}, {Total, 0, 30000000, 0, code(0xBFFA4331), 30000000}}},
        {"lowering the total with nothing allocated", {{Total, 0, 10000000, 0, 0, 10000000}}},
        {"a channel past the last is refused",
         {{Stage, 4, 1, 0, code(0xBFFA4303), kBudget},
          {Commit, 4, 0, 0, code(0xBFFA4303), kBudget},
          {Discard, 255, 0, 0, code(0xBFFA4303), kBudget},
          {Actual, 4, 0, 0, code(0xBFFA4303), kBudget}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tStatus st;
        // Four channels, so indexes 0 to 3 are valid and 4 or 255 are past the last.
        PowerAllocationController account(kBudget, 4, st);
        ASSERT_EQ(st.code, 0);
        // SCOPED_TRACE(i) puts the failing step's index in the message, beside the case name.
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& s = c.steps[i];
            // Each step gets a fresh status. As the next test shows, a status already holding an
            // error makes the calls do nothing, so reusing one would silence every step after a
            // refusal.
            tStatus status;
            // Reset for each step, so an op that returns nothing compares 0 against the step's
            // expected 0.
            uint32_t result = 0;
            switch (s.op) {
                case Stage: result = account.stagePowerAllocation(s.channel, s.value, status); break;
                case Commit: account.commitPowerAllocation(s.channel, status); break;
                case Discard: account.discardPowerAllocation(s.channel, status); break;
                case Actual: result = account.getActualPowerAllocation(s.channel, status); break;
                case Total: account.setTotalBudget(s.value, status); break;
            }
            EXPECT_EQ(result, s.result);
            EXPECT_EQ(status.code, s.status);
            EXPECT_EQ(account.availableBudget(), s.available);
        }
    }
}

// A status already carrying an error makes each call a no-op. Stage returns 0, both budgets stay
// at 40,000,000, and the incoming code -9 is not overwritten.
TEST(PowerAllocation, AnIncomingErrorChangesNothing) {
    tStatus st;
    PowerAllocationController account(kBudget, 4, st);
    tStatus failed;
    KZ_SET_CODE(failed, -9);
    EXPECT_EQ(account.stagePowerAllocation(0, 1, failed), 0u);
    account.setTotalBudget(1, failed);
    EXPECT_EQ(account.availableBudget(), kBudget);
    EXPECT_EQ(account.totalBudget(), kBudget);
    EXPECT_EQ(failed.code, -9);
}

// Each allocation, then each mutex creation, of the account failed in turn: -52000 and no leak.
TEST(PowerAllocation, ConstructionFailuresAreOutOfMemory) {
    // The account is built and destroyed inside the lambda on the status the sweep hands in.
    const auto build = [](tStatus& st) { PowerAllocationController account(kBudget, 4, st); };
    EXPECT_GT(kzhtl_test::sweepStatus(kzhtl_test::Sweep().atMost(8), build), 0u);
    EXPECT_GT(kzhtl_test::sweepStatus("createMutex", build), 0u);
}

}  // namespace
