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

// The hardware-error requests on a mask alone.
constexpr CommandRow<kzvorn_driver::tMaskRecord, kzvorn_driver::tStatusRecord> kMaskRequests[] = {
    {"hw.check", Rows::hwCondition_checkBoardAndChannelBasedHardwareErrors},
    {"hw.clear", Rows::hwCondition_clearChannelBasedHardwareErrors},
    {"hw.overflow", Rows::hwCondition_checkMeasureFIFOOverflowStatus},
};

// Sends the get row with an empty status record and returns false only when the request itself
// fails. Otherwise it prints the mode and the reply's status, even when that status is negative;
// the mode is then whatever the reply left in the zeroed record.
bool coolingValue(Script& s,
                  kzvorn_driver::tIOControlRow<kzvorn_driver::tStatusRecord, kzvorn_driver::tValue32Record> row,
                  const Request& r) {
    kzvorn_driver::tValue32Record output{};
    if (!s.request(row, kzvorn_driver::tStatusRecord{}, output)) return false;
    s.answer(r, format("mode: %u", output.value), output.status);
    return true;
}

// The first word is read as the 32-bit mode. Because of the short-circuit &&, a word that does not
// parse stops the command before any request is sent.
bool coolingSet(Script& s,
                kzvorn_driver::tIOControlRow<kzvorn_driver::tValue32Record, kzvorn_driver::tStatusRecord> row,
                const Request& r) {
    kzvorn_driver::tValue32Record input{};
    return s.number(r, r.arguments[0], "the mode", input.value) && s.statusOf(row, input, r);
}

}  // namespace

// The request's status; on success the record decoded: the non-isolated board's latched id and
// inputs, whether the channels were read now, each channel's latched id and inputs.
bool hwErrors(Script& s, const Request& r) {
    using Record = vantrel_shared::TolvaneHardwareErrors;
    // The area is exactly one record's size. The driver fills it in user memory through the
    // address and 32-bit size carried in the input record.
    CallerBytes area(Record::kSize);
    kzvorn_driver::tSizedUserBufferRecord input{};
    input.address = area.address();
    input.size = static_cast<uint32_t>(area.size());
    if (!s.statusOf(Rows::vantrel_getHardwareErrors, input, r)) return false;
    // A negative status means the area was not filled, so nothing is decoded. The command still
    // counts as done.
    if (s.lastStatus < 0) return true;
    Record record;
    std::memcpy(record.bytes, area.data(), Record::kSize);
    // Walks the ids from first to last inclusive with a 32-bit counter, collecting the set ones.
    // For example, if 0x901 and 0x905 are set, it yields " 0x901 0x905"; if none are set, it
    // yields " none".
    auto latched = [&](auto isSet, uint16_t first, uint16_t last) {
        std::string ids;
        for (uint32_t id = first; id <= last; ++id)
            if (isSet(uint16_t(id))) ids += format(" 0x%X", id);
        return ids.empty() ? std::string(" none") : ids;
    };
    std::fprintf(s.out, "  board: id 0x%X, latched:%s\n", record.boardErrorId(),
                 latched([&](uint16_t id) { return record.isBoardInputLatched(id); }, 256, 554).c_str());
    std::fprintf(s.out, "  channels live: %u\n", record.channelErrorsLive() ? 1u : 0u);
    // Each of the four channels is checked over ids 0x900 through 0x90D, which is 14 ids.
    for (unsigned c = 0; c < 4; ++c)
        std::fprintf(s.out, "  ch%u: id 0x%X, latched:%s\n", c, record.channelErrorId(c),
                     latched([&](uint16_t id) { return record.isChannelInputLatched(c, id); }, 0x900, 0x90D)
                         .c_str());
    return true;
}

bool hwMaskRequest(Script& s, const Request& r) {
    // entryOf picks the row in kMaskRequests whose name matches the command, and maskRequest sends
    // that row with the line's mask.
    return s.maskRequest(entryOf(kMaskRequests, r).row, r);
}

// The cooling requests of both interfaces, through the script's session.
bool coolingGet(Script& s, const Request& r) { return coolingValue(s, Rows::kzvoltixPXICooling_getCoolingMode, r); }
bool coolingRequested(Script& s, const Request& r) {
    return coolingValue(s, Rows::pxiCooling_getRequestedCoolingMode, r);
}
bool coolingOverride(Script& s, const Request& r) {
    return coolingSet(s, Rows::kzvoltixPXICooling_overrideCoolingMode, r);
}
bool coolingSetMode(Script& s, const Request& r) { return coolingSet(s, Rows::pxiCooling_setCoolingMode, r); }

}  // namespace kzvornsim
