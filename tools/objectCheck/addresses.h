// The addresses of the object's own code and data that the values' walk follows, as nodes of one
// graph over the whole object: a point (an address within a loaded section, exact, strided: at
// any multiple of a stride from it within the object that holds it, or loosened: anywhere in that
// object), or a set of points made of others: the pointers a
// constant object holds at the offsets a read can reach, whatever was ever stored into a writable
// object (flow-insensitive, its initial pointers among them), what a read through a set gives,
// what a function returns or writes through an argument, a value's addresses past those it keeps
// joined where it was named, a set's points moved, strided or loosened. The
// walks hold a set by its node; its points are known once every function was walked (solve()),
// when the stores the walks saw are judged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tools/objectCheck/checks.h"

namespace objcheck {

class AddressGraph {
public:
    using Node = uint32_t;
    static constexpr Node kNoNode = 0;

    enum class Kind : uint8_t {
        kPoint,
        kTable,     // the pointers an object of constants holds at the offsets a read reaches
        kContents,    // what is stored into a writable object at offsets not known
        kContentsAt,  // what a writable object holds at an offset: its initial pointer, and every store there
        kWindow,      // what a read of a writable object's offsets [low, high] may give
        kRead,      // what a read through a set gives
        kReturned,  // what a function returns, beyond its caller's own values
        kWritten,   // what a function writes through an argument, beyond its caller's own values
        kJoined,    // a value's addresses past those it keeps, joined where its first was named
        kMoved,     // a set's points, each moved by a number of bytes (exact), strided or loosened
        kWithout,   // a set's points but those exactly at one place (compared unequal with it)
    };
    enum class Memory : uint8_t { kCode, kConstant, kWritable };

    struct Point {
        uint32_t section = 0;
        // The object that holds it (the symbol its relocation named where that has a size, else the
        // sized object there), 0 for none: the whole section then.
        uint32_t object = 0;
        // Exact: the offset into the section. Strided (not exact, a stride of 1 or more): at the
        // offset plus any multiple of the stride up to `last`, within [begin, end). Loosened (a
        // stride of 0): anywhere in [begin, end) of the section. [begin, end) is the extent a point
        // is loosened over: the object that holds it, and each object its places lie in beyond it
        // (the section where none holds one).
        int64_t offset = 0, last = 0;
        uint64_t begin = 0, end = 0;
        bool exact = true;
        // Whether its object is the symbol its relocation named (else the one found at its offset:
        // moved, it lies in the one there).
        bool named = false;
        uint32_t stride = 0;
        Memory memory = Memory::kConstant;
    };

    explicit AddressGraph(const Context& context);

    // The point an address makes: `offset` into `section`, named by `symbol` (its relocation's; 0
    // for none, a place by %rip); kNoNode where the section is not loaded.
    Node point(uint32_t symbol, uint32_t section, int64_t offset, bool exact);
    // A point anywhere in its object; of a set, each of its points so.
    Node loosened(Node node);
    // Where a point a loop moves on may lie: anywhere in its object, and where it lies one past its
    // object's end, in the object there too (a walk past the end of one object into the next).
    Node cursor(Node node);
    // A point moved by `delta` bytes: exact, or strided at its stride, where it moves; loosened,
    // anywhere from its extent to the section's end (its start, moved down) as it may move on; of a
    // set, each of its points so.
    Node moved(Node node, int64_t delta);
    // A point moved by `delta` bytes again and again (a set moved into itself, past a few growths):
    // anywhere from its extent to the section's end (its start, moved down); loosened where `delta`
    // is 0.
    Node movedOn(Node node, int64_t delta);
    // An exact point with a number added that lies in [low, high] at `stride` from `high` (an
    // index the walk bounds, or `kAnyBelow` for `low` where it knows none below: from the section's
    // start at the stride): itself where that stays within its extent, else strided over the
    // places it reaches, at the number's stride (1 where it knows none).
    static constexpr int64_t kAnyBelow = INT64_MIN;
    Node reaching(Node node, int64_t low, int64_t high, uint64_t stride);
    // The least point two points of a section both are (a loop's cursor on its turns, joined): strided
    // from the least of their places to the greatest, at a stride that divides their distances,
    // where neither is loosened; else loosened over both extents. kNoNode for points of two
    // sections or a set.
    Node hull(Node x, Node y);
    // The places of a strided point within [low, high]: the point itself where all are, an exact one
    // where one is; kNoNode where none is. Any other point itself.
    Node within(Node of, int64_t low, int64_t high);
    // A strided point that keeps growing (a loop's cursor past a few turns), widened where it grew
    // past `before`: its last place up to the least of `bounds` (offsets into its section), or one
    // stride below one, at or above it at its stride (a loop's end it is compared with), else to
    // the section's end; its first, down to the greatest of them, or one stride above one, at or
    // below it, else to the section's start. Loosened, to the section's end or start.
    Node widened(Node grown, Node before, const std::vector<int64_t>& bounds);
    // A point moved by `delta` bytes and any multiple of `stride` (a number known to be such
    // added), within its object: strided at the stride's greatest common divisor with its own
    // (loosened for 1 or none); of a set, each of its points so.
    Node strided(Node node, int64_t delta, uint32_t stride);
    // The set a node is its points moved or loosened of; the node itself for any other.
    Node movedFrom(Node node) const { return nodes_[node].kind == Kind::kMoved ? Node(nodes_[node].a) : node; }
    // The set a read node reads through (of a set without a place, the set's); kNoNode for any other
    // node.
    Node readFrom(Node node) const {
        return nodes_[node].kind == Kind::kRead      ? Node(nodes_[node].a)
               : nodes_[node].kind == Kind::kWithout ? readFrom(Node(nodes_[node].a))
                                                     : kNoNode;
    }
    // A set's points but an exact one at `offset` into `section` (a register that holds the set
    // compared unequal with that address); of a point, the point.
    Node without(Node set, uint32_t section, int64_t offset);
    // What a read of a pointer at a node gives: at `displacement` from an exact point, through an
    // index of `stride` (0: none; from a strided point, at both strides); anything else besides
    // where `other`.
    struct Read {
        Node node = kNoNode;
        bool other = false;
    };
    Read read(Node node, int64_t displacement, uint32_t stride);
    // What a read of `bytes` from an exact point of constants gives, at `displacement` (a string
    // copy of a count known): the pointers that lie whole within them, and anything else besides;
    // of any other node, a read through an index of stride 1.
    Read readBytes(Node node, int64_t displacement, uint64_t bytes);

    Node returned(size_t function);
    Node written(size_t function, size_t argument);
    // The set of the addresses a function's values held past those they keep, joined where the
    // first of them was named (its section's instruction): its members added as the walk joins.
    Node joined(size_t function, uint32_t section, uint32_t instruction, int64_t moved = 0);
    // How many bytes a set's points are moved by exactly (of a set without a place, the set's; 0 for
    // any other node).
    int64_t movedBy(Node node) const {
        return nodes_[node].kind == Kind::kMoved && nodes_[node].c == 0 ? int64_t(nodes_[node].b)
               : nodes_[node].kind == Kind::kWithout                  ? movedBy(Node(nodes_[node].a))
                                                                      : 0;
    }
    // Whether a node is a joined() set of the function.
    bool joinedIn(Node node, size_t function) const {
        return nodes_[node].kind == Kind::kJoined && nodes_[node].a == function;
    }
    // A set's member.
    void add(Node set, Node member);
    // A store of `value` through `through` (`displacement` past an exact point): every writable
    // object among its points holds it.
    void storeThrough(Node through, Node value, int64_t displacement = 0);

    // Finds every set's points.
    void solve();
    // A point of code or constants the node may be, once solved (the first found), kNoNode for none.
    Node constantIn(Node node) const;
    // Every point of code or constants the node may be, once solved, in order.
    std::vector<Node> constantsIn(Node node) const;
    // Whether the node may be the point, once solved.
    bool mayBe(Node node, Node point) const;

    Kind kind(Node node) const { return nodes_[node].kind; }
    bool isPoint(Node node) const { return node != kNoNode && nodes_[node].kind == Kind::kPoint; }
    const Point& pointOf(Node node) const { return nodes_[node].point; }
    // A point as a finding names it: "read-only .rodata (kzR+0x8)", "the driver's code (.text,
    // kzF+0x2)", "read-only .rodata.str1.1+0x12 "none"" (a string without an object, by its first
    // bytes); `displacement` past an exact one.
    std::string named(Node node, int64_t displacement) const;

private:
    struct NodeData {
        Kind kind = Kind::kPoint;
        Point point;  // kPoint
        // kTable: stride and residue; kRead: the set read through, displacement, stride; kReturned,
        // kWritten: the function and the argument; kJoined: the function; kMoved: the set, the
        // bytes moved by, and 0 (exact), 1 (loosened) or the stride.
        uint64_t a = 0, b = 0, c = 0;
    };
    struct Key {
        Kind kind;
        uint64_t a, b, c, d;
        bool operator==(const Key& o) const {
            return kind == o.kind && a == o.a && b == o.b && c == o.c && d == o.d;
        }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const;
    };

    // The node of a key, kNoNode for none yet; and the node made of it where there is none.
    Node find(const Key& key) const;
    // Puts a node made into the index.
    void place(Node node);
    Node intern(const Key& key, const NodeData& data);
    // A set of a function's (what it returns, writes through an argument).
    Node functionSet(Kind kind, uint64_t function, uint64_t which);
    Memory memoryOf(uint32_t section) const;
    std::pair<uint64_t, uint64_t> extentAt(uint32_t section, int64_t at);
    void reachTo(Point& point, int64_t at);
    Node anywhereIn(const Point& point);
    // The points at `low`, low + stride, ..., `high` of `of`'s section, of its object (exact for one).
    Node ranged(Point of, int64_t low, int64_t high, uint32_t stride);
    // The sized object of a section that holds an offset (of code: its function), null for none.
    const Symbol* objectAt(uint32_t section, uint64_t offset);
    // The node of the points an object's relocations make: of a constant one, at the offsets
    // [begin + residue + k * stride] (stride 1: all); of a writable one, all (its contents).
    Node objectSet(Kind kind, Point of, uint32_t stride, uint32_t residue);
    // A set's points moved by `delta` bytes, and by any multiple of `stride` (0: none; 1: loosened).
    Node movedSet(Node set, int64_t delta, uint32_t stride);
    // A writable object's contents: at an offset (its initial pointer there, made the first time the
    // object is met), at offsets not known, and what a read of [low, high] gives (its members found
    // once every store is known: the offsets it overlaps and those not known).
    Node contentsAt(Point of, int64_t offset);
    Node contentsAny(Point of);
    // What a store at `displacement` past a point of writable memory writes: kNoNode where that lies
    // outside the section.
    Node contentsThrough(const Point& p, int64_t displacement);
    Node window(Point of, int64_t low, int64_t high);
    void meet(Point of);
    // A place of writable memory: what is stored at the offsets [low, high] (one offset, or anywhere
    // in a range up to before `high`).
    struct Contents {
        int64_t low, high;
        Node node;
    };
    static bool overlaps(const Contents& stored, int64_t low, int64_t high);
    void readBy(uint32_t section, int64_t low, int64_t high, Node contents);
    // What a point gives a read: a pointer at an exact offset, else a set.
    Read readPoint(Point point, int64_t displacement, uint32_t stride);
    void addUser(Node of, Node user);

    const Object& object_;
    const Code& code_;
    std::vector<NodeData> nodes_;
    // Each node's key, and an open-addressed index of them (a power of two of slots, at most half
    // full, kNoNode for an empty one): the walks intern a node at nearly every address they meet,
    // and a node-based map's allocations and scattered reads grew faster than the object.
    std::vector<Key> keys_;
    std::vector<Node> index_;
    std::vector<std::vector<Node>> members_;
    // The sets a node is a member of, or read or stored through: to find again when its points grow.
    std::vector<std::vector<Node>> users_;
    // Stores through a set: what through, what, and at how many bytes past each of its points.
    struct Store {
        Node through, value;
        int64_t displacement;
    };
    std::vector<Store> stores_;
    std::vector<std::vector<size_t>> storesThrough_;
    // The points of each set, once solved (sorted).
    std::vector<std::vector<Node>> points_;
    std::vector<Node> constant_;
    std::vector<std::vector<const Symbol*>> objects_;
    // Each function's sets (what it returns, then writes through each argument), once made.
    std::unordered_map<uint64_t, Node> functionSets_;
    // Writable memory by section: what is stored at each offset or anywhere in a range; the reads
    // of its ranges; and the extents whose initial pointers were met.
    std::unordered_map<uint32_t, std::vector<Contents>> contents_;
    std::unordered_map<uint32_t, std::vector<Node>> windows_;
    std::unordered_set<Key, KeyHash> met_;
    // Whether the sets are being solved, and the sets made meanwhile (to find too).
    bool solving_ = false;
    std::vector<Node> fresh_;
};

}  // namespace objcheck
