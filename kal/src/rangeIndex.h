// Address ranges [begin, end) that may overlap, by their beginnings, so that finding those that
// meet an address costs the same however many are held: only the ranges beginning at most the
// longest length ever held before it are looked at.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "board/hostAllocator.h"

namespace kal::sim {

class RangeIndex {
public:
    struct Range {
        uint64_t end;
        const void* owner;  // what holds the range, for the caller
    };
    // By beginnings, equal beginnings in the order they were added.
    using Ranges = std::multimap<uint64_t, Range, std::less<uint64_t>,
                                 board::HostAllocator<std::pair<const uint64_t, Range>>>;

    Ranges::iterator add(uint64_t begin, uint64_t end, const void* owner = nullptr) {
        if (end - begin > longest_) longest_ = end - begin;
        return ranges_.emplace(begin, Range{end, owner});
    }
    void remove(Ranges::iterator range) { ranges_.erase(range); }
    // The first added of the ranges that begin at `begin`, if any.
    void removeFirstAt(uint64_t begin) {
        const auto first = ranges_.lower_bound(begin);
        if (first != ranges_.end() && first->first == begin) ranges_.erase(first);
    }

    // Calls visit(range) on each range that begins before `before` and may end after `after`,
    // nearest first, until it returns true; whether one did.
    template <class Visit>
    bool anyBefore(uint64_t before, uint64_t after, Visit visit) const {
        for (auto it = ranges_.lower_bound(before); it != ranges_.begin();) {
            --it;
            if (it->first + longest_ <= after) return false;
            if (visit(it->second)) return true;
        }
        return false;
    }

    // Whether [begin, end) lies inside one range.
    bool holds(uint64_t begin, uint64_t end) const {
        return anyBefore(begin + 1, end == 0 ? 0 : end - 1,
                         [&](const Range& range) { return begin <= range.end && end <= range.end; });
    }
    // The furthest end of the ranges that hold a byte of [begin, end); 0 when none does.
    uint64_t reach(uint64_t begin, uint64_t end) const {
        uint64_t furthest = 0;
        anyBefore(end, begin, [&](const Range& range) {
            if (begin < range.end && range.end > furthest) furthest = range.end;
            return false;
        });
        return furthest;
    }

private:
    Ranges ranges_;
    // No range held was ever longer.
    uint64_t longest_ = 0;
};

}  // namespace kal::sim
