// The DMA streams (dma.*) and the buffers the script gives them: each lives, and counts in the
// limits, while the driver holds its pages.
#include "scriptDma.h"

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

#include "controllers/dmaControllers.h"
#include "controllers/streamCreditControllers.h"
#include "kal/sim/dma.h"
#include "kzvorn_shared/streamChannel.h"
#include "scriptCommands.h"
#include "scriptState.h"

namespace kzvornsim {

namespace {

// The stream requests on a stream alone.
constexpr CommandRow<kzvorn_driver::tStreamRecord, kzvorn_driver::tStatusRecord> kStreamRequests[] = {
    {"dma.stop", Rows::quolinTools_stopDMA},
    {"dma.clear", Rows::quolinTools_clearTransfers},
    {"dma.fifo", Rows::quolinTools_clearApplicationFIFO},
    {"dma.cancel", Rows::quolinTools_cancelWaitUntilBytesTransferred},
};

}  // namespace

// A DMA buffer for a stream's add, and the pins made before it was allocated: only those made
// since are its own. Its pages may have been another buffer's, under a pin that is not its.
struct DMABuffer {
    explicit DMABuffer(size_t size, uint32_t streamNumber)
        : bytes(std::make_unique<CallerBytes>(size, CallerBytes::OwnPages{})), stream(streamNumber),
          pinsBefore(kal::sim::pinsMade()) {}
    bool held() const { return kal::sim::isPinned(bytes->data(), bytes->size(), pinsBefore); }

    std::unique_ptr<CallerBytes> bytes;
    uint32_t stream;
    uint64_t pinsBefore;
    // 0: its add failed and it has none, or an ended script handed it over.
    uint64_t number = 0;
};

DMABuffers::DMABuffers() : unpinsSeen_(kal::sim::unpinsMade()) {}

DMABuffers::~DMABuffers() = default;

void DMABuffers::keep(DMABuffer&& buffer) {
    if (buffer.held()) buffers_.push_back(std::move(buffer));
}

void DMABuffers::freeLetGo() {
    const uint64_t unpins = kal::sim::unpinsMade();
    if (unpins == unpinsSeen_) return;
    unpinsSeen_ = unpins;
    buffers_.remove_if([](const DMABuffer& buffer) { return !buffer.held(); });
}

void DMABuffers::take(DMABuffers& other) {
    for (DMABuffer& buffer : other.buffers_) buffer.number = 0;
    buffers_.splice(buffers_.end(), other.buffers_);
}

const DMABuffer* DMABuffers::find(uint64_t number) const {
    const auto kept = std::find_if(buffers_.begin(), buffers_.end(),
                                   [&](const DMABuffer& buffer) { return buffer.number == number; });
    return kept != buffers_.end() ? &*kept : nullptr;
}

size_t DMABuffers::count() const { return buffers_.size(); }

uint64_t DMABuffers::bytes() const {
    uint64_t total = 0;
    for (const DMABuffer& buffer : buffers_) total += buffer.bytes->size();
    return total;
}

std::string DMABuffers::listing() const {
    std::string text;
    const auto line = [&](const std::string& name, const DMABuffer& buffer) {
        text += format("  %s: stream %u, %zu bytes at 0x%llX\n", name.c_str(), buffer.stream, buffer.bytes->size(),
                       static_cast<unsigned long long>(buffer.bytes->address()));
    };
    for (const DMABuffer& buffer : buffers_)
        if (buffer.number != 0) line(format("buffer %llu", static_cast<unsigned long long>(buffer.number)), buffer);
    for (const DMABuffer& buffer : buffers_)
        if (buffer.number == 0) line("a failed add's", buffer);
    return text;
}

// The list of the ended scripts' buffers is made when the first script ends, after the stand-in's
// DMA state and the user memory of that script's buffers, so that it is destroyed before them.
void keepAfterScript(DMABuffers& buffers) {
    // Scripts may end on several threads at once (one device, a script per thread).
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    static DMABuffers ended;
    ended.freeLetGo();
    ended.take(buffers);
}

// A buffer in user memory for a stream, numbered from 1 in the order the streams took them: one
// for the device holds a counting pattern, one from it zeros. The script keeps a buffer for as
// long as the driver holds its pages: one whose add failed takes no number, and is freed at once
// unless the driver pinned its pages and keeps them until the stream's next clear or reset.
bool dmaAdd(Script& s, const Request& r) {
    const bool toDevice = r.command == "dma.addto";
    uint32_t stream = 0, list = 0, count = 1;
    uint64_t size = 0;
    if (!s.number(r, r.arguments[0], "the stream", stream) || !s.number(r, r.arguments[1], "the list", list) ||
        !s.number(r, r.arguments[2], "the size", kMaxDMABuffer, size) ||
        (toDevice && !s.number(r, r.arguments[3], "the count", count)))
        return false;
    if (s.dmaBuffers.count() == kMaxDMABufferCount)
        return s.fail(r, format("a script keeps at most %zu DMA buffers", kMaxDMABufferCount));
    if (size > kMaxDMABuffers - s.dmaBuffers.bytes())
        return s.refuse(r, r.arguments[2],
                        format("the script's buffers would hold more than %llu bytes together (%llu so far)",
                               static_cast<unsigned long long>(kMaxDMABuffers),
                               static_cast<unsigned long long>(s.dmaBuffers.bytes())));
    DMABuffer buffer(static_cast<size_t>(size), stream);
    CallerBytes& bytes = *buffer.bytes;
    for (size_t i = 0; toDevice && i < bytes.size(); ++i) bytes.data()[i] = static_cast<uint8_t>(i);
    kzvorn_driver::tStatusRecord output{};
    bool sent = false;
    if (toDevice) {
        const kzvorn_driver::tTransferToDeviceRecord input{stream, list, bytes.address(), size, count, 0};
        sent = s.request(Rows::quolinTools_addTransferToDevice, input, output);
    } else {
        const kzvorn_driver::tTransferFromDeviceRecord input{stream, list, bytes.address(), size, 0, 0};
        sent = s.request(Rows::quolinTools_addTransferFromDevice, input, output);
    }
    const bool taken = sent && output.status >= 0;
    if (taken) buffer.number = ++s.lastDMABuffer;
    s.dmaBuffers.keep(std::move(buffer));
    if (!sent) return false;
    s.answer(r, format("buffer %llu", static_cast<unsigned long long>(s.lastDMABuffer)), output.status);
    return true;
}

bool dmaStart(Script& s, const Request& r) {
    uint32_t stream = 0;
    uint8_t flag = 0;
    if (!s.number(r, r.arguments[0], "the stream", stream) || !s.number(r, r.arguments[1], "the flag", flag))
        return false;
    const kzvorn_driver::tStartDMARecord input{stream, flag, {}, 0};
    return s.statusOf(Rows::quolinTools_startDMA, input, r);
}

bool dmaStream(Script& s, const Request& r) {
    const auto& known = entryOf(kStreamRequests, r);
    kzvorn_driver::tStreamRecord input{};
    return s.number(r, r.arguments[0], "the stream", input.stream) &&
           s.statusOf(known.row, input, r);
}

bool dmaCredits(Script& s, const Request& r) {
    kzvorn_driver::tStreamCountRecord input{};
    return s.number(r, r.arguments[0], "the stream", input.stream) &&
           s.number(r, r.arguments[1], "the count", input.count) &&
           s.statusOf(Rows::quolinTools_writeStreamAdditiveTransferCount, input, r);
}

bool dmaCount(Script& s, const Request& r) {
    kzvorn_driver::tStreamRecord input{};
    if (!s.number(r, r.arguments[0], "the stream", input.stream)) return false;
    kzvorn_driver::tValue64Record output{};
    if (!s.request(Rows::quolinTools_getTransferCount, input, output)) return false;
    s.answer(r, format("count: %llu", static_cast<unsigned long long>(output.value)), output.status);
    return true;
}

bool dmaWait(Script& s, const Request& r) {
    kzvorn_driver::tWaitRecord input{};
    if (!s.number(r, r.arguments[0], "the stream", input.stream) ||
        !s.number(r, r.arguments[1], "the start", input.startPosition) ||
        !s.number(r, r.arguments[2], "the count", input.byteCount) ||
        !s.number(r, r.arguments[3], "the time-out in microseconds", kLongestHoldMs * 1000, input.timeout))
        return false;
    return s.flagOf(Rows::quolinTools_waitUntilBytesTransferred, input, "timed out", r);
}

bool dmaDump(Script& s, const Request& r) {
    uint64_t number = 0, offset = 0, count = 0;
    if (!s.number(r, r.arguments[0], "the buffer", UINT64_MAX, number)) return false;
    if (number == 0 || number > s.lastDMABuffer)
        return s.refuse(r, r.arguments[0],
                        s.lastDMABuffer == 0
                            ? "no buffer yet: dma.addto and dma.addfrom make them"
                            : format("the buffers are 1 to %llu", static_cast<unsigned long long>(s.lastDMABuffer)));
    const DMABuffer* kept = s.dmaBuffers.find(number);
    if (kept == nullptr)
        return s.refuse(r, r.arguments[0], "the driver let the buffer go (its stream cleared, a reset) and it was freed");
    CallerBytes& buffer = *kept->bytes;
    if (!s.number(r, r.arguments[1], "the offset in the buffer", buffer.size(), offset) ||
        !s.number(r, r.arguments[2], "the count from the offset", buffer.size() - offset, count))
        return false;
    std::fprintf(s.out, "%s: %s\n", trimmed(r.echo).c_str(), hexText(buffer.data() + offset, count).c_str());
    return true;
}

// The buffers the script keeps, as many and as large as the limits count them, one a line.
bool dmaBuffers(Script& s, const Request& r) {
    std::fprintf(s.out, "%s: %zu, %llu bytes\n%s", r.command.c_str(), s.dmaBuffers.count(),
                 static_cast<unsigned long long>(s.dmaBuffers.bytes()), s.dmaBuffers.listing().c_str());
    return true;
}

// Each DMA stream's channel and direction: the measure streams carry data from the device, the
// source streams to it.
bool dmaStreams(Script& s, const Request& r) {
    constexpr unsigned kStreams = kzvorn_driver::QuolinDMAControllers::kStreamCount;
    std::fprintf(s.out, "%s: %u\n", r.command.c_str(), kStreams);
    for (unsigned stream = 0; stream < kStreams; ++stream)
        std::fprintf(s.out, "  stream %u: channel %u, %s\n", stream,
                     kzvorn_shared::channelFromStreamIndex(uint8_t(stream)),
                     kzvorn_driver::isMeasureStream(stream) ? "measure, from the device (dma.addfrom)"
                                                            : "source, to the device (dma.addto)");
    return true;
}

}  // namespace kzvornsim
