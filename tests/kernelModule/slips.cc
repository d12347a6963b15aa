// A small object shaped as the driver's kernel code, with at most one slip that the kernel-module
// check must refuse; built once per slip by slips.sh, under the driver's kernel flags. Without a
// SLIP_ macro it is clean: a kernel-layer call through a pointer (an indirect call, which the
// kernel's flags send through a retpoline thunk) and returns through the return thunk.
#include "kzkal/memory.h"

namespace {
using tAllocator = void* (*)(size_t size);
// volatile: the call stays indirect.
tAllocator volatile allocator = nKZKAL100_malloc;
}  // namespace

extern "C" void* kzSlipAllocate(size_t size) { return allocator(size); }

#if defined(SLIP_INDIRECT_BRANCH)
// A function exempted from the retpoline thunks: a bare indirect jump.
extern "C" __attribute__((indirect_branch("keep"))) void* kzSlipAllocateBare(size_t size) { return allocator(size); }

#elif defined(SLIP_STRAY_SYMBOL)
// Neither the kernel layer nor anything the kernel exports.
extern "C" void kzvornStrayHelper(void);
extern "C" void kzSlipStray() { kzvornStrayHelper(); }

#elif defined(SLIP_CONSTRUCTOR)
// A static object with a constructor: an .init_array entry.
namespace {
struct tCounter {
    tCounter() : value(static_cast<int*>(nKZKAL100_malloc(sizeof(int)))) {}
    int* value;
};
tCounter counter;
}  // namespace
extern "C" int* kzSlipCounter() { return counter.value; }

#elif defined(SLIP_SSE_FLOAT)
// Floating point in a function that turns SSE back on, as a file compiled with other flags
// would: SSE instructions and registers the kernel does not save for a module.
extern "C" __attribute__((target("sse2"))) int kzSlipScale(int value, int divisor) {
    return static_cast<int>(value * 1.5 / divisor);
}

#elif defined(SLIP_SOFT_FLOAT)
// Floating point that never leaves the function: clang compiles it under the kernel's flags into
// calls of the soft-float helpers (GCC refuses it).
extern "C" int kzSlipScale(int value, int divisor) { return static_cast<int>(value * 1.5 / divisor); }

#elif defined(SLIP_LARGE_FRAME)
// A frame twice the kernel's limit, the compiler's warning of it lifted.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wframe-larger-than="
extern "C" int kzSlipLargeFrame(int index) {
    volatile char buffer[4096];
    buffer[index & 4095] = 1;
    return buffer[0];
}
#pragma GCC diagnostic pop

#elif defined(SLIP_VARIABLE_LENGTH_ARRAY)
// A frame sized at run time, the compile error for it lifted.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wvla"
extern "C" int kzSlipVariableLength(int count) {
    volatile char buffer[count];
    buffer[0] = 1;
    return buffer[count - 1];
}
#pragma GCC diagnostic pop

#elif defined(SLIP_THREAD_LOCAL)
// A variable of each thread: a module has no thread-local storage.
namespace {
thread_local int calls;
}  // namespace
extern "C" int kzSlipCount() { return ++calls; }
#endif
