// The signatures of the images these tests' boards start configured with: the non-isolated FPGA's,
// then the isolated channels'.
#pragma once

#include <cstdint>

namespace {

constexpr uint32_t kSignatures[2] = {0x4E150005, 0x15015006};

}  // namespace
