// The symbols' family: kinds of symbol, where they lie, the names the driver defines, and its
// undefined symbols with and without a kernel's exports.
#include "tests/objectCheck/objects.h"
#include "tools/objectCheck/allowed.h"

namespace objcheck::testing {
namespace {

// What a declaration lets a function write through, as the compiler reads it: pointers and
// references to what is not const, in the register each takes; function pointers, pointers to
// const (a const pointer among them) and numbers not; floating point in no integer register; a
// 128-bit integer in two, or whole on the stack; past the sixth register, on the stack; a variadic
// function's unnamed arguments anywhere left.
constexpr bool written(WrittenArguments got, uint8_t registers, bool stack) {
    return got.registers == registers && got.stack == stack;
}
static_assert(written(writtenArguments<void()>(), 0, false));
static_assert(written(writtenArguments<void(int, char*, const char*, int&, const int&, double, void (*)(int), char**)>(),
                      0b001010, true));
static_assert(written(writtenArguments<int(const char* const*, const char**, void* const, volatile int*)>(), 0b1110,
                      false));
static_assert(written(writtenArguments<void(long, long, long, long, long, __int128, char*)>(), 0b100000, false));
static_assert(written(writtenArguments<void(__int128, __int128, __int128, char*)>(), 0, true));
static_assert(written(writtenArguments<int(const char*, ...)>(), 0b111110, true));
static_assert(written(writtenArguments<void(char*) noexcept>(), 0b1, false));
static_assert(written(writtenArguments<void(int&&, const int&&, void (&)(int), const __int128&, __int128&)>(), 0b10001,
                      false));
// How many bytes a write through each covers: the size of the type pointed to, none for void or an
// incomplete type; where the declaration names a count of bytes for a pointer (by position), the
// pointer's register and the count's, by the registers they take; none for a pointer to const.
struct kzIncomplete;
constexpr WrittenArguments kSized = writtenArguments<void(void*, short*, kzIncomplete*, long&, char*, unsigned long)>(4, 5);
static_assert(kSized.bytes[0] == 0 && kSized.bytes[1] == 2 && kSized.bytes[2] == 0 && kSized.bytes[3] == 8 &&
              kSized.bytes[4] == 1);
static_assert(kSized.counted == 4 && kSized.countIn == 5);
static_assert(writtenArguments<void(double, char*, int, unsigned long)>(1, 3).counted == 0 &&
              writtenArguments<void(double, char*, int, unsigned long)>(1, 3).countIn == 2);
static_assert(writtenArguments<void(const char*, unsigned long)>(0, 1).counted == -1 &&
              writtenArguments<void(const char*, unsigned long)>(0, 1).countIn == -1);

// The kernel layer's table, read for a few functions whose masks are typed here from their
// declarations (kal/include/kzkal/): the list's users find each by name, and nothing else.
TEST(Symbols, TheKernelLayersFunctionsSayWhatTheyWriteThrough) {
    const struct {
        const char* name;
        uint8_t registers;  // %rdi, %rsi, %rdx, %rcx, %r8, %r9 from bit 0
    } cases[] = {
        {"nKZKAL100_printToDebugger", 0},              // (const char* line)
        {"nKZKAL100_vsnPrintf", 0b1001},               // (char* buffer, size_t, const char* format, va_list)
        {"nKZKAL180_memCpy", 0b1},                     // (void* destination, const void* source, size_t)
        {"nKZKAL180_memMove", 0b1},                    // (void* destination, const void* source, size_t)
        {"nKZKAL240_memSet", 0b1},                     // (void* destination, int, size_t)
        {"nKZKAL100_memoryRead32", 0},                 // (const void* address)
        {"nKZKAL100_memoryWrite32", 0b1},              // (void* address, uint32_t)
        {"nKZKAL100_getTimeOfDay", 0b11},              // (uint32_t* seconds, uint32_t* microseconds)
        {"nKZKAL100_pciConfigRead16", 0b101},          // (void* pci, uint32_t offset, uint16_t* value)
        {"nKZKAL100_pciConfigWrite16", 0b1},           // (void* pci, uint32_t offset, uint16_t value)
        {"nKZKAL100_replicateInboundIOControlBuffer", 0b1},   // (void* destination, uint64_t, uint32_t)
        {"nKZKAL100_replicateOutboundIOControlBuffer", 0},    // (uint64_t, const void* source, uint32_t)
        {"nKZKAL250_halt", 0},                         // (const char*, const char*, uint32_t, const char*)
        {"nKZKAL240_registerDeviceInterface", 0b10011},  // (void*, void*, const char*, uint32_t, void*)
        {"nKZKAL100_createDPC", 0b10},                 // (void (*function)(void*), void* context)
        {"nKZKAL200_registerProperty", 0b10},          // (uint32_t, void* owner, const char*, const void*, uint32_t)
        {"nKZKAL100_waitForSingleUseEventTimeout", 0b1},  // (tSingleUseEvent*, uint32_t, const tTimeoutCallback*)
        {"nKZKAL100_getPageSize", 0},                  // (void)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KernelLayerFunction* function = kernelLayerFunction(c.name);
        ASSERT_NE(function, nullptr);
        EXPECT_STREQ(function->name, c.name);
        EXPECT_EQ(function->written.registers, c.registers);
    }
    // A count of bytes written, where the header names one (`size` after `destination` or
    // `buffer`): the argument written through and the argument of the count.
    const struct {
        const char* name;
        int counted, countIn;
    } counts[] = {
        {"nKZKAL100_vsnPrintf", 0, 1},  // (char* buffer, size_t size, ...)
        {"nKZKAL100_replicateInboundIOControlBuffer", 0, 2},  // (void* destination, uint64_t, uint32_t size)
        {"nKZKAL240_memSet", 0, 2},  // (void* destination, int, size_t size)
        {"nKZKAL100_replicateOutboundIOControlBuffer", -1, -1},  // (uint64_t, const void* source, uint32_t size)
        {"nKZKAL100_pciConfigRead16", -1, -1},  // (void* pci, uint32_t offset, uint16_t* value)
    };
    for (const auto& c : counts) {
        SCOPED_TRACE(c.name);
        const KernelLayerFunction* function = kernelLayerFunction(c.name);
        ASSERT_NE(function, nullptr);
        EXPECT_EQ(function->written.counted, c.counted);
        EXPECT_EQ(function->written.countIn, c.countIn);
    }
    EXPECT_EQ(kernelLayerFunction("nKZKAL100_pciConfigRead16")->written.bytes[2], 2u);
    // None takes an argument it may write through on the stack.
    for (size_t i = 0; i < kKernelLayerFunctionCount; ++i) EXPECT_FALSE(kKernelLayerFunctions[i].written.stack) << i;
    for (const char* other : {"memcpy", "nKZKAL100_", "nKZKAL100_mallocs", ""})
        EXPECT_EQ(kernelLayerFunction(other), nullptr) << other;
}

TEST(Symbols, KindsPlacesAndNamesRefused) {
    Objects objects;
    expectRefused(objects, checkSymbols, {
        {".comm kzShared, 4, 4", Kind::kSymbolType, "kzShared (COMMON, GLOBAL): a common symbol"},
        {".globl kzPicked\n .type kzPicked, @gnu_indirect_function\n kzPicked: ret", Kind::kSymbolType,
         "kzPicked (IFUNC, GLOBAL): an indirect function"},
        {".section .tbss, \"awT\", @nobits\n .type kzCount, @tls_object\n kzCount: .zero 4", Kind::kSymbolType,
         "kzCount (TLS, LOCAL): thread-local storage"},
        {".data\n .type kzInData, @function\n kzInData: ret", Kind::kMisplaced, "kzInData in .data"},
        {".text\n .type kzInCode, @object\n kzInCode: .long 1", Kind::kMisplaced, "kzInCode in .text"},
        {".globl nKZKAL100_malloc\n .type nKZKAL100_malloc, @function\n nKZKAL100_malloc: ret", Kind::kDefinedName,
         "nKZKAL100_malloc: a kernel-layer function defined inside the driver"},
        {".globl memcpy\n .type memcpy, @function\n memcpy: ret", Kind::kDefinedName,
         "memcpy: a name the kernel exports"},
        {".globl nKZKAL999_nothing\n .type nKZKAL999_nothing, @function\n nKZKAL999_nothing: ret", Kind::kDefinedName,
         "nKZKAL999_nothing: a name outside the driver's own"},
        {".weak printk\n printk: ret", Kind::kDefinedName, "printk: a name outside the driver's own"},
        // Names modpost and the loader act on, whatever the binding.
        {".section .rodata\n __mod_pci__kzvorn_device_table: .long 0x8086", Kind::kDefinedName,
         "__mod_pci__kzvorn_device_table: a device table, from which modpost writes module aliases"},
        {".globl __x86_indirect_thunk_rax\n __x86_indirect_thunk_rax: jmp *%rax", Kind::kDefinedName,
         "__x86_indirect_thunk_rax: the kernel's thunk for indirect branches"},
        {".globl init_module\n init_module: ret", Kind::kDefinedName, "init_module: the module's init function"},
        {".weak nKZKAL100_free\n call nKZKAL100_free", Kind::kWeakUndefined, "nKZKAL100_free"},
        {"call kzvornStrayHelper", Kind::kUndefined, "kzvornStrayHelper"},
        {"call _Z12kzStrayOtheri", Kind::kUndefined, "kzStrayOther(int)"},
        {"call __muldf3", Kind::kSoftFloat, "__muldf3"},
        {"call __floatsidf", Kind::kSoftFloat, "__floatsidf"},
    });
    // Integer helpers are no floating point: an undefined symbol like any other.
    const Judged divide = judge(objects.build("call __divti3"), {checkSymbols});
    EXPECT_EQ(divide.of(Kind::kUndefined), std::vector<std::string>{"__divti3"});
    EXPECT_TRUE(divide.of(Kind::kSoftFloat).empty());
}

TEST(Symbols, TheDriversOwnFormsPass) {
    // C++ names (weak inline functions, unique template members and inline variables), the driver's
    // own C names, its entry points, its pure-virtual trap and its images; what it may leave
    // undefined.
    const char* source = R"(
        #include <stddef.h>
        #include <new>
        extern "C" void* nKZKAL100_malloc(size_t size);
        extern "C" int LZ4_decompress_safe(const char* in, char* out, int inSize, int outSize);
        extern "C" const unsigned char stowly_kzImage_bin[4] = {1, 2, 3, 4};
        extern "C" void __cxa_pure_virtual() { for (;;) {} }
        extern "C" int kzsdbg_level = 1;
        template <typename T> struct tCount { static inline int calls = 0; static int next() { return ++calls; } };
        inline int kzShared = 3;
        struct tBase { virtual int value() = 0; };
        struct tDerived : tBase { int value() override { return tCount<long>::next() + kzShared; } };
        extern "C" int kzCopy(char* to, const char* from, size_t size) {
            struct { char bytes[256]; } block;
            __builtin_memcpy(&block, from, sizeof block);
            __builtin_memcpy(to, &block, size < sizeof block ? size : sizeof block);
            return LZ4_decompress_safe(from, to, int(size), int(size)) + stowly_kzImage_bin[size & 3];
        }
        extern "C" long nKZAPAL200_addDevice(void* device) {
            tBase* made = new (nKZKAL100_malloc(sizeof(tDerived))) tDerived;
            return made->value() + tCount<int>::next() + kzCopy(static_cast<char*>(device), "", 0) + kzsdbg_level;
        }
    )";
    Objects objects;
    expectPasses(objects, checkSymbols, source);
}

TEST(Symbols, UndefinedCountedByWhatResolvesThem) {
    Objects objects;
    const std::string path = objects.build(R"(
        call nKZKAL100_malloc
        call memcpy
        call ktime_get
        call kzvornStrayHelper
        call __adddf3
        jmp __x86_return_thunk)");
    const Judged alone = judge(path, {checkSymbols});
    const Summary::Undefined& without = alone.summary.undefined;
    EXPECT_EQ(without.count, 6u);
    EXPECT_EQ(without.kernelLayer, std::vector<std::string>{"nKZKAL100_malloc"});
    EXPECT_EQ(without.thunks, std::vector<std::string>{"__x86_return_thunk"});
    EXPECT_EQ(without.other, std::vector<std::string>{"memcpy"});
    EXPECT_EQ(without.softFloat, std::vector<std::string>{"__adddf3"});
    EXPECT_EQ(without.neither, (std::vector<std::string>{"ktime_get", "kzvornStrayHelper"}));
    EXPECT_EQ(alone.of(Kind::kUndefined), without.neither);

    // With a kernel to ask: the same list, the kernel's names where it exports them; nothing else
    // it exports.
    const std::set<std::string> exports = {"ktime_get", "__x86_return_thunk", "printk"};
    const Judged asked = judge(path, {checkSymbols}, "", &exports);
    const Summary::Undefined& with = asked.summary.undefined;
    EXPECT_EQ(with.kernelLayer, std::vector<std::string>{"nKZKAL100_malloc"});
    EXPECT_EQ(with.thunks, std::vector<std::string>{"__x86_return_thunk"});
    EXPECT_TRUE(with.other.empty());
    EXPECT_EQ(with.unexported, std::vector<std::string>{"memcpy"});
    EXPECT_EQ(with.neither, (std::vector<std::string>{"ktime_get", "kzvornStrayHelper"}));
    EXPECT_EQ(asked.of(Kind::kUndefined), (std::vector<std::string>{"ktime_get", "kzvornStrayHelper",
                                                                    "memcpy: allowed, but the kernel does not export it"}));
    EXPECT_EQ(asked.of(Kind::kSoftFloat), std::vector<std::string>{"__adddf3"});

    // What the kernel exports the driver may not define.
    const Judged defined = judge(objects.build(".globl printk\n printk: ret"), {checkSymbols}, "", &exports);
    EXPECT_TRUE(defined.has(Kind::kDefinedName, "printk: a name the kernel exports")) << defined.all();
}

// The list is exact: the kernel layer's functions as its headers declare them, and the kernel's
// few, which a kernel asked must export; nothing else, whatever the kernel exports.
TEST(Symbols, UndefinedOnlyWhatTheListNames) {
    struct Case {
        const char* source;
        const char* without;  // the finding without a kernel to ask; null: none
        const char* with;     // with its exports
    };
    const Case cases[] = {
        {"call nKZKAL100_getThreadHandle", nullptr, nullptr},
        {"call nKZKAL100_simMemoryRead64", nullptr, nullptr},
        {"call __stack_chk_fail", nullptr, nullptr},
        {"cs call __x86_indirect_thunk_r15", nullptr, nullptr},
        // Named as the kernel layer's, declared by no header of it.
        {"call nKZKAL999_nothing", "nKZKAL999_nothing", "nKZKAL999_nothing"},
        // Kernel data, and a per-CPU variable as an address: exported, not for the driver.
        {"movq jiffies(%rip), %rax", "jiffies", "jiffies"},
        {"movl %gs:cpu_number, %eax", "cpu_number", "cpu_number"},
        {"call ktime_get", "ktime_get", "ktime_get"},
        // A thunk for a register the kernel has none for, and the one it has that no compiler
        // branches through.
        {"jmp __x86_indirect_thunk_r16", "__x86_indirect_thunk_r16", "__x86_indirect_thunk_r16"},
        {"jmp __x86_indirect_thunk_rsp", "__x86_indirect_thunk_rsp", "__x86_indirect_thunk_rsp"},
        // A name of the list this kernel does not export.
        {"call memmove", nullptr, "memmove: allowed, but the kernel does not export it"},
    };
    const std::set<std::string> exports = {"jiffies", "cpu_number", "ktime_get", "__stack_chk_fail",
                                           "__x86_indirect_thunk_r15", "__x86_indirect_thunk_rsp"};
    Objects objects;
    for (const Case& c : cases) {
        const std::string path = objects.build(c.source);
        for (const std::set<std::string>* asked : {static_cast<const std::set<std::string>*>(nullptr), &exports}) {
            const char* expected = asked == nullptr ? c.without : c.with;
            const Judged judged = judge(path, {checkSymbols}, "", asked);
            EXPECT_EQ(judged.of(Kind::kUndefined), expected == nullptr ? Details{} : Details{expected})
                << c.source << (asked == nullptr ? "" : " (with exports)") << "\n" << judged.all();
        }
    }
}

TEST(Symbols, TheAssemblersMarkOfThreadLocalStorageIsNotAStraySymbol) {
    Objects objects;
    const Judged local = judge(objects.build(R"(
        .section .tbss, "awT", @nobits
        .type kzCount, @tls_object
        kzCount: .zero 4
        .text
        movq kzOther@gottpoff(%rip), %rax
        movl %fs:kzCount@tpoff, %eax)"),
                                       {checkSymbols});
    EXPECT_TRUE(local.has(Kind::kSymbolType, "kzCount (TLS")) << local.all();
    EXPECT_TRUE(local.of(Kind::kUndefined).empty()) << local.all();
    // Beside a reference through a global offset table, the mark is that table's.
    const Judged got = judge(objects.build(".section .tbss, \"awT\", @nobits\n .zero 4\n"
                                                       ".text\n movq kzTally@GOTPCREL(%rip), %rax"),
                                     {checkSymbols});
    EXPECT_TRUE(got.has(Kind::kUndefined, "_GLOBAL_OFFSET_TABLE_")) << got.all();
}

TEST(Symbols, ASymbolBeyondItsSectionIsNamed) {
    Objects objects;
    const Judged judged = judge(
        objects.build(".globl kzF\n .type kzF, @function\n kzF: ret\n .size kzF, 1\n .globl kzBeyond\n kzBeyond = kzF + 0x1000"),
        {checkSymbols});
    ASSERT_EQ(judged.why, "");
    EXPECT_EQ(judged.of(Kind::kMisplaced), std::vector<std::string>{"kzBeyond beyond the end of .text (1 bytes at 4,096; the section holds 1)"});
}

}  // namespace
}  // namespace objcheck::testing
