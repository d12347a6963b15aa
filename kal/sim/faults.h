// Fault injection of the kernel-layer stand-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kal::sim {

// Fails allocations of the calling thread: the nth from now (1-based), and with everyFrom every
// one after it too. Other threads are untouched, so a test harness may allocate freely.
class FailAllocations {
public:
    explicit FailAllocations(uint64_t nth, bool everyFrom = false);
    ~FailAllocations();
    FailAllocations(const FailAllocations&) = delete;
    FailAllocations& operator=(const FailAllocations&) = delete;
    // True once at least one allocation was failed.
    bool triggered() const;
    // The allocations of this thread so far, failed ones included: with an nth past them all, a
    // count that fails nothing.
    uint64_t counted() const;
};

// While it lives, the calling thread runs the host program's own code, not the driver's: its
// allocations and kernel calls are neither counted, failed nor recorded by FailAllocations,
// FailKernelCall or RecordKernelCalls, so a program hosting the driver can arm a failure for the
// driver alone. The harness's calls into the driver (harness.h), and a DriverCode scope, are the
// driver's again for their length.
class HostCode {
public:
    HostCode();
    ~HostCode();
    HostCode(const HostCode&) = delete;
    HostCode& operator=(const HostCode&) = delete;

private:
    bool outer_;
};
class DriverCode {
public:
    DriverCode();
    ~DriverCode();
    DriverCode(const DriverCode&) = delete;
    DriverCode& operator=(const DriverCode&) = delete;

private:
    bool outer_;
};

// Blocks from nKZKAL100_malloc that are not yet freed, over all threads.
int64_t liveAllocations();

// The largest size asked of nKZKAL100_malloc since the last mark, over all threads, failed
// requests included: what a caller's size made the system try to allocate.
void markLargestAllocation();
uint64_t largestAllocationSinceMark();
// Kernel threads by name: a thread made by nKZKAL250_createNamedThread goes by the name it was
// made with (the work queue's is "kzvorn_driver"); interrupts and deferred calls run on the
// stand-in's own two threads.
constexpr const char* kInterruptThread = "kzkal_interrupt";
constexpr const char* kDeferredCallThread = "kzkal_dpc";
// The calling thread's kernel-thread name; empty on a thread the kernel did not make.
const char* currentThreadName();
// For the stand-in's threads: names the calling thread (the system's name too).
void setCurrentThreadName(const char* name);
// Linux keeps 15 characters of a thread's name: a buffer for one, with its terminator.
inline constexpr size_t kThreadNameSize = 16;

// The kernel calls the stand-in can fail, each by its function's name without the nKZKAL prefix
// (allocations are "malloc"): the one list the stand-in fails its calls by and a tool offers.
#define KAL_SIM_KERNEL_CALLS(X)                                                                                \
    X(malloc) X(createMutex) X(createSpinLock) X(createNamedThread) X(createDPC) X(reserveInterrupt)          \
    X(registerDriver) X(registerDeviceInterface) X(registerProperty)                                          \
    X(pciConfigRead8) X(pciConfigRead16) X(pciConfigWrite16) X(getPCIDomain) X(enumeratePCIBuses)            \
    X(pciRequestMSI) X(pciSetDMAMask) X(mapPhysicalToKernel)                                                  \
    X(tPageList_createFromAllocation) X(tPageList_createFromAllocationNUMA) X(tPageList_createFromUser)       \
    X(tPageList_mapToKernel) X(tPageList_mapOnePageToKernel) X(tPageList_getPhysicalAddress)                  \
    X(tSGL_createForPCI) X(tSGL_map) X(tUserMemMap_mapPageList) X(tUserMemMap_mapPhysicalAddress)             \
    X(replicateInboundIOControlBuffer) X(replicateOutboundIOControlBuffer)                                    \
    X(createKernelSocketBuffer) X(kernelSocketSend)

enum class KernelCall : uint8_t {
#define KAL_SIM_KERNEL_CALL_ENUMERATOR(name) name,
    KAL_SIM_KERNEL_CALLS(KAL_SIM_KERNEL_CALL_ENUMERATOR)
#undef KAL_SIM_KERNEL_CALL_ENUMERATOR
};
inline constexpr const char* kKernelCallNames[] = {
#define KAL_SIM_KERNEL_CALL_NAME(name) #name,
    KAL_SIM_KERNEL_CALLS(KAL_SIM_KERNEL_CALL_NAME)
#undef KAL_SIM_KERNEL_CALL_NAME
};
constexpr const char* nameOf(KernelCall call) { return kKernelCallNames[static_cast<size_t>(call)]; }
// The calls a driver makes only while it loads (its load entry registers it with the kernel
// layer), never once a device is added: a failure armed from add device on never meets them.
#define KAL_SIM_LOAD_ONLY_CALLS(X) X(registerDriver)
inline constexpr KernelCall kLoadOnlyCalls[] = {
#define KAL_SIM_LOAD_ONLY_CALL(name) KernelCall::name,
    KAL_SIM_LOAD_ONLY_CALLS(KAL_SIM_LOAD_ONLY_CALL)
#undef KAL_SIM_LOAD_ONLY_CALL
};
// True when the stand-in can fail a call of that name (exactly as listed).
bool isKernelCall(std::string_view name);

// Fails a kernel call by name (kKernelCallNames; a name not there is a mistake in the test and
// stops the process) process-wide: the nth call from now and the (count - 1) after it. With code
// 0 the call fails the way the function reports failure (null, or its usual negative code);
// otherwise it returns that kernel code. With a thread name only the calls made on kernel threads
// of that name count and fail.
class FailKernelCall {
public:
    FailKernelCall(std::string name, uint64_t nth = 1, uint64_t count = 1, int32_t code = 0,
                   const char* thread = nullptr);
    ~FailKernelCall();
    FailKernelCall(const FailKernelCall&) = delete;
    FailKernelCall& operator=(const FailKernelCall&) = delete;
    uint64_t failures() const;

private:
    std::string name_;
};

// Allocations on kernel threads of that name fail: the nth from now and the (count - 1) after it.
// Other threads, the test's included, allocate freely.
class FailThreadAllocations : public FailKernelCall {
public:
    explicit FailThreadAllocations(const char* thread, uint64_t nth = 1, uint64_t count = 1)
        : FailKernelCall("malloc", nth, count, 0, thread) {}
};

// Every kernel call that FailKernelCall can fail, recorded process-wide while the recorder lives.
class RecordKernelCalls {
public:
    RecordKernelCalls();
    ~RecordKernelCalls();
    RecordKernelCalls(const RecordKernelCalls&) = delete;
    RecordKernelCalls& operator=(const RecordKernelCalls&) = delete;

    struct Calls {
        std::string name;
        std::string thread;  // as currentThreadName() gave it
        uint64_t count;
    };
    // Calls so far by name and thread, in the order of each one's first call.
    std::vector<Calls> calls() const;
};

// For the stand-in's own functions: true when this call must fail; `code` receives the code to
// return (0 means the function's usual failure). Records the call for RecordKernelCalls.
bool shouldFail(KernelCall call, int32_t* code = nullptr);

// Where the latest injected failure (an allocation or a kernel call) was met: the driver's frames
// that made the call, innermost first, symbolised where the build allows (else addresses). For a
// failure message: it allocates.
std::string injectedCallSite();

// What the stand-in holds for the driver: after an unload, everything is back to its value from
// before the load.
struct LiveObjects {
    int64_t allocations, mutexes, spinLocks, threads, deferredCalls;
    size_t mappings, socketBuffers, interfaces, properties, interrupts;
    size_t pageLists, pinnedPageLists, scatterGatherLists;
    bool driverRegistered;
    bool operator==(const LiveObjects& other) const;
    bool operator!=(const LiveObjects& other) const { return !(*this == other); }
};
LiveObjects liveObjects();
// One line naming every count, for a failure message.
std::string describe(const LiveObjects& live);

}  // namespace kal::sim
