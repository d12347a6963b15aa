// Status codes of the front-end accessors: the power monitors' and the isolated register access
// ports' handshakes.
#pragma once

#include <cstdint>

#include "kzapal/protons/status.h"

namespace kzvoltixsharedsource {

// A power monitor's window did not report ready in time.
constexpr int64_t kStatusPowerMonitorNotReady = KZ_DEVICE_CODE(0xBFFA431F);
// A power monitor's read result did not report done in time.
constexpr int64_t kStatusPowerMonitorReadNotDone = KZ_DEVICE_CODE(0xBFFA4320);
// An isolated register access port did not report ready for a new access in time.
constexpr int64_t kStatusIsoRegAccessNotReady = KZ_DEVICE_CODE(0xBFFA4680);
// An isolated register access port did not answer a read in time.
constexpr int64_t kStatusIsoRegAccessNoResponse = KZ_DEVICE_CODE(0xBFFA4681);

}  // namespace kzvoltixsharedsource
