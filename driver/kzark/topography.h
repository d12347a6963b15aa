// Route search over a routing graph table: the run-time state of every terminal and edge, and the
// multi-source cheapest-path search with its fixed tie-breaking.
#pragma once

#include <cstdint>

#include "kzapal/protons/status.h"
#include "kzark/topInfo.h"
#include "kzgta/algorithms/growOnlyHeap.h"
#include "kzgta/algorithms/pathSegment.h"

namespace kzark {

constexpr uint32_t kUnreachedDistance = 0xFFFFFFFF;

// Calculation flags.
constexpr uint32_t kCalculateUseUnavailableEdges = 1u << 0;

constexpr uint32_t kRouteStateCalculated = 100;
constexpr uint32_t kRouteStateReserved = 200;
constexpr uint32_t kRouteStateProgrammed = 300;

// As user mode passes it.
struct RouteCalculationSeedBase {
    uint32_t terminalId;
    uint32_t startCost;
    uint8_t inversionConstraint;
    uint8_t padding[3];
};
static_assert(sizeof(RouteCalculationSeedBase) == 12, "seed record layout");

// As user mode receives it.
struct RoutePossibilityBase {
    uint32_t routeId;
    uint32_t endTerminalId;
    uint32_t cost;
    uint32_t seedIndex;  // kNoSeedIndex when no seed matches
    uint8_t inverted;
    uint8_t padding[3];
};
static_assert(sizeof(RoutePossibilityBase) == 20, "route possibility record layout");
constexpr uint32_t kNoSeedIndex = 0xFFFFFFFF;

struct TerminalState;

struct EdgeState {
    const Edge* edge;
    uint32_t reservationCount;
    uint32_t programmedCount;
    uint8_t available;  // 0 while another incoming edge of the same destination is reserved
    TerminalState* to;  // the destination's state
};
static_assert(sizeof(EdgeState) == 32, "edge state size");

// An edge as the search's inner loop reads it: the cost and the index of the terminal it leads to,
// eight bytes, where an edge state takes 32 and its terminal's state a cache line more.
struct SearchEdge {
    uint32_t cost;
    uint32_t to;
};

// The search's compact records of a table, in the caller's arrays of the sizes noted; the table
// never changes, so Topography::initialize builds them once from it.
struct SearchRecords {
    // Per terminal: its distance, or 0 while no edge may lead into it (an endpoint-only terminal that
    // is no destination), so that one comparison with a candidate decides whether an edge is taken.
    uint32_t* bounds;
    SearchEdge* edges;  // per edge, in the table's order
    // At most one per edge: each terminal's edges into terminals that are not endpoint-only, in the
    // table's order, with their index in the table (where each terminal's start and end, its state
    // tells). No other edge can be taken while no destination is endpoint-only, as in a route to a
    // multiplexer, which is then all a search reads.
    SearchEdge* openEdges;
    uint32_t* openEdgeIndices;
};

template <uint64_t kTerminals, uint64_t kEdges>
struct SearchRecordStorage {
    uint32_t bounds[kTerminals];
    SearchEdge edges[kEdges];
    SearchEdge openEdges[kEdges];
    uint32_t openEdgeIndices[kEdges];

    SearchRecords records() { return {bounds, edges, openEdges, openEdgeIndices}; }
};

// How the search reads the edges: from its compact records, as it runs, or from the edge and
// terminal states alone, the plain form that tests compare with it.
enum class EdgeScan { kCompact, kPlain };

// A terminal waits in the search queue from its first distance until it is settled.
struct TerminalState {
    const Terminal* terminal;
    // Indices of the states, so that the terminal's open edges (below) fit in its cache line.
    uint32_t predecessor;
    uint32_t predecessorEdge;
    // Where its open edges start and end in the search's records, read with its distance.
    uint32_t firstOpenEdge;
    uint32_t openEdgeEnd;
    uint32_t distance;
    uint8_t isSeed;
    uint8_t isDestination;
    uint8_t queued;        // which list of the search queue holds it, kNotQueued for none
    uint8_t endpointOnly;  // the table's flag; unless it is a destination, no edge leads into it
    // The table's bidirectional flag (and, below, its id), so that looking terminals up reads no
    // table record.
    uint8_t bidirectional;
    // Predecessor links back to the root, so that a route's segments are counted without a walk.
    uint32_t hops;
    // The search queue's links.
    TerminalState* queueNext;
    TerminalState* queuePrevious;
    uint32_t id;
    // Destination flags of terminals 32 i to 32 i + 31 in state i, so that routes are built in
    // table order without testing every terminal.
    uint32_t destinationWord;
};
static_assert(sizeof(TerminalState) == 64, "terminal state size");

constexpr uint8_t kNotQueued = 0;

// The search queue gives terminals up by distance and, among equal distances, the latest placement
// first: the order of a list kept sorted by distance where each placement goes before the entries
// at its distance. Distances within a ring's width of the smallest wait in the ring, one bucket
// per distance, each a list with the latest placement at its head; farther ones wait in a list in
// placement order until the ring runs empty and moves on to them. Edge costs are far below the
// ring's width in a routing table, so a search goes round the ring and takes each terminal out of
// it at once. The links live in the terminal states, so a search allocates nothing.
class SearchQueue {
public:
    static constexpr uint32_t kRingSize = 512;

    SearchQueue();
    SearchQueue(const SearchQueue&) = delete;
    SearchQueue& operator=(const SearchQueue&) = delete;

    // Forgets every terminal it holds (their states are reset on their own).
    void clear();
    // Places the terminal at that distance (closer or farther), ahead of its equals.
    void place(TerminalState& terminal, uint32_t distance);
    // Null when the queue is empty.
    TerminalState* first();
    void removeFirst();
    // The first terminal, taken out of the queue at once as a search takes each; null when the
    // queue is empty.
    TerminalState* takeFirst();

private:
    static constexpr uint8_t kInRing = 1;
    static constexpr uint8_t kFar = 2;
    static constexpr uint32_t kWords = kRingSize / 64;

    static uint32_t bucketOf(uint32_t distance) { return distance & (kRingSize - 1); }
    void pushRing(TerminalState& terminal);
    void pushFar(TerminalState& terminal);
    void unlink(TerminalState& terminal);
    // The ring holds nothing: it starts again at the nearest far distance.
    void moveRing();
    // The first non-empty bucket going round from the ring's start, which moves to it; kRingSize
    // when the ring holds nothing.
    uint32_t scanRing();
    // The same, the ring filled from the far list first when it holds nothing; kRingSize when the
    // queue holds nothing.
    uint32_t firstBucket();

    TerminalState* buckets_[kRingSize];
    uint64_t occupied_[kWords];  // a bit per non-empty bucket
    TerminalState* farHead_;     // the earliest placement
    TerminalState* farTail_;
    uint64_t ringEnd_;    // distances below it go into the ring
    uint32_t ringStart_;  // no distance in the ring is below it
};

// A search places, looks and takes once for each terminal it reaches, so these are inline.
inline void SearchQueue::place(TerminalState& terminal, uint32_t distance) {
    if (terminal.queued != kNotQueued) unlink(terminal);
    terminal.distance = distance;
    if (distance < ringEnd_) {
        pushRing(terminal);
    } else {
        pushFar(terminal);
    }
}

inline void SearchQueue::pushRing(TerminalState& terminal) {
    const uint32_t bucket = bucketOf(terminal.distance);
    TerminalState* next = buckets_[bucket];
    terminal.queued = kInRing;
    terminal.queuePrevious = nullptr;
    terminal.queueNext = next;
    if (next != nullptr) next->queuePrevious = &terminal;
    buckets_[bucket] = &terminal;
    occupied_[bucket / 64] |= uint64_t(1) << (bucket % 64);
}

inline uint32_t SearchQueue::scanRing() {
    const uint32_t start = bucketOf(ringStart_);
    uint32_t word = start / 64;
    uint64_t bits = occupied_[word] & (~uint64_t(0) << (start % 64));
    // Past the last word the search comes back to the first one, whole this time.
    for (uint32_t k = 0; bits == 0 && k < kWords; ++k) {
        word = (word + 1) % kWords;
        bits = occupied_[word];
    }
    if (bits == 0) return kRingSize;
    // Every distance in the ring lies within its width of the start, so the bucket gives it.
    const uint32_t bucket = word * 64 + __builtin_ctzll(bits);
    ringStart_ += (bucket - start) & (kRingSize - 1);
    return bucket;
}

// A search empties the ring only now and then: a scan that finds nothing costs less than keeping
// a count on every placement and removal.
inline uint32_t SearchQueue::firstBucket() {
    const uint32_t bucket = scanRing();
    if (bucket != kRingSize || farHead_ == nullptr) return bucket;
    moveRing();
    return scanRing();
}

inline TerminalState* SearchQueue::first() {
    const uint32_t bucket = firstBucket();
    return bucket != kRingSize ? buckets_[bucket] : nullptr;
}

// The first terminal heads its bucket.
inline TerminalState* SearchQueue::takeFirst() {
    const uint32_t bucket = firstBucket();
    if (bucket == kRingSize) return nullptr;
    TerminalState* found = buckets_[bucket];
    TerminalState* next = found->queueNext;
    if ((buckets_[bucket] = next) != nullptr) {
        next->queuePrevious = nullptr;
    } else {
        occupied_[bucket / 64] &= ~(uint64_t(1) << (bucket % 64));
    }
    found->queued = kNotQueued;
    return found;
}

inline void SearchQueue::removeFirst() { takeFirst(); }

// A search takes each terminal as it looks at it: from the search queue at once, from another
// queue (the tests' forms) by its first and removeFirst.
template <class tQueue>
TerminalState* takeFirst(tQueue& queue) {
    TerminalState* first = queue.first();
    if (first != nullptr) queue.removeFirst();
    return first;
}
inline TerminalState* takeFirst(SearchQueue& queue) { return queue.takeFirst(); }

// Lives only during one calculation; the route database keeps copies. A calculation makes two for
// each destination, so the fields are packed.
struct Route {
    TerminalState* source;
    kzgta::PathSegment* segments;
    // For each segment whose terminal is in a group, the group's other members with their default
    // inputs (a null edge when a member has none), reserved and programmed with the route.
    kzgta::PathSegment* extras;
    uint64_t ownerTag;
    uint32_t cost;
    uint32_t segmentCount;
    uint32_t segmentCapacity;
    uint32_t state;
    uint32_t extraCount;
    uint8_t inverted;

    // The terminal reached by the last segment, the source when there is none.
    TerminalState* endTerminal() const { return segmentCount == 0 ? source : segments[segmentCount - 1].terminal; }
};

struct ResizeCallback {
    ResizeFn function;
    void* context;

    // The scratch heap, the search's usual callback, which releases nothing.
    bool isScratchHeap() const { return function == growOnlyHeapResizeFn; }
    // The scratch heap itself, for carving in place; null for any other callback.
    GrowOnlyHeap* scratchHeap() const { return isScratchHeap() ? static_cast<GrowOnlyHeap*>(context) : nullptr; }

    void* resize(void* oldArea, uint64_t size) const {
        // The scratch heap is called directly so that it inlines.
        if (isScratchHeap()) return growOnlyHeapResizeFn(oldArea, size, context);
        return function != nullptr ? function(oldArea, size, context) : nullptr;
    }
};

using SeedFilter = bool (*)(const RouteCalculationSeedBase& seed);

class Topography {
public:
    Topography() = default;
    Topography(const Topography&) = delete;
    Topography& operator=(const Topography&) = delete;

    // States point at the table's records: unqueued, unreached, unreserved and available. The
    // search's records are built from the table.
    void initialize(const TopInfo& info, TerminalState* terminals, EdgeState* edges, const SearchRecords& search);

    // Index id - 1 first, then a scan; null when the table has no such terminal.
    TerminalState* findTerminal(uint32_t id) {
        if (id != 0 && id <= terminalCount && terminalStates[id - 1].id == id) return &terminalStates[id - 1];
        return findTerminalByScan(id);
    }

    bool hasReservedIncomingEdge(const TerminalState& terminal) const;
    bool hasReservedOutgoingEdge(const TerminalState& terminal) const;
    // Null for a terminal in no group.
    const TerminalGroup* groupOf(const TerminalState& terminal) const {
        return terminal.terminal->group == 0 ? nullptr : &topInfo->groups[terminal.terminal->group - 1];
    }
    TerminalState& member(const TerminalGroup& group, uint32_t index) { return terminalStates[group.members[index]]; }
    EdgeState& incomingEdge(const TerminalState& terminal, uint32_t index) {
        return edgeStates[topInfo->incomingList[terminal.terminal->firstIncomingPosition + index]];
    }
    // Null when the terminal has no such edge.
    EdgeState* firstIncomingEdge(const TerminalState& terminal);
    EdgeState* defaultIncomingEdge(const TerminalState& terminal);
    // The terminal's incoming edges, and with a group its members' too.
    bool groupHasReservedIncomingEdge(const TerminalState& terminal) const;
    // Every group index names a group of the table, every member is a terminal of the table, and
    // each group lists exactly the terminals that name it, once each.
    static bool validGroups(const TopInfo& info);

    // Searches from the seeds the filter accepts (all when it is null). On return `routes` holds
    // `routeCount` routes from the route resize callback, null when there are none; release them
    // with releaseRoutes. True only when the search ran and reached no destination.
    bool calculateRoute(uint64_t ownerTag, const RouteCalculationSeedBase* seeds, uint32_t seedCount,
                        SeedFilter seedFilter, const uint32_t* destinations, uint32_t destinationCount, uint32_t flags,
                        Route**& routes, uint32_t& routeCount, nKZAPALS100::tStatus& status);
    // The same over another queue with place, first and removeFirst, reading the edges as kScan says
    // (tests compare the forms).
    template <EdgeScan kScan = EdgeScan::kCompact, class tQueue>
    bool calculateRouteWith(tQueue& queue, uint64_t ownerTag, const RouteCalculationSeedBase* seeds,
                            uint32_t seedCount, SeedFilter seedFilter, const uint32_t* destinations,
                            uint32_t destinationCount, uint32_t flags, Route**& routes, uint32_t& routeCount,
                            nKZAPALS100::tStatus& status);

    void releaseRoutes(Route** routes, uint32_t routeCount);
    // A null route is skipped.
    void releaseRoute(Route* route);
    // The scratch heap gives nothing back one area at a time, so routes need not be visited.
    bool releasesNothing() const;

    TerminalState* terminalStates = nullptr;
    EdgeState* edgeStates = nullptr;
    uint64_t terminalCount = 0;
    uint64_t edgeCount = 0;
    uint8_t useUnavailableEdges = 0;
    TerminalState* currentTerminal = nullptr;
    // Set at initialisation: without an inverting edge no route has an opposite-inversion copy;
    // without a group no route has extras or a group duplicate; below the largest edge cost from
    // the unreached mark no sum needs the overflow test.
    bool hasInvertingEdge = false;
    bool hasGroups = false;
    uint32_t largestEdgeCost = 0;
    uint64_t destinationsToSettle = 0;
    uint64_t destinationsSettled = 0;
    ResizeCallback segmentResize = {growOnlyHeapResizeFn, nullptr};
    ResizeCallback routeResize = {growOnlyHeapResizeFn, nullptr};
    const TopInfo* topInfo = nullptr;
    SearchQueue queue;

private:
    // The states a search placed or made destinations, so that the next reset visits those alone
    // (the product's table has 203 terminals); past the array it visits every state.
    static constexpr uint32_t kTrackedStates = 256;
    void noteTouched(TerminalState& terminal, uint64_t& count) {
        if (count < kTrackedStates) touched_[count] = &terminal;
        ++count;
    }
    void noteTouched(TerminalState& terminal) { noteTouched(terminal, touchedCount_); }
    void resetState(TerminalState& terminal) {
        terminal.distance = kUnreachedDistance;
        terminal.isSeed = 0;
        terminal.isDestination = 0;
        terminal.queued = kNotQueued;
        search_.bounds[&terminal - terminalStates] = terminal.endpointOnly ? 0 : kUnreachedDistance;
    }

    TerminalState* touched_[kTrackedStates];
    uint64_t touchedCount_ = 0;
    SearchRecords search_ = {};
    // False for a table whose terminals list more edges than it has: it gets no open edge lists.
    bool hasOpenEdges_ = false;
    // Some destination of this search is endpoint-only: every edge must be read.
    bool endpointOnlyDestination_ = false;

    TerminalState* findTerminalByScan(uint32_t id);
    bool validRequest(const RouteCalculationSeedBase* seeds, uint32_t seedCount, const uint32_t* destinations,
                      uint32_t destinationCount, nKZAPALS100::tStatus& status);
    void resetSearch(uint32_t flags);
    // Null when the seed is refused (a bidirectional terminal being driven), with the status set
    // for an unknown terminal.
    TerminalState* seedTerminal(const RouteCalculationSeedBase& seed, nKZAPALS100::tStatus& status);
    void acceptDestinations(const uint32_t* destinations, uint32_t destinationCount, nKZAPALS100::tStatus& status);
    // What accepting destinations counts and the flag word it fills, kept out of memory meanwhile:
    // otherwise each destination waits for the one before, the flags' byte stores being taken for
    // stores to the counts.
    struct Accepted {
        static constexpr uint64_t kNoWord = ~uint64_t(0);
        uint32_t* bounds;  // search_.bounds
        uint64_t touched;
        uint64_t toSettle;
        uint64_t word;  // the index of the state that holds it
        uint32_t bits;
        uint8_t endpointOnly;  // some destination is

        void flush(TerminalState* states) const {
            if (word != kNoWord) states[word].destinationWord = bits;
        }
    };
    // False when the terminal cannot be a destination now (a bidirectional terminal driving something).
    bool acceptDestination(TerminalState& terminal, Accepted& accepted);
    template <EdgeScan kScan, class tQueue>
    void settle(tQueue& queue);
    // What a search reads and counts as it settles, kept out of memory meanwhile: each relaxation's
    // stores to the terminals' states would otherwise make the next one load them again.
    struct Pass {
        uint64_t touched;  // touchedCount_ meanwhile
        // A distance below it plus any edge's cost stays below the unreached mark.
        uint32_t noOverflowBelow;
        bool useUnavailableEdges;
    };
    // Takes each edge from `from` that gives its terminal a smaller distance; indexOf(edge) is the
    // edge's index in the table.
    template <class tQueue, class tIndexOf>
    inline __attribute__((always_inline)) void scan(tQueue& queue, Pass& pass, TerminalState& from,
                                                    uint64_t fromIndex, const SearchEdge* edges, uint64_t first,
                                                    uint64_t end, tIndexOf indexOf);
    template <class tQueue>
    void scanPlainly(tQueue& queue, Pass& pass, TerminalState& from);
    template <class tQueue>
    inline __attribute__((always_inline)) void relax(tQueue& queue, Pass& pass, TerminalState& from,
                                                     uint64_t fromIndex, uint64_t edge, uint64_t to,
                                                     uint32_t candidate);
    bool mayUse(const TerminalState& from, const EdgeState& edge) const;
    bool finishRoutes(uint64_t ownerTag, Route** slots, uint64_t slotCount, Route**& routes, uint32_t& routeCount,
                      nKZAPALS100::tStatus& status);
    // Segment arrays come from allocate(old area, size), the segment resize callback's convention.
    // Each route is made calculated, with the owner's tag, and its copies take both.
    template <class tAllocate>
    uint32_t buildRoutes(uint64_t ownerTag, Route** slots, tAllocate& allocate, nKZAPALS100::tStatus& status);
    template <class tAllocate>
    uint32_t addOppositeInversions(Route** slots, uint32_t built, tAllocate& allocate, nKZAPALS100::tStatus& status);
    uint32_t dropGroupDuplicates(Route** slots, uint32_t kept);
    void addExtras(Route** slots, uint32_t kept, nKZAPALS100::tStatus& status);
    Route** allocateSlots(uint64_t slotCount, nKZAPALS100::tStatus& status);
    template <class tAllocate>
    static bool reserveSegments(Route& route, uint32_t count, tAllocate& allocate);
};

// Seed start costs come from user mode: a sum that would reach the unreached mark is no path, so a
// cost can never wrap round to a small value and reopen a settled terminal.
inline bool addRouteCost(uint32_t distance, uint32_t cost, uint32_t& sum) {
    if (cost >= kUnreachedDistance - distance) return false;
    sum = distance + cost;
    return true;
}

// The candidate is below the bound of terminal `to`: its distance, and the terminal may be driven.
// The indices come from the edge's record, so that the terminal's state is found without waiting
// for the edge's.
template <class tQueue>
void Topography::relax(tQueue& queue, Pass& pass, TerminalState& from, uint64_t fromIndex, uint64_t edge,
                       uint64_t to, uint32_t candidate) {
    if (!edgeStates[edge].available && !pass.useUnavailableEdges) return;
    // The index passes through an empty statement, so that the compiler cannot find the bound's
    // address from the scan's comparison: the inner loop would keep it in a register of its own.
    __asm__("" : "+r"(to));
    TerminalState& reached = terminalStates[to];
    // Unreached until now, and not noted as a destination.
    if (reached.distance == kUnreachedDistance && !reached.isDestination) noteTouched(reached, pass.touched);
    queue.place(reached, candidate);
    search_.bounds[to] = candidate;
    reached.predecessor = static_cast<uint32_t>(fromIndex);
    reached.predecessorEdge = static_cast<uint32_t>(edge);
    reached.hops = from.hops + 1;
}

template <class tQueue, class tIndexOf>
void Topography::scan(tQueue& queue, Pass& pass, TerminalState& from, uint64_t fromIndex, const SearchEdge* edges,
                      uint64_t first, uint64_t end, tIndexOf indexOf) {
    const uint32_t* const bounds = search_.bounds;
    const uint32_t distance = from.distance;
    if (distance < pass.noOverflowBelow) {
        // Most edges lead nowhere cheaper: the loop's own count is a good part of its cost.
#pragma GCC unroll 8
        for (uint64_t i = first; i != end; ++i) {
            const uint32_t candidate = distance + edges[i].cost;
            if (__builtin_expect(candidate < bounds[edges[i].to], 0))
                relax(queue, pass, from, fromIndex, indexOf(i), edges[i].to, candidate);
        }
        return;
    }
    for (uint64_t i = first; i != end; ++i) {
        uint32_t candidate;
        if (addRouteCost(distance, edges[i].cost, candidate) && candidate < bounds[edges[i].to])
            relax(queue, pass, from, fromIndex, indexOf(i), edges[i].to, candidate);
    }
}

// Every edge from its state, and the terminal's distance and flags from its own.
template <class tQueue>
void Topography::scanPlainly(tQueue& queue, Pass& pass, TerminalState& from) {
    const Terminal& record = *from.terminal;
    for (uint32_t i = 0; i < record.outgoingCount; ++i) {
        const uint64_t index = record.firstOutgoingEdge + i;
        const EdgeState& edge = edgeStates[index];
        const TerminalState& to = *edge.to;
        uint32_t candidate;
        if (addRouteCost(from.distance, edge.edge->cost, candidate) && candidate < to.distance &&
            (!to.endpointOnly || to.isDestination))
            relax(queue, pass, from, &from - terminalStates, index, &to - terminalStates, candidate);
    }
}

// Terminals come out of the queue in order of distance, and a sum never wraps, so a candidate is
// never below a settled terminal's distance: the distance test alone keeps settled terminals final.
template <EdgeScan kScan, class tQueue>
void Topography::settle(tQueue& queue) {
    // Counted in a register, and stored on the way out.
    uint64_t settled = destinationsSettled;
    const uint64_t toSettle = destinationsToSettle;
    const bool openEdgesOnly = hasOpenEdges_ && !endpointOnlyDestination_;
    const SearchRecords search = search_;
    Pass pass{touchedCount_, kUnreachedDistance - largestEdgeCost, useUnavailableEdges != 0};
    while (settled < toSettle) {
        // Taken before it is looked at: a search that ends at an unreached terminal leaves the
        // queue to the next one, which clears it.
        TerminalState* first = takeFirst(queue);
        if (first == nullptr || first->distance == kUnreachedDistance) break;
        TerminalState& current = *first;
        currentTerminal = &current;
        if (current.isDestination) ++settled;
        if (settled == toSettle) break;
        // An endpoint-only terminal drives nothing unless it is a seed.
        if (current.endpointOnly && !current.isSeed) continue;
        const uint64_t index = &current - terminalStates;
        if (kScan == EdgeScan::kPlain) {
            scanPlainly(queue, pass, current);
        } else if (openEdgesOnly) {
            scan(queue, pass, current, index, search.openEdges, current.firstOpenEdge, current.openEdgeEnd,
                 [&search](uint64_t open) { return search.openEdgeIndices[open]; });
        } else {
            const Terminal& record = *current.terminal;
            scan(queue, pass, current, index, search.edges, record.firstOutgoingEdge,
                 uint64_t(record.firstOutgoingEdge) + record.outgoingCount, [](uint64_t edge) { return edge; });
        }
    }
    destinationsSettled = settled;
    touchedCount_ = pass.touched;
}

template <EdgeScan kScan, class tQueue>
bool Topography::calculateRouteWith(tQueue& queue, uint64_t ownerTag, const RouteCalculationSeedBase* seeds,
                                    uint32_t seedCount, SeedFilter seedFilter, const uint32_t* destinations,
                                    uint32_t destinationCount, uint32_t flags, Route**& routes, uint32_t& routeCount,
                                    nKZAPALS100::tStatus& status) {
    routes = nullptr;
    routeCount = 0;
    if (!validRequest(seeds, seedCount, destinations, destinationCount, status)) return false;
    resetSearch(flags);
    bool seeded = false;
    for (uint32_t i = 0; i < seedCount; ++i) {
        if (seedFilter != nullptr && !seedFilter(seeds[i])) continue;
        TerminalState* terminal = seedTerminal(seeds[i], status);
        if (status.isFatal()) return false;
        if (terminal == nullptr) continue;
        if (!terminal->isSeed) noteTouched(*terminal);
        queue.place(*terminal, seeds[i].startCost);
        // Destinations are not known yet: an endpoint-only seed cannot be driven so far.
        search_.bounds[terminal - terminalStates] = terminal->endpointOnly ? 0 : seeds[i].startCost;
        terminal->isSeed = 1;
        terminal->hops = 0;
        seeded = true;
    }
    if (!seeded || destinationCount == 0) return false;
    acceptDestinations(destinations, destinationCount, status);
    if (status.isFatal() || destinationsToSettle == 0) return false;

    // Each accepted destination yields at most one route and one opposite-inversion copy; sizing
    // by the accepted count keeps a huge caller count from reaching the allocator.
    const uint64_t slotCount = 2 * destinationsToSettle;
    Route** slots = allocateSlots(slotCount, status);
    if (slots == nullptr) return false;
    settle<kScan>(queue);
    return finishRoutes(ownerTag, slots, slotCount, routes, routeCount, status);
}

}  // namespace kzark
