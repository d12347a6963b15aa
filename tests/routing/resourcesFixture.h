// Routing resources over a table with a recording route programmer, and the resources' results as
// plain values (every array they hand back is released through their allocation helper).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "device/routing/routingResourcesFactory.h"
#include "kzapalcodegen/pciIdentifiers.h"
#include "kzark/routingResources.h"
#include "kzark/tolvaneTopography.h"
#include "routing/recordingProgrammer.h"

namespace routing_test {

// A calculated route record as plain values: route id, end terminal id, cost, seed index and
// inversion. Member-wise equality lets whole vectors be compared in one EXPECT_EQ.
struct Possibility {
    uint32_t id;
    uint32_t end;
    uint32_t cost;
    uint32_t seed;
    uint8_t inverted;

    bool operator==(const Possibility& other) const {
        return id == other.id && end == other.end && cost == other.cost && seed == other.seed &&
               inverted == other.inverted;
    }
};

// Lets gtest print mismatches. inverted is widened to int so it prints as a number rather than as
// a character.
inline std::ostream& operator<<(std::ostream& out, const Possibility& p) {
    return out << "{" << p.id << ", " << p.end << ", " << p.cost << ", " << p.seed << ", " << int(p.inverted) << "}";
}

// code is the status after the call, foundNothing is calculateRoute's return value, and records
// are copies that outlive the resources' array.
struct Calculation {
    int64_t code = 0;
    bool foundNothing = false;
    std::vector<Possibility> records;
};

struct Conflict {
    uint64_t ownerTag;
    uint32_t routeId;

    bool operator==(const Conflict& other) const { return ownerTag == other.ownerTag && routeId == other.routeId; }
};

// Printed so that a failed comparison of conflict vectors names both the owner and the route.
inline std::ostream& operator<<(std::ostream& out, const Conflict& c) {
    return out << "{owner " << c.ownerTag << ", route " << c.routeId << "}";
}

struct Reservation {
    int64_t code = 0;
    std::vector<Conflict> conflicts;
};

// The trailing member is value-initialized, so each seed differs only in terminal id, start cost
// and inversion.
inline kzark::RouteCalculationSeedBase seedOf(uint32_t terminalId, uint32_t startCost, uint8_t inversion) {
    return {terminalId, startCost, inversion, {}};
}

// Takes ownership of the resources and deletes them once. Copying is disabled so that two fixtures
// never delete the same object.
class ResourcesFixture {
public:
    explicit ResourcesFixture(kzark::RoutingResources* resources) : resources(resources) {}
    ResourcesFixture(const ResourcesFixture&) = delete;
    ResourcesFixture& operator=(const ResourcesFixture&) = delete;
    ~ResourcesFixture() { delete resources; }

    // Copies the returned records, then shrinks the array to 0 through the resources' own
    // allocation helper, so no test holds memory the resources hand out. Records are copied for
    // whatever count comes back, whatever the status.
    Calculation calculate(uint64_t owner, const std::vector<kzark::RouteCalculationSeedBase>& seeds,
                          const std::vector<uint32_t>& destinations, uint32_t flags = 0) {
        Calculation result;
        nKZAPALS100::tStatus status;
        kzark::RoutePossibilityBase* records = nullptr;
        uint32_t count = 0;
        result.foundNothing = resources->calculateRoute(owner, seeds.data(), static_cast<uint32_t>(seeds.size()),
                                                        destinations.data(),
                                                        static_cast<uint32_t>(destinations.size()), flags, records,
                                                        count, status);
        result.code = status.code;
        for (uint32_t i = 0; i < count; ++i)
            result.records.push_back({records[i].routeId, records[i].endTerminalId, records[i].cost,
                                      records[i].seedIndex, records[i].inverted});
        resources->getAllocHelper().resize(records, 0);
        return result;
    }

    // The id of the one route from one terminal to another.
    uint32_t route(uint64_t owner, uint32_t from, uint32_t to) {
        // Seeds from one terminal at cost 0 with no inversion. It expects exactly one record and
        // returns 0 when there is none, so the test can continue after the failure.
        const Calculation c = calculate(owner, {seedOf(from, 0, 0)}, {to});
        EXPECT_EQ(c.code, 0);
        EXPECT_EQ(c.records.size(), 1u);
        return c.records.empty() ? 0 : c.records[0].id;
    }

    // Same copy-then-release pattern as calculate, applied to the conflict array that reserveRoute
    // fills.
    Reservation reserve(uint32_t id) {
        Reservation result;
        nKZAPALS100::tStatus status;
        kzark::RouteConflict* conflicts = nullptr;
        uint32_t count = 0;
        resources->reserveRoute(id, conflicts, count, status);
        result.code = status.code;
        for (uint32_t i = 0; i < count; ++i) result.conflicts.push_back({conflicts[i].ownerTag, conflicts[i].routeId});
        resources->getAllocHelper().resize(conflicts, 0);
        return result;
    }

    int64_t program(uint32_t id) {
        nKZAPALS100::tStatus status;
        resources->programRoute(id, status);
        return status.code;
    }

    int64_t reset(uint32_t terminalId, uint32_t mode) {
        nKZAPALS100::tStatus status;
        resources->resetTerminal(terminalId, mode, status);
        return status.code;
    }

    // A fatal status yields an empty path even if count was set, while the id array is released
    // either way. The code is written out only when the caller asks for it.
    std::vector<uint32_t> path(uint32_t id, int64_t* code = nullptr) {
        nKZAPALS100::tStatus status;
        uint32_t* ids = nullptr;
        uint32_t count = 0;
        resources->getRouteTerminalPath(id, ids, count, status);
        if (code != nullptr) *code = status.code;
        std::vector<uint32_t> path(ids, ids + (status.isFatal() ? 0 : count));
        resources->getAllocHelper().resize(ids, 0);
        return path;
    }

    // The first edge from one terminal to another.
    const kzark::EdgeState& edge(uint32_t from, uint32_t to) {
        const kzark::TopInfo& info = *resources->getTopInfo();
        const kzark::Terminal& source = info.terminals[from - 1];
        for (uint32_t i = 0; i < source.outgoingCount; ++i) {
            if (info.edges[source.firstOutgoingEdge + i].destination + 1 == to)
                return resources->edgeState(source.firstOutgoingEdge + i);
        }
        // Records a non-fatal failure and still returns edge 0's state, because a reference must
        // be returned.
        ADD_FAILURE() << "no edge from " << from << " to " << to;
        return resources->edgeState(0);
    }

    kzark::RoutingResources* resources;
};

// Resources over a small table, its records inside the object as the product's are.
template <size_t kTerminals, size_t kEdges>
class ResourcesOver : private kzark::RoutingStateStorage<kTerminals, kEdges>, public kzark::RoutingResources {
public:
    // The storage base is listed before RoutingResources, so its arrays are built before they are
    // passed in, since bases are constructed in declaration order.
    ResourcesOver(const kzark::TopInfo& info, atut::RouteProgrammerInterface* programmer,
                  nKZAPALS100::tStatus& status)
        : kzark::RoutingResources(info, this->terminalStates, this->edgeStates, this->searchRecords.records(),
                                  programmer, status) {}
};

// The product's resources as the routing step makes them, over a recording programmer.
struct TolvaneResources {
    // programmer and created are declared before f, so both exist when the factory call uses them,
    // and f, destroyed first, deletes the resources before the programmer goes.
    TolvaneResources()
        : f(kzvorn_driver::RoutingResourcesFactory::createRoutingResources(kzvorn_driver::kPCISubsystemID, &programmer,
                                                                           created)) {}

    RecordingProgrammer programmer;
    nKZAPALS100::tStatus created;
    ResourcesFixture f;
};

}  // namespace routing_test
