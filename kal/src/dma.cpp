/*
 * Simulates the kernel layer's DMA memory: page lists over allocated or caller-pinned host pages,
 * scatter-gather lists whose segments get bus addresses from an IOMMU allocator, physical
 * addresses for pages, and the port through which boards read and write by bus address. All of it
 * lives in one State behind one mutex, and every entry point takes that mutex. A page list is made
 * first, a scatter-gather list is mapped onto a byte range of it (cut into segments, each with its
 * own IOMMU range), prepareForDMA snapshots the processor's bytes into the device's view, and
 * Port::access resolves a bus address to a segment and copies, recording a fault when the access
 * breaks a rule. Page lists can be destroyed only after every scatter-gather and kernel mapping of
 * them is undone, and scatter-gather lists only once unmapped.
 */
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <random>
#include <unordered_map>

#include "board/hostAllocator.h"
#include "kal/sim/dma.h"
#include "kal/sim/faults.h"
#include "kal/sim/pci.h"
#include "kal/sim/user.h"
#include "kzkal/dma.h"
#include "rangeIndex.h"

namespace {

using kal::sim::DMAFault;
using kal::sim::DMAFaultKind;
using kal::sim::SGLSplit;

// Also what setPageSize(0) restores; each page list keeps the size that was current when it was
// made.
constexpr uint64_t kDefaultPageSize = 4096;
// Flag 1 makes cutAfterPage never cut, so any mapped range of such a list is a single segment.
constexpr uint32_t kFlagContiguous = 1;
// Flag 2 forces the 32-bit IOMMU window for any mapping of the list and keeps its pages out of the
// high physical range.
constexpr uint32_t kFlagBelow4G = 2;
// Runs cut after list page indices 15, 31, and so on, counted from the list's first page rather
// than the mapped range's: a range starting at page 10 gets a first segment of pages 10 to 15.
constexpr uint64_t kRunPages = 16;

// Bus-address windows of the IOMMU. Addresses are handed out in order and reused only after a
// window wraps, with a free page between mappings, so a stale bus address rarely aliases.
struct Window {
    uint64_t base;
    uint64_t end;
};
// The 2 GiB just below 4 GiB, used when the scatter-gather list's DMA mask or the page list's flag
// 2 asks for addresses below 4 GiB.
constexpr Window kWindow32{0x80000000ull, 0x100000000ull};
// Starts where the 32-bit window cannot reach, so a 64-bit mapping is never mistaken for a 32-bit
// one.
constexpr Window kWindow64{0x0000008000000000ull, 0x0001000000000000ull};
// Physical addresses, apart from both IOMMU windows, so that the port tells the two apart.
constexpr Window kPhysicalLow{0x00100000ull, 0x80000000ull};
// Begins at the 64-bit window's end, so a high physical address never falls inside either IOMMU
// window.
constexpr Window kPhysicalHigh{0x0001000000000000ull, 0x0002000000000000ull};
// A released physical page goes back to the high or low free list by its value against this bound.
constexpr uint64_t k4GiB = 0x100000000ull;

// One per page list; its address is the handle the driver holds, which stays valid because
// std::list nodes never move.
struct PageList {
    uint64_t id;
    bool pinned;
    uint8_t* memory;  // first page
    // Reads by the device are served from this copy, which changes only through prepareForDMA and
    // device writes, and that is what makes a stale read detectable.
    uint8_t* device;  // the device's view of allocated memory; null for pinned pages
    // The calloc'ed blocks that memory and device were aligned inside; null for pinned lists, so
    // destroy's free calls do nothing for them.
    void* memoryBlock;
    void* deviceBlock;
    uint64_t pages;
    uint64_t pageSize;
    uint32_t flags;
    bool numaForm;
    int32_t node;
    // One entry per kernel mapping handed out, duplicates included; unmapping removes one matching
    // entry, and destroy aborts while any remain.
    board::HostVector<uint8_t*> kernelMappings;
    // Counts scatter-gather lists mapping it; destroy aborts while this is nonzero.
    uint32_t deviceMappings;
    bool physical = false;  // some page of it was given a physical address
    uint64_t pin = 0;       // pinned: the count of pins made, this one included, when it was made
    kal::sim::RangeIndex::Ranges::iterator heldRange{};  // its entry in State::held
};

// bus is iovaBase plus the start's offset within its page, while iovaBase and iovaEnd are that
// range rounded out to whole pages.
struct Segment {
    uint64_t bus;
    uint64_t size;
    uint64_t offset;  // bytes from the page list's first page
    uint64_t iovaBase;
    uint64_t iovaEnd;
};

// list is null while unmapped; below4G is fixed at creation from the function's DMA mask.
struct Sgl {
    uint64_t id;
    bool forPCI;
    uint64_t capacity;
    bool below4G;
    PageList* list;
    uint64_t byteOffset;
    uint64_t size;
    bool fromDevice;
    board::HostVector<Segment> segments;
    // Index of the segment the getSegment calls report; equal to the segment count once iteration
    // has passed the end.
    size_t cursor;
    uint64_t prepares;
    uint64_t completions;
};

using PageLists = std::list<PageList, board::HostAllocator<PageList>>;
using Sgls = std::list<Sgl, board::HostAllocator<Sgl>>;

// A live segment's IOMMU range, by its first bus address.
struct IovaRange {
    // end is exclusive; segment indexes sgl->segments, which stays valid because segments are only
    // appended during a map and cleared all at once.
    uint64_t end;
    Sgl* sgl;
    size_t segment;
};
using IovaRanges = board::HostMap<uint64_t, IovaRange>;

// Maps each handle the driver holds to its list node, so lookups and erasure cost the same however
// many objects are live.
template <class Iterator>
using HandleMap = std::unordered_map<const void*, Iterator, std::hash<const void*>, std::equal_to<const void*>,
                                     board::HostAllocator<std::pair<const void* const, Iterator>>>;

// The single instance of all DMA state; no member is touched without lock held.
struct State {
    std::mutex lock;
    PageLists pageLists;
    Sgls sgls;
    // The live objects by handle and the live segments by bus address, so that a call costs the
    // same however many buffers the driver holds mapped.
    HandleMap<PageLists::iterator> pageListHandles;
    HandleMap<Sgls::iterator> sglHandles;
    IovaRanges iovas;
    // The live page lists' host memory.
    kal::sim::RangeIndex held;
    board::HostVector<DMAFault> faults;
    // One counter for page lists and scatter-gather lists alike, so ids never repeat across the
    // two kinds.
    uint64_t nextId = 1;
    uint64_t pinnedPages = 0;
    uint64_t pinsMade = 0;
    uint64_t unpinsMade = 0;
    // Where each window's next first-fit search starts.
    uint64_t cursor32 = kWindow32.base;
    uint64_t cursor64 = kWindow64.base;
    SGLSplit split = SGLSplit::Page;
    // Drawn from only by the Random split and reseeded by setSGLSplit, so a seed reproduces the
    // same cuts only for the same sequence of map calls.
    std::mt19937 random{1};
    // Physical pages: host page to physical page and back; freed physical pages for reuse.
    board::HostMap<uint64_t, uint64_t> physicalOf;
    board::HostMap<uint64_t, uint64_t> hostOf;
    board::HostVector<uint64_t> freeLow, freeHigh;
    uint64_t nextLow = kPhysicalLow.base;
    uint64_t nextHigh = kPhysicalHigh.base;
    bool memoryOver4G = false;
    board::HostVector<std::pair<uint64_t, uint64_t>> above4G;  // host ranges [begin, end)
};

// Built on first use, so entry points called during static initialisation still find it
// constructed.
State& state() {
    static State instance;
    return instance;
}

// Kept atomic outside State because createAllocated and createFromUser read it before taking the
// lock.
std::atomic<uint64_t> gPageSize{kDefaultPageSize};

// Misuse of a handle or a mapping is not reported as an error code: the process stops with the
// reason and handle.
[[noreturn]] void dmaMisuse(const char* what, const void* handle) {
    std::fprintf(stderr, "kal: %s (%p)\n", what, handle);
    std::abort();
}

// An unknown or destroyed handle aborts rather than returning a failure.
PageList& pageListOf(State& s, void* handle) {
    const auto live = s.pageListHandles.find(handle);
    if (live == s.pageListHandles.end()) dmaMisuse("not a live page list", handle);
    return *live->second;
}

Sgl& sglOf(State& s, void* handle) {
    const auto live = s.sglHandles.find(handle);
    if (live == s.sglHandles.end()) dmaMisuse("not a live scatter-gather list", handle);
    return *live->second;
}

// The caller holds the lock. The list is registered by handle and its host range is added to held,
// which is where holderOf and isPinned find it.
PageList* addPageList(State& s, PageList&& list) {
    const auto added = s.pageLists.insert(s.pageLists.end(), std::move(list));
    s.pageListHandles[&*added] = added;
    const auto begin = reinterpret_cast<uint64_t>(added->memory);
    added->heldRange = s.held.add(begin, begin + added->pages * added->pageSize, &*added);
    return &*added;
}

// The live segment whose IOMMU range holds a bus address, or the end.
IovaRanges::const_iterator iovaHolding(const State& s, uint64_t bus) {
    // The first range starting after bus; the one before it is the only candidate because ranges
    // never overlap. With ranges at 0x80000000 (end 0x80002000) and 0x80003000, bus 0x80001800
    // steps back to the first and lies before its end, so it is held.
    auto after = s.iovas.upper_bound(bus);
    if (after == s.iovas.begin()) return s.iovas.end();
    --after;
    return bus < after->second.end ? after : s.iovas.end();
}

// A live page list that holds a host page, other than `except`.
PageList* holderOf(State& s, uint64_t hostPage, const PageList* except = nullptr) {
    // The callback skips `except` and any range ending at or before the page, so it keeps the
    // first other list whose range still covers the page.
    const PageList* holder = nullptr;
    s.held.anyBefore(hostPage + 1, hostPage, [&](const kal::sim::RangeIndex::Range& range) {
        if (range.owner == except || hostPage >= range.end) return false;
        holder = static_cast<const PageList*>(range.owner);
        return true;
    });
    return const_cast<PageList*>(holder);
}

// A host page already given a physical address keeps it, so every list holding that page reports
// the same address. Otherwise the page goes high only when memory above 4 GiB is present, the list
// lacks flag 2, and the page meets a placed range; freed pages are reused last-in first-out, else
// the next one is taken: with 4096-byte pages, the first two low pages get 0x00100000 and
// 0x00101000.
uint64_t physicalPageOf(State& s, const PageList& list, uint64_t hostPage) {
    auto known = s.physicalOf.find(hostPage);
    if (known != s.physicalOf.end()) return known->second;
    bool high = false;
    if (s.memoryOver4G && (list.flags & kFlagBelow4G) == 0)
        for (const auto& range : s.above4G)
            if (hostPage + list.pageSize > range.first && hostPage < range.second) high = true;
    board::HostVector<uint64_t>& freed = high ? s.freeHigh : s.freeLow;
    uint64_t& next = high ? s.nextHigh : s.nextLow;
    uint64_t physical = 0;
    if (!freed.empty()) {
        physical = freed.back();
        freed.pop_back();
    } else {
        // Running out returns 0, which callers treat as failure; 0 cannot be a valid result
        // because both physical ranges start above it.
        if (next + list.pageSize > (high ? kPhysicalHigh.end : kPhysicalLow.end)) return 0;
        physical = next;
        next += list.pageSize;
    }
    s.physicalOf[hostPage] = physical;
    s.hostOf[physical] = hostPage;
    return physical;
}

// The physical pages of a list that no other live list holds go back for reuse.
void releasePhysicalPages(State& s, const PageList& list) {
    // Lists never asked for a physical address skip the per-page scan.
    if (!list.physical) return;
    for (uint64_t page = 0; page < list.pages; ++page) {
        const uint64_t hostPage = reinterpret_cast<uint64_t>(list.memory) + page * list.pageSize;
        auto known = s.physicalOf.find(hostPage);
        // A page that another live list still holds keeps its address, because that list may still
        // be reached through it.
        if (known == s.physicalOf.end() || holderOf(s, hostPage, &list) != nullptr) continue;
        (known->second >= k4GiB ? s.freeHigh : s.freeLow).push_back(known->second);
        s.hostOf.erase(known->second);
        s.physicalOf.erase(known);
    }
}

// Removes only the first matching entry, so a range mapped twice needs two unmaps.
void unmapKernelAddress(PageList& list, void* address) {
    for (auto it = list.kernelMappings.begin(); it != list.kernelMappings.end(); ++it)
        if (*it == address) {
            list.kernelMappings.erase(it);
            return;
        }
    dmaMisuse("unmapping a kernel address the page list did not map", address);
}

// Page-aligned host memory (any page size), zero filled; the block to free comes back in `block`.
uint8_t* alignedPages(uint64_t bytes, uint64_t pageSize, void*& block) {
    // One page more than asked, so rounding the start up to a page boundary stays inside the
    // block: a block at 0x1010 with 4096-byte pages yields 0x2000, still followed by `bytes`
    // bytes. calloc zeroes both views, so they start out equal.
    block = std::calloc(1, bytes + pageSize);
    if (block == nullptr) return nullptr;
    const auto address = reinterpret_cast<uintptr_t>(block);
    return reinterpret_cast<uint8_t*>((address + pageSize - 1) / pageSize * pageSize);
}

// Both views are allocated before the lock is taken; zero or oversized page counts and injected
// failures return null with nothing held.
void* createAllocated(kal::sim::KernelCall call, uint64_t pages, uint32_t flags, bool numaForm, int32_t node) {
    if (kal::sim::shouldFail(call)) return nullptr;
    const uint64_t pageSize = gPageSize.load();
    // Caps a list at 2^40 bytes, which also keeps pages * pageSize from overflowing: with
    // 4096-byte pages, at most 268435456 pages.
    if (pages == 0 || pages > (uint64_t{1} << 40) / pageSize) return nullptr;
    const uint64_t bytes = pages * pageSize;
    void* memoryBlock = nullptr;
    void* deviceBlock = nullptr;
    uint8_t* memory = alignedPages(bytes, pageSize, memoryBlock);
    uint8_t* device = alignedPages(bytes, pageSize, deviceBlock);
    // free ignores null, so whichever allocation succeeded is released alone.
    if (memory == nullptr || device == nullptr) {
        std::free(memoryBlock);
        std::free(deviceBlock);
        return nullptr;
    }
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return addPageList(
        s, {s.nextId++, false, memory, device, memoryBlock, deviceBlock, pages, pageSize, flags, numaForm, node, {}, 0});
}

// Where the IOMMU range [base, base + bytes) is free: 0 when no live segment's range meets it,
// else the end of the last range it meets. The ranges are apart, so the last that begins before
// the range's end is the one that reaches furthest.
uint64_t iovaTaken(const State& s, uint64_t base, uint64_t bytes) {
    // Mostly the window's cursor lies past every live range.
    if (s.iovas.empty() || s.iovas.rbegin()->second.end <= base) return 0;
    // The first range beginning at or after the candidate's end; the one before it begins inside
    // or before the candidate and is the only one that can meet it.
    auto after = s.iovas.lower_bound(base + bytes);
    if (after == s.iovas.begin()) return 0;
    --after;
    return after->second.end > base ? after->second.end : 0;
}

// First fit from the window's cursor, wrapping once to the window's start; false when the size
// exceeds the window or no gap exists after the wrap. With the cursor at 0x80000000, 0x2000 bytes
// and 4096-byte pages, base is 0x80000000 and the cursor moves to 0x80003000.
bool allocateIova(State& s, bool below4G, uint64_t bytes, uint64_t pageSize, uint64_t& base) {
    const Window& window = below4G ? kWindow32 : kWindow64;
    uint64_t& cursor = below4G ? s.cursor32 : s.cursor64;
    if (bytes > window.end - window.base) return false;
    uint64_t candidate = cursor;
    bool wrapped = false;
    for (;;) {
        // A candidate running past the window restarts the search from its base, but only once, so
        // a full window ends the loop.
        if (candidate + bytes > window.end) {
            if (wrapped) return false;
            wrapped = true;
            candidate = window.base;
        }
        // A nonzero answer is the end of a taken range, and the candidate skips past it in whole
        // pages.
        const uint64_t taken = iovaTaken(s, candidate, bytes);
        if (taken == 0) break;
        // The first page step past what is taken.
        candidate += (taken - candidate + pageSize - 1) / pageSize * pageSize;
    }
    base = candidate;
    // The page left free after each range keeps a stale bus address just past one mapping from
    // landing in the next; the cursor may pass the window's end, which the next search's wrap
    // handles.
    cursor = candidate + bytes + pageSize;
    return true;
}

// Where a range of the page list is cut into segments: after each returned page index.
bool cutAfterPage(State& s, const PageList& list, uint64_t page) {
    // `page` is an index within the whole list. Random draws once per call, so the number of draws
    // depends on how many pages each map walks.
    if ((list.flags & kFlagContiguous) != 0) return false;
    switch (s.split) {
        case SGLSplit::Page:
            return true;
        case SGLSplit::Runs:
            return (page + 1) % kRunPages == 0;
        case SGLSplit::Random:
            return (s.random() & 1) != 0;
    }
    // Reached only for a value outside the enumeration, which then cuts after every page.
    return true;
}

// Each segment's IOMMU entry is keyed by its iovaBase, so erasing by it frees exactly that
// segment's bus range.
void dropSegments(State& s, Sgl& sgl) {
    for (const Segment& segment : sgl.segments) s.iovas.erase(segment.iovaBase);
    sgl.segments.clear();
}

// Unmapping an unmapped list does nothing, so a second unmap is harmless.
void unmapLocked(State& s, Sgl& sgl) {
    if (sgl.list == nullptr) return;
    --sgl.list->deviceMappings;
    sgl.list = nullptr;
    dropSegments(s, sgl);
    sgl.cursor = 0;
    sgl.byteOffset = 0;
    sgl.size = 0;
}

// With 4096-byte pages, Page split, byteOffset 100 and size 5000: the first segment runs from 100
// to 4096 (bus iova+100, 3996 bytes, one IOMMU page), and the second from 4096 to 5100 (1004
// bytes, one IOMMU page).
int32_t mapLocked(State& s, Sgl& sgl, PageList& list, uint64_t byteOffset, uint64_t size, bool fromDevice) {
    // A list already mapped must be unmapped first; nothing is changed.
    if (sgl.list != nullptr) return KZKAL_ERR_VALUE_CONFLICT;
    const uint64_t pageSize = list.pageSize;
    const uint64_t total = list.pages * pageSize;
    // Compares size against the room left after byteOffset rather than adding them, so huge values
    // cannot wrap.
    if (size == 0 || byteOffset > total || size > total - byteOffset) return KZKAL_ERR_BAD_PARAMETER;
    const uint64_t firstPage = byteOffset / pageSize;
    const uint64_t lastPage = (byteOffset + size - 1) / pageSize;
    // Capacity counts every page the range touches, partial ones included.
    if (lastPage - firstPage + 1 > sgl.capacity) return KZKAL_ERR_BAD_PARAMETER;
    // Only registered bytes of a caller's pages reach the device.
    if (list.pinned && !kal::sim::isUserMemory(reinterpret_cast<uint64_t>(list.memory) + byteOffset, size))
        return KZKAL_ERR_BAD_PARAMETER;
    // Either the function's mask or the list's flag 2 is enough to put every segment in the 32-bit
    // window.
    const bool below4G = sgl.below4G || (list.flags & kFlagBelow4G) != 0;
    uint64_t start = byteOffset;
    const uint64_t end = byteOffset + size;
    while (start < end) {
        // The page the segment starts in, advanced until a cut or the range's last page.
        uint64_t page = start / pageSize;
        while (page < lastPage && !cutAfterPage(s, list, page)) ++page;
        // A segment ends at the range's end on its last page, otherwise at the boundary after the
        // cut page.
        const uint64_t segmentEnd = page == lastPage ? end : (page + 1) * pageSize;
        // The IOMMU range covers whole pages from the start's page to the boundary at or after
        // segmentEnd.
        const uint64_t iovaBytes = (segmentEnd - start / pageSize * pageSize + pageSize - 1) / pageSize * pageSize;
        uint64_t iova = 0;
        // Segments already placed are dropped; the page list is untouched because it is linked
        // only after every segment succeeds.
        if (!allocateIova(s, below4G, iovaBytes, pageSize, iova)) {
            dropSegments(s, sgl);
            return KZKAL_ERR_MEMORY_FULL;
        }
        // Handed out in rising order until a window wraps: the new range goes last.
        s.iovas.emplace_hint(s.iovas.end(), iova, IovaRange{iova + iovaBytes, &sgl, sgl.segments.size()});
        sgl.segments.push_back({iova + start % pageSize, segmentEnd - start, start, iova, iova + iovaBytes});
        start = segmentEnd;
    }
    // Linked only after the loop, so a failed map leaves the scatter-gather list unmapped and the
    // page list's count unchanged.
    sgl.list = &list;
    ++list.deviceMappings;
    sgl.byteOffset = byteOffset;
    sgl.size = size;
    sgl.fromDevice = fromDevice;
    sgl.cursor = 0;
    return 0;
}

// The bridge between boards and the IOMMU.
class Port : public board::HostMemoryPort {
public:
    // A board reading host memory, which a mapping must allow as a transfer to the device.
    bool read(uint64_t busAddress, void* data, uint64_t size) override {
        return access(busAddress, static_cast<uint8_t*>(data), size, false);
    }
    bool write(uint64_t busAddress, const void* data, uint64_t size) override {
        return access(busAddress, const_cast<uint8_t*>(static_cast<const uint8_t*>(data)), size, true);
    }

private:
    // The whole access must lie inside one segment's [bus, bus + size); the IOMMU page padding
    // before and after a segment's bytes does not count as mapped.
    static bool access(uint64_t bus, uint8_t* data, uint64_t size, bool deviceWrite) {
        if (size == 0) return true;
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        const Sgl* owner = nullptr;
        const Segment* segment = nullptr;
        const auto held = iovaHolding(s, bus);
        if (held != s.iovas.end()) {
            const Segment& candidate = held->second.sgl->segments[held->second.segment];
            if (bus >= candidate.bus && bus - candidate.bus < candidate.size &&
                size <= candidate.size - (bus - candidate.bus)) {
                owner = held->second.sgl;
                segment = &candidate;
            }
        }
        auto fault = [&](DMAFaultKind kind) {
            s.faults.push_back({bus, size, deviceWrite, kind});
            return false;
        };
        // An address no segment holds is tried as a physical address; if that also fails it is
        // recorded as Unmapped.
        if (segment == nullptr) return physical(s, bus, data, size, deviceWrite) || fault(DMAFaultKind::Unmapped);
        // A mapping from the device accepts only device writes, any other only device reads.
        if (owner->fromDevice != deviceWrite) return fault(DMAFaultKind::Direction);
        const PageList& list = *owner->list;
        const uint64_t offset = segment->offset + (bus - segment->bus);
        uint8_t* memory = list.memory + offset;
        // Pinned pages have no device view, so the transfer goes straight to the caller's memory
        // while it is still registered.
        if (list.pinned) {
            if (!kal::sim::isUserMemory(reinterpret_cast<uint64_t>(memory), size))
                return fault(DMAFaultKind::UserMemoryGone);
            if (deviceWrite) std::memcpy(memory, data, size);
            else std::memcpy(data, memory, size);
            return true;
        }
        uint8_t* device = list.device + offset;
        // A device write updates both views, so the processor sees it at once and a later device
        // read of the same bytes is not reported as stale.
        if (deviceWrite) {
            std::memcpy(device, data, size);
            std::memcpy(memory, data, size);
            return true;
        }
        // The device gets its snapshot even when stale: the fault is recorded but the read still
        // succeeds.
        std::memcpy(data, device, size);
        if (std::memcmp(device, memory, size) != 0) s.faults.push_back({bus, size, false, DMAFaultKind::Stale});
        return true;
    }

    // Page by page through physical addresses: coherent, so allocated memory's device view is kept
    // with it. False when a page has no physical address or its user memory is gone.
    static bool physical(State& s, uint64_t bus, uint8_t* data, uint64_t size, bool deviceWrite) {
        // Walks the access in pieces that never cross a page, since consecutive physical pages
        // need not belong to consecutive host pages.
        const uint64_t pageSize = gPageSize.load();
        for (uint64_t done = 0; done < size;) {
            const uint64_t at = bus + done;
            const uint64_t inPage = at % pageSize;
            const uint64_t chunk = std::min(size - done, pageSize - inPage);
            // hostOf is keyed by the physical page's base address.
            auto host = s.hostOf.find(at - inPage);
            if (host == s.hostOf.end()) return false;
            // A physical address whose page no live list holds is not reachable.
            PageList* list = holderOf(s, host->second);
            if (list == nullptr) return false;
            uint8_t* memory = reinterpret_cast<uint8_t*>(host->second + inPage);
            if (list->pinned && !kal::sim::isUserMemory(reinterpret_cast<uint64_t>(memory), chunk)) return false;
            // The same offset into the device view keeps it in step with the processor's memory.
            uint8_t* device = list->device != nullptr ? list->device + (memory - list->memory) : nullptr;
            if (deviceWrite) {
                std::memcpy(memory, data + done, chunk);
                if (device != nullptr) std::memcpy(device, data + done, chunk);
            } else {
                // Read from the processor's memory, with no stale check, because physical access
                // is coherent.
                std::memcpy(data + done, memory, chunk);
            }
            done += chunk;
        }
        return true;
    }
};

}  // namespace

// The non-NUMA form records node -1.
extern "C" void* nKZKAL220_tPageList_createFromAllocation(uint64_t pageCount, uint32_t flags) {
    return createAllocated(kal::sim::KernelCall::tPageList_createFromAllocation, pageCount, flags, false, -1);
}

extern "C" void* nKZKAL1_tPageList_createFromAllocationNUMA(uint64_t pageCount, uint32_t flags, int32_t node) {
    return createAllocated(kal::sim::KernelCall::tPageList_createFromAllocationNUMA, pageCount, flags, true, node);
}

// Only page-aligned ranges whose every page holds registered user bytes can be pinned.
extern "C" void* nKZKAL220_tPageList_createFromUser(uint64_t address, uint32_t pageCount, uint32_t flags) {
    if (kal::sim::shouldFail(kal::sim::KernelCall::tPageList_createFromUser)) return nullptr;
    const uint64_t pageSize = gPageSize.load();
    // The last test keeps address + pageCount * pageSize from wrapping past the top of the address
    // space.
    if (pageCount == 0 || address % pageSize != 0 || pageCount > (~uint64_t{0} - address) / pageSize) return nullptr;
    // Every page holds registered bytes: those that begin before the end of a range the page meets
    // meet it too.
    for (uint64_t page = 0; page < pageCount;) {
        const uint64_t begin = address + page * pageSize;
        const uint64_t reach = kal::sim::userMemoryReach(begin, begin + pageSize);
        if (reach == 0) return nullptr;
        // Every page that starts before reach meets the same registered range, so checking resumes
        // at the first page past it: with reach at address + 3 * 4096 + 10, pages 1 to 3 are
        // skipped and page 4 is checked next.
        page = (reach - address + pageSize - 1) / pageSize;
    }
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    PageList* list = addPageList(s, {s.nextId++, true, reinterpret_cast<uint8_t*>(address), nullptr, nullptr, nullptr,
                                     pageCount, pageSize, flags, false, -1, {}, 0});
    s.pinnedPages += pageCount;
    // The pin's number is the total made so far, this one included, which isPinned compares with
    // its `since`.
    list->pin = ++s.pinsMade;
    return list;
}

// A kernel address of pages [firstPage, firstPage + pageCount), recorded until it is unmapped.
static void* mapPagesToKernel(kal::sim::KernelCall call, void* pageList, uint64_t firstPage, uint64_t pageCount) {
    // The kernel address handed back is the host address of the first page itself; only the record
    // of it matters for the destroy check.
    if (kal::sim::shouldFail(call)) return nullptr;
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    PageList& list = pageListOf(s, pageList);
    // The range must lie within the list; no record is made when it does not.
    if (pageCount == 0 || firstPage >= list.pages || pageCount > list.pages - firstPage) return nullptr;
    uint8_t* address = list.memory + firstPage * list.pageSize;
    list.kernelMappings.push_back(address);
    return address;
}

extern "C" void* nKZKAL220_tPageList_mapToKernel(void* pageList, uint64_t firstPage, uint64_t pageCount) {
    return mapPagesToKernel(kal::sim::KernelCall::tPageList_mapToKernel, pageList, firstPage, pageCount);
}

// An address never handed out for this list aborts.
extern "C" void nKZKAL220_tPageList_unmapFromKernel(void* pageList, void* address) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    unmapKernelAddress(pageListOf(s, pageList), address);
}

extern "C" void* nKZKAL220_tPageList_mapOnePageToKernel(void* pageList, uint64_t page) {
    return mapPagesToKernel(kal::sim::KernelCall::tPageList_mapOnePageToKernel, pageList, page, 1);
}

// The address must be one that a mapping of this list handed back.
extern "C" void nKZKAL220_tPageList_unmapOnePageFromKernel(void* pageList, void* address) {
    nKZKAL220_tPageList_unmapFromKernel(pageList, address);
}

// With 4096-byte pages, offset 5000 is 904 bytes into the list's second page, and the result is
// that page's physical address plus 904.
extern "C" uint64_t nKZKAL220_tPageList_getPhysicalAddress(void* pageList, uint64_t byteOffset) {
    if (kal::sim::shouldFail(kal::sim::KernelCall::tPageList_getPhysicalAddress)) return 0;
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    PageList& list = pageListOf(s, pageList);
    // Offsets past the last page answer 0, the same value as a failure.
    if (byteOffset / list.pageSize >= list.pages) return 0;
    const uint64_t inPage = byteOffset % list.pageSize;
    const uint64_t physical = physicalPageOf(s, list, reinterpret_cast<uint64_t>(list.memory) + byteOffset - inPage);
    if (physical == 0) return 0;
    // Marked so that destroy returns the list's physical pages.
    list.physical = true;
    return physical + inPage;
}

extern "C" uint32_t nKZKAL200_isAddressableMemOver4G(void) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.memoryOver4G ? 1 : 0;
}

// Null is ignored; any live mapping aborts before anything is released.
extern "C" void nKZKAL220_tPageList_destroy(void* pageList) {
    if (pageList == nullptr) return;
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    PageList& list = pageListOf(s, pageList);
    if (list.deviceMappings != 0) dmaMisuse("destroying a page list that a scatter-gather list still maps", pageList);
    if (!list.kernelMappings.empty()) dmaMisuse("destroying a page list still mapped into kernel space", pageList);
    if (list.pinned) {
        s.pinnedPages -= list.pages;
        ++s.unpinsMade;
    }
    // The host range is removed first, so the port and isPinned stop finding this list.
    s.held.remove(list.heldRange);
    releasePhysicalPages(s, list);
    std::free(list.memoryBlock);
    std::free(list.deviceBlock);
    // The node is erased last, because `list` refers into it until then.
    const auto live = s.pageListHandles.find(pageList);
    s.pageLists.erase(live->second);
    s.pageListHandles.erase(live);
}

// Capacity is capped at 32 bits; an injected failure or a zero capacity returns null.
extern "C" void* nKZKAL220_tSGL_createForPCI(void* pci, uint64_t pageCapacity) {
    if (kal::sim::shouldFail(kal::sim::KernelCall::tSGL_createForPCI)) return nullptr;
    if (pageCapacity == 0 || pageCapacity > 0xFFFFFFFFull) return nullptr;
    // Without a function to ask, the kernel assumes the 32-bit default mask.
    const bool below4G = pci == nullptr || static_cast<kal::sim::PciFunction*>(pci)->dmaMask <= 0xFFFFFFFFull;
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // Starts unmapped with no segments, the cursor at 0 and both counters at zero.
    const auto added =
        s.sgls.insert(s.sgls.end(), {s.nextId++, pci != nullptr, pageCapacity, below4G, nullptr, 0, 0, false, {}, 0, 0, 0});
    s.sglHandles[&*added] = added;
    return &*added;
}

// An injected failure returns its armed code, or KZKAL_ERR_MEMORY_FULL by default. Null handles
// get KZKAL_ERR_BAD_PARAMETER, while non-null ones must be live or the process aborts.
extern "C" int32_t nKZKAL220_tSGL_map(void* sgl, void* pageList, uint64_t byteOffset, uint64_t size,
                                      uint32_t fromDevice) {
    int32_t code = 0;
    if (kal::sim::shouldFail(kal::sim::KernelCall::tSGL_map, &code)) return code != 0 ? code : KZKAL_ERR_MEMORY_FULL;
    if (sgl == nullptr || pageList == nullptr) return KZKAL_ERR_BAD_PARAMETER;
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return mapLocked(s, sglOf(s, sgl), pageListOf(s, pageList), byteOffset, size, fromDevice != 0);
}

// Unmapping an unmapped list is allowed and changes nothing.
extern "C" void nKZKAL220_tSGL_unmap(void* sgl) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    unmapLocked(s, sglOf(s, sgl));
}

// Counts every call, mapped or not. The processor's current bytes of each segment become the
// device's view, and later device reads are checked against that snapshot.
extern "C" void nKZKAL220_tSGL_prepareForDMA(void* handle) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    Sgl& sgl = sglOf(s, handle);
    ++sgl.prepares;
    if (sgl.list == nullptr || sgl.list->pinned) return;
    for (const Segment& segment : sgl.segments)
        std::memcpy(sgl.list->device + segment.offset, sgl.list->memory + segment.offset, segment.size);
}

// Only counted; the second argument is not used.
extern "C" void nKZKAL220_tSGL_completeDMA(void* handle, uint64_t) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    ++sglOf(s, handle).completions;
}

// 0 while unmapped, since unmapping clears the segments.
extern "C" uint32_t nKZKAL220_tSGL_numSegments(void* handle) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return static_cast<uint32_t>(sglOf(s, handle).segments.size());
}

// Starts iteration again from the first segment.
extern "C" void nKZKAL220_tSGL_iterate(void* handle) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    sglOf(s, handle).cursor = 0;
}

// Past the last segment, or while unmapped, the answer is 0.
extern "C" uint64_t nKZKAL220_tSGL_getSegmentAddress(void* handle) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    const Sgl& sgl = sglOf(s, handle);
    return sgl.cursor < sgl.segments.size() ? sgl.segments[sgl.cursor].bus : 0;
}

extern "C" uint64_t nKZKAL220_tSGL_getSegmentSize(void* handle) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    const Sgl& sgl = sglOf(s, handle);
    return sgl.cursor < sgl.segments.size() ? sgl.segments[sgl.cursor].size : 0;
}

// Stops at the end, so extra calls keep answering 0.
extern "C" void nKZKAL220_tSGL_nextSegment(void* handle) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    Sgl& sgl = sglOf(s, handle);
    if (sgl.cursor < sgl.segments.size()) ++sgl.cursor;
}

// Null is ignored; a list still mapped aborts instead of being destroyed.
extern "C" void nKZKAL220_tSGL_destroy(void* handle) {
    if (handle == nullptr) return;
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    Sgl& sgl = sglOf(s, handle);
    if (sgl.list != nullptr) dmaMisuse("destroying a scatter-gather list that is still mapped", handle);
    const auto live = s.sglHandles.find(handle);
    s.sgls.erase(live->second);
    s.sglHandles.erase(live);
}

namespace kal::sim {

// Reseeding restarts the random sequence even when the split stays the same.
void setSGLSplit(SGLSplit split, uint32_t seed) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.split = split;
    s.random.seed(seed);
}

SGLSplit sglSplit() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.split;
}

uint64_t pageSize() { return gPageSize.load(); }
// Lists made earlier keep their own size.
void setPageSize(uint64_t size) { gPageSize.store(size == 0 ? kDefaultPageSize : size); }

const char* dmaFaultText(DMAFaultKind kind) {
    switch (kind) {
        case DMAFaultKind::Unmapped:
            return "outside every live mapping";
        case DMAFaultKind::Direction:
            return "against the mapping's direction";
        case DMAFaultKind::Stale:
            return "bytes changed since the latest prepareForDMA";
        case DMAFaultKind::UserMemoryGone:
            return "user memory no longer registered";
    }
    // Reached only for a value outside the enumeration.
    return "unknown";
}

// A copy taken under the lock; unlike takeDMAFaults it leaves the recorded faults in place.
DMAState dmaState() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    DMAState result;
    for (const PageList& list : s.pageLists)
        result.pageLists.push_back({list.id, list.pinned, reinterpret_cast<uint64_t>(list.memory), list.pages,
                                    list.flags, list.numaForm, list.node,
                                    static_cast<uint32_t>(list.kernelMappings.size()), list.deviceMappings});
    for (const Sgl& sgl : s.sgls) {
        SGLRecord record{sgl.id,   sgl.forPCI, sgl.capacity,   sgl.list != nullptr, sgl.list ? sgl.list->id : 0,
                         sgl.byteOffset, sgl.size, sgl.fromDevice, {},          sgl.prepares,
                         sgl.completions};
        for (const Segment& segment : sgl.segments) record.segments.push_back({segment.bus, segment.size});
        result.sgls.push_back(record);
    }
    result.pinnedPages = s.pinnedPages;
    result.faults.assign(s.faults.begin(), s.faults.end());
    return result;
}

size_t livePageLists(bool pinned) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    const auto kind = [&](const PageList& list) { return list.pinned == pinned; };
    return static_cast<size_t>(std::count_if(s.pageLists.begin(), s.pageLists.end(), kind));
}

// A since of 0 accepts any pin, because every pin's number is at least 1.
bool isPinned(const void* address, uint64_t size, uint64_t since) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    const auto begin = reinterpret_cast<uint64_t>(address);
    return s.held.anyBefore(begin + size, begin, [&](const kal::sim::RangeIndex::Range& range) {
        const auto& list = *static_cast<const PageList*>(range.owner);
        return begin < range.end && list.pinned && list.pin > since;
    });
}

size_t liveSGLs() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.sgls.size();
}

uint64_t pinsMade() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.pinsMade;
}

uint64_t unpinsMade() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.unpinsMade;
}

// Copied out and cleared under one lock, so no fault is lost or reported twice.
std::vector<DMAFault> takeDMAFaults() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    std::vector<DMAFault> faults(s.faults.begin(), s.faults.end());
    s.faults.clear();
    return faults;
}

board::HostMemoryPort& hostMemoryPort() {
    static Port port;
    return port;
}

// Turning it off forgets every placement, but pages already given addresses keep them.
void setMemoryOver4G(bool present) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.memoryOver4G = present;
    if (!present) s.above4G.clear();
}

// Affects only pages first given a physical address after this call; a known page keeps its
// address.
void placeAbove4G(const void* address, uint64_t size) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    const auto begin = reinterpret_cast<uint64_t>(address);
    s.above4G.push_back({begin, begin + size});
}

}  // namespace kal::sim
