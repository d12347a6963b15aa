// The channel requests: the session's reservation, the measure units, trigger overrides, event
// latches and gangs. Masks are 64-bit numbers, channels of the gang requests 8-bit ones and those
// of the measure-unit requests 32-bit ones, sent as given so the driver's checks show.
#include <cstdint>

#include "scriptCommands.h"
#include "scriptState.h"

namespace kzvornsim {

namespace {

constexpr uint32_t kReserveResources = 0x00208604;
constexpr uint32_t kTriggerOverride = 0x00202C00;
constexpr uint32_t kEventCheck = 0x00202C01;
constexpr uint32_t kEventClear = 0x00202C02;
constexpr uint32_t kEventClearAll = 0x00202C03;
constexpr uint32_t kGangReserve = 0x00202D00;
constexpr uint32_t kGangUnreserve = 0x00202D01;
constexpr uint32_t kGangMergeCount = 0x00202D02;
constexpr uint32_t kGangMaster = 0x00202D03;
constexpr uint32_t kGangReserved = 0x00202D04;

// The measure-unit requests on a 32-bit channel, by command.
constexpr CodedRequest kMeasureRequests[] = {
    {"measure.arm", 0x00202900},
    {"measure.reset", 0x00202901},
};

}  // namespace

bool reserve(Script& s, const Request& r) { return s.maskRequest(kReserveResources, r); }

bool measureRequest(Script& s, const Request& r) {
    kzvorn_driver::tChannel32Record input{};
    return s.number(r, r.arguments[0], "the channel", input.channel) &&
           s.statusOf(codeOf(kMeasureRequests, r), input, r);
}

bool triggerOverride(Script& s, const Request& r) {
    kzvorn_driver::tMaskNumberRecord input{};
    return s.number(r, r.arguments[0], "the mask", input.mask) &&
           s.number(r, r.arguments[1], "the trigger id", input.number) &&
           s.flagOf(kTriggerOverride, input, "overridden", r);
}

bool eventCheck(Script& s, const Request& r) {
    kzvorn_driver::tMaskEventRecord input{};
    return s.number(r, r.arguments[0], "the mask", input.mask) &&
           s.number(r, r.arguments[1], "the event id", input.event) && s.flagOf(kEventCheck, input, "latched", r);
}

bool eventClear(Script& s, const Request& r) {
    kzvorn_driver::tMaskEventRecord input{};
    return s.number(r, r.arguments[0], "the mask", input.mask) &&
           s.number(r, r.arguments[1], "the event id", input.event) && s.statusOf(kEventClear, input, r);
}

bool eventClearAll(Script& s, const Request& r) { return s.maskRequest(kEventClearAll, r); }

bool gangReserve(Script& s, const Request& r) {
    kzvorn_driver::tGangRecord input{};
    return s.number(r, r.arguments[0], "the first channel", input.firstChannel) &&
           s.number(r, r.arguments[1], "the count", input.count) && s.statusOf(kGangReserve, input, r);
}

bool gangUnreserve(Script& s, const Request& r) {
    kzvorn_driver::tChannelRecord input{};
    return s.number(r, r.arguments[0], "the channel", input.channel) && s.statusOf(kGangUnreserve, input, r);
}

// The three queries of one channel; the status is the first that failed, else 0.
bool gangState(Script& s, const Request& r) {
    kzvorn_driver::tChannelRecord input{};
    if (!s.number(r, r.arguments[0], "the channel", input.channel)) return false;
    kzvorn_driver::tValue8Record count{}, master{}, reserved{};
    if (!s.request(kGangMergeCount, input, count) || !s.request(kGangMaster, input, master) ||
        !s.request(kGangReserved, input, reserved))
        return false;
    int32_t status = 0;
    for (int32_t each : {count.status, master.status, reserved.status})
        if (status == 0) status = each;
    s.answer(r, format("merge count: %u, master: %u, reserved: %u", count.value, master.value, reserved.value),
             status);
    return true;
}

}  // namespace kzvornsim
