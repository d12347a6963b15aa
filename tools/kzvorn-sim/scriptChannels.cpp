// The channel requests: the session's reservation, the measure units, trigger overrides, event
// latches and gangs. Masks are 64-bit numbers, channels of the gang requests 8-bit ones and those
// of the measure-unit requests 32-bit ones, sent as given so the driver's checks show.
#include <cstdint>

#include "scriptCommands.h"
#include "scriptState.h"

namespace kzvornsim {

namespace {

// The measure-unit requests on a 32-bit channel, by command.
constexpr CommandRow<kzvorn_driver::tChannel32Record, kzvorn_driver::tStatusRecord> kMeasureRequests[] = {
    {"measure.arm", Rows::measureUnit_arm},
    {"measure.reset", Rows::measureUnit_reset},
};

}  // namespace

bool reserve(Script& s, const Request& r) { return s.maskRequest(Rows::kdut_reserveResources, r); }

bool measureRequest(Script& s, const Request& r) {
    const auto& known = entryOf(kMeasureRequests, r);
    kzvorn_driver::tChannel32Record input{};
    return s.number(r, r.arguments[0], "the channel", input.channel) &&
           s.statusOf(known.row, input, r);
}

bool triggerOverride(Script& s, const Request& r) {
    kzvorn_driver::tMaskNumberRecord input{};
    return s.number(r, r.arguments[0], "the mask", input.mask) &&
           s.number(r, r.arguments[1], "the trigger id", input.number) &&
           s.flagOf(Rows::triggersAndEvents_overrideTrigger, input, "overridden", r);
}

bool eventCheck(Script& s, const Request& r) {
    kzvorn_driver::tMaskEventRecord input{};
    return s.number(r, r.arguments[0], "the mask", input.mask) &&
           s.number(r, r.arguments[1], "the event id", input.event) &&
           s.flagOf(Rows::triggersAndEvents_checkEventLatch, input, "latched", r);
}

bool eventClear(Script& s, const Request& r) {
    kzvorn_driver::tMaskEventRecord input{};
    return s.number(r, r.arguments[0], "the mask", input.mask) &&
           s.number(r, r.arguments[1], "the event id", input.event) &&
           s.statusOf(Rows::triggersAndEvents_clearEventLatch, input, r);
}

bool eventClearAll(Script& s, const Request& r) {
    return s.maskRequest(Rows::triggersAndEvents_clearAllEventLatches, r);
}

bool gangReserve(Script& s, const Request& r) {
    kzvorn_driver::tGangRecord input{};
    return s.number(r, r.arguments[0], "the first channel", input.firstChannel) &&
           s.number(r, r.arguments[1], "the count", input.count) &&
           s.statusOf(Rows::channelGanging_reserveChannelsForGanging, input, r);
}

bool gangUnreserve(Script& s, const Request& r) {
    kzvorn_driver::tChannelRecord input{};
    return s.number(r, r.arguments[0], "the channel", input.channel) &&
           s.statusOf(Rows::channelGanging_unreserveChannelsForGanging, input, r);
}

// The three queries of one channel; the status is the first that failed, else 0.
bool gangState(Script& s, const Request& r) {
    kzvorn_driver::tChannelRecord input{};
    if (!s.number(r, r.arguments[0], "the channel", input.channel)) return false;
    kzvorn_driver::tValue8Record count{}, master{}, reserved{};
    if (!s.request(Rows::channelGanging_getMergeCount, input, count) ||
        !s.request(Rows::channelGanging_isCurrentChannelGangingMaster, input, master) ||
        !s.request(Rows::channelGanging_isCurrentChannelGangingReserved, input, reserved))
        return false;
    int32_t status = 0;
    for (int32_t each : {count.status, master.status, reserved.status})
        if (status == 0) status = each;
    s.answer(r, format("merge count: %u, master: %u, reserved: %u", count.value, master.value, reserved.value),
             status);
    return true;
}

}  // namespace kzvornsim
