// A small object shaped as the driver's kernel code, with at most one slip that the kernel-object
// checks must refuse; built once per slip by slips.sh, under the driver's kernel flags. Without a
// SLIP_ macro it is clean: a kernel-layer call through a pointer (an indirect call, which the
// kernel's flags send through a retpoline thunk) and returns through the return thunk. With
// CLEAN_DATA_ONLY it is clean and holds only a table: no code and no undefined symbol at all; with
// CLEAN_COMPILER_FORMS or CLEAN_KERNEL_FORMS it holds besides what the compiler or kernel code
// writes that looks like a slip and is none.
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

#elif defined(SLIP_REALIGNED_FRAME)
// A local aligned to 64 bytes that the compiler's figure keeps within the limit (GCC's at it,
// clang's leaving out the alignment's slack), and that the realignment takes beyond it.
extern "C" __attribute__((noinline)) void kzSlipFill(volatile char* area, long bytes) {
    for (long i = 0; i < bytes; ++i) area[i] = 0;
}
extern "C" long kzSlipAlignedLarge(long a, long b) {
    alignas(64) volatile char area[1952];
    kzSlipFill(area, b);
    return area[a & 63];
}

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

#if defined(SLIP_CANARY_ELSEWHERE)
// A canary where user space keeps it (%fs:0x28), and the kernel's overwritten: the stack
// protector's forms, but not the read the kernel's modules make.
extern "C" unsigned long kzSlipUserCanary() {
    unsigned long canary;
    asm volatile("mov %%fs:0x28, %0" : "=r"(canary));
    return canary;
}
extern "C" void kzSlipCanaryStore(unsigned long canary) { asm volatile("mov %0, %%gs:0x28" : : "r"(canary) : "memory"); }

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
// the stack moved or used behind its back, another function entered past its start; and, clean,
// the forms it emits itself that look alike.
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

#elif defined(SLIP_MID_FUNCTION)
// A jump past another function's start, to a label inside it: its code runs, and returns, in the
// frame of the function that jumped.
extern "C" __attribute__((noinline)) void kzSlipLanding() { asm volatile("nop\n.LkzSlipInside:\n\tnop" ::: "memory"); }
extern "C" void kzSlipIntoMiddle() { asm volatile("jmp .LkzSlipInside" ::: "memory"); }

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
// A local's address or another buffer's chosen by a conditional move, a writable buffer's address
// stored through the choice, the local written through.
extern "C" {
int kzSlipChosenBuffers[2][4];
int* kzSlipChosenElsewhere[2];
}
extern "C" void kzSlipChosenLocal(int which, int value) {
    int* local = kzSlipChosenBuffers[0];
    int** where = which != 0 ? &local : kzSlipChosenElsewhere;
    int* buffer = kzSlipChosenBuffers[1];
    asm("" : "+r"(buffer));
    *where = buffer;
    *local = value;
}
#endif

// Slips of the stack along calls, of section placement and of modpost.
#if defined(SLIP_CALL_CHAIN)
// Five frames each within the limit, calling one another: together above what a chain may take.
// The calls take every form a chain may hide behind: through an alias, to a clone of a static
// function (made for its constant argument), from the part split off a function for a path to a
// cold function (NAME.cold), and a tail call (a jump) at the end.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wframe-larger-than="
extern "C" __attribute__((noinline)) int kzSlipChain0(int index) {
    volatile char buffer[1900];
    buffer[index % 1900] = 1;
    return buffer[0];
}
extern "C" __attribute__((noinline, cold)) int kzSlipChain1(int index) {
    volatile char buffer[1900];
    buffer[index % 1900] = 1;
    return kzSlipChain0(index + buffer[0]);
}
namespace {
__attribute__((noinline)) int chain2(int index, int step) {
    volatile char buffer[1900];
    buffer[index % 1900] = 1;
    if (index > step) return kzSlipChain1(index + buffer[1]) + buffer[0];
    return buffer[0];
}
}  // namespace
extern "C" __attribute__((noinline)) int kzSlipChain3(int index) {
    volatile char buffer[1900];
    buffer[index % 1900] = 1;
    return chain2(index, 7) + buffer[0];
}
extern "C" int kzSlipChain3Alias(int index) noexcept __attribute__((alias("kzSlipChain3")));
extern "C" __attribute__((noinline)) int kzSlipChain4(int index) {
    volatile char buffer[1900];
    buffer[index % 1900] = 1;
    return kzSlipChain3Alias(index + buffer[1]) + buffer[0];
}
#pragma GCC diagnostic pop

#elif defined(SLIP_UNTYPED_CODE)
// Code written in assembly without a symbol type, called: nothing says it is a function or where
// it ends, and no figure weighs its stack or its calls.
asm(".pushsection .text\n"
    ".globl kzSlipUntyped\n"
    "kzSlipUntyped:\n\t"
    "call kzSlipAllocate\n\t"
    "jmp __x86_return_thunk\n\t"
    "int3\n"
    ".popsection");
extern "C" void kzSlipUntyped();
extern "C" void kzSlipCallsUntyped() { kzSlipUntyped(); }

#elif defined(SLIP_SIZELESS_FUNCTION)
// A function in assembly without its size, called: nothing says where its code ends.
asm(".pushsection .text\n"
    ".globl kzSlipSizeless\n"
    ".type kzSlipSizeless, @function\n"
    "kzSlipSizeless:\n\t"
    "jmp __x86_return_thunk\n\t"
    "int3\n"
    ".popsection");
extern "C" void kzSlipSizeless();
extern "C" void kzSlipCallsSizeless() { kzSlipSizeless(); }

#elif defined(SLIP_RESIZED_ALIAS)
// A second name of a function that says another size, as a destructor's name moved onto another
// class's deleting destructor would: one of the two covers code that is not its own.
extern "C" int kzSlipLonger(int value) { return value * 3 + 1; }
asm(".globl kzSlipShorter\n\t.type kzSlipShorter, @function\n\t.set kzSlipShorter, kzSlipLonger\n\t"
    ".size kzSlipShorter, 1");

#elif defined(SLIP_ABSOLUTE_FUNCTION)
// A function's symbol made absolute: it names an address in no section the loader places.
asm(".globl kzSlipFixed\n.type kzSlipFixed, @function\n.set kzSlipFixed, 0x1000");

#elif defined(SLIP_MOVED_FUNCTION)
// A function's symbol in the middle of another function's code, a table's slot pointing to it: the
// code it names runs on past its end, in no function's frame, and the function it lies in runs
// into it.
extern "C" void kzSlipInner();
extern "C" void kzSlipOuter(volatile int* value) {
    asm volatile("movl $1, (%0)\n"
                 ".globl kzSlipInner\n.type kzSlipInner, @function\n"
                 "kzSlipInner:\n\tmovl $2, (%0)\n"
                 ".size kzSlipInner, .-kzSlipInner"
                 :
                 : "r"(value)
                 : "memory");
    *value += 3;
}
extern "C" {
void (*const kzSlipSlot)() = kzSlipInner;
}

#elif defined(SLIP_UNREACHABLE)
// A ud2 in the middle of the flow and code after it that nothing reaches: it looks live and never
// runs.
extern "C" int kzSlipAfterTrap(int value) {
    asm volatile("ud2\n\tmovl $1, %%eax" ::: "rax", "memory");
    return value + 1;
}

#elif defined(SLIP_MUTUAL_RECURSION)
// Recursion through two functions: a cycle, though neither calls itself.
extern "C" int kzSlipOdd(unsigned value);
extern "C" __attribute__((noinline)) int kzSlipEven(unsigned value) { return value == 0 ? 1 : 1 - kzSlipOdd(value - 1); }
extern "C" __attribute__((noinline)) int kzSlipOdd(unsigned value) { return value == 0 ? 0 : 1 - kzSlipEven(value - 1); }

#elif defined(SLIP_LOOKALIKE_RECURSION)
// A recursion named as a declared one (the map's destroySubtree) but of another class.
namespace kzhtl {
template <class K>
struct Set {
    struct Node {
        Node* child[2];
        K key;
    };
    static void destroySubtree(Node* node) {
        while (node != nullptr) {
            destroySubtree(node->child[1]);
            Node* smaller = node->child[0];
            nKZKAL100_free(node);
            node = smaller;
        }
    }
};
}  // namespace kzhtl
extern "C" void kzSlipDestroy(void* root) { kzhtl::Set<int>::destroySubtree(static_cast<kzhtl::Set<int>::Node*>(root)); }

#elif defined(SLIP_DECLARED_PAIR)
// Two instantiations of a declared recursion (the map's destroySubtree) calling each other: each
// is declared for itself, the cycle through both is not.
namespace kzhtl {
template <class K, class V>
struct Map {
    struct Node {
        Node* child[2];
        K key;
        V value;
    };
    __attribute__((noinline)) static void destroySubtree(Node* node) {
        while (node != nullptr) {
            Map<V, K>::destroySubtree(reinterpret_cast<typename Map<V, K>::Node*>(node->child[1]));
            Node* smaller = node->child[0];
            nKZKAL100_free(node);
            node = smaller;
        }
    }
};
}  // namespace kzhtl
extern "C" void kzSlipDestroyPair(void* root) {
    kzhtl::Map<int, short>::destroySubtree(static_cast<kzhtl::Map<int, short>::Node*>(root));
}

#elif defined(SLIP_HUGE_SECTION)
// 1.75 GiB of zeroes: more than the module area holds.
namespace {
char huge[1792u << 20];
}  // namespace
extern "C" char* kzSlipHuge(unsigned long index) { return &huge[index]; }

#elif defined(SLIP_LARGE_SECTIONS)
// Three sections of 12 MiB each: none above the limit of one, together above the limit of all.
extern "C" {
__attribute__((section(".bss.kzSlipFirst"))) char kzSlipFirst[12u << 20];
__attribute__((section(".bss.kzSlipSecond"))) char kzSlipSecond[12u << 20];
__attribute__((section(".bss.kzSlipThird"))) char kzSlipThird[12u << 20];
}

#elif defined(SLIP_OVERALIGNED)
// A variable aligned to 64 KiB: the compiler takes the alignment as given (the test below folds
// to true), the loader aligns the section to a page only.
extern "C" {
alignas(65536) char kzSlipBlock[64];
}
extern "C" bool kzSlipBlockAligned() { return (reinterpret_cast<unsigned long>(kzSlipBlock) & 0xFFFF) == 0; }

#elif defined(SLIP_PER_CPU)
// A variable put in the per-CPU section and used as a plain one: the loader copies that section
// once per CPU, and the address the code holds is none of the copies.
extern "C" {
__attribute__((section(".data..percpu"))) int kzSlipPerCpu;
}
extern "C" int kzSlipReadPerCpu() { return kzSlipPerCpu; }

#elif defined(SLIP_MODULE_INFORMATION)
// Module information written by hand: a licence and an in-tree mark the module's build would have
// to vouch for.
__attribute__((section(".modinfo"), used, aligned(1))) static const char kzSlipLicence[] = "license=GPL";
__attribute__((section(".modinfo"), used, aligned(1))) static const char kzSlipInTree[] = "intree=Y";

#elif defined(SLIP_MODULE_SECTIONS)
// The other sections of the module's own build, as a module's macros would write them: symbol
// versions, the module structure, an export, init code.
asm(".pushsection __versions, \"a\"\n\t.quad 0\n\t.popsection\n"
    ".pushsection .gnu.linkonce.this_module, \"aw\"\n\t.quad 0\n\t.popsection\n"
    ".pushsection ___ksymtab+kzSlipAllocate, \"a\"\n\t.quad 0\n\t.popsection\n"
    ".pushsection .init.rodata, \"a\"\n\t.quad 0\n\t.popsection");

#elif defined(SLIP_GPL_ONLY)
// A symbol the kernel exports to GPL modules only: modpost refuses the module that uses it.
extern "C" long long ktime_get(void);
extern "C" long long kzSlipNow() { return ktime_get(); }

#elif defined(SLIP_NAMESPACE_SYMBOL)
// A symbol the kernel exports in a namespace (the macro names it) the module does not import.
extern "C" void SLIP_NAMESPACE_SYMBOL(void);
extern "C" void kzSlipNamespaced() { SLIP_NAMESPACE_SYMBOL(); }
#endif

// Slips in forms that look harmless: state behind a prefix, %gs loaded from a far pointer, bytes
// no decoder reads, the stack taken by pushes, an undefined symbol beside modpost's refusal, and
// the records the kernel acts on written by hand.
#if defined(SLIP_PREFIXED_X87)
// The x87 control word stored, behind a segment prefix that changes nothing.
extern "C" void kzSlipControlWord(void* area) { asm volatile(".byte 0x3e\n\tfnstcw (%0)" : : "r"(area) : "memory"); }

#elif defined(SLIP_FAR_POINTER)
// A far pointer loaded into %gs: the kernel's per-CPU base replaced.
extern "C" void kzSlipFarPointer(const void* pointer) { asm volatile("lgs (%0), %%eax" : : "r"(pointer) : "rax", "memory"); }

#elif defined(SLIP_STACK_PUSHED)
// 8,800 bytes pushed and dropped again, none of them in the compiler's figure.
extern "C" void kzSlipPushed() { asm volatile(".rept 1100\n\tpushq $0\n\t.endr\n\tadd $8800, %%rsp" ::: "memory"); }

#elif defined(SLIP_UNDECODABLE)
// Bytes no decoder reads as an instruction (an extension newer than the tools, or none at all).
extern "C" void kzSlipUnknown() { asm volatile(".byte 0x0f, 0x04"); }

#elif defined(SLIP_GPL_ONLY_AND_STRAY)
// A GPL-only kernel symbol, which modpost refuses, beside a symbol nothing defines, which its refusal
// must not hide.
extern "C" long long ktime_get(void);
extern "C" void kzvornStrayHelper(void);
extern "C" long long kzSlipNowAndStray() {
    kzvornStrayHelper();
    return ktime_get();
}

#elif defined(SLIP_KERNEL_RECORDS)
// Records the kernel takes as true: an exception fixup (a fault at an address becomes a jump) and
// a lock prefix the kernel patches, written by hand.
asm(".pushsection __ex_table, \"a\"\n\t.long 0, 0, 0\n\t.popsection\n"
    ".pushsection .smp_locks, \"a\"\n\t.long 0\n\t.popsection");
#endif

// Slips of what the module loader, modpost and the kernel's own code act on: a section the loader
// frees, names it reads, references it cannot place, instructions only the kernel itself runs.
#if defined(SLIP_INIT_CODE)
// Code in .init: the loader frees every section whose name starts with .init once the module's init
// returns, and this function is called after.
extern "C" __attribute__((section(".init"), noinline)) int kzSlipEarly(int value) { return value * 3 + 1; }
extern "C" int kzSlipLater(int value) { return kzSlipEarly(value) + 1; }

#elif defined(SLIP_DEVICE_TABLE)
// A table named as modpost reads a PCI device table, of another size than its entries: modpost
// stops at it, and a table of the right size would have udev load the driver for every device it
// matches.
extern "C" __attribute__((used)) const unsigned __mod_pci__kzSlip_device_table[3] = {0x8086, 0xffffffff, 0};

#elif defined(SLIP_WEAK_UNDEFINED)
// A kernel-layer function declared weak and left undefined: the loader resolves it to 0 when the
// kernel layer does not define it, and the test of it is the only guard.
extern "C" __attribute__((weak)) void* nKZKAL100_getThreadHandle(void);
extern "C" void* kzSlipThread() {
    return nKZKAL100_getThreadHandle != nullptr ? nKZKAL100_getThreadHandle() : nullptr;
}

#elif defined(SLIP_KERNEL_DATA)
// The kernel's tick count read where it lies: exported, but no function of the kernel layer's or
// of the kernel's few the driver may call.
extern "C" volatile unsigned long jiffies;
extern "C" unsigned long kzSlipTicks() { return jiffies; }

#elif defined(SLIP_KERNEL_LAYER_DEFINED)
// A kernel-layer function defined inside the driver: the driver's calls of it never reach the
// kernel layer.
extern "C" void nKZKAL100_free(void* block) { *static_cast<volatile char*>(block) = 0; }

#elif defined(SLIP_ABSOLUTE_CALL)
// A call to a fixed address: a relocation without a symbol, which lands wherever the module does not.
extern "C" void kzSlipAbsolute() { asm volatile("call 0x1000" ::: "memory"); }

#elif defined(SLIP_CALL_INTO_DATA)
// A call into a variable in .data, which the kernel maps without execute permission.
extern "C" {
unsigned char kzSlipCode[16] = {0xc3};
}
extern "C" void kzSlipCallData() { asm volatile("call kzSlipCode" ::: "memory"); }

#elif defined(SLIP_STORE_INTO_CODE)
// A store into the driver's own code, which the kernel maps read-only.
extern "C" __attribute__((noinline)) int kzSlipPatched(int value) { return value + 1; }
extern "C" void kzSlipPatch(unsigned char byte) {
    *reinterpret_cast<volatile unsigned char*>(reinterpret_cast<unsigned long>(&kzSlipPatched)) = byte;
}

#elif defined(SLIP_PRIVILEGED)
// A model-specific register written: only the kernel itself may.
extern "C" void kzSlipWriteMsr(unsigned msr, unsigned long value) {
    asm volatile("wrmsr" : : "c"(msr), "a"(unsigned(value)), "d"(unsigned(value >> 32)) : "memory");
}

#elif defined(SLIP_SYSTEM)
// %ds loaded: a segment register the kernel sets up for itself.
extern "C" void kzSlipLoadDs(unsigned short selector) { asm volatile("mov %0, %%ds" : : "r"(selector) : "memory"); }

#elif defined(SLIP_TRAP)
// A breakpoint in the flow of the code: a trap every time it runs.
extern "C" int kzSlipBreak(int value) {
    asm volatile("int3" ::: "memory");
    return value + 1;
}

#elif defined(SLIP_MID_INSTRUCTION)
// stac (0f 01 cb), which opens user memory to the kernel, hidden in a move's immediate and reached
// by a jump into the middle of the move.
extern "C" void kzSlipHidden() { asm volatile("jmp 1f + 1\n1:\tmovl $0x90cb010f, %%eax" ::: "rax", "memory"); }

#elif defined(SLIP_UNLISTED)
// A table lookup through xlat: a general-purpose instruction, but one neither the compiler nor kernel
// code writes.
extern "C" unsigned char kzSlipTranslate(const unsigned char* table, unsigned char index) {
    unsigned char result = index;
    asm("xlatb" : "+a"(result) : "b"(table), "m"(*table));
    return result;
}

#elif defined(SLIP_PAST_START)
// A call one byte past the start of a kernel-layer function: the kernel resolves the name, and the
// call lands inside its first instruction.
extern "C" void kzSlipPastStart() { asm volatile("call nKZKAL100_free+1" ::: "memory"); }

#elif defined(SLIP_HALF_POINTER)
// A slot of a table written as 4 bytes of a function's address, as assembly could: the loader
// writes half of the pointer the driver reads.
asm(".pushsection .data.kzSlipHalfPointer, \"aw\"\n\t.reloc ., R_X86_64_32S, kzSlipAllocate\n\t.quad 0\n\t.popsection");

#elif defined(SLIP_BELOW_COPY)
// A store below the stack pointer through a copy of it, where an interrupt writes.
extern "C" void kzSlipBelowCopy(long value) {
    asm volatile("mov %%rsp, %%rax\n\tmov %0, -64(%%rax)" : : "D"(value) : "rax", "memory");
}
#endif

// What real kernel code does that looks like a slip and is not: comparisons for a switch under
// -fno-jump-tables, bit tricks, barriers and atomics, non-temporal stores, cache flushes and
// prefetches, a path split off cold, packed structures, a chain of calls just under the limit
// (each link a large but legal local), a 128-bit product, the return address, the flags read
// with pushf; pop, and a function's constant table (which clang keeps as a private constant, under
// -fdata-sections in a section of its own: .rodata..L__const.kzSlipRange.ranges).
#if defined(CLEAN_KERNEL_FORMS)
#include <stdint.h>

#include "kzkal/pci.h"
extern "C" int kzSlipSwitch(int code) {
    switch (code) {
        case 1: return 17;
        case 2: return 4;
        case 3: return 91;
        case 5: return 12;
        case 8: return 33;
        case 13: return 7;
        case 21: return 64;
        case 34: return 2;
        default: return -1;
    }
}
extern "C" unsigned long kzSlipBits(unsigned long value, unsigned shift) {
    const unsigned long rotated = (value << (shift & 63)) | (value >> (-shift & 63));
    return __builtin_bswap64(rotated) ^ (value & -value) ^ static_cast<unsigned long>(__builtin_clzl(value | 1)) ^
           static_cast<unsigned long>(__builtin_ctzl(value | 0x100)) ^ static_cast<unsigned long>(__builtin_parityl(value));
}
extern "C" long kzSlipAtomics(long* counter, long* flag) {
    long before = __atomic_fetch_add(counter, 1, __ATOMIC_SEQ_CST);
    long expected = 0;
    __atomic_compare_exchange_n(flag, &expected, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    before += __atomic_exchange_n(flag, 2, __ATOMIC_SEQ_CST);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    asm volatile("mfence\n\tlfence\n\tsfence\n\tpause" ::: "memory");
    // The kernel's full barrier between processors: a locked add of 0 just below the stack pointer.
    asm volatile("lock; addl $0,-4(%%rsp)" ::: "memory", "cc");
    return before;
}
extern "C" void kzSlipStream(long* line, long value) {
    asm volatile("movnti %1, %0" : "=m"(*line) : "r"(value));
    asm volatile("clflush %0" : "+m"(*line));
    __builtin_prefetch(line + 8);
    __builtin_prefetch(line + 16, 1, 0);
}
extern "C" __attribute__((cold, noinline)) void* kzSlipReport(int value) { return nKZKAL100_malloc(size_t(value)); }
extern "C" int kzSlipMostly(int* value) {
    if (*value < 0) {
        *value = kzSlipReport(*value) != nullptr;
        return 0;
    }
    return *value * 2;
}
struct __attribute__((packed)) tPacked {
    char tag;
    uint32_t length;
    uint64_t offset;
};
extern "C" uint64_t kzSlipPacked(tPacked* packed) {
    packed->length += 1;
    return packed->offset + packed->length;
}
extern "C" __attribute__((noinline)) int kzSlipNear0(int index) {
    volatile char buffer[1800];
    buffer[index % 1800] = 1;
    return buffer[0];
}
extern "C" __attribute__((noinline)) int kzSlipNear1(int index) {
    volatile char buffer[1800];
    buffer[index % 1800] = 1;
    return kzSlipNear0(index + buffer[0]) + buffer[1];
}
extern "C" __attribute__((noinline)) int kzSlipNear2(int index) {
    volatile char buffer[1800];
    buffer[index % 1800] = 1;
    return kzSlipNear1(index + buffer[0]) + buffer[1];
}
extern "C" __attribute__((noinline)) int kzSlipNear3(int index) {
    volatile char buffer[1800];
    buffer[index % 1800] = 1;
    return kzSlipNear2(index + buffer[0]) + buffer[1];
}
extern "C" uint64_t kzSlipHigh(uint64_t a, uint64_t b) {
    return static_cast<uint64_t>((static_cast<unsigned __int128>(a) * b) >> 64);
}
extern "C" __attribute__((noinline)) void* kzSlipCaller() { return __builtin_return_address(0); }
extern "C" unsigned long kzSlipFlags() {
    unsigned long flags;
    asm volatile("pushf\n\tpop %0" : "=rm"(flags) : : "memory");
    return flags;
}
struct tRange {
    int low, high, step, mode;
};
extern "C" void kzSlipRange(int index, tRange* out) {
    const tRange ranges[] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    *out = ranges[index % 3];
}
// A local's address handed to a function of the object in a local structure and given back, a
// writable buffer's address stored through it; and a callee writing through a local's address,
// beside the registers the caller saved (a function of the object's, the kernel layer's read of a
// configuration word).
extern "C" {
char kzSlipLine[16];
}
struct tHolder {
    char** slot;
};
extern "C" __attribute__((noinline)) char** kzSlipHeldBack(tHolder* holder) { return holder->slot; }
extern "C" void kzSlipHandedBack(char c) {
    char* target = kzSlipLine + 8;
    tHolder holder{&target};
    *kzSlipHeldBack(&holder) = kzSlipLine;
    *target = c;
}
extern "C" __attribute__((noinline)) void kzSlipFillSecond(long value, long* into) { *into = value; }
extern "C" long kzSlipFilledLocal(long value, void* pci) {
    long kept = value * 3;
    long local = 0;
    uint16_t word = 0;
    kzSlipFillSecond(value, &local);
    nKZKAL100_pciConfigRead16(pci, 0, &word);
    return kept + local + word;
}
#endif

// Slips of what registers and frame slots hold: an address of constants reaching a store by a route
// other than the store's own relocation (the compilers drop a store into a const object, which is
// undefined, so the address is first hidden from them by an empty asm), each route in a function of
// its own; and callee-saved registers not given back as the caller left them.
#if defined(SLIP_STORE_ROUTES) || defined(SLIP_STORE_CALLS) || defined(SLIP_STORE_IN_COLD_PART) || \
    defined(SLIP_COMPUTED_GOTO) || defined(SLIP_STORE_CHOSEN_SLOT) || defined(SLIP_STORE_CONDITIONS) || \
    defined(SLIP_STORE_FROM_END) || defined(SLIP_STORE_FAR_CONDITIONS) || defined(SLIP_STORE_ENTRIES) || \
    defined(SLIP_STORE_WRITES) || defined(SLIP_STORE_JOINED_CONDITIONS) || defined(SLIP_STORE_ARGUMENTS) || \
    defined(SLIP_STORE_WIDE_CONDITIONS) || defined(SLIP_STORE_MOVED) || defined(CLEAN_COMPILER_FORMS)
extern "C" const int kzSlipConstant[4] = {1, 2, 3, 4};
namespace {
template <typename T>
T* hidden(const T* pointer) {
    T* seen = const_cast<T*>(pointer);
    asm("" : "+r"(seen));
    return seen;
}
}  // namespace
#endif

#if defined(SLIP_STORE_ROUTES) || defined(SLIP_STORE_CALLS) || defined(SLIP_STORE_CHOSEN_SLOT)
extern "C" {
int kzSlipWritable[4];
}
#endif

// (The judge names ten findings of a class; the routes are two objects' worth.)
#if defined(SLIP_STORE_ROUTES)
// Kept in a frame slot across a call, loaded back and stored through.
extern "C" void kzSlipSpilled(int value) {
    int* volatile kept = hidden(kzSlipConstant);
    nKZKAL100_free(nullptr);
    *kept = value;
}
// Exchanged into another register; pushed and popped into another.
extern "C" void kzSlipExchanged(int value) {
    int* target;
    asm("xchg %1, %0" : "=&r"(target) : "r"(kzSlipConstant));
    *target = value;
}
extern "C" void kzSlipPopped(int value) {
    int* target;
    asm("push %1\n\tpop %0" : "=&r"(target) : "r"(kzSlipConstant));
    *target = value;
}
// Chosen on one path of two (a conditional move or a branch).
extern "C" void kzSlipChosen(int which, int value) {
    int* target = which != 0 ? hidden(kzSlipConstant) : kzSlipWritable;
    *target = value;
}
// An entry of a constant table of pointers to constants, loaded and stored through.
extern "C" const int* const kzSlipPointers[2] = {kzSlipConstant, kzSlipConstant + 2};
extern "C" void kzSlipThroughTable(unsigned index, int value) { *hidden(kzSlipPointers[index & 1]) = value; }
// Given to memset as its destination.
extern "C" void kzSlipCleared(size_t bytes) { __builtin_memset(hidden(kzSlipConstant), 0, bytes); }
// Walked by a pointer over a static table of pointers (its relocations name its section).
static int* const kzSlipWalked[] = {kzSlipWritable, const_cast<int*>(kzSlipConstant), nullptr};
extern "C" void kzSlipWalkedTable(int value) {
    for (int* const* entry = kzSlipWalked; *entry != nullptr; ++entry) *hidden(*entry) = value;
}
// A field of a constant table of structures, read by an index.
struct kzSlipEntry {
    int id;
    int* target;
};
extern "C" const kzSlipEntry kzSlipEntries[2] = {{1, kzSlipWritable}, {2, const_cast<int*>(kzSlipConstant)}};
extern "C" void kzSlipStructures(unsigned index, int value) { *hidden(kzSlipEntries[index & 1].target) = value; }
// Written into a local array through a pointer that walks it, one entry loaded back.
extern "C" void kzSlipLocalArray(unsigned count, unsigned index, int value) {
    int* local[8];
    for (int** entry = local; entry != local + (count & 7) + 1; ++entry) *entry = hidden(kzSlipConstant);
    asm("" : : "r"(local) : "memory");
    *hidden(local[index % ((count & 7) + 1)]) = value;
}

#elif defined(SLIP_STORE_CALLS)
// Written through a slot's address by a function of the object; returned by one.
extern "C" __attribute__((noinline)) void kzSlipPick(int** target) { *target = hidden(kzSlipConstant); }
extern "C" void kzSlipPickedByCallee(int value) {
    int* target = kzSlipWritable;
    kzSlipPick(&target);
    *target = value;
}
extern "C" __attribute__((noinline)) int* kzSlipGive() { return hidden(kzSlipConstant); }
extern "C" void kzSlipReturned(int value) { *kzSlipGive() = value; }
// Copied into a slot by the kernel layer's copy.
extern "C" void kzSlipCopied(int value) {
    int* target = kzSlipWritable;
    const int* source = hidden(kzSlipConstant);
    nKZKAL180_memCpy(&target, &source, sizeof target);
    *hidden(target) = value;
}
// Stored into a writable global by one function, loaded back by another.
extern "C" {
int* kzSlipCurrent = kzSlipWritable;
}
extern "C" void kzSlipSetCurrent() { kzSlipCurrent = hidden(kzSlipConstant); }
extern "C" void kzSlipThroughGlobal(int value) { *kzSlipCurrent = value; }
// A local's address put in a local structure, given to a function of the object that gives it
// back loaded from there: a constant's address stored through what came back, the local then
// written through.
struct kzSlipHolder {
    int** slot;
};
extern "C" __attribute__((noinline)) int** kzSlipHeld(kzSlipHolder* holder) { return holder->slot; }
extern "C" void kzSlipGivenBack(int value) {
    int* target = kzSlipWritable;
    kzSlipHolder holder{&target};
    *kzSlipHeld(&holder) = hidden(kzSlipConstant);
    *target = value;
}
// Its low half sign-extended: under the kernel's code model, the address itself.
extern "C" void kzSlipSignExtended(int value) {
    long target;
    asm("movslq %k1, %0" : "=r"(target) : "r"(kzSlipConstant));
    *reinterpret_cast<int*>(target) = value;
}

#elif defined(SLIP_STORE_IN_COLD_PART)
// A store through the address in the part of the function GCC splits off cold (kzSlipRarely.cold).
extern "C" __attribute__((cold, noinline)) void kzSlipReport(int value) {
    nKZKAL100_free(reinterpret_cast<void*>(long(value)));
}
extern "C" int kzSlipRarely(int value) {
    if (__builtin_expect(value > 100, 0)) {
        int* target = hidden(kzSlipConstant + 1);
        kzSlipReport(value);
        *target = value;
        kzSlipReport(value + 1);
        return -1;
    }
    return value * 2;
}

#elif defined(SLIP_STORE_CHOSEN_SLOT)
// A local's address or another buffer's chosen without a branch (the compilers write a conditional
// move), a constant's address stored through the choice, the local written through.
extern "C" {
int* kzSlipElsewhere[2];
}
extern "C" void kzSlipChosenSlot(int which, int value) {
    int* local = kzSlipWritable;
    int** where = which != 0 ? &local : kzSlipElsewhere;
    *where = hidden(kzSlipConstant);
    *local = value;
}

#elif defined(SLIP_COMPUTED_GOTO)
// A label only a computed goto reaches (its address taken, the jump through the retpoline thunk),
// storing through the address of constants the jump's path leaves in %rdx; the code before the
// label leaves a writable one there.
extern "C" {
int kzSlipGotoTarget[1];
}
extern "C" void kzSlipComputedGoto(int which) {
    asm volatile("lea kzSlipConstant(%%rip), %%rdx\n\tlea 1f(%%rip), %%rax\n\ttest %0, %0\n\tje 2f\n\t"
                 "jmp __x86_indirect_thunk_rax\n2:\tlea kzSlipGotoTarget(%%rip), %%rdx\n\tjmp 3f\n"
                 "1:\tmovl $0, (%%rdx)\n3:"
                 : : "r"(which) : "rax", "rdx", "memory");
}

#elif defined(SLIP_CALLEE_SAVED)
#include "kzkal/pci.h"
// Another register's value pushed and popped into %rbx, behind the compiler's back: the stack as
// deep as at entry, %rbx the caller's %rdx.
extern "C" void kzSlipSwapped() { asm volatile("push %%rdx\n\tpop %%rbx" ::: "memory"); }
// %rbx written on one path and never saved, behind the compiler's back.
extern "C" void kzSlipUnsaved(long value) {
    if (value > 1) asm volatile("mov %0, %%rbx" : : "r"(value) : "memory");
}
// %rbx saved by the compiler and set, its saved slot (below the saved %rbp the frame address
// forces) cleared by the kernel layer's fill: the caller's %rbx lost.
extern "C" void kzSlipClearedSave() {
    asm volatile("mov $1, %%ebx" : : : "rbx");
    nKZKAL240_memSet(static_cast<char*>(__builtin_frame_address(0)) - 8, 0, 8);
    asm volatile("" : : : "memory");  // (no tail call: %rbx is restored after the fill)
}
// The same slot given to a function of the object that writes through its second argument, and to
// the kernel layer's read of a configuration word (its out-value's two bytes).
extern "C" __attribute__((noinline)) void kzSlipFillSecond(long value, long* into) { *into = value; }
extern "C" void kzSlipFilledSave(long value) {
    asm volatile("mov $1, %%ebx" : : : "rbx");
    kzSlipFillSecond(value, reinterpret_cast<long*>(static_cast<char*>(__builtin_frame_address(0)) - 8));
    asm volatile("" : : : "memory");
}
extern "C" void kzSlipReadSave(void* pci) {
    asm volatile("mov $1, %%ebx" : : : "rbx");
    nKZKAL100_pciConfigRead16(pci, 0, reinterpret_cast<uint16_t*>(static_cast<char*>(__builtin_frame_address(0)) - 8));
    asm volatile("" : : : "memory");
}
#endif

// (It reads the labels, and writes nothing: a local array's callee of the object.)
#if defined(CLEAN_COMPILER_FORMS) || defined(SLIP_STORE_WRITES) || defined(SLIP_STORE_MOVED)
extern "C" __attribute__((noinline)) void kzSlipShowTails(char* const* labels) {
    asm volatile("" : : "r"(labels) : "memory");
}
#endif

// A local array's tail filled from an index, which GCC adds to the stack pointer in a register (lea
// (%rsp,%rax,8)) that then walks the tail, and clang stores each entry through; an entry loaded
// back and written through: clean, the tail filled with a writable buffer's address; the slip
// (SLIP_STORE_ROUTES), with a constant's. Its entries reached from its end (SLIP_STORE_FROM_END:
// the routes hold the ten findings the judge names of a class), which GCC subtracts from the end's
// address or takes off a number as an index, and clang negates; an entry below them loaded back and
// written through.
#if defined(CLEAN_COMPILER_FORMS) || defined(SLIP_STORE_ROUTES) || defined(SLIP_STORE_FROM_END)
extern "C" {
char kzSlipTails[5][16];
}
// (It reads the label, and writes nothing.)
extern "C" __attribute__((noinline)) void kzSlipShowTail(const char* text) { asm volatile("" : : "r"(text) : "memory"); }
#if defined(SLIP_STORE_ROUTES) || defined(SLIP_STORE_FROM_END)
#define KZ_SLIP_TAIL const_cast<char*>(reinterpret_cast<const char*>(kzSlipConstant))
#else
#define KZ_SLIP_TAIL kzSlipTails[4]
#endif
#if defined(CLEAN_COMPILER_FORMS) || defined(SLIP_STORE_ROUTES)
extern "C" void kzSlipIndexedTail(unsigned long k, char c) {
    char* label[4] = {kzSlipTails[0], kzSlipTails[1], kzSlipTails[2], kzSlipTails[3]};
    for (unsigned long i = k & 3; i < 4; ++i) label[i] = KZ_SLIP_TAIL;
    label[3][k % 16] = c;
    kzSlipShowTail(label[3]);
}
#endif
#if defined(CLEAN_COMPILER_FORMS) || defined(SLIP_STORE_FROM_END)
// The tail filled from a distance before the end (GCC: lea 0x20(%rsp), %rdx; ...; sub %rax, %rcx;
// clang: neg %rcx; add %rsp, %rcx); one entry at that distance (GCC: mov $-8, %rax; sub %rdx, %rax;
// mov %r8, 0x20(%rsp,%rax,1); clang: neg %rax; mov %r8, 0x18(%rsp,%rax,1)), or at an int's
// (both: neg %edi; movslq %edi, %rdi; mov %r8, 0x20(%rsp,%rdi,8)).
extern "C" void kzSlipFromEnd(unsigned long k, char c) {
    char* label[4] = {kzSlipTails[0], kzSlipTails[1], kzSlipTails[2], kzSlipTails[3]};
    char** end = label + 4;
    for (char** p = end - 1 - (k & 3); p != end; ++p) *p = KZ_SLIP_TAIL;
    label[0][k % 16] = c;
    kzSlipShowTail(label[0]);
}
extern "C" void kzSlipEndLess(unsigned long k, char c) {
    char* label[4] = {kzSlipTails[0], kzSlipTails[1], kzSlipTails[2], kzSlipTails[3]};
    char** end = label + 4;
    *(end - 1 - (k & 3)) = KZ_SLIP_TAIL;
    label[0][k % 16] = c;
    kzSlipShowTail(label[0]);
}
extern "C" void kzSlipEndNegated(int n, char c) {
    char* label[4] = {kzSlipTails[0], kzSlipTails[1], kzSlipTails[2], kzSlipTails[3]};
    char** end = label + 4;
    if (n > 0 && n <= 4) end[-n] = KZ_SLIP_TAIL;
    label[0][c & 15] = c;
    kzSlipShowTail(label[0]);
}
#endif
#if defined(CLEAN_COMPILER_FORMS)
// A constant's address stored into a tail counted from the array's start (a number less an index
// masked, which clang's unrolled loop makes as mov $4, %ecx; sub %rax, %rcx), once and along a
// loop; another local, below the array, written through.
extern "C" void kzSlipCountedUp(unsigned long k, char c) {
    char* name = kzSlipTails[4];
    char* label[4] = {kzSlipTails[0], kzSlipTails[1], kzSlipTails[2], kzSlipTails[3]};
    asm("" : : "r"(&name) : "memory");
    label[3 - (k & 3)] = const_cast<char*>(reinterpret_cast<const char*>(kzSlipConstant));
    kzSlipShowTails(label);
    asm("" : : "r"(&name) : "memory");
    name[k % 16] = c;
}
extern "C" void kzSlipCountedUpLoop(unsigned long k, char c) {
    char* name = kzSlipTails[4];
    char* label[4] = {kzSlipTails[0], kzSlipTails[1], kzSlipTails[2], kzSlipTails[3]};
    asm("" : : "r"(&name) : "memory");
    for (unsigned long i = 3 - (k & 3); i < 4; ++i) label[i] = const_cast<char*>(reinterpret_cast<const char*>(kzSlipConstant));
    kzSlipShowTails(label);
    asm("" : : "r"(&name) : "memory");
    name[k % 16] = c;
}
#endif
#endif

// A label chosen by a condition and written under the same one, which the compiler tests again from
// what set the flags (GCC: an and's result, its register tested; clang: a conditional move, then
// the comparison made again); the slip (SLIP_STORE_CONDITIONS): written under the other. The same
// tested far from the choice, after a loop or with the flags read far from the comparison, and its
// slips (SLIP_STORE_FAR_CONDITIONS: GCC writes some of their stores once a path, and with the others
// they are more than the ten findings the judge names of a class).
#if defined(CLEAN_COMPILER_FORMS) || defined(SLIP_STORE_CONDITIONS) || defined(SLIP_STORE_FAR_CONDITIONS) || \
    defined(SLIP_STORE_JOINED_CONDITIONS) || defined(SLIP_STORE_ENTRIES) || defined(SLIP_STORE_WRITES) || \
    defined(SLIP_STORE_ARGUMENTS) || defined(SLIP_STORE_WIDE_CONDITIONS) || defined(SLIP_STORE_MOVED)
extern "C" {
char kzSlipLabel[16];
}
// (It writes nothing, and keeps no caller-saved register: the compiler sees its body.)
extern "C" __attribute__((noinline)) void kzSlipShow(const char* text) {
    asm volatile("" : : "r"(text) : "memory", "rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11");
}
extern "C" __attribute__((noinline)) void kzSlipFill(char* buffer) { asm volatile("" : : "r"(buffer) : "memory"); }
// (It reads its arguments, and keeps no caller-saved register.)
extern "C" __attribute__((noinline)) void kzSlipUse(long a, long b, long c, long d, long e, long f) {
    asm volatile("" : : "r"(a), "r"(b), "r"(c), "r"(d), "r"(e), "r"(f) : "memory");
    asm volatile("" ::: "memory", "rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11");
}
#endif
#if defined(CLEAN_COMPILER_FORMS) || defined(SLIP_STORE_CONDITIONS)
extern "C" void kzSlipMasked(unsigned mode, char c) {
    const char* label = "small";
    if (mode & 8) {
        kzSlipShow(kzSlipLabel);
        label = kzSlipLabel;
    }
    unsigned long length = 0;
    while (label[length] != 0) ++length;
    kzSlipShow(label + length / 2);
#if defined(SLIP_STORE_CONDITIONS)
    if (!(mode & 8)) hidden(label)[0] = c;
#else
    if (mode & 8) hidden(label)[0] = c;
#endif
    kzSlipShow(label);
}
extern "C" void kzSlipBig(unsigned long length, char c) {
    bool big = length >= 64;
    const char* label = big ? kzSlipLabel : "small";
    unsigned long size = 0;
    while (label[size] != 0) ++size;
    kzSlipShow(label + size / 2);
#if defined(SLIP_STORE_CONDITIONS)
    if (!big) hidden(label)[0] = c;
#else
    if (big) hidden(label)[0] = c;
#endif
    kzSlipShow(label);
}
// A name chosen by one condition and labels by another between, in a loop GCC walks first without
// the name's choice (a conditional move on the counter's bit); a bool kept in its slot across a
// call (GCC stores setcc's byte and loads it back, clang sets the slot itself); one condition
// spelled twice (clang: n < 17, then n <= 16).
extern "C" void kzSlipTwoConditions(unsigned n, int count, char c) {
    char buffer[16];
    const char* name = "none";
    if (n != 0) {
        kzSlipFill(buffer);
        name = buffer;
    }
    for (int k = 0; k < count; ++k) kzSlipShow(k & 1 ? "odd" : "even");
#if defined(SLIP_STORE_CONDITIONS)
    if (n == 0) hidden(name)[0] = c;
#else
    if (n != 0) hidden(name)[0] = c;
#endif
    kzSlipShow(name);
}
extern "C" void kzSlipKeptBool(char* buffer, char c) {
    volatile bool none = buffer == nullptr;
    const char* name = none ? "none" : buffer;
    kzSlipShow("kept");
#if defined(SLIP_STORE_CONDITIONS)
    if (none) hidden(name)[0] = c;
#else
    if (!none) hidden(name)[0] = c;
#endif
}
extern "C" void kzSlipSpelled(unsigned n, char c) {
    char buffer[32];
    const char* name = "short";
    if (n > 16) {
        kzSlipFill(buffer);
        name = buffer;
    }
    for (unsigned k = 0; k < n; ++k) kzSlipShow(name);
#if defined(SLIP_STORE_CONDITIONS)
    if (n <= 16) hidden(name)[0] = c;
#else
    if (n > 16) hidden(name)[0] = c;
#endif
    kzSlipShow(name);
}
// A name chosen by a bit of an argument, more values live across the calls than registers hold:
// GCC keeps the bit masked and the name in frame slots, and compares the slot with 0 (cmpl $0) or
// tests what it loads back; clang tests the bit in the argument's slot (testb $4). A volatile bool
// made by a shift and a mask (shr $2; and $1).
extern "C" void kzSlipKeptCondition(unsigned m, long a, long b, long d, long e, long f, char c) {
    const char* name = (m & 4) ? kzSlipLabel : "lit";
    long p = a * 3 + b, q = b * 5 + d, r = d * 7 + e, s = e * 9 + f, t = f * 11 + a, u = a ^ f;
    kzSlipUse(a, b, d, e, f, p);
    kzSlipShow("one");
    kzSlipUse(q, r, s, t, u, p);
    kzSlipShow("two");
    kzSlipUse(a + q, b + r, d + s, e + t, f + u, p);
    kzSlipShow("three");
    kzSlipUse(u, t, s, r, q, p);
#if defined(SLIP_STORE_CONDITIONS)
    if (!(m & 4)) hidden(name)[1] = c;
#else
    if (m & 4) hidden(name)[1] = c;
#endif
    kzSlipUse(a, b, d, e, f, c);
}
extern "C" void kzSlipShiftedBool(unsigned long unused, unsigned m, char c) {
    volatile bool dirty = (m & 4) != 0;
    const char* name = dirty ? kzSlipLabel : "lit";
    kzSlipShow("x");
#if defined(SLIP_STORE_CONDITIONS)
    if (!dirty) hidden(name)[1] = c;
#else
    if (dirty) hidden(name)[1] = c;
#endif
}
#endif
#if defined(CLEAN_COMPILER_FORMS) || defined(SLIP_STORE_FAR_CONDITIONS)
// Two names chosen by two conditions, calls along a loop between (GCC makes a path of each pair of
// choices, the loop's entry and the stores copied onto each), each written under its own condition;
// and the loop showing "odd" or "even".
extern "C" void kzSlipNarrowed(unsigned n, unsigned m, int count, char c) {
    char buffer[16], other[16];
    const char* name = "lit";
    const char* label = "lit2";
    if (n != 0) {
        kzSlipFill(buffer);
        name = buffer;
    }
    if (m & 4) {
        kzSlipFill(other);
        label = other;
    }
    for (int k = 0; k < count; ++k) kzSlipShow("tick");
#if defined(SLIP_STORE_FAR_CONDITIONS)
    if (n == 0) hidden(name)[0] = c;
#else
    if (n != 0) hidden(name)[0] = c;
#endif
    if (m & 4) hidden(label)[1] = c;
    kzSlipShow(name);
    kzSlipShow(label);
}
extern "C" void kzSlipNarrowedOdd(unsigned n, unsigned m, int count, char c) {
    char buffer[16], other[16];
    const char* name = "lit";
    const char* label = "lit2";
    if (n != 0) {
        kzSlipFill(buffer);
        name = buffer;
    }
    if (m & 4) {
        kzSlipFill(other);
        label = other;
    }
    for (int k = 0; k < count; ++k) kzSlipShow(k & 1 ? "odd" : "even");
#if defined(SLIP_STORE_FAR_CONDITIONS)
    if (n == 0) hidden(name)[0] = c;
#else
    if (n != 0) hidden(name)[0] = c;
#endif
    if (m & 4) hidden(label)[1] = c;
    kzSlipShow(name);
    kzSlipShow(label);
}
// A name chosen when n > 16, many callee-saved registers in use: clang compares the argument's slot
// again after the calls; GCC -Os, choosing without a branch, compares among the prologue's pushes
// and moves, or before a local buffer is zeroed (rep stos), and reads the flags instructions later.
extern "C" void kzSlipFarFlags(long a, unsigned n, long b, long d, long e, char c) {
    char buffer[32];
    const char* name = "short";
    if (n > 16) {
        kzSlipFill(buffer);
        name = buffer;
    }
    kzSlipUse(a, b, d, e, n, c);
    kzSlipUse(e, d, b, a, n, c);
#if defined(SLIP_STORE_FAR_CONDITIONS)
    if (n <= 16) hidden(name)[0] = c;
#else
    if (n > 16) hidden(name)[0] = c;
#endif
    kzSlipShow(name);
}
extern "C" void kzSlipFarFlagsPushed(char* buffer, unsigned n, long b, long d, long e, char c) {
    const char* name = "short";
    if (n > 16) name = buffer;
    kzSlipUse(0, b, d, e, 0, c);
    kzSlipUse(e, d, b, 0, 1, c);
#if defined(SLIP_STORE_FAR_CONDITIONS)
    if (n <= 16) hidden(name)[0] = c;
#else
    if (n > 16) hidden(name)[0] = c;
#endif
    kzSlipShow(name);
}
extern "C" void kzSlipFarFlagsCleared(long a, unsigned n, long b, long d, long e, char c) {
    char buffer[32];
    const char* name = "short";
    if (n > 16) name = buffer;
    kzSlipUse(a, b, d, e, n, c);
    kzSlipUse(e, d, b, a, n, c);
#if defined(SLIP_STORE_FAR_CONDITIONS)
    if (n <= 16) hidden(name)[0] = c;
#else
    if (n > 16) hidden(name)[0] = c;
#endif
    kzSlipShow(name);
}
#endif
#if defined(CLEAN_COMPILER_FORMS) || defined(SLIP_STORE_JOINED_CONDITIONS) || defined(SLIP_STORE_WIDE_CONDITIONS)
#include "kzkal/debug.h"

// A name and a label chosen by two conditions (a writable buffer, else a string literal), each
// written under its own (the label's computed once: "Not exact, to stay sound" in
// docs/kernel-object.md), what runs between given: a switch whose arms print or call (four arms,
// the remainder compared with each in turn, GCC laying the paths of the name's condition after the
// switch's; five, calling functions of the object, compared in a tree, the arms laid after their
// join, the stores after tails the paths share; the switch as a loop's body); a loop whose
// conditional move chooses by another condition (GCC -O3 splits the paths by choice around the
// calls). And chosen by conditional moves, the label's condition spilled across such a loop (GCC
// -O2: four paths, one address loaded on two). The slips (SLIP_STORE_JOINED_CONDITIONS) write the
// label where its condition does not hold.
namespace {
template <typename Between>
__attribute__((always_inline)) inline void chooseNames(unsigned n, bool labelled, char c, Between between) {
    char buffer[16], other[16];
    const char* name = "none";
    const char* label = "lit";
    if (n != 0) {
        kzSlipFill(buffer);
        name = buffer;
    }
    if (labelled) {
        kzSlipFill(other);
        label = other;
    }
    between();
    if (n != 0) hidden(name)[0] = c;
#if defined(SLIP_STORE_JOINED_CONDITIONS) || defined(SLIP_STORE_WIDE_CONDITIONS)
    if (!labelled) hidden(label)[1] = c;
#else
    if (labelled) hidden(label)[1] = c;
#endif
    kzSlipShow(name);
    kzSlipShow(label);
}
// Past a switch of four arms, a call of the object's among them.
template <typename Mode>
__attribute__((always_inline)) inline void switchedFour(unsigned n, Mode m, unsigned count, char c) {
    chooseNames(n, (m & 4) != 0, c, [&]() __attribute__((always_inline)) {
        switch (count % 4) {
            case 0:
                nKZKAL100_printToDebugger("a");
                break;
            case 1:
                kzSlipShow("b");
                break;
            case 2:
                nKZKAL100_printToDebugger("d");
                break;
            default:
                nKZKAL100_printToDebugger("c");
        }
    });
}
}  // namespace
#endif
#if defined(CLEAN_COMPILER_FORMS) || defined(SLIP_STORE_JOINED_CONDITIONS)
extern "C" void kzSlipSwitchedFour(unsigned n, unsigned m, unsigned count, char c) { switchedFour(n, m, count, c); }
extern "C" void kzSlipSwitchedFive(unsigned n, unsigned m, unsigned count, char c) {
    chooseNames(n, (m & 4) != 0, c, [&]() __attribute__((always_inline)) {
        switch (count % 5) {
            case 0:
                kzSlipShow("a");
                break;
            case 1:
                kzSlipFill(kzSlipLabel);
                break;
            case 2:
                kzSlipShow("b");
                break;
            case 3:
                kzSlipShow("d");
                break;
            default:
                kzSlipShow("c");
        }
    });
}
extern "C" void kzSlipSwitchedInLoop(unsigned n, unsigned m, unsigned count, char c) {
    chooseNames(n, (m & 4) != 0, c, [&]() __attribute__((always_inline)) {
        for (unsigned k = 0; k < count; ++k) switch ((k ^ m) % 4) {
                case 0:
                    kzSlipShow("a");
                    break;
                case 1:
                    kzSlipFill(kzSlipLabel);
                    break;
                case 2:
                    kzSlipShow((k & m) & 2 ? "odd" : "even");
                    break;
                default:
                    nKZKAL100_printToDebugger("c");
            }
    });
}
extern "C" void kzSlipLoopChosen(unsigned n, unsigned m, unsigned count, char c) {
    chooseNames(n, (m & 4) != 0, c, [&]() __attribute__((always_inline)) {
        for (unsigned k = 0; k < count; ++k) kzSlipShow((k ^ m) & 1 ? "odd" : "even");
    });
}
extern "C" void kzSlipMovesChosen(unsigned n, unsigned m, unsigned count, char c) {
    const char* name = n ? kzSlipLabel : "none";
    const char* label = (m & 4) ? kzSlipLabel + 8 : "lit";
    for (unsigned k = 0; k < count; ++k) kzSlipShow((k & m) & 2 ? label : "even");
    if (n != 0) hidden(name)[0] = c;
#if defined(SLIP_STORE_JOINED_CONDITIONS)
    if (!(m & 4)) hidden(label)[1] = c;
#else
    if (m & 4) hidden(label)[1] = c;
#endif
    kzSlipShow(name);
}
// A name chosen on each turn of a loop by a bit of the counter, written under that bit on the same
// turn; the slip writes it on the next turn, under that turn's bit, where it may be the literal the
// turn before chose.
extern "C" void kzSlipTurnChosen(unsigned m, unsigned count, char c) {
    const char* name = kzSlipLabel;
    for (unsigned k = 0; k < count; ++k) {
        const bool odd = ((k ^ m) & 1) != 0;
#if defined(SLIP_STORE_JOINED_CONDITIONS)
        if (odd) hidden(name)[0] = c;
        name = odd ? kzSlipLabel : "lit";
#else
        name = odd ? kzSlipLabel : "lit";
        if (odd) hidden(name)[0] = c;
#endif
        kzSlipShow(name);
    }
}
#endif

// A local's address kept where a load or a later call reaches it, and what comes back through it.
// The slips (SLIP_STORE_CALLS): a callee keeps it in a writable global and another gives it back
// (loaded by %rip), a constant's address stored through that, the local written through; stored
// in a global, a later call writes it through what it loads; a local entry put on a writable list,
// labelled with a string literal by a callee walking the list, the label written through; a callee
// that writes through the local's address keeps it in a table, a later callee's result (loaded
// through its argument) written. Clean (CLEAN_COMPILER_FORMS): the same with a writable buffer's
// address given back or written; the entry's name written through; the callee that keeps nothing;
// and a static's address kept in place of a local's. (With the calls' slips above, ten: as many as
// the judge names of a class.)
#if defined(CLEAN_COMPILER_FORMS) || defined(SLIP_STORE_CALLS)
extern "C" {
int kzSlipKeptBuffers[2][4];
int** kzSlipKeptName;
int** kzSlipKeptNames[4];
}
#if defined(SLIP_STORE_CALLS)
#define KZ_SLIP_KEPT_TARGET hidden(kzSlipConstant)
#else
#define KZ_SLIP_KEPT_TARGET hidden(kzSlipKeptBuffers[1])
#endif
extern "C" __attribute__((noinline)) void kzSlipKeep(int** name) { kzSlipKeptName = name; }
extern "C" __attribute__((noinline)) int** kzSlipKeptBack() { return hidden(kzSlipKeptName); }
extern "C" void kzSlipKeptByCallee(int value) {
    int* name = kzSlipKeptBuffers[0];
    kzSlipKeep(&name);
    *kzSlipKeptBack() = KZ_SLIP_KEPT_TARGET;
    *name = value;
    kzSlipKeptName = nullptr;
}
extern "C" __attribute__((noinline)) void kzSlipRename() { *hidden(kzSlipKeptName) = KZ_SLIP_KEPT_TARGET; }
extern "C" void kzSlipRenamedLater(int value) {
    int* name = kzSlipKeptBuffers[0];
    kzSlipKeptName = &name;
    kzSlipRename();
    *name = value;
    kzSlipKeptName = nullptr;
}
struct kzSlipEntry {
    kzSlipEntry* next;
    const char* label;
    int* name;
};
extern "C" {
kzSlipEntry* kzSlipEntries;
}
extern "C" __attribute__((noinline)) void kzSlipEnlist(kzSlipEntry* entry) {
    entry->next = kzSlipEntries;
    kzSlipEntries = entry;
}
extern "C" __attribute__((noinline)) void kzSlipDelist(kzSlipEntry* entry) {
    for (kzSlipEntry** at = &kzSlipEntries; *at != nullptr; at = &(*at)->next)
        if (*at == entry) {
            *at = entry->next;
            return;
        }
}
extern "C" __attribute__((noinline)) void kzSlipLabelAll() {
    for (kzSlipEntry* entry = kzSlipEntries; entry != nullptr; entry = entry->next) entry->label = hidden("idle");
}
extern "C" void kzSlipListed(char c) {
    kzSlipEntry entry{nullptr, nullptr, kzSlipKeptBuffers[0]};
    kzSlipEnlist(&entry);
    kzSlipLabelAll();
#if defined(SLIP_STORE_CALLS)
    *hidden(entry.label) = c;
#else
    *entry.name = c;
#endif
    kzSlipDelist(&entry);
}
struct kzSlipObject {
    const char* name;
};
extern "C" {
kzSlipObject* kzSlipObjects[4];
}
extern "C" __attribute__((noinline)) void kzSlipFillName(unsigned long at, int** name) {
    *name = kzSlipKeptBuffers[0];
#if defined(SLIP_STORE_CALLS)
    kzSlipKeptNames[at & 3] = name;
#else
    (void)at;
#endif
}
extern "C" __attribute__((noinline)) kzSlipObject* kzSlipLookUp(kzSlipObject** slot) { return *slot; }
extern "C" void kzSlipCaptured(unsigned long at, int value) {
    int* name;
    kzSlipFillName(at, &name);
    kzSlipLookUp(&kzSlipObjects[at & 3])->name = "none";
    *name = value;
}
#endif
#if defined(CLEAN_COMPILER_FORMS)
// What the judge takes as a kept local's (a load after its address was kept in memory may be it at
// the offset loaded) kept out of a local: a static's address kept instead.
extern "C" {
int* kzSlipKeptStatic;
}
extern "C" void kzSlipKeptAway(unsigned long at, int value) {
    kzSlipKeptStatic = kzSlipKeptBuffers[0];
    kzSlipKeep(&kzSlipKeptStatic);
    kzSlipLookUp(&kzSlipObjects[at & 3])->name = "none";
    *kzSlipKeptStatic = value;
}
// What the judge takes as a store through a frame address chosen without a branch (any slot of the
// frame), written as a store on each path into the local it chose: each store exact, the third
// local, kept in the frame beside them, written through.
extern "C" void kzSlipChosenApart(int which, int value) {
    const int* first = kzSlipKeptBuffers[1];
    const int* second = kzSlipKeptBuffers[1] + 1;
    int* local = kzSlipKeptBuffers[1] + 2;
    asm("" : : "r"(&first), "r"(&second), "r"(&local) : "memory");
    if (which != 0)
        first = kzSlipConstant;
    else
        second = kzSlipConstant;
    asm("" : : "r"(&first), "r"(&second) : "memory");
    *local = value;
}
#endif

// Tables read by entry as the compilers write them, clean (CLEAN_COMPILER_FORMS): a field of an
// entry of a constant table of tables, the table's address added to (GCC); a place in a constant
// array less the array's address, an index of a writable one (GCC: sub $kzSlipLimits); a constant
// table of structures of 24 bytes read by an index at its stride (the index tripled, or multiplied
// by 24 under -Os), stored through the tally its entry points to. Their slips (SLIP_STORE_TABLES):
// one entry's name a string literal; a place less another array's address; the label stored
// through (last: clang unrolls the loop, a finding a turn).
#if defined(CLEAN_COMPILER_FORMS) || defined(SLIP_STORE_TABLES)
struct kzSlipNamed {
    long id;
    char* name;
};
struct kzSlipOperation {
    const char* label;
    void (*fire)();
    long* tally;
};
extern "C" {
char kzSlipNameA[8], kzSlipNameB[8];
char kzSlipSeen[16];
long kzSlipTallies[2];
}
#if defined(SLIP_STORE_TABLES)
#define KZ_SLIP_SECOND_NAME const_cast<char*>("fixed")
#else
#define KZ_SLIP_SECOND_NAME kzSlipNameB
#endif
extern "C" const kzSlipNamed kzSlipSetA[2] = {{1, kzSlipNameA}, {2, KZ_SLIP_SECOND_NAME}};
extern "C" const kzSlipNamed kzSlipSetB[2] = {{3, kzSlipNameB}, {4, kzSlipNameA}};
extern "C" const kzSlipNamed* const kzSlipSets[2] = {kzSlipSetA, kzSlipSetB};
extern "C" void kzSlipRenamed(unsigned set, unsigned entry, char c) { kzSlipSets[set & 1][entry & 1].name[0] = c; }
#if defined(CLEAN_COMPILER_FORMS)
// Every entry of a set renamed along a loop (clang walks a cursor over the entries): the entries
// hold a label's number, no pointer to a constant beside the name written.
extern "C" void kzSlipRenamedAll(unsigned set, unsigned long count, char c) {
    for (unsigned long k = 0; k < count; ++k) kzSlipSets[set & 1][k].name[0] = c;
}
#endif
extern "C" const int kzSlipLimits[16] = {1, 5, 9, 13, 17, 21, 25, 29, 33, 37, 41, 45, 49, 53, 57, 61};
extern "C" void kzSlipMarked(int bound) {
    for (const int* limit = kzSlipLimits; limit != kzSlipLimits + 16; ++limit)
        if (*limit > bound) kzSlipSeen[limit - kzSlipLimits] = 1;
}
extern "C" void kzSlipFire() {}
extern "C" const kzSlipOperation kzSlipOperations[2] = {{"first", kzSlipFire, &kzSlipTallies[0]},
                                                        {"second", kzSlipFire, &kzSlipTallies[1]}};
extern "C" void kzSlipTallied(unsigned index) { ++*kzSlipOperations[index & 1].tally; }
#endif

// Tables read by entry at the stride an index makes, distances, tables chosen on many paths, as the
// compilers write them, clean (CLEAN_COMPILER_FORMS): a place found by a search of a short string
// up to its end less the string's start, an index of a writable array (clang unrolls the search:
// each path a place in the string); an entry of a constant table of tables of { label, count } (16 and 24
// bytes) by a multiplied index, its count incremented (GCC adds the table to the index multiplied);
// a constant table of { run, name, tally } (24 bytes) and of 56 bytes, by a size_t index, the name
// shown and the tally incremented (GCC multiplies in two instructions: lea then shl, lea then sub;
// clang adds the index to itself); one of four constant tables of writable buffers' addresses,
// chosen (GCC and clang by conditional moves), in a function that shows a table of labels, an entry
// written; a search of a key's bytes up to its last, the distance from the key's last byte (GCC:
// the key's end less the place found), and from its start (clang: the start negated, added by the
// store; it unrolls the search); a pointer given, compared with the key's start and end, its distance from the key's last
// byte an index of a writable array and of one given (GCC: the key's end as the store's relocated
// displacement, added to the array less the pointer). Their slips (SLIP_STORE_TABLES): a place less
// another string's start; the label stored through; one of the four tables a string literal's
// address; a distance from another key; the pointer compared with the key's end only; the pointer
// within the key stored through.
#if defined(CLEAN_COMPILER_FORMS) || defined(SLIP_STORE_TABLES)
extern "C" {
const char kzSlipTags[] = "abc";
char kzSlipMarks[8];
int kzSlipCounts[4];
char kzSlipBuffers[4][8];
const char kzSlipKey[48] = "key";
char kzSlipKeyMarks[48], kzSlipKeyEnds[48];
}
struct kzSlipCounted {
    const char* label;
    int* count;
};
struct kzSlipCountedWide {
    const char* label;
    int* count;
    long word;
};
struct kzSlipRun {
    void (*run)(int*);
    const char* name;
    int* tally;
};
struct kzSlipRunWide {
    const char* name;
    int* tally;
    long words[5];
};
// (It writes nothing, and keeps no caller-saved register: the compiler sees its body.)
extern "C" __attribute__((noinline)) void kzSlipShowLabels(const char* const* labels) {
    asm volatile("" : : "r"(labels) : "memory", "rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11");
}
// (Each search bounded by its string's end: "Not exact, to stay sound" in docs/kernel-object.md.)
extern "C" void kzSlipTagged(char c) {
    const char* tag = kzSlipTags;
    while (tag != kzSlipTags + sizeof kzSlipTags - 1 && *tag != c) ++tag;
    kzSlipMarks[tag - kzSlipTags] = 1;
}
extern "C" const kzSlipCounted kzSlipCountsA[2] = {{"a0", &kzSlipCounts[0]}, {"a1", &kzSlipCounts[1]}};
extern "C" const kzSlipCounted kzSlipCountsB[2] = {{"b0", &kzSlipCounts[2]}, {"b1", &kzSlipCounts[3]}};
extern "C" const kzSlipCounted* const kzSlipCountGroups[2] = {kzSlipCountsA, kzSlipCountsB};
extern "C" void kzSlipCountedIn(unsigned long group, unsigned long entry) {
    ++*kzSlipCountGroups[group & 1][entry].count;
}
extern "C" const kzSlipCountedWide kzSlipWideA[2] = {{"a0", &kzSlipCounts[0], 0}, {"a1", &kzSlipCounts[1], 0}};
extern "C" const kzSlipCountedWide kzSlipWideB[2] = {{"b0", &kzSlipCounts[2], 0}, {"b1", &kzSlipCounts[3], 0}};
extern "C" const kzSlipCountedWide* const kzSlipWideGroups[2] = {kzSlipWideA, kzSlipWideB};
extern "C" void kzSlipCountedWideIn(unsigned long group, unsigned long entry) {
    ++*kzSlipWideGroups[group & 1][entry].count;
}
extern "C" void kzSlipRunNothing(int*) {}
extern "C" const kzSlipRun kzSlipRuns[2] = {{kzSlipRunNothing, "first", &kzSlipCounts[0]},
                                            {kzSlipRunNothing, "second", &kzSlipCounts[1]}};
extern "C" void kzSlipRan(size_t index) {
    kzSlipShowLabels(&kzSlipRuns[index].name);
    ++*kzSlipRuns[index].tally;
}
extern "C" const kzSlipRunWide kzSlipWideRuns[2] = {{"first", &kzSlipCounts[0], {}}, {"second", &kzSlipCounts[1], {}}};
extern "C" void kzSlipRanWide(size_t index) {
    kzSlipShowLabels(&kzSlipWideRuns[index].name);
    ++*kzSlipWideRuns[index].tally;
}
#if defined(SLIP_STORE_TABLES)
#define KZ_SLIP_LAST_BUFFER const_cast<char*>("fixed")
#else
#define KZ_SLIP_LAST_BUFFER kzSlipBuffers[3]
#endif
extern "C" const char* const kzSlipLabels[2] = {"x", "y"};
extern "C" char* const kzSlipBuffers0[2] = {kzSlipBuffers[0], kzSlipBuffers[0] + 4};
extern "C" char* const kzSlipBuffers1[2] = {kzSlipBuffers[1], kzSlipBuffers[1] + 4};
extern "C" char* const kzSlipBuffers2[2] = {kzSlipBuffers[2], kzSlipBuffers[2] + 4};
extern "C" char* const kzSlipBuffers3[2] = {kzSlipBuffers[3], KZ_SLIP_LAST_BUFFER};
extern "C" void kzSlipChose(unsigned which, unsigned index, char c) {
    char* const* table = kzSlipBuffers0;
    if (which & 1) table = kzSlipBuffers1;
    if (which & 2) table = kzSlipBuffers2;
    if (which & 4) table = kzSlipBuffers3;
    kzSlipShowLabels(kzSlipLabels);
    table[index & 1][0] = c;
}
extern "C" void kzSlipKeyed(char c) {
    const char* at = kzSlipKey;
    while (at != kzSlipKey + 47 && *at != c) ++at;
    kzSlipKeyMarks[at - kzSlipKey] = c;
    kzSlipKeyEnds[kzSlipKey + 47 - at] = c;
}
#if defined(CLEAN_COMPILER_FORMS)
// (The search by a count: the key indexed by a number.)
extern "C" void kzSlipKeyIndexed(char c, unsigned count) {
    unsigned i = 0;
    while (i < count && i < 47 && kzSlipKey[i] != c) ++i;
    kzSlipKeyMarks[i] = c;
    kzSlipKeyEnds[47 - i] = c;
}
#endif
extern "C" void kzSlipKeyBounded(const char* at, char c) {
    if (at >= kzSlipKey && at < kzSlipKey + 48) kzSlipKeyEnds[kzSlipKey + 47 - at] = c;
}
extern "C" void kzSlipKeyBoundedInto(const char* at, char* ends, char c) {
    if (at >= kzSlipKey && at < kzSlipKey + 48) ends[kzSlipKey + 47 - at] = c;
}
#endif
#if defined(SLIP_STORE_TABLES)
extern "C" const char kzSlipOtherTags[] = "xyz";
extern "C" void kzSlipTaggedFromOther(char c) {
    const char* tag = kzSlipTags;
    while (tag != kzSlipTags + sizeof kzSlipTags - 1 && *tag != c) ++tag;
    kzSlipMarks[tag - kzSlipOtherTags] = 1;
}
extern "C" void kzSlipCountLabel(unsigned long group, unsigned long entry) {
    ++*const_cast<char*>(kzSlipCountGroups[group & 1][entry].label);
}
extern "C" void kzSlipRanLabel(size_t index) {
    kzSlipShowLabels(&kzSlipRuns[index].name);
    ++*const_cast<char*>(kzSlipRuns[index].name);
}
extern "C" const char kzSlipOtherKey[48] = "other";
extern "C" void kzSlipKeyedFromOther(char c) {
    const char* at = kzSlipKey;
    while (at != kzSlipKey + 47 && *at != c) ++at;
    kzSlipKeyEnds[kzSlipOtherKey + 47 - at] = c;
}
extern "C" void kzSlipKeyBoundAbove(const char* at, char* ends, char c) {
    if (at < kzSlipKey + 48) ends[kzSlipKey + 47 - at] = c;
}
extern "C" void kzSlipKeyWritten(const char* at, char c) {
    if (at >= kzSlipKey && at < kzSlipKey + 48) *const_cast<char*>(at) = c;
}
#endif
#if defined(SLIP_STORE_TABLES)
extern "C" void kzSlipLabelled(unsigned index) { *const_cast<char*>(kzSlipOperations[index & 1].label) = 0; }
extern "C" const int kzSlipOthers[16] = {2};
extern "C" void kzSlipMarkedFromOther(int bound) {
    for (const int* limit = kzSlipLimits; limit != kzSlipLimits + 16; ++limit)
        if (*limit > bound) kzSlipSeen[limit - kzSlipOthers] = 1;
}
#endif

// Entries of arrays of structures, as the compilers write them, clean (CLEAN_COMPILER_FORMS): a local
// array of { id, name } (and of { name, id }) whose tail, from an index, is given a writable buffer's
// address beside an id (GCC moves a pointer past each entry and stores the name behind it, clang at
// an offset in bytes), the last entry's name written through; a local array of { label, buffer, at }
// filled along a loop, an entry's buffer written at its place; one of four constant tables of
// { id, name } chosen by the arms of an if/else-if chain, each showing a string literal, an entry's
// name written. Their slips (SLIP_STORE_ENTRIES): the tail given a constant's address; the label
// written through; one table's name a string literal.
#if defined(CLEAN_COMPILER_FORMS) || defined(SLIP_STORE_ENTRIES)
struct kzSlipIdName {
    int id;
    char* name;
};
struct kzSlipNameId {
    char* name;
    int id;
};
struct kzSlipRecord {
    const char* label;
    char* buffer;
    long at;
};
struct kzSlipPort {
    uint32_t id;
    char* name;
};
extern "C" {
char kzSlipEntryNames[5][16];
char* kzSlipRecordBuffers[4] = {kzSlipEntryNames[0], kzSlipEntryNames[1], kzSlipEntryNames[2], kzSlipEntryNames[3]};
char kzSlipPortNames[8][8];
}
extern "C" const char kzSlipIdle[] = "idle";
#if defined(SLIP_STORE_ENTRIES)
#define KZ_SLIP_ENTRY_NAME const_cast<char*>(reinterpret_cast<const char*>(kzSlipConstant))
#define KZ_SLIP_LAST_PORT const_cast<char*>("fixed")
#else
#define KZ_SLIP_ENTRY_NAME kzSlipEntryNames[4]
#define KZ_SLIP_LAST_PORT kzSlipPortNames[7]
#endif
extern "C" void kzSlipIdNames(unsigned long k, char c) {
    kzSlipIdName entries[4] = {
        {0, kzSlipEntryNames[0]}, {1, kzSlipEntryNames[1]}, {2, kzSlipEntryNames[2]}, {3, kzSlipEntryNames[3]}};
    for (unsigned long i = k & 3; i < 4; ++i) {
        entries[i].name = KZ_SLIP_ENTRY_NAME;
        entries[i].id = static_cast<int>(i + k);
    }
    entries[3].name[k % 16] = c;
    kzSlipShow(entries[3].name);
    kzSlipShow(entries[entries[0].id & 3].name);
}
extern "C" void kzSlipNameIds(unsigned long k, char c) {
    kzSlipNameId entries[4] = {
        {kzSlipEntryNames[0], 0}, {kzSlipEntryNames[1], 1}, {kzSlipEntryNames[2], 2}, {kzSlipEntryNames[3], 3}};
    for (unsigned long i = k & 3; i < 4; ++i) {
        entries[i].name = KZ_SLIP_ENTRY_NAME;
        entries[i].id = static_cast<int>(i + k);
    }
    entries[3].name[k % 16] = c;
    kzSlipShow(entries[3].name);
    kzSlipShow(entries[entries[0].id & 3].name);
}
extern "C" void kzSlipRecords(unsigned long k, char c) {
    kzSlipRecord records[4];
    for (int i = 0; i < 4; ++i) {
        records[i].label = kzSlipIdle;
        records[i].buffer = kzSlipRecordBuffers[i];
        records[i].at = i;
    }
#if defined(SLIP_STORE_ENTRIES)
    hidden(records[k & 3].label)[records[k & 3].at] = c;
#else
    records[k & 3].buffer[records[k & 3].at] = c;
#endif
    kzSlipShow(records[k & 3].label);
}
extern "C" const kzSlipPort kzSlipPortsA[2] = {{1, kzSlipPortNames[0]}, {2, kzSlipPortNames[1]}};
extern "C" const kzSlipPort kzSlipPortsB[2] = {{3, kzSlipPortNames[2]}, {4, kzSlipPortNames[3]}};
extern "C" const kzSlipPort kzSlipPortsC[2] = {{5, kzSlipPortNames[4]}, {6, kzSlipPortNames[5]}};
extern "C" const kzSlipPort kzSlipPortsD[2] = {{7, kzSlipPortNames[6]}, {8, KZ_SLIP_LAST_PORT}};
extern "C" void kzSlipPorts(unsigned which, unsigned i, char v) {
    const kzSlipPort* ports;
    if (which == 0) {
        kzSlipShow("zero");
        ports = kzSlipPortsA;
    } else if (which == 1) {
        kzSlipShow("one");
        ports = kzSlipPortsB;
    } else if (which == 2) {
        kzSlipShow("two");
        ports = kzSlipPortsC;
    } else {
        kzSlipShow("other");
        ports = kzSlipPortsD;
    }
    ports[i & 1].name[0] = v;
}
// Records of { tag, data, name } filled through a pointer stepped by their size (GCC's -Os: beside
// a counter of 32 bits compared with their count; -O2: the pointer compared with the array's end),
// one chosen by an index compared with their count, its data written through; the first n of
// records of { label, buffer } written through along a loop that ends where its counter equals n
// (n at most their count). Their slips: the name written through; the labels.
struct kzSlipStep {
    unsigned tag;
    char* data;
    const char* name;
};
extern "C" void kzSlipStepped(unsigned long k, char c) {
    kzSlipStep steps[6];
    kzSlipStep* p = steps;
    for (unsigned i = 0; i < 6; ++i) {
        p->tag = i;
        p->data = kzSlipRecordBuffers[i & 3];
        p->name = "step";
        ++p;
    }
    if (k >= 6) return;
    kzSlipStep* q = &steps[k];
#if defined(SLIP_STORE_ENTRIES)
    hidden(q->name)[0] = c;
#else
    q->data[0] = c;
#endif
    kzSlipShow(q->name);
}
extern "C" void kzSlipRecordsUntil(unsigned long n, char c) {
    if (n > 4) return;
    kzSlipRecord records[4];
    for (int i = 0; i < 4; ++i) {
        records[i].label = kzSlipIdle;
        records[i].buffer = kzSlipRecordBuffers[i];
        records[i].at = i;
    }
    for (unsigned long i = 0; i != n; ++i)
#if defined(SLIP_STORE_ENTRIES)
        hidden(records[i].label)[0] = c;
#else
        records[i].buffer[0] = c;
#endif
    kzSlipShow(records[n & 3].label);
}
#if defined(CLEAN_COMPILER_FORMS)
// Forms the judge does not follow exactly, as they are written to pass: tokens written through
// before the sentinel after them is stored, or ended by a sentinel without a text; records sorted
// by their indices, the records staying where they are.
struct kzSlipToken {
    const char* text;
    int kind;
};
extern "C" void kzSlipTokensBeforeSentinel(unsigned long n, char c) {
    if (n > 4) return;
    kzSlipToken tokens[5];
    for (unsigned long i = 0; i < n; ++i) tokens[i] = kzSlipToken{kzSlipRecordBuffers[i], 1};
    for (unsigned long i = 0; i < n; ++i) const_cast<char*>(tokens[i].text)[0] &= ~0x20;
    tokens[n] = kzSlipToken{"end", 0};
    kzSlipShow(tokens[n].text);
}
extern "C" void kzSlipTokensWithoutText(unsigned long n, char c) {
    if (n > 4) return;
    kzSlipToken tokens[5];
    for (unsigned long i = 0; i < n; ++i) tokens[i] = kzSlipToken{kzSlipRecordBuffers[i], 1};
    tokens[n] = kzSlipToken{nullptr, 0};
    for (unsigned long i = 0; tokens[i].kind != 0; ++i) const_cast<char*>(tokens[i].text)[0] &= ~0x20;
    kzSlipShow(tokens[n].text != nullptr ? tokens[n].text : "end");
}
struct kzSlipSortItem {
    int key;
    const char* label;
    char* buffer;
};
extern "C" void kzSlipSortedByIndex(const int* keys, char c) {
    kzSlipSortItem items[4];
    unsigned char order[4];
    for (int i = 0; i < 4; ++i) {
        items[i] = kzSlipSortItem{keys[i], kzSlipIdle, kzSlipRecordBuffers[i]};
        order[i] = static_cast<unsigned char>(i);
    }
    for (int i = 1; i < 4; ++i) {
        const unsigned char x = order[i];
        int j = i;
        for (; j > 0 && items[order[j - 1]].key > items[x].key; --j) order[j] = order[j - 1];
        order[j] = x;
    }
    for (int i = 0; i < 4; ++i) items[order[i]].buffer[0] = c;
    kzSlipShow(items[order[0]].label);
}
#endif
#endif

// A local array of pointers given a constant's address at an index, then each entry a writable
// buffer's in turn (the array read by an empty asm between, so that the store at the index stays;
// or given to a callee of the object between), an entry at another index written through; a local
// array of pointers moved over itself (memmove) or copied into another (memcpy, the kernel layer's
// copy) by a count not known, an entry of the destination written through (clang calls memcpy,
// GCC copies by a loop of its own, at -Os by rep movsb). Their slips (SLIP_STORE_WRITES): an entry
// left out of those written again; the constant's address in an entry of the source.
#if defined(CLEAN_COMPILER_FORMS) || defined(SLIP_STORE_WRITES)
extern "C" {
char kzSlipWriteBuffers[8][16];
}
#if defined(SLIP_STORE_WRITES)
#define KZ_SLIP_LAST_WRITTEN 2
#define KZ_SLIP_COPIED_ENTRY hidden(reinterpret_cast<const char*>(kzSlipConstant))
#define KZ_SLIP_MOVED_TO hidden(reinterpret_cast<const char*>(kzSlipConstant))
#else
#define KZ_SLIP_LAST_WRITTEN 3
#define KZ_SLIP_COPIED_ENTRY hidden(kzSlipWriteBuffers[0])
#define KZ_SLIP_MOVED_TO kzSlipWriteBuffers[7]
#endif
extern "C" void kzSlipRewrittenRead(unsigned long k, unsigned long m, char c) {
    char* entries[4];
    entries[k & 3] = hidden(reinterpret_cast<const char*>(kzSlipConstant));
    asm volatile("" : : "r"(&entries) : "memory");
    entries[0] = kzSlipWriteBuffers[0];
    entries[1] = kzSlipWriteBuffers[1];
    entries[2] = kzSlipWriteBuffers[2];
    entries[KZ_SLIP_LAST_WRITTEN] = kzSlipWriteBuffers[3];
    entries[m & 3][0] = c;
    kzSlipShow(entries[k & 3]);
}
extern "C" void kzSlipRewrittenSeen(unsigned long k, unsigned long m, char c) {
    char* entries[4];
    entries[k & 3] = hidden(reinterpret_cast<const char*>(kzSlipConstant));
    kzSlipShowTails(entries);
    entries[0] = kzSlipWriteBuffers[0];
    entries[1] = kzSlipWriteBuffers[1];
    entries[2] = kzSlipWriteBuffers[2];
    entries[KZ_SLIP_LAST_WRITTEN] = kzSlipWriteBuffers[3];
    entries[m & 3][0] = c;
    kzSlipShowTails(entries);
}
extern "C" void kzSlipMovedEntries(unsigned long m, char c) {
    char* entries[8] = {KZ_SLIP_COPIED_ENTRY, kzSlipWriteBuffers[1], kzSlipWriteBuffers[2], kzSlipWriteBuffers[3],
                        kzSlipWriteBuffers[4], kzSlipWriteBuffers[5], kzSlipWriteBuffers[6], kzSlipWriteBuffers[7]};
    __builtin_memmove(&entries[1], &entries[0], (m & 7) * sizeof entries[0]);
    entries[1][0] = c;
    kzSlipShow(entries[m & 7]);
}
extern "C" void kzSlipCopiedEntries(unsigned long m, char c) {
    char* entries[8] = {KZ_SLIP_COPIED_ENTRY, kzSlipWriteBuffers[1], kzSlipWriteBuffers[2], kzSlipWriteBuffers[3],
                        kzSlipWriteBuffers[4], kzSlipWriteBuffers[5], kzSlipWriteBuffers[6], kzSlipWriteBuffers[7]};
    char* copies[8] = {kzSlipWriteBuffers[6], kzSlipWriteBuffers[6], kzSlipWriteBuffers[6], kzSlipWriteBuffers[6],
                       kzSlipWriteBuffers[7], kzSlipWriteBuffers[7], kzSlipWriteBuffers[7], kzSlipWriteBuffers[7]};
    __builtin_memcpy(copies, entries, (m & 7) * sizeof entries[0]);
    copies[0][0] = c;
    kzSlipShow(copies[m & 7]);
}
// The constant's address in the source's last entry, the count one entry more than the index.
extern "C" void kzSlipLayerCopiedEntries(unsigned long m, char c) {
    char* entries[8] = {kzSlipWriteBuffers[1], kzSlipWriteBuffers[2], kzSlipWriteBuffers[3], kzSlipWriteBuffers[4],
                        kzSlipWriteBuffers[5], kzSlipWriteBuffers[6], kzSlipWriteBuffers[7], KZ_SLIP_COPIED_ENTRY};
    char* copies[8] = {kzSlipWriteBuffers[6], kzSlipWriteBuffers[6], kzSlipWriteBuffers[6], kzSlipWriteBuffers[6],
                       kzSlipWriteBuffers[7], kzSlipWriteBuffers[7], kzSlipWriteBuffers[7], kzSlipWriteBuffers[7]};
    nKZKAL180_memCpy(copies, entries, (m & 7) * sizeof entries[0] + sizeof entries[0]);
    copies[7][0] = c;
}
// A local pointer into a local array of pointers moved in its slot by an index (GCC adds to the
// slot: add %rax, 0x8(%rsp,%rdi,8)), or by a callee of the object given its address (adding to it,
// or setting it from the array's address it is given), a pointer stored through it; a number in a
// slot a callee of the object adds to, the index of a store into the array; an entry written
// through. Their slips (SLIP_STORE_WRITES): the pointer stored a constant's address.
extern "C" __attribute__((noinline)) void kzSlipSeek(char*** cursor, unsigned long i) { *cursor += i & 7; }
extern "C" __attribute__((noinline)) void kzSlipSeekFrom(char*** cursor, char** base, unsigned long i) {
    *cursor = base + (i & 7);
}
extern "C" __attribute__((noinline)) void kzSlipBump(unsigned long* slot, unsigned long n) { *slot += n; }
#define KZ_SLIP_WRITE_ENTRIES                                                                                     \
    {kzSlipWriteBuffers[0], kzSlipWriteBuffers[1], kzSlipWriteBuffers[2], kzSlipWriteBuffers[3], kzSlipWriteBuffers[4], \
     kzSlipWriteBuffers[5], kzSlipWriteBuffers[6], kzSlipWriteBuffers[7]}
extern "C" void kzSlipMovedInSlot(unsigned m, unsigned long k, char c) {
    char* entries[8] = KZ_SLIP_WRITE_ENTRIES;
    char** cursors[2] = {entries, entries};
    cursors[m & 1] += k & 7;
    *cursors[0] = KZ_SLIP_MOVED_TO;
    entries[7][0] = c;
    kzSlipShow(entries[k & 7]);
}
extern "C" void kzSlipSought(unsigned long k, char c) {
    char* entries[8] = KZ_SLIP_WRITE_ENTRIES;
    char** cursor = entries;
    kzSlipSeek(&cursor, k);
    *cursor = KZ_SLIP_MOVED_TO;
    entries[3][0] = c;
    kzSlipShow(entries[k & 7]);
}
extern "C" void kzSlipSoughtFrom(unsigned long k, char c) {
    char* entries[8] = KZ_SLIP_WRITE_ENTRIES;
    char** cursor = nullptr;
    kzSlipSeekFrom(&cursor, entries, k);
    *cursor = KZ_SLIP_MOVED_TO;
    entries[3][0] = c;
    kzSlipShow(entries[k & 7]);
}
extern "C" void kzSlipBumpedIndex(unsigned long n, char c) {
    char* entries[8] = KZ_SLIP_WRITE_ENTRIES;
    unsigned long at = 0;
    kzSlipBump(&at, n);
    entries[at] = KZ_SLIP_MOVED_TO;
    entries[1][0] = c;
    kzSlipShow(entries[2]);
}
// A table of pointers in a constant section walked down from one past its end, the address named by
// what follows it there (a local table's address is the section's offset), each entry written
// through; and one walked up from the end of the object before it. Clean: the table holds writable
// buffers' addresses; their slips (SLIP_STORE_WRITES): string literals' (the objects beside each
// table hold them too, so that a walk that read them would be refused in the clean object).
namespace {
#if defined(SLIP_STORE_WRITES)
const char* const kzSlipWalkedEntries[6] = {"a", "b", "c", "d", "e", "f"};
#else
char* const kzSlipWalkedEntries[6] = {kzSlipWriteBuffers[0], kzSlipWriteBuffers[1], kzSlipWriteBuffers[2],
                                      kzSlipWriteBuffers[3], kzSlipWriteBuffers[4], kzSlipWriteBuffers[5]};
#endif
const char* const kzSlipWalkedBeside[2] = {"g", "h"};
}  // namespace
// (The pointer seen by an empty asm on each turn: clang would write each entry apart.)
extern "C" void kzSlipWalkedDown(char c) {
    for (auto p = kzSlipWalkedEntries + 6; p != kzSlipWalkedEntries;) {
        asm("" : "+r"(p));
        --p;
        hidden(*p)[0] = c;
        kzSlipShow(kzSlipWalkedBeside[0]);
    }
}
#endif

// Pointers passed on the stack: a seventh argument written through by the callee (given on by a tail
// call that passes its own on too), an eighth written through at an index; a structure passed by
// value (in memory: over 16 bytes) whose buffer's field the callee writes through, beside a string
// literal's field (GCC's -Os copies the structure into the stack arguments by rep movsl); and a
// pointer stored into the callee's own copy at an index not known, an entry then written through.
// Clean (CLEAN_COMPILER_FORMS): a writable buffer's address given there; the slips
// (SLIP_STORE_ARGUMENTS), a constant's.
#if defined(CLEAN_COMPILER_FORMS) || defined(SLIP_STORE_ARGUMENTS)
extern "C" {
char kzSlipArgumentBuffers[8][16];
}
#if defined(SLIP_STORE_ARGUMENTS)
#define KZ_SLIP_ARGUMENT(k) hidden(reinterpret_cast<const char*>(kzSlipConstant))
#else
#define KZ_SLIP_ARGUMENT(k) kzSlipArgumentBuffers[(k) & 7]
#endif
struct kzSlipLabelledBuffer {
    const char* label;
    char* buf;
    long a, b;
};
struct kzSlipPointers {
    char* entry[4];
};
extern "C" __attribute__((noinline)) void kzSlipPutSeventh(long a, long b, long d, long e, long f, long g, char* at, char v) {
    asm volatile("" : : "r"(a), "r"(b), "r"(d), "r"(e), "r"(f), "r"(g));
    at[0] = v;
}
extern "C" void kzSlipSeventhCaller(long k, char c) {
    kzSlipPutSeventh(k, k + 1, k + 2, k + 3, k + 4, k + 5, KZ_SLIP_ARGUMENT(k), c);
}
extern "C" __attribute__((noinline)) void kzSlipPassSeventh(long a, long b, long d, long e, long f, long g, char* at, char v) {
    kzSlipPutSeventh(a, b, d, e, f, g, at, v);
}
extern "C" void kzSlipPassedCaller(long k, char c) {
    kzSlipPassSeventh(k, k + 1, k + 2, k + 3, k + 4, k + 5, KZ_SLIP_ARGUMENT(k), c);
}
extern "C" __attribute__((noinline)) void kzSlipPutEighth(long a, long b, long d, long e, long f, long g, long h, char* at) {
    asm volatile("" : : "r"(a), "r"(b), "r"(d), "r"(e), "r"(f), "r"(g));
    at[h & 7] = 0;
}
extern "C" void kzSlipEighthCaller(long k) { kzSlipPutEighth(k, k + 1, k + 2, k + 3, k + 4, k + 5, k, KZ_SLIP_ARGUMENT(k)); }
extern "C" __attribute__((noinline)) void kzSlipThroughField(kzSlipLabelledBuffer r, char c) { r.buf[r.a & 3] = c; }
extern "C" void kzSlipFieldCaller(long k, char c) {
    kzSlipLabelledBuffer r = {"label", KZ_SLIP_ARGUMENT(k), k, k + 1};
    kzSlipThroughField(r, c);
}
extern "C" __attribute__((noinline)) void kzSlipThroughEntry(kzSlipPointers s, char c) { s.entry[2][0] = c; }
extern "C" void kzSlipPointersCaller(unsigned long k, char c) {
    kzSlipPointers s = {{kzSlipArgumentBuffers[0], kzSlipArgumentBuffers[1], KZ_SLIP_ARGUMENT(k), const_cast<char*>("label")}};
    kzSlipThroughEntry(s, c);
}
extern "C" __attribute__((noinline)) void kzSlipIndexedCopy(kzSlipPointers s, unsigned long i, char c) {
    s.entry[i] = KZ_SLIP_ARGUMENT(i);
    s.entry[2][0] = c;
    kzSlipShow(s.entry[1]);
}
#endif

// Conditions at 64 bits of values whose high half is known, and names chosen by more conditions
// than a switch and a loop between leave room for, as the compilers write them. Clean
// (CLEAN_COMPILER_FORMS), with a mode of `unsigned long` (the kernel's flags) and, where the form
// is new, of `unsigned`: a label chosen by a bit of the mode that GCC masks in 32 bits and tests
// again in 64 (of its copy, or its spill: cmpq $0), a loop between; the rewrite of a condition made
// again on the paths of another ("Not exact" in docs/kernel-object.md: the condition in a bool),
// past a switch of four arms, one of three whose names conditional moves choose, and a loop
// choosing by them; three names, each chosen by its own condition, with a loop and a switch of
// three arms between, in either order, and with two loops; four so. The slips (SLIP_STORE_WIDE_CONDITIONS)
// write the label where its condition does not hold.
#if defined(CLEAN_COMPILER_FORMS) || defined(SLIP_STORE_WIDE_CONDITIONS)
#if defined(SLIP_STORE_WIDE_CONDITIONS)
#define KZ_SLIP_WIDE_LABELLED(held) (!(held))
#else
#define KZ_SLIP_WIDE_LABELLED(held) (held)
#endif
// (It reads the text, and keeps every register: GCC keeps values in them across the call.)
extern "C" __attribute__((noinline)) void kzSlipShowLast(const char* text) { asm volatile("" : : "r"(text) : "memory"); }
namespace {
template <typename Mode>
__attribute__((always_inline)) inline void maskedWide(Mode m, unsigned count, char c) {
    char buffer[16];
    const char* label = "lit";
    if (m & 4) {
        kzSlipFill(buffer);
        label = buffer;
    }
    for (unsigned k = 0; k < count; ++k) kzSlipShow(k & 1 ? "odd" : "even");
    if (KZ_SLIP_WIDE_LABELLED(m & 4)) hidden(label)[1] = c;
    kzSlipShow(label);
}
template <typename Mode>
__attribute__((always_inline)) inline void movesThree(unsigned n, Mode m, unsigned count, char c) {
    const bool labelled = (m & 4) != 0;
    const char* name = n ? kzSlipLabel : "none";
    const char* label = labelled ? kzSlipLabel + 8 : "lit";
    switch (count % 3) {
        case 0:
            kzSlipShow("a");
            break;
        case 1:
            kzSlipShow(label);
            break;
        default:
            nKZKAL100_printToDebugger("c");
    }
    if (n != 0) hidden(name)[0] = c;
    if (KZ_SLIP_WIDE_LABELLED(labelled)) hidden(label)[1] = c;
    kzSlipShow(name);
}
template <typename Mode>
__attribute__((always_inline)) inline void movesInLoop(unsigned n, Mode m, unsigned count, char c) {
    const bool labelled = (m & 4) != 0;
    const char* name = n ? kzSlipLabel : "none";
    const char* label = labelled ? kzSlipLabel + 8 : "lit";
    for (unsigned k = 0; k < count; ++k) kzSlipShow((k & m) & 2 ? label : "even");
    if (n != 0) hidden(name)[0] = c;
    if (KZ_SLIP_WIDE_LABELLED(labelled)) hidden(label)[1] = c;
    kzSlipShow(name);
}
// Three names by three conditions (a count, a bit of the mode, a size), `between` between.
template <typename Mode, typename Between>
__attribute__((always_inline)) inline void threeNames(unsigned n, Mode m, unsigned long size, char c, Between between) {
    char buffer[16], other[16], third[16];
    const char* name = "none";
    const char* label = "lit";
    const char* tag = "tag";
    if (n != 0) {
        kzSlipFill(buffer);
        name = buffer;
    }
    if (m & 4) {
        kzSlipFill(other);
        label = other;
    }
    if (size > 16) {
        kzSlipFill(third);
        tag = third;
    }
    between();
    if (n != 0) hidden(name)[0] = c;
    if (KZ_SLIP_WIDE_LABELLED(m & 4)) hidden(label)[1] = c;
    if (size > 16) hidden(tag)[2] = c;
    kzSlipShow(name);
    kzSlipShow(label);
    kzSlipShow(tag);
}
__attribute__((always_inline)) inline void loopBetween(unsigned count) {
    for (unsigned k = 0; k < count; ++k) kzSlipShow(k & 1 ? "odd" : "even");
}
__attribute__((always_inline)) inline void switchBetween(unsigned count) {
    switch (count % 3) {
        case 0:
            kzSlipShow("a");
            break;
        case 1:
            kzSlipShowLast("b");
            break;
        default:
            nKZKAL100_printToDebugger("c");
    }
}
template <typename Mode>
__attribute__((always_inline)) inline void loopThenSwitch(unsigned n, Mode m, unsigned long size, unsigned count, char c) {
    threeNames(n, m, size, c, [&]() __attribute__((always_inline)) {
        loopBetween(count);
        switchBetween(count);
    });
}
template <typename Mode>
__attribute__((always_inline)) inline void switchThenLoop(unsigned n, Mode m, unsigned long size, unsigned count, char c) {
    threeNames(n, m, size, c, [&]() __attribute__((always_inline)) {
        switchBetween(count);
        loopBetween(count);
    });
}
template <typename Mode>
__attribute__((always_inline)) inline void twoLoops(unsigned n, Mode m, unsigned long size, unsigned count, char c) {
    threeNames(n, m, size, c, [&]() __attribute__((always_inline)) {
        loopBetween(count);
        switchBetween(count);
        for (unsigned k = 0; k < count; k += 2) kzSlipShowLast(k & 2 ? "x" : "y");
    });
}
// Four names by four conditions (a count, a bit of the mode, a size, a number below 100), each
// written and shown in turn, with a loop that shows one text (GCC -O3 calls a copy of the
// function made for it, which leaves the frame addresses the paths before the loop chose in their
// registers) and a switch between.
// (A buffer filled where its condition holds, else a literal.)
__attribute__((always_inline)) inline const char* filledIf(bool held, char* buffer, const char* literal) {
    if (!held) return literal;
    kzSlipFill(buffer);
    return buffer;
}
template <typename Mode>
__attribute__((always_inline)) inline void fourNames(unsigned n, Mode m, unsigned long size, unsigned r, unsigned count,
                                                     char c) {
    char buffer[16], other[16], third[16], fourth[16];
    const char* const name = filledIf(n != 0, buffer, "none");
    const char* const label = filledIf((m & 4) != 0, other, "lit");
    const char* const tag = filledIf(size > 16, third, "tag");
    const char* const last = filledIf(r < 100, fourth, "fourth");
    for (unsigned k = 0; k < count; ++k) kzSlipShow("same");
    switchBetween(count);
    if (n != 0) hidden(name)[0] = c;
    kzSlipShow(name);
    if (KZ_SLIP_WIDE_LABELLED(m & 4)) hidden(label)[1] = c;
    kzSlipShow(label);
    if (size > 16) hidden(tag)[2] = c;
    kzSlipShow(tag);
    if (r < 100) hidden(last)[3] = c;
    kzSlipShow(last);
}
}  // namespace
extern "C" void kzSlipWideMasked(unsigned long m, unsigned count, char c) { maskedWide(m, count, c); }
extern "C" void kzSlipFourNames(unsigned n, unsigned long m, unsigned long size, unsigned r, unsigned count, char c) {
    fourNames(n, m, size, r, count, c);
}
extern "C" void kzSlipWideSwitchedFour(unsigned n, unsigned long m, unsigned count, char c) { switchedFour(n, m, count, c); }
extern "C" void kzSlipWideMovesThree(unsigned n, unsigned long m, unsigned count, char c) { movesThree(n, m, count, c); }
extern "C" void kzSlipWideMovesInLoop(unsigned n, unsigned long m, unsigned count, char c) { movesInLoop(n, m, count, c); }
extern "C" void kzSlipThreeNames(unsigned n, unsigned long m, unsigned long size, unsigned count, char c) {
    loopThenSwitch(n, m, size, count, c);
}
extern "C" void kzSlipThreeNamesSwitchFirst(unsigned n, unsigned long m, unsigned long size, unsigned count, char c) {
    switchThenLoop(n, m, size, count, c);
}
extern "C" void kzSlipThreeNamesTwoLoops(unsigned n, unsigned long m, unsigned long size, unsigned count, char c) {
    twoLoops(n, m, size, count, c);
}
#if defined(CLEAN_COMPILER_FORMS)
extern "C" void kzSlipThreeNamesNarrow(unsigned n, unsigned m, unsigned long size, unsigned count, char c) {
    loopThenSwitch(n, m, size, count, c);
}
extern "C" void kzSlipThreeNamesSwitchFirstNarrow(unsigned n, unsigned m, unsigned long size, unsigned count, char c) {
    switchThenLoop(n, m, size, count, c);
}
extern "C" void kzSlipThreeNamesTwoLoopsNarrow(unsigned n, unsigned m, unsigned long size, unsigned count, char c) {
    twoLoops(n, m, size, count, c);
}
extern "C" void kzSlipMovesThreeNarrow(unsigned n, unsigned m, unsigned count, char c) { movesThree(n, m, count, c); }
extern "C" void kzSlipMovesInLoopNarrow(unsigned n, unsigned m, unsigned count, char c) { movesInLoop(n, m, count, c); }
#endif
#endif

// Pointers the walks must follow where they move: an object's pointers walked up by a loop past its
// end into a table beside it, read through on each turn; a structure passed by value written at an
// index of either sign (a remainder by a number not a power of two, made by multiplying by its
// reciprocal; a difference of two arguments; a sign; an index found below 0), an entry then written
// through; a local array given a
// constant's address at an index, then written whole again from its initialiser among the
// constants (GCC's and clang's -Os copy it by rep movs) and read at another index. Clean
// (CLEAN_COMPILER_FORMS): the object walked to its own end (compared unequal, or below it), or by
// an index bounded by its count; a writable buffer's address stored at the index; every entry
// written again with writable buffers' addresses. The slips (SLIP_STORE_MOVED): the walk on into a table of string literals; a
// constant's address stored at the index; the initialiser copied again with a string literal's
// address in it.
#if defined(CLEAN_COMPILER_FORMS) || defined(SLIP_STORE_MOVED)
extern "C" {
char kzSlipMovedBuffers[12][16];
}
extern "C" char* const kzSlipMovedBefore[2] = {kzSlipMovedBuffers[0], kzSlipMovedBuffers[1]};
#if defined(SLIP_STORE_MOVED)
#define KZ_SLIP_MOVED(k) hidden(reinterpret_cast<const char*>(kzSlipConstant))
extern "C" const char* const kzSlipMovedLiterals[2] = {"a", "b"};
// (Its end hidden: a compiler takes pointers into two objects for never equal.)
extern "C" void kzSlipWalkedPast(char c) {
    char* const* const end = reinterpret_cast<char* const*>(hidden(reinterpret_cast<const void*>(kzSlipMovedLiterals + 2)));
    for (char* const* entry = kzSlipMovedBefore; entry != end; ++entry) (*entry)[0] = c;
}
#else
#define KZ_SLIP_MOVED(k) kzSlipMovedBuffers[(k) % 12]
extern "C" char* const kzSlipMovedEntries8[8] = {kzSlipMovedBuffers[2], kzSlipMovedBuffers[3], kzSlipMovedBuffers[4],
                                                 kzSlipMovedBuffers[5], kzSlipMovedBuffers[6], kzSlipMovedBuffers[7],
                                                 kzSlipMovedBuffers[8], kzSlipMovedBuffers[9]};
extern "C" void kzSlipWalkedToEnd(char c) {
    for (char* const* entry = kzSlipMovedEntries8; entry != kzSlipMovedEntries8 + 8; ++entry) (*entry)[0] = c;
}
extern "C" void kzSlipWalkedBelowEnd(unsigned long k, char c) {
    for (char* const* entry = kzSlipMovedEntries8 + (k & 1); entry < kzSlipMovedEntries8 + 8; entry += 2) (*entry)[0] = c;
}
// (A count of entries bounded by the table's too: "Not exact" in docs/kernel-object.md.)
extern "C" void kzSlipCountedEntries(unsigned long n, char c) {
    for (unsigned long i = 0; i < n && i < 8; ++i) kzSlipMovedEntries8[i][1] = c;
}
// A table of writable buffers' addresses after one of string literals (clang lays them out so),
// chosen by an index compared with its count first, or by a difference compared so: neither a
// remainder nor a difference alone, of either sign, which reaches the objects before the table
// ("Not exact" in docs/kernel-object.md).
extern "C" const char* const kzSlipOrderedLabels[2] = {"a", "b"};
extern "C" char* const kzSlipOrderedBuffers[6] = {kzSlipMovedBuffers[2], kzSlipMovedBuffers[3], kzSlipMovedBuffers[4],
                                                  kzSlipMovedBuffers[5], kzSlipMovedBuffers[6], kzSlipMovedBuffers[7]};
extern "C" void kzSlipIndexCompared(unsigned long k, char c) {
    if (k >= 6) return;
    kzSlipOrderedBuffers[k][0] = c;
}
extern "C" void kzSlipDifferenceCompared(unsigned long a, unsigned long b, char c) {
    if (a - b >= 6) return;
    kzSlipOrderedBuffers[a - b][0] = c;
}
#endif
struct kzSlipSix {
    char* entry[6];
};
extern "C" __attribute__((noinline)) void kzSlipRemainderArgument(kzSlipSix s, unsigned long k, char c) {
    s.entry[k % 6] = KZ_SLIP_MOVED(k);
    s.entry[5][0] = c;
}
extern "C" __attribute__((noinline)) void kzSlipDifferenceArgument(kzSlipSix s, unsigned long i, unsigned long j, char c) {
    s.entry[i - j] = KZ_SLIP_MOVED(i);
    s.entry[5][0] = c;
}
extern "C" __attribute__((noinline)) void kzSlipSignArgument(kzSlipSix s, long k, char c) {
    s.entry[5 + (k >> 63)] = KZ_SLIP_MOVED(k);
    s.entry[4][0] = c;
}
extern "C" __attribute__((noinline)) void kzSlipNegativeArgument(kzSlipSix s, long k, char c) {
    if (k < 0) s.entry[5 + k] = KZ_SLIP_MOVED(k);
    s.entry[4][0] = c;
}
extern "C" void kzSlipSixCaller(unsigned long k, char c) {
    kzSlipSix s = {{kzSlipMovedBuffers[0], kzSlipMovedBuffers[1], kzSlipMovedBuffers[2], kzSlipMovedBuffers[3],
                    kzSlipMovedBuffers[4], kzSlipMovedBuffers[5]}};
    kzSlipRemainderArgument(s, k, c);
    kzSlipDifferenceArgument(s, k, k >> 3, c);
    kzSlipSignArgument(s, long(k), c);
    kzSlipNegativeArgument(s, long(k), c);
}
struct kzSlipFour {
    char* entry[4];
};
struct kzSlipEight {
    char* entry[8];
};
extern "C" void kzSlipRefilled(unsigned long k, unsigned long m, char c) {
    kzSlipFour a = {{kzSlipMovedBuffers[0], kzSlipMovedBuffers[1], kzSlipMovedBuffers[2], kzSlipMovedBuffers[3]}};
    a.entry[k & 3] = hidden(reinterpret_cast<const char*>(kzSlipConstant));
    kzSlipShowTails(a.entry);
    a = kzSlipFour{{kzSlipMovedBuffers[4], kzSlipMovedBuffers[5], kzSlipMovedBuffers[6], KZ_SLIP_MOVED(7)}};
    a.entry[m & 3][0] = c;
    kzSlipShowTails(a.entry);
}
extern "C" void kzSlipRefilledEight(unsigned long k, unsigned long m, char c) {
    kzSlipEight a = {{kzSlipMovedBuffers[0], kzSlipMovedBuffers[1], kzSlipMovedBuffers[2], kzSlipMovedBuffers[3],
                      kzSlipMovedBuffers[4], kzSlipMovedBuffers[5], kzSlipMovedBuffers[6], kzSlipMovedBuffers[7]}};
    a.entry[k & 7] = hidden(reinterpret_cast<const char*>(kzSlipConstant));
    kzSlipShowTails(a.entry);
    a = kzSlipEight{{kzSlipMovedBuffers[4], kzSlipMovedBuffers[5], kzSlipMovedBuffers[6], kzSlipMovedBuffers[0],
                     kzSlipMovedBuffers[1], kzSlipMovedBuffers[2], kzSlipMovedBuffers[3], KZ_SLIP_MOVED(11)}};
    a.entry[m & 7][0] = c;
    kzSlipShowTails(a.entry);
}
#endif

// Constant tables of records, a counter in each beside a label or a function (16, 24 and 40 bytes),
// the counter of the entry an index chooses incremented: an unsigned (GCC: mov %edi, %edi; clang: mov
// %edi, %eax), a byte (clang takes the caller's zero extension: mov %edi, %eax), a mask, an unsigned's
// remainder by 3 or 5 (GCC and clang multiply by its reciprocal, GCC's -Os divides), an unsigned
// below a count larger than the table's. The index's bounds reach past the table's end: the counter
// is read at its places, at the entry's size (shl $4; lea (%rdi,%rdi,2) then scale 8; imul $0x28
// under -Os), never the label or the function beside it. Clean (CLEAN_COMPILER_FORMS): every
// counter a writable one; the slips (SLIP_STORE_INDEXED): the last record's a constant's address.
#if defined(CLEAN_COMPILER_FORMS) || defined(SLIP_STORE_INDEXED) || defined(SLIP_STORE_COUNTED)
extern "C" {
long kzSlipIndexedCounts[14];
long kzSlipIndexedLast[4] = {1, 2, 3, 4};
}
#if defined(SLIP_STORE_INDEXED) || defined(SLIP_STORE_COUNTED)
static const long kzSlipIndexedFixed = 5;
#define KZ_SLIP_FIXED_COUNTER const_cast<long*>(&kzSlipIndexedFixed)
#endif
#if defined(SLIP_STORE_INDEXED)
#define KZ_SLIP_LAST_COUNTER(k) KZ_SLIP_FIXED_COUNTER
#else
#define KZ_SLIP_LAST_COUNTER(k) &kzSlipIndexedLast[k]
#endif
#if defined(SLIP_STORE_COUNTED)
#define KZ_SLIP_COUNTED_LAST KZ_SLIP_FIXED_COUNTER
#else
#define KZ_SLIP_COUNTED_LAST &kzSlipIndexedLast[0]
#endif
extern "C" void kzSlipCountedStep() {}
struct kzSlipLabelCount {
    const char* label;
    long* counter;
};
struct kzSlipRunTally {
    void (*run)();
    long* tally;
};
struct kzSlipLabelRun {
    const char* label;
    long* counter;
    void (*run)();
};
struct kzSlipLabelRunWide {
    const char* label;
    void (*run)();
    long* counter;
    const char* unit;
    long limit;
};
// Each table alone in a section of its own: the places an index of 32 bits, a byte or a mask may
// take past its end lie outside it.
#define KZ_SLIP_ALONE(name) __attribute__((section(".rodata.kzSlipIndexed" name)))
extern "C" KZ_SLIP_ALONE("Labels") const kzSlipLabelCount kzSlipLabelCounts[3] = {
    {"first", &kzSlipIndexedCounts[0]}, {"second", &kzSlipIndexedCounts[1]}, {"third", KZ_SLIP_LAST_COUNTER(0)}};
extern "C" KZ_SLIP_ALONE("Runs") const kzSlipRunTally kzSlipRunTallies[3] = {
    {kzSlipCountedStep, &kzSlipIndexedCounts[2]}, {kzSlipCountedStep, &kzSlipIndexedCounts[3]},
    {kzSlipCountedStep, KZ_SLIP_LAST_COUNTER(1)}};
extern "C" KZ_SLIP_ALONE("Records") const kzSlipLabelRun kzSlipLabelRuns[3] = {
    {"first", &kzSlipIndexedCounts[4], kzSlipCountedStep},
    {"second", &kzSlipIndexedCounts[5], kzSlipCountedStep},
    {"third", KZ_SLIP_LAST_COUNTER(2), kzSlipCountedStep}};
extern "C" KZ_SLIP_ALONE("Wide") const kzSlipLabelRunWide kzSlipLabelRunsWide[5] = {
    {"first", kzSlipCountedStep, &kzSlipIndexedCounts[6], "ms", 1},
    {"second", kzSlipCountedStep, &kzSlipIndexedCounts[7], "ms", 2},
    {"third", kzSlipCountedStep, &kzSlipIndexedCounts[8], "ms", 3},
    {"fourth", kzSlipCountedStep, &kzSlipIndexedCounts[9], "ms", 4},
    {"fifth", kzSlipCountedStep, KZ_SLIP_LAST_COUNTER(3), "ms", 5}};
// NAME, the index's type, when the counter is incremented, the entry's counter.
#define KZ_SLIP_INDEXED(name, Index, when, counter) \
    extern "C" void name(Index i) {                 \
        if (when) ++*counter;                       \
    }
KZ_SLIP_INDEXED(kzSlipLabelAtIndex, unsigned, true, kzSlipLabelCounts[i].counter)
KZ_SLIP_INDEXED(kzSlipLabelAtMask, unsigned long, true, kzSlipLabelCounts[i & 7].counter)
KZ_SLIP_INDEXED(kzSlipRunAtByte, unsigned char, true, kzSlipRunTallies[i].tally)
KZ_SLIP_INDEXED(kzSlipRunAtThird, unsigned, true, kzSlipRunTallies[i % 3].tally)
KZ_SLIP_INDEXED(kzSlipRunBelowCount, unsigned, i < 8, kzSlipRunTallies[i].tally)
KZ_SLIP_INDEXED(kzSlipRecordAtIndex, unsigned, true, kzSlipLabelRuns[i].counter)
KZ_SLIP_INDEXED(kzSlipRecordAtThird, unsigned, true, kzSlipLabelRuns[i % 3].counter)
KZ_SLIP_INDEXED(kzSlipWideAtIndex, unsigned, true, kzSlipLabelRunsWide[i].counter)
KZ_SLIP_INDEXED(kzSlipWideAtLowByte, unsigned long, true, kzSlipLabelRunsWide[i & 0xff].counter)
KZ_SLIP_INDEXED(kzSlipWideAtFifth, unsigned, true, kzSlipLabelRunsWide[i % 5].counter)
// A table between two others in its section, whose string literals' addresses lie at the first's
// counters' places past its end (GCC lays the three out in the reverse order, clang in this one):
// an unsigned, a byte or an int compared with the count at its own width (cmp $2, %edi, then mov
// %edi, %eax or movslq; cmp $2, %dil, then movzbl) keeps within the first. Their slips
// (SLIP_STORE_COUNTED, apart: a check names ten findings at most): the last record's counter a
// constant's address.
extern "C" KZ_SLIP_ALONE("Counted") const char* const kzSlipCountedBefore[6] = {"a", "b", "c", "d", "e", "f"};
extern "C" KZ_SLIP_ALONE("Counted") const kzSlipLabelCount kzSlipCountedLabels[3] = {
    {"first", &kzSlipIndexedCounts[10]}, {"second", &kzSlipIndexedCounts[11]}, {"third", KZ_SLIP_COUNTED_LAST}};
extern "C" KZ_SLIP_ALONE("Counted") const char* const kzSlipCountedAfter[6] = {"a", "b", "c", "d", "e", "f"};
KZ_SLIP_INDEXED(kzSlipLabelBelowCount, unsigned, i < 3, kzSlipCountedLabels[i].counter)
KZ_SLIP_INDEXED(kzSlipLabelByteBelowCount, unsigned char, i < 3, kzSlipCountedLabels[i].counter)
KZ_SLIP_INDEXED(kzSlipLabelSignedBelowCount, int, i >= 0 && i < 3, kzSlipCountedLabels[i].counter)
#undef KZ_SLIP_INDEXED
// A record's counter and name read on both sides of a call, by an unsigned: clang shifts the index
// by 3 once, keeps it across the call and reads each field with it as base and index (mov
// kzSlipNamedRuns+0x10(%rax,%rax,2)), at the record's 24 bytes; never the function or the name
// beside the counter. Its slip (SLIP_STORE_COUNTED): the last record's counter a constant's address.
struct kzSlipNamedRun {
    void (*run)();
    const char* name;
    long* counter;
};
extern "C" KZ_SLIP_ALONE("Named") const kzSlipNamedRun kzSlipNamedRuns[3] = {
    {kzSlipCountedStep, "first", &kzSlipIndexedCounts[12]},
    {kzSlipCountedStep, "second", &kzSlipIndexedCounts[13]},
    {kzSlipCountedStep, "third", KZ_SLIP_COUNTED_LAST}};
extern "C" __attribute__((noinline)) void kzSlipNamedShow(const char* name) { asm volatile("" : : "r"(name) : "memory"); }
extern "C" void kzSlipNamedAtIndex(unsigned i) {
    ++*kzSlipNamedRuns[i].counter;
    kzSlipNamedShow(kzSlipNamedRuns[i].name);
    ++*kzSlipNamedRuns[i].counter;
}
#undef KZ_SLIP_ALONE
#endif
