#include "script.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <limits>
#include <list>
#include <map>
#include <mutex>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "armki/armDispatcher.h"
#include "boardCommands.h"
#include "commandLine.h"
#include "controllers/dmaControllers.h"
#include "controllers/routeProgrammer.h"
#include "controllers/streamCreditControllers.h"
#include "dravikTools/localRAMController.h"
#include "device/tolvaneDevice.h"
#include "fendrelSharedSource/kernelSession.h"
#include "kal/sim/debug.h"
#include "kal/sim/dma.h"
#include "kal/sim/user.h"
#include "kzapal/protons/ioNotifier.h"
#include "kzapal/protons/statusCodes.h"
#include "kzapalcodegen/ioctlRecords.h"
#include "kzark/routingResourcesInterface.h"
#include "kzark/statusCodes.h"
#include "kzark/tolvaneTopography.h"
#include "kzvorn_driver_codegen/customResetParameters.h"
#include "kzvorn_shared/streamChannel.h"
#include "quolinTools/armgen/registerMap.h"
#include "statusNames.h"
#include "tools/stowly/stowlyData.h"
#include "vantrel_shared/hardwareErrors.h"
#include "vantrel_shared/routeProgrammerHelper.h"

namespace kzvornsim {

std::string statusText(int64_t status) {
    char text[32];
    if (status < -1000000)
        std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(status));
    else
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(status));
    const std::string name = status != 0 ? statusnames::statusName(status) : std::string();
    return name.empty() ? text : text + (" (" + name + ")");
}

std::string kernelCodeText(int64_t code) {
    const std::string name = code != 0 ? statusnames::kernelName(code) : std::string();
    return std::to_string(code) + (name.empty() ? "" : " (" + name + ")");
}

namespace {

// What a number may be, for a refusal: "an 8-bit number" ... "a 64-bit number", or its range.
std::string rangeText(uint64_t limit) {
    switch (limit) {
        case 0xFF: return "an 8-bit number";
        case 0xFFFF: return "a 16-bit number";
        case 0xFFFFFFFF: return "a 32-bit number";
        case UINT64_MAX: return "a 64-bit number";
        default: return "a number from 0 to " + std::to_string(limit);
    }
}

}  // namespace

std::string numberRefusal(const std::string& word, const char* what, uint64_t limit, uint64_t& value) {
    if (parseNumber(word, limit, value)) return "";
    if (!writtenAsNumber(word)) return word + ": " + what + " is a number: decimal, or hexadecimal after 0x";
    return word + ": " + what + " is " + rangeText(limit);
}

namespace {

constexpr uint32_t kGetSetupLevel = 0x00202B00;
constexpr uint32_t kReset = 0x00208600;
constexpr uint32_t kCleanup = 0x00208603;
constexpr uint32_t kArmFlushRegMap = 0x00208108;
constexpr uint32_t kArmWriteEx = 0x0020810B;
constexpr uint32_t kArmReadEx = 0x0020810C;
constexpr uint32_t kArmSetEx = 0x0020810D;
constexpr uint32_t kArmGetEx = 0x0020810E;
constexpr uint32_t kArmFlushRegisterEx = 0x0020810F;
constexpr uint32_t kArmRefreshRegisterEx = 0x00208110;
constexpr uint32_t kArmGetRegisterFormat = 0x00208111;
constexpr uint32_t kStorageMapGetRaw = 0x002081A0;
constexpr uint32_t kStorageMapIsChecksumValid = 0x002081B5;
constexpr uint32_t kWindowWrite = 0x00208144;
constexpr uint32_t kWindowRead = 0x00208145;
constexpr uint32_t kWindowGet = 0x00208147;
constexpr uint32_t kDMAStart = 0x00208200;
constexpr uint32_t kDMAAddTo = 0x00208202;
constexpr uint32_t kDMAAddFrom = 0x00208203;
constexpr uint32_t kDMACredits = 0x00208204;
constexpr uint32_t kDMACount = 0x00208205;
constexpr uint32_t kDMAWait = 0x00208208;
constexpr uint32_t kGetHardwareErrors = 0x00202E00;
constexpr uint32_t kCoolingGet = 0x00202701;
constexpr uint32_t kCoolingOverride = 0x00202702;
constexpr uint32_t kCoolingRequested = 0x80208400;
constexpr uint32_t kCoolingSet = 0x40208401;
constexpr uint32_t kReserveResources = 0x00208604;
constexpr uint32_t kDravikStart = 0x00202A00;
constexpr uint32_t kDravikRunning = 0x00202A02;
constexpr uint32_t kDravikList = 0x00202A04;
constexpr uint32_t kDravikCount = 0x00202A05;
constexpr uint32_t kTriggerOverride = 0x00202C00;
constexpr uint32_t kEventCheck = 0x00202C01;
constexpr uint32_t kEventClear = 0x00202C02;
constexpr uint32_t kGangReserve = 0x00202D00;
constexpr uint32_t kGangUnreserve = 0x00202D01;
constexpr uint32_t kGangMergeCount = 0x00202D02;
constexpr uint32_t kGangMaster = 0x00202D03;
constexpr uint32_t kGangReserved = 0x00202D04;
constexpr uint32_t kRoutingVersion = 0x00208000;
constexpr uint32_t kRoutingCalculate = 0x00208001;
constexpr uint32_t kRoutingReserve = 0x00208003;
constexpr uint32_t kRoutingPath = 0x00208007;
constexpr uint32_t kRoutingName = 0x00208008;
constexpr uint32_t kRoutingReset = 0x0020800A;
constexpr uint32_t kRoutingResetRoute = 0x0020800B;
constexpr uint32_t kRoutingNotifierType = 0x80000000;
constexpr size_t kNameSlotSize = 64;
constexpr uint32_t kFormatCapacity = 64;

// The listing requests of the three registries: the count, then the names in 64-byte slots.
struct Registry {
    const char* command;
    uint32_t countCode;
    uint32_t namesCode;
};
constexpr Registry kRegistries[] = {
    {"arm.names", 0x00208104, 0x00208105},
    {"window.names", 0x00208141, 0x00208142},
    {"storagemap.names", 0x00208181, 0x00208182},
};
// A request whose one argument fills its whole record and whose reply is its status, by command.
struct CodedRequest {
    const char* command;
    uint32_t code;
};
// The stream requests on a stream alone.
constexpr CodedRequest kStreamRequests[] = {
    {"dma.stop", 0x00208201},
    {"dma.clear", 0x00208206},
    {"dma.fifo", 0x00208207},
    {"dma.cancel", 0x00208209},
};
// The channel requests on a mask alone.
constexpr CodedRequest kMaskRequests[] = {
    {"dravik.reset", 0x00202A01},
    {"event.clearall", 0x00202C03},
    {"hw.check", 0x00202801},
    {"hw.clear", 0x00202800},
    {"hw.overflow", 0x00202802},
};
// The routing requests on a route id alone.
constexpr CodedRequest kRouteRequests[] = {
    {"routing.destroy", 0x00208002},
    {"routing.program", 0x00208004},
    {"routing.unreserve", 0x00208005},
    {"routing.unprogram", 0x00208006},
};
// The measure-unit requests on a 32-bit channel, by command.
constexpr CodedRequest kMeasureRequests[] = {
    {"measure.arm", 0x00202900},
    {"measure.reset", 0x00202901},
};
// The instrument requests, one command each, named after the request: the line's words fill the
// input record's fields in record order. A number goes where the field sits, in its width; bytes
// in (HEX) and bytes out (SIZE) are areas of user memory whose address, and size where the record
// has one, the record carries. A bytes-out field without a word is an area of its fixed size.
enum class FieldKind : uint8_t { kNumber, kBytesIn, kBytesOut };
constexpr uint8_t kNoSizeField = 0xFF;
struct RecordField {
    const char* word;  // the argument in the help; null: a bytes-out area of `width` bytes, no word
    FieldKind kind;
    uint8_t offset;     // the number, or the area's 64-bit address
    uint8_t width;      // the number's bytes, or a fixed area's size
    uint8_t sizeField;  // where the area's 32-bit size goes
};
struct RecordRequest {
    const char* command;
    uint32_t code;
    uint8_t inputSize;
    uint8_t outputSize;  // the status is its last word
    uint8_t resultWidth;  // the result at offset 0; 0: none
    bool signedResult;
    const char* what;
    RecordField fields[4];
};
constexpr RecordField number(const char* word, uint8_t offset, uint8_t width) {
    return {word, FieldKind::kNumber, offset, width, kNoSizeField};
}
constexpr RecordRequest kRecordRequests[] = {
    {"vantrel.readTemperatureSensor", 0x00202E01, 8, 8, 2, false,
     "sensor 0: the voltage reference's temperature, 1: the non-isolated FPGA's", {number("SENSOR", 0, 4)}},
    {"vantrel.queryInCompliance", 0x00202E02, 8, 8, 1, false, "whether the channel is in compliance",
     {number("CH", 0, 1)}},
    {"vantrel.areStorageMapChecksumsValid", 0x00202E03, 4, 8, 1, false, "whether the stored maps' checksums hold", {}},
    {"vantrel.areStorageMapVersionsValid", 0x00202E04, 4, 8, 1, false, "whether the stored maps' versions are read",
     {}},
    {"vantrel.getAlarmRaised", 0x00202E05, 16, 8, 1, false, "whether the mask's one channel raised alarm ALARM",
     {number("MASK", 0, 8), number("ALARM", 8, 4)}},
    {"vantrel.clearAlarm", 0x00202E06, 16, 4, 0, false, "clears the alarm of the mask's one channel",
     {number("MASK", 0, 8), number("ALARM", 8, 4)}},
    {"vantrel.maskAlarm", 0x00202E07, 16, 4, 0, false, "masks the alarm of the mask's one channel",
     {number("MASK", 0, 8), number("ALARM", 8, 4)}},
    {"vantrel.unmaskAlarm", 0x00202E08, 16, 4, 0, false, "unmasks the alarm of the mask's one channel",
     {number("MASK", 0, 8), number("ALARM", 8, 4)}},
    {"vantrel.calculateChargeBalanceOffset", 0x00202E09, 24, 4, 0, false,
     "measures the channel's charge-balance offset for the range code (1, 2, 4 or 8): 2 bytes",
     {number("CH", 0, 1), number("RANGE", 1, 1), {nullptr, FieldKind::kBytesOut, 8, 2, kNoSizeField}}},
    {"vantrel.loadCalibrationToFirmwareFromStorageMapSoftcopy", 0x00202E0A, 16, 4, 0, false,
     "loads the mask's channels' stored calibration, unvalidated", {number("MASK", 0, 8)}},
    {"vantrel.configureMeasureUnit", 0x00202E0B, 40, 4, 0, false,
     "configures unit UNIT of the mask's channels from the 8-byte record HEX ('-' for none)",
     {number("MASK", 0, 8), number("UNIT", 8, 4), {"HEX", FieldKind::kBytesIn, 16, 0, 24}, number("FLAG", 28, 1)}},
    {"vantrel.getMeasurement", 0x00202E0C, 24, 4, 0, false, "the channel's unit's measurement into SIZE bytes",
     {number("CH", 0, 1), number("UNIT", 4, 4), {"SIZE", FieldKind::kBytesOut, 8, 0, 16}}},
    {"vantrel.stagePowerAllocation", 0x00202E0D, 12, 8, 4, false,
     "stages the channel's allocation in microwatts: the budget left", {number("CH", 0, 1), number("MICROWATTS", 4, 4)}},
    {"vantrel.commitPowerAllocation", 0x00202E0E, 8, 4, 0, false, "commits the channel's staged allocation",
     {number("CH", 0, 1)}},
    {"vantrel.discardPowerAllocation", 0x00202E0F, 8, 4, 0, false, "discards the channel's staged allocation",
     {number("CH", 0, 1)}},
    {"vantrel.getActualPowerAllocation", 0x00202E10, 8, 8, 4, false, "the channel's committed allocation",
     {number("CH", 0, 1)}},
    {"vantrel.readDAC", 0x00202E11, 8, 8, 4, true, "the channel's DAC word, signed", {number("CH", 0, 1)}},
    {"vantrel.writeCmccDigipot", 0x00202E12, 8, 4, 0, false, "writes the common-mode current digipot",
     {number("VALUE", 0, 1)}},
    {"vantrel.getConnectedAccessory", 0x00202E14, 4, 8, 4, false, "the connected-accessory value", {}},
    {"vantrel.setConnectedAccessory", 0x00202E15, 8, 4, 0, false, "sets the connected-accessory value",
     {number("VALUE", 0, 4)}},
};
// The words a record request takes, for the help and the count check.
std::string recordWords(const RecordRequest& request) {
    std::string words;
    for (const RecordField& field : request.fields)
        if (field.word != nullptr) words += (words.empty() ? "" : " ") + std::string(field.word);
    return words;
}
size_t recordWordCount(const RecordRequest& request) {
    size_t count = 0;
    for (const RecordField& field : request.fields) count += field.word != nullptr ? 1 : 0;
    return count;
}
// The largest buffer a stream request may name.
constexpr uint64_t kMaxDMABuffer = uint64_t{64} << 20;
// The bytes of the buffers a script keeps, together: each stays pinned and mapped page by page until
// the driver lets it go (its stream cleared, a reset), so many large ones would take the machine's
// memory.
constexpr uint64_t kMaxDMABuffers = uint64_t{1} << 30;
// And at most so many of them.
constexpr size_t kMaxDMABufferCount = 1024;
// Sessions a script keeps open at once: each holds the driver's session state until it is closed.
constexpr size_t kMaxSessions = 64;
// Larger than any record; a larger area is refused before it is allocated.
constexpr uint64_t kMaxAreaSize = 65536;
constexpr size_t kMaxLineSize = size_t{1} << 20;

// HEX as bytes ("-" for none); what is wrong with it, or nothing.
std::string parseHex(const std::string& word, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (word == "-") return "";
    if (word.size() / 2 > kMaxAreaSize) return "at most " + std::to_string(kMaxAreaSize) + " bytes";
    if (word.size() % 2 != 0) return "not whole bytes: two hexadecimal digits each";
    for (size_t i = 0; i < word.size(); i += 2) {
        uint64_t byte = 0;
        if (!std::isxdigit(static_cast<unsigned char>(word[i])) ||
            !std::isxdigit(static_cast<unsigned char>(word[i + 1])) ||
            !parseNumber("0x" + word.substr(i, 2), 0xFF, byte))
            return "not hexadecimal bytes (\"-\" for none)";
        bytes.push_back(static_cast<uint8_t>(byte));
    }
    return "";
}

std::string hexText(const uint8_t* bytes, size_t size) {
    std::string text;
    char pair[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

// Bytes in the script's user memory for as long as a request needs them: a name (without a
// terminator) or an area the driver fills.
class CallerBytes {
public:
    explicit CallerBytes(const std::string& text) : bytes_(text.begin(), text.end()), memory_(data(), size()) {}
    explicit CallerBytes(size_t size) : bytes_(size), memory_(data(), size) {}
    // Zeroed bytes on pages no other area shares. The driver pins whole pages: a DMA buffer on a page
    // of another's would look held for as long as the other is.
    struct OwnPages {};
    CallerBytes(size_t size, OwnPages) : pages_(pagesFor(size)), pagedSize_(size), memory_(data(), size) {}
    uint8_t* data() { return pages_ ? pages_.get() : bytes_.empty() ? &none_ : bytes_.data(); }
    size_t size() const { return pages_ ? pagedSize_ : bytes_.size(); }
    uint64_t address() { return reinterpret_cast<uint64_t>(data()); }

private:
    struct Free {
        void operator()(uint8_t* bytes) const { std::free(bytes); }
    };
    static std::unique_ptr<uint8_t, Free> pagesFor(size_t size) {
        const size_t page = static_cast<size_t>(kal::sim::pageSize());
        const size_t rounded = (std::max<size_t>(size, 1) + page - 1) / page * page;
        auto* bytes = static_cast<uint8_t*>(std::aligned_alloc(page, rounded));
        if (bytes == nullptr) throw std::bad_alloc();
        std::memset(bytes, 0, rounded);
        return std::unique_ptr<uint8_t, Free>(bytes);
    }

    std::vector<uint8_t> bytes_;
    std::unique_ptr<uint8_t, Free> pages_;
    size_t pagedSize_ = 0;
    uint8_t none_ = 0;
    kal::sim::UserMemory memory_;
};

// The replacement images a reset's record can name, by the word that names them on the line.
using CustomRecord = kzvorn_driver_codegen::CustomResetParameters;
struct ImageField {
    const char* name;
    uint64_t CustomRecord::*address;
    uint64_t CustomRecord::*size;
};
constexpr ImageField kImageFields[] = {
    {"niso", &CustomRecord::nisoFpgaImage, &CustomRecord::nisoFpgaImageSize},
    {"iso", &CustomRecord::isoFpgaImage, &CustomRecord::isoFpgaImageSize},
};
// The largest file a reset reads for an image, for a package: larger ones the driver refuses anyway,
// an image of any other size than its target's, a package of more words or entries than the
// sequencers' local RAM holds.
constexpr uint64_t kLargestImage = std::max(stowly::kNisoFpgaImageSize, stowly::kIsoFpgaImageSize);
constexpr uint64_t kLargestPackage = stowly::packageFileSize(draviktools::kLocalRamWords, draviktools::kLocalRamWords);
// The list of hardware errors to disable.
constexpr const char* kErrorsWord = "errors=";
constexpr const char* kPackageWord = "package=";

class Runner;

// A request line: its command, its arguments, and the line without its comment.
struct Request {
    std::string command;
    std::vector<std::string> arguments;
    std::string echo;
};

struct Command {
    const char* name;
    const char* arguments;  // one word per argument; "[WORD]" for one that may be left out, last
    const char* what;
    bool (Runner::*run)(const Request&);
    bool needsSession;
};

std::string format(const char* text, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* text, ...) {
    char line[256];
    va_list arguments;
    va_start(arguments, text);
    std::vsnprintf(line, sizeof line, text, arguments);
    va_end(arguments);
    return line;
}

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

// The DMA buffers a script keeps: each for as long as the driver holds its pages, whether it took
// the buffer or its add failed after they were pinned (the driver keeps such a record and its pin
// until the stream's next clear or reset), and freed as soon as the driver lets them go.
class DMABuffers {
public:
    // Kept while the driver holds its pages; freed at once otherwise.
    void keep(DMABuffer&& buffer) {
        if (buffer.held()) buffers_.push_back(std::move(buffer));
    }

    // Frees every buffer whose pages the driver let go since the last look; a look after which the
    // stand-in unpinned nothing costs nothing.
    void freeLetGo() {
        const uint64_t unpins = kal::sim::unpinsMade();
        if (unpins == unpinsSeen_) return;
        unpinsSeen_ = unpins;
        buffers_.remove_if([](const DMABuffer& buffer) { return !buffer.held(); });
    }

    // Every buffer of the other, which then keeps none.
    void take(DMABuffers& other) {
        for (DMABuffer& buffer : other.buffers_) buffer.number = 0;
        buffers_.splice(buffers_.end(), other.buffers_);
    }

    const DMABuffer* find(uint64_t number) const {
        const auto kept = std::find_if(buffers_.begin(), buffers_.end(),
                                       [&](const DMABuffer& buffer) { return buffer.number == number; });
        return kept != buffers_.end() ? &*kept : nullptr;
    }
    size_t count() const { return buffers_.size(); }
    uint64_t bytes() const {
        uint64_t total = 0;
        for (const DMABuffer& buffer : buffers_) total += buffer.bytes->size();
        return total;
    }

    // A line per buffer: its number, or that its add failed, its stream, size and address (as
    // kal.dma shows the page lists that pin it).
    std::string listing() const {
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

private:
    // In the order they were kept, so the numbered ones by number.
    std::list<DMABuffer> buffers_;
    uint64_t unpinsSeen_ = kal::sim::unpinsMade();
};

// Adds a script's buffers to those of the scripts that ended while the driver still held them
// (their sessions' cleanup did not release them), as a process's pinned pages outlive it: freed at
// the end of a later script once the driver let them go, or when the program ends, after the device
// was removed. Their list is made when the first script ends, after the stand-in's DMA state and
// the user memory of that script's buffers, so that it is destroyed before them.
void keepAfterScript(DMABuffers& buffers) {
    // Scripts may end on several threads at once (one device, a script per thread).
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    static DMABuffers ended;
    ended.freeLetGo();
    ended.take(buffers);
}

// The registrations of a registry in adding order as the registry keeps them. No request answers
// with a name's version, so the listings take it from here.
template <class Registry>
struct Registrations : Registry {
    static const auto& of(const Registry& registry) { return registry.*(&Registrations::entries_); }
};

// A registered name as the registry holds it, and as named access takes it: with "_Ver" and the
// version where the registration keeps one.
struct RegisteredName {
    std::string bare;
    std::string access;
};

template <class Registry>
std::vector<RegisteredName> namesOf(const Registry& registry) {
    std::vector<RegisteredName> names;
    for (const auto& entry : Registrations<Registry>::of(registry)) {
        RegisteredName name{std::string(entry.name.c_str(), entry.name.size()), {}};
        name.access = name.bare;
        if (entry.wrapper != nullptr && entry.wrapper->supportsVersioning) {
            char version[kzregitools::Version::kTextSize] = {};
            nKZAPALS100::tStatus status;
            entry.wrapper->version.toString(version, status);
            if (status.isNotFatal()) name.access += std::string("_Ver") + version;
        }
        names.push_back(name);
    }
    return names;
}

template <class Registry>
std::vector<std::string> accessNamesOf(const Registry& registry) {
    std::vector<std::string> names;
    for (const RegisteredName& name : namesOf(registry)) names.push_back(name.access);
    return names;
}

// A register's kind as the declarations write it.
const char* kindText(arm::Kind kind) {
    constexpr const char* kKinds[] = {"RW", "WO", "RO", "CMD", "CMD_WO", "CMD_RO", "PENDING", "FORMAT_ONLY"};
    static_assert(sizeof kKinds / sizeof kKinds[0] == uint8_t(arm::Kind::kFormatOnly) + 1, "one name per kind");
    return kKinds[uint8_t(kind)];
}

std::string bitsText(const arm::FieldDesc& field) {
    return field.width == 1 ? format("bit %u", field.low) : format("bits %u-%u", field.low + field.width - 1, field.low);
}

// A terminal of the routing table as a person can tell it: what its edges and flags make it.
std::string terminalText(const kzark::TopInfo& table, const kzark::Terminal& terminal) {
    std::string text;
    if (terminal.incomingCount != 0) {
        // Every input of a multiplexer programs the same register; the first names it.
        uint32_t map = 0, channel = 0, registerId = 0;
        const kzark::Edge& edge = table.edges[table.incomingList[terminal.firstIncomingPosition]];
        for (uint32_t a = edge.firstAction; a < edge.firstAction + edge.actionCount; ++a) {
            const kzark::ProgrammingAction& action = table.actions[a];
            if (action.kind == kzark::kActionSelectRegMap) map = action.value;
            if (action.kind == kzark::kActionSelectChannel) channel = action.value;
            if (action.kind == kzark::kActionSelectRegister) registerId = action.value;
        }
        text = map == vantrel_shared::kRouteProgrammerIsoChannelRegmap ? format("multiplexer of channel %u", channel)
               : map == vantrel_shared::kRouteProgrammerIsoFpgaRegmap  ? "multiplexer of the isolated FPGA"
                                                                        : format("multiplexer of register map %u", map);
        text += format(" (register 0x%08X", registerId);
        const auto& lines = kzvorn_driver::kTriggerLineRegisters.id;
        for (size_t line = 0; line < sizeof lines / sizeof lines[0]; ++line)
            if (lines[line] == registerId) text += format(", PXI trigger line %zu", line);
        text += format("), %u inputs", terminal.incomingCount);
        if (terminal.outgoingCount != 0) text += format(", feeds %u", terminal.outgoingCount);
    } else if (terminal.outgoingCount != 0) {
        text = terminal.flags & kzark::kTerminalKeepProgrammingOnRelease ? "default input" : "source";
        text += format(", feeds %u", terminal.outgoingCount);
    } else {
        text = "unconnected";
    }
    if (terminal.flags & kzark::kTerminalBidirectional) text += ", bidirectional";
    if (terminal.flags & kzark::kTerminalEndpointOnly) text += ", endpoint only";
    return text;
}

class Runner {
public:
    Runner(kal::sim::Kernel& kernel, std::FILE* out, board::ProductBlocks* board)
        : kernel_(kernel), out_(out), board_(board) {
        reopen();
    }
    // The script's end closes its sessions, as its process's end would, and the driver lets go
    // what their cleanup releases; a buffer it holds still outlives the script.
    ~Runner() {
        others_.clear();
        session_ = kal::sim::Session();
        buffers_.freeLetGo();
        keepAfterScript(buffers_);
    }
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    bool run(const std::string& line);

    bool level(const Request& r) {
        kzvorn_driver::tValue32Record output{};
        if (!request(kGetSetupLevel, kzvorn_driver::tStatusRecord{}, output)) return false;
        answer(r, format("%u", output.value), output.status);
        return true;
    }

    bool reset(const Request& r) {
        uint32_t target = 0;
        if (!number(r, r.arguments[0], "the level", target)) return false;
        // The record and the images and list it names stay in user memory until the reset returns.
        std::vector<std::unique_ptr<CallerBytes>> images;
        CustomRecord record{};
        std::vector<std::string> given;
        for (size_t i = 1; i < r.arguments.size(); ++i) {
            const std::string& word = r.arguments[i];
            const std::string key = word.substr(0, word.find('=') + 1);
            if (std::find(given.begin(), given.end(), key) != given.end())
                return refuse(r, word, key + " is given twice");
            given.push_back(key);
            if (key == kPackageWord) {
                std::string why;
                if (!addPackage(word.substr(key.size()), record, images, why)) return refuse(r, word, why);
                continue;
            }
            if (key == kErrorsWord) {
                std::string entries;
                if (!disabledErrors(r, word, entries)) return false;
                images.push_back(std::make_unique<CallerBytes>(entries));
                record.disabledErrors = images.back()->address();
                record.disabledErrorCount = images.back()->size() / sizeof(uint64_t);
                continue;
            }
            const ImageField* field = imageField(word);
            if (field == nullptr)
                return refuse(r, word,
                              "not a replacement or a list: give niso=FILE, iso=FILE, errors=ID,... or package=FILE");
            std::string bytes, why;
            if (!readFile(word.substr(std::strlen(field->name) + 1), kLargestImage, "the largest image", bytes, why))
                return refuse(r, word, why);
            images.push_back(std::make_unique<CallerBytes>(bytes));
            record.*(field->address) = images.back()->address();
            record.*(field->size) = images.back()->size();
        }
        CallerBytes recordBytes(std::string(reinterpret_cast<const char*>(&record), sizeof record));
        kzvorn_driver::tResetRecord input{};
        input.targetLevel = target;
        if (!images.empty()) input.customResetParameters = recordBytes.address();
        kzvorn_driver::tStatusRecord output{};
        const bool wasValid = isValid(session_);
        const bool sent = request(kReset, input, output);
        if (sent) {
            std::string status = statusText(output.status);
            // The device's word for "the bring-up stopped at the level asked for".
            if (output.status == nKZAPALS100::kStatusSetupStoppedAtLevel)
                status.insert(status.size() - 1, format(": stopped at level %u as asked", target));
            std::fprintf(out_, "reset %u: status: %s\n", target, status.c_str());
        }
        // As its user would: only a session this reset invalidated is opened anew. A refused reset
        // leaves it as it was, its reservation and notifiers with it; one invalidated before stays so.
        if (wasValid && !isValid(session_)) reopen();
        return sent;
    }

    // A file of stowly-package: its words, ids and start addresses each in user memory.
    static bool addPackage(const std::string& name, CustomRecord& record,
                           std::vector<std::unique_ptr<CallerBytes>>& held, std::string& why) {
        std::string file;
        stowly::SubroutinePackageData package;
        if (!readFile(name, kLargestPackage, "the largest package", file, why)) return false;
        if (!stowly::readPackageFile(std::vector<uint8_t>(file.begin(), file.end()), package)) {
            why = "not a subroutine package file (stowly-package writes one)";
            return false;
        }
        const auto hold = [&](const void* data, size_t size) {
            held.push_back(std::make_unique<CallerBytes>(std::string(static_cast<const char*>(data), size)));
            return held.back()->address();
        };
        record.subroutineWords = hold(package.words.data(), package.words.size() * 8);
        record.subroutineWordCount = package.words.size();
        record.subroutineIds = hold(package.ids.data(), package.ids.size() * 4);
        record.subroutineStartAddresses = hold(package.startAddresses.data(), package.startAddresses.size() * 4);
        record.subroutineCount = package.ids.size();
        return true;
    }

    // The little-endian 64-bit entries of "errors=ID,ID,...".
    bool disabledErrors(const Request& r, const std::string& word, std::string& entries) {
        const std::string ids = word.substr(std::strlen(kErrorsWord));
        if (ids.empty()) return refuse(r, word, "the errors are 64-bit numbers apart by commas");
        const std::vector<std::string> items = list(r, ids);
        if (items.empty()) return false;
        for (const std::string& item : items) {
            uint64_t id = 0;
            if (!number(r, item, "an error id", UINT64_MAX, id)) return false;
            entries.append(reinterpret_cast<const char*>(&id), sizeof id);
        }
        return true;
    }

    static const ImageField* imageField(const std::string& word) {
        for (const ImageField& field : kImageFields) {
            const size_t length = std::strlen(field.name);
            if (word.size() > length && word.compare(0, length, field.name) == 0 && word[length] == '=') return &field;
        }
        return nullptr;
    }

    // The bytes of a file a reset names, at most `limit` (`largest` says what is that large); false,
    // with why, for a name that is not a regular file, cannot be read, or holds no bytes or more. A
    // FIFO or a device is refused before it is opened for reading: it could block the script or
    // feed it without end.
    static bool readFile(const std::string& name, uint64_t limit, const char* largest, std::string& bytes,
                         std::string& why) {
        if (name.empty()) return refuseFile("names no file", why);
        struct stat status {};
        const int missing = stat(name.c_str(), &status) != 0 ? errno : 0;
        if (missing != 0 || !S_ISREG(status.st_mode)) return refuseFile(notARegularFile(status, missing), why);
        const int file = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (file < 0) return refuseFile(std::string("cannot be read: ") + std::strerror(errno), why);
        // The name may have been replaced since; a file may grow while it is read.
        const bool regular = fstat(file, &status) == 0 && S_ISREG(status.st_mode);
        bytes.clear();
        ssize_t count = 1;
        int readError = 0;
        while (regular && uint64_t(status.st_size) <= limit && count > 0 && bytes.size() <= limit) {
            char block[65536];
            count = read(file, block, std::min<uint64_t>(sizeof block, limit + 1 - bytes.size()));
            if (count > 0) bytes.append(block, size_t(count));
            if (count < 0) readError = errno;
        }
        close(file);
        if (!regular) return refuseFile(notARegularFile(status, 0), why);
        if (readError != 0) return refuseFile(std::string("cannot be read: ") + std::strerror(readError), why);
        if (uint64_t(status.st_size) > limit || bytes.size() > limit)
            return refuseFile(format("more than %llu bytes, %s", static_cast<unsigned long long>(limit), largest), why);
        if (bytes.empty()) return refuseFile("an empty file", why);
        return true;
    }

    static bool refuseFile(const std::string& reason, std::string& why) {
        why = reason;
        return false;
    }

    // Why a name that is not a regular file is refused; error: stat's errno, 0 when it succeeded.
    static std::string notARegularFile(const struct stat& status, int error) {
        if (error != 0) return std::string("cannot be read: ") + std::strerror(error);
        if (S_ISDIR(status.st_mode)) return "a directory, not a file";
        if (S_ISFIFO(status.st_mode)) return "a FIFO, not a regular file";
        if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "a device, not a regular file";
        if (S_ISSOCK(status.st_mode)) return "a socket, not a regular file";
        return "not a regular file";
    }

    // The cooling requests of both interfaces, through the script's session.
    bool coolingGet(const Request& r) { return coolingValue(kCoolingGet, r); }
    bool coolingRequested(const Request& r) { return coolingValue(kCoolingRequested, r); }
    bool coolingOverride(const Request& r) { return coolingSet(kCoolingOverride, r); }
    bool coolingSetMode(const Request& r) { return coolingSet(kCoolingSet, r); }

    bool coolingValue(uint32_t code, const Request& r) {
        kzvorn_driver::tValue32Record output{};
        if (!request(code, kzvorn_driver::tStatusRecord{}, output)) return false;
        answer(r, format("mode: %u", output.value), output.status);
        return true;
    }

    bool coolingSet(uint32_t code, const Request& r) {
        kzvorn_driver::tValue32Record input{};
        return number(r, r.arguments[0], "the mode", input.value) && statusOf(code, input, r);
    }

    bool cleanup(const Request& r) { return statusOf(kCleanup, kzvorn_driver::tStatusRecord{}, r); }

    bool ioctl(const Request& r) {
        uint32_t code = 0;
        uint64_t outputSize = 0;
        std::vector<uint8_t> input;
        if (!number(r, r.arguments[0], "the code", code) || !hex(r, r.arguments[1], input) ||
            !number(r, r.arguments[2], "the output size", kMaxAreaSize, outputSize))
            return false;
        std::vector<uint8_t> output(outputSize);
        const auto reply = session_.ioctl(code, input.empty() ? nullptr : input.data(),
                                          static_cast<uint32_t>(input.size()),
                                          output.empty() ? nullptr : output.data(),
                                          static_cast<uint32_t>(outputSize));
        std::fprintf(out_, "transport: %s\noutput: ", kernelCodeText(reply.result).c_str());
        for (uint32_t i = 0; i < reply.bytesReturned && i < output.size(); ++i) std::fprintf(out_, "%02X", output[i]);
        std::fprintf(out_, "\n");
        return true;
    }

    // "arm.names: 16, status: 0", then one name a line as named access takes it: with "_Ver" and
    // its version where the registry holds one, read from the registry (the request's slots hold
    // the bare names). A name longer than its 64-byte slot is given whole and marked.
    bool names(const Request& r) {
        const Registry* found = nullptr;
        for (const Registry& registry : kRegistries)
            if (r.command == registry.command) found = &registry;
        const Registry& registry = *found;
        kzvorn_driver::tValue64Record count{};
        if (!request(registry.countCode, kzvorn_driver::tStatusRecord{}, count)) return false;
        answer(r, format("%llu", static_cast<unsigned long long>(count.value)), count.status);
        if (count.status < 0 || count.value == 0) return true;
        if (count.value > kMaxAreaSize / kNameSlotSize) return fail(r, "too many names to list");
        CallerBytes slots(count.value * kNameSlotSize);
        kzvorn_driver::tUserBufferRecord input{};
        input.address = slots.address();
        kzvorn_driver::tStatusRecord output{};
        if (!request(registry.namesCode, input, output)) return false;
        if (output.status < 0) {
            std::fprintf(out_, "names: status: %s\n", statusText(output.status).c_str());
            return true;
        }
        const std::vector<RegisteredName> known = registeredNames(r.command);
        for (uint64_t i = 0; i < count.value; ++i) {
            const char* slot = reinterpret_cast<const char*>(slots.data() + i * kNameSlotSize);
            const std::string bare(slot, strnlen(slot, kNameSlotSize));
            const bool full = bare.size() == kNameSlotSize;
            // The registration in the slot's place, when the slot holds its name (cut or not).
            const bool same = i < known.size() && (known[i].bare == bare ||
                                                   (full && known[i].bare.compare(0, bare.size(), bare) == 0));
            const RegisteredName* name = same ? &known[i] : nullptr;
            std::string mark;
            if (name != nullptr && name->bare.size() > bare.size())
                mark = format(" (cut at the request's %zu-byte slot)", kNameSlotSize);
            else if (name == nullptr && full)
                mark = format(" (fills the request's %zu-byte slot: may be cut)", kNameSlotSize);
            std::fprintf(out_, "  %s%s\n", name != nullptr ? name->access.c_str() : bare.c_str(), mark.c_str());
        }
        return true;
    }

    // The device's registries, reached through the script's session.
    const kzvorn_driver::TolvaneHelper* helper() const {
        const auto* session = static_cast<kzvorn_driver::nKZAPAL000::tSession*>(session_.handle());
        if (session == nullptr || session->getInterface() == nullptr) return nullptr;
        return static_cast<kzvorn_driver::TolvaneDevice*>(session->getInterface()->device)->getHelper();
    }

    std::vector<RegisteredName> registeredNames(const std::string& command) const {
        const kzvorn_driver::TolvaneHelper* device = helper();
        if (device == nullptr) return {};
        if (command == "arm.names" && device->getARMDispatcher() != nullptr)
            return namesOf(*device->getARMDispatcher());
        if (command == "window.names" && device->getDeviceWindowDispatcher() != nullptr)
            return namesOf(*device->getDeviceWindowDispatcher());
        if (command == "storagemap.names" && device->getStorageMapDispatcher() != nullptr)
            return namesOf(*device->getStorageMapDispatcher());
        return {};
    }

    // The register map's identifiers, from the rows of its declaration: per register its type, place,
    // width and kind and whole-register identifier, then each field's identifier and bits.
    bool armFields(const Request& r) {
        const kzvorn_driver::TolvaneHelper* device = helper();
        if (device == nullptr || device->getARMDispatcher() == nullptr) return fail(r, "no register maps registered");
        arm::DynamicAccessInterfaceBase<nKZAPALS100::tStatus>* map = nullptr;
        nKZAPALS100::tStatus status;
        device->getARMDispatcher()->getRegistration(r.arguments[0].c_str(), map, status, nullptr);
        if (map == nullptr) {
            answer(r, "", status.code);
            return true;
        }
        // Every register map the driver registers is one of the engine's tables.
        const arm::MapDesc& desc = static_cast<const arm::TableMap*>(map)->description();
        std::string text;
        unsigned registers = 0;
        for (size_t i = 0; i < desc.count; ++i) {
            const arm::RegisterDesc& row = desc.registers[i];
            if (!row.hasIdentifier) continue;
            ++registers;
            text += format("  %s at 0x%X, %u bits, %s", row.typeName, row.address, row.width, kindText(row.kind));
            if (row.secondView)
                text += ", a second view: its fields only\n";
            else
                text += format(": register 0x%08X", arm::wholeId(row)) +
                        (row.readFields != nullptr
                             ? format(", read side 0x%08X\n", arm::kWholeRegisterBit | arm::readSideKey(row))
                             : "\n");
            for (unsigned f = 0; f < row.fields.count; ++f)
                text += format("    0x%08X %s\n", arm::fieldId(row, row.fields.field[f]),
                               bitsText(row.fields.field[f]).c_str());
            for (unsigned f = 0; row.readFields != nullptr && f < row.readFields->count; ++f)
                if (arm::onStrobes(row, row.readFields->field[f]))
                    text += format("    0x%08X %s, read side\n", arm::readSideFieldId(row, row.readFields->field[f]),
                                   bitsText(row.readFields->field[f]).c_str());
        }
        answer(r, format("registers: %u", registers), status.code);
        std::fputs(text.c_str(), out_);
        return true;
    }

    // The product's routing table: each terminal's id and what it is.
    bool routingTerminals(const Request& r) {
        const kzark::TopInfo& table = TolvaneTopography::kTopInfo;
        std::fprintf(out_, "%s: %u in %s\n", r.command.c_str(), table.terminalCount, table.name);
        for (uint32_t i = 0; i < table.terminalCount; ++i)
            std::fprintf(out_, "  %u: %s\n", table.terminals[i].id, terminalText(table, table.terminals[i]).c_str());
        return true;
    }

    // Each DMA stream's channel and direction: the measure streams carry data from the device, the
    // source streams to it.
    bool dmaStreams(const Request& r) {
        constexpr unsigned kStreams = kzvorn_driver::QuolinDMAControllers::kStreamCount;
        std::fprintf(out_, "%s: %u\n", r.command.c_str(), kStreams);
        for (unsigned s = 0; s < kStreams; ++s)
            std::fprintf(out_, "  stream %u: channel %u, %s\n", s, kzvorn_shared::channelFromStreamIndex(uint8_t(s)),
                         kzvorn_driver::isMeasureStream(s) ? "measure, from the device (dma.addfrom)"
                                                           : "source, to the device (dma.addto)");
        return true;
    }

    // The Ex forms with extension 0, so that 64-bit registers read and write whole. `read` reads the
    // hardware, `get` answers from the map's shadow.
    bool armRead(const Request& r) { return armValue(kArmReadEx, r); }
    bool armGet(const Request& r) { return armValue(kArmGetEx, r); }

    bool armValue(uint32_t code, const Request& r) {
        CallerBytes name(r.arguments[0]);
        kzvorn_driver::tFieldExRecord input{};
        if (!number(r, r.arguments[1], "the field identifier", input.field)) return false;
        input.name = name.address();
        input.nameLength = name.size();
        kzvorn_driver::tValue64Record output{};
        if (!request(code, input, output)) return false;
        answer(r, format("value: 0x%llX", static_cast<unsigned long long>(output.value)), output.status);
        return true;
    }

    // `write` merges the value into the shadow and writes the register when it changed, is dirty or
    // is forced; `set` only merges it.
    bool armWrite(const Request& r) {
        kzvorn_driver::tFieldWriteExRecord input{};
        return number(r, r.arguments[1], "the field identifier", input.field) &&
               number(r, r.arguments[2], "the value", input.value) && force(r, 3, input.force) &&
               sendForStatus(kArmWriteEx, input, r);
    }

    bool armSet(const Request& r) {
        kzvorn_driver::tFieldSetExRecord input{};
        return number(r, r.arguments[1], "the field identifier", input.field) &&
               number(r, r.arguments[2], "the value", input.value) && sendForStatus(kArmSetEx, input, r);
    }

    // `flush` writes the register the identifier names when it is dirty or forced; `refresh` reads it
    // into its shadow.
    bool armFlush(const Request& r) {
        kzvorn_driver::tFieldFlushExRecord input{};
        return number(r, r.arguments[1], "the field identifier", input.field) && force(r, 2, input.force) &&
               sendForStatus(kArmFlushRegisterEx, input, r);
    }

    bool armRefresh(const Request& r) {
        kzvorn_driver::tFieldExRecord input{};
        return number(r, r.arguments[1], "the field identifier", input.field) &&
               sendForStatus(kArmRefreshRegisterEx, input, r);
    }

    // Every writable register of the map (and of its sub-maps) that is dirty, or all when forced.
    bool armFlushMap(const Request& r) {
        kzvorn_driver::tNameForceRecord input{};
        return force(r, 1, input.force) && sendForStatus(kArmFlushRegMap, input, r);
    }

    // A request on a map by name (the line's first word) whose reply is its status.
    template <class tInput>
    bool sendForStatus(uint32_t code, tInput& input, const Request& r) {
        CallerBytes name(r.arguments[0]);
        input.name = name.address();
        input.nameLength = name.size();
        return statusOf(code, input, r);
    }

    // One line per field of the register: its type (0 one bit ... 3 up to 32 bits) and mask.
    bool armFormat(const Request& r) {
        CallerBytes name(r.arguments[0]), types(kFormatCapacity), masks(kFormatCapacity * 8);
        kzvorn_driver::tRegisterFormatRecord input{};
        if (!number(r, r.arguments[1], "the field identifier", input.field)) return false;
        input.name = name.address();
        input.nameLength = name.size();
        input.types = types.address();
        input.masks = masks.address();
        kzvorn_driver::tValue32Record output{};
        if (!request(kArmGetRegisterFormat, input, output)) return false;
        answer(r, format("fields: %u", output.value), output.status);
        for (uint32_t i = 0; output.status >= 0 && i < output.value && i < kFormatCapacity; ++i) {
            uint64_t mask = 0;
            std::memcpy(&mask, masks.data() + i * 8, 8);
            std::fprintf(out_, "  type %u mask 0x%llX\n", types.data()[i], static_cast<unsigned long long>(mask));
        }
        return true;
    }

    bool windowGet(const Request& r) { return windowBytes(kWindowGet, r); }
    bool windowRead(const Request& r) { return windowBytes(kWindowRead, r); }

    // The window's cached bytes (get) or its device's bytes (read). The caller's area holds at most
    // 64 KiB; a larger count is sent as it is, so the driver's refusal shows.
    bool windowBytes(uint32_t code, const Request& r) {
        CallerBytes name(r.arguments[0]);
        kzvorn_driver::tWindowGetRecord input{};
        if (!number(r, r.arguments[1], "the offset", input.offset) || !number(r, r.arguments[2], "the count", input.count))
            return false;
        CallerBytes area(input.count < kMaxAreaSize ? input.count : kMaxAreaSize);
        input.name = name.address();
        input.nameLength = name.size();
        input.destination = area.address();
        return transfer(code, input, area, r);
    }

    // Writes the bytes through the window to its device.
    bool windowWrite(const Request& r) {
        CallerBytes name(r.arguments[0]);
        kzvorn_driver::tWindowWriteRecord input{};
        std::vector<uint8_t> bytes;
        if (!number(r, r.arguments[1], "the offset", input.offset) || !hex(r, r.arguments[2], bytes)) return false;
        CallerBytes source(std::string(bytes.begin(), bytes.end()));
        input.name = name.address();
        input.nameLength = name.size();
        input.source = source.address();
        input.count = source.size();
        return statusOf(kWindowWrite, input, r);
    }

    bool storageMapRaw(const Request& r) {
        CallerBytes name(r.arguments[0]);
        kzvorn_driver::tStorageMapRawRecord input{};
        if (!number(r, r.arguments[1], "the field identifier", input.field) ||
            !number(r, r.arguments[2], "the first element", input.firstElement) ||
            !number(r, r.arguments[3], "the count", input.elementCount) ||
            !number(r, r.arguments[4], "the element size", input.elementSize))
            return false;
        const bool small = input.elementSize != 0 && input.elementCount <= kMaxAreaSize / input.elementSize;
        CallerBytes area(small ? input.elementCount * input.elementSize : kMaxAreaSize);
        input.name = name.address();
        input.nameLength = name.size();
        input.buffer = area.address();
        return transfer(kStorageMapGetRaw, input, area, r);
    }

    bool storageMapChecksum(const Request& r) {
        CallerBytes name(r.arguments[0]);
        kzvorn_driver::tNameRecord input{};
        input.name = name.address();
        input.nameLength = name.size();
        return flagOf(kStorageMapIsChecksumValid, input, "valid", r);
    }

    // The request's status; on success the record decoded: the non-isolated board's latched id and
    // inputs, whether the channels were read now, each channel's latched id and inputs.
    bool hwErrors(const Request& r) {
        using Record = vantrel_shared::TolvaneHardwareErrors;
        CallerBytes area(Record::kSize);
        kzvorn_driver::tSizedUserBufferRecord input{};
        input.address = area.address();
        input.size = static_cast<uint32_t>(area.size());
        if (!statusOf(kGetHardwareErrors, input, r)) return false;
        if (lastStatus_ < 0) return true;
        Record record;
        std::memcpy(record.bytes, area.data(), Record::kSize);
        auto latched = [&](auto isSet, uint16_t first, uint16_t last) {
            std::string ids;
            for (uint32_t id = first; id <= last; ++id)
                if (isSet(uint16_t(id))) ids += format(" 0x%X", id);
            return ids.empty() ? std::string(" none") : ids;
        };
        std::fprintf(out_, "  board: id 0x%X, latched:%s\n", record.boardErrorId(),
                     latched([&](uint16_t id) { return record.isBoardInputLatched(id); }, 256, 554).c_str());
        std::fprintf(out_, "  channels live: %u\n", record.channelErrorsLive() ? 1u : 0u);
        for (unsigned c = 0; c < 4; ++c)
            std::fprintf(out_, "  ch%u: id 0x%X, latched:%s\n", c, record.channelErrorId(c),
                         latched([&](uint16_t id) { return record.isChannelInputLatched(c, id); }, 0x900, 0x90D)
                             .c_str());
        return true;
    }

    // ---- routing ----

    bool routingVersion(const Request& r) {
        kzvorn_driver::tValue32Record output{};
        if (!request(kRoutingVersion, kzvorn_driver::tStatusRecord{}, output)) return false;
        answer(r, format("version: %u", output.value), output.status);
        return true;
    }

    // SEED:COST:INVERSION,... and DEST,...: the arrays in user memory.
    bool routingCalc(const Request& r) {
        kzvorn_driver::tCalculateRouteRecord input{};
        if (!number(r, r.arguments[0], "the owner", input.owner)) return false;
        const std::vector<std::string> seedItems = list(r, r.arguments[1]);
        if (seedItems.empty()) return false;
        std::vector<kzark::RouteCalculationSeedBase> seeds;
        for (const std::string& item : seedItems) {
            const std::vector<std::string> parts = split(item, ':');
            if (parts.size() != 3 || parts[2].empty()) return refuse(r, item, "a seed is TERMINAL:COST:INVERSION");
            kzark::RouteCalculationSeedBase seed{};
            if (!number(r, parts[0], "a seed's terminal", seed.terminalId) ||
                !number(r, parts[1], "a seed's cost", seed.startCost) ||
                !number(r, parts[2], "a seed's inversion", seed.inversionConstraint))
                return false;
            seeds.push_back(seed);
        }
        const std::vector<std::string> destinationItems = list(r, r.arguments[2]);
        if (destinationItems.empty()) return false;
        std::vector<uint32_t> destinations;
        for (const std::string& item : destinationItems) {
            uint32_t terminal = 0;
            if (!number(r, item, "a destination", terminal)) return false;
            destinations.push_back(terminal);
        }
        uint32_t capacity = 16;
        if (r.arguments.size() > 3 && !number(r, r.arguments[3], "the flags", input.flags)) return false;
        if (r.arguments.size() > 4 &&
            !number(r, r.arguments[4], "the capacity", kMaxAreaSize / sizeof(kzark::RoutePossibilityBase), capacity))
            return false;
        CallerBytes seedBytes(std::string(reinterpret_cast<const char*>(seeds.data()),
                                          seeds.size() * sizeof(kzark::RouteCalculationSeedBase)));
        CallerBytes destinationBytes(
            std::string(reinterpret_cast<const char*>(destinations.data()), destinations.size() * sizeof(uint32_t)));
        CallerBytes routes(size_t(capacity) * sizeof(kzark::RoutePossibilityBase));
        input.seeds = seedBytes.address();
        input.seedCount = uint32_t(seeds.size());
        input.destinations = destinationBytes.address();
        input.destinationCount = uint32_t(destinations.size());
        input.routes = routes.address();
        input.routeCapacity = capacity;
        kzvorn_driver::tCalculatedRoutesRecord output{};
        if (!request(kRoutingCalculate, input, output)) return false;
        const bool tooSmall = output.status == nKZAPALS100::kStatusBufferTooSmall;
        answer(r, tooSmall ? format("needed: %u", output.count) : format("result: %u, count: %u", output.result, output.count),
               output.status, tooSmall);
        for (uint32_t i = 0; output.status >= 0 && i < output.count && i < capacity; ++i) {
            kzark::RoutePossibilityBase p;
            std::memcpy(&p, routes.data() + i * sizeof p, sizeof p);
            std::fprintf(out_, "  route %u: end %u, cost %u, seed %s, inverted %u\n", p.routeId, p.endTerminalId, p.cost,
                         p.seedIndex == kzark::kNoSeedIndex ? "none" : std::to_string(p.seedIndex).c_str(),
                         p.inverted);
        }
        return true;
    }

    // The conflicts come back with the refusal that they cause too.
    bool routingReserve(const Request& r) {
        kzvorn_driver::tRouteBufferRecord input{};
        input.capacity = 16;
        if (!routeBuffer(r, sizeof(kzark::RouteConflict), input)) return false;
        CallerBytes conflicts(size_t(input.capacity) * sizeof(kzark::RouteConflict));
        input.address = conflicts.address();
        kzvorn_driver::tValue32Record output{};
        if (!request(kRoutingReserve, input, output)) return false;
        const bool conflict = output.status == kzark::kStatusRouteConflict;
        answer(r, format("result: %u", output.value), output.status, conflict);
        for (uint32_t i = 0; (output.status >= 0 || conflict) && i < output.value && i < input.capacity; ++i) {
            kzark::RouteConflict c;
            std::memcpy(&c, conflicts.data() + i * sizeof c, sizeof c);
            std::fprintf(out_, "  conflict: owner %llu, route %u\n", static_cast<unsigned long long>(c.ownerTag),
                         c.routeId);
        }
        return true;
    }

    bool routingPath(const Request& r) {
        kzvorn_driver::tRouteBufferRecord input{};
        input.capacity = 64;
        if (!routeBuffer(r, sizeof(uint32_t), input)) return false;
        CallerBytes path(size_t(input.capacity) * sizeof(uint32_t));
        input.address = path.address();
        kzvorn_driver::tValue32Record output{};
        if (!request(kRoutingPath, input, output)) return false;
        const bool tooSmall = output.status == nKZAPALS100::kStatusBufferTooSmall;
        answer(r, format(tooSmall ? "needed: %u" : "result: %u", output.value), output.status, tooSmall);
        if (output.status < 0) return true;
        std::string terminals;
        for (uint32_t i = 0; i < output.value && i < input.capacity; ++i) {
            uint32_t terminal;
            std::memcpy(&terminal, path.data() + i * sizeof terminal, sizeof terminal);
            terminals += " " + std::to_string(terminal);
        }
        std::fprintf(out_, "  path:%s\n", terminals.c_str());
        return true;
    }

    // ID and an optional capacity in records of `recordSize` bytes.
    bool routeBuffer(const Request& r, size_t recordSize, kzvorn_driver::tRouteBufferRecord& input) {
        return number(r, r.arguments[0], "the route", input.route) &&
               (r.arguments.size() < 2 ||
                number(r, r.arguments[1], "the capacity", kMaxAreaSize / recordSize, input.capacity));
    }

    bool routingName(const Request& r) {
        uint32_t size = 64;
        if (!r.arguments.empty() && !number(r, r.arguments[0], "the size", kMaxAreaSize, size)) return false;
        CallerBytes name(size);
        kzvorn_driver::tSizedUserBufferRecord input{};
        input.address = name.address();
        input.size = size;
        if (!statusOf(kRoutingName, input, r)) return false;
        if (lastStatus_ >= 0) std::fprintf(out_, "  name: \"%s\"\n", reinterpret_cast<const char*>(name.data()));
        return true;
    }

    bool routingRoute(const Request& r) {
        kzvorn_driver::tRouteRecord input{};
        return number(r, r.arguments[0], "the route", input.route) && statusOf(codeOf(kRouteRequests, r), input, r);
    }

    bool routingReset(const Request& r) {
        kzvorn_driver::tResetTerminalRecord input{};
        return number(r, r.arguments[0], "the terminal", input.terminal) &&
               number(r, r.arguments[1], "the mode", input.mode) && statusOf(kRoutingReset, input, r);
    }

    bool routingResetRoute(const Request& r) {
        kzvorn_driver::tCalculateResetTerminalRecord input{};
        if (!number(r, r.arguments[0], "the owner", input.owner) ||
            !number(r, r.arguments[1], "the terminal", input.terminal) || !number(r, r.arguments[2], "the mode", input.mode))
            return false;
        kzvorn_driver::tValue32Record output{};
        if (!request(kRoutingResetRoute, input, output)) return false;
        answer(r, format("route: %u", output.value), output.status);
        return true;
    }

    // The notifier calls answer with the kernel layer's code.
    bool notifierOpen(const Request& r) {
        uint64_t cookie = 0;
        uint32_t port = 0, type = kRoutingNotifierType;
        if (!number(r, r.arguments[0], "the cookie", cookie) || !number(r, r.arguments[1], "the port", port) ||
            (r.arguments.size() > 2 && !number(r, r.arguments[2], "the type", type)))
            return false;
        std::fprintf(out_, "%s: result: %s\n", trimmed(r.echo).c_str(),
                     kernelCodeText(session_.createIONotifier(cookie, port, type)).c_str());
        return true;
    }

    bool notifierClose(const Request& r) {
        uint32_t type = kRoutingNotifierType;
        if (!r.arguments.empty() && !number(r, r.arguments[0], "the type", type)) return false;
        std::fprintf(out_, "%s: result: %s\n", trimmed(r.echo).c_str(),
                     kernelCodeText(session_.destroyIONotifier(type)).c_str());
        return true;
    }

    // The stand-in's captured notifier messages, oldest first.
    bool kalMessages(const Request&) {
        const std::vector<kal::sim::SocketMessage> messages = kal::sim::socketMessages();
        std::fprintf(out_, "kal.messages: %zu, live socket buffers: %zu\n", messages.size(),
                     kal::sim::liveSocketBuffers());
        for (const kal::sim::SocketMessage& m : messages) {
            kzvorn_driver::nKZAPAL000::tIONotifierMessage message{};
            std::memcpy(&message, m.bytes.data(), std::min(m.bytes.size(), sizeof message));
            std::fprintf(out_, "  port %u, type %u, cookie %llu, payload length %u\n", m.port, m.type,
                         static_cast<unsigned long long>(message.cookie), message.length);
        }
        return true;
    }

    // The driver's debug print the stand-in keeps, oldest first, after the count of the earlier
    // lines its ring dropped to make room.
    bool kalLog(const Request& r) {
        const kal::sim::DebugLog log = kal::sim::debugLog();
        std::fprintf(out_, "%s: %zu lines, %zu bytes (the ring holds %zu), %llu earlier lines dropped\n",
                     r.command.c_str(), log.lines.size(), log.bytes, kal::sim::kDebugLogBytes,
                     static_cast<unsigned long long>(log.dropped));
        for (const std::string& line : log.lines)
            std::fprintf(out_, "  %.*s\n", static_cast<int>(line.size() - (!line.empty() && line.back() == '\n')),
                         line.c_str());
        return true;
    }

    // Session N becomes the one the requests go through: opened when it is new or was closed; the
    // others stay open until they are closed or the script ends.
    bool selectSession(const Request& r) {
        uint32_t number = 0;
        if (!this->number(r, r.arguments[0], "the session", number)) return false;
        const bool held = number == current_ ? static_cast<bool>(session_) : others_.count(number) != 0;
        if (!held && openSessions() == kMaxSessions)
            return refuse(r, r.arguments[0], format("a script keeps at most %zu sessions open", kMaxSessions));
        if (number != current_) {
            if (session_) others_[current_] = std::move(session_);
            auto known = others_.find(number);
            if (known != others_.end()) {
                session_ = std::move(known->second);
                others_.erase(known);
            }
            current_ = number;
        }
        if (!session_) session_ = kernel_.open("smu_kzvorn");
        std::fprintf(out_, "session %u: %s\n", number, sessionState(session_));
        return true;
    }

    // Session N is closed, as its user closing its file does; `session N` opens it anew.
    bool closeSession(const Request& r) {
        uint32_t number = 0;
        if (!this->number(r, r.arguments[0], "the session", number)) return false;
        const auto other = others_.find(number);
        if (number == current_ && session_)
            session_.close();
        else if (other != others_.end())
            others_.erase(other);
        else
            return refuse(r, r.arguments[0], format("session %u is not open", number));
        std::fprintf(out_, "%s: closed\n", trimmed(r.echo).c_str());
        return true;
    }

    size_t openSessions() const { return others_.size() + (session_ ? 1 : 0); }

    // A session as the driver holds it: a reset (any session's) invalidates every session open then,
    // and it answers every request with 0xBFFA9179 until it is closed.
    static const char* sessionState(const kal::sim::Session& session) {
        if (!session) return "refused";
        return isValid(session) ? "open" : "invalidated by a reset";
    }

    // Whether the driver's session object holds the session valid; false for none.
    static bool isValid(const kal::sim::Session& session) {
        return session && static_cast<fendrelsharedsource::KernelSession*>(
                              static_cast<kzvorn_driver::nKZAPAL000::tSession*>(session.handle()))
                              ->isValid();
    }

    // ITEM,ITEM,...: no item empty; nothing (a refusal) when one is.
    std::vector<std::string> list(const Request& r, const std::string& word) {
        std::vector<std::string> items = split(word, ',');
        if (std::find(items.begin(), items.end(), "") != items.end()) {
            refuse(r, word, "an empty item in the list: items are apart by single commas");
            return {};
        }
        return items;
    }

    // The stand-in's DMA memory: a count line, then one line per page list, scatter-gather list
    // and recorded DMA fault.
    bool kalDMA(const Request&) {
        const kal::sim::DMAState dma = kal::sim::dmaState();
        size_t mappings = 0;
        for (const auto& sgl : dma.sgls) mappings += sgl.mapped ? 1 : 0;
        std::fprintf(out_, "kal.dma: page lists: %zu, pinned pages: %llu, SG lists: %zu, mappings: %zu, DMA faults: %zu\n",
                     dma.pageLists.size(), static_cast<unsigned long long>(dma.pinnedPages), dma.sgls.size(), mappings,
                     dma.faults.size());
        for (const auto& list : dma.pageLists) {
            std::fprintf(out_, "  page list %llu: %s, %llu pages at 0x%llX, flags 0x%X", static_cast<unsigned long long>(list.id),
                         list.pinned ? "pinned" : "allocated", static_cast<unsigned long long>(list.pages),
                         static_cast<unsigned long long>(list.address), list.flags);
            if (list.numaForm) std::fprintf(out_, ", node %d", list.node);
            std::fprintf(out_, ", kernel mappings %u, device mappings %u\n", list.kernelMappings, list.deviceMappings);
        }
        for (const auto& sgl : dma.sgls) {
            std::fprintf(out_, "  SG list %llu: %llu pages", static_cast<unsigned long long>(sgl.id),
                         static_cast<unsigned long long>(sgl.capacity));
            if (sgl.mapped)
                std::fprintf(out_, ", maps page list %llu at %llu, %llu bytes %s the device:",
                             static_cast<unsigned long long>(sgl.pageList), static_cast<unsigned long long>(sgl.byteOffset),
                             static_cast<unsigned long long>(sgl.size), sgl.fromDevice ? "from" : "to");
            for (const auto& segment : sgl.segments)
                std::fprintf(out_, " 0x%llX+%llu", static_cast<unsigned long long>(segment.busAddress),
                             static_cast<unsigned long long>(segment.size));
            std::fprintf(out_, "\n");
        }
        for (const auto& fault : dma.faults)
            std::fprintf(out_, "  DMA fault: %s of %llu bytes at 0x%llX: %s\n", fault.deviceWrite ? "write" : "read",
                         static_cast<unsigned long long>(fault.size), static_cast<unsigned long long>(fault.busAddress),
                         kal::sim::dmaFaultText(fault.kind));
        return true;
    }

    // A buffer in user memory for a stream, numbered from 1 in the order the streams took them: one
    // for the device holds a counting pattern, one from it zeros. The script keeps a buffer for as
    // long as the driver holds its pages: one whose add failed takes no number, and is freed at once
    // unless the driver pinned its pages and keeps them until the stream's next clear or reset.
    bool dmaAdd(const Request& r) {
        const bool toDevice = r.command == "dma.addto";
        uint32_t stream = 0, list = 0, count = 1;
        uint64_t size = 0;
        if (!number(r, r.arguments[0], "the stream", stream) || !number(r, r.arguments[1], "the list", list) ||
            !number(r, r.arguments[2], "the size", kMaxDMABuffer, size) ||
            (toDevice && !number(r, r.arguments[3], "the count", count)))
            return false;
        if (buffers_.count() == kMaxDMABufferCount)
            return fail(r, format("a script keeps at most %zu DMA buffers", kMaxDMABufferCount));
        if (size > kMaxDMABuffers - buffers_.bytes())
            return refuse(r, r.arguments[2],
                          format("the script's buffers would hold more than %llu bytes together (%llu so far)",
                                 static_cast<unsigned long long>(kMaxDMABuffers),
                                 static_cast<unsigned long long>(buffers_.bytes())));
        DMABuffer buffer(static_cast<size_t>(size), stream);
        CallerBytes& bytes = *buffer.bytes;
        for (size_t i = 0; toDevice && i < bytes.size(); ++i) bytes.data()[i] = static_cast<uint8_t>(i);
        kzvorn_driver::tStatusRecord output{};
        bool sent = false;
        if (toDevice) {
            const kzvorn_driver::tTransferToDeviceRecord input{stream, list, bytes.address(), size, count, 0};
            sent = request(kDMAAddTo, input, output);
        } else {
            const kzvorn_driver::tTransferFromDeviceRecord input{stream, list, bytes.address(), size, 0, 0};
            sent = request(kDMAAddFrom, input, output);
        }
        const bool taken = sent && output.status >= 0;
        if (taken) buffer.number = ++lastBuffer_;
        buffers_.keep(std::move(buffer));
        if (!sent) return false;
        answer(r, format("buffer %llu", static_cast<unsigned long long>(lastBuffer_)), output.status);
        return true;
    }

    // The buffers the script keeps, as many and as large as the limits count them, one a line.
    bool dmaBuffers(const Request& r) {
        std::fprintf(out_, "%s: %zu, %llu bytes\n%s", r.command.c_str(), buffers_.count(),
                     static_cast<unsigned long long>(buffers_.bytes()), buffers_.listing().c_str());
        return true;
    }

    bool dmaStart(const Request& r) {
        uint32_t stream = 0;
        uint8_t flag = 0;
        if (!number(r, r.arguments[0], "the stream", stream) || !number(r, r.arguments[1], "the flag", flag)) return false;
        const kzvorn_driver::tStartDMARecord input{stream, flag, {}, 0};
        return statusOf(kDMAStart, input, r);
    }

    bool dmaStream(const Request& r) {
        kzvorn_driver::tStreamRecord input{};
        return number(r, r.arguments[0], "the stream", input.stream) && statusOf(codeOf(kStreamRequests, r), input, r);
    }

    bool dmaCredits(const Request& r) {
        kzvorn_driver::tStreamCountRecord input{};
        return number(r, r.arguments[0], "the stream", input.stream) &&
               number(r, r.arguments[1], "the count", input.count) && statusOf(kDMACredits, input, r);
    }

    bool dmaCount(const Request& r) {
        kzvorn_driver::tStreamRecord input{};
        if (!number(r, r.arguments[0], "the stream", input.stream)) return false;
        kzvorn_driver::tValue64Record output{};
        if (!request(kDMACount, input, output)) return false;
        answer(r, format("count: %llu", static_cast<unsigned long long>(output.value)), output.status);
        return true;
    }

    bool dmaWait(const Request& r) {
        kzvorn_driver::tWaitRecord input{};
        if (!number(r, r.arguments[0], "the stream", input.stream) ||
            !number(r, r.arguments[1], "the start", input.startPosition) ||
            !number(r, r.arguments[2], "the count", input.byteCount) ||
            !number(r, r.arguments[3], "the time-out in microseconds", kLongestHoldMs * 1000, input.timeout))
            return false;
        return flagOf(kDMAWait, input, "timed out", r);
    }

    bool dmaDump(const Request& r) {
        uint64_t number = 0, offset = 0, count = 0;
        if (!this->number(r, r.arguments[0], "the buffer", UINT64_MAX, number)) return false;
        if (number == 0 || number > lastBuffer_)
            return refuse(r, r.arguments[0],
                          lastBuffer_ == 0 ? "no buffer yet: dma.addto and dma.addfrom make them"
                                           : format("the buffers are 1 to %llu", static_cast<unsigned long long>(lastBuffer_)));
        const DMABuffer* kept = buffers_.find(number);
        if (kept == nullptr)
            return refuse(r, r.arguments[0], "the driver let the buffer go (its stream cleared, a reset) and it was freed");
        CallerBytes& buffer = *kept->bytes;
        if (!this->number(r, r.arguments[1], "the offset in the buffer", buffer.size(), offset) ||
            !this->number(r, r.arguments[2], "the count from the offset", buffer.size() - offset, count))
            return false;
        std::fprintf(out_, "%s: %s\n", trimmed(r.echo).c_str(), hexText(buffer.data() + offset, count).c_str());
        return true;
    }

    // The channel requests. Masks are 64-bit numbers, channels of the gang requests 8-bit ones and
    // those of the measure-unit requests 32-bit ones, sent as given so the driver's checks show.
    bool reserve(const Request& r) {
        kzvorn_driver::tMaskRecord input{};
        return number(r, r.arguments[0], "the mask", input.mask) && statusOf(kReserveResources, input, r);
    }

    bool maskRequest(const Request& r) {
        kzvorn_driver::tMaskRecord input{};
        return number(r, r.arguments[0], "the mask", input.mask) && statusOf(codeOf(kMaskRequests, r), input, r);
    }

    bool measureRequest(const Request& r) {
        kzvorn_driver::tChannel32Record input{};
        return number(r, r.arguments[0], "the channel", input.channel) &&
               statusOf(codeOf(kMeasureRequests, r), input, r);
    }

    bool dravikStart(const Request& r) {
        kzvorn_driver::tMaskNumberRecord input{};
        return number(r, r.arguments[0], "the mask", input.mask) && number(r, r.arguments[1], "the count", input.number) &&
               statusOf(kDravikStart, input, r);
    }

    bool dravikRunning(const Request& r) {
        kzvorn_driver::tMaskRecord input{};
        return number(r, r.arguments[0], "the mask", input.mask) && flagOf(kDravikRunning, input, "running", r);
    }

    bool dravikCount(const Request& r) {
        kzvorn_driver::tValue32Record output{};
        if (!request(kDravikCount, kzvorn_driver::tStatusRecord{}, output)) return false;
        answer(r, format("%u", output.value), output.status);
        return true;
    }

    // The count, then the registered subroutines one a line: id and local-RAM start address.
    bool dravikList(const Request& r) {
        kzvorn_driver::tValue32Record count{};
        if (!request(kDravikCount, kzvorn_driver::tStatusRecord{}, count)) return false;
        if (count.status < 0) {
            answer(r, "", count.status);
            return true;
        }
        if (count.value > kMaxAreaSize / sizeof(uint32_t)) return fail(r, "too many subroutines to list");
        CallerBytes ids(count.value * sizeof(uint32_t)), starts(count.value * sizeof(uint32_t));
        kzvorn_driver::tSubroutineListRecord input{};
        input.ids = ids.address();
        input.startAddresses = starts.address();
        input.count = count.value;
        kzvorn_driver::tStatusRecord output{};
        if (!request(kDravikList, input, output)) return false;
        answer(r, format("%u", count.value), output.status);
        for (uint32_t i = 0; output.status >= 0 && i < count.value; ++i) {
            uint32_t id = 0, start = 0;
            std::memcpy(&id, ids.data() + i * sizeof id, sizeof id);
            std::memcpy(&start, starts.data() + i * sizeof start, sizeof start);
            std::fprintf(out_, "  0x%08X at 0x%X\n", id, start);
        }
        return true;
    }

    bool triggerOverride(const Request& r) {
        kzvorn_driver::tMaskNumberRecord input{};
        return number(r, r.arguments[0], "the mask", input.mask) &&
               number(r, r.arguments[1], "the trigger id", input.number) &&
               flagOf(kTriggerOverride, input, "overridden", r);
    }

    bool eventCheck(const Request& r) {
        kzvorn_driver::tMaskEventRecord input{};
        return number(r, r.arguments[0], "the mask", input.mask) && number(r, r.arguments[1], "the event id", input.event) &&
               flagOf(kEventCheck, input, "latched", r);
    }

    bool eventClear(const Request& r) {
        kzvorn_driver::tMaskEventRecord input{};
        return number(r, r.arguments[0], "the mask", input.mask) && number(r, r.arguments[1], "the event id", input.event) &&
               statusOf(kEventClear, input, r);
    }

    bool gangReserve(const Request& r) {
        kzvorn_driver::tGangRecord input{};
        return number(r, r.arguments[0], "the first channel", input.firstChannel) &&
               number(r, r.arguments[1], "the count", input.count) && statusOf(kGangReserve, input, r);
    }

    bool gangUnreserve(const Request& r) {
        kzvorn_driver::tChannelRecord input{};
        return number(r, r.arguments[0], "the channel", input.channel) && statusOf(kGangUnreserve, input, r);
    }

    // The three queries of one channel; the status is the first that failed, else 0.
    bool gangState(const Request& r) {
        kzvorn_driver::tChannelRecord input{};
        if (!number(r, r.arguments[0], "the channel", input.channel)) return false;
        kzvorn_driver::tValue8Record count{}, master{}, reserved{};
        if (!request(kGangMergeCount, input, count) || !request(kGangMaster, input, master) ||
            !request(kGangReserved, input, reserved))
            return false;
        int32_t status = 0;
        for (int32_t each : {count.status, master.status, reserved.status})
            if (status == 0) status = each;
        answer(r, format("merge count: %u, master: %u, reserved: %u", count.value, master.value, reserved.value), status);
        return true;
    }

private:
    // "ECHO: FIELDS, status: S"; a failed request prints its status alone, unless what it answered
    // belongs to the failure (`withFailure`: the room a list needs, a reservation's conflicts).
    void answer(const Request& r, const std::string& fields, int64_t status, bool withFailure = false) {
        const bool shown = !fields.empty() && (status >= 0 || withFailure);
        std::fprintf(out_, "%s: %s%sstatus: %s\n", trimmed(r.echo).c_str(), shown ? fields.c_str() : "",
                     shown ? ", " : "", statusText(status).c_str());
    }

    // A request whose reply is a boolean result and the status.
    template <class tInput>
    bool flagOf(uint32_t code, const tInput& input, const char* name, const Request& r) {
        kzvorn_driver::tValue8Record output{};
        if (!request(code, input, output)) return false;
        answer(r, format("%s: %u", name, output.value), output.status);
        return true;
    }

    // The word as a number of at most `limit`; a refusal names the word and what the number is.
    bool number(const Request& r, const std::string& word, const char* what, uint64_t limit, uint64_t& value) {
        const std::string why = numberRefusal(word, what, limit, value);
        return why.empty() || fail(r, why);
    }

    template <class T>
    bool number(const Request& r, const std::string& word, const char* what, uint64_t limit, T& value) {
        uint64_t parsed = 0;
        if (!number(r, word, what, limit, parsed)) return false;
        value = static_cast<T>(parsed);
        return true;
    }

    // As wide as the record's field.
    template <class T>
    bool number(const Request& r, const std::string& word, const char* what, T& value) {
        static_assert(std::is_unsigned<T>::value, "the records' numbers are unsigned");
        return number(r, word, what, std::numeric_limits<T>::max(), value);
    }

    bool hex(const Request& r, const std::string& word, std::vector<uint8_t>& bytes) {
        const std::string why = parseHex(word, bytes);
        return why.empty() || refuse(r, word, why);
    }

    // A request of kRecordRequests: its record filled from the words, its areas in user memory.
    bool recordRequest(const RecordRequest& known, const Request& r) {
        std::vector<uint8_t> input(known.inputSize, 0), output(known.outputSize, 0);
        std::vector<std::unique_ptr<CallerBytes>> areas;
        size_t word = 0;
        for (const RecordField& field : known.fields) {
            if (field.word == nullptr && field.kind != FieldKind::kBytesOut) continue;
            uint64_t value = 0;
            uint64_t size = field.width;
            if (field.kind == FieldKind::kNumber) {
                const uint64_t limit = field.width == 8 ? UINT64_MAX : (uint64_t{1} << (8 * field.width)) - 1;
                if (!number(r, r.arguments[word++], field.word, limit, value)) return false;
                std::memcpy(input.data() + field.offset, &value, field.width);
                continue;
            }
            if (field.kind == FieldKind::kBytesIn) {
                std::vector<uint8_t> bytes;
                if (!hex(r, r.arguments[word++], bytes)) return false;
                areas.push_back(std::make_unique<CallerBytes>(std::string(bytes.begin(), bytes.end())));
                size = bytes.size();
            } else {
                if (field.word != nullptr && !number(r, r.arguments[word++], field.word, kMaxAreaSize, size)) return false;
                areas.push_back(std::make_unique<CallerBytes>(size));
            }
            // An empty area is sent as address 0, so the driver's check of it shows.
            const uint64_t address = size == 0 ? 0 : areas.back()->address();
            std::memcpy(input.data() + field.offset, &address, sizeof address);
            const uint32_t size32 = static_cast<uint32_t>(size);
            if (field.sizeField != kNoSizeField) std::memcpy(input.data() + field.sizeField, &size32, sizeof size32);
        }
        const auto reply = session_.ioctl(known.code, input.data(), input.size(), output.data(), output.size());
        if (reply.result != 0) {
            std::fprintf(out_, "transport: %s\n", kernelCodeText(reply.result).c_str());
            return false;
        }
        std::string fields;
        if (known.resultWidth != 0) {
            uint32_t result = 0;
            std::memcpy(&result, output.data(), known.resultWidth);
            fields = "result: " +
                     (known.signedResult ? std::to_string(static_cast<int32_t>(result)) : std::to_string(result));
        }
        size_t areaIndex = 0;
        for (const RecordField& field : known.fields) {
            if (field.kind == FieldKind::kNumber) continue;
            CallerBytes& area = *areas[areaIndex++];
            if (field.kind == FieldKind::kBytesOut)
                fields += (fields.empty() ? "" : ", ") + std::string("bytes: ") + hexText(area.data(), area.size());
        }
        int32_t status = 0;
        std::memcpy(&status, output.data() + output.size() - sizeof status, sizeof status);
        answer(r, fields, status);
        return true;
    }

    // The request code of the table row the line's command names.
    template <size_t N>
    static uint32_t codeOf(const CodedRequest (&table)[N], const Request& r) {
        for (const CodedRequest& known : table)
            if (r.command == known.command) return known.code;
        return 0;
    }

    // A request whose reply is its status alone; the status stays in lastStatus_.
    template <class tInput>
    bool statusOf(uint32_t code, const tInput& input, const Request& r) {
        kzvorn_driver::tStatusRecord output{};
        if (!request(code, input, output)) return false;
        lastStatus_ = output.status;
        answer(r, "", output.status);
        return true;
    }

    template <class tOutput, class tInput>
    bool request(uint32_t code, const tInput& input, tOutput& output) {
        const auto reply = session_.ioctl(code, &input, sizeof input, &output, sizeof output);
        if (reply.result == 0) return true;
        std::fprintf(out_, "transport: %s\n", kernelCodeText(reply.result).c_str());
        return false;
    }

    // A read into the caller's area: the status, and the bytes when it succeeded.
    template <class tInput>
    bool transfer(uint32_t code, const tInput& input, CallerBytes& area, const Request& r) {
        if (!statusOf(code, input, r)) return false;
        if (lastStatus_ >= 0) std::fprintf(out_, "  bytes: %s\n", hexText(area.data(), area.size()).c_str());
        return true;
    }

    // An optional last word "force" at `index`.
    bool force(const Request& r, size_t index, uint8_t& flag) {
        flag = 0;
        if (r.arguments.size() <= index) return true;
        if (r.arguments[index] != "force") return refuse(r, r.arguments[index], "the last word is \"force\" or nothing");
        flag = 1;
        return true;
    }

    // The request as written, with single spaces.
    static std::string trimmed(const std::string& text) {
        std::istringstream words(text);
        std::string joined;
        for (std::string word; words >> word;) joined += (joined.empty() ? "" : " ") + word;
        return joined;
    }

public:
    // A line refused as a whole: "error: COMMAND: WHY: LINE".
    bool fail(const Request& r, const std::string& why) {
        std::fprintf(out_, "error: %s: %s: %s\n", r.command.c_str(), why.c_str(), trimmed(r.echo).c_str());
        return false;
    }

    bool noSession(const Request& r) {
        return fail(r, format("no session on smu_kzvorn: session %u is closed or was refused (session %u opens it)",
                              current_, current_));
    }

    // One word refused: "error: COMMAND: WORD: WHY: LINE".
    bool refuse(const Request& r, const std::string& word, const std::string& why) { return fail(r, word + ": " + why); }

private:
    bool runLine(const std::string& line);

    void reopen() {
        session_ = kal::sim::Session();
        session_ = kernel_.open("smu_kzvorn");
    }

    kal::sim::Kernel& kernel_;
    std::FILE* out_;
    board::ProductBlocks* board_;
    kal::sim::Session session_;
    // The sessions the script switched away from, by number; session_ is number current_.
    std::map<uint32_t, kal::sim::Session> others_;
    uint32_t current_ = 1;
    DMABuffers buffers_;
    // The number of the last buffer a stream took.
    uint64_t lastBuffer_ = 0;
    int64_t lastStatus_ = 0;
};

constexpr Command kCommands[] = {
    {"level", "", "the reached setup level and the request's status", &Runner::level, true},
    {"reset", "N [niso=FILE] [iso=FILE] [errors=ID,...] [package=FILE]",
     "reset to setup level N; with niso=FILE (iso=FILE) the reset's custom record names the file's\n"
     "bytes as the non-isolated (isolated) FPGA's replacement image, with errors=ID,... the list of\n"
     "hardware errors to disable (64-bit entries), with package=FILE (written by stowly-package) the\n"
     "subroutine package's words, ids and start addresses. A session the reset invalidated is\n"
     "opened anew (one it leaves valid, the driver refusing it, stays as it was); the script's other\n"
     "sessions stay invalidated (see session N)",
     &Runner::reset, true},
    {"cleanup", "", "the session's cleanup request", &Runner::cleanup, true},
    {"ioctl", "CODE INPUT-HEX OUTPUT-SIZE",
     "any request code with those input bytes (\"-\" for none) and an output area of that size;\n"
     "prints the ioctl callback's kernel-layer code and the bytes the driver reported",
     &Runner::ioctl, true},
    {"arm.names", "",
     "the register maps' count and status, then one name a line as MAP takes it: with _Ver and the\n"
     "version the registry holds; a name longer than the request's 64-byte slot is given whole and\n"
     "marked as cut",
     &Runner::names, true},
    {"window.names", "", "the device windows' count and status, then one name a line as NAME takes it", &Runner::names,
     true},
    {"storagemap.names", "", "the storage maps' count and status, then one name a line as NAME takes it, as arm.names",
     &Runner::names, true},
    {"arm.fields", "MAP",
     "the map's registers, each with its declared type, offset, width, kind and whole-register\n"
     "identifier, then each field's identifier (FIELD-ID) and bits, from the map's declaration\n"
     "(no request is sent)",
     &Runner::armFields, true},
    {"arm.read", "MAP FIELD-ID", "the field's value read from the hardware", &Runner::armRead, true},
    {"arm.get", "MAP FIELD-ID", "the field's value in the map's shadow", &Runner::armGet, true},
    {"arm.set", "MAP FIELD-ID VALUE", "sets the field in the shadow only", &Runner::armSet, true},
    {"arm.write", "MAP FIELD-ID VALUE [force]",
     "sets the field and writes its register when it changed, is dirty, or with force", &Runner::armWrite, true},
    {"arm.flush", "MAP FIELD-ID [force]", "writes the register the identifier names, when dirty or forced",
     &Runner::armFlush, true},
    {"arm.refresh", "MAP FIELD-ID", "reads that register into its shadow", &Runner::armRefresh, true},
    {"arm.flushmap", "MAP [force]",
     "writes every dirty (or, forced, every) writable register of the map and of its sub-maps",
     &Runner::armFlushMap, true},
    {"arm.format", "MAP FIELD-ID", "the register's field count, then each field's type and mask", &Runner::armFormat,
     true},
    {"window.get", "NAME OFFSET COUNT", "the window's cached bytes", &Runner::windowGet, true},
    {"window.read", "NAME OFFSET COUNT", "the bytes read from the window's device", &Runner::windowRead, true},
    {"window.write", "NAME OFFSET HEX", "writes the bytes through the window to its device", &Runner::windowWrite, true},
    {"storagemap.raw", "NAME FIELD-ID FIRST COUNT ELEMENT-SIZE", "the map's cached elements as bytes",
     &Runner::storageMapRaw, true},
    {"storagemap.checksum", "NAME", "whether the map's stored checksum holds", &Runner::storageMapChecksum, true},
    {"dma.addto", "STREAM LIST SIZE COUNT",
     "a buffer of SIZE bytes holding a counting pattern into the stream's list (0 finite, 1 continuous)\n"
     "COUNT times; prints the buffer's number",
     &Runner::dmaAdd, true},
    {"dma.addfrom", "STREAM LIST SIZE", "an empty buffer of SIZE bytes into the stream's list; prints its number",
     &Runner::dmaAdd, true},
    {"dma.start", "STREAM FLAG", "starts the stream, the circuit in the mode the flag chooses", &Runner::dmaStart, true},
    {"dma.stop", "STREAM", "stops the stream", &Runner::dmaStream, true},
    {"dma.credits", "STREAM COUNT", "grants the stream COUNT more bytes", &Runner::dmaCredits, true},
    {"dma.count", "STREAM", "the stream's transfer count", &Runner::dmaCount, true},
    {"dma.wait", "STREAM START COUNT TIMEOUT",
     "waits at most TIMEOUT microseconds until COUNT bytes moved since START (the stream's channel\n"
     "reserved by the session first: reserve MASK)",
     &Runner::dmaWait, true},
    {"dma.cancel", "STREAM", "ends the stream's wait", &Runner::dmaStream, true},
    {"dma.clear", "STREAM", "empties the stream's lists", &Runner::dmaStream, true},
    {"dma.fifo", "STREAM", "clears the stream's application FIFO and enables its credits again", &Runner::dmaStream,
     true},
    {"dma.dump", "BUFFER OFFSET COUNT",
     "COUNT bytes of a buffer from OFFSET (no request is sent); a buffer the driver let go was freed\n"
     "and is refused",
     &Runner::dmaDump, false},
    {"dma.buffers", "",
     "the DMA buffers the script keeps, as the limits count them: their count and bytes, then each\n"
     "one's number (or \"a failed add's\": an add that failed after the driver pinned its pages, which\n"
     "it holds until the stream's next clear or reset), stream, size and address (no request is sent)",
     &Runner::dmaBuffers, false},
    {"dma.streams", "",
     "each stream's channel and direction: the even streams measure, from the device (dma.addfrom),\n"
     "the odd ones source, to the device (dma.addto) (no request is sent)",
     &Runner::dmaStreams, false},
    {"hw.errors", "",
     "the hardware-errors request; on success the non-isolated board's latched id and inputs,\n"
     "whether the channels were read now (live), and each channel's latched id and inputs",
     &Runner::hwErrors, true},
    {"hw.check", "MASK", "the board's latched errors, then those of the mask's channels", &Runner::maskRequest, true},
    {"hw.clear", "MASK", "clears the latched errors of the mask's channels", &Runner::maskRequest, true},
    {"hw.overflow", "MASK", "whether a measure FIFO of the mask's channels overflowed", &Runner::maskRequest, true},
    {"reserve", "MASK", "reserves the mask's channels for the session", &Runner::reserve, true},
    {"dravik.start", "MASK COUNT", "starts the sequence engine of the mask's lowest channel once COUNT commands wait",
     &Runner::dravikStart, true},
    {"dravik.reset", "MASK", "resets the sequence engine of the mask's lowest channel", &Runner::maskRequest, true},
    {"dravik.running", "MASK", "whether the sequence engine of the mask's lowest channel runs", &Runner::dravikRunning,
     true},
    {"dravik.count", "", "the number of registered subroutines", &Runner::dravikCount, true},
    {"dravik.list", "", "the count, then each registered subroutine's id and local-RAM start address",
     &Runner::dravikList, true},
    {"measure.arm", "CH", "arms the channel's measure unit", &Runner::measureRequest, true},
    {"measure.reset", "CH", "resets the channel's measure unit", &Runner::measureRequest, true},
    {"trigger.override", "MASK ID",
     "raises trigger ID (1034 start, 1035 source, 1036 main measure, 1037 sequence advance) on the\n"
     "mask's highest channel; prints whether the channel registered it",
     &Runner::triggerOverride, true},
    {"event.check", "MASK ID", "whether every channel of the mask latched event ID", &Runner::eventCheck, true},
    {"event.clear", "MASK ID", "clears event ID's latch on the mask's channels", &Runner::eventClear, true},
    {"event.clearall", "MASK", "clears every event latch of the mask's channels", &Runner::maskRequest, true},
    {"gang.reserve", "FIRST COUNT", "reserves channels FIRST to FIRST + COUNT - 1 as one gang", &Runner::gangReserve,
     true},
    {"gang.unreserve", "CH", "releases the gang the channel starts", &Runner::gangUnreserve, true},
    {"gang.state", "CH", "the channel's merge count and whether it is a master and reserved", &Runner::gangState, true},
    {"cooling.get", "", "the chassis cooling mode in force", &Runner::coolingGet, true},
    {"cooling.requested", "", "the cooling mode the board asks of the chassis", &Runner::coolingRequested, true},
    {"cooling.override", "MODE", "sets the cooling mode as the instrument's override (requester 1)",
     &Runner::coolingOverride, true},
    {"cooling.set", "MODE", "sets the cooling mode as the cooling interface (requester 2)", &Runner::coolingSetMode,
     true},
    {"routing.version", "", "the routing interface's version", &Runner::routingVersion, true},
    {"routing.terminals", "",
     "each terminal of the product's routing table: its id and what it is (a multiplexer with its\n"
     "register map, channel, register and inputs; a source; unconnected) (no request is sent)",
     &Runner::routingTerminals, false},
    {"routing.calc", "OWNER SEED:COST:INV,... DEST,... [FLAGS] [CAPACITY]",
     "calculates routes from the seeds to the destinations (capacity 16 unless given): the result,\n"
     "the count, then each route's id, end, cost, seed and inversion; with a capacity too small the\n"
     "count needed",
     &Runner::routingCalc, true},
    {"routing.reserve", "ID [CAPACITY]",
     "reserves the route: the conflict count, then each conflicting route (also when they refuse it)",
     &Runner::routingReserve, true},
    {"routing.program", "ID", "programs the reserved route into the muxes", &Runner::routingRoute, true},
    {"routing.unprogram", "ID", "disconnects the programmed route", &Runner::routingRoute, true},
    {"routing.unreserve", "ID", "releases the route's reservation", &Runner::routingRoute, true},
    {"routing.destroy", "ID", "destroys the route", &Runner::routingRoute, true},
    {"routing.path", "ID [CAPACITY]",
     "the route's length, then its terminals; with a capacity too small the length needed", &Runner::routingPath, true},
    {"routing.name", "[SIZE]", "the routing topography's name into SIZE bytes (64 unless given)", &Runner::routingName,
     true},
    {"routing.reset", "TERMINAL MODE", "resets the terminal to its first (0) or default (1) input",
     &Runner::routingReset, true},
    {"routing.resetroute", "OWNER TERMINAL MODE", "calculates the route that resets the terminal: its id",
     &Runner::routingResetRoute, true},
    {"notifier.open", "COOKIE PORT [TYPE]", "opens the session's notifier of the type (0x80000000 unless given)",
     &Runner::notifierOpen, true},
    {"notifier.close", "[TYPE]", "closes the session's notifier of the type (0x80000000 unless given)",
     &Runner::notifierClose, true},
    {"kal.log", "",
     "the driver's debug print the stand-in keeps, a ring of its newest lines up to a kernel's log\n"
     "size: the count of lines and bytes kept and of earlier lines dropped, then the lines (no request\n"
     "is sent)",
     &Runner::kalLog, false},
    {"kal.messages", "",
     "the notifier messages the stand-in captured: port, type, cookie and payload length of each\n"
     "(no request is sent)",
     &Runner::kalMessages, false},
    {"session", "N",
     "switches to session N, opened when it is new or closed (the script starts in session 1), and\n"
     "prints its state: open, refused, or invalidated by a reset (a reset through any session\n"
     "invalidates every session open then: each answers every request with 0xBFFA9179 until it is\n"
     "closed; the session that sent the reset is opened anew when the reset invalidated it)",
     &Runner::selectSession, false},
    {"session.close", "N", "closes session N, as its user closing it does; session N then opens it anew",
     &Runner::closeSession, false},
    {"kal.dma", "",
     "the kernel-layer stand-in's page lists, pinned pages, scatter-gather lists with their bus\n"
     "segments, and the DMA faults the board met (no request is sent)",
     &Runner::kalDMA, false},
};

// How many arguments the command takes: at least its words without brackets, at most all.
struct ArgumentCount {
    size_t least;
    size_t most;
};
ArgumentCount argumentCount(const Command& command) {
    std::istringstream words(command.arguments);
    ArgumentCount count{0, 0};
    for (std::string word; words >> word; ++count.most)
        if (word[0] != '[') ++count.least;
    return count;
}

std::string argumentsText(size_t count) { return std::to_string(count) + (count == 1 ? " argument" : " arguments"); }

// A buffer the driver lets go is freed after the line that let it go.
bool Runner::run(const std::string& line) {
    const bool good = runLine(line);
    buffers_.freeLetGo();
    return good;
}

bool Runner::runLine(const std::string& line) {
    Request request;
    request.echo = line.substr(0, line.find('#'));
    std::istringstream words(request.echo);
    if (!(words >> request.command)) return true;
    for (std::string word; words >> word;) request.arguments.push_back(word);
    for (const Command& command : kCommands) {
        if (request.command != command.name) continue;
        const ArgumentCount expected = argumentCount(command);
        const size_t given = request.arguments.size();
        if (given < expected.least || given > expected.most) {
            const std::string why =
                expected.most == 0 ? "takes no arguments"
                : expected.least == expected.most
                    ? "takes " + argumentsText(expected.most) + " (" + command.arguments + ")"
                    : "takes " + std::to_string(expected.least) +
                          (expected.most == expected.least + 1 ? " or " : " to ") + argumentsText(expected.most) +
                          " (" + command.arguments + ")";
            return fail(request, why);
        }
        if (command.needsSession && !session_) return noSession(request);
        return (this->*command.run)(request);
    }
    for (const RecordRequest& known : kRecordRequests) {
        if (request.command != known.command) continue;
        const size_t expected = recordWordCount(known);
        if (request.arguments.size() != expected)
            return fail(request, expected == 0 ? "takes no arguments"
                                               : "takes " + argumentsText(expected) + " (" + recordWords(known) + ")");
        if (!session_) return noSession(request);
        return recordRequest(known, request);
    }
    if (board_ != nullptr) {
        std::string why;
        if (runBoardCommand(request.command, request.arguments, *board_, out_, why)) return true;
        if (!why.empty()) return fail(request, why);
    }
    return fail(request, "unknown request (kzvorn-sim --help lists them)");
}

}  // namespace

void printScriptRequests(std::FILE* out) {
    std::fprintf(out,
                 "Script requests, one a line ('#' starts a comment); numbers are decimal, or hexadecimal\n"
                 "after 0x. A line holds text, spaces and tabs (one with another control byte is refused,\n"
                 "a carriage return before its newline is taken as part of its end) and at most %zu bytes:\n"
                 "a longer line stops the script there. A request prints its results and its status, a\n"
                 "failed one its status alone; a status prints with its declared name (a device code in\n"
                 "hexadecimal), a kernel-layer code with its KZKAL_ERR_ name. A line that cannot be sent is\n"
                 "refused as \"error: COMMAND: WORD: WHY: LINE\", and the script goes on (kzvorn-sim then ends\n"
                 "with 1). A reset to a level below 22 answers -52010 (kStatusSetupStoppedAtLevel) when it\n"
                 "stopped there as asked. A script keeps at most %zu sessions open, %zu DMA buffers holding\n"
                 "%llu bytes together, and %zu delayed pumps waiting: a closed session, a pump that ran\n"
                 "and a buffer the driver let go (its stream cleared, a reset: it is freed after that line\n"
                 "and dma.dump refuses it) give their room back; a buffer whose pages the driver holds\n"
                 "counts, also one whose add failed after they were pinned:\n",
                 kMaxLineSize, kMaxSessions, kMaxDMABufferCount, static_cast<unsigned long long>(kMaxDMABuffers),
                 kMaxDelayedPumps);
    for (const Command& command : kCommands) {
        std::fprintf(out, "  %s%s%s\n", command.name, command.arguments[0] != '\0' ? " " : "", command.arguments);
        std::istringstream lines(command.what);
        for (std::string text; std::getline(lines, text);) std::fprintf(out, "      %s\n", text.c_str());
    }
    for (const RecordRequest& known : kRecordRequests) {
        const std::string words = recordWords(known);
        std::fprintf(out, "  %s%s%s\n      %s\n", known.command, words.empty() ? "" : " ", words.c_str(), known.what);
    }
    printBoardCommands(out);
}

std::vector<std::string> accessNames(const armki::ARMDispatcher& registry) { return accessNamesOf(registry); }
std::vector<std::string> accessNames(const devicewindow::DeviceWindowDispatcher& registry) {
    return accessNamesOf(registry);
}
std::vector<std::string> accessNames(const storagemap::StorageMapDispatcher& registry) {
    return accessNamesOf(registry);
}

namespace {

// A script line holds text, spaces and tabs: a control byte would pass the word splitter unseen, a
// NUL making "level" an unknown request. Why the line is refused ("column 6: a NUL byte"), or
// nothing.
std::string controlByteIn(const std::string& line) {
    for (size_t at = 0; at < line.size(); ++at) {
        const unsigned char c = static_cast<unsigned char>(line[at]);
        if (c == '\t' || (c >= ' ' && c != 0x7F)) continue;
        const std::string what = c == 0 ? "a NUL byte" : c == '\r' ? "a carriage return inside the line" : format("a control byte, 0x%02X", c);
        return format("column %zu: ", at + 1) + what;
    }
    return "";
}

// The line with its control bytes as \xHH, for a refusal.
std::string visible(const std::string& line) {
    std::string text;
    for (const char c : line) {
        const unsigned char byte = static_cast<unsigned char>(c);
        text += byte == '\t' || (byte >= ' ' && byte != 0x7F) ? std::string(1, c) : format("\\x%02X", byte);
    }
    return text;
}

}  // namespace

bool runScript(kal::sim::Kernel& kernel, std::FILE* script, std::FILE* out, board::ProductBlocks* board) {
    // Delayed board commands finish before the script's end, while the device is there.
    struct FinishBoardCommands {
        ~FinishBoardCommands() { finishBoardCommands(); }
    } finish;
    Runner runner(kernel, out, board);
    bool good = true;
    std::string line;
    uint64_t number = 1;
    const auto run = [&] {
        // A DOS line end.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string why = controlByteIn(line);
        if (why.empty()) return runner.run(line);
        std::fprintf(out, "error: line %llu: %s: a line holds text, spaces and tabs: %s\n",
                     static_cast<unsigned long long>(number), why.c_str(), visible(line).c_str());
        return false;
    };
    for (int c; (c = std::fgetc(script)) != EOF;) {
        if (c != '\n') {
            // An endless line would grow without bound: the script stops there. A carriage return
            // after the longest line may still be its DOS line end.
            if (line.size() > kMaxLineSize || (line.size() == kMaxLineSize && c != '\r')) {
                std::fprintf(out, "error: line %llu is longer than %zu bytes\n", static_cast<unsigned long long>(number),
                             kMaxLineSize);
                return false;
            }
            line.push_back(static_cast<char>(c));
            continue;
        }
        good = run() && good;
        line.clear();
        ++number;
    }
    if (std::ferror(script)) {
        std::fprintf(out, "error: the script could not be read after line %llu: %s\n",
                     static_cast<unsigned long long>(number - 1), std::strerror(errno));
        return false;
    }
    if (!line.empty()) good = run() && good;
    return good;
}

}  // namespace kzvornsim
