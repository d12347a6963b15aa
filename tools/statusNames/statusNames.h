// The names of status codes as the components declare them: the driver's codes (its
// statusCodes.h files) and the kernel layer's (KZKAL_ERR_...). The table is generated at build time
// from those declarations (generateStatusNames.cmake).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace statusnames {

struct Name {
    int64_t code;
    const char* name;
};

extern const Name kStatusNames[];
extern const size_t kStatusNameCount;
extern const Name kKernelNames[];
extern const size_t kKernelNameCount;

// The names declared for a driver status code, in declaration order with " or " between them
// where components declare one code each under a name of their own; empty for none.
std::string statusName(int64_t code);

// The kernel layer's name for one of its codes; empty for none.
std::string kernelName(int64_t code);

}  // namespace statusnames
