// Route calculation on the product's table: the search as the routing resources run it (a fresh
// scratch heap over storage of its own, the search, the routes released and the heap's blocks given
// back) and the two-pass calculation of the routing resources (each call's routes destroyed after
// it), against the search's own problem solved with Boost's graph library as its user would write
// it at its best (Reference below), all three interleaved. Before anything is timed or counted, the
// reference must give every destination the search's route and cost.
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/breadth_first_search.hpp>
#include <boost/graph/compressed_sparse_row_graph.hpp>
#include <boost/graph/detail/d_ary_heap.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "benchSupport.h"
#include "kzark/topInfo.h"
#include "kzark/tolvaneRoutingResources.h"
#include "kzark/tolvaneTopography.h"
#include "kzark/topography.h"
#include "tests/routing/searchRecords.h"

namespace {

using nKZAPALS100::tStatus;

const kzark::TopInfo& table() { return TolvaneTopography::kTopInfo; }

// The two queries: four hops through both kinds of pass-through multiplexer, and every
// multiplexer from both wired sources (the search settles nearly the whole table).
struct Query {
    std::vector<kzark::RouteCalculationSeedBase> seeds;
    std::vector<uint32_t> destinations;
};

const Query& typicalQuery() {
    static const Query query{{{44, 0, 0, {}}}, {21}};
    return query;
}

const Query& settleAllQuery() {
    static const Query query = [] {
        Query q{{{2, 0, 0, {}}, {3, 0, 0, {}}}, {}};
        for (uint32_t i = 0; i < table().terminalCount; ++i)
            if (table().terminals[i].incomingCount != 0) q.destinations.push_back(table().terminals[i].id);
        return q;
    }();
    return query;
}

// A route as the check compares it: the terminals from the seed to the destination, and the cost.
struct FoundRoute {
    std::vector<uint32_t> terminals;
    uint32_t cost;
    bool operator==(const FoundRoute& other) const { return terminals == other.terminals && cost == other.cost; }
};

std::string describe(const FoundRoute& route) {
    std::string text = "cost " + std::to_string(route.cost) + " through";
    for (uint32_t id : route.terminals) text += " " + std::to_string(id);
    return text;
}

// The search alone, over run-time records of its own.
class Search {
public:
    Search() : terminals_(table().terminalCount), edges_(table().edgeCount), search_(table()) {
        topography_.initialize(table(), terminals_.data(), edges_.data(), search_.records());
    }

    bool run(const Query& query) {
        return calculate(query, [](kzark::Route**, uint32_t count) { return count != 0; });
    }

    // Each route the search returns, by its last terminal; empty when the call failed.
    std::vector<std::pair<uint32_t, FoundRoute>> routes(const Query& query) {
        std::vector<std::pair<uint32_t, FoundRoute>> found;
        calculate(query, [&found](kzark::Route** routes, uint32_t count) {
            for (uint32_t r = 0; r < count; ++r) {
                const kzark::Route& route = *routes[r];
                FoundRoute path{{route.source->id}, route.cost};
                for (uint32_t s = 0; s < route.segmentCount; ++s)
                    path.terminals.push_back(route.segments[s].terminal->id);
                found.emplace_back(route.endTerminal()->id, std::move(path));
            }
            return true;
        });
        return found;
    }

private:
    template <class tVisit>
    bool calculate(const Query& query, const tVisit& visit) {
        kzark::GrowOnlyHeap heap(kzark::GrowOnlyHeap::kCalculationBlockSize, kzark::GrowOnlyHeap::kAlignment,
                                 scratch_, sizeof scratch_);
        topography_.segmentResize.context = &heap;
        topography_.routeResize.context = &heap;
        tStatus status;
        kzark::Route** routes = nullptr;
        uint32_t count = 0;
        topography_.calculateRoute(1, query.seeds.data(), static_cast<uint32_t>(query.seeds.size()), nullptr,
                                   query.destinations.data(), static_cast<uint32_t>(query.destinations.size()), 0,
                                   routes, count, status);
        const bool visited = status.isNotFatal() && visit(routes, count);
        topography_.releaseRoutes(routes, count);
        return visited;
    }

    std::vector<kzark::TerminalState> terminals_;
    std::vector<kzark::EdgeState> edges_;
    routing_test::SearchRecordVectors search_;
    kzark::Topography topography_;
    alignas(kzark::GrowOnlyHeap::kAlignment) uint8_t scratch_[kzark::RoutingResources::kCalculationScratchSize];
};

// Calculation never programs.
struct NoProgrammer : atut::RouteProgrammerInterface {
    void beginProgramming(tStatus&) override {}
    void applyProgrammingAction(uint32_t, uint32_t, uint32_t, tStatus&) override {}
    void endProgramming(tStatus&) override {}
};

class TwoPass {
public:
    TwoPass() : resources_(&programmer_, created_) {}

    bool run(const Query& query) {
        tStatus status = created_;
        kzark::RoutePossibilityBase* records = nullptr;
        uint32_t count = 0;
        resources_.calculateRoute(1, query.seeds.data(), static_cast<uint32_t>(query.seeds.size()),
                                  query.destinations.data(), static_cast<uint32_t>(query.destinations.size()), 0,
                                  records, count, status);
        for (uint32_t i = 0; i < count; ++i) resources_.destroyRoute(records[i].routeId);
        resources_.getAllocHelper().resize(records, 0);
        return status.isNotFatal() && count != 0;
    }

private:
    NoProgrammer programmer_;
    tStatus created_;
    TolvaneTopography::RoutingResources resources_;
};

// The reference: the search's problem as a user of Boost's graph library writes it for speed.
// The table's edges in an adjacency list (here fewer instructions and less time than the library's
// compressed sparse row graph), and beside it a second one built once without the edges into
// endpoint-only terminals, searched whenever no destination is endpoint-only (the typical query),
// as the search then reads its open edges only. The endpoint-only rule (an endpoint-only terminal
// drives only as a seed and is driven only as a destination) with no test per edge: an
// endpoint-only terminal that is no destination starts black, so the search passes it by as a
// settled terminal, and a terminal that may drive nothing is settled by the queue without being
// examined. Dijkstra as the library runs it (breadth_first_visit with its Dijkstra visitor) over
// the library's 4-ary heap, the heap and the key, predecessor, colour and heap-position maps made
// once and reused, and between queries only what the last one touched set back (as the search
// resets only the terminals it touched); the queue (the library's Buffer) ends the search by
// turning empty once the last destination is settled, as the search ends; each destination's
// route read from the predecessors into storage kept between queries, as the search hands back
// routes; and a query's run compiled with the library's calls inlined into it, as the search
// inlines its inner steps. The problem includes the search's tie-breaking (of equal costs, the
// latest placement is settled first, which decides between routes of equal cost): a terminal's
// key holds its cost and, below it, its placement's number, which the key map writes as a
// relaxation stores the key. The queries' seeds start at cost 0, so that no seed is undercut (the
// search never leads an edge into an endpoint-only seed).
class Reference {
public:
    struct Cost {
        uint32_t cost;
    };
    using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property, Cost>;
    using Vertex = boost::graph_traits<Graph>::vertex_descriptor;

    // The cost above, the complement of the placement's number below: the heap's order is the
    // search's.
    using Key = uint64_t;
    static constexpr Key kUnreached = ~Key(0);
    static Key keyOf(uint64_t cost, uint64_t placement) { return cost << 32 | (0xFFFFFFFFu - placement); }
    static uint32_t costOf(Key key) { return static_cast<uint32_t>(key >> 32); }
    // A key and an edge's cost: the cost of the next placement, or unreached when the sum reaches
    // the unreached mark (the search's overflow rule).
    struct Extend {
        Key operator()(Key key, uint32_t cost) const {
            const uint64_t sum = (key >> 32) + cost;
            return sum >= kzark::kUnreachedDistance ? kUnreached : sum << 32;
        }
    };
    // A relaxation compares costs alone, as the search's does.
    struct Cheaper {
        bool operator()(Key a, Key b) const { return (a >> 32) < (b >> 32); }
    };

    // A map over an array indexed by vertex.
    template <class tValue>
    using Map = boost::iterator_property_map<tValue*, boost::typed_identity_property_map<Vertex>>;
    using Heap = boost::d_ary_heap_indirect<Vertex, 4, Map<size_t>, Map<Key>, std::less<Key>>;

    // The keys as a relaxation stores them: each stored key takes the next placement's number, so
    // that the number is made on a relaxation only.
    struct PlacedKeys {
        using key_type = Vertex;
        using value_type = Key;
        using reference = Key&;
        using category = boost::read_write_property_map_tag;
        Key* keys;
        uint64_t* placements;

        friend Key get(const PlacedKeys& map, Vertex v) { return map.keys[v]; }
        friend void put(const PlacedKeys& map, Vertex v, Key key) {
            map.keys[v] = key | (0xFFFFFFFFu - ++*map.placements);
        }
    };

    // What a terminal is to the query, in one byte: the table's flag and the query's roles.
    static constexpr uint8_t kEndpointOnly = 1;
    static constexpr uint8_t kDrives = 2;  // not endpoint-only, or a seed
    static constexpr uint8_t kDestination = 4;

    // The heap, which turns empty once the last destination is settled (or nothing reachable is
    // left), and which settles a terminal that drives nothing itself (an endpoint-only terminal
    // reached as a destination), so that the search never reads its edges. The search asks
    // whether it is empty once before each terminal it takes: that is where each is counted.
    class Frontier {
    public:
        explicit Frontier(Reference& reference) : reference_(&reference) {}
        void push(Vertex v) { reference_->heap_.push(v); }
        Vertex top() const { return reference_->heap_.top(); }
        void pop() { reference_->heap_.pop(); }
        void update(Vertex v) { reference_->heap_.update(v); }
        bool empty() const {
            Reference& r = *reference_;
            while (!r.heap_.empty()) {
                const Vertex v = r.heap_.top();
                if (costOf(r.keys_[v]) == kzark::kUnreachedDistance) return true;
                const uint8_t role = r.roles_[v];
                if ((role & kDestination) != 0 && ++r.settled_ == r.toSettle_) return true;
                if ((role & kDrives) != 0) return false;
                r.heap_.pop();
            }
            return true;
        }

    private:
        Reference* reference_;
    };

    // Notes the terminals the search places in the heap.
    class Visitor : public boost::default_dijkstra_visitor {
    public:
        explicit Visitor(Reference& reference) : reference_(&reference) {}
        void discover_vertex(Vertex u, const Graph&) const { reference_->touched_.push_back(u); }

    private:
        Reference* reference_;
    };

    Reference()
        : full_(made(false)),
          open_(made(true)),
          keys_(table().terminalCount),
          predecessors_(table().terminalCount),
          colors_(table().terminalCount),
          heapIndex_(table().terminalCount),
          roles_(table().terminalCount),
          emptyHeap_(Map<Key>(keys_.data()), Map<size_t>(heapIndex_.data())),
          heap_(emptyHeap_) {
        const uint32_t n = table().terminalCount;
        for (uint32_t t = 0; t < n; ++t) roles_[t] = isEndpointOnly(t) ? kEndpointOnly : 0;
        // Room for the most a query notes (each terminal discovered and named a destination, each
        // seed discovered again); at first every terminal is set as a query sets back what it touched.
        touched_.reserve(3 * n);
        for (Vertex v = 0; v < n; ++v) touched_.push_back(v);
        reset();
        sources_.reserve(n);
    }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    // True when it reached a destination.
    __attribute__((flatten)) bool run(const Query& query) {
        reset();
        placements_ = 0;
        sources_.clear();
        for (const auto& seed : query.seeds) {
            const Vertex s = seed.terminalId - 1;
            sources_.push_back(s);
            keys_[s] = keyOf(seed.startCost, ++placements_);
            predecessors_[s] = s;
            roles_[s] |= kDrives;
        }
        toSettle_ = settled_ = 0;
        bool endpointOnlyDestination = false;
        for (uint32_t id : query.destinations) {
            const Vertex d = id - 1;
            if ((roles_[d] & kDestination) != 0) continue;
            roles_[d] |= kDestination;
            if ((roles_[d] & kEndpointOnly) != 0) {
                endpointOnlyDestination = true;
                colors_[d] = boost::white_color;
            }
            touched_.push_back(d);  // whether reached or not
            ++toSettle_;
        }
        heap_ = emptyHeap_;  // keeps the heap's storage
        Frontier frontier(*this);
        const Graph& graph = endpointOnlyDestination ? full_ : open_;
        const auto cost = boost::get(&Cost::cost, graph);
        boost::detail::dijkstra_bfs_visitor<Visitor, Frontier, decltype(cost), Map<Vertex>, PlacedKeys, Extend,
                                            Cheaper>
            visitor(Visitor(*this), frontier, cost, Map<Vertex>(predecessors_.data()),
                    PlacedKeys{keys_.data(), &placements_}, Extend(), Cheaper(), 0);
        boost::breadth_first_visit(graph, sources_.begin(), sources_.end(), frontier, visitor,
                                   Map<boost::default_color_type>(colors_.data()));
        extractRoutes(query);
        return !routes_.empty();
    }

    // After run: the route to a destination, no terminals when it was not reached.
    FoundRoute route(uint32_t id) const {
        for (const Route& r : routes_)
            if (r.destination == id) return {{path_.begin() + r.first, path_.begin() + r.first + r.count}, r.cost};
        return {{}, kzark::kUnreachedDistance};
    }

    size_t edgeCount() const { return boost::num_edges(full_); }
    size_t openEdgeCount() const { return boost::num_edges(open_); }

private:
    // A route as the search delivers one: the destination, the cost, and the terminals from the
    // seed (a stretch of path_).
    struct Route {
        uint32_t destination;
        uint32_t cost;
        size_t first;
        size_t count;
    };

    static bool isEndpointOnly(uint32_t t) { return (table().terminals[t].flags & kzark::kTerminalEndpointOnly) != 0; }

    // What the last query touched set back as before any query: the seeds and every terminal
    // placed in the heap (discovered), and the destinations. The heap positions are read only for
    // terminals in the heap, which set theirs, and the predecessors only along routes, which end at
    // a seed, whose own is set as it is placed.
    void reset() {
        for (Vertex v : touched_) {
            keys_[v] = kUnreached;
            const bool endpointOnly = (roles_[v] & kEndpointOnly) != 0;
            colors_[v] = endpointOnly ? boost::black_color : boost::white_color;
            roles_[v] = endpointOnly ? kEndpointOnly : kDrives;
        }
        touched_.clear();
    }

    // The routes read from the predecessors, into storage kept from one query to the next.
    void extractRoutes(const Query& query) {
        routes_.clear();
        path_.clear();
        for (uint32_t id : query.destinations) {
            const Vertex d = id - 1;
            if (costOf(keys_[d]) == kzark::kUnreachedDistance) continue;
            const size_t first = path_.size();
            for (Vertex v = d;; v = predecessors_[v]) {
                path_.push_back(static_cast<uint32_t>(v + 1));
                if (predecessors_[v] == v) break;
            }
            std::reverse(path_.begin() + first, path_.end());
            routes_.push_back({id, costOf(keys_[d]), first, path_.size() - first});
        }
    }

    // Each terminal's edges in the table's order, which decides between parallel edges of equal
    // cost; with openOnly, none into an endpoint-only terminal.
    static Graph made(bool openOnly) {
        Graph graph(table().terminalCount);
        for (uint32_t t = 0; t < table().terminalCount; ++t) {
            const kzark::Terminal& terminal = table().terminals[t];
            for (uint32_t e = 0; e < terminal.outgoingCount; ++e) {
                const kzark::Edge& edge = table().edges[terminal.firstOutgoingEdge + e];
                if (openOnly && isEndpointOnly(edge.destination)) continue;
                boost::add_edge(t, edge.destination, Cost{edge.cost}, graph);
            }
        }
        return graph;
    }

    const Graph full_;
    const Graph open_;
    std::vector<Key> keys_;
    std::vector<Vertex> predecessors_;
    std::vector<boost::default_color_type> colors_;
    std::vector<size_t> heapIndex_;
    std::vector<uint8_t> roles_;
    const Heap emptyHeap_;
    Heap heap_;
    std::vector<Vertex> sources_;
    std::vector<Vertex> touched_;
    std::vector<Route> routes_;
    std::vector<uint32_t> path_;
    uint64_t placements_ = 0;
    uint64_t toSettle_ = 0;
    uint64_t settled_ = 0;
};

// The reference must give each destination the search's route and cost, and reach the
// destinations the search reaches; the first difference, or empty.
std::string difference(const Query& query, Search& search, Reference& reference) {
    const std::vector<std::pair<uint32_t, FoundRoute>> routes = search.routes(query);
    if (routes.empty()) return "the search found no route";
    reference.run(query);
    size_t reached = 0;
    for (uint32_t id : query.destinations) {
        const FoundRoute expected = reference.route(id);
        const FoundRoute* found = nullptr;
        for (const auto& route : routes)
            if (route.first == id) found = &route.second;
        if (expected.terminals.empty()) {
            if (found != nullptr)
                return "terminal " + std::to_string(id) + ": the search reached it, the reference did not";
            continue;
        }
        ++reached;
        if (found == nullptr) return "terminal " + std::to_string(id) + ": the search did not reach it";
        if (!(*found == expected))
            return "terminal " + std::to_string(id) + ": the search's route " + describe(*found) +
                   ", the reference's " + describe(expected);
    }
    if (reached != routes.size())
        return std::to_string(routes.size()) + " routes from the search for " + std::to_string(reached) +
               " destinations reached";
    return {};
}

struct Row {
    const char* name;  // the label's stem
    const char* query;
    const Query& (*of)();
    double goal;  // the search's time over the reference's, at most
};

const Row kRows[] = {
    {"typical", "typical (44 to 21)", typicalQuery, 0.70},
    {"settle-all", "settle-all (2 and 3 to every multiplexer)", settleAllQuery, 0.65},
};

// A query's operations, in the order of the figures: the search, the two-pass calculation, the
// reference.
class Subjects {
public:
    static constexpr const char* kLabels[] = {"search-", "two-pass-", "bgl-"};

    Subjects(const Query& query, Search& search, TwoPass& twoPass, Reference& reference)
        : bodies_{[&search, &query] { return search.run(query); }, [&twoPass, &query] { return twoPass.run(query); },
                  [&reference, &query] { return reference.run(query); }} {}

    const std::vector<bench::Body>& bodies() const { return bodies_; }

private:
    std::vector<bench::Body> bodies_;
};

// Under callgrind: each operation a fixed number of times.
int count(Search& search, TwoPass& twoPass, Reference& reference) {
    for (const Row& row : kRows) {
        const Query& query = row.of();
        const Subjects subjects(query, search, twoPass, reference);
        const uint32_t n = query.destinations.size() > 1 ? 200 : 1000;
        for (size_t i = 0; i < subjects.bodies().size(); ++i)
            if (!bench::countInstructions(Subjects::kLabels[i] + std::string(row.name), n, subjects.bodies()[i]))
                return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Runner runner(argc, argv, "routing-bench");
    Search search;
    TwoPass twoPass;
    Reference reference;
    // Twice over: each query is checked after the other one too, as each resets only what the
    // query before it touched.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Row& row : kRows) {
            const std::string different = difference(row.of(), search, reference);
            if (!different.empty()) {
                runner.error(std::string("route search, ") + row.query +
                             ": the reference differs from the search: " + different);
                return runner.exitCode();
            }
        }
    }
    if (bench::underValgrind()) return count(search, twoPass, reference);
    std::printf("table: %u terminals, %zu edges (%zu into terminals that are not endpoint-only); the reference gives "
                "every destination the search's route and cost\n",
                table().terminalCount, reference.edgeCount(), reference.openEdgeCount());
    for (const Row& row : kRows) {
        const Subjects subjects(row.of(), search, twoPass, reference);
        const std::string figure = std::string("route search, ") + row.query;
        const std::vector<double> ns = runner.interleave(figure.c_str(), subjects.bodies());
        if (ns[0] <= 0) continue;
        std::printf("median: %s: search %.1f ns, two-pass %.1f ns, BGL %.1f ns\n", row.query, ns[0], ns[1], ns[2]);
        runner.printRatio(figure + ", two-pass / BGL in time", 1, 2);
        const std::string goal = figure + ", search / BGL in time";
        runner.ratioGoal(goal.c_str(), 0, 2, row.goal, true);
    }
    return runner.exitCode();
}
