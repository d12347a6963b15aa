// Status codes of the setup levels' objects.
#pragma once

#include <cstdint>

#include "kzapal/protons/status.h"

namespace kzvorn_driver {

// The isolated FPGA does not present the product's signature.
constexpr int64_t kStatusIsoSignatureMismatch = KZ_DEVICE_CODE(0xBFFA467D);

}  // namespace kzvorn_driver
