// The instrument requests (vantrel.*), one command each, named after the request: the line's words
// fill the input record's fields in record order. A number goes where the field sits, in its width;
// bytes in (HEX) and bytes out (SIZE) are areas of user memory whose address, and size where the
// record has one, the record carries. A bytes-out field without a word is an area of its fixed size.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "scriptCommands.h"
#include "scriptState.h"

namespace kzvornsim {

namespace {

enum class FieldKind : uint8_t { kNumber, kBytesIn, kBytesOut };
constexpr uint8_t kNoSizeField = 0xFF;
struct RecordField {
    const char* word;  // the argument in the help; null: a bytes-out area of `width` bytes, no word
    FieldKind kind;
    uint8_t offset;     // the number, or the area's 64-bit address
    uint8_t width;      // the number's bytes, or a fixed area's size
    uint8_t sizeField;  // where the area's 32-bit size goes
};

// What is sent, from the request's table row: its code and its records' sizes, with where the
// output record holds its result (its value, first; no value, no result) and its status.
struct RecordRow {
    // Not explicit: an entry of the table below names its row.
    template <class tInput, class tOutput>
    constexpr RecordRow(kzvorn_driver::tIOControlRow<tInput, tOutput> row)
        : code(row.code()), inputSize(sizeof(tInput)), outputSize(sizeof(tOutput)),
          resultWidth(resultWidthOf<tOutput>(0)), statusOffset(offsetof(tOutput, status)) {}

    uint32_t code;
    uint8_t inputSize;
    uint8_t outputSize;
    uint8_t resultWidth;
    uint8_t statusOffset;

private:
    template <class tOutput>
    static constexpr auto resultWidthOf(int) -> decltype(tOutput::value, uint8_t()) {
        static_assert(offsetof(tOutput, value) == 0, "the result comes first");
        return sizeof(tOutput::value);
    }
    template <class tOutput>
    static constexpr uint8_t resultWidthOf(long) {
        return 0;
    }
};

}  // namespace

struct RecordRequest {
    const char* command;
    RecordRow row;
    bool signedResult;
    const char* what;
    RecordField fields[4];
};

namespace {

constexpr RecordField number(const char* word, size_t offset, size_t width) {
    return {word, FieldKind::kNumber, uint8_t(offset), uint8_t(width), kNoSizeField};
}
constexpr RecordField area(const char* word, FieldKind kind, size_t address, uint8_t width, size_t size) {
    return {word, kind, uint8_t(address), width, uint8_t(size)};
}

// A command named after its vantrel row; its fields name members of the row's input record, which
// give their places and widths.
#define KZ_VANTREL(operation, signedResult, what, ...)                                                              \
    [] {                                                                                                            \
        using tInput [[maybe_unused]] = std::remove_const_t<decltype(Rows::vantrel_##operation)>::tInput;           \
        return RecordRequest{"vantrel." #operation, Rows::vantrel_##operation, signedResult, what, {__VA_ARGS__}}; \
    }()
// A number where the member sits, as wide as it is.
#define KZ_NUMBER(word, member) number(word, offsetof(tInput, member), sizeof(tInput::member))
// Bytes in (HEX) or out (SIZE bytes): the area's address and size go in the two members.
#define KZ_BYTES_IN(word, address, size) \
    area(word, FieldKind::kBytesIn, offsetof(tInput, address), 0, offsetof(tInput, size))
#define KZ_BYTES_OUT(word, address, size) \
    area(word, FieldKind::kBytesOut, offsetof(tInput, address), 0, offsetof(tInput, size))
// An area of `bytes` bytes out, without a word, whose size the request implies.
#define KZ_AREA_OUT(address, bytes) area(nullptr, FieldKind::kBytesOut, offsetof(tInput, address), bytes, kNoSizeField)

constexpr RecordRequest kRecordRequests[] = {
    KZ_VANTREL(readTemperatureSensor, false,
               "sensor 0: the voltage reference's temperature, 1: the non-isolated FPGA's", KZ_NUMBER("SENSOR", value)),
    KZ_VANTREL(queryInCompliance, false, "whether the channel is in compliance", KZ_NUMBER("CH", channel)),
    KZ_VANTREL(areStorageMapChecksumsValid, false, "whether the stored maps' checksums hold"),
    KZ_VANTREL(areStorageMapVersionsValid, false, "whether the stored maps' versions are read"),
    KZ_VANTREL(getAlarmRaised, false, "whether the mask's one channel raised alarm ALARM", KZ_NUMBER("MASK", mask),
               KZ_NUMBER("ALARM", number)),
    KZ_VANTREL(clearAlarm, false, "clears the alarm of the mask's one channel", KZ_NUMBER("MASK", mask),
               KZ_NUMBER("ALARM", number)),
    KZ_VANTREL(maskAlarm, false, "masks the alarm of the mask's one channel", KZ_NUMBER("MASK", mask),
               KZ_NUMBER("ALARM", number)),
    KZ_VANTREL(unmaskAlarm, false, "unmasks the alarm of the mask's one channel", KZ_NUMBER("MASK", mask),
               KZ_NUMBER("ALARM", number)),
    KZ_VANTREL(calculateChargeBalanceOffset, false,
               "measures the channel's charge-balance offset for the range code (1, 2, 4 or 8): 2 bytes",
               KZ_NUMBER("CH", channel), KZ_NUMBER("RANGE", rangeCode), KZ_AREA_OUT(resultAddress, 2)),
    KZ_VANTREL(loadCalibrationToFirmwareFromStorageMapSoftcopy, false,
               "loads the mask's channels' stored calibration, unvalidated", KZ_NUMBER("MASK", mask)),
    KZ_VANTREL(configureMeasureUnit, false,
               "configures unit UNIT of the mask's channels from the 8-byte record HEX ('-' for none)",
               KZ_NUMBER("MASK", mask), KZ_NUMBER("UNIT", subUnit),
               KZ_BYTES_IN("HEX", configurationAddress, configurationSize), KZ_NUMBER("FLAG", flag)),
    KZ_VANTREL(getMeasurement, false, "the channel's unit's measurement into SIZE bytes", KZ_NUMBER("CH", channel),
               KZ_NUMBER("UNIT", subUnit), KZ_BYTES_OUT("SIZE", address, size)),
    KZ_VANTREL(stagePowerAllocation, false, "stages the channel's allocation in microwatts: the budget left",
               KZ_NUMBER("CH", channel), KZ_NUMBER("MICROWATTS", microwatts)),
    KZ_VANTREL(commitPowerAllocation, false, "commits the channel's staged allocation", KZ_NUMBER("CH", channel)),
    KZ_VANTREL(discardPowerAllocation, false, "discards the channel's staged allocation", KZ_NUMBER("CH", channel)),
    KZ_VANTREL(getActualPowerAllocation, false, "the channel's committed allocation", KZ_NUMBER("CH", channel)),
    KZ_VANTREL(readDAC, true, "the channel's DAC word, signed", KZ_NUMBER("CH", channel)),
    KZ_VANTREL(writeCmccDigipot, false, "writes the common-mode current digipot", KZ_NUMBER("VALUE", channel)),
    KZ_VANTREL(getConnectedAccessory, false, "the connected-accessory value"),
    KZ_VANTREL(setConnectedAccessory, false, "sets the connected-accessory value", KZ_NUMBER("VALUE", value)),
};

#undef KZ_AREA_OUT
#undef KZ_BYTES_OUT
#undef KZ_BYTES_IN
#undef KZ_NUMBER
#undef KZ_VANTREL

}  // namespace

const RecordRequest* recordRequestNamed(const std::string& command) {
    for (const RecordRequest& known : kRecordRequests)
        if (command == known.command) return &known;
    return nullptr;
}

std::string recordWords(const RecordRequest& request) {
    std::string words;
    for (const RecordField& field : request.fields)
        if (field.word != nullptr) words += (words.empty() ? "" : " ") + std::string(field.word);
    return words;
}

// Its record filled from the words, its areas in user memory.
bool recordRequest(Script& s, const RecordRequest& known, const Request& r) {
    std::vector<uint8_t> input(known.row.inputSize, 0), output(known.row.outputSize, 0);
    std::vector<std::unique_ptr<CallerBytes>> areas;
    size_t word = 0;
    for (const RecordField& field : known.fields) {
        if (field.word == nullptr && field.kind != FieldKind::kBytesOut) continue;
        uint64_t value = 0;
        uint64_t size = field.width;
        if (field.kind == FieldKind::kNumber) {
            const uint64_t limit = field.width == 8 ? UINT64_MAX : (uint64_t{1} << (8 * field.width)) - 1;
            if (!s.number(r, r.arguments[word++], field.word, limit, value)) return false;
            std::memcpy(input.data() + field.offset, &value, field.width);
            continue;
        }
        if (field.kind == FieldKind::kBytesIn) {
            std::vector<uint8_t> bytes;
            if (!s.hex(r, r.arguments[word++], bytes)) return false;
            areas.push_back(std::make_unique<CallerBytes>(std::string(bytes.begin(), bytes.end())));
            size = bytes.size();
        } else {
            if (field.word != nullptr && !s.number(r, r.arguments[word++], field.word, kMaxAreaSize, size))
                return false;
            areas.push_back(std::make_unique<CallerBytes>(size));
        }
        // An empty area is sent as address 0, so the driver's check of it shows.
        const uint64_t address = size == 0 ? 0 : areas.back()->address();
        std::memcpy(input.data() + field.offset, &address, sizeof address);
        const uint32_t size32 = static_cast<uint32_t>(size);
        if (field.sizeField != kNoSizeField) std::memcpy(input.data() + field.sizeField, &size32, sizeof size32);
    }
    const auto reply = s.session.ioctl(known.row.code, input.data(), input.size(), output.data(), output.size());
    if (reply.result != 0) {
        std::fprintf(s.out, "transport: %s\n", kernelCodeText(reply.result).c_str());
        return false;
    }
    std::string fields;
    if (known.row.resultWidth != 0) {
        uint32_t result = 0;
        std::memcpy(&result, output.data(), known.row.resultWidth);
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
    std::memcpy(&status, output.data() + known.row.statusOffset, sizeof status);
    s.answer(r, fields, status);
    return true;
}

void printRecordRequests(std::FILE* out) {
    for (const RecordRequest& known : kRecordRequests) {
        const std::string words = recordWords(known);
        std::fprintf(out, "  %s%s%s\n      %s\n", known.command, words.empty() ? "" : " ", words.c_str(), known.what);
    }
}

}  // namespace kzvornsim
