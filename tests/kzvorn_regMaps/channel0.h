// Channel 0's block of the isolated address space, where the tests place a channel map, and the
// 32-bit accesses of its words by channel word offset.
#pragma once

#include <cstdint>

#include "armgen/fakeAccess.h"

namespace kzmaps::channel0 {

constexpr uint32_t kBase = 0x1000;

inline armtest::Access W(uint32_t offset, uint32_t value) { return armtest::W(kBase + offset, 32, value); }
inline armtest::Access R(uint32_t offset, uint32_t value) { return armtest::R(kBase + offset, 32, value); }

}  // namespace kzmaps::channel0
