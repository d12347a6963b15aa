// The status codes the maps answer with, by what the tests make of them.
#pragma once

#include <cstdint>

#include "kzapal/protons/statusCodes.h"

namespace kzmaps {

constexpr int64_t kBadId = nKZAPALS100::kStatusBadParameter;
constexpr int64_t kNoRegister = nKZAPALS100::kStatusFeatureNotSupported;
constexpr int64_t kTooSmall = nKZAPALS100::kStatusBufferTooSmall;
constexpr int64_t kOutside = nKZAPALS100::kStatusResourceNotFound;
constexpr int64_t kNoMemory = nKZAPALS100::kStatusMemoryFull;

}  // namespace kzmaps
