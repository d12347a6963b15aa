/*
 * Parses `--fault` settings, given as NAME or NAME=VALUE, against a fixed table of knobs and
 * replays them onto the simulated board. Each knob lists the colon-separated parts of its value.
 * readValue splits the text, and readPart checks each piece as a ranged number or as one of a few
 * words, filling a Values array. add records the knob's table index, its values and its text in
 * chosen_, refusing a second setting whose leading key values match an earlier one.
 * apply(ProductOptions) runs the options and flash-image hooks, and apply(ProductBlocks) runs the
 * block hooks, so a knob acts only through the apply call its hooks belong to.
 */
#include "boardFaults.h"

#include <algorithm>
#include <iterator>

#include "commandLine.h"
#include "script.h"

namespace kzvornsim {

namespace {

using Options = board::ProductOptions;
using Blocks = board::ProductBlocks;
using Values = BoardFaults::Values;

// One part of a knob's value: a number within its range, or one of a few words.
struct Part {
    // A name holding '|' is shown as it stands in the value's form and is left out of the ranges
    // that list adds, since the name already spells out the choices.
    const char* name;  // as the value's form shows it; one with '|' lists its words
    // Joined with the name in a refusal, e.g. "the stream S", unless the name holds '|', in which
    // case this text stands alone.
    const char* what;  // what it is, for a refusal
    Range range;
    // A word instead of a number: false for a word it does not take; `words` lists them.
    bool (*word)(const std::string& text, uint64_t& value) = nullptr;
    // Set together with `word`: described calls it whenever `word` is non-null, to list the
    // accepted words in a refusal and in the help.
    std::string (*words)() = nullptr;
    bool optional = false;
    // Used only when readValue finds exactly one piece missing; the part's own range is not
    // checked against it, so a fallback outside the range can mark "left out".
    uint64_t fallback = 0;  // the value of an optional part left out
};

// A numeric part: `word` stays null, so readPart checks the text against `range` with readNumber.
Part number(const char* name, const char* what, Range range) { return {name, what, range}; }
// The range {0, 0} is never consulted, because readPart takes the word path for any part with a
// reader.
Part word(const char* name, const char* what, bool (*read)(const std::string&, uint64_t&), std::string (*words)()) {
    return {name, what, {0, 0}, read, words};
}
// Takes the part by value, so the shared constants such as kBlock stay required wherever they are
// used as they are.
Part optional(Part part, uint64_t fallback) {
    part.optional = true;
    part.fallback = fallback;
    return part;
}

// A block as the board's error hooks take it (NonIsolatedFpga::kNonIsolatedBlock for niso).
bool readBlock(const std::string& text, uint64_t& value) {
    // The int is sign-extended into the 64-bit value, so blockOf can recover a negative block
    // number unchanged.
    const int block = board::occurrenceBlockByName(text);
    value = uint64_t(int64_t(block));
    // Any block number below kNonIsolatedBlock is refused, and readPart then answers with
    // blockNames.
    return block >= board::NonIsolatedFpga::kNonIsolatedBlock;
}
std::string blockNames() { return "niso, iso, ch0 to ch3"; }
// Narrows back what readBlock stored: int64_t(-1) kept as a uint64_t becomes -1 again.
int blockOf(uint64_t value) { return int(int64_t(value)); }

// The records whose checksum the board's flash keeps, by their index among the stored records.
bool readRecord(const std::string& text, uint64_t& value) {
    // The value is the record's index in storedRecords, later used by corruptRecord. Names of
    // records that are not checksummed never match, and on failure the value ends at size().
    for (value = 0; value < board::storedRecords().size(); ++value)
        if (text == board::storedRecords()[value].name && board::storedRecords()[value].checksummed) return true;
    return false;
}
// Lists only the checksummed records, the same ones readRecord accepts.
std::string recordNames() {
    std::vector<std::string> names;
    for (const board::StoredRecord& record : board::storedRecords())
        if (record.checksummed) names.push_back(record.name);
    return alternatives(names);
}

// The order matters: temperature-invalid treats index 0 as vref and any other index as the niso
// reading.
constexpr const char* kTemperatures[] = {"vref", "niso"};
bool readTemperature(const std::string& text, uint64_t& value) {
    for (value = 0; value < std::size(kTemperatures); ++value)
        if (text == kTemperatures[value]) return true;
    return false;
}
std::string temperatureNames() { return alternatives({std::begin(kTemperatures), std::end(kTemperatures)}); }

// The channel index goes straight into the options and blocks arrays in the hooks, so this range
// is what keeps those indexes in bounds.
const Part kChannel = number("CH", "the channel", {0, board::kChannels - 1});
const Part kStream = number("S", "the stream", {0, board::kDmaStreamCount - 1});
// Channel c's source stream is 2c + 1: the odd streams read host memory (the board's DMA engine).
const Part kSourceStream = number("S", "the source stream", {1, board::kDmaStreamCount - 1, 2});
// portOf indexes ports[] with this value, so the range bounds the array access.
const Part kPort = number("P", "the access port", {0, board::IsolatedLink::kPortCount - 1});
const Part kBlock = word("BLOCK", "the block", readBlock, blockNames);
// The fourth field is set only for values the help names HEX, WORD, BITS or ID, i.e. identifiers
// and bit patterns rather than counts.
const Part kErrorId = number("ID", "the error source", {0, UINT16_MAX, 1, true});
const Part kRange = number("RANGE", "the range index", {0, board::ChargeBalancersModel::kRanges - 1});
const Part kMeasureUnit = number("UNIT", "the measure unit", {0, board::MeasureUnitsModel::kUnits - 1});
// A time the board adds to its clock: far from wrapping it.
const Part kMicroseconds = number("US", "the time in microseconds", {0, UINT32_MAX});

// The value's form: the parts' names between colons, an optional one in brackets.
std::string formOf(const std::vector<Part>& parts) {
    // Examples: {kChannel, kRange} gives "CH:RANGE", {kPort, optional N} gives "P[:N]", and
    // {optional BLOCK, ID} gives "[BLOCK:]ID", with no extra colon because the bracket already
    // holds it.
    std::string form;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string name = parts[i].name;
        // Only a leading optional part is looked back on; a later optional part carries its own
        // leading colon instead.
        const bool afterOptional = i == 1 && parts[0].optional;
        if (!parts[i].optional) form += (i == 0 || afterOptional ? "" : ":") + name;
        else form += i == 0 ? "[" + name + ":]" : "[:" + name + "]";
    }
    return form;
}

// "the stream S is 0 to 7".
std::string described(const Part& part) {
    const std::string name = part.name;
    // A '|' name such as "vref|niso" already lists the words, so only the `what` text is kept.
    const std::string what = name.find('|') == std::string::npos ? std::string(part.what) + " " + name : part.what;
    return what + " is " + (part.word != nullptr ? part.words() : part.range.text());
}

// Fills `value` on success. On failure `why` names the part and its range or words, and the caller
// stops at the first piece that fails.
bool readPart(const Part& part, const std::string& text, uint64_t& value, std::string& why) {
    const std::string name = part.name;
    if (part.word == nullptr)
        return readNumber(text, name.find('|') == std::string::npos ? std::string(part.what) + " " + name : part.what,
                          part.range, value, why);
    // The reader may have written `value` even when it refuses; readValue stops on the refusal, so
    // the partial value is not used.
    if (part.word(text, value)) return true;
    why = described(part);
    return false;
}

// v[0] is the port already checked against kPort's range.
board::AccessPortKnobs& portOf(Options& o, const Values& v) { return o.isolated.ports[v[0]]; }
board::SequencerChannelOptions& channelOf(Options& o, const Values& v) { return o.isolated.sequencers.channels[v[0]]; }
board::MeasureUnitsModel::Unit& measureUnit(Blocks& b, const Values& v) {
    // Takes the channel from v[0] and the unit from v[1], the order of the measure-* knobs' parts.
    return b.nonIsolatedFpga.measureUnits().unit(unsigned(v[0]), unsigned(v[1]));
}
// One bit per stream, for the fault masks that the dma-* and circuit-* knobs OR into. Stream 3
// gives 0x8, and the range check keeps the shift below kDmaStreamCount.
uint32_t streamBit(const Values& v) { return 1u << v[0]; }

std::string calibrationRecord(const char* kind, uint64_t channel) {
    // ("Self", 2) gives "SelfCalibrationChannel2".
    return std::string(kind) + "CalibrationChannel" + std::to_string(channel);
}

// Writes a {0, 0} offset at range index v[1] into all four calibration kinds of channel v[0].
void zeroChargeBalanceOffset(board::FlashImage& image, const Values& v) {
    for (const char* kind : {"Default", "Factory", "External", "Self"})
        image.setCoefficient(calibrationRecord(kind, v[0]), board::record::kChargeBalanceOffsets, uint32_t(v[1]),
                             board::Coefficient{0, 0});
}

// Touches only the self-calibration record of channel v[0], at coefficient index 0.
void badVoltageGain(board::FlashImage& image, const Values& v) {
    // 2^55: one past the largest gain the gain registers take.
    image.setCoefficient(calibrationRecord("Self", v[0]), board::record::kVoltageGain, 0,
                         board::Coefficient{uint64_t{1} << 55, 0});
}

void corruptRecord(board::FlashImage& image, const Values& v) {
    // v[0] is the record's index found by readRecord, so it is within storedRecords.
    image.corruptChecksum(board::storedRecords()[v[0]].name);
}

// One injectable fault. Its value parts, its duplicate key and up to three hooks make up the knob;
// apply calls whichever hooks are non-null.
struct Knob {
    const char* name;
    const char* effect;
    std::vector<Part> parts;  // none: the knob takes no value
    // The leading parts that say what the knob sets: a second setting with the same ones would
    // replace the first, and is refused.
    size_t key;
    // Runs on ProductOptions through apply(options).
    void (*options)(Options&, const Values&);
    // Runs on the built blocks through apply(blocks).
    void (*blocks)(Blocks&, const Values&);
    // Edits the flash image; apply(options) first creates a standard image when the options hold
    // none.
    void (*image)(board::FlashImage&, const Values&) = nullptr;
};

// Its order is the order of the help, and a knob's position here is the index that add stores in
// chosen_.
const Knob kKnobs[] = {
    {"fpga-never-ready", "the FPGA configuration port never reports ready (0xBFFA807F)", {}, 0,
     [](Options& o, const Values&) { o.fpga.neverReady = true; }, nullptr},
    {"fpga-never-done", "the FPGA configuration port never reports a load done (0xBFFA807F)", {}, 0,
     [](Options& o, const Values&) { o.fpga.neverDone = true; }, nullptr},
    {"fpga-accept-any", "the FPGA configuration port configures its FPGA with any image", {}, 0,
     [](Options& o, const Values&) { o.fpga.acceptAny = true; }, nullptr},
    {"fpga-ready-delay", "the FPGA configuration port reports ready US microseconds after a start", {kMicroseconds}, 0,
     [](Options& o, const Values& v) { o.fpga.readyDelayUs = v[0]; }, nullptr},
    {"ioport2-never-enables", "IO port 2's link never reports enabled (0xBFFA807A)", {}, 0, nullptr,
     [](Blocks& b, const Values&) { b.bus.forceIOPort2StatusBit7(true); }},
    {"ioport2-never-configures", "IO port 2's link never reports configured (0xBFFA807A)", {}, 0, nullptr,
     [](Blocks& b, const Values&) { b.bus.forceIOPort2StatusBit7(false); }},
    {"port-never-ready", "the switched bus interface's port handshake never completes (0xBFFA807D)", {}, 0, nullptr,
     [](Blocks& b, const Values&) { b.bus.setNeverReady(true); }},
    {"dma-never-runs", "stream S's DMA channel never runs when started (0xBFFA8079)", {kStream}, 1, nullptr,
     [](Blocks& b, const Values& v) { b.dma.faults().neverRuns |= streamBit(v); }},
    {"dma-never-stops", "stream S's DMA channel keeps running when stopped (0xBFFA807C)", {kStream}, 1, nullptr,
     [](Blocks& b, const Values& v) { b.dma.faults().neverStops |= streamBit(v); }},
    {"circuit-never-enables", "stream circuit S never reports transfer enabled (0xBFFA807C)", {kStream}, 1, nullptr,
     [](Blocks& b, const Values& v) { b.dma.faults().circuitNeverEnables |= streamBit(v); }},
    {"circuit-never-resets", "stream circuit S never reports reset complete (0xBFFA807C)", {kStream}, 1, nullptr,
     [](Blocks& b, const Values& v) { b.dma.faults().circuitNeverResets |= streamBit(v); }},
    {"circuit-drops-enable", "stream circuit S clears its transfer enable by itself", {kStream}, 1, nullptr,
     [](Blocks& b, const Values& v) { b.dma.faults().circuitDropsEnable |= streamBit(v); }},
    {"no-dma64", "the bridge's capability register does not offer 64-bit DMA addresses (bit 5 clear)", {}, 0,
     [](Options& o, const Values&) { o.bridgeCore.dma64 = false; }, nullptr},
    {"dma32", "the platform refuses the 64-bit DMA mask", {}, 0,
     [](Options& o, const Values&) { o.dma32Only = true; }, nullptr},
    // The capability register's field is 4 bits wide.
    {"link-size-log2", "the capability register gives links of 2^N bytes (bits 12-15; 9 by default)",
     {number("N", "the power of two", {0, 15})}, 0,
     [](Options& o, const Values& v) { o.bridgeCore.sglLinkSizeLog2 = unsigned(v[0]); }, nullptr},
    {"source-never-stops", "source stream S never reports stopped after a credit stop", {kSourceStream}, 1, nullptr,
     [](Blocks& b, const Values& v) { b.nonIsolatedFpga.setSourceNeverStops(unsigned(v[0]), true); }},
    {"no-status-ring", "the bridge offers no interrupt status ring (0x3B4-0x3FF plain core registers)", {}, 0,
     [](Options& o, const Values&) { o.bridgeCore.statusRing = false; }, nullptr},
    {"device-removed", "the interrupt status and queue read all ones, and no status-ring word is written", {}, 0,
     nullptr, [](Blocks& b, const Values&) { b.dma.faults().deviceRemoved = true; }},
    {"niso-signature", "the non-isolated FPGA presents HEX as its signature (0xBFFA467C)",
     {number("HEX", "the signature", {0, UINT32_MAX, 1, true})}, 0, nullptr,
     [](Blocks& b, const Values& v) { b.nonIsolatedFpga.overrideSignature(uint32_t(v[0])); }},
    {"dac-never-ready", "the sinking board's bias DAC never reports ready (0xBFFA4693)", {}, 0, nullptr,
     [](Blocks& b, const Values&) { b.nonIsolatedFpga.powerPath().dacNeverReady = true; }},
    {"transformer-never-up", "the transformer never reports up (0xBFFA4693)", {}, 0, nullptr,
     [](Blocks& b, const Values&) { b.nonIsolatedFpga.powerPath().transformerNeverUp = true; }},
    {"backplane-never-valid", "the backplane power monitor's reading never turns valid (0xBFFA4693)", {}, 0, nullptr,
     [](Blocks& b, const Values&) { b.nonIsolatedFpga.backplanePowerMonitor().neverValid = true; }},
    {"sinking-never-valid", "the sinking board's power monitor reading never turns valid (0xBFFA4693)", {}, 0, nullptr,
     [](Blocks& b, const Values&) { b.nonIsolatedFpga.sinkingBoardPowerMonitor().neverValid = true; }},
    {"sinking-reading", "the sinking board's power monitor reads N (12000 by default; below 9600: 0xBFFA4697)",
     {number("N", "the reading", {0, UINT16_MAX})}, 0, nullptr,
     [](Blocks& b, const Values& v) { b.nonIsolatedFpga.sinkingBoardPowerMonitor().setReading(0, uint16_t(v[0])); }},
    {"monitor-never-ready", "both power monitors' command windows never report ready (0xBFFA431F)", {}, 0, nullptr,
     [](Blocks& b, const Values&) {
         // Both monitors are set, so either one's command window stalls.
         b.nonIsolatedFpga.backplanePowerMonitor().neverReady = true;
         b.nonIsolatedFpga.sinkingBoardPowerMonitor().neverReady = true;
     }},
    {"monitor-read-never-done", "both power monitors' chip reads never complete (0xBFFA4320, on a read)", {}, 0,
     nullptr,
     [](Blocks& b, const Values&) {
         // Both monitors are set, so a read from either one stalls.
         b.nonIsolatedFpga.backplanePowerMonitor().readNeverDone = true;
         b.nonIsolatedFpga.sinkingBoardPowerMonitor().readNeverDone = true;
     }},
    {"stuck-error", "BLOCK's error manager (niso without BLOCK) reports error ID, whatever is cleared (0xBFFA4688)",
     {optional(kBlock, uint64_t(int64_t(board::NonIsolatedFpga::kNonIsolatedBlock))), kErrorId}, 1, nullptr,
     [](Blocks& b, const Values& v) { b.nonIsolatedFpga.setStuckError(blockOf(v[0]), uint16_t(v[1])); }},
    {"cal-zero-offset", "every calibration record of channel CH stores a zero charge-balance offset for RANGE",
     {kChannel, kRange}, 2, nullptr, nullptr, zeroChargeBalanceOffset},
    {"cal-bad-gain", "channel CH's self calibration stores a voltage gain of 2^55 (0xBFFA4300)", {kChannel}, 1,
     nullptr, nullptr, badVoltageGain},
    {"flash-corrupt", "the stored record NAME's checksum is spoilt",
     {word("NAME", "the record", readRecord, recordNames)}, 1, nullptr, nullptr, corruptRecord},
    {"iso-comm-never", "the isolation link never reaches that state (0xBFFA4678)",
     {number("1|2", "the state", {1, 2})}, 0,
     [](Options& o, const Values& v) { o.isolated.isoCommNever = unsigned(v[0]); }, nullptr},
    {"dc-bus-never-starts", "the isolated DC bus never completes its start-up (0xBFFA4683)", {}, 0,
     [](Options& o, const Values&) { o.isolated.dcBusNeverStarts = true; }, nullptr},
    {"iso-fpga-never-ready", "port 3 of the FPGA configuration port never reports ready", {}, 0,
     [](Options& o, const Values&) { o.fpga.isolatedNeverReady = true; }, nullptr},
    {"iso-fpga-never-done", "a load through port 3 never completes", {}, 0,
     [](Options& o, const Values&) { o.fpga.isolatedNeverDone = true; }, nullptr},
    {"iso-fpga-done-withheld", "a valid image through port 3 configures the FPGA without reporting done", {}, 0,
     [](Options& o, const Values&) { o.fpga.isolatedDoneWithheld = true; }, nullptr},
    {"access-port-never-ready", "isolated register access port P never reports ready (0xBFFA4680)", {kPort}, 1,
     [](Options& o, const Values& v) { portOf(o, v).neverReady = true; }, nullptr},
    {"access-port-never-responds", "access port P never answers a read (0xBFFA4681)", {kPort}, 1,
     [](Options& o, const Values& v) { portOf(o, v).neverResponds = true; }, nullptr},
    {"access-port-fault", "access port P reports its fault bit, always or on its next N status reads",
     {kPort, optional(number("N", "the number of status reads", {1, UINT32_MAX}), 0)}, 1,
     [](Options& o, const Values& v) {
         // N's range starts at 1, so a 0 here can only be the fallback of a left-out N: the fault
         // bit then shows on every read. With N given, faultReads counts the reads that show it.
         if (v[1] == 0) portOf(o, v).fault = true;
         portOf(o, v).faultReads = unsigned(v[1]);
     },
     nullptr},
    {"access-port-latency", "access port P takes N status reads to become ready again or to answer",
     {kPort, number("N", "the number of status reads", {0, UINT32_MAX})}, 1,
     [](Options& o, const Values& v) { portOf(o, v).latency = unsigned(v[1]); }, nullptr},
    {"pll-never-locks", "the external PLL never reports locked (0xBFFA467A)", {}, 0,
     [](Options& o, const Values&) { o.isolated.sequencers.pllNeverLocks = true; }, nullptr},
    {"pll-stuck-busy", "the external PLL's shift register stays busy (0xBFFA467A)", {}, 0,
     [](Options& o, const Values&) { o.isolated.sequencers.pllStuckBusy = true; }, nullptr},
    {"line-stuck", "channel CH's software-interrupt line LINE stays latched after its run (0xBFFA468C)",
     {kChannel, number("LINE", "the line", {0, board::IsolatedSequencers::kLines - 1})}, 1,
     [](Options& o, const Values& v) { channelOf(o, v).lineStuckLatched = unsigned(v[1]); }, nullptr},
    {"busy-stuck", "channel CH's sequencer stays busy (0xBFFA468C)", {kChannel}, 1,
     [](Options& o, const Values& v) { channelOf(o, v).busyStuck = true; }, nullptr},
    {"compliance", "channel CH reports compliance", {kChannel}, 1,
     [](Options& o, const Values& v) { channelOf(o, v).compliance = true; }, nullptr},
    {"dac-word", "channel CH's DAC reads back WORD (channel word 0x128)",
     {kChannel, number("WORD", "the word", {0, UINT32_MAX, 1, true})}, 1, nullptr,
     [](Blocks& b, const Values& v) {
         // v[0] picks the channel and v[1] is the word it reads back.
         b.nonIsolatedFpga.isolatedLink().registers().setDacWord(unsigned(v[0]), uint32_t(v[1]));
     }},
    {"temperature-invalid", "that temperature reading never reports valid (0xBFFA4329)",
     {word("vref|niso", "the reading", readTemperature, temperatureNames)}, 1,
     [](Options& o, const Values& v) {
         (v[0] == 0 ? o.isolated.sequencers.vrefNeverValid : o.isolated.sequencers.nisoTemperatureNeverValid) = true;
     },
     nullptr},
    {"strict-sequencer", "a line raised without a tagged vector faults its channel and stays busy", {}, 0,
     [](Options& o, const Values&) { o.isolated.sequencers.strict = true; }, nullptr},
    {"subroutine-duration",
     "subroutine ID runs US microseconds (above 1,000,000 a bring-up's wait for it gives up: 0xBFFA468C, for a "
     "channel's start subroutine 0xBFFA469A)",
     {number("ID", "the subroutine", {0, UINT32_MAX, 1, true}), kMicroseconds}, 1,
     [](Options& o, const Values& v) { o.isolated.sequencers.durationUs[uint32_t(v[0])] = v[1]; }, nullptr},
    {"measure-never-idle", "measure unit UNIT of channel CH never reports idle (0xBFFA4682)",
     {kChannel, kMeasureUnit}, 2, nullptr,
     [](Blocks& b, const Values& v) { measureUnit(b, v).neverIdle = true; }},
    {"measure-never-data", "measure unit UNIT of channel CH never delivers a measurement (0xBFFA4682)",
     {kChannel, kMeasureUnit}, 2, nullptr,
     [](Blocks& b, const Values& v) { measureUnit(b, v).neverData = true; }},
    {"override-id", "channel CH registers occurrence ID for any trigger override",
     {kChannel, number("ID", "the occurrence", {0, 0xFFF, 1, true})}, 1, nullptr,
     [](Blocks& b, const Values& v) {
         // v[1] fits 12 bits by its range, so the uint16_t cast keeps it whole.
         b.nonIsolatedFpga.triggerOverrides().channel(unsigned(v[0])).reportedId = uint16_t(v[1]);
     }},
    {"balancer-fail", "channel CH's charge balancer fails every calculation (0xBFFA4695)", {kChannel}, 1, nullptr,
     [](Blocks& b, const Values& v) { b.nonIsolatedFpga.chargeBalancers().knobs(unsigned(v[0])).fail = true; }},
    {"balancer-silent", "channel CH's charge balancer never completes a calculation (0xBFFA4694)", {kChannel}, 1,
     nullptr,
     [](Blocks& b, const Values& v) { b.nonIsolatedFpga.chargeBalancers().knobs(unsigned(v[0])).silent = true; }},
    {"balancer-offset", "channel CH's charge balancer measures VALUE for range index RANGE",
     {kChannel, kRange, number("VALUE", "the offset", {0, 0x3FFF, 1, true})}, 2, nullptr,
     [](Blocks& b, const Values& v) {
         // v[1] is a range index bounded by kRanges, and VALUE is bounded to 14 bits.
         b.nonIsolatedFpga.chargeBalancers().knobs(unsigned(v[0])).results[v[1]] = uint16_t(v[2]);
     }},
    {"queued", "channel CH's command FIFO holds N commands (a start waiting for more: 0xBFFA4317)",
     {kChannel, number("N", "the number of commands", {0, UINT32_MAX})}, 1, nullptr,
     [](Blocks& b, const Values& v) {
         // N is stored as given, from 0 up to UINT32_MAX.
         b.nonIsolatedFpga.sequenceEngines().engine(unsigned(v[0])).queued = uint32_t(v[1]);
     }},
    {"latch", "channel CH's event-latch register shows BITS latched from the start",
     {kChannel, number("BITS", "the bits", {0, UINT32_MAX, 1, true})}, 2, nullptr,
     [](Blocks& b, const Values& v) { b.nonIsolatedFpga.latchEvents(unsigned(v[0]), uint32_t(v[1])); }},
    {"overflow", "channel CH's measure FIFO reports an overflow (unit 0; 0xBFFA4037)", {kChannel}, 1, nullptr,
     [](Blocks& b, const Values& v) { b.nonIsolatedFpga.overflowMeasureFifo(unsigned(v[0])); }},
    {"engine-fault", "channel CH reports a channel fault (status bit 25)", {kChannel}, 1, nullptr,
     [](Blocks& b, const Values& v) { b.nonIsolatedFpga.sequenceEngines().engine(unsigned(v[0])).fault = true; }},
};

// A linear search by exact name; the first match wins. A null result is what add turns into its
// "no such board fault" refusal.
const Knob* findKnob(const std::string& name) {
    for (const Knob& knob : kKnobs)
        if (name == knob.name) return &knob;
    return nullptr;
}

// The value's text split at its colons, one piece per part; an optional part left out takes its
// fallback.
bool readValue(const std::vector<Part>& parts, const std::string& text, Values& values, std::string& why) {
    // "2:5" gives two pieces; the count must equal the number of parts, or be one short when some
    // part is optional.
    const std::vector<std::string> pieces = split(text, ':');
    bool hasOptional = false;
    for (const Part& part : parts) hasOptional |= part.optional;
    // Example: stuck-error=7 gives one piece for two parts, so BLOCK takes its fallback (the
    // non-isolated block) and the 7 is read as ID.
    const bool leftOut = hasOptional && pieces.size() + 1 == parts.size();
    if (pieces.size() != parts.size() && !leftOut) {
        why = "the value is " + formOf(parts);
        return false;
    }
    // Pieces are taken in order, skipping the left-out optional part, so the pieces fill the
    // remaining parts from left to right.
    size_t piece = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (leftOut && parts[i].optional) {
            // Every optional part takes its fallback here, so this relies on a knob having no more
            // than one optional part.
            values[i] = parts[i].fallback;
            continue;
        }
        if (!readPart(parts[i], pieces[piece++], values[i], why)) return false;
    }
    return true;
}

}  // namespace

bool BoardFaults::add(const std::string& fault, std::string& why) {
    // Only the first '=' splits the name from the value. Without one, substr(0, npos) takes the
    // whole text as the name.
    const size_t equals = fault.find('=');
    const std::string name = fault.substr(0, equals);
    const Knob* knob = findKnob(name);
    if (knob == nullptr) {
        // The text ends with a colon, leaving the caller to follow it with the list.
        why = "no such board fault; the faults are:";
        return false;
    }
    const bool given = equals != std::string::npos;
    if (knob->parts.empty() && given) {
        why = name + " takes no value";
        return false;
    }
    if (!knob->parts.empty() && !given) {
        why = "takes a value: " + name + "=" + formOf(knob->parts);
        return false;
    }
    Values values{};
    // A knob without parts keeps its Values zeroed, and its text stays empty for the duplicate
    // message.
    const std::string text = given ? fault.substr(equals + 1) : std::string();
    if (given && !readValue(knob->parts, text, values, why)) return false;
    // The table position is stored instead of a pointer, and apply indexes kKnobs with it.
    const size_t index = size_t(knob - kKnobs);
    for (const Chosen& c : chosen_)
        if (c.knob == index && std::equal(values.begin(), values.begin() + knob->key, c.values.begin())) {
            why = "already set by --fault " + shown(name + (c.text.empty() ? "" : "=" + c.text));
            return false;
        }
    // Kept in the order given, so apply replays the settings in that order.
    chosen_.push_back({index, values, text});
    return true;
}

// A name check only, without a value or a duplicate check.
bool BoardFaults::isKnob(const std::string& name) { return findKnob(name) != nullptr; }

// Runs the options hooks, and the image hooks that edit the options' flash; block hooks wait for
// the other overload.
void BoardFaults::apply(board::ProductOptions& options) const {
    for (const Chosen& c : chosen_) {
        if (kKnobs[c.knob].options != nullptr) kKnobs[c.knob].options(options, c.values);
        if (kKnobs[c.knob].image == nullptr) continue;
        // Several image knobs, or a flash already set in the options, accumulate their changes on
        // the same image.
        if (!options.flash.has_value()) options.flash = board::FlashImage::standard();
        kKnobs[c.knob].image(*options.flash, c.values);
    }
}

// Applies only the block hooks, to blocks the caller has already built.
void BoardFaults::apply(board::ProductBlocks& blocks) const {
    for (const Chosen& c : chosen_)
        if (kKnobs[c.knob].blocks != nullptr) kKnobs[c.knob].blocks(blocks, c.values);
}

// Prints one row per knob, in table order, each with its value form and its effect.
void BoardFaults::list(std::FILE* out) {
    for (const Knob& knob : kKnobs) {
        std::string effect = knob.effect;
        std::string ranges;
        for (const Part& part : knob.parts) {
            // A '|' part already shows its choices in the form, so its range is not repeated.
            if (std::string(part.name).find('|') != std::string::npos) continue;
            ranges += (ranges.empty() ? "" : "; ") + std::string(part.name) + " " +
                      (part.word != nullptr ? part.words() : part.range.text());
        }
        // An effect that ends in a parenthesis gets the ranges inside it, as in "(0xBFFA8079; S
        // ...)"; any other effect gets a new parenthesis.
        if (!ranges.empty() && effect.back() == ')') effect.insert(effect.size() - 1, "; " + ranges);
        else if (!ranges.empty()) effect += " (" + ranges + ")";
        // A knob with parts is shown as it is typed, e.g. "access-port-fault=P[:N]".
        const std::string name = knob.parts.empty() ? knob.name : std::string(knob.name) + "=" + formOf(knob.parts);
        printColumns(out, 4, name, kHelpColumn, effect);
    }
}

// Neither part is optional here, so the text must be BLOCK:ID. A refusal carries the same `why` as
// a knob's value would.
bool readBlockError(const std::string& text, BlockError& error, std::string& why) {
    Values values{};
    if (!readValue({kBlock, kErrorId}, text, values, why)) return false;
    // Restores the block from its sign-extended value and narrows the ID, which is bounded to 16
    // bits.
    error = {blockOf(values[0]), uint16_t(values[1])};
    return true;
}

}  // namespace kzvornsim
