// Status codes of the latched hardware errors that have one (the error map, errorMaps.h), each
// named after the first occurrence id the map holds for it.
#pragma once

#include <cstdint>

#include "kzapal/protons/status.h"

namespace kzvorn_driver_codegen {

// Isolated board 0x10D, 0x10F, 0x111, 0x123; non-isolated board 0x220, 0x225, 0x226.
constexpr int64_t kStatusLatchedError10D = KZ_DEVICE_CODE(0xBFFA400A);
// Non-isolated board 0x20D, 0x20F.
constexpr int64_t kStatusLatchedError20D = KZ_DEVICE_CODE(0xBFFA4094);
// Non-isolated board 0x21B, 0x21D.
constexpr int64_t kStatusLatchedError21B = KZ_DEVICE_CODE(0xBFFA40B4);
// Channel 0x901, 0x905.
constexpr int64_t kStatusLatchedError901 = KZ_DEVICE_CODE(0xBFFA40B3);
// Channel 0x903.
constexpr int64_t kStatusLatchedError903 = KZ_DEVICE_CODE(0xBFFA405F);
// Channel 0x904.
constexpr int64_t kStatusLatchedError904 = KZ_DEVICE_CODE(0xBFFA4098);
// Channel 0x906.
constexpr int64_t kStatusLatchedError906 = KZ_DEVICE_CODE(0xBFFA40B5);

}  // namespace kzvorn_driver_codegen
