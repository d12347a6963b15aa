/*
 * Tests the topography's route search through SearchFixture. It covers costs, paths and
 * tie-breaking on the product table, edge availability and reservation, refused requests,
 * allocation failures, and inversion alternatives on a tiny hand-built table. Every case builds a
 * fresh fixture, so edge states changed by one case never reach another. Results come back as
 * Outcome values: a status code, a no-path flag, found routes and, where needed, edge positions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kal/sim/faults.h"
#include "kzapal/protons/statusCodes.h"
#include "kzark/tolvaneTopography.h"
#include "kzark/topography.h"
#include "kzhtl/failures.h"
#include "routing/groupedTable.h"
#include "routing/searchFixture.h"

namespace {

using kzark::RouteCalculationSeedBase;
using routing_test::Found;
using routing_test::Outcome;
using routing_test::SearchFixture;
using routing_test::seed;

// One table-driven expectation: the routes are compared as a whole vector, in the order calculate
// reports them, and noPath is checked separately from the status code.
struct Case {
    const char* name;
    std::vector<RouteCalculationSeedBase> seeds;
    std::vector<uint32_t> destinations;
    bool noPath;
    std::vector<Found> routes;
};

// Worked by hand from the wiring: multiplexer input costs 9: 64, 35-43: 124, 132-151: 90,
// 15-34: 134, 64-91: 100, 172-175: 74; only 15-34 and 132-151 may be passed through.
TEST(RouteSearch, TolvaneRoutes) {
    // Costs trace from the input costs above. For instance, 44 -> 15 -> 133 -> 21 is 134 + 90 +
    // 134 = 358, and 15 -> 132 -> 172 adds 90 + 74 = 164 (0xA4), so a start of 0xFFFFFF5A sums to
    // 0xFFFFFFFE while 0xFFFFFF5B reaches 0xFFFFFFFF and counts as unreached.
    const Case cases[] = {
        {"direct to a channel multiplexer", {seed(2, 0)}, {15}, false, {{{2, 15}, 134}}},
        {"direct to the isolated sink", {seed(2, 0)}, {9}, false, {{{2, 9}, 64}}},
        // 44 feeds 19..15 in that order; 15, placed last at 134, is settled first.
        {"endpoint-only seed is left; newest of equal costs wins", {seed(44, 0)}, {9}, false, {{{44, 15, 9}, 198}}},
        {"two pass-through hops", {seed(44, 0)}, {21}, false, {{{44, 15, 133, 21}, 358}}},
        {"pass-through seed", {seed(20, 0)}, {68}, false, {{{20, 132, 68}, 190}}},
        {"table order of destinations, a duplicate counts once",
         {seed(2, 0)},
         {172, 9, 15, 9},
         false,
         {{{2, 9}, 64}, {{2, 15}, 134}, {{2, 172}, 74}}},
        {"unreachable destination", {seed(2, 0)}, {4}, true, {}},
        {"one of two destinations unreachable", {seed(2, 0)}, {4, 9}, false, {{{2, 9}, 64}}},
        {"endpoint-only terminal is no hop", {seed(180, 0)}, {9}, true, {}},
        {"endpoint-only destination is reached but not left", {seed(180, 0)}, {64, 9}, false, {{{180, 64}, 100}}},
        {"destination that is a seed", {seed(2, 7)}, {2}, false, {{{2}, 7}}},
        {"seed reached more cheaply by another seed", {seed(15, 1000), seed(2, 0)}, {15}, false, {{{15}, 134}}},
        {"later duplicate seed counts even when higher", {seed(2, 0), seed(2, 500)}, {9}, false, {{{2, 9}, 564}}},
        {"equal seeds: the later one is settled first", {seed(2, 0), seed(3, 0)}, {9}, false, {{{3, 9}, 64}}},
        {"equal seeds, other order", {seed(3, 0), seed(2, 0)}, {9}, false, {{{2, 9}, 64}}},
        // Start costs come from user mode: sums at or past 0xFFFFFFFF are no path, never wrapped.
        {"start cost near the limit wraps nothing", {seed(15, 0xFFFFFFF0)}, {172}, true, {}},
        {"largest reachable cost", {seed(15, 0xFFFFFF5A)}, {172}, false, {{{15, 132, 172}, 0xFFFFFFFE}}},
        {"a sum reaching the unreached mark", {seed(15, 0xFFFFFF5B)}, {172}, true, {}},
    };
    // The status is expected to be 0 even in the no-path cases, because an unreachable destination
    // is reported through noPath, never as an error code.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchFixture f;
        const Outcome outcome = f.calculate(c.seeds, c.destinations);
        EXPECT_EQ(outcome.code, 0);
        EXPECT_EQ(outcome.noPath, c.noPath);
        EXPECT_EQ(outcome.routes, c.routes);
    }
}

// Between 2 and 15 the found route is expected to record exactly one position list, holding the
// single value 1.
TEST(RouteSearch, ParallelEdgeTakesTheFirstPosition) {
    SearchFixture f;
    const Outcome outcome = f.calculate({seed(2, 0)}, {15});
    ASSERT_EQ(outcome.routes.size(), 1u);
    ASSERT_EQ(outcome.positions.size(), 1u);
    EXPECT_EQ(outcome.positions[0], std::vector<uint32_t>{1});
}

// With every input of 9 blocked except the reserved 15 -> 9, a plain search must detour through 15
// (134 + 64 = 198). The flag lets it take the blocked direct edge again at 64.
TEST(RouteSearch, UnavailableEdgesOnlyWithTheFlag) {
    SearchFixture f;
    // As a reservation of 15 -> 9 leaves it: the driving edge available, every other input not.
    for (kzark::EdgeState* edge : f.incoming(9)) edge->available = 0;
    kzark::EdgeState* driving = f.edgeBetween(15, 9);
    driving->available = 1;
    driving->reservationCount = 1;

    EXPECT_EQ(f.calculate({seed(2, 0)}, {9}).routes, (std::vector<Found>{{{2, 15, 9}, 198}}));
    EXPECT_EQ(f.calculate({seed(2, 0)}, {9}, kzark::kCalculateUseUnavailableEdges).routes,
              (std::vector<Found>{{{2, 9}, 64}}));
}

// A reservation on 2 -> 35 marks 35 as driven, so seeding from it yields no routes yet keeps
// status 0 and noPath false, unlike an unreachable destination. Adding seed 2 shows that only the
// driven seed is dropped. Fixture g repeats this for a driven terminal used as the destination.
TEST(RouteSearch, DrivenBidirectionalTerminalsAreDroppedSilently) {
    SearchFixture f;
    f.edgeBetween(2, 35)->reservationCount = 1;  // 35 is being driven
    Outcome outcome = f.calculate({seed(35, 0)}, {9});
    EXPECT_EQ(outcome.code, 0);
    EXPECT_FALSE(outcome.noPath);
    EXPECT_TRUE(outcome.routes.empty());
    EXPECT_EQ(f.calculate({seed(35, 0), seed(2, 0)}, {9}).routes, (std::vector<Found>{{{2, 9}, 64}}));

    SearchFixture g;
    g.edgeBetween(36, 9)->reservationCount = 1;  // 36 drives the sink
    outcome = g.calculate({seed(2, 0)}, {36});
    EXPECT_EQ(outcome.code, 0);
    EXPECT_FALSE(outcome.noPath);
    EXPECT_TRUE(outcome.routes.empty());
}

// Malformed seeds or destinations are refused with a bad-parameter status, while an empty
// destination list is not an error and simply finds nothing; none of these set noPath.
TEST(RouteSearch, RefusedRequests) {
    struct Refusal {
        const char* name;
        std::vector<RouteCalculationSeedBase> seeds;
        std::vector<uint32_t> destinations;
        int64_t code;
    };
    const Refusal refusals[] = {
        {"no seed", {}, {9}, nKZAPALS100::kStatusBadParameter},
        {"seed id 0", {seed(0, 0)}, {9}, nKZAPALS100::kStatusBadParameter},
        {"unknown seed id", {seed(2, 0), seed(204, 0)}, {9}, nKZAPALS100::kStatusBadParameter},
        {"unknown destination id", {seed(2, 0)}, {9, 999}, nKZAPALS100::kStatusBadParameter},
        {"no destination", {seed(2, 0)}, {}, 0},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        SearchFixture f;
        const Outcome outcome = f.calculate(r.seeds, r.destinations);
        EXPECT_EQ(outcome.code, r.code);
        EXPECT_FALSE(outcome.noPath);
        EXPECT_TRUE(outcome.routes.empty());
    }

    // A status that has already failed on entry makes calculateRoute return false without
    // searching: routes becomes null, count drops from 7 to 0, and the -1 code stays.
    SearchFixture f;
    nKZAPALS100::tStatus failed;
    KZ_SET_CODE(failed, -1);
    kzark::Route** routes = nullptr;
    uint32_t count = 7;
    const RouteCalculationSeedBase seeds[] = {seed(2, 0)};
    const uint32_t destinations[] = {9};
    EXPECT_FALSE(f.topography.calculateRoute(1, seeds, 1, nullptr, destinations, 1, 0, routes, count, failed));
    EXPECT_EQ(routes, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(failed.code, -1);
}

// Route slots follow the accepted destinations, not the caller's count.
TEST(RouteSearch, LongDestinationListOfOneTerminal) {
    // A million copies of 9 still give one route, and the scratch heap holding a single block
    // shows that slot space was sized by the one accepted destination.
    SearchFixture f;
    const Outcome outcome = f.calculate({seed(2, 0)}, std::vector<uint32_t>(1000000, 9));
    EXPECT_EQ(outcome.routes, (std::vector<Found>{{{2, 9}, 64}}));
    EXPECT_EQ(f.heap.blockCount(), 1u);
}

// The filter rejects seeds with a nonzero inversion constraint. When every seed is rejected, the
// result is empty with status 0 and noPath false, not a refusal.
TEST(RouteSearch, SeedFilterSelectsSeeds) {
    SearchFixture f;
    RouteCalculationSeedBase inverted = seed(3, 0);
    inverted.inversionConstraint = 1;
    f.filter = [](const RouteCalculationSeedBase& s) { return s.inversionConstraint == 0; };
    EXPECT_EQ(f.calculate({seed(2, 0), inverted}, {9}).routes, (std::vector<Found>{{{2, 9}, 64}}));
    const Outcome none = f.calculate({inverted}, {9});
    EXPECT_EQ(none.code, 0);
    EXPECT_FALSE(none.noPath);
    EXPECT_TRUE(none.routes.empty());
}

// Every allocation failure gives a clear status and no routes, and the scratch heap gives all
// back. Small blocks make each area an allocation of its own, so every step is reached.
TEST(RouteSearch, AllocationFailures) {
    // Both tables are swept because only the grouped one produces routes with extras, whose copies
    // add further allocation steps.
    routing_test::GroupedTable grouped;
    const struct {
        const char* name;
        const kzark::TopInfo& info;
        std::vector<RouteCalculationSeedBase> seeds;
        std::vector<uint32_t> destinations;
        size_t routes;
    } cases[] = {
        {"product table", TolvaneTopography::kTopInfo, {seed(44, 0)}, {9, 21, 172}, 3},
        // Routes to B (and its inverting twin) and to X, each with extras.
        {"table with groups", grouped.info, {seed(grouped.S, 0)}, {grouped.A, grouped.X}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int64_t> codes;
        // Reserving room for 100 codes covers the at most 98 failing runs, so the vector never
        // grows during the sweep.
        codes.reserve(100);
        // Each run fails one allocation, chosen by failAt, and returns whether that failure was
        // actually met. Runs that met it must give back no routes and no noPath, and their codes
        // are collected for the checks below.
        kzhtl_test::sweepAllocationFailures(
            [&](uint64_t failAt) {
                SearchFixture f(c.info, 64);
                const Outcome outcome = f.calculate(c.seeds, c.destinations, 0, failAt);
                if (!outcome.failureInjected) {
                    EXPECT_EQ(outcome.routes.size(), c.routes);
                } else {
                    codes.push_back(outcome.code);
                    EXPECT_TRUE(outcome.routes.empty()) << failAt;
                    EXPECT_FALSE(outcome.noPath) << failAt;
                }
                return outcome.failureInjected;
            },
            kzhtl_test::Sweep().atMost(98));
        // Slots and routes, then segment arrays, then the copies' segment arrays (and the extras).
        ASSERT_FALSE(codes.empty());
        // The first and last failing steps report memory full, at least one step in between
        // reports buffer too small, and no other code may appear.
        EXPECT_EQ(codes.front(), nKZAPALS100::kStatusMemoryFull);
        EXPECT_NE(std::find(codes.begin(), codes.end(), nKZAPALS100::kStatusBufferTooSmall), codes.end());
        EXPECT_EQ(codes.back(), nKZAPALS100::kStatusMemoryFull);
        for (int64_t code : codes)
            EXPECT_TRUE(code == nKZAPALS100::kStatusMemoryFull || code == nKZAPALS100::kStatusBufferTooSmall) << code;
    }

    // With no segment resize function, any route that needs a segment array fails as buffer too
    // small, while a destination equal to the seed still succeeds.
    SearchFixture f;
    f.topography.segmentResize.function = nullptr;
    EXPECT_EQ(f.calculate({seed(2, 0)}, {9}).code, nKZAPALS100::kStatusBufferTooSmall);
    EXPECT_EQ(f.calculate({seed(2, 0)}, {2}).code, 0);  // a route without segments needs no array
}

// Terminals 7, 3, 5 in that table order (ids not dense); 7 reaches 3 over a plain and an
// inverting edge, 3 reaches 5 over an inverting one.
namespace inverting {
// One shared default attribute serves all three edges and the table itself.
constexpr kzark::EdgeAttribute attribute{};
constexpr kzark::Terminal terminals[] = {
    {7, 0, 0, 2, 0, 0, 0, 0},
    {3, 0, 2, 1, 0, 2, 0, 0},
    {5, 0, 0, 0, 2, 1, 0, 0},
};
constexpr kzark::Edge edges[] = {
    {10, 1, &attribute, 0, 0, 1, 0, 0},
    {15, 1, &attribute, 0, 1, 1, 1, 0},
    {5, 2, &attribute, 0, 2, 1, 1, 0},
};
constexpr kzark::ProgrammingAction actions[] = {{3, 0}, {3, 1}, {3, 0}};
constexpr uint32_t incomingList[] = {0, 1, 2};
// The table has three terminals and three edges, all of them pointing at the same attribute and
// action list.
constexpr kzark::TopInfo info = {"Inverting", terminals, edges, nullptr, actions, &attribute, incomingList, 3, 3, 0, 1};
}  // namespace inverting

// The expected costs trace as follows. 7 -> 3 costs 10 plain or 15 inverted. 7 -> 3 -> 5 costs 10
// + 5 = 15, inverted once, or 15 + 5 = 20, where the two inversions cancel. So each destination
// appears once per inversion.
TEST(RouteSearch, OppositeInversionAlternatives) {
    SearchFixture f(inverting::info);
    EXPECT_EQ(f.calculate({seed(7, 0)}, {5, 3}).routes, (std::vector<Found>{
                                                            {{7, 3}, 10, 0},
                                                            {{7, 3, 5}, 15, 1},
                                                            {{7, 3}, 15, 1},
                                                            {{7, 3, 5}, 20, 0},
                                                        }));
    // A reserved edge is kept as it is, so no alternative replaces it.
    f.edges[0].reservationCount = 1;
    // With the cost-10 plain edge reserved, only the 15, inverted route to 5 remains, because no
    // inverting alternative replaces a reserved edge.
    EXPECT_EQ(f.calculate({seed(7, 0)}, {5}).routes, (std::vector<Found>{{{7, 3, 5}, 15, 1}}));
}

}  // namespace
