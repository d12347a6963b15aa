// The hardware state: the latched hardware errors (hw.*) and the chassis cooling (cooling.*).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "scriptCommands.h"
#include "scriptState.h"
#include "vantrel_shared/hardwareErrors.h"

namespace kzvornsim {

namespace {

constexpr uint32_t kGetHardwareErrors = 0x00202E00;
constexpr uint32_t kCoolingGet = 0x00202701;
constexpr uint32_t kCoolingOverride = 0x00202702;
constexpr uint32_t kCoolingRequested = 0x80208400;
constexpr uint32_t kCoolingSet = 0x40208401;

// The hardware-error requests on a mask alone.
constexpr CodedRequest kMaskRequests[] = {
    {"hw.check", 0x00202801},
    {"hw.clear", 0x00202800},
    {"hw.overflow", 0x00202802},
};

bool coolingValue(Script& s, uint32_t code, const Request& r) {
    kzvorn_driver::tValue32Record output{};
    if (!s.request(code, kzvorn_driver::tStatusRecord{}, output)) return false;
    s.answer(r, format("mode: %u", output.value), output.status);
    return true;
}

bool coolingSet(Script& s, uint32_t code, const Request& r) {
    kzvorn_driver::tValue32Record input{};
    return s.number(r, r.arguments[0], "the mode", input.value) && s.statusOf(code, input, r);
}

}  // namespace

// The request's status; on success the record decoded: the non-isolated board's latched id and
// inputs, whether the channels were read now, each channel's latched id and inputs.
bool hwErrors(Script& s, const Request& r) {
    using Record = vantrel_shared::TolvaneHardwareErrors;
    CallerBytes area(Record::kSize);
    kzvorn_driver::tSizedUserBufferRecord input{};
    input.address = area.address();
    input.size = static_cast<uint32_t>(area.size());
    if (!s.statusOf(kGetHardwareErrors, input, r)) return false;
    if (s.lastStatus < 0) return true;
    Record record;
    std::memcpy(record.bytes, area.data(), Record::kSize);
    auto latched = [&](auto isSet, uint16_t first, uint16_t last) {
        std::string ids;
        for (uint32_t id = first; id <= last; ++id)
            if (isSet(uint16_t(id))) ids += format(" 0x%X", id);
        return ids.empty() ? std::string(" none") : ids;
    };
    std::fprintf(s.out, "  board: id 0x%X, latched:%s\n", record.boardErrorId(),
                 latched([&](uint16_t id) { return record.isBoardInputLatched(id); }, 256, 554).c_str());
    std::fprintf(s.out, "  channels live: %u\n", record.channelErrorsLive() ? 1u : 0u);
    for (unsigned c = 0; c < 4; ++c)
        std::fprintf(s.out, "  ch%u: id 0x%X, latched:%s\n", c, record.channelErrorId(c),
                     latched([&](uint16_t id) { return record.isChannelInputLatched(c, id); }, 0x900, 0x90D)
                         .c_str());
    return true;
}

bool hwMaskRequest(Script& s, const Request& r) { return s.maskRequest(codeOf(kMaskRequests, r), r); }

// The cooling requests of both interfaces, through the script's session.
bool coolingGet(Script& s, const Request& r) { return coolingValue(s, kCoolingGet, r); }
bool coolingRequested(Script& s, const Request& r) { return coolingValue(s, kCoolingRequested, r); }
bool coolingOverride(Script& s, const Request& r) { return coolingSet(s, kCoolingOverride, r); }
bool coolingSetMode(Script& s, const Request& r) { return coolingSet(s, kCoolingSet, r); }

}  // namespace kzvornsim
