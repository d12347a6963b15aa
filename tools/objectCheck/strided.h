// A strided interval (value-set analysis' stride[low, high]): the numbers low, low + stride, ...,
// high, as the stack pointer's walk keeps a number a register holds and the offsets a frame address
// may point to. A bound at kLeast or kMost is none: every number below, or above, that the stride
// reaches. Every operation gives the least such interval that holds every result (saturating
// where a result passes a bound it can hold), so that what it holds is never lost.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace objcheck {

struct Strided {
    static constexpr int64_t kLeast = INT64_MIN / 4, kMost = INT64_MAX / 4;
    int64_t low = 0, high = 0;
    // 0 for one number; else at least 1, every member low plus a multiple of it (where low is a
    // bound; else high less one).
    uint64_t stride = 0;

    static Strided exactly(int64_t number) { return {number, number, 0}; }
    static Strided between(int64_t low, int64_t high, uint64_t stride = 1) { return Strided{low, high, stride}.normal(); }
    // Any number.
    static Strided any() { return {kLeast, kMost, 1}; }
    // A number the walk does not know, as it is taken where the walk does not follow how it was
    // made: one that counts up (a compiler's index into a local array), from 0.
    static Strided upward() { return {0, kMost, 1}; }

    bool exact() const { return low == high; }
    bool boundedBelow() const { return low > kLeast; }
    bool boundedAbove() const { return high < kMost; }
    bool bounded() const { return boundedBelow() && boundedAbove(); }
    bool operator==(const Strided& o) const { return low == o.low && high == o.high && stride == o.stride; }
    bool operator!=(const Strided& o) const { return !(*this == o); }
    // Whether every member of `o` is one of this.
    bool holds(const Strided& o) const {
        if (o.low < low || o.high > high) return false;
        if (exact()) return o.exact() && o.low == low;
        const uint64_t s = stride;
        return o.stride % s == 0 && congruent(o.anchor(), anchor(), s);
    }
    // Whether a member lies in [from, to].
    bool meets(int64_t from, int64_t to) const {
        const int64_t a = std::max(from, low), b = std::min(to, high);
        if (a > b) return false;
        if (exact() || stride == 1) return true;
        // The least member at or above a.
        return upTo(a) <= b;
    }

    // The least strided interval that holds both.
    Strided join(const Strided& o) const {
        if (*this == o) return *this;
        Strided both{std::min(low, o.low), std::max(high, o.high), 0};
        uint64_t s = std::gcd(stride, o.stride);
        const int64_t a = anchor(), b = o.anchor();
        s = std::gcd(s, a > b ? uint64_t(a - b) : uint64_t(b - a));
        both.stride = s == 0 ? 1 : s;
        if (!both.boundedBelow() && !both.boundedAbove()) both.stride = 1;
        return both.normal();
    }
    // Where both hold the number: each bound moved to a member of this one; `empty` where none.
    Strided meet(int64_t from, int64_t to, bool& empty) const {
        Strided in = *this;
        if (from > in.low) in.low = exact() ? (from > low ? kMost : low) : upTo(from);
        if (to < in.high) in.high = exact() ? (to < high ? kLeast : high) : downTo(to);
        empty = in.low > in.high;
        return empty ? *this : in.normal();
    }

    Strided plus(int64_t number) const { return {add(low, number, kLeast), add(high, number, kMost), stride}; }
    Strided plus(const Strided& o) const {
        Strided sum{add(low, o.low, kLeast), add(high, o.high, kMost), std::gcd(stride, o.stride)};
        if (sum.stride == 0 && !sum.exact()) sum.stride = 1;
        return sum.normal();
    }
    Strided negated() const { return {negate(high), negate(low), stride}; }
    Strided minus(const Strided& o) const { return plus(o.negated()); }
    Strided times(int64_t by) const {
        if (by == 0) return exactly(0);
        const bool flip = by < 0;
        const int64_t magnitude = flip ? -by : by;
        Strided made{multiply(low, magnitude, kLeast), multiply(high, magnitude, kMost), 0};
        const uint64_t s = stride * uint64_t(magnitude);
        made.stride = made.exact() ? 0 : (stride == 0 || s / uint64_t(magnitude) != stride || s > uint64_t(kMost)) ? 1 : s;
        made = made.normal();
        return flip ? made.negated() : made;
    }
    // Logical right shift of 64 bits.
    Strided shiftedRight(unsigned by) const {
        by &= 63;
        if (by == 0) return *this;
        if (low < 0) return between(0, kMost > int64_t(UINT64_MAX >> by) ? int64_t(UINT64_MAX >> by) : kMost);
        if (!boundedAbove()) return between(low >> by, kMost);
        return between(low >> by, high >> by, exact() ? 0 : 1);
    }
    // Arithmetic right shift. (A value not bounded above may have its sign bit set, as one not
    // bounded below may: shifted, it lies within what 64 bits shifted so hold, of either sign.)
    Strided shiftedDown(unsigned by) const {
        by &= 63;
        if (by == 0) return *this;
        const bool held = by >= 3;  // (2 to the 63 - by within kLeast and kMost)
        const int64_t least = held ? -(int64_t(1) << (63 - by)) : kLeast, most = held ? (int64_t(1) << (63 - by)) - 1 : kMost;
        return between(boundedBelow() && boundedAbove() ? low >> by : least, boundedAbove() ? high >> by : most,
                       exact() ? 0 : 1);
    }

    // The low 32 bits, as a 32-bit operation's result zero-extended leaves them.
    Strided low32() const {
        if (low >= 0 && high <= int64_t(UINT32_MAX)) return *this;
        if (exact()) return exactly(int64_t(uint64_t(low) & UINT32_MAX));
        return between(0, int64_t(UINT32_MAX));
    }
    // The low 32 bits sign-extended (movslq, cltq).
    Strided signExtended32() const {
        const Strided bits = low32();
        constexpr int64_t kHalf = int64_t(1) << 31, kWhole = int64_t(1) << 32;
        if (bits.high < kHalf) return bits;
        if (bits.low >= kHalf) return bits.plus(-kWhole);
        return between(-kHalf, kHalf - 1);
    }
    // The low `bits` bits (8 or 16), zero-extended.
    Strided lowBits(unsigned bits) const {
        const int64_t most = (int64_t(1) << bits) - 1;
        if (low >= 0 && high <= most) return *this;
        if (exact()) return exactly(low & most);
        return between(0, most);
    }
    // And with a number: within [0, mask] of one that is not negative; a negative mask rounds
    // down to its alignment (its low zero bits).
    Strided masked(int64_t mask) const {
        if (exact()) return exactly(low & mask);
        if (mask >= 0) return between(0, low >= 0 && high < mask ? high : mask);
        const int64_t alignment = mask & -mask;  // (the lowest bit set)
        if (alignment <= 1 || !bounded()) return between(add(low, 1 - alignment, kLeast), high);
        return between(low & mask, high & mask, uint64_t(alignment));
    }
    // Or with a number that is not negative: at least it, at most the sum.
    Strided ored(int64_t with) const {
        if (exact()) return exactly(low | with);
        if (with < 0 || low < 0) return any();
        return between(std::max(low, with), add(high, with, kMost));
    }
    // Exclusive or with a number that is not negative: at most the sum.
    Strided xored(int64_t with) const {
        if (exact()) return exactly(low ^ with);
        if (with < 0 || low < 0) return any();
        return between(0, add(high, with, kMost));
    }

private:
    static bool congruent(int64_t a, int64_t b, uint64_t s) {
        const uint64_t d = a > b ? uint64_t(a) - uint64_t(b) : uint64_t(b) - uint64_t(a);
        return d % s == 0;
    }
    // A member the stride counts from: a bound.
    int64_t anchor() const { return boundedBelow() ? low : high; }
    // The least member at or above a number, the greatest at or below one.
    int64_t upTo(int64_t at) const {
        if (exact() || stride <= 1) return at;
        const int64_t from = anchor();
        const uint64_t s = stride;
        if (at >= from) {
            const uint64_t over = (uint64_t(at) - uint64_t(from)) % s;
            return over == 0 ? at : add(at, int64_t(s - over), kMost);
        }
        return at + int64_t((uint64_t(from) - uint64_t(at)) % s);
    }
    int64_t downTo(int64_t at) const {
        if (exact() || stride <= 1) return at;
        const int64_t from = anchor();
        const uint64_t s = stride;
        if (at >= from) return at - int64_t((uint64_t(at) - uint64_t(from)) % s);
        const uint64_t under = (uint64_t(from) - uint64_t(at)) % s;
        return under == 0 ? at : add(at, -int64_t(s - under), kLeast);
    }
    // Bounds kept within [kLeast, kMost]; the stride 0 for one number, the high bound a member.
    Strided normal() const {
        Strided n = *this;
        n.low = std::max(n.low, kLeast);
        n.high = std::min(n.high, kMost);
        if (n.low == n.high) {
            n.stride = 0;
            return n;
        }
        if (n.stride == 0) n.stride = 1;
        if (n.boundedBelow() && n.boundedAbove()) {
            n.high = n.low + int64_t((uint64_t(n.high) - uint64_t(n.low)) / n.stride * n.stride);
            if (n.low == n.high) n.stride = 0;
        } else if (!n.boundedBelow() && !n.boundedAbove()) {
            n.stride = 1;
        }
        return n;
    }
    // A bound moved, none where it passes the bounds it can hold (or was none).
    static int64_t add(int64_t a, int64_t b, int64_t none) {
        if (a <= kLeast || a >= kMost) return a <= kLeast ? kLeast : kMost;
        if (b <= kLeast || b >= kMost) return none;
        const int64_t sum = a + b;  // (both within a quarter of the range: no overflow)
        return sum <= kLeast ? kLeast : sum >= kMost ? kMost : sum;
    }
    static int64_t negate(int64_t a) { return a <= kLeast ? kMost : a >= kMost ? kLeast : -a; }
    static int64_t multiply(int64_t a, int64_t by, int64_t none) {
        if (a <= kLeast || a >= kMost) return a <= kLeast ? kLeast : kMost;
        if (a != 0 && (a > kMost / by || a < kLeast / by)) return a > 0 ? kMost : kLeast;
        (void)none;
        return a * by;
    }
};

}  // namespace objcheck
