// Status codes of the board and channel controllers and the channel sequencer services.
#pragma once

#include <cstdint>

#include "kzapal/protons/status.h"

namespace kzvorn_driver {

// A number outside its range: a temperature sensor, an alarm, a measure sub-unit, a cooling mode.
constexpr int64_t kStatusArgumentOutOfRange = KZ_DEVICE_CODE(0xBFFA4300);
// A channel index or mask outside the board's channels.
constexpr int64_t kStatusInvalidChannel = KZ_DEVICE_CODE(0xBFFA4303);
// A subroutine's line stayed latched, or its channel busy, past the wait of the bring-up, the
// shutdown before teardown or unganging.
constexpr int64_t kStatusSubroutineTimedOut = KZ_DEVICE_CODE(0xBFFA468C);
// A temperature reading did not become valid in time.
constexpr int64_t kStatusTemperatureNotValid = KZ_DEVICE_CODE(0xBFFA4329);

// The balancer reported neither completion nor failure in time.
constexpr int64_t kStatusChargeBalanceTimeout = KZ_DEVICE_CODE(0xBFFA4694);
// The balancer reported that the range's calculation failed.
constexpr int64_t kStatusChargeBalanceFailed = KZ_DEVICE_CODE(0xBFFA4695);
// A charge-balance subroutine's line stayed latched, or the channel busy, past its wait.
constexpr int64_t kStatusChargeBalanceSubroutineTimeout = KZ_DEVICE_CODE(0xBFFA90F3);

// A start on an engine that runs already.
constexpr int64_t kStatusSequenceEngineRunning = KZ_DEVICE_CODE(0xBFFA4315);
// The FIFO never held the commands to start with, or the sequencer stayed busy after a reset.
constexpr int64_t kStatusSequenceEngineTimeout = KZ_DEVICE_CODE(0xBFFA4317);
// More commands to wait for than the FIFO holds.
constexpr int64_t kStatusSequenceEngineCountTooLarge = KZ_DEVICE_CODE(0xBFFA4326);

// A power-path wait timed out: DAC ready, a monitor reading valid, the transformer up.
constexpr int64_t kStatusPowerPathTimedOut = KZ_DEVICE_CODE(0xBFFA4693);
// The sinking board's monitor reads too low to enable the board.
constexpr int64_t kStatusSinkingBoardReadingLow = KZ_DEVICE_CODE(0xBFFA4697);

// A measure FIFO of a channel of the mask overflowed.
constexpr int64_t kStatusMeasureFifoOverflowed = KZ_DEVICE_CODE(0xBFFA4037);
// An idle flag that did not take its value in time, or a one-point measurement that never came.
constexpr int64_t kStatusMeasureUnitTimeout = KZ_DEVICE_CODE(0xBFFA4682);
// A continuous unit had no measurement ready.
constexpr int64_t kStatusMeasurementNotAvailable = KZ_DEVICE_CODE(0xBFFA430B);

}  // namespace kzvorn_driver
