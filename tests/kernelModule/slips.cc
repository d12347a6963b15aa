// A small object shaped as the driver's kernel code, with at most one slip that the kernel-module
// check must refuse; built once per slip by slips.sh, under the driver's kernel flags. Without a
// SLIP_ macro it is clean: a kernel-layer call through a pointer (an indirect call, which the
// kernel's flags send through a retpoline thunk) and returns through the return thunk. With
// CLEAN_DATA_ONLY it is clean and holds only a table: no code and no undefined symbol at all.
#include "kzkal/memory.h"

#if defined(CLEAN_DATA_ONLY)
extern "C" {
const int kzSlipTable[4] = {1, 2, 3, 4};
}
#else
namespace {
using tAllocator = void* (*)(size_t size);
// volatile: the call stays indirect.
tAllocator volatile allocator = nKZKAL100_malloc;
}  // namespace

extern "C" void* kzSlipAllocate(size_t size) { return allocator(size); }
#endif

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

#if defined(SLIP_STACK_PROTECTOR)
// A stack protector turned on for one function: its canary read through a segment register, at an
// offset this compile guessed and the kernel's build does not promise.
extern "C" __attribute__((optimize("stack-protector-all"))) int kzSlipGuarded(int index) {
    volatile char buffer[64];
    buffer[index & 63] = 1;
    return buffer[0];
}

#elif defined(SLIP_SYSTEM_CALL)
// A system call (getpid) made directly: user space's way into the kernel, run inside it.
extern "C" long kzSlipProcess() {
    long result;
    asm volatile("syscall" : "=a"(result) : "a"(39L) : "rcx", "r11", "memory");
    return result;
}

#elif defined(SLIP_ADDRESS_IN_32_BITS)
// An address truncated to 32 bits, zero-extended: an R_X86_64_32 relocation, which overflows where
// the kernel loads a module.
extern "C" {
int kzSlipTally;
}
extern "C" unsigned kzSlipTallyAddress() {
    unsigned address;
    asm("movl %1, %0" : "=r"(address) : "i"(&kzSlipTally));
    return address;
}

#elif defined(SLIP_COMMON)
// A variable left for the linker to place.
extern "C" {
__attribute__((common)) int kzSlipShared;
}
extern "C" int kzSlipReadShared() { return kzSlipShared; }

#elif defined(SLIP_INDIRECT_FUNCTION)
// A function whose resolver picks its body at load time, as a dynamic loader does.
extern "C" int kzSlipTwice(int value) { return value * 2; }
extern "C" int (*kzSlipResolve())(int) { return kzSlipTwice; }
extern "C" int kzSlipPicked(int value) __attribute__((ifunc("kzSlipResolve")));
extern "C" int kzSlipCallPicked(int value) { return kzSlipPicked(value) + 1; }

#elif defined(SLIP_AMX)
// A matrix tile cleared in a function that turns AMX on: extended state the kernel does not save
// for a module either.
#include <immintrin.h>
extern "C" __attribute__((target("amx-tile"))) void kzSlipTile() { _tile_zero(0); }

#elif defined(SLIP_WRITABLE_CODE)
// A section both writable and executable, as code patched at run time would want.
asm(".pushsection .kzSlipPatch, \"awx\", @progbits\n\t.quad 0\n\t.popsection");

#elif defined(SLIP_CODE_IN_DATA)
// A function in a writable data section (the flags after the name, the rest made a comment):
// mapped without execute permission.
extern "C" __attribute__((section(".data.kzSlip, \"aw\", @progbits #"))) int kzSlipInData(int value) {
    return value + 1;
}
#endif

// What the compiler's view of a function does not show: state and instructions it did not choose,
// the stack moved or used behind its back; and, clean, the forms it emits itself that look alike.
#if defined(SLIP_VECTOR_STATE)
// The vector registers' upper halves cleared and the extended state restored, no vector register
// named: state the kernel does not save for a module.
extern "C" void kzSlipUpperHalves() { asm volatile("vzeroupper" ::: "memory"); }
extern "C" void kzSlipRestoreState(const void* area) {
    asm volatile("xrstor (%0)" : : "r"(area), "a"(-1), "d"(-1) : "memory");
}

#elif defined(SLIP_EXTENSION)
// Extensions turned on for one function each: BMI2's shift and bit-field clear, a population count.
extern "C" __attribute__((target("bmi2"))) unsigned long kzSlipShift(unsigned long value, unsigned count) {
    return (value << (count & 63)) & ((1UL << (count & 31)) - 1);
}
extern "C" __attribute__((target("popcnt"))) int kzSlipCount(unsigned long value) { return __builtin_popcountl(value); }

#elif defined(SLIP_STACK_MOVED)
// A scratch area taken below the frame in inline assembly, which the compiler's figure omits.
extern "C" void kzSlipScratch() { asm volatile("sub $8192, %%rsp\n\tmovq $0, (%%rsp)\n\tadd $8192, %%rsp" ::: "memory"); }

#elif defined(SLIP_STACK_SET)
// A stack of its own, switched to and back.
extern "C" void kzSlipOwnStack(void* stack) {
    asm volatile("xchg %0, %%rsp\n\tpushq $0\n\tpopq %%rax\n\txchg %0, %%rsp" : "+D"(stack) : : "rax", "memory");
}

#elif defined(SLIP_BELOW_STACK)
// A value kept below the stack pointer, in the red zone kernel code does not have.
extern "C" void kzSlipRedZone(long value) { asm volatile("mov %0, -8(%%rsp)" : : "D"(value) : "memory"); }

#elif defined(CLEAN_COMPILER_FORMS)
// A frame realigned for a 64-byte local, its arguments on the stack reached through a copy of the
// stack pointer (in %r10, which a call through a pointer reuses and a pop gives back) that resets
// it; and a count of trailing zeros, emitted as rep bsf, which reads as tzcnt.
namespace {
using tSpread = long (*)(long, long, long, long, long, long, long, long, long);
long spread(long a, long b, long c, long d, long e, long f, long g, long h, long i) {
    return a ^ b ^ c ^ d ^ e ^ f ^ g ^ h ^ i;
}
// volatile: the call stays indirect, and its stack arguments stay.
tSpread volatile spreader = spread;
}  // namespace
extern "C" long kzSlipAligned(long a, long b, long c, long d, long e, long f, long g, long h) {
    alignas(64) volatile char area[64];
    area[a & 63] = static_cast<char>(h);
    return spreader(a, b, c, d, e, f, g, h, area[b & 63]) + g + h;
}
extern "C" int kzSlipTrailingZeros(unsigned long value) { return value == 0 ? 64 : __builtin_ctzl(value); }
#endif
