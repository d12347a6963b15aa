// Request codes and statuses that several of these tests send and expect, written as the interface
// documents them rather than taken from the driver.
#pragma once

#include <cstdint>

namespace ioctltest {

constexpr uint32_t kReset = 0x00208600;
constexpr uint32_t kGetHardwareErrors = 0x00202E00;

constexpr int32_t kNotSupported = -52002;
constexpr int32_t kInvalidChannel = static_cast<int32_t>(0xBFFA4303);
constexpr int32_t kInvalidated = static_cast<int32_t>(0xBFFA9179);

}  // namespace ioctltest
