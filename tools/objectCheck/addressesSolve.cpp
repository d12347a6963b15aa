// The points of every set of addresses (addresses.h), found once every function was walked: each
// set found again whenever what it takes from grew, taking only what that gained since, until none
// grows; the reads through sets and the stores through them acting on each point as it comes.
#include <algorithm>
#include <deque>
#include <utility>

#include "tools/objectCheck/addresses.h"

namespace objcheck {

namespace {
// How often a set's points moved may grow exactly before they are loosened (a set moved into itself
// grows by a move each time).
constexpr uint8_t kMovedGrowths = 4;
}  // namespace

void AddressGraph::solve() {
    // Each set's points, found again whenever a member's grow, until none does. A read through a
    // set, and a store through one, act on each point as it comes.
    std::deque<Node> queue;
    std::vector<uint8_t> queued;
    // How often each moved set's points grew.
    std::vector<uint8_t> grown;
    auto enqueue = [&](Node node) {
        if (queued.size() < nodes_.size()) queued.resize(nodes_.size(), 0);
        if (queued[node] != 0) return;
        queued[node] = 1;
        queue.push_back(node);
    };
    for (Node node = 1; node < nodes_.size(); ++node)
        if (!isPoint(node)) enqueue(node);
    // (Sets made meanwhile, a read's or a place of writable memory's, are found too.)
    solving_ = true;
    // A set found again takes only what its members, and the set it moves, reads or narrows, gained
    // since it was last found: the sets of a large module hold thousands of points each and are
    // found again tens of thousands of times. Its points are kept in the order found (sorted once
    // all are). What each set took: how many points of each member (its members in order), how
    // many of the set it moves, reads or narrows, and the stride it moved them by.
    std::vector<std::vector<uint32_t>> membersTaken;
    std::vector<uint32_t> fromTaken, strideTaken;
    // Sets found whole again, as the first time: a moved set loosened once it kept growing (its
    // points moved exactly give way to those loosened), and the sets that take from a set that
    // lost points so. What they had need not be among what they find then.
    std::vector<uint8_t> whole;
    // Whether a set holds a point: a few points by their list, more by a bit for each point; and
    // the points met in a visit, so. A point's bit is its ordinal among the points, in the order
    // they were made: a set's bits list its points in order.
    constexpr size_t kListed = 64;
    std::vector<uint32_t> ordinals;  // by node: a point's, 1 on
    std::vector<Node> ordered;
    std::vector<std::vector<uint64_t>> bits;
    std::vector<uint64_t> met, none;
    auto fit = [&] {
        if (points_.size() >= nodes_.size()) return;
        points_.resize(nodes_.size());
        membersTaken.resize(nodes_.size());
        fromTaken.resize(nodes_.size(), 0);
        strideTaken.resize(nodes_.size(), UINT32_MAX);
        whole.resize(nodes_.size(), 0);
        bits.resize(nodes_.size());
        grown.resize(nodes_.size(), 0);
    };
    auto order = [&] {
        for (Node made = Node(ordinals.size()); made < nodes_.size(); ++made) {
            if (isPoint(made)) ordered.push_back(made);
            ordinals.push_back(isPoint(made) ? uint32_t(ordered.size()) : 0);
        }
        met.resize((ordered.size() + 63) / 64, 0);
        none.resize(met.size(), 0);
    };
    auto ordinal = [&](Node p) {
        if (ordinals.size() <= p) order();
        return ordinals[p] - 1;
    };
    auto has = [](const std::vector<uint64_t>& of, uint32_t at) {
        return at / 64 < of.size() && (of[at / 64] >> at % 64 & 1) != 0;
    };
    auto holds = [&](Node set, Node p, uint32_t at) {
        if (bits[set].empty()) return std::find(points_[set].begin(), points_[set].end(), p) != points_[set].end();
        return has(bits[set], at);
    };
    // (A set's points from `from` on, put in its bits; all of them once it holds enough.)
    auto index = [&](Node set, size_t from) {
        std::vector<uint64_t>& of = bits[set];
        if (of.empty() && points_[set].size() < kListed) return;
        if (of.empty()) from = 0;
        for (size_t i = from; i < points_[set].size(); ++i) {
            const uint32_t at = ordinal(points_[set][i]);
            if (of.size() <= at / 64) of.resize(at / 64 + 1, 0);
            of[at / 64] |= uint64_t(1) << at % 64;
        }
    };
    std::vector<Node> found, gained;
    while (!queue.empty() || !fresh_.empty()) {
        for (const Node made : std::exchange(fresh_, {})) enqueue(made);
        const Node node = queue.front();
        queue.pop_front();
        queued[node] = 0;
        fit();
        if (nodes_[node].kind == Kind::kWindow && nodes_[node].c == 0) {
            // What a read of writable memory may give: what is stored at the offsets it overlaps,
            // and anywhere in ranges that meet it (every store the walks saw is known by now; one
            // through a set's point made later reaches it as it is made: readBy).
            nodes_[node].c = 1;
            const int64_t low = int64_t(nodes_[node].a), high = int64_t(nodes_[node].b);
            const std::vector<Contents>& stored = contents_[nodes_[node].point.section];
            for (size_t i = 0; i < stored.size(); ++i)
                if (overlaps(stored[i], low, high)) add(node, stored[i].node);
        }
        const NodeData data = nodes_[node];
        // Each point moved exactly (or strided) while it stays in its object and the set has not
        // kept growing, else loosened: a set moved into itself (a cursor stored back moved) has
        // finitely many points.
        const uint32_t stride = data.kind != Kind::kMoved ? 0 : grown[node] < kMovedGrowths ? uint32_t(data.c) : 1;
        if (data.kind == Kind::kMoved && strideTaken[node] != stride) {
            if (strideTaken[node] != UINT32_MAX) whole[node] = 1;
            strideTaken[node] = stride;
        }
        const bool again = whole[node] != 0;
        if (again) {
            membersTaken[node].clear();
            fromTaken[node] = 0;
        }
        // What it finds: the points it did not hold (found whole again: all), each once.
        found.clear();
        auto take = [&](Node p) {
            // (Narrowed: but the place it was compared unequal with.)
            const Point& at = nodes_[p].point;
            if (data.kind == Kind::kWithout && at.exact && at.section == data.b && at.offset == int64_t(data.c)) return;
            const uint32_t number = ordinal(p);
            if (has(met, number) || (!again && holds(node, p, number))) return;
            met[number / 64] |= uint64_t(1) << number % 64;
            found.push_back(p);
        };
        // (A member that gained more points than a fourth of its bits' words, by its bits: a word
        // is a few instructions, a point several and a lookup. Those neither held nor met yet.)
        auto takeAll = [&](const std::vector<uint64_t>& of) {
            const std::vector<uint64_t>& mine = bits[node];
            const size_t held = again ? 0 : std::min(of.size(), mine.size());
            // (Each point left is new where the set's bits tell what it holds, but where narrowed;
            // where its few points are listed, taken one by one.)
            const bool listed = !again && mine.empty() && !points_[node].empty();
            auto takeWord = [&](size_t word, uint64_t left, bool told) {
                if (!told || data.kind == Kind::kWithout) {
                    for (; left != 0; left &= left - 1) take(ordered[word * 64 + size_t(__builtin_ctzll(left))]);
                    return;
                }
                met[word] |= left;
                for (; left != 0; left &= left - 1) found.push_back(ordered[word * 64 + size_t(__builtin_ctzll(left))]);
            };
            // (Eight words at a time: most hold nothing new.)
            auto scan = [&](size_t from, size_t to, const uint64_t* but, bool told) {
                size_t word = from;
                for (; word + 8 <= to; word += 8) {
                    uint64_t any = 0;
                    for (size_t at = 0; at < 8; ++at) any |= of[word + at] & ~met[word + at] & ~but[word + at];
                    if (any == 0) continue;
                    for (size_t at = word; at < word + 8; ++at)
                        if (const uint64_t left = of[at] & ~met[at] & ~but[at]; left != 0) takeWord(at, left, told);
                }
                for (; word < to; ++word)
                    if (const uint64_t left = of[word] & ~met[word] & ~but[word]; left != 0) takeWord(word, left, told);
            };
            scan(0, held, mine.data(), true);
            scan(held, of.size(), none.data(), !listed);
        };
        // (A member a read adds below is taken the next time.)
        std::vector<uint32_t>& taken = membersTaken[node];
        for (size_t m = 0; m < members_[node].size(); ++m) {
            const Node member = members_[node][m];
            if (m == taken.size()) {
                taken.push_back(0);
                if (isPoint(member)) take(member);
            }
            if (isPoint(member)) continue;
            const std::vector<Node>& of = points_[member];
            if (!bits[member].empty() && (of.size() - taken[m]) * 4 > bits[member].size())
                takeAll(bits[member]);
            else
                for (size_t i = taken[m]; i < of.size(); ++i) take(of[i]);
            taken[m] = uint32_t(of.size());
        }
        if (data.kind == Kind::kMoved || data.kind == Kind::kWithout || data.kind == Kind::kRead) {
            // The points the set it moves, narrows or reads through gained, in order: the points
            // and sets a move or read makes are made as they would be were all of its points
            // taken in order again.
            const std::vector<Node>& from = points_[Node(data.a)];
            gained.assign(from.begin() + fromTaken[node], from.end());
            fromTaken[node] = uint32_t(from.size());
            std::sort(gained.begin(), gained.end());
        }
        if (data.kind == Kind::kMoved) {
            for (const Node p : gained) {
                // (Loosened, anywhere it may lie moved: from its extent to where it moved.)
                Node to = stride == 0   ? moved(p, int64_t(data.b))
                          : stride == 1 ? movedOn(p, int64_t(data.b))
                                        : strided(p, int64_t(data.b), stride);
                const Point& at = nodes_[to].point;
                if (at.exact && (at.offset < int64_t(at.begin) || at.offset > int64_t(at.end))) to = loosened(to);
                take(to);
            }
        }
        // (Narrowed: the set's points but the place it was compared unequal with, as taken.)
        if (data.kind == Kind::kWithout)
            for (const Node p : gained) take(p);
        if (data.kind == Kind::kRead) {
            for (const Node p : gained) {
                const Read read = readPoint(nodes_[p].point, int64_t(data.b), uint32_t(data.c));
                if (read.node == kNoNode) continue;
                if (isPoint(read.node)) {
                    take(read.node);
                } else if (std::find(members_[node].begin(), members_[node].end(), read.node) == members_[node].end()) {
                    add(node, read.node);
                    enqueue(read.node);
                    // (Found again once the set read is solved.)
                    enqueue(node);
                }
            }
        }
        // (In order: many, by the bits met.)
        if (found.size() > met.size()) {
            found.clear();
            for (size_t word = 0; word < met.size(); ++word)
                for (uint64_t left = std::exchange(met[word], 0); left != 0; left &= left - 1)
                    found.push_back(ordered[word * 64 + size_t(__builtin_ctzll(left))]);
        } else {
            std::sort(found.begin(), found.end());
            for (const Node p : found) met[(ordinals[p] - 1) / 64] = 0;
        }
        // (They only grow: but a set found whole again, which may find as many points as it had,
        // not all of them the same.)
        if (again ? found.size() == points_[node].size() : found.empty()) {
            if (again && std::all_of(found.begin(), found.end(), [&](Node p) { return holds(node, p, ordinal(p)); }))
                whole[node] = 0;
            continue;
        }
        // The points it gained, in order; found whole again, whether it lost any it had (those
        // that take from it are found whole again then).
        bool lost = false;
        if (again) {
            gained.clear();
            for (const Node p : found)
                if (!holds(node, p, ordinal(p))) gained.push_back(p);
            lost = found.size() - gained.size() < points_[node].size();
            whole[node] = 0;
        } else {
            gained.swap(found);
        }
        if (lost) {
            points_[node] = found;
            bits[node].clear();
            index(node, 0);
            fit();
            for (const Node user : users_[node]) whole[user] = 1;
        } else {
            const size_t had = points_[node].size();
            points_[node].insert(points_[node].end(), gained.begin(), gained.end());
            index(node, had);
        }
        if (nodes_[node].kind == Kind::kMoved) {
            if (grown.size() < nodes_.size()) grown.resize(nodes_.size(), 0);
            grown[node] = uint8_t(std::min<int>(grown[node] + 1, kMovedGrowths));
        }
        for (const Node user : users_[node]) enqueue(user);
        // (A store through the set acted on the points it had as it found them.)
        for (const size_t s : storesThrough_[node]) {
            const auto [through, value, displacement] = stores_[s];
            for (const Node p : gained) {
                if (nodes_[p].point.memory != Memory::kWritable) continue;
                const Node contents = contentsThrough(nodes_[p].point, displacement);
                if (contents == kNoNode) continue;
                if (std::find(members_[contents].begin(), members_[contents].end(), value) != members_[contents].end())
                    continue;
                add(contents, value);
                enqueue(contents);
            }
        }
    }
    solving_ = false;
    // (Each set's points in order: by its bits where it has them.)
    for (Node set = 1; set < points_.size(); ++set) {
        std::vector<Node>& points = points_[set];
        if (set >= bits.size() || bits[set].empty()) {
            std::sort(points.begin(), points.end());
            continue;
        }
        points.clear();
        for (size_t word = 0; word < bits[set].size(); ++word)
            for (uint64_t left = bits[set][word]; left != 0; left &= left - 1)
                points.push_back(ordered[word * 64 + size_t(__builtin_ctzll(left))]);
    }
    points_.resize(nodes_.size());
    constant_.assign(nodes_.size(), kNoNode);
    for (Node node = 1; node < nodes_.size(); ++node) {
        if (isPoint(node)) {
            if (nodes_[node].point.memory != Memory::kWritable) constant_[node] = node;
            continue;
        }
        for (const Node p : points_[node])
            if (nodes_[p].point.memory != Memory::kWritable) {
                constant_[node] = p;
                break;
            }
    }
}

}  // namespace objcheck
