/*
 * Supplies the heap's out-of-line paths: getting a block from the kernel heap, linking it into a
 * circular list, and freeing every block at once. When the current block lacks room, allocate and
 * reserve come here. Each new block becomes the current one, and whatever was left in the previous
 * block is abandoned.
 */
#include "kzgta/algorithms/growOnlyHeap.h"

#include "kzapal/protons/memory.h"
#include "kzkal/memory.h"

namespace kzark {

GrowOnlyHeap::GrowOnlyHeap(uint64_t blockSize, uint32_t alignment)
    : _blockSize(blockSize),
      _alignment(alignment == 0 ? 1 : alignment),
      _unevenBits((_alignment & (_alignment - 1)) == 0 ? _alignment - 1 : ~uint64_t(0)) {}

GrowOnlyHeap::GrowOnlyHeap(uint64_t blockSize, uint32_t alignment, void* storage, uint64_t storageSize)
    : GrowOnlyHeap(blockSize, alignment) {
    uint8_t* start = static_cast<uint8_t*>(storage);
    const uint64_t padding = Cursor{nullptr, 0, _alignment, _unevenBits}.paddingAfter(start);
    // The heap then stays empty, so the first allocation takes a block.
    if (start == nullptr || padding >= storageSize) return;
    _free = start + padding;
    _left = storageSize - padding;
}

void* GrowOnlyHeap::allocateInNewBlock(uint64_t size) {
    return addBlock(size) && size <= _left ? carve(size) : nullptr;
}

bool GrowOnlyHeap::addBlock(uint64_t size) {
    const uint64_t header = sizeof(GrowOnlyHeapBlock);
    if (size > UINT64_MAX - _alignment - header) return false;
    // An oversized request gets a block of its own; with 512-byte blocks, 600 bytes gives 600 + 8
    // + 32 = 640.
    const uint64_t blockSize = size > _blockSize - header ? size + _alignment + header : _blockSize;
    auto* block = static_cast<GrowOnlyHeapBlock*>(nKZKAL100_malloc(blockSize));
    if (block == nullptr) return false;
    block->size = blockSize;
    block->heap = this;
    if (_blocks == nullptr) {
        block->next = block->previous = block;
        _blocks = block;
    } else {
        block->next = _blocks;
        block->previous = _blocks->previous;
        _blocks->previous->next = block;
        _blocks->previous = block;
    }
    uint8_t* start = reinterpret_cast<uint8_t*>(block);
    const uint64_t offset = header + Cursor{nullptr, 0, _alignment, _unevenBits}.paddingAfter(start + header);
    _free = start + offset;
    _left = blockSize - offset;
    return true;
}

void GrowOnlyHeap::releaseBlocks() {
    GrowOnlyHeapBlock* block = _blocks;
    while (block != nullptr) {
        // The list is circular, so reaching the head again ends the walk.
        GrowOnlyHeapBlock* next = block->next == _blocks ? nullptr : block->next;
        nKZKAL100_free(block);
        block = next;
    }
    _blocks = nullptr;
    _free = nullptr;
    _left = 0;
}

uint64_t GrowOnlyHeap::blockCount() const {
    uint64_t count = 0;
    for (const GrowOnlyHeapBlock* block = _blocks; block != nullptr;
         block = block->next == _blocks ? nullptr : block->next)
        ++count;
    return count;
}

void* apalHeapResizeFn(void* oldArea, uint64_t size) {
    void* area = nullptr;
    if (size != 0) {
        nKZAPALS100::tStatus unreported;
        area = ::operator new(static_cast<size_t>(size), unreported);
        // On failure the old area is kept rather than freed.
        if (area == nullptr) return nullptr;
    }
    ::operator delete(oldArea);
    return area;
}

}  // namespace kzark
