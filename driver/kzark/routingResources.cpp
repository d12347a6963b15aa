/*
 * Keeps a routing topography and a database of routes, and moves each route through three states
 * under one mutex: calculated, then reserved, then programmed. calculateRoute runs the topography
 * search twice, once for seeds without an inversion constraint and once for seeds with one, and
 * keeps the cheaper of two routes to the same end. It stores the survivors and writes one
 * possibility record each into a buffer grown through allocHelper_. reserveRoute raises
 * reservation counts that mark a terminal's other inputs unavailable, or reports the routes in the
 * way. programRoute writes edges through the programmer inside a lazily begun batch, and
 * unprogramming and unreserving undo these steps in reverse order.
 */
#include "kzark/routingResources.h"

#include <new>

#include "kzapal/protons/statusCodes.h"
#include "kzark/statusCodes.h"

namespace kzark {

using kzvorn_driver::nKZAPAL000::tAutoLock;
using nKZAPALS100::tStatus;

namespace {

// Predicate for the first search; it is the exact complement of seedHasInversionConstraint, so
// each seed takes part in exactly one of the two searches.
bool seedHasNoInversionConstraint(const RouteCalculationSeedBase& seed) { return seed.inversionConstraint == 0; }

// The id of the terminal at which the route ends, used to match plain and inverting routes and
// filled into each possibility record.
uint32_t endTerminalId(const Route& route) { return route.endTerminal()->terminal->id; }

// Moves the last remaining entries into the holes; the order of the others changes.
void fillHoles(Route** routes, uint32_t& count) {
    // i advances only past filled slots: a hole receives the last entry, which is then examined at
    // the same i because it may itself be a hole. Example: [A, null, B, null] with count 4 gives
    // [A, null, B] with count 3, then [A, B] with count 2.
    for (uint32_t i = 0; i < count;) {
        if (routes[i] != nullptr) {
            ++i;
            continue;
        }
        // Clearing the vacated slot keeps every entry from count onward null.
        routes[i] = routes[--count];
        routes[count] = nullptr;
    }
}

}  // namespace

// Begins on the first action that needs it; ends only a batch that began.
class RoutingResources::ProgrammingBatch {
public:
    // The programmer must outlive the batch; each of the class's methods makes a local batch and
    // ends it before returning.
    explicit ProgrammingBatch(atut::RouteProgrammerInterface& programmer) : programmer_(programmer) {}

    // Repeated calls do nothing, so loops may call begin before every write and still open only
    // one batch.
    void begin(tStatus& status) {
        if (begun_) return;
        // begun_ is set before the call, so end still calls endProgramming even when
        // beginProgramming reported a failure.
        begun_ = true;
        programmer_.beginProgramming(status);
    }
    // A batch whose begin was never called writes nothing at all, which is how a route or group
    // that needs no writes leaves the programmer untouched.
    void end(tStatus& status) {
        if (begun_) programmer_.endProgramming(status);
    }

private:
    atut::RouteProgrammerInterface& programmer_;
    bool begun_ = false;
};

// The mutex and the topography both report into status; the group check runs only if those
// succeeded.
RoutingResources::RoutingResources(const TopInfo& info, TerminalState* terminalStates, EdgeState* edgeStates,
                                   const SearchRecords& searchRecords, atut::RouteProgrammerInterface* programmer,
                                   tStatus& status)
    : programmer_(programmer), mutex_(status) {
    topography_.initialize(info, terminalStates, edgeStates, searchRecords);
    // Group members index the terminal states: a table whose groups do not hold is never searched.
    if (status.isNotFatal() && !Topography::validGroups(info)) KZ_SET_CODE(status, nKZAPALS100::kStatusBadParameter);
    // Every operation except resetTerminal's id lookup returns early while valid_ is false, and
    // the destructor then skips the teardown.
    valid_ = status.isNotFatal();
}

// Destroying from the back keeps each index valid as the database shrinks; destroyAt unprograms
// and unreserves first, so hardware counts and reservations fall back before removal.
RoutingResources::~RoutingResources() {
    if (!valid_) return;
    tAutoLock lock(mutex_);
    while (database_.size() != 0) destroyAt(database_.size() - 1);
}

// Also the predicate for the second search, and used by storeRoutes to match a route to the seed
// of its own search.
bool RoutingResources::seedHasInversionConstraint(const RouteCalculationSeedBase& seed) {
    return seed.inversionConstraint != 0;
}

// Edges are indexed with the extras first and then the segments; edgeAt uses the same order.
uint32_t RoutingResources::edgeCount(const RouteInDB& route) {
    return static_cast<uint32_t>(route.extras.size() + route.segments.size());
}

// Example: with 2 extras and 3 segments, index 1 is extras[1] and index 3 is segments[1].
EdgeState* RoutingResources::edgeAt(RouteInDB& route, uint32_t index) {
    if (index < route.extras.size()) return route.extras[index].edge;
    return route.segments[index - route.extras.size()].edge;
}

// Only the two reset modes are accepted; any other mode sets kStatusBadParameter without a lookup.
// A terminal that lacks the chosen input sets kStatusNoTerminalInput, and both failures return
// null.
EdgeState* RoutingResources::resetEdge(const TerminalState& terminal, uint32_t mode, tStatus& status) {
    EdgeState* edge = nullptr;
    if (mode == kResetToFirstInput) {
        edge = topography_.firstIncomingEdge(terminal);
    } else if (mode == kResetToDefaultInput) {
        edge = topography_.defaultIncomingEdge(terminal);
    } else {
        KZ_SET_CODE(status, nKZAPALS100::kStatusBadParameter);
        return nullptr;
    }
    if (edge == nullptr) KZ_SET_CODE(status, kStatusNoTerminalInput);
    return edge;
}

// The edge's actions are the slice of topInfo->actions that starts at firstAction and holds
// actionCount entries; each is sent with the selector of the edge's destination terminal, and all
// of them report into the same status.
void RoutingResources::programEdge(const EdgeState& edge, tStatus& status) {
    const Edge& record = *edge.edge;
    const uint32_t selector = destinationOf(edge).terminal->programmerSelector;
    const ProgrammingAction* actions = topography_.topInfo->actions + record.firstAction;
    for (uint32_t i = 0; i < record.actionCount; ++i)
        programmer_->applyProgrammingAction(selector, actions[i].kind, actions[i].value, status);
}

// Both resize callbacks allocate from the given heap until they are reset with null; every caller
// resets them before its local heap goes out of scope.
void RoutingResources::useScratch(GrowOnlyHeap* heap) {
    topography_.segmentResize.context = heap;
    topography_.routeResize.context = heap;
}

// An undriven source is disconnected before the route drives from it.
void RoutingResources::prepareSource(const TerminalState& source) {
    // A grouped source is prepared as a whole, and only when the group has no reserved incoming
    // edge.
    if (const TerminalGroup* group = topography_.groupOf(source)) {
        if (!topography_.groupHasReservedIncomingEdge(source)) prepareGroupSource(*group);
        return;
    }
    EdgeState* input = topography_.firstIncomingEdge(source);
    // A source without inputs, or one already driven through a reserved input, is left as it is.
    if (input == nullptr || topography_.hasReservedIncomingEdge(source)) return;
    // Failures here are dropped and never reach programRoute's status.
    tStatus dropped;
    ProgrammingBatch batch(*programmer_);
    batch.begin(dropped);
    programEdge(*input, dropped);
    batch.end(dropped);
}

// The members that could drive the group's signal get their default inputs, and the first member
// whose first input is no default one (the signal's way in) gets that input.
void RoutingResources::prepareGroupSource(const TerminalGroup& group) {
    tStatus dropped;
    ProgrammingBatch batch(*programmer_);
    // Latches once a member with a non-default first input has been programmed. Example: members
    // whose first inputs are default, non-default and non-default program the first two and skip
    // the third.
    bool wayIn = false;
    for (uint32_t m = 0; m < group.memberCount; ++m) {
        const TerminalState& member = topography_.member(group, m);
        EdgeState* input = topography_.firstIncomingEdge(member);
        if (input == nullptr || (!input->edge->isDefault && wayIn)) continue;
        wayIn = wayIn || !input->edge->isDefault;
        batch.begin(dropped);
        programEdge(*input, dropped);
    }
    // Ends the batch only if at least one member was programmed.
    batch.end(dropped);
}

// Undoes the programming counts of the route's first handled edges in reverse order. An edge whose
// count reaches zero sends its destination terminal back to its first incoming edge, unless that
// terminal has kTerminalKeepProgrammingOnRelease set.
void RoutingResources::lowerProgrammedCounts(RouteInDB& route, uint32_t handled) {
    ProgrammingBatch batch(*programmer_);
    tStatus batchStatus;
    // Runs i from handled - 1 down to 0; it does nothing when handled is 0.
    for (uint32_t i = handled; i-- > 0;) {
        EdgeState* edge = edgeAt(route, i);
        // Edges with a zero count are skipped without decrementing, so an edge that this route
        // never counted cannot underflow.
        if (edge == nullptr || edge->programmedCount == 0 || --edge->programmedCount != 0) continue;
        const TerminalState& terminal = destinationOf(*edge);
        if (terminal.terminal->flags & kTerminalKeepProgrammingOnRelease) continue;
        EdgeState* input = topography_.firstIncomingEdge(terminal);
        if (input == nullptr) continue;
        batch.begin(batchStatus);
        // Each restore has its own status that is thrown away; unprogramming reports no errors to
        // anyone.
        tStatus dropped;
        programEdge(*input, dropped);
    }
    batch.end(batchStatus);
}

// Only the reservation that takes an edge's count from 0 to 1 changes availability; routes that
// share the same driving edge just add to its count.
void RoutingResources::reserveEdges(RouteInDB& route) {
    for (uint32_t i = 0; i < edgeCount(route); ++i) {
        EdgeState* edge = edgeAt(route, i);
        if (edge == nullptr || ++edge->reservationCount != 1) continue;
        // The terminal now has one driving edge.
        const TerminalState& terminal = destinationOf(*edge);
        for (uint32_t k = 0; k < terminal.terminal->incomingCount; ++k)
            topography_.incomingEdge(terminal, k).available = 0;
        edge->available = 1;
    }
}

// Only the last release makes every incoming edge of the terminal available again; a null edge or
// a zero count is ignored.
void RoutingResources::releaseEdge(EdgeState* edge) {
    if (edge == nullptr || edge->reservationCount == 0 || --edge->reservationCount != 0) return;
    const TerminalState& terminal = destinationOf(*edge);
    for (uint32_t k = 0; k < terminal.terminal->incomingCount; ++k) topography_.incomingEdge(terminal, k).available = 1;
}

// The segments first, then the extras.
void RoutingResources::releaseEdges(RouteInDB& route) {
    for (kzgta::PathSegment& segment : route.segments) releaseEdge(segment.edge);
    for (kzgta::PathSegment& extra : route.extras) releaseEdge(extra.edge);
}

// Routes in any other state are left alone; programmed counts are lowered for every edge of the
// route.
void RoutingResources::unprogram(RouteInDB& route) {
    if (route.state != kRouteStateProgrammed) return;
    lowerProgrammedCounts(route, edgeCount(route));
    route.state = kRouteStateReserved;
}

// Unprogramming first lets a programmed route fall through to reserved and then to calculated in
// one call; a calculated route is not changed.
void RoutingResources::unreserve(RouteInDB& route) {
    unprogram(route);
    if (route.state != kRouteStateReserved) return;
    releaseEdges(route);
    route.state = kRouteStateCalculated;
}

// An unknown id and a route in the wrong state both give kStatusBadParameter and null.
RouteInDB* RoutingResources::routeInState(uint32_t routeId, uint32_t state, tStatus& status) {
    RouteInDB* route = database_.find(routeId);
    if (route != nullptr && route->state == state) return route;
    KZ_SET_CODE(status, nKZAPALS100::kStatusBadParameter);
    return nullptr;
}

// Reservations and programming are undone before the entry leaves the database.
void RoutingResources::destroyAt(size_t index) {
    unreserve(database_[index]);
    database_.removeAt(index);
}

// Writes the chosen input's actions straight to the terminal without changing any programmed or
// reservation count. It is refused while the terminal's group holds a reserved incoming edge.
void RoutingResources::resetTerminal(uint32_t terminalId, uint32_t mode, tStatus& status) {
    if (status.isFatal()) return;
    // Refused even by resources that are not valid: the states always point at the table.
    TerminalState* terminal = topography_.findTerminal(terminalId);
    if (terminal == nullptr) {
        KZ_SET_CODE(status, nKZAPALS100::kStatusBadParameter);
        return;
    }
    if (!valid_) return;
    tAutoLock lock(mutex_);
    if (topography_.groupHasReservedIncomingEdge(*terminal)) {
        KZ_SET_CODE(status, kStatusTerminalInputReserved);
        return;
    }
    EdgeState* edge = resetEdge(*terminal, mode, status);
    if (edge == nullptr) return;
    // Each action reports on its own status, so one failing action does not hold back the rest.
    const Edge& record = *edge->edge;
    const uint32_t selector = terminal->terminal->programmerSelector;
    const ProgrammingAction* actions = topography_.topInfo->actions + record.firstAction;
    tStatus actionStatus;
    ProgrammingBatch batch(*programmer_);
    batch.begin(actionStatus);
    for (uint32_t i = 0; i < record.actionCount; ++i) {
        // The first action starts from whatever beginProgramming left in actionStatus; later
        // actions each start from a fresh status.
        if (i != 0) actionStatus = tStatus();
        programmer_->applyProgrammingAction(selector, actions[i].kind, actions[i].value, actionStatus);
        // Every action's result is merged into the caller's status, so a failure is reported
        // without stopping the remaining actions.
        nKZAPALS100::merge(status, actionStatus);
    }
    // A failure to end the batch is kept out of the caller's status.
    tStatus endStatus;
    batch.end(endStatus);
}

// Stores a one-segment route from the terminal to itself over its reset input as a calculated
// route with cost 1, so it can be reserved and programmed like any searched route. It returns 0
// when a check or an allocation fails.
uint32_t RoutingResources::calculateResetTerminal(uint64_t ownerTag, uint32_t terminalId, uint32_t mode,
                                                  tStatus& status) {
    if (status.isFatal() || !valid_) return 0;
    tAutoLock lock(mutex_);
    TerminalState* terminal = topography_.findTerminal(terminalId);
    if (terminal == nullptr) {
        KZ_SET_CODE(status, nKZAPALS100::kStatusBadParameter);
        return 0;
    }
    EdgeState* edge = resetEdge(*terminal, mode, status);
    if (edge == nullptr) return 0;
    // A local scratch heap serves the route and segment allocations and is detached before the
    // method returns.
    GrowOnlyHeap heap(GrowOnlyHeap::kReservationBlockSize, GrowOnlyHeap::kAlignment);
    useScratch(&heap);
    void* area = topography_.routeResize.resize(nullptr, sizeof(Route));
    auto* segment =
        static_cast<kzgta::PathSegment*>(topography_.segmentResize.resize(nullptr, sizeof(kzgta::PathSegment)));
    uint32_t id = 0;
    if (area == nullptr || segment == nullptr) {
        KZ_SET_CODE(status, nKZAPALS100::kStatusMemoryFull);
    } else {
        Route& route = *new (area) Route();
        *segment = {edge, terminal};
        route.source = terminal;
        route.segments = segment;
        route.segmentCount = route.segmentCapacity = 1;
        route.cost = 1;
        route.ownerTag = ownerTag;
        route.state = kRouteStateCalculated;
        id = database_.add(route, status);
    }
    // The scratch segment and route are released after the database add, whether or not it
    // succeeded.
    topography_.segmentResize.resize(segment, 0);
    topography_.routeResize.resize(area, 0);
    useScratch(nullptr);
    return id;
}

// Programs the first incoming edge of every terminal that has one, each in its own batch. A
// terminal with a reserved incoming edge gets kStatusTerminalInputReserved in its own status and
// is skipped, and every terminal's status is merged into the caller's, so the loop never stops
// early.
void RoutingResources::resetAllTerminalsToDefault(tStatus& status) {
    if (!valid_) return;
    tAutoLock lock(mutex_);
    for (uint64_t i = 0; i < topography_.terminalCount; ++i) {
        const TerminalState& terminal = topography_.terminalStates[i];
        EdgeState* input = topography_.firstIncomingEdge(terminal);
        if (input == nullptr) continue;
        tStatus own;
        if (topography_.hasReservedIncomingEdge(terminal)) {
            KZ_SET_CODE(own, kStatusTerminalInputReserved);
        } else {
            ProgrammingBatch batch(*programmer_);
            batch.begin(own);
            programEdge(*input, own);
            batch.end(own);
        }
        nKZAPALS100::merge(status, own);
    }
}

// count is in and out: it holds the capacity of possibilities on entry and the number of records
// written on return. It returns true only when nothing failed, no route was stored, and a search
// reported that it found nothing.
bool RoutingResources::calculateRoute(uint64_t ownerTag, const RouteCalculationSeedBase* seeds, uint32_t seedCount,
                                      const uint32_t* destinations, uint32_t destinationCount, uint32_t flags,
                                      RoutePossibilityBase*& possibilities, uint32_t& count, tStatus& status) {
    if (status.isFatal() || !valid_) return false;
    tAutoLock lock(mutex_);
    // Every id is checked before either search runs.
    if ((seedCount != 0 && seeds == nullptr) || (destinationCount != 0 && destinations == nullptr))
        KZ_SET_CODE(status, nKZAPALS100::kStatusBadParameter);
    // Stops at the first unknown seed terminal, and the destination loop then does not run.
    for (uint32_t i = 0; i < seedCount && status.isNotFatal(); ++i) {
        if (topography_.findTerminal(seeds[i].terminalId) == nullptr)
            KZ_SET_CODE(status, nKZAPALS100::kStatusBadParameter);
    }
    for (uint32_t i = 0; i < destinationCount && status.isNotFatal(); ++i) {
        if (topography_.findTerminal(destinations[i]) == nullptr)
            KZ_SET_CODE(status, nKZAPALS100::kStatusBadParameter);
    }
    // Bad input leaves the database and the caller's buffer untouched.
    if (status.isFatal()) {
        count = 0;
        return false;
    }

    // The heap starts in calculationScratch_, a member buffer, so one calculation at a time can
    // use it, which the lock ensures.
    GrowOnlyHeap heap(GrowOnlyHeap::kCalculationBlockSize, GrowOnlyHeap::kAlignment, calculationScratch_,
                      sizeof calculationScratch_);
    useScratch(&heap);
    Route** plain = nullptr;
    uint32_t plainCount = 0;
    Route** inverting = nullptr;
    uint32_t invertingCount = 0;
    const bool plainFoundNothing = topography_.calculateRoute(ownerTag, seeds, seedCount, seedHasNoInversionConstraint,
                                                              destinations, destinationCount, flags, plain,
                                                              plainCount, status);
    bool invertingFoundNothing = false;
    // The second search runs only if the first left status not fatal.
    if (status.isNotFatal()) {
        invertingFoundNothing = topography_.calculateRoute(ownerTag, seeds, seedCount, seedHasInversionConstraint,
                                                           destinations, destinationCount, flags, inverting,
                                                           invertingCount, status);
        // The seed's own inversion adds to the path's.
        for (uint32_t i = 0; i < invertingCount; ++i) inverting[i]->inverted ^= 1;
    }

    // Database size before any add, so that a failure can truncate away every route this call
    // stored.
    const size_t databaseSize = database_.size();
    const uint32_t found = plainCount + invertingCount;
    // The buffer is grown for the count before duplicates are dropped, so it may end up larger
    // than the final count. Example: with capacity 4 and 6 routes found, it is resized to 6
    // records.
    if (status.isNotFatal() && found != 0 && (found > count || possibilities == nullptr)) {
        void* grown = allocHelper_.resize(possibilities, found * static_cast<uint64_t>(sizeof(RoutePossibilityBase)));
        if (grown == nullptr) {
            KZ_SET_CODE(status, nKZAPALS100::kStatusMemoryFull);
        } else {
            possibilities = static_cast<RoutePossibilityBase*>(grown);
        }
    }
    if (status.isNotFatal()) {
        dropCrossDuplicates(plain, plainCount, inverting, invertingCount);
        storeRoutes(plain, plainCount, false, seeds, seedCount, possibilities, status);
        // Inverting records follow the plain ones, and plainCount is already the count after
        // dropping.
        storeRoutes(inverting, invertingCount, true, seeds, seedCount, possibilities + plainCount, status);
    }
    if (status.isFatal()) {
        // Routes stored before the failure are removed, and count reports none.
        database_.truncate(databaseSize);
        count = 0;
    } else {
        count = plainCount + invertingCount;
    }
    const bool foundNothing = status.isNotFatal() && count == 0 && (plainFoundNothing || invertingFoundNothing);

    // The search results are released in every case; the stored routes live on in the database.
    topography_.releaseRoutes(plain, plainCount);
    topography_.releaseRoutes(inverting, invertingCount);
    useScratch(nullptr);
    return foundNothing;
}

// Of a plain and an inverting route to the same end terminal with the same polarity, the cheaper
// stays; the plain one on equal cost.
void RoutingResources::dropCrossDuplicates(Route** plain, uint32_t& plainCount, Route** inverting,
                                           uint32_t& invertingCount) {
    for (uint32_t i = 0; i < plainCount; ++i) {
        const uint32_t end = endTerminalId(*plain[i]);
        for (uint32_t j = 0; j < invertingCount; ++j) {
            Route* other = inverting[j];
            if (other == nullptr || endTerminalId(*other) != end || other->inverted != plain[i]->inverted) continue;
            Route*& loser = other->cost < plain[i]->cost ? plain[i] : inverting[j];
            topography_.releaseRoute(loser);
            loser = nullptr;
            break;
        }
    }
    fillHoles(plain, plainCount);
    fillHoles(inverting, invertingCount);
}

// Stops at the first failed add, leaving the records up to that point filled. Each record's
// seedIndex is the first seed that starts at the route's source and belongs to the same search, or
// kNoSeedIndex if none does.
void RoutingResources::storeRoutes(Route** routes, uint32_t routeCount, bool inverting,
                                   const RouteCalculationSeedBase* seeds, uint32_t seedCount,
                                   RoutePossibilityBase* records, tStatus& status) {
    for (uint32_t i = 0; i < routeCount && status.isNotFatal(); ++i) {
        const Route& route = *routes[i];
        const uint32_t id = database_.add(route, status);
        if (status.isFatal()) return;
        uint32_t seedIndex = kNoSeedIndex;
        for (uint32_t s = 0; s < seedCount && seedIndex == kNoSeedIndex; ++s) {
            if (seeds[s].terminalId == route.source->terminal->id && seedHasInversionConstraint(seeds[s]) == inverting)
                seedIndex = s;
        }
        records[i] = {id, endTerminalId(route), route.cost, seedIndex, route.inverted, {}};
    }
}

// Unknown ids are ignored. The index is the distance of the found entry from the database's first
// element.
void RoutingResources::destroyRoute(uint32_t routeId) {
    if (!valid_) return;
    tAutoLock lock(mutex_);
    RouteInDB* route = database_.find(routeId);
    if (route != nullptr) destroyAt(static_cast<size_t>(route - &database_[0]));
}

// Grows the list by one entry per call, copying it each time; on failure the list and count are
// unchanged. The uint64_t cast keeps the size product from overflowing 32 bits.
bool RoutingResources::addContested(EdgeState& edge, EdgeState**& contested, uint32_t& count, tStatus& status) {
    // The old area is released only after the copy: a callback may free it at once.
    auto** grown = static_cast<EdgeState**>(
        topography_.routeResize.resize(nullptr, (count + static_cast<uint64_t>(1)) * sizeof(EdgeState*)));
    if (grown == nullptr) {
        KZ_SET_CODE(status, nKZAPALS100::kStatusMemoryFull);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) grown[i] = contested[i];
    grown[count] = &edge;
    topography_.routeResize.resize(contested, 0);
    contested = grown;
    ++count;
    return true;
}

// For a grouped terminal, every member's reserved inputs count. The call comes before || found so
// that no member is skipped by short-circuiting.
bool RoutingResources::addReservedInputs(const TerminalState& terminal, EdgeState**& contested, uint32_t& count,
                                         tStatus& status) {
    const TerminalGroup* group = topography_.groupOf(terminal);
    if (group == nullptr) return addReservedInputsOf(terminal, contested, count, status);
    bool found = false;
    for (uint32_t m = 0; m < group->memberCount; ++m)
        found = addReservedInputsOf(topography_.member(*group, m), contested, count, status) || found;
    return found;
}

// Stops collecting once status turns fatal, such as after a failed allocation.
bool RoutingResources::addReservedInputsOf(const TerminalState& terminal, EdgeState**& contested, uint32_t& count,
                                           tStatus& status) {
    bool found = false;
    for (uint32_t i = 0; i < terminal.terminal->incomingCount && status.isNotFatal(); ++i) {
        EdgeState& edge = topography_.incomingEdge(terminal, i);
        if (edge.reservationCount == 0) continue;
        found = true;
        addContested(edge, contested, count, status);
    }
    return found;
}

// A conflict arises in three ways. A bidirectional source already has a reserved input, a
// bidirectional end already has a reserved outgoing edge, or a route edge is unavailable because
// another input of its destination is reserved. The reserved edges in the way are added to
// contested.
bool RoutingResources::collectContestedEdges(RouteInDB& route, EdgeState**& contested, uint32_t& count,
                                             tStatus& status) {
    bool conflict = false;
    const TerminalState& source = *route.source;
    if (source.terminal->flags & kTerminalBidirectional)
        conflict = addReservedInputs(source, contested, count, status) || conflict;
    const TerminalState& end = *route.endTerminal();
    if (end.terminal->flags & kTerminalBidirectional) {
        const Terminal& record = *end.terminal;
        for (uint32_t i = 0; i < record.outgoingCount && status.isNotFatal(); ++i) {
            EdgeState& edge = topography_.edgeStates[record.firstOutgoingEdge + i];
            if (edge.reservationCount == 0) continue;
            conflict = true;
            addContested(edge, contested, count, status);
        }
    }
    for (uint32_t i = 0; i < edgeCount(route) && status.isNotFatal(); ++i) {
        const EdgeState* edge = edgeAt(route, i);
        if (edge == nullptr || edge->available) continue;
        conflict = true;
        // The conflict stands even if no reserved input is found here, which is why reserveRoute
        // can see a conflict with an empty list.
        addReservedInputs(destinationOf(*edge), contested, count, status);
    }
    return conflict;
}

// A linear search over every edge of the route against every contested edge.
bool RoutingResources::holdsAny(RouteInDB& route, EdgeState* const* contested, uint32_t contestedCount) {
    for (uint32_t i = 0; i < edgeCount(route); ++i) {
        const EdgeState* edge = edgeAt(route, i);
        for (uint32_t k = 0; k < contestedCount; ++k) {
            if (contested[k] == edge) return true;
        }
    }
    return false;
}

// Each holding route once, in database order. A list that cannot grow ends the report.
void RoutingResources::reportHolders(EdgeState* const* contested, uint32_t contestedCount, RouteConflict*& conflicts,
                                     uint32_t& conflictCount) {
    // The count restarts at zero, but the caller's previous list is released on the first holder
    // that is found.
    conflictCount = 0;
    for (size_t i = 0; i < database_.size(); ++i) {
        RouteInDB& route = database_[i];
        // Calculated routes hold no reservations and are never reported.
        if (route.state != kRouteStateReserved && route.state != kRouteStateProgrammed) continue;
        if (!holdsAny(route, contested, contestedCount)) continue;
        // The list is grown through allocHelper_ because it goes back to the caller, while
        // contested lives in the scratch heap.
        auto* grown = static_cast<RouteConflict*>(
            allocHelper_.resize(nullptr, (conflictCount + static_cast<uint64_t>(1)) * sizeof(RouteConflict)));
        if (grown == nullptr) return;
        for (uint32_t k = 0; k < conflictCount; ++k) grown[k] = conflicts[k];
        grown[conflictCount] = {route.ownerTag, route.id, {}};
        allocHelper_.resize(conflicts, 0);
        conflicts = grown;
        ++conflictCount;
    }
}

// Only calculated routes can be reserved. On a conflict the route stays calculated, status gets
// kStatusRouteConflict, and conflicts lists the routes holding the contested edges.
void RoutingResources::reserveRoute(uint32_t routeId, RouteConflict*& conflicts, uint32_t& conflictCount,
                                    tStatus& status) {
    if (status.isFatal() || !valid_) return;
    tAutoLock lock(mutex_);
    RouteInDB* route = routeInState(routeId, kRouteStateCalculated, status);
    if (route == nullptr) return;
    GrowOnlyHeap heap(GrowOnlyHeap::kReservationBlockSize, GrowOnlyHeap::kAlignment);
    useScratch(&heap);
    EdgeState** contested = nullptr;
    uint32_t contestedCount = 0;
    const bool conflict = collectContestedEdges(*route, contested, contestedCount, status);
    if (status.isNotFatal()) {
        if (conflict) {
            KZ_SET_CODE(status, kStatusRouteConflict);
            if (contestedCount != 0) reportHolders(contested, contestedCount, conflicts, conflictCount);
        } else {
            reserveEdges(*route);
            route->state = kRouteStateReserved;
        }
    }
    // The contested list goes back to the scratch heap before the heap is detached.
    topography_.routeResize.resize(contested, 0);
    useScratch(nullptr);
}

// Unknown ids are ignored, and a route in any state is taken back to calculated.
void RoutingResources::unreserveRoute(uint32_t routeId) {
    if (!valid_) return;
    tAutoLock lock(mutex_);
    RouteInDB* route = database_.find(routeId);
    if (route != nullptr) unreserve(*route);
}

// Only reserved routes can be programmed. An edge that another route already programmed is only
// counted, so a route whose edges are all shared writes nothing and never begins a batch.
void RoutingResources::programRoute(uint32_t routeId, tStatus& status) {
    if (status.isFatal() || !valid_) return;
    tAutoLock lock(mutex_);
    RouteInDB* route = routeInState(routeId, kRouteStateReserved, status);
    if (route == nullptr) return;
    prepareSource(*route->source);
    ProgrammingBatch batch(*programmer_);
    const uint32_t edges = edgeCount(*route);
    uint32_t handled = 0;
    // handled counts every edge attempted, including the one that failed, whose count was still
    // raised; this is what the rollback below relies on.
    while (handled < edges && status.isNotFatal()) {
        EdgeState* edge = edgeAt(*route, handled++);
        if (edge == nullptr) continue;
        if (edge->programmedCount == 0) {
            batch.begin(status);
            programEdge(*edge, status);
        }
        ++edge->programmedCount;
    }
    // A failure to end the batch also counts as a failure and triggers the rollback.
    batch.end(status);
    if (status.isFatal()) {
        // The route stays reserved, so its counts go back down: a count left raised would make a
        // later route over the edge skip writes the hardware never got. The edge that failed may be
        // half written, so its terminal gets its default input back too.
        lowerProgrammedCounts(*route, handled);
        return;
    }
    route->state = kRouteStateProgrammed;
}

// Unknown ids and routes that are not programmed are ignored.
void RoutingResources::unprogramRoute(uint32_t routeId) {
    if (!valid_) return;
    tAutoLock lock(mutex_);
    RouteInDB* route = database_.find(routeId);
    if (route != nullptr) unprogram(*route);
}

// The path lists the source followed by each segment's terminal, so 3 segments give 4 ids; extras
// are not included. count works like calculateRoute's, and the buffer is grown only when it is too
// small or null.
void RoutingResources::getRouteTerminalPath(uint32_t routeId, uint32_t*& path, uint32_t& count, tStatus& status) {
    if (status.isFatal() || !valid_) return;
    tAutoLock lock(mutex_);
    RouteInDB* route = database_.find(routeId);
    if (route == nullptr) {
        KZ_SET_CODE(status, nKZAPALS100::kStatusBadParameter);
        return;
    }
    const uint64_t length = route->segments.size() + 1;
    if (count < length || path == nullptr) {
        auto* grown = static_cast<uint32_t*>(allocHelper_.resize(path, length * sizeof(uint32_t)));
        if (grown == nullptr) {
            KZ_SET_CODE(status, nKZAPALS100::kStatusMemoryFull);
            return;
        }
        path = grown;
    }
    count = static_cast<uint32_t>(length);
    path[0] = route->source->terminal->id;
    for (size_t s = 0; s < route->segments.size(); ++s) path[s + 1] = route->segments[s].terminal->terminal->id;
}

// Returns 0 when the resources are not valid or the id is unknown.
uint32_t RoutingResources::getRouteState(uint32_t routeId) {
    if (!valid_) return 0;
    tAutoLock lock(mutex_);
    const RouteInDB* route = database_.find(routeId);
    return route != nullptr ? route->state : 0;
}

}  // namespace kzark
