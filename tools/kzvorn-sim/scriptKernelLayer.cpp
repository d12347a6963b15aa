// What the kernel-layer stand-in holds (kal.*): the driver's debug print, the notifier messages
// and the DMA memory. No request is sent.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "kal/sim/debug.h"
#include "kal/sim/dma.h"
#include "kal/sim/user.h"
#include "kzapal/protons/ioNotifier.h"
#include "scriptCommands.h"
#include "scriptState.h"

namespace kzvornsim {

// The driver's debug print the stand-in keeps, oldest first, after the count of the earlier
// lines its ring dropped to make room.
bool kalLog(Script& s, const Request& r) {
    const kal::sim::DebugLog log = kal::sim::debugLog();
    std::fprintf(s.out, "%s: %zu lines, %zu bytes (the ring holds %zu), %llu earlier lines dropped\n",
                 r.command.c_str(), log.lines.size(), log.bytes, kal::sim::kDebugLogBytes,
                 static_cast<unsigned long long>(log.dropped));
    for (const std::string& line : log.lines)
        std::fprintf(s.out, "  %.*s\n", static_cast<int>(line.size() - (!line.empty() && line.back() == '\n')),
                     line.c_str());
    return true;
}

// The stand-in's captured notifier messages, oldest first.
bool kalMessages(Script& s, const Request&) {
    const std::vector<kal::sim::SocketMessage> messages = kal::sim::socketMessages();
    std::fprintf(s.out, "kal.messages: %zu, live socket buffers: %zu\n", messages.size(),
                 kal::sim::liveSocketBuffers());
    for (const kal::sim::SocketMessage& m : messages) {
        kzvorn_driver::nKZAPAL000::tIONotifierMessage message{};
        // Copies at most one message header's worth of bytes. A shorter message leaves the rest of
        // the value-initialized header zero, so its cookie or length reads 0.
        std::memcpy(&message, m.bytes.data(), std::min(m.bytes.size(), sizeof message));
        std::fprintf(s.out, "  port %u, type %u, cookie %llu, payload length %u\n", m.port, m.type,
                     static_cast<unsigned long long>(message.cookie), message.length);
    }
    return true;
}

// The stand-in's DMA memory: a count line, then one line per page list, scatter-gather list
// and recorded DMA fault.
bool kalDMA(Script& s, const Request&) {
    const kal::sim::DMAState dma = kal::sim::dmaState();
    size_t mappings = 0;
    // Counts only the SG lists that currently map a page list; unmapped ones are still listed
    // below.
    for (const auto& sgl : dma.sgls) mappings += sgl.mapped ? 1 : 0;
    std::fprintf(s.out,
                 "kal.dma: page lists: %zu, pinned pages: %llu, SG lists: %zu, mappings: %zu, DMA faults: %zu\n",
                 dma.pageLists.size(), static_cast<unsigned long long>(dma.pinnedPages), dma.sgls.size(), mappings,
                 dma.faults.size());
    for (const auto& list : dma.pageLists) {
        std::fprintf(s.out, "  page list %llu: %s, %llu pages at 0x%llX, flags 0x%X",
                     static_cast<unsigned long long>(list.id), list.pinned ? "pinned" : "allocated",
                     static_cast<unsigned long long>(list.pages), static_cast<unsigned long long>(list.address),
                     list.flags);
        // The NUMA node is printed only for page lists created in the NUMA form.
        if (list.numaForm) std::fprintf(s.out, ", node %d", list.node);
        std::fprintf(s.out, ", kernel mappings %u, device mappings %u\n", list.kernelMappings, list.deviceMappings);
    }
    for (const auto& sgl : dma.sgls) {
        std::fprintf(s.out, "  SG list %llu: %llu pages", static_cast<unsigned long long>(sgl.id),
                     static_cast<unsigned long long>(sgl.capacity));
        // Mapping details are shown only for a mapped SG list. Segments follow as bus address plus
        // size, for example " 0x1000+4096".
        if (sgl.mapped)
            std::fprintf(s.out, ", maps page list %llu at %llu, %llu bytes %s the device:",
                         static_cast<unsigned long long>(sgl.pageList), static_cast<unsigned long long>(sgl.byteOffset),
                         static_cast<unsigned long long>(sgl.size), sgl.fromDevice ? "from" : "to");
        for (const auto& segment : sgl.segments)
            std::fprintf(s.out, " 0x%llX+%llu", static_cast<unsigned long long>(segment.busAddress),
                         static_cast<unsigned long long>(segment.size));
        std::fprintf(s.out, "\n");
    }
    // Each recorded fault is shown as a write or a read by the device's direction, with
    // dmaFaultText naming its kind.
    for (const auto& fault : dma.faults)
        std::fprintf(s.out, "  DMA fault: %s of %llu bytes at 0x%llX: %s\n", fault.deviceWrite ? "write" : "read",
                     static_cast<unsigned long long>(fault.size), static_cast<unsigned long long>(fault.busAddress),
                     kal::sim::dmaFaultText(fault.kind));
    return true;
}

}  // namespace kzvornsim
