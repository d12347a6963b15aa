#include "tools/objectCheck/addresses.h"

#include <elf.h>

#include <algorithm>
#include <numeric>
#include <tuple>
#include <utility>

#include "tools/objectCheck/elfNames.h"

namespace objcheck {

size_t AddressGraph::KeyHash::operator()(const Key& k) const {
    uint64_t h = uint64_t(k.kind) * 0x9e3779b97f4a7c15ull;
    for (const uint64_t part : {k.a, k.b, k.c, k.d}) h = (h ^ part) * 0x100000001b3ull + (h >> 29);
    // The index takes the low bits: the high ones mixed in.
    return size_t(h ^ h >> 32);
}

AddressGraph::AddressGraph(const Context& context) : object_(context.object), code_(context.code) {
    nodes_.emplace_back();  // kNoNode
    keys_.push_back({});
    index_.assign(1024, kNoNode);
    members_.emplace_back();
    users_.emplace_back();
    storesThrough_.emplace_back();
}

AddressGraph::Node AddressGraph::find(const Key& key) const {
    const size_t mask = index_.size() - 1;
    for (size_t slot = KeyHash()(key) & mask;; slot = (slot + 1) & mask) {
        const Node node = index_[slot];
        if (node == kNoNode || keys_[node] == key) return node;
    }
}

void AddressGraph::place(Node node) {
    const size_t mask = index_.size() - 1;
    size_t slot = KeyHash()(keys_[node]) & mask;
    while (index_[slot] != kNoNode) slot = (slot + 1) & mask;
    index_[slot] = node;
}

AddressGraph::Node AddressGraph::intern(const Key& key, const NodeData& data) {
    if (const Node found = find(key); found != kNoNode) return found;
    const Node node = Node(nodes_.size());
    if (2 * nodes_.size() >= index_.size()) {
        index_.assign(2 * index_.size(), kNoNode);
        for (Node n = 1; n < node; ++n) place(n);
    }
    nodes_.push_back(data);
    keys_.push_back(key);
    place(node);
    members_.emplace_back();
    users_.emplace_back();
    storesThrough_.emplace_back();
    if (solving_ && data.kind != Kind::kPoint) fresh_.push_back(node);
    return node;
}

AddressGraph::Memory AddressGraph::memoryOf(uint32_t section) const {
    const Section& s = object_.sections[section];
    return s.executable() ? Memory::kCode : s.writable() ? Memory::kWritable : Memory::kConstant;
}

const Symbol* AddressGraph::objectAt(uint32_t section, uint64_t offset) {
    if (object_.sections[section].executable()) {
        const Function* function = code_.functionAt(section, offset);
        return function != nullptr ? &object_.symbols[function->symbols.front()] : nullptr;
    }
    if (objects_.empty()) {
        objects_.resize(object_.sections.size());
        for (const Symbol& symbol : object_.symbols)
            if (symbol.type == STT_OBJECT && symbol.size > 0 && symbol.inSection() && symbol.section < objects_.size())
                objects_[symbol.section].push_back(&symbol);
        for (std::vector<const Symbol*>& list : objects_)
            std::sort(list.begin(), list.end(), [](const Symbol* a, const Symbol* b) { return a->value < b->value; });
    }
    const std::vector<const Symbol*>& list = objects_[section];
    auto after = std::upper_bound(list.begin(), list.end(), offset,
                                  [](uint64_t at, const Symbol* symbol) { return at < symbol->value; });
    if (after == list.begin()) return nullptr;
    const Symbol* found = *(after - 1);
    return offset - found->value < found->size ? found : nullptr;
}

AddressGraph::Node AddressGraph::point(uint32_t symbol, uint32_t section, int64_t offset, bool exact) {
    if (section == 0 || section >= object_.sections.size() || !object_.sections[section].loaded()) return kNoNode;
    NodeData data;
    Point& p = data.point;
    p.section = section;
    p.memory = memoryOf(section);
    // The object it lies in: the symbol that named it where that has a size (an address one past
    // an object is the compilers' loop bound, of that object still), else the one there.
    const Symbol* named = symbol != 0 ? &object_.symbols[symbol] : nullptr;
    const Symbol* holder = named != nullptr && named->type != STT_SECTION && named->size > 0 ? named
                                                                                             : objectAt(section, uint64_t(offset));
    p.object = holder != nullptr ? uint32_t(holder->index) : 0;
    p.named = holder != nullptr && holder == named;
    std::tie(p.begin, p.end) =
        holder != nullptr ? std::pair(holder->value, holder->value + holder->size) : extentAt(section, offset);
    p.exact = exact;
    p.offset = exact ? offset : int64_t(p.begin);
    if (exact) reachTo(p, p.offset);
    return intern({Kind::kPoint, section, uint64_t(p.offset), exact ? (p.named ? 3u : 1u) : uint64_t(p.end) << 1, p.object},
                  data);
}

// The extent of a place of a section: the object that holds it; where none does, the span between
// the objects around it (anonymous data the compilers lay there: string literals, a jump table),
// from the start of an object it lies one past the end of. A place outside the section is taken at
// its nearest end: an address moved out of it lies nowhere the module's own code reaches, and a
// read through it as an index of the nearest object.
std::pair<uint64_t, uint64_t> AddressGraph::extentAt(uint32_t section, int64_t at) {
    const int64_t size = int64_t(object_.sections[section].size);
    const uint64_t place = uint64_t(std::clamp<int64_t>(at, 0, std::max<int64_t>(size - 1, 0)));
    if (const Symbol* there = objectAt(section, place); there != nullptr) return {there->value, there->value + there->size};
    uint64_t begin = 0, end = uint64_t(size);
    if (!object_.sections[section].executable()) {
        const std::vector<const Symbol*>& list = objects_[section];
        const auto after = std::upper_bound(list.begin(), list.end(), place,
                                            [](uint64_t offset, const Symbol* symbol) { return offset < symbol->value; });
        if (after != list.end()) end = (*after)->value;
        for (auto before = list.begin(); before != after; ++before) begin = std::max(begin, (*before)->value + (*before)->size);
    }
    // (One past an object's end: of that object still.)
    if (const Symbol* ending = place > 0 ? objectAt(section, place - 1) : nullptr; ending != nullptr)
        begin = std::min(begin, ending->value);
    return {std::min(begin, place), std::max(end, place + 1)};
}

// A point whose place `at` lies outside the object its relocation named (past one past its end,
// or before it: an address moved out, a loop's bound of the object beside) may be moved on within
// the object it lies in, and back: loosened, it is anywhere from the one to the other (where no
// object holds it, the span there). (One whose object was found at its offset is of the one there.)
void AddressGraph::reachTo(Point& p, int64_t at) {
    if (at >= int64_t(p.begin) && at <= int64_t(p.end)) return;
    const auto [begin, end] = extentAt(p.section, at);
    p.begin = std::min(p.begin, begin);
    p.end = std::max(p.end, end);
}

AddressGraph::Node AddressGraph::loosened(Node node) {
    if (!isPoint(node)) return movedSet(node, 0, 1);
    if (!nodes_[node].point.exact && nodes_[node].point.stride == 0) return node;
    return anywhereIn(nodes_[node].point);
}

AddressGraph::Node AddressGraph::cursor(Node node) {
    if (!isPoint(node) || !nodes_[node].point.exact || nodes_[node].point.offset != int64_t(nodes_[node].point.end))
        return loosened(node);
    // (One past its object's end, moved on it lies in the object there.)
    Point p = nodes_[node].point;
    reachTo(p, int64_t(p.end) + 1);
    return anywhereIn(p);
}

// A point anywhere in the extent of another.
AddressGraph::Node AddressGraph::anywhereIn(const Point& p) {
    NodeData data;
    data.point = p;
    data.point.exact = false;
    data.point.named = false;
    data.point.stride = 0;
    data.point.offset = int64_t(p.begin);
    // (Named by the object its extent starts with, none where none does: anywhere in the same
    // places is one point, however it came there.)
    const Symbol* holder = p.object != 0 ? &object_.symbols[p.object] : nullptr;
    if (holder == nullptr || holder->value != p.begin) {
        const Symbol* there = objectAt(p.section, p.begin);
        data.point.object = there != nullptr && there->value == p.begin ? uint32_t(there->index) : 0;
    }
    return intern({Kind::kPoint, p.section, uint64_t(p.begin), uint64_t(p.end) << 1, data.point.object}, data);
}

AddressGraph::Node AddressGraph::strided(Node node, int64_t delta, uint32_t stride) {
    if (stride <= 1) return loosened(node);
    if (!isPoint(node)) return movedSet(node, delta, stride);
    const Point p = nodes_[node].point;
    if (!p.exact && p.stride == 0) return node;
    if (!p.exact) stride = std::gcd(stride, p.stride);
    if (stride <= 1) return loosened(node);
    // (Anywhere in its extent at the stride: from the least such place to the greatest, one node
    // for each residue.)
    const int64_t step = int64_t(stride), from = p.offset + delta - int64_t(p.begin);
    const int64_t low = int64_t(p.begin) + (from % step + step) % step;
    const int64_t high = low < int64_t(p.end) ? low + (int64_t(p.end) - 1 - low) / step * step : low;
    return ranged(p, low, high, stride);
}

AddressGraph::Node AddressGraph::ranged(Point p, int64_t low, int64_t high, uint32_t stride) {
    // (Within its section, up to one past its end: a cursor moved on past it stays there.)
    const int64_t step = stride > 0 ? int64_t(stride) : 1, size = int64_t(object_.sections[p.section].size);
    if (high > size && low <= size) high -= (high - size + step - 1) / step * step;
    if (low < 0 && high >= 0) low += (-low + step - 1) / step * step;
    // (Of the object its relocation named, wherever it is moved to; else of the one it lies in.)
    if (low == high || stride == 0) return point(p.named ? p.object : 0, p.section, low, true);
    NodeData data;
    data.point = p;
    Point& q = data.point;
    q.exact = false;
    q.stride = stride;
    q.offset = low;
    q.last = high;
    const Symbol* holder = q.object != 0 ? &object_.symbols[q.object] : nullptr;
    std::tie(q.begin, q.end) =
        holder != nullptr ? std::pair(holder->value, holder->value + holder->size) : extentAt(q.section, low);
    reachTo(q, low);
    reachTo(q, high);
    return intern({Kind::kPoint, q.section | uint64_t(1) << 63, uint64_t(low), uint64_t(high),
                   q.object | uint64_t(stride) << 32 | uint64_t(q.named ? 1 : 0) << 63},
                  data);
}

AddressGraph::Node AddressGraph::moved(Node node, int64_t delta) {
    if (delta == 0) return node;
    if (!isPoint(node)) return movedSet(node, delta, 0);
    const Point p = nodes_[node].point;
    if (p.exact) return point(p.named ? p.object : 0, p.section, p.offset + delta, true);
    if (p.stride > 0) return ranged(p, p.offset + delta, p.last + delta, p.stride);
    // (Anywhere in its extent, moved: anywhere in the places that makes, and the objects they lie
    // in; a loosened point knows no stride.)
    const int64_t size = int64_t(object_.sections[p.section].size);
    Point to = p;
    const int64_t begin = std::clamp<int64_t>(int64_t(p.begin) + delta, 0, size);
    const int64_t end = std::clamp<int64_t>(int64_t(p.end) + delta, begin, size);
    std::tie(to.begin, to.end) = extentAt(p.section, begin);
    reachTo(to, std::max<int64_t>(end - 1, begin));
    return anywhereIn(to);
}

AddressGraph::Node AddressGraph::movedOn(Node node, int64_t delta) {
    if (!isPoint(node) || delta == 0) return loosened(node);
    // (Exact or strided, anywhere in the extent where it moves to, which a loosened one moved on
    // leaves: anywhere from its extent to the section's end, or start, moved again and again.)
    if (nodes_[node].point.exact || nodes_[node].point.stride > 0) return loosened(moved(node, delta));
    Point to = nodes_[node].point;
    if (delta > 0)
        to.end = object_.sections[to.section].size;
    else
        to.begin = 0;
    return anywhereIn(to);
}

AddressGraph::Node AddressGraph::reaching(Node node, int64_t low, int64_t high, uint64_t stride) {
    if (!isPoint(node) || !nodes_[node].point.exact) return node;
    const Point p = nodes_[node].point;
    // (A stride no place of 32 bits holds: the bounds known, not the stride.)
    const int64_t step = stride == 0 || stride > UINT32_MAX ? 1 : int64_t(stride), last = p.offset + high;
    // (None below: from the section's first place at the stride, or the last place itself.)
    const int64_t first = low != kAnyBelow ? p.offset + low : last < 0 ? last : last % step;
    if (first >= int64_t(p.begin) && last < int64_t(p.end)) return node;
    return ranged(p, first, last, uint32_t(step));
}

AddressGraph::Node AddressGraph::hull(Node x, Node y) {
    if (x == y) return x;
    if (!isPoint(x) || !isPoint(y)) return kNoNode;
    const Point p = nodes_[x].point, q = nodes_[y].point;
    if (p.section != q.section) return kNoNode;
    // (One loosened: anywhere in both extents, no stride known of it to keep.)
    if ((!p.exact && p.stride == 0) || (!q.exact && q.stride == 0)) {
        Point both = !p.exact && p.stride == 0 ? p : q;
        both.begin = std::min(p.begin, q.begin);
        both.end = std::max(p.end, q.end);
        return anywhereIn(both);
    }
    const uint64_t apart = uint64_t(p.offset > q.offset ? p.offset - q.offset : q.offset - p.offset);
    const uint64_t stride = std::gcd(std::gcd(uint64_t(p.exact ? 0 : p.stride), uint64_t(q.exact ? 0 : q.stride)), apart);
    // (One place of two extents: the first's.)
    if (stride == 0) return x;
    if (stride > UINT32_MAX) return loosened(x);
    return ranged(p, std::min(p.offset, q.offset), std::max(p.exact ? p.offset : p.last, q.exact ? q.offset : q.last),
                  uint32_t(stride));
}

AddressGraph::Node AddressGraph::within(Node node, int64_t low, int64_t high) {
    if (!isPoint(node) || nodes_[node].point.exact || nodes_[node].point.stride == 0) return node;
    const Point p = nodes_[node].point;
    const int64_t step = int64_t(p.stride);
    int64_t from = p.offset, to = p.last;
    if (low > from) from += (low - from + step - 1) / step * step;
    if (high < to) to -= (to - high + step - 1) / step * step;
    if (from > to) return kNoNode;
    if (from == p.offset && to == p.last) return node;
    return ranged(p, from, to, p.stride);
}

AddressGraph::Node AddressGraph::widened(Node grown, Node before, const std::vector<int64_t>& bounds) {
    if (!isPoint(grown) || !isPoint(before) || nodes_[grown].point.exact) return grown;
    const Point g = nodes_[grown].point, b = nodes_[before].point;
    const int64_t size = int64_t(object_.sections[g.section].size);
    const int64_t beforeLow = b.exact || b.stride > 0 ? b.offset : int64_t(b.begin);
    const int64_t beforeHigh = b.exact ? b.offset : b.stride > 0 ? b.last : int64_t(b.end);
    // (Loosened, it knows no stride: to the section's end or start.)
    if (g.stride == 0) {
        Point to = g;
        if (int64_t(g.end) > beforeHigh) to.end = uint64_t(size);
        if (int64_t(g.begin) < beforeLow) to.begin = 0;
        return anywhereIn(to);
    }
    const int64_t step = int64_t(g.stride);
    const int64_t residue = (g.offset % step + step) % step;
    int64_t low = g.offset, high = g.last;
    if (high > beforeHigh) {
        // (The section's last place at the stride, where no bound lies above.)
        int64_t to = size > residue ? residue + (size - 1 - residue) / step * step : high;
        for (const int64_t bound : bounds)
            for (const int64_t at : {bound, bound - step})
                if (at >= high && at < to && (at % step + step) % step == residue) to = at;
        high = std::max(high, to);
    }
    if (low < beforeLow) {
        int64_t to = low >= residue ? residue : low;
        for (const int64_t bound : bounds)
            for (const int64_t at : {bound, bound + step})
                if (at <= low && at > to && (at % step + step) % step == residue) to = at;
        low = std::min(low, to);
    }
    return low == g.offset && high == g.last ? grown : ranged(g, low, high, g.stride);
}

AddressGraph::Node AddressGraph::without(Node set, uint32_t section, int64_t offset) {
    if (set == kNoNode || isPoint(set)) return set;
    if (nodes_[set].kind == Kind::kWithout && nodes_[set].b == section && int64_t(nodes_[set].c) == offset) return set;
    NodeData data;
    data.kind = Kind::kWithout;
    data.a = set;
    data.b = section;
    data.c = uint64_t(offset);
    const size_t before = nodes_.size();
    const Node node = intern({Kind::kWithout, set, section, uint64_t(offset), 0}, data);
    if (nodes_.size() > before) addUser(set, node);
    return node;
}

AddressGraph::Node AddressGraph::objectSet(Kind kind, Point of, uint32_t stride, uint32_t residue) {
    const Key key{kind, of.section, of.begin, of.end, uint64_t(stride) << 32 | residue};
    if (const Node found = find(key); found != kNoNode) return found;
    NodeData data;
    data.kind = kind;
    data.point = of;
    data.point.exact = false;
    data.point.offset = int64_t(of.begin);
    data.a = stride;
    data.b = residue;
    std::vector<Node> entries;
    const auto [begin, end] = object_.relocationsIn(of.section, of.begin, of.end);
    for (const Relocation* r = begin; r != end; ++r) {
        if (r->type != R_X86_64_64 || r->symbol == 0 || r->offset + 8 > of.end) continue;
        if (kind == Kind::kTable && (r->offset - of.begin) % stride != residue) continue;
        const Symbol& target = object_.symbols[r->symbol];
        if (!target.inSection()) continue;
        const Node to = point(r->symbol, target.section, int64_t(code_.landing(*r, nullptr)), true);
        if (to != kNoNode) entries.push_back(to);
    }
    const Node node = intern(key, data);
    for (const Node entry : entries) add(node, entry);
    return node;
}

AddressGraph::Node AddressGraph::movedSet(Node set, int64_t delta, uint32_t stride) {
    if (set == kNoNode) return set;
    if (nodes_[set].kind == Kind::kMoved) {
        const uint32_t had = uint32_t(nodes_[set].c);
        if (had == 1) return set;
        // Moved again: from the set it was moved from.
        delta += int64_t(nodes_[set].b);
        set = Node(nodes_[set].a);
        stride = std::gcd(stride, had);
        if (delta == 0 && stride == 0) return set;
    }
    // (Strided, by the least move of each residue: a set moved round a loop has finitely many.)
    if (stride == 1) delta = 0;
    if (stride > 1) delta = (delta % int64_t(stride) + int64_t(stride)) % int64_t(stride);
    NodeData data;
    data.kind = Kind::kMoved;
    data.a = set;
    data.b = uint64_t(delta);
    data.c = stride;
    const size_t before = nodes_.size();
    const Node node = intern({Kind::kMoved, set, uint64_t(delta), data.c, 0}, data);
    if (nodes_.size() > before) addUser(set, node);
    return node;
}

// Writable memory is one by its section and offset, whichever object's extent names a place: what
// is stored at an offset, what anywhere in a range (each kept with the range it may lie in), and
// what a read of a range gives (what is stored at the offsets it overlaps and anywhere in ranges
// that meet it), each extent's initial pointers met the first time a place names it.
void AddressGraph::meet(Point of) {
    if (!met_.insert(Key{Kind::kContents, of.section, of.begin, of.end, 1}).second) return;
    const auto [begin, end] = object_.relocationsIn(of.section, of.begin, of.end);
    for (const Relocation* r = begin; r != end; ++r) {
        if (r->type != R_X86_64_64 || r->symbol == 0) continue;
        const Symbol& target = object_.symbols[r->symbol];
        if (!target.inSection()) continue;
        const int64_t at = int64_t(r->offset);
        const Node to = point(r->symbol, target.section, int64_t(code_.landing(*r, nullptr)), true);
        const Node there = contentsAt(of, at);
        if (std::find(members_[there].begin(), members_[there].end(), to) == members_[there].end()) add(there, to);
    }
}

AddressGraph::Node AddressGraph::contentsAt(Point of, int64_t offset) {
    meet(of);
    NodeData data;
    data.kind = Kind::kContentsAt;
    data.point = of;
    data.point.exact = true;
    data.point.offset = offset;
    const size_t before = nodes_.size();
    const Node node = intern({Kind::kContentsAt, of.section, 0, uint64_t(offset), 0}, data);
    if (nodes_.size() > before) {
        contents_[of.section].push_back({offset, offset, node});
        readBy(of.section, offset, offset, node);
    }
    return node;
}

AddressGraph::Node AddressGraph::contentsAny(Point of) {
    meet(of);
    NodeData data;
    data.kind = Kind::kContents;
    data.point = of;
    data.point.exact = false;
    const size_t before = nodes_.size();
    const Node node = intern({Kind::kContents, of.section, of.begin, of.end, 0}, data);
    if (nodes_.size() > before) {
        contents_[of.section].push_back({int64_t(of.begin), int64_t(of.end), node});
        readBy(of.section, int64_t(of.begin), int64_t(of.end), node);
    }
    return node;
}

// A store writes where its displacement takes it: exactly, past an exact point; past one anywhere in
// its extent (or at its places, strided), anywhere there moved by the displacement, as a read
// reads. (A field written past the end of the container a list's head makes of itself lies where
// no read of the head's own fields looks.)
AddressGraph::Node AddressGraph::contentsThrough(const Point& p, int64_t displacement) {
    if (p.exact) return contentsAt(p, p.offset + displacement);
    const int64_t size = int64_t(object_.sections[p.section].size);
    const int64_t low = p.stride > 0 ? p.offset : int64_t(p.begin), high = p.stride > 0 ? p.last + 8 : int64_t(p.end);
    Point at = p;
    at.begin = uint64_t(std::clamp<int64_t>(low + displacement, 0, size));
    at.end = uint64_t(std::clamp<int64_t>(high + displacement, 0, size));
    return at.begin < at.end ? contentsAny(at) : kNoNode;
}

AddressGraph::Node AddressGraph::window(Point of, int64_t low, int64_t high) {
    meet(of);
    // (And the initial pointers of what it reads past the extent: one past an object's end.)
    const int64_t size = int64_t(object_.sections[of.section].size);
    if (low < int64_t(of.begin) || high + 8 > int64_t(of.end)) {
        Point read = of;
        read.begin = uint64_t(std::clamp<int64_t>(std::min(low, int64_t(of.begin)), 0, size));
        read.end = uint64_t(std::clamp<int64_t>(std::max(high + 8, int64_t(of.end)), 0, size));
        meet(read);
    }
    NodeData data;
    data.kind = Kind::kWindow;
    data.point = of;
    data.a = uint64_t(low);
    data.b = uint64_t(high);
    const size_t before = nodes_.size();
    const Node node = intern({Kind::kWindow, of.section, 0, uint64_t(low), uint64_t(high)}, data);
    if (nodes_.size() > before) windows_[of.section].push_back(node);
    return node;
}

// (A place stored at `low` up to `high`, 8 bytes each, and a read of [low, high]: whether they meet.)
bool AddressGraph::overlaps(const Contents& stored, int64_t low, int64_t high) {
    return stored.low < high + 8 && stored.high > low - 8;
}

// A place of writable memory made once windows were solved (a store through a set's point): each
// such window over it reads it too.
void AddressGraph::readBy(uint32_t section, int64_t low, int64_t high, Node contents) {
    const auto found = windows_.find(section);
    if (found == windows_.end()) return;
    for (const Node w : found->second)
        if (nodes_[w].c != 0 && overlaps(Contents{low, high, contents}, int64_t(nodes_[w].a), int64_t(nodes_[w].b)))
            add(w, contents);
}

AddressGraph::Read AddressGraph::readPoint(Point p, int64_t displacement, uint32_t stride) {
    Read read;
    if (p.memory == Memory::kCode) {
        read.other = true;
        return read;
    }
    if (p.memory == Memory::kWritable) {
        // Writable memory holds what was stored there (at the offsets the read overlaps, or where
        // not known), and anything stored through pointers the walks do not know. It reads 8 bytes
        // at each offset from `low` to `high`: an exact point's; a strided point's, from its first
        // place to its last; anywhere in its extent, from its start to its last 8 bytes; through an
        // index, anywhere in the extent besides.
        int64_t low = p.offset + displacement, high = low;
        if (!p.exact && p.stride > 0) {
            high = p.last + displacement;
        } else if (!p.exact) {
            low = int64_t(p.begin) + displacement;
            high = std::max(low, int64_t(p.end) - 8 + displacement);
        }
        if (stride > 0) {
            low = std::min(low, int64_t(p.begin));
            high = std::max(high, int64_t(p.end) - 8);
        }
        read.node = window(p, low, high);
        read.other = true;
        return read;
    }
    if (p.exact && stride == 0) {
        // Exactly a pointer, where a relocation writes one there; bytes of anything else otherwise.
        const int64_t at = p.offset + displacement;
        const auto [begin, end] = object_.relocationsIn(p.section, uint64_t(at), uint64_t(at) + 8);
        for (const Relocation* r = begin; r != end; ++r) {
            if (r->offset != uint64_t(at) || r->type != R_X86_64_64 || r->symbol == 0) continue;
            const Symbol& target = object_.symbols[r->symbol];
            if (target.inSection()) read.node = point(r->symbol, target.section, int64_t(code_.landing(*r, nullptr)), true);
            if (read.node == kNoNode) read.other = true;
            return read;
        }
        read.other = true;
        return read;
    }
    // From a strided point at its own places: the pointers there, from its first to its last.
    if (!p.exact && p.stride > 0 && stride == 0) {
        const int64_t size = int64_t(object_.sections[p.section].size);
        const int64_t from = p.offset + displacement, to = std::min(p.last + displacement + 8, size);
        read.other = true;
        if (to <= 0 || from >= size) return read;
        Point at = p;
        at.begin = uint64_t(std::max<int64_t>(from, 0));
        at.end = uint64_t(to);
        const int64_t step = int64_t(p.stride);
        read.node = objectSet(Kind::kTable, at, p.stride, uint32_t(((from - int64_t(at.begin)) % step + step) % step));
        return read;
    }
    // From anywhere in its extent, at a displacement: the pointers anywhere the displacement moves
    // it to (past the extent's end, what lies after it).
    if (!p.exact && p.stride == 0 && displacement != 0) {
        const int64_t size = int64_t(object_.sections[p.section].size);
        Point at = p;
        at.begin = uint64_t(std::clamp<int64_t>(int64_t(p.begin) + displacement, 0, size));
        at.end = uint64_t(std::clamp<int64_t>(int64_t(p.end) + displacement + 7, 0, size));
        read.other = true;
        if (at.begin < at.end) read.node = objectSet(Kind::kTable, at, 1, 0);
        return read;
    }
    // Through an index (at its stride from where the exact point and displacement start it), from
    // a strided point (at both strides) or from anywhere in the object: the pointers at every
    // offset the read reaches, and whatever else lies there.
    uint32_t residue = 0;
    if (!p.exact && p.stride > 1) stride = std::gcd(stride, p.stride);
    if ((!p.exact && p.stride <= 1) || stride == 0) stride = 1;
    // (A strided point's own places, read whole: past its extent's end, from one past it.)
    if (!p.exact && p.stride > 0) {
        const int64_t size = int64_t(object_.sections[p.section].size);
        p.begin = uint64_t(std::clamp<int64_t>(std::min(int64_t(p.begin), p.offset + displacement), 0, size));
        p.end = uint64_t(std::clamp<int64_t>(std::max(int64_t(p.end), p.last + displacement + 8), 0, size));
    }
    if (stride > 1) {
        const int64_t from = p.offset + displacement - int64_t(p.begin);
        residue = uint32_t(((from % int64_t(stride)) + int64_t(stride)) % int64_t(stride));
    }
    read.node = objectSet(Kind::kTable, p, stride, residue);
    read.other = true;
    return read;
}

AddressGraph::Read AddressGraph::readBytes(Node node, int64_t displacement, uint64_t bytes) {
    if (node == kNoNode || !isPoint(node) || !nodes_[node].point.exact ||
        nodes_[node].point.memory != Memory::kConstant)
        return read(node, displacement, 1);
    // (Within the section: a copy never reads past it.)
    Point within = nodes_[node].point;
    const uint64_t size = object_.sections[within.section].size;
    const int64_t from = within.offset + displacement;
    if (from < 0 || uint64_t(from) >= size) return {kNoNode, true};
    within.begin = uint64_t(from);
    within.end = std::min<uint64_t>(size, within.begin + std::min<uint64_t>(bytes, size));
    return {objectSet(Kind::kTable, within, 1, 0), true};
}

AddressGraph::Read AddressGraph::read(Node node, int64_t displacement, uint32_t stride) {
    if (node == kNoNode) return {kNoNode, true};
    if (isPoint(node)) return readPoint(nodes_[node].point, displacement, stride);
    NodeData data;
    data.kind = Kind::kRead;
    data.a = node;
    data.b = uint64_t(displacement);
    data.c = stride;
    const Node made = intern({Kind::kRead, node, uint64_t(displacement), stride, 0}, data);
    addUser(node, made);
    return {made, true};
}

AddressGraph::Node AddressGraph::functionSet(Kind kind, uint64_t function, uint64_t which) {
    const uint64_t key = function << 8 | uint64_t(kind) << 4 | which;
    const auto found = functionSets_.find(key);
    if (found != functionSets_.end()) return found->second;
    NodeData data;
    data.kind = kind;
    data.a = function;
    data.b = which;
    return functionSets_[key] = intern({kind, function, which, 0, 0}, data);
}

AddressGraph::Node AddressGraph::returned(size_t function) { return functionSet(Kind::kReturned, function, 0); }

AddressGraph::Node AddressGraph::written(size_t function, size_t argument) {
    return functionSet(Kind::kWritten, function, argument);
}

AddressGraph::Node AddressGraph::joined(size_t function, uint32_t section, uint32_t instruction, int64_t moved) {
    NodeData data;
    data.kind = Kind::kJoined;
    data.a = function;
    return intern({Kind::kJoined, function, section, instruction, uint64_t(moved)}, data);
}

void AddressGraph::add(Node set, Node member) {
    if (set == kNoNode || member == kNoNode || set == member) return;
    members_[set].push_back(member);
    addUser(member, set);
}

void AddressGraph::addUser(Node of, Node user) {
    if (!isPoint(of)) users_[of].push_back(user);
}

void AddressGraph::storeThrough(Node through, Node value, int64_t displacement) {
    if (through == kNoNode || value == kNoNode) return;
    if (isPoint(through)) {
        const Point p = nodes_[through].point;
        if (p.memory == Memory::kWritable) add(contentsThrough(p, displacement), value);
        return;
    }
    storesThrough_[through].push_back(stores_.size());
    stores_.push_back({through, value, displacement});
}

AddressGraph::Node AddressGraph::constantIn(Node node) const {
    return node < constant_.size() ? constant_[node] : kNoNode;
}

std::vector<AddressGraph::Node> AddressGraph::constantsIn(Node node) const {
    if (isPoint(node)) return constantIn(node) != kNoNode ? std::vector<Node>{node} : std::vector<Node>{};
    std::vector<Node> constants;
    if (node < points_.size())
        for (const Node p : points_[node])
            if (nodes_[p].point.memory != Memory::kWritable) constants.push_back(p);
    return constants;
}

bool AddressGraph::mayBe(Node node, Node point) const {
    if (isPoint(node)) return node == point;
    return node < points_.size() && std::find(points_[node].begin(), points_[node].end(), point) != points_[node].end();
}

std::string AddressGraph::named(Node node, int64_t displacement) const {
    const Point& p = nodes_[node].point;
    const Section& section = object_.sections[p.section];
    const int64_t offset = p.offset + (p.exact ? displacement : 0);
    const Symbol* symbol = p.object != 0 ? &object_.symbols[p.object] : nullptr;
    std::string name;
    if (symbol != nullptr && !symbol->name.empty())
        name = demangled(symbol->name) + (p.exact ? offsetText(offset - int64_t(symbol->value)) : "");
    else if (p.exact && section.executable())
        name = code_.place(p.section, uint64_t(offset));
    else if (p.exact)
        // No object holds it: a label there without a size names it still.
        for (const Symbol& label : object_.symbols)
            if (label.inSection() && label.section == p.section && int64_t(label.value) == offset && !label.name.empty() &&
                label.type != STT_SECTION) {
                name = demangled(label.name);
                break;
            }
    if (section.executable())
        return "the driver's code (" + section.name + (name.empty() ? "" : ", " + name) + ")";
    if (!name.empty()) return "read-only " + section.name + " (" + name + ")";
    // No object holds it (a string literal's section): by the bytes there.
    std::string shown = "read-only " + section.name + (p.exact && offset >= 0 ? "+" + hexadecimal(uint64_t(offset)) : "");
    if (p.exact && (section.flags & SHF_STRINGS) != 0 && section.bytes != nullptr && offset >= 0 &&
        uint64_t(offset) < section.size) {
        std::string text;
        for (uint64_t at = uint64_t(offset); at < section.size && section.bytes[at] != 0 && text.size() < 24; ++at)
            text += char(section.bytes[at]);
        shown += " \"" + text + "\"";
    }
    return shown;
}

}  // namespace objcheck
