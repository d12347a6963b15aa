/*
 * Carries out the simulator script's board.* commands: each one prints part of the simulated
 * product board's state (the FPGAs, the DMA engine, the sequencers, error blocks, routing muxes,
 * calibration, isolated words, access ports) or acts on it (pumping a DMA stream, raising or
 * dropping an error source). runBoardCommand finds a table row by the command's first word and the
 * number of arguments, then calls that row's handler. The handler writes to `out`, or returns
 * false with `why` filled when it refuses an argument. A delayed pump runs on its own thread, kept
 * in a process-wide list under a mutex. That thread holds a reference to the board and the output
 * stream, so finishBoardCommands has to join them all before either goes away. printBoardCommands
 * prints the table as help.
 */
#include "boardCommands.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "kal/sim/faults.h"
#include "script.h"

namespace kzvornsim {

namespace {

using Port = board::FpgaConfigurationPort;

const char* verdictText(Port::Verdict verdict) {
    switch (verdict) {
        case Port::Verdict::kLoading: return "loading";
        case Port::Verdict::kConfigured: return "configured";
        case Port::Verdict::kRejected: return "rejected";
        case Port::Verdict::kStalled: return "stalled";
        case Port::Verdict::kFailed: return "failed";
    }
    // Reached only by a value outside the five enumerators, since the switch has no default and
    // the function must still return text.
    return "?";
}

void fpga(board::ProductBlocks& board, std::FILE* out) {
    std::fprintf(out, "board.fpga:\n");
    // The names are indexed by the FPGA numbers themselves, so each label follows the value of
    // kNonIsolatedFpga or kIsolatedFpga.
    const char* names[] = {"non-isolated", "isolated"};
    for (unsigned i : {board::kNonIsolatedFpga, board::kIsolatedFpga}) {
        const Port::Fpga state = board.fpgaPort.fpga(i);
        if (state.configured)
            std::fprintf(out, "  %s FPGA: configured, signature 0x%08X\n", names[i], state.signature);
        else
            std::fprintf(out, "  %s FPGA: not configured\n", names[i]);
    }
    // Only the most recent load is reported; an empty list means the port has never been loaded.
    const std::vector<Port::Load> loads = board.fpgaPort.loads();
    if (loads.empty()) {
        std::fprintf(out, "  last load: none\n");
        return;
    }
    const Port::Load& load = loads.back();
    std::fprintf(out,
                 "  last load: port %u, size %u, 64-bit stores %llu, byte writes %llu, status reads %llu, "
                 "received %llu, CRC-32 0x%08X, %s",
                 load.port, load.size, static_cast<unsigned long long>(load.stores64),
                 static_cast<unsigned long long>(load.byteWrites),
                 static_cast<unsigned long long>(load.statusReads),
                 static_cast<unsigned long long>(load.received), load.crc, verdictText(load.verdict));
    // The fault is named only for a rejected load; other verdicts carry no fault text.
    if (load.verdict == Port::Verdict::kRejected) std::fprintf(out, " (%s)", board::toText(load.fault));
    std::fprintf(out, "\n");
}

const char* channelState(const board::DmaEngine::Channel& c) {
    // Running is tested first, so a running channel whose status has the fault bit set still reads
    // "running".
    if (c.running) return "running";
    if (c.status & board::dmaChannel::kStatusFault) return "faulted";
    return "idle";
}

void dma(board::ProductBlocks& board, std::FILE* out) {
    board::DmaEngine& engine = board.dma;
    std::fprintf(out, "board.dma:\n");
    for (unsigned i = 0; i < board::kDmaStreamCount; ++i) {
        const board::DmaEngine::Channel c = engine.channel(i);
        std::fprintf(out, "  stream %u: channel %s, status 0x%08X, link 0x%llX/%u, count %llu, armed ", i,
                     channelState(c), c.status, static_cast<unsigned long long>(c.linkAddress), c.linkLength,
                     static_cast<unsigned long long>(c.count));
        // The notification position means something only while armed, so "none" stands in its
        // place otherwise.
        if (c.armed)
            std::fprintf(out, "%llu", static_cast<unsigned long long>(c.position));
        else
            std::fprintf(out, "none");
        // A stream without a circuit attached prints no circuit bits and no credits.
        if (c.circuit != nullptr)
            std::fprintf(out, ", circuit 0x%08X, credits %llu", c.circuit->controlStatus(),
                         static_cast<unsigned long long>(c.circuit->credits()));
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "  interrupt: %s, control 0x%08X, queued %zu, entries %llu, interrupts sent %llu\n",
                 engine.interruptEnabled() ? "enabled" : "disabled", engine.interruptControl(), engine.queueDepth(),
                 static_cast<unsigned long long>(engine.entriesQueued()),
                 static_cast<unsigned long long>(engine.interruptsSent()));
    std::fprintf(out, "  DMA faults: %llu\n", static_cast<unsigned long long>(engine.dmaFaults()));
    const board::DmaEngine::Ring ring = engine.ring();
    // The ring has three states. Not offered and off print no details; when on, kRingArmed in the
    // interrupt control tells whether the ring is handed back to the board or still taken.
    if (!ring.offered)
        std::fprintf(out, "  status ring: not offered\n");
    else if (!ring.on)
        std::fprintf(out, "  status ring: off\n");
    else
        std::fprintf(out, "  status ring: %u words at 0x%llX, %s, posts %llu, words written %llu\n", ring.words,
                     static_cast<unsigned long long>(ring.address),
                     (engine.interruptControl() & board::interruptBlock::kRingArmed) != 0 ? "handed back" : "taken",
                     static_cast<unsigned long long>(ring.posts), static_cast<unsigned long long>(ring.wordsWritten));
}

// The argument as a number of at most `limit`; `why` names it and says what it is when it is not one.
bool argument(const std::string& word, const char* what, uint64_t limit, uint64_t& value, std::string& why) {
    // numberRefusal fills `value` and gives back empty text when the word is accepted, so success
    // is just an empty `why`.
    why = numberRefusal(word, what, limit, value);
    return why.empty();
}

// STREAM, one of the engine's, and the 64-bit numbers after it (`what` names them).
bool streamAndNumbers(const std::vector<std::string>& arguments, const char* const* what, uint64_t* values,
                      std::string& why) {
    // The stream is bounded by the engine's count minus one; the numbers after it are named by
    // what[i - 1] and may go up to UINT64_MAX. `values` needs one slot per argument, so callers
    // pass three. For pump with three arguments, argument 1 is "the byte count" and argument 2
    // "the delay in milliseconds".
    if (!argument(arguments[0], "the stream", board::kDmaStreamCount - 1, values[0], why)) return false;
    for (size_t i = 1; i < arguments.size(); ++i)
        if (!argument(arguments[i], what[i - 1], UINT64_MAX, values[i], why)) return false;
    return true;
}

bool showFpga(board::ProductBlocks& board, const std::vector<std::string>&, std::FILE* out, std::string&) {
    fpga(board, out);
    return true;
}

bool showDma(board::ProductBlocks& board, const std::vector<std::string>&, std::FILE* out, std::string&) {
    dma(board, out);
    return true;
}

void printPumped(std::FILE* out, uint64_t stream, uint64_t moved) {
    std::fprintf(out, "board.pump: stream %llu moved %llu bytes\n", static_cast<unsigned long long>(stream),
                 static_cast<unsigned long long>(moved));
}

// Pumps that run later on threads of their own; one that ran is joined when the next is made or
// the script ends, and only those still waiting hold room.
struct DelayedPump {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ran;  // its delay is over
};
struct DelayedPumps {
    std::mutex lock;
    std::vector<DelayedPump> pumps;

    // The pumps still waiting; those that ran are joined.
    size_t waiting() {
        size_t count = 0;
        for (auto it = pumps.begin(); it != pumps.end();) {
            if (!it->ran->load()) {
                ++count;
                ++it;
                continue;
            }
            it->thread.join();
            it = pumps.erase(it);
        }
        return count;
    }
};
DelayedPumps& delayedPumps() {
    static DelayedPumps pumps;
    return pumps;
}

bool pump(board::ProductBlocks& board, const std::vector<std::string>& arguments, std::FILE* out, std::string& why) {
    constexpr const char* kWhat[] = {"the byte count", "the delay in milliseconds"};
    uint64_t values[3] = {};
    // With three arguments the delay is read twice: streamAndNumbers accepts any 64-bit value, and
    // the second reading bounds it by kLongestHoldMs. With two arguments values[2] stays 0.
    if (!streamAndNumbers(arguments, kWhat, values, why) ||
        (arguments.size() == 3 && !argument(arguments[2], "the delay in milliseconds", kLongestHoldMs, values[2], why)))
        return false;
    const uint64_t stream = values[0], bytes = values[1], delayMs = values[2];
    // Two arguments: the pump runs at once on the script's thread and prints the bytes it moved.
    if (arguments.size() == 2) {
        printPumped(out, stream, board.dma.pump(unsigned(stream), bytes));
        return true;
    }
    DelayedPumps& pumps = delayedPumps();
    // The lock is held from the count through push_back, so the limit check and the addition see
    // the same list, and finishBoardCommands cannot swap it away in between.
    std::lock_guard<std::mutex> guard(pumps.lock);
    // waiting() joins and drops the threads whose delay is over before counting. Finished pumps
    // therefore free room, and the list of waiting pumps can never pass kMaxDelayedPumps.
    if (pumps.waiting() == kMaxDelayedPumps) {
        why = arguments[2] + ": a script holds at most " + std::to_string(kMaxDelayedPumps) + " delayed pumps waiting";
        return false;
    }
    std::fprintf(out, "board.pump: stream %llu, at most %llu bytes in %llu ms\n", static_cast<unsigned long long>(stream),
                 static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(delayMs));
    // The flag is shared because both the thread and its list entry read it, and whichever of them
    // outlasts the other keeps it alive.
    auto ran = std::make_shared<std::atomic<bool>>(false);
    // The thread captures the board by reference and `out` as a pointer, so both must outlive it;
    // finishBoardCommands joins every thread still in the list.
    pumps.pumps.push_back({std::thread([&board, out, stream, bytes, delayMs, ran] {
                               // The board's thread, not the driver's: a failure armed for the driver spares it.
                               kal::sim::HostCode host;
                               std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                               // Before the bytes move: a wait they release sees the room given back.
                               ran->store(true);
                               printPumped(out, stream, board.dma.pump(unsigned(stream), bytes));
                           }),
                           ran});
    return true;
}

// values[1] is the offset and values[2] the count, each allowed up to UINT64_MAX.
bool sink(board::ProductBlocks& board, const std::vector<std::string>& arguments, std::FILE* out, std::string& why) {
    constexpr const char* kWhat[] = {"the offset", "the count"};
    uint64_t values[3] = {};
    if (!streamAndNumbers(arguments, kWhat, values, why)) return false;
    const auto bytes = board.dma.sink(unsigned(values[0]));
    std::fprintf(out, "board.sink: stream %llu, %zu bytes:", static_cast<unsigned long long>(values[0]), bytes.size());
    // The loop stops at the end of the bytes or after COUNT of them. Comparing at - offset with
    // the count avoids the overflow that offset + count could cause. For 10 bytes, offset 8 and
    // count 5, only bytes 8 and 9 print; an offset past the end prints none.
    for (uint64_t at = values[1]; at < bytes.size() && at - values[1] < values[2]; ++at)
        std::fprintf(out, " %02X", bytes[at]);
    std::fprintf(out, "\n");
    return true;
}

// The order here is the order showErrors prints its blocks in.
constexpr const char* kBlockNames[] = {"niso", "iso", "ch0", "ch1", "ch2", "ch3"};

std::string hexId(uint32_t id) {
    // Sixteen bytes hold "0x", eight hex digits and the terminator, enough for any 32-bit id.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", id);
    return text;
}

bool showErrors(board::ProductBlocks& board, const std::vector<std::string>&, std::FILE* out, std::string&) {
    std::fprintf(out, "board.errors:\n");
    for (const char* name : kBlockNames) {
        // The block number comes from its name, the same lookup board.raise and board.drop use.
        const board::NonIsolatedFpga::ErrorState state =
            board.nonIsolatedFpga.errorState(board::occurrenceBlockByName(name));
        std::string inputs;
        for (uint16_t id : state.latchedInputs) inputs += " " + hexId(id);
        std::fprintf(out, "  %s: manager %s, latched id %s, error mux latched:%s\n", name,
                     state.managerEnabled ? "enabled" : "disabled", hexId(state.latchedId).c_str(),
                     inputs.empty() ? " none" : inputs.c_str());
    }
    return true;
}

// board.raise and board.drop: the source of BLOCK turns active or quiet.
template <bool kRaise>
bool raiseOrDrop(board::ProductBlocks& board, const std::vector<std::string>& arguments, std::FILE* out,
                 std::string& why) {
    const int block = board::occurrenceBlockByName(arguments[0]);
    // A name the lookup does not know gives a value below kNonIsolatedBlock, and that is what
    // refuses it here.
    if (block < board::NonIsolatedFpga::kNonIsolatedBlock) {
        why = arguments[0] + ": the block is niso, iso or ch0 to ch3";
        return false;
    }
    uint64_t id = 0;
    // The limit of 0xFFFF keeps the uint16_t conversions below from dropping bits.
    if (!argument(arguments[1], "the error id", 0xFFFF, id, why)) return false;
    // kRaise is fixed for each instantiation, so board.raise and board.drop share this body and
    // differ only in the call and the printed name.
    if (kRaise)
        board.nonIsolatedFpga.raiseError(block, uint16_t(id));
    else
        board.nonIsolatedFpga.dropError(block, uint16_t(id));
    std::fprintf(out, "%s: %s %s\n", kRaise ? "board.raise" : "board.drop", arguments[0].c_str(),
                 hexId(uint16_t(id)).c_str());
    return true;
}

bool showSequencer(board::ProductBlocks& board, const std::vector<std::string>&, std::FILE* out, std::string&) {
    const board::IsolatedSequencers& model = board.nonIsolatedFpga.isolatedLink().sequencers();
    std::fprintf(out, "board.sequencer:\n");
    // The runs are taken as a copy; a run without an id prints as untagged.
    const std::vector<board::SequencerRun> runs = model.runs();
    std::fprintf(out, "  runs: %zu\n", runs.size());
    for (const board::SequencerRun& r : runs) {
        std::fprintf(out, "    channel %u, line %u, address 0x%04X, ", r.channel, r.line, r.address);
        if (r.id) std::fprintf(out, "id 0x%08X\n", *r.id);
        else std::fprintf(out, "untagged\n");
    }
    for (unsigned c = 0; c < board::IsolatedSequencers::kChannels; ++c) {
        const board::IsolatedSequencers::ChannelView v = model.channel(c);
        std::fprintf(out, "  channel %u: busy %d, fault %d, latched", c, v.busy, v.fault);
        for (bool l : v.latched) std::fprintf(out, " %d", l);
        std::fprintf(out, ", vectors");
        for (const auto& vector : v.vectors) {
            if (vector) std::fprintf(out, " 0x%04X", *vector);
            else std::fprintf(out, " -");
        }
        std::fprintf(out, "\n");
    }
    // Only five fixed words of the local RAM are shown, not the whole RAM.
    const auto& ram = model.localRam();
    std::fprintf(out, "  local RAM: 0x0000 0x%016llX, 0x0001 0x%016llX, 0x0002 0x%016llX, 0x0003 0x%016llX, "
                      "0xFFFF 0x%016llX\n",
                 static_cast<unsigned long long>(ram[0]), static_cast<unsigned long long>(ram[1]),
                 static_cast<unsigned long long>(ram[2]), static_cast<unsigned long long>(ram[3]),
                 static_cast<unsigned long long>(ram[0xFFFF]));
    return true;
}

// A channel's calibration slots, single values and charge-balance offsets as the isolated register
// file holds them, and the digipot setting; "-" for what was never written.
bool calibration(board::ProductBlocks& board, const std::vector<std::string>& arguments, std::FILE* out,
                 std::string& why) {
    uint64_t channel = 0;
    if (!argument(arguments[0], "the channel", board::kChannels - 1, channel, why)) return false;
    // The board lock is held for every read below, so the slots, single values and offsets printed
    // all come from one moment of the register file.
    std::lock_guard<board::BoardLock> hold(board.nonIsolatedFpga.boardLock());
    const board::IsolatedRegisterFile& registers = board.nonIsolatedFpga.isolatedLink().registers();
    const board::ChannelCalibration& slots = registers.calibration(unsigned(channel));
    std::fprintf(out, "board.calibration %llu:\n", static_cast<unsigned long long>(channel));
    for (const board::ChannelCalibration::SlotTable& table : board::ChannelCalibration::kSlotTables) {
        std::fprintf(out, "  %s (0x%X):", table.name, table.data);
        const auto filled = slots.slots(table.data);
        // A table with no slot ever written prints a single "-".
        if (filled.empty()) std::fprintf(out, " -");
        for (const auto& [selection, value] : filled) std::fprintf(out, " %u=0x%X", selection, value);
        std::fprintf(out, "\n");
    }
    for (const board::ChannelCalibration::SingleRegister& single : board::ChannelCalibration::kSingleRegisters) {
        const std::optional<uint32_t> value = slots.single(single.offset);
        if (value.has_value())
            std::fprintf(out, "  %s (0x%X): 0x%X\n", single.name, single.offset, *value);
        else
            std::fprintf(out, "  %s (0x%X): -\n", single.name, single.offset);
    }
    // A channel's words start at kChannelBlocks plus the channel times kChannelBlockWords. Channel
    // 2 starts two block lengths past channel 0, and its charge-balance offsets are that start
    // plus 0x58 to 0x5B.
    const uint32_t block = board::IsolatedRegisterFile::kChannelBlocks +
                           uint32_t(channel) * board::IsolatedRegisterFile::kChannelBlockWords;
    std::fprintf(out, "  charge-balance offsets (0x58-0x5B):");
    // Each offset is masked to 14 bits and the digipot setting to 8 bits, so bits stored above
    // those do not show.
    for (uint32_t range = 0; range < 4; ++range) std::fprintf(out, " 0x%04X", registers.stored(block + 0x58 + range) & 0x3FFF);
    std::fprintf(out, "\n  digipot (iso 0x%X): %u\n", board::IsolatedRegisterFile::kCmccDigiPot,
                 registers.stored(board::IsolatedRegisterFile::kCmccDigiPot) & 0xFF);
    return true;
}

// ADDRESS [COUNT] isolated words as the board holds them: a split word's write side.
bool iso(board::ProductBlocks& board, const std::vector<std::string>& arguments, std::FILE* out, std::string& why) {
    uint64_t address = 0, count = 1;
    // The count is limited to kWords minus the address, so the last word read is inside the file.
    // With the address at kWords - 2, the count can be at most 2. The count is 1 when it is not
    // given.
    if (!argument(arguments[0], "the address", board::IsolatedRegisterFile::kWords - 1, address, why) ||
        (arguments.size() > 1 &&
         !argument(arguments[1], "the count of words from the address", board::IsolatedRegisterFile::kWords - address,
                   count, why)))
        return false;
    // As in board.calibration, the lock keeps the words steady while they are printed.
    std::lock_guard<board::BoardLock> guard(board.nonIsolatedFpga.boardLock());
    board::IsolatedRegisterFile& words = board.nonIsolatedFpga.isolatedLink().registers();
    std::fprintf(out, "board.iso:");
    for (uint64_t a = address; a < address + count; ++a) {
        // A new line with its address starts every eight words. From 0x10 with a count of 10,
        // lines start at 0x10 and 0x18.
        if ((a - address) % 8 == 0) std::fprintf(out, "\n  0x%04llX:", static_cast<unsigned long long>(a));
        std::fprintf(out, " %08X", words.stored(uint32_t(a)));
    }
    std::fprintf(out, "\n");
    return true;
}

bool ports(board::ProductBlocks& board, const std::vector<std::string>&, std::FILE* out, std::string&) {
    board::IsolatedLink& link = board.nonIsolatedFpga.isolatedLink();
    // The lock covers the state, the DC bus and every port's counts and knobs, so all of them
    // belong to one moment.
    std::lock_guard<board::BoardLock> guard(board.nonIsolatedFpga.boardLock());
    std::fprintf(out, "board.ports: isolation state %u, DC bus %s\n", link.state(),
                 link.dcBusStarted() ? "started" : "not started");
    for (unsigned p = 0; p < board::IsolatedLink::kPortCount; ++p) {
        const board::IsolatedLink::PortCounts counts = link.counts(p);
        const board::AccessPortKnobs& k = link.knobs(p);
        std::fprintf(out, "  port %u: accesses %llu, protocol violations %llu, latency %u%s%s", p,
                     static_cast<unsigned long long>(counts.accesses),
                     static_cast<unsigned long long>(counts.violations), k.latency, k.neverReady ? ", never ready" : "",
                     k.neverResponds ? ", never responds" : "");
        if (k.fault) std::fprintf(out, ", fault");
        if (k.faultReads != 0) std::fprintf(out, ", fault for %u reads", k.faultReads);
        std::fprintf(out, "\n");
    }
    return true;
}

bool channel(board::ProductBlocks& board, const std::vector<std::string>& arguments, std::FILE* out, std::string& why) {
    uint64_t c = 0;
    if (!argument(arguments[0], "the channel", board::MeasureUnitsModel::kChannels - 1, c, why)) return false;
    board::NonIsolatedFpga& fpga = board.nonIsolatedFpga;
    board::MeasureUnitsModel& units = fpga.measureUnits();
    std::fprintf(out, "board.channel %llu:\n", static_cast<unsigned long long>(c));
    // Whether a unit is idle or has data depends on the board's current time, read again for each
    // query.
    for (unsigned u = 0; u < board::MeasureUnitsModel::kUnits; ++u)
        std::fprintf(out, "  measure unit %u: %s, %s, %s\n", u, units.idle(unsigned(c), u, fpga.nowUs()) ? "idle" : "running",
                     units.dataWaiting(unsigned(c), u, fpga.nowUs()) ? "data" : "no data",
                     units.unit(unsigned(c), u).continuousRecords ? "continuous" : "one point");
    std::fprintf(out, "  last override id: 0x%03X\n", unsigned(fpga.triggerOverrides().channel(unsigned(c)).lastId));
    board::ChargeBalancersModel& balancers = fpga.chargeBalancers();
    // The balancer and its offsets are also evaluated at the current time, so they can differ from
    // one call to the next.
    const board::ChargeBalancersModel::Balancer& balancer = balancers.balancer(unsigned(c), fpga.nowUs());
    std::fprintf(out, "  charge balancer: armed range ");
    if (balancer.armedRange)
        std::fprintf(out, "%u", *balancer.armedRange);
    else
        std::fprintf(out, "none");
    std::fprintf(out, ", status 0x%04X, offsets", unsigned(balancer.status));
    for (unsigned r = 0; r < board::ChargeBalancersModel::kRanges; ++r)
        std::fprintf(out, " 0x%04X", unsigned(balancers.offset(unsigned(c), r, fpga.nowUs())));
    const board::SequenceEnginesModel::Engine& engine = fpga.sequenceEngines().engine(unsigned(c));
    std::fprintf(out, "\n  sequence engine: %u queued, %s%s\n", unsigned(engine.queued), engine.running ? "running" : "stopped",
                 engine.fault ? ", channel fault" : "");
    return true;
}

// Each routing mux that connects an input, the isolated board's first, then each PXI trigger output
// that is on.
bool muxes(board::ProductBlocks& board, const std::vector<std::string>&, std::FILE* out, std::string&) {
    board::NonIsolatedFpga& fpga = board.nonIsolatedFpga;
    std::fprintf(out, "board.muxes:\n");
    // Set by any mux or trigger line printed, so that "none" appears only when there was nothing
    // to print.
    bool any = false;
    for (const char* name : {"iso", "ch0", "ch1", "ch2", "ch3"}) {
        const unsigned block = unsigned(board::occurrenceBlockByName(name));
        for (uint32_t offset : board::IsolatedOccurrence::routingMuxOffsets(block)) {
            const std::optional<unsigned> input = fpga.routedInput(block, offset);
            if (!input) continue;
            any = true;
            // Isolated board words as two digits, channel words as three.
            std::fprintf(out, "  %s 0x%0*X: input %u\n", name, block == board::kIsolatedBoardBlock ? 2 : 3, offset,
                         *input);
        }
    }
    // Only the trigger lines whose output is on are listed.
    for (unsigned line = 0; line < board::NonIsolatedFpga::kPxiTriggerLines; ++line) {
        if (!fpga.pxiTriggerOutputOn(line)) continue;
        any = true;
        std::fprintf(out, "  pxi %u: on\n", line);
    }
    if (!any) std::fprintf(out, "  none\n");
    return true;
}

// The first word of `name` is the command and the rest its argument form. `arguments` is the exact
// count that row takes, and `what` is help text whose lines are split at newlines.
struct BoardCommand {
    const char* name;
    size_t arguments;
    const char* what;
    bool (*run)(board::ProductBlocks&, const std::vector<std::string>&, std::FILE*, std::string& why);
};

// A command can have more than one row (board.pump, board.iso) with different argument counts;
// runBoardCommand picks the row whose count matches.
constexpr BoardCommand kBoardCommands[] = {
    {"board.fpga", 0,
     "each FPGA configured or not, with its signature; then the configuration port's last load:\n"
     "port, size, 64-bit stores, byte writes, status reads, bytes received, their CRC-32, verdict",
     showFpga},
    {"board.dma", 0,
     "per stream: channel state and status, link, transfer count, armed notification position,\n"
     "stream circuit bits and credits left; the interrupt block (enabled, control, queue depth,\n"
     "entries queued, interrupts sent); DMA faults; the interrupt status ring",
     showDma},
    {"board.sequencer", 0,
     "the sequencers' runs (channel, line, start address, the tag's id), each channel's busy, fault,\n"
     "latched lines and line vectors, and local-RAM words 0 to 3 and 0xFFFF",
     showSequencer},
    {"board.channel CH", 1, "isolated channel CH (0 to 3): each measure unit idle or running, with data or not,\n"
     "continuous or one point; the id the channel registered for the last trigger override; the\n"
     "charge balancer's armed range, status bits and four offsets; the sequence engine's queued\n"
     "commands and whether it runs", channel},
    {"board.pump STREAM BYTES", 2, "moves at most BYTES bytes on the stream", pump},
    {"board.pump STREAM BYTES DELAY-MS", 3,
     "the same on a board thread DELAY-MS milliseconds later, while the script goes on (a wait\n"
     "blocked meanwhile is released by the board's interrupt)",
     pump},
    {"board.sink STREAM OFFSET COUNT", 3, "COUNT bytes an odd stream has read, from OFFSET", sink},
    {"board.errors", 0,
     "per block (niso, iso, ch0 to ch3): its error manager enabled or not and its latched id, and\n"
     "the latched inputs of its error mux",
     showErrors},
    {"board.muxes", 0,
     "each routing mux that connects an input (\"iso 0x30: input 2\", \"ch0 0x02B: input 3\"), then each\n"
     "PXI trigger output that is on (\"pxi 0: on\"); \"none\" when there is neither",
     muxes},
    {"board.raise BLOCK ID", 2, "error source ID of BLOCK (niso, iso, ch0 to ch3) turns active", raiseOrDrop<true>},
    {"board.drop BLOCK ID", 2, "error source ID of BLOCK turns quiet", raiseOrDrop<false>},
    {"board.calibration CH", 1,
     "channel CH's calibration slots (selection=value per data register), single calibration values,\n"
     "charge-balance offsets and the common-mode current digipot setting",
     calibration},
    {"board.iso ADDRESS", 1, "the isolated word at ADDRESS as the board holds it (a split word's write side)", iso},
    {"board.iso ADDRESS COUNT", 2, "COUNT isolated words from ADDRESS", iso},
    {"board.ports", 0,
     "the isolation link's state and DC bus; per access port: accesses, protocol violations\n"
     "(a data or address write while not ready) and its knobs",
     ports},
};


}  // namespace

bool runBoardCommand(const std::string& command, const std::vector<std::string>& arguments,
                     board::ProductBlocks& board, std::FILE* out, std::string& why) {
    // `why` stays empty when no row has the command word, so a caller can tell an unknown command
    // (false, empty why) from a refused one (false, a reason).
    why.clear();
    std::string forms;
    for (const BoardCommand& c : kBoardCommands) {
        const std::string name(c.name);
        // find returns npos for a name with no space, and substr then takes the whole name.
        if (command != name.substr(0, name.find(' '))) continue;
        // The handler's result and reason pass through unchanged.
        if (arguments.size() == c.arguments) return c.run(board, arguments, out, why);
        const size_t space = name.find(' ');
        // The forms of every row with this word are collected. board.iso with three arguments
        // gives "takes ADDRESS or ADDRESS COUNT", and board.fpga with one gives "takes no
        // arguments".
        forms += (forms.empty() ? "" : " or ") + (space == std::string::npos ? "no arguments" : name.substr(space + 1));
    }
    if (!forms.empty()) why = "takes " + forms;
    return false;
}

void finishBoardCommands() {
    DelayedPumps& pumps = delayedPumps();
    std::vector<DelayedPump> waiting;
    {
        std::lock_guard<std::mutex> guard(pumps.lock);
        // The swap leaves the shared list empty under the lock. The joins then run outside it, so
        // a later script starts with no pumps.
        waiting.swap(pumps.pumps);
    }
    // Every thread is joined, including those still sleeping, so this can wait for up to the
    // longest remaining delay.
    for (DelayedPump& pump : waiting) pump.thread.join();
}

void printBoardCommands(std::FILE* out) {
    for (const BoardCommand& c : kBoardCommands) {
        std::fprintf(out, "  %s\n", c.name);
        std::istringstream lines(c.what);
        // Each line of the help text is indented under the command's form.
        for (std::string text; std::getline(lines, text);) std::fprintf(out, "      %s\n", text.c_str());
    }
}

}  // namespace kzvornsim
