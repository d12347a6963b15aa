// Coefficients written as 128-bit integers.
#pragma once

#include <cstdint>
#include <string>

#include "board/flashImage.h"
#include "kztypes/fixedPoint128.h"

namespace caltest {

// Builds 2^n as a signed 128-bit value; for example, pow2(64) is one past the largest 64-bit
// unsigned value.
constexpr __int128 pow2(unsigned n) { return static_cast<__int128>(1) << n; }
// Shifting an all-ones unsigned value right by one clears only the top bit, which gives 2^127 - 1.
constexpr __int128 kMax128 = static_cast<__int128>(~static_cast<unsigned __int128>(0) >> 1);
// 2^127 has no positive signed 128-bit form, so the minimum is built as -(2^127 - 1) - 1.
constexpr __int128 kMin128 = -kMax128 - 1;

// Splits the two's-complement bits of r into a low and a high 64-bit word, low word first; for
// example, -1 gives two all-ones words.
inline kztypes::FixedPoint128<> coefficient(__int128 r) {
    const auto u = static_cast<unsigned __int128>(r);
    return {static_cast<uint64_t>(u), static_cast<uint64_t>(u >> 64)};
}
inline board::Coefficient stored(__int128 r) {
    const auto u = static_cast<unsigned __int128>(r);
    return {static_cast<uint64_t>(u), static_cast<uint64_t>(u >> 64)};
}
// Undoes stored(): it joins high << 64 with low and reads the result back as signed, so
// value(stored(r)) == r.
inline __int128 value(const board::Coefficient& c) {
    return static_cast<__int128>((static_cast<unsigned __int128>(c.high) << 64) | c.low);
}
// The charge-balance offset a channel's record holds for a range.
inline void setOffset(board::FlashImage& image, const std::string& name, uint32_t range, __int128 value) {
    image.setCoefficient(name, board::record::kChargeBalanceOffsets, range, stored(value));
}

}  // namespace caltest
