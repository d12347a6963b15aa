// The status codes the routing requests answer with, as the sessions' and the board's tests
// expect them (a session without resources answers -52020).
#pragma once

#include <cstdint>

namespace routing_test {

constexpr int64_t kNoResources = -52020;
constexpr int64_t kBadParameter = -52005;
constexpr int64_t kTooSmall = -52019;

}  // namespace routing_test
