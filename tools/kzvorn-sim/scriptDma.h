// The DMA commands' bookkeeping, which a script holds (scriptDma.cpp): the buffers it gave the
// streams, and their limits, which the help gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

namespace kzvornsim {

// The largest buffer a stream request may name.
constexpr uint64_t kMaxDMABuffer = uint64_t{64} << 20;
// The bytes of the buffers a script keeps, together: each stays pinned and mapped page by page until
// the driver lets it go (its stream cleared, a reset), so many large ones would take the machine's
// memory.
constexpr uint64_t kMaxDMABuffers = uint64_t{1} << 30;
// And at most so many of them.
constexpr size_t kMaxDMABufferCount = 1024;

struct DMABuffer;

// The DMA buffers a script keeps: each for as long as the driver holds its pages, whether it took
// the buffer or its add failed after they were pinned (the driver keeps such a record and its pin
// until the stream's next clear or reset), and freed as soon as the driver lets them go.
class DMABuffers {
public:
    DMABuffers();
    ~DMABuffers();
    DMABuffers(const DMABuffers&) = delete;
    DMABuffers& operator=(const DMABuffers&) = delete;

    // Kept while the driver holds its pages; freed at once otherwise.
    void keep(DMABuffer&& buffer);

    // Frees every buffer whose pages the driver let go since the last look; a look after which the
    // stand-in unpinned nothing costs nothing.
    void freeLetGo();

    // Every buffer of the other, which then keeps none.
    void take(DMABuffers& other);

    const DMABuffer* find(uint64_t number) const;
    size_t count() const;
    uint64_t bytes() const;

    // A line per buffer: its number, or that its add failed, its stream, size and address (as
    // kal.dma shows the page lists that pin it).
    std::string listing() const;

private:
    // In the order they were kept, so the numbered ones by number.
    std::list<DMABuffer> buffers_;
    uint64_t unpinsSeen_;
};

// Adds a script's buffers to those of the scripts that ended while the driver still held them
// (their sessions' cleanup did not release them), as a process's pinned pages outlive it: freed at
// the end of a later script once the driver let them go, or when the program ends, after the device
// was removed.
void keepAfterScript(DMABuffers& buffers);

}  // namespace kzvornsim
