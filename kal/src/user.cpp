/*
 * Simulates the kernel layer's user-memory services. A process-wide registry of host address
 * ranges, guarded by one mutex, records which memory counts as user memory. The copy calls consult
 * a fault-injection hook and then that registry before copying anything. The map-description calls
 * treat their opaque pointer as a UserMapRequest, check page lists or physical ranges against its
 * size, and append them to it. Memory must be registered before any copy that touches it is
 * accepted.
 */
#include <cstring>
#include <mutex>

#include "kal/sim/dma.h"
#include "kal/sim/faults.h"
#include "kal/sim/user.h"
#include "kzkal/user.h"
#include "rangeIndex.h"

namespace {

struct Registry {
    std::mutex lock;
    kal::sim::RangeIndex ranges;
};

Registry& registry() {
    // The function-local static is built on first use, and every caller shares it along with its
    // mutex.
    static Registry instance;
    return instance;
}

// A 0-byte copy succeeds at any address; anything outside registered memory is refused.
int32_t checkCopy(kal::sim::KernelCall call, uint64_t userAddress, uint32_t size) {
    // The zero-size test comes before the fault hook, so an injected fault never fails a 0-byte
    // copy.
    if (size == 0) return 0;
    int32_t code = 0;
    // An injected fault that leaves its code at 0 still fails, reported as
    // KZKAL_ERR_BAD_PARAMETER.
    if (kal::sim::shouldFail(call, &code)) return code != 0 ? code : KZKAL_ERR_BAD_PARAMETER;
    return kal::sim::isUserMemory(userAddress, size) ? 0 : KZKAL_ERR_BAD_PARAMETER;
}

kal::sim::UserMapRequest& request(void* description) { return *static_cast<kal::sim::UserMapRequest*>(description); }

}  // namespace

namespace kal::sim {

void registerUserMemory(const void* address, size_t size) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto begin = reinterpret_cast<uintptr_t>(address);
    // Recorded as the half-open range [begin, begin + size).
    r.ranges.add(begin, begin + size);
}

bool isUserMemory(uint64_t address, uint64_t size) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // The first test refuses any range whose end would wrap past 2^64 before the index is asked.
    // For example, address 0xFFFFFFFFFFFFFFF0 with size 0x20 gives ~0 - address = 0xF, which is
    // less than 0x20, so the answer is false.
    return size <= ~uint64_t{0} - address && r.ranges.holds(address, address + size);
}

uint64_t userMemoryReach(uint64_t begin, uint64_t end) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.ranges.reach(begin, end);
}

void unregisterUserMemory(const void* address) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Entries are removed by start address alone, so the size given at registration is not needed
    // here.
    r.ranges.removeFirstAt(reinterpret_cast<uintptr_t>(address));
}

}  // namespace kal::sim

extern "C" int32_t nKZKAL100_replicateInboundIOControlBuffer(void* destination, uint64_t userSource, uint32_t size) {
    int32_t code = checkCopy(kal::sim::KernelCall::replicateInboundIOControlBuffer, userSource, size);
    // When the check refuses, nothing is copied and the destination is left unchanged.
    if (code == 0 && size > 0) std::memcpy(destination, reinterpret_cast<const void*>(userSource), size);
    return code;
}

extern "C" int32_t nKZKAL100_replicateOutboundIOControlBuffer(uint64_t userDestination, const void* source,
                                                              uint32_t size) {
    int32_t code = checkCopy(kal::sim::KernelCall::replicateOutboundIOControlBuffer, userDestination, size);
    if (code == 0 && size > 0) std::memcpy(reinterpret_cast<void*>(userDestination), source, size);
    return code;
}

extern "C" uint64_t nKZKAL100_getPageSize(void) { return kal::sim::pageSize(); }

extern "C" uint64_t nKZKAL220_tUserMemMap_getSize(void* description) { return request(description).size; }

extern "C" uint64_t nKZKAL220_tUserMemMap_getVirtualAddress(void* description) {
    return request(description).virtualAddress;
}

extern "C" uint32_t nKZKAL220_tUserMemMap_getAccessMode(void* description) { return request(description).accessMode; }

extern "C" int32_t nKZKAL220_tUserMemMap_mapPageList(void* description, void* pageList, uint64_t firstPage,
                                                     uint64_t pageCount) {
    int32_t code = 0;
    if (kal::sim::shouldFail(kal::sim::KernelCall::tUserMemMap_mapPageList, &code)) return code != 0 ? code : KZKAL_ERR_BAD_PARAMETER;
    // The page count may not exceed the whole pages that fit in the request. With size 10000 and
    // 4096-byte pages, 10000 / 4096 allows at most 2.
    if (pageCount > request(description).size / kal::sim::pageSize()) return KZKAL_ERR_BAD_PARAMETER;
    request(description).pageLists.push_back({pageList, firstPage, pageCount});
    return 0;
}

extern "C" int32_t nKZKAL2280_tUserMemMap_mapPhysicalAddress(void* description, uint64_t address, uint64_t size,
                                                             uint32_t mode) {
    int32_t code = 0;
    if (kal::sim::shouldFail(kal::sim::KernelCall::tUserMemMap_mapPhysicalAddress, &code)) return code != 0 ? code : KZKAL_ERR_BAD_PARAMETER;
    // Only the size is checked against the request; the physical address is recorded as given.
    if (size > request(description).size) return KZKAL_ERR_BAD_PARAMETER;
    request(description).physical.push_back({address, size, mode});
    return 0;
}
