/*
 * Drives the routing resources object that the product factory builds over the Tolvane table
 * through calculation, reservation, programming, unprogramming, unreservation, destruction and
 * terminal resets, and checks each result code. Each test builds a fresh Tolvane, whose
 * RecordingProgrammer captures every hardware call. Calling take() hands back the calls recorded
 * so far and clears them, so each expectation sees only what the last operation wrote. Route ids
 * come out from 1 in calculation order, which is why tests name routes 1 and 2 right after a
 * calculation. The per-edge counters reservationCount, programmedCount and available, read through
 * f.edge, show the bookkeeping after each step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "device/routing/routingResourcesFactory.h"
#include "device/statusCodes.h"
#include "kal/sim/faults.h"
#include "kzapal/protons/statusCodes.h"
#include "kzapalcodegen/pciIdentifiers.h"
#include "kzark/statusCodes.h"
#include "kzhtl/failures.h"
#include "routing/recordingProgrammer.h"
#include "routing/resourcesFixture.h"

namespace {

using kzark::kRouteStateCalculated;
using kzark::kRouteStateProgrammed;
using kzark::kRouteStateReserved;
using nKZAPALS100::kStatusBadParameter;
using nKZAPALS100::kStatusMemoryFull;
using nKZAPALS100::tStatus;
using routing_test::actionsOf;
using routing_test::apply;
using routing_test::batch;
using routing_test::begin;
using routing_test::Call;
using routing_test::Calculation;
using routing_test::Conflict;
using routing_test::end;
using routing_test::Possibility;
using routing_test::RecordingProgrammer;
using routing_test::ResourcesFixture;
using routing_test::seedOf;
using Tolvane = routing_test::TolvaneResources;

using Calls = std::vector<Call>;

// One seed at 44 reaches both 35 and 36 through 15, so the edge 44 to 15 is shared by two routes.
// The test follows that shared edge through reservation, programming, unprogramming and
// unreservation.
TEST(RoutingResources, RoutesSharingTheirFirstEdge) {
    Tolvane t;
    ResourcesFixture& f = t.f;
    ASSERT_EQ(t.created.code, 0);
    ASSERT_TRUE(f.resources->isValid());

    const Calculation c = f.calculate(0xA, {seedOf(44, 0, 0)}, {35, 36});
    EXPECT_EQ(c.code, 0);
    EXPECT_FALSE(c.foundNothing);
    // Each record starts with the route id and its destination; the two routes differ only in
    // those two fields.
    EXPECT_EQ(c.records, (std::vector<Possibility>{{1, 35, 258, 0, 0}, {2, 36, 258, 0, 0}}));
    EXPECT_EQ(f.path(1), (std::vector<uint32_t>{44, 15, 35}));
    EXPECT_EQ(f.path(2), (std::vector<uint32_t>{44, 15, 36}));

    EXPECT_EQ(f.reserve(1).code, 0);
    EXPECT_EQ(f.reserve(2).code, 0);
    // A shared edge carries one reservation per route that holds it, so two routes give a count of
    // 2.
    EXPECT_EQ(f.edge(44, 15).reservationCount, 2u);
    EXPECT_EQ(f.resources->getRouteState(1), kRouteStateReserved);
    EXPECT_EQ(t.programmer.take(), Calls{}) << "reserving writes nothing";

    EXPECT_EQ(f.program(1), 0);
    // The first programming writes both edges in one begin/end batch: four actions for 44 to 15,
    // then three for 15 to 35.
    EXPECT_EQ(t.programmer.take(), (Calls{begin(), apply(1, 0), apply(0, 3), apply(2, 0x806D82A8), apply(3, 3),
                                          apply(0, 2), apply(2, 0x809DAEAB), apply(3, 2), end()}));
    EXPECT_EQ(f.program(2), 0);
    // Only 15 to 36 is written, because 44 to 15 is already programmed by route 1; its programmed
    // count still rises to 2 below.
    EXPECT_EQ(t.programmer.take(), batch({actionsOf(15, 36)})) << "the shared edge is written once";
    EXPECT_EQ(f.edge(44, 15).programmedCount, 2u);
    EXPECT_EQ(f.resources->getRouteState(2), kRouteStateProgrammed);

    // Route 2 still programs 15, so unprogramming route 1 returns only 35 to its default input.
    f.resources->unprogramRoute(1);
    EXPECT_EQ(actionsOf(1, 35).back(), apply(3, 0xFFFF));
    EXPECT_EQ(t.programmer.take(), batch({actionsOf(1, 35)}));
    f.resources->unprogramRoute(2);
    // Route 2 is the last user of 15, so both 36 and 15 get their defaults, the end terminal
    // first.
    EXPECT_EQ(t.programmer.take(), batch({actionsOf(1, 36), actionsOf(1, 15)}));
    EXPECT_EQ(f.edge(44, 15).programmedCount, 0u);

    f.resources->unreserveRoute(1);
    EXPECT_EQ(f.edge(44, 15).reservationCount, 1u);
    EXPECT_EQ(f.edge(2, 15).available, 0) << "15 is still driven by route 2";
    f.resources->unreserveRoute(2);
    EXPECT_EQ(f.edge(44, 15).reservationCount, 0u);
    EXPECT_EQ(f.edge(2, 15).available, 1);
    EXPECT_EQ(f.edge(15, 36).available, 1);
    // Unreserving drops a route back to calculated; it stays in the database until it is
    // destroyed.
    EXPECT_EQ(f.resources->getRouteState(1), kRouteStateCalculated);
}

// For each case, the routes are calculated in listed order and their ids kept. Some are then
// reserved, and reserving the wanted route must be refused with the holders named. The refused
// route must be left calculated with nothing reserved.
TEST(RoutingResources, ConflictsNameTheRoutesThatHoldTheEdges) {
    struct RouteSpec {
        uint64_t owner;
        uint32_t from;
        uint32_t to;
    };
    // Routes are calculated in order, then `reserved` are reserved; reserving `wanted` conflicts
    // with the `holders`.
    const struct {
        const char* name;
        std::vector<RouteSpec> routes;
        std::vector<size_t> reserved;
        size_t wanted;
        std::vector<size_t> holders;
    } cases[] = {
        {"a terminal driven through another input", {{0xA, 2, 15}, {0xB, 3, 15}}, {0}, 1, {0}},
        {"a bidirectional source that is being driven", {{0xA, 35, 132}, {0xB, 2, 35}}, {1}, 0, {1}},
        {"a bidirectional end that drives another multiplexer", {{0xA, 2, 35}, {0xB, 35, 132}}, {1}, 0, {1}},
        // 44, 15, 35 enters two terminals that others drive.
        {"two holders, each once, in database order", {{0xC, 44, 35}, {0xA, 2, 35}, {0xB, 2, 15}}, {2, 1}, 0, {1, 2}},
    };
    // Each case runs on a fresh Tolvane, so route ids and edge counts start over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tolvane t;
        ResourcesFixture& f = t.f;
        std::vector<uint32_t> ids;
        for (const RouteSpec& r : c.routes) ids.push_back(f.route(r.owner, r.from, r.to));
        for (size_t index : c.reserved) ASSERT_EQ(f.reserve(ids[index]).code, 0);
        const routing_test::Reservation r = f.reserve(ids[c.wanted]);
        EXPECT_EQ(r.code, kzark::kStatusRouteConflict);
        std::vector<Conflict> expected;
        // A conflict pairs the holder's owner tag with its route id, in the order given by
        // `holders`.
        for (size_t index : c.holders) expected.push_back({c.routes[index].owner, ids[index]});
        EXPECT_EQ(r.conflicts, expected);
        EXPECT_EQ(f.resources->getRouteState(ids[c.wanted]), kRouteStateCalculated);
        const std::vector<uint32_t> path = f.path(ids[c.wanted]);
        // Walking each consecutive pair of the path checks every edge of the refused route, so a
        // partial reservation would show up here.
        for (size_t i = 1; i < path.size(); ++i)
            EXPECT_EQ(f.edge(path[i - 1], path[i]).reservationCount, 0u) << "nothing of a refused route is reserved";
    }
}

// Terminal 2 has no input and is refused with nothing written. Terminal 15 resets through its
// disconnect edge in both modes. A mode of 2 and the ids 0 and 204 are refused as bad parameters.
TEST(RoutingResources, ResetTerminal) {
    Tolvane t;
    ResourcesFixture& f = t.f;
    EXPECT_EQ(f.reset(2, kzark::kResetToFirstInput), kzark::kStatusNoTerminalInput);
    EXPECT_EQ(f.reset(2, kzark::kResetToDefaultInput), kzark::kStatusNoTerminalInput);
    EXPECT_EQ(t.programmer.take(), Calls{});
    // The first and the default-flagged input are one edge: the disconnect.
    for (uint32_t mode : {kzark::kResetToFirstInput, kzark::kResetToDefaultInput}) {
        EXPECT_EQ(f.reset(15, mode), 0);
        EXPECT_EQ(t.programmer.take(), batch({actionsOf(1, 15)}));
    }
    EXPECT_EQ(f.reset(15, 2), kStatusBadParameter);
    EXPECT_EQ(f.reset(0, 0), kStatusBadParameter);
    EXPECT_EQ(f.reset(204, 0), kStatusBadParameter);

    const uint32_t driving = f.route(0xA, 2, 15);
    EXPECT_EQ(f.reserve(driving).code, 0);
    // A reserved input blocks the reset entirely: the status says so and the programmer records
    // nothing.
    EXPECT_EQ(f.reset(15, kzark::kResetToFirstInput), kzark::kStatusTerminalInputReserved);
    EXPECT_EQ(t.programmer.take(), Calls{});
    EXPECT_EQ(f.edge(2, 15).reservationCount, 1u) << "a reset leaves the bookkeeping alone";

    // Each action reports on its own status, merged into the caller's.
    t.programmer.failAction(1, -7);
    // The failing action's code becomes the reset's result, and the batch for 16 is still
    // recorded.
    EXPECT_EQ(f.reset(16, kzark::kResetToFirstInput), -7);
    EXPECT_EQ(t.programmer.take(), batch({actionsOf(1, 16)}));
}

// Every terminal with an input, each on a status of its own, even after an error.
TEST(RoutingResources, ResetAllTerminalsToDefault) {
    // Terminal 15 is reserved beforehand, so the reset-all must skip it and still reset every
    // other terminal that has an input.
    Tolvane t;
    ResourcesFixture& f = t.f;
    ASSERT_EQ(f.reserve(f.route(0xA, 2, 15)).code, 0);
    t.programmer.take();
    tStatus status;
    KZ_SET_CODE(status, -1);
    f.resources->resetAllTerminalsToDefault(status);
    // The caller's earlier -1 survives; each terminal reports on its own status, which is merged
    // into the caller's.
    EXPECT_EQ(status.code, -1);
    Calls expected;
    for (uint32_t id = 1; id <= TolvaneTopography::kTerminalCount; ++id) {
        // Terminal 15 is skipped because its input is reserved; terminals without inputs have
        // nothing to reset.
        if (id == 15 || TolvaneTopography::kTopInfo.terminals[id - 1].incomingCount == 0) continue;
        const Calls one = batch({actionsOf(1, id)});
        expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(std::count(expected.begin(), expected.end(), begin()), 81) << "the multiplexers besides 15";
    EXPECT_EQ(t.programmer.take(), expected);

    tStatus fresh;
    f.resources->resetAllTerminalsToDefault(fresh);
    // Starting from a clean status shows the skipped terminal 15 as TerminalInputReserved.
    EXPECT_EQ(fresh.code, kzark::kStatusTerminalInputReserved);
}

TEST(RoutingResources, ResetRoute) {
    Tolvane t;
    ResourcesFixture& f = t.f;
    tStatus status;
    // A reset route is a one-segment route of cost 1 from the terminal to itself, owned by the
    // given tag and left calculated.
    const uint32_t id = f.resources->calculateResetTerminal(0xE, 15, kzark::kResetToFirstInput, status);
    ASSERT_EQ(status.code, 0);
    ASSERT_NE(id, 0u);
    const kzark::RouteInDB* route = f.resources->routeDatabase().find(id);
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->segments.size(), 1u);
    EXPECT_EQ(route->cost, 1u);
    EXPECT_EQ(route->ownerTag, 0xEu);
    EXPECT_EQ(route->state, kRouteStateCalculated);
    EXPECT_EQ(f.path(id), (std::vector<uint32_t>{15, 15}));

    EXPECT_EQ(f.reserve(id).code, 0);
    EXPECT_EQ(f.program(id), 0);
    EXPECT_EQ(t.programmer.take(), batch({actionsOf(1, 15)}));
    // Destroying a programmed route writes the terminal's default again and removes the route, so
    // its state reads 0 like an unknown id.
    f.resources->destroyRoute(id);
    EXPECT_EQ(t.programmer.take(), batch({actionsOf(1, 15)}));
    EXPECT_EQ(f.resources->getRouteState(id), 0u);

    const struct {
        uint32_t terminal;
        uint32_t mode;
        int64_t code;
    } refusals[] = {{2, 0, kzark::kStatusNoTerminalInput}, {15, 2, kStatusBadParameter}, {204, 0, kStatusBadParameter}};
    for (const auto& r : refusals) {
        tStatus refused;
        // Each refusal returns id 0, carries its code in the status, and adds nothing to the
        // database, as the size check after the loop confirms.
        EXPECT_EQ(f.resources->calculateResetTerminal(0xE, r.terminal, r.mode, refused), 0u);
        EXPECT_EQ(refused.code, r.code);
    }
    EXPECT_EQ(f.resources->routeDatabase().size(), 0u);
}

// These are the five route operations that the transition table applies.
enum class Op { kReserve, kProgram, kUnprogram, kUnreserve, kDestroy };

TEST(RoutingResources, StateTransitions) {
    const struct {
        uint32_t from;
        Op op;
        int64_t code;
        uint32_t to;
    } transitions[] = {
        {kRouteStateCalculated, Op::kReserve, 0, kRouteStateReserved},
        {kRouteStateCalculated, Op::kProgram, kStatusBadParameter, kRouteStateCalculated},
        {kRouteStateCalculated, Op::kUnprogram, 0, kRouteStateCalculated},
        {kRouteStateCalculated, Op::kUnreserve, 0, kRouteStateCalculated},
        {kRouteStateCalculated, Op::kDestroy, 0, 0},
        {kRouteStateReserved, Op::kReserve, kStatusBadParameter, kRouteStateReserved},
        {kRouteStateReserved, Op::kProgram, 0, kRouteStateProgrammed},
        {kRouteStateReserved, Op::kUnprogram, 0, kRouteStateReserved},
        {kRouteStateReserved, Op::kUnreserve, 0, kRouteStateCalculated},
        {kRouteStateReserved, Op::kDestroy, 0, 0},
        {kRouteStateProgrammed, Op::kReserve, kStatusBadParameter, kRouteStateProgrammed},
        {kRouteStateProgrammed, Op::kProgram, kStatusBadParameter, kRouteStateProgrammed},
        {kRouteStateProgrammed, Op::kUnprogram, 0, kRouteStateReserved},
        {kRouteStateProgrammed, Op::kUnreserve, 0, kRouteStateCalculated},
        {kRouteStateProgrammed, Op::kDestroy, 0, 0},
    };
    // Unprogram, unreserve and destroy take no status, so run reports 0 for them and the table
    // lists 0 as their code.
    auto run = [](ResourcesFixture& f, Op op, uint32_t id) -> int64_t {
        switch (op) {
            case Op::kReserve:
                return f.reserve(id).code;
            case Op::kProgram:
                return f.program(id);
            case Op::kUnprogram:
                f.resources->unprogramRoute(id);
                return 0;
            case Op::kUnreserve:
                f.resources->unreserveRoute(id);
                return 0;
            case Op::kDestroy:
                f.resources->destroyRoute(id);
                return 0;
        }
        return 0;
    };
    // Each row starts from a fresh route 2 to 15 and brings it to `from` by reserving and then
    // programming. Those steps rely on the state constants rising from calculated through reserved
    // to programmed.
    for (const auto& tr : transitions) {
        SCOPED_TRACE(testing::Message() << tr.from << " op " << static_cast<int>(tr.op));
        Tolvane t;
        ResourcesFixture& f = t.f;
        const uint32_t id = f.route(0xA, 2, 15);
        if (tr.from >= kRouteStateReserved) {
            ASSERT_EQ(f.reserve(id).code, 0);
        }
        if (tr.from >= kRouteStateProgrammed) {
            ASSERT_EQ(f.program(id), 0);
        }
        EXPECT_EQ(run(f, tr.op, id), tr.code);
        EXPECT_EQ(f.resources->getRouteState(id), tr.to);
        // The edge counters must follow the resulting state: a reservation from reserved upward, a
        // programmed count only when programmed.
        EXPECT_EQ(f.edge(2, 15).reservationCount, tr.to >= kRouteStateReserved ? 1u : 0u);
        EXPECT_EQ(f.edge(2, 15).programmedCount, tr.to >= kRouteStateProgrammed ? 1u : 0u);

        // Unknown ids: refused where a status is taken, ignored elsewhere.
        t.programmer.take();
        // Id 999 is never created. Calls that take a status refuse it, the others ignore it, and
        // nothing is written.
        EXPECT_EQ(run(f, Op::kReserve, 999), kStatusBadParameter);
        EXPECT_EQ(run(f, Op::kProgram, 999), kStatusBadParameter);
        for (Op op : {Op::kUnprogram, Op::kUnreserve, Op::kDestroy}) run(f, op, 999);
        EXPECT_EQ(f.resources->getRouteState(999), 0u);
        int64_t pathCode = 0;
        EXPECT_TRUE(f.path(999, &pathCode).empty());
        EXPECT_EQ(pathCode, kStatusBadParameter);
        EXPECT_EQ(f.resources->getRouteState(id), tr.to);
        EXPECT_EQ(t.programmer.take(), Calls{});
    }
}

// A programming that fails partway must undo its counts and restore defaults, leaving the route
// reserved so that a retry can succeed.
TEST(RoutingResources, FailedProgrammingGivesItsCountsBack) {
    {
        SCOPED_TRACE("the second edge fails");
        Tolvane t;
        ResourcesFixture& f = t.f;
        f.calculate(0xA, {seedOf(44, 0, 0)}, {35});
        ASSERT_EQ(f.reserve(1).code, 0);
        t.programmer.failAction(7, -7);  // 44 to 15 has four actions, the value of 15 to 35 is the seventh
        EXPECT_EQ(f.program(1), -7);
        EXPECT_EQ(f.resources->getRouteState(1), kRouteStateReserved);
        EXPECT_EQ(f.edge(44, 15).programmedCount, 0u);
        EXPECT_EQ(f.edge(15, 35).programmedCount, 0u);
        Calls expected = batch({actionsOf(44, 15), actionsOf(15, 35)});
        // The failing batch ends marked failed, and the rollback follows as separate batches that
        // give 35 and then 15 their defaults.
        expected.back() = end(true);
        const Calls defaults = batch({actionsOf(1, 35), actionsOf(1, 15)});
        expected.insert(expected.end(), defaults.begin(), defaults.end());
        EXPECT_EQ(t.programmer.take(), expected);

        // A retry after the failure writes both edges again, because neither kept a programmed
        // count.
        EXPECT_EQ(f.program(1), 0);
        EXPECT_EQ(t.programmer.take(), batch({actionsOf(44, 15), actionsOf(15, 35)}));
        EXPECT_EQ(f.resources->getRouteState(1), kRouteStateProgrammed);
    }
    {
        SCOPED_TRACE("an edge another programmed route shares keeps that route's count");
        Tolvane t;
        ResourcesFixture& f = t.f;
        f.calculate(0xA, {seedOf(44, 0, 0)}, {35, 36});
        ASSERT_EQ(f.reserve(1).code, 0);
        ASSERT_EQ(f.reserve(2).code, 0);
        ASSERT_EQ(f.program(2), 0);
        t.programmer.take();
        // Route 2 already programs 44 to 15, so programming route 1 writes only 15 to 35, and the
        // first action of that batch fails.
        t.programmer.failAction(1, -7);
        EXPECT_EQ(f.program(1), -7);
        EXPECT_EQ(t.programmer.take(), (Calls{begin(), apply(0, 2), apply(2, 0x809DAEAB, true), apply(3, 2, true),
                                              end(true), begin(), apply(0, 2), apply(2, 0x809DAEAB),
                                              apply(3, 0xFFFF), end()}));
        // The rollback gives back only route 1's count: the shared edge keeps route 2's 1, and
        // 15's default is not written.
        EXPECT_EQ(f.edge(44, 15).programmedCount, 1u);
        EXPECT_EQ(f.edge(15, 35).programmedCount, 0u);
    }
}

// Deleting the resources object unprograms its routes, most recent first. Route 2 writes only 36's
// default, because 15 still belongs to route 1. Route 1 then writes 35's and 15's. The
// reserved-only route 2 to 9 was never programmed and writes nothing.
TEST(RoutingResources, DestructionGivesProgrammedTerminalsTheirDefaults) {
    Tolvane t;
    ResourcesFixture& f = t.f;
    f.calculate(0xA, {seedOf(44, 0, 0)}, {35, 36});
    const uint32_t reservedOnly = f.route(0xB, 2, 9);
    for (uint32_t id : {1u, 2u, reservedOnly}) ASSERT_EQ(f.reserve(id).code, 0);
    ASSERT_EQ(f.program(1), 0);
    ASSERT_EQ(f.program(2), 0);
    t.programmer.take();
    delete f.resources;
    // The pointer is cleared after the delete so that the fixture holds no deleted object.
    f.resources = nullptr;
    // Last route first: route 2 leaves 15 to route 1.
    Calls expected = batch({actionsOf(1, 36)});
    const Calls first = batch({actionsOf(1, 35), actionsOf(1, 15)});
    expected.insert(expected.end(), first.begin(), first.end());
    EXPECT_EQ(t.programmer.take(), expected);
}

TEST(RoutingResources, Creation) {
    RecordingProgrammer programmer;
    tStatus other;
    // An unknown subsystem id gives no object and WrongProduct.
    EXPECT_EQ(kzvorn_driver::RoutingResourcesFactory::createRoutingResources(0x1234, &programmer, other), nullptr);
    EXPECT_EQ(other.code, kzvorn_driver::kStatusWrongProduct);

    tStatus failed;
    KZ_SET_CODE(failed, -1);
    // A status that has already failed on entry also gives no object.
    EXPECT_EQ(kzvorn_driver::RoutingResourcesFactory::createRoutingResources(kzvorn_driver::kPCISubsystemID,
                                                                             &programmer, failed),
              nullptr);

    const int64_t live = kal::sim::liveAllocations();
    {
        // With mutex creation failing, the factory still returns an object, but it is invalid and
        // reports MemoryFull. On that object, calculations give no records and resets of in-range
        // terminals do nothing, while the range checks still refuse 0 and 204.
        kal::sim::FailKernelCall noMutex("createMutex");
        tStatus status;
        ResourcesFixture f(kzvorn_driver::RoutingResourcesFactory::createRoutingResources(
            kzvorn_driver::kPCISubsystemID, &programmer, status));
        EXPECT_EQ(status.code, kStatusMemoryFull);
        ASSERT_NE(f.resources, nullptr);
        EXPECT_FALSE(f.resources->isValid());
        EXPECT_EQ(f.calculate(1, {seedOf(2, 0, 0)}, {15}).records.size(), 0u);
        EXPECT_EQ(f.reset(15, 0), 0) << "nothing done";
        EXPECT_EQ(f.reset(0, 0), kStatusBadParameter);
        EXPECT_EQ(f.reset(204, 0), kStatusBadParameter);
        EXPECT_EQ(programmer.take(), Calls{});
    }
    // Once the fixture's scope ends, the live allocation count is back where it started.
    EXPECT_EQ(kal::sim::liveAllocations(), live);
}

// Each operation that allocates, with one allocation failed at a time: a clear status, nothing
// left behind, the database as it was.
TEST(RoutingResources, AllocationFailures) {
    struct Step {
        const char* name;
        void (*prepare)(ResourcesFixture& f);
        // Runs the operation with the nth allocation failed; the code, and whether a failure hit.
        int64_t (*run)(ResourcesFixture& f, uint64_t nth, bool& triggered);
        std::vector<int64_t> codes;  // each one is met
    };
    // Two seeds and three destinations; a successful calculation gives six records.
    static const kzark::RouteCalculationSeedBase seeds[] = {seedOf(44, 0, 0), seedOf(3, 0, 1)};
    static const uint32_t destinations[] = {35, 36, 9};
    const Step steps[] = {
        {"calculation",
         [](ResourcesFixture&) {},
         [](ResourcesFixture& f, uint64_t nth, bool& triggered) {
             tStatus status;
             kzark::RoutePossibilityBase* records = nullptr;
             uint32_t count = 0;
             {
                 kal::sim::FailAllocations fail(nth);
                 f.resources->calculateRoute(1, seeds, 2, destinations, 3, 0, records, count, status);
                 triggered = fail.triggered();
             }
             EXPECT_EQ(count, status.isFatal() ? 0u : 6u);
             // Records, conflicts and paths handed back are given back through the object's own
             // allocator with a size of 0.
             f.resources->getAllocHelper().resize(records, 0);
             return status.code;
         },
         {kStatusMemoryFull}},
        {"reservation with conflicts",
         [](ResourcesFixture& f) {
             f.route(0xC, 44, 35);
             EXPECT_EQ(f.reserve(f.route(0xA, 2, 35)).code, 0);
             EXPECT_EQ(f.reserve(f.route(0xB, 2, 15)).code, 0);
         },
         [](ResourcesFixture& f, uint64_t nth, bool& triggered) {
             tStatus status;
             kzark::RouteConflict* conflicts = nullptr;
             uint32_t count = 0;
             {
                 kal::sim::FailAllocations fail(nth);
                 f.resources->reserveRoute(1, conflicts, count, status);
                 triggered = fail.triggered();
             }
             EXPECT_LE(count, 2u);
             f.resources->getAllocHelper().resize(conflicts, 0);
             return status.code;
         },
         {kStatusMemoryFull, kzark::kStatusRouteConflict}},
        {"reset route",
         [](ResourcesFixture&) {},
         [](ResourcesFixture& f, uint64_t nth, bool& triggered) {
             tStatus status;
             uint32_t id = 0;
             {
                 kal::sim::FailAllocations fail(nth);
                 id = f.resources->calculateResetTerminal(1, 15, 0, status);
                 triggered = fail.triggered();
             }
             // The reset route's id is 0 exactly when the status is fatal.
             EXPECT_EQ(id == 0, status.isFatal());
             return status.code;
         },
         {kStatusMemoryFull}},
        {"terminal path",
         [](ResourcesFixture& f) { f.route(0xA, 44, 35); },
         [](ResourcesFixture& f, uint64_t nth, bool& triggered) {
             tStatus status;
             uint32_t* path = nullptr;
             uint32_t count = 0;
             {
                 kal::sim::FailAllocations fail(nth);
                 f.resources->getRouteTerminalPath(1, path, count, status);
                 triggered = fail.triggered();
             }
             f.resources->getAllocHelper().resize(path, 0);
             return status.code;
         },
         {kStatusMemoryFull}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        std::vector<int64_t> seen;
        seen.reserve(100);
        // The sweep calls the lambda with successive nth, the lambda returning whether the nth
        // allocation was actually failed. atMost(98) bounds the sweep.
        kzhtl_test::sweepAllocationFailures(
            [&](uint64_t nth) {
                Tolvane t;
                step.prepare(t.f);
                const size_t routes = t.f.resources->routeDatabase().size();
                bool triggered = false;
                const int64_t code = step.run(t.f, nth, triggered);
                if (triggered) {
                    seen.push_back(code);
                    EXPECT_NE(std::find(step.codes.begin(), step.codes.end(), code), step.codes.end())
                        << code << ", allocation " << nth;
                    // Whatever the failure, the route database keeps the size it had before the
                    // operation.
                    EXPECT_EQ(t.f.resources->routeDatabase().size(), routes) << nth;
                }
                return triggered;
            },
            kzhtl_test::Sweep().atMost(98));
        // Every code listed for the step must have been produced by at least one failed
        // allocation.
        for (int64_t code : step.codes) EXPECT_NE(std::find(seen.begin(), seen.end(), code), seen.end()) << code;
    }

    // Creation: the object or its lock.
    kzhtl_test::sweepInjection(kzhtl_test::Sweep().atMost(8), [&](const kzhtl_test::Injection& injection) {
        RecordingProgrammer programmer;
        tStatus status;
        kzark::RoutingResources* resources = nullptr;
        bool met;
        {
            const kzhtl_test::Injected injected(injection);
            resources = kzvorn_driver::RoutingResourcesFactory::createRoutingResources(kzvorn_driver::kPCISubsystemID,
                                                                                       &programmer, status);
            met = injected.met();
        }
        EXPECT_EQ(status.code, met ? kStatusMemoryFull : 0);
        delete resources;
        return met;
    });
}

// Sessions on several threads share one object; its lock keeps the bookkeeping whole.
TEST(RoutingResources, SessionsOnSeveralThreads) {
    // Four threads each run 100 cycles of calculate, reserve, program and destroy on one object.
    // Two pairs of threads share end terminals, 15 and 35, so their reservations collide. Failures
    // are not checked; only the final bookkeeping is.
    Tolvane t;
    ResourcesFixture& f = t.f;
    auto session = [&f](uint64_t owner, uint32_t from, uint32_t to) {
        for (int i = 0; i < 100; ++i) {
            tStatus status;
            const kzark::RouteCalculationSeedBase seed = seedOf(from, 0, 0);
            kzark::RoutePossibilityBase* records = nullptr;
            uint32_t count = 0;
            f.resources->calculateRoute(owner, &seed, 1, &to, 1, 0, records, count, status);
            // When the calculation gives anything other than one record, the id is 0 and the later
            // calls in the cycle run with it anyway.
            const uint32_t id = count == 1 ? records[0].routeId : 0;
            f.resources->getAllocHelper().resize(records, 0);
            kzark::RouteConflict* conflicts = nullptr;
            uint32_t conflictCount = 0;
            f.resources->reserveRoute(id, conflicts, conflictCount, status);
            f.resources->getAllocHelper().resize(conflicts, 0);
            f.resources->programRoute(id, status);
            f.resources->destroyRoute(id);
        }
    };
    std::vector<std::thread> threads;
    threads.emplace_back(session, 1, 2, 15);
    threads.emplace_back(session, 2, 3, 15);
    threads.emplace_back(session, 3, 44, 35);
    threads.emplace_back(session, 4, 2, 35);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(f.resources->routeDatabase().size(), 0u);
    // After every thread joins, each edge must be back to no reservations, no programming and
    // available.
    for (uint32_t i = 0; i < TolvaneTopography::kEdgeCount; ++i) {
        const kzark::EdgeState& edge = f.resources->edgeState(i);
        ASSERT_EQ(edge.reservationCount, 0u) << i;
        ASSERT_EQ(edge.programmedCount, 0u) << i;
        ASSERT_EQ(edge.available, 1) << i;
    }
}

}  // namespace
