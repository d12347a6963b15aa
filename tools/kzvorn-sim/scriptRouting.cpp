// The routing requests (routing.*) on the product's routing table, and the routing notifier
// (notifier.*) whose messages they send.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commandLine.h"
#include "controllers/routeProgrammer.h"
#include "kzapal/protons/statusCodes.h"
#include "kzark/routingResourcesInterface.h"
#include "kzark/statusCodes.h"
#include "kzark/tolvaneTopography.h"
#include "scriptCommands.h"
#include "scriptState.h"
#include "vantrel_shared/routeProgrammerHelper.h"

namespace kzvornsim {

namespace {

// Default notifier type for notifier.open and notifier.close when the line gives no type argument.
constexpr uint32_t kRoutingNotifierType = 0x80000000;

// The routing requests on a route id alone.
constexpr CommandRow<kzvorn_driver::tRouteRecord, kzvorn_driver::tStatusRecord> kRouteRequests[] = {
    {"routing.destroy", Rows::routing_destroyRoute},
    {"routing.program", Rows::routing_programRoute},
    {"routing.unreserve", Rows::routing_unreserveRoute},
    {"routing.unprogram", Rows::routing_unprogramRoute},
};

// A terminal of the routing table as a person can tell it: what its edges and flags make it.
std::string terminalText(const kzark::TopInfo& table, const kzark::Terminal& terminal) {
    std::string text;
    // A terminal with incoming edges is described as a multiplexer, one with only outgoing edges
    // as a source or default input, and one with neither as unconnected.
    if (terminal.incomingCount != 0) {
        // Every input of a multiplexer programs the same register; the first names it.
        uint32_t map = 0, channel = 0, registerId = 0;
        // Only the first incoming edge's actions are read. If an action kind repeats, the later
        // one wins because each match overwrites the value.
        const kzark::Edge& edge = table.edges[table.incomingList[terminal.firstIncomingPosition]];
        for (uint32_t a = edge.firstAction; a < edge.firstAction + edge.actionCount; ++a) {
            const kzark::ProgrammingAction& action = table.actions[a];
            if (action.kind == kzark::kActionSelectRegMap) map = action.value;
            if (action.kind == kzark::kActionSelectChannel) channel = action.value;
            if (action.kind == kzark::kActionSelectRegister) registerId = action.value;
        }
        // The register map picks the wording: the isolated-channel map names the channel, the
        // isolated-FPGA map needs no number, and any other map is named by its number.
        text = map == vantrel_shared::kRouteProgrammerIsoChannelRegmap ? format("multiplexer of channel %u", channel)
               : map == vantrel_shared::kRouteProgrammerIsoFpgaRegmap  ? "multiplexer of the isolated FPGA"
                                                                        : format("multiplexer of register map %u", map);
        text += format(" (register 0x%08X", registerId);
        // Every PXI trigger line whose register id equals the multiplexer's register is appended,
        // so one register can name several lines or none.
        const auto& lines = kzvorn_driver::kTriggerLineRegisters.id;
        for (size_t line = 0; line < sizeof lines / sizeof lines[0]; ++line)
            if (lines[line] == registerId) text += format(", PXI trigger line %zu", line);
        text += format("), %u inputs", terminal.incomingCount);
        if (terminal.outgoingCount != 0) text += format(", feeds %u", terminal.outgoingCount);
    } else if (terminal.outgoingCount != 0) {
        // With no inputs, the keep-programming-on-release flag is what separates a default input
        // from a plain source.
        text = terminal.flags & kzark::kTerminalKeepProgrammingOnRelease ? "default input" : "source";
        text += format(", feeds %u", terminal.outgoingCount);
    } else {
        text = "unconnected";
    }
    // These flags are added whatever kind of terminal the text above chose.
    if (terminal.flags & kzark::kTerminalBidirectional) text += ", bidirectional";
    if (terminal.flags & kzark::kTerminalEndpointOnly) text += ", endpoint only";
    return text;
}

// ID and an optional capacity in records of `recordSize` bytes.
bool routeBuffer(Script& s, const Request& r, size_t recordSize, kzvorn_driver::tRouteBufferRecord& input) {
    // The route is required. The capacity is parsed only when a second argument exists; otherwise
    // the caller's preset stays. Its bound of kMaxAreaSize / recordSize keeps capacity ×
    // recordSize within one area: with 4-byte records the limit is a quarter of kMaxAreaSize.
    return s.number(r, r.arguments[0], "the route", input.route) &&
           (r.arguments.size() < 2 ||
            s.number(r, r.arguments[1], "the capacity", kMaxAreaSize / recordSize, input.capacity));
}

}  // namespace

bool routingVersion(Script& s, const Request& r) {
    kzvorn_driver::tValue32Record output{};
    // Returns false only when the request cannot be made; a negative status from the driver is
    // still answered and counts as handled.
    if (!s.request(Rows::routing_queryVersion, kzvorn_driver::tStatusRecord{}, output)) return false;
    s.answer(r, format("version: %u", output.value), output.status);
    return true;
}

// The product's routing table: each terminal's id and what it is.
bool routingTerminals(Script& s, const Request& r) {
    // The table is the one compiled into this tool, not one queried from the driver, so the
    // listing needs no session.
    const kzark::TopInfo& table = TolvaneTopography::kTopInfo;
    std::fprintf(s.out, "%s: %u in %s\n", r.command.c_str(), table.terminalCount, table.name);
    for (uint32_t i = 0; i < table.terminalCount; ++i)
        std::fprintf(s.out, "  %u: %s\n", table.terminals[i].id, terminalText(table, table.terminals[i]).c_str());
    return true;
}

// SEED:COST:INVERSION,... and DEST,...: the arrays in user memory.
bool routingCalc(Script& s, const Request& r) {
    kzvorn_driver::tCalculateRouteRecord input{};
    if (!s.number(r, r.arguments[0], "the owner", input.owner)) return false;
    const std::vector<std::string> seedItems = s.list(r, r.arguments[1]);
    if (seedItems.empty()) return false;
    std::vector<kzark::RouteCalculationSeedBase> seeds;
    for (const std::string& item : seedItems) {
        const std::vector<std::string> parts = split(item, ':');
        // Only the inversion part is checked for emptiness here; an empty terminal or cost is left
        // to s.number to refuse.
        if (parts.size() != 3 || parts[2].empty()) return s.refuse(r, item, "a seed is TERMINAL:COST:INVERSION");
        kzark::RouteCalculationSeedBase seed{};
        if (!s.number(r, parts[0], "a seed's terminal", seed.terminalId) ||
            !s.number(r, parts[1], "a seed's cost", seed.startCost) ||
            !s.number(r, parts[2], "a seed's inversion", seed.inversionConstraint))
            return false;
        seeds.push_back(seed);
    }
    const std::vector<std::string> destinationItems = s.list(r, r.arguments[2]);
    if (destinationItems.empty()) return false;
    std::vector<uint32_t> destinations;
    for (const std::string& item : destinationItems) {
        uint32_t terminal = 0;
        if (!s.number(r, item, "a destination", terminal)) return false;
        destinations.push_back(terminal);
    }
    // Default room for 16 route possibilities when no fifth argument is given.
    uint32_t capacity = 16;
    // Flags and capacity are positional, so giving a capacity requires giving the flags before it.
    if (r.arguments.size() > 3 && !s.number(r, r.arguments[3], "the flags", input.flags)) return false;
    if (r.arguments.size() > 4 &&
        !s.number(r, r.arguments[4], "the capacity", kMaxAreaSize / sizeof(kzark::RoutePossibilityBase), capacity))
        return false;
    // The seed and destination arrays are copied as raw structs into user memory, where the
    // request reads them by address.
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
    if (!s.request(Rows::routing_calculateRoute, input, output)) return false;
    // On buffer-too-small the count is the number of routes needed rather than returned, so the
    // answer says so instead of printing the result.
    const bool tooSmall = output.status == nKZAPALS100::kStatusBufferTooSmall;
    s.answer(r,
             tooSmall ? format("needed: %u", output.count)
                      : format("result: %u, count: %u", output.result, output.count),
             output.status, tooSmall);
    // Routes are printed only on a non-negative status and never beyond the capacity. For example,
    // count 20 with capacity 16 prints routes 0 to 15.
    for (uint32_t i = 0; output.status >= 0 && i < output.count && i < capacity; ++i) {
        kzark::RoutePossibilityBase p;
        std::memcpy(&p, routes.data() + i * sizeof p, sizeof p);
        // A seed index equal to kNoSeedIndex prints as "none" instead of a number.
        std::fprintf(s.out, "  route %u: end %u, cost %u, seed %s, inverted %u\n", p.routeId, p.endTerminalId, p.cost,
                     p.seedIndex == kzark::kNoSeedIndex ? "none" : std::to_string(p.seedIndex).c_str(),
                     p.inverted);
    }
    return true;
}

// The conflicts come back with the refusal that they cause too.
bool routingReserve(Script& s, const Request& r) {
    kzvorn_driver::tRouteBufferRecord input{};
    // Default room for 16 conflict records, replaced when a capacity argument is given.
    input.capacity = 16;
    if (!routeBuffer(s, r, sizeof(kzark::RouteConflict), input)) return false;
    CallerBytes conflicts(size_t(input.capacity) * sizeof(kzark::RouteConflict));
    input.address = conflicts.address();
    kzvorn_driver::tValue32Record output{};
    if (!s.request(Rows::routing_reserveRoute, input, output)) return false;
    const bool conflict = output.status == kzark::kStatusRouteConflict;
    s.answer(r, format("result: %u", output.value), output.status, conflict);
    // Conflicts are listed on success and also on the route-conflict status, reading value as the
    // number of records and stopping at the capacity.
    for (uint32_t i = 0; (output.status >= 0 || conflict) && i < output.value && i < input.capacity; ++i) {
        kzark::RouteConflict c;
        std::memcpy(&c, conflicts.data() + i * sizeof c, sizeof c);
        std::fprintf(s.out, "  conflict: owner %llu, route %u\n", static_cast<unsigned long long>(c.ownerTag),
                     c.routeId);
    }
    return true;
}

bool routingPath(Script& s, const Request& r) {
    kzvorn_driver::tRouteBufferRecord input{};
    // Default room for 64 terminal ids along the path.
    input.capacity = 64;
    if (!routeBuffer(s, r, sizeof(uint32_t), input)) return false;
    CallerBytes path(size_t(input.capacity) * sizeof(uint32_t));
    input.address = path.address();
    kzvorn_driver::tValue32Record output{};
    if (!s.request(Rows::routing_getRouteTerminalPath, input, output)) return false;
    const bool tooSmall = output.status == nKZAPALS100::kStatusBufferTooSmall;
    s.answer(r, format(tooSmall ? "needed: %u" : "result: %u", output.value), output.status, tooSmall);
    // Any negative status ends here after the answer, so no path line is printed.
    if (output.status < 0) return true;
    std::string terminals;
    // Prints at most capacity ids even when value reports more.
    for (uint32_t i = 0; i < output.value && i < input.capacity; ++i) {
        uint32_t terminal;
        std::memcpy(&terminal, path.data() + i * sizeof terminal, sizeof terminal);
        terminals += " " + std::to_string(terminal);
    }
    std::fprintf(s.out, "  path:%s\n", terminals.c_str());
    return true;
}

bool routingName(Script& s, const Request& r) {
    uint32_t size = 64;
    // Optional buffer size in bytes, 64 by default, bounded by kMaxAreaSize.
    if (!r.arguments.empty() && !s.number(r, r.arguments[0], "the size", kMaxAreaSize, size)) return false;
    CallerBytes name(size);
    kzvorn_driver::tSizedUserBufferRecord input{};
    input.address = name.address();
    input.size = size;
    if (!s.statusOf(Rows::routing_getTopographyName, input, r)) return false;
    // The name is printed as a C string from the caller buffer, and only when the last status is
    // non-negative.
    if (s.lastStatus >= 0) std::fprintf(s.out, "  name: \"%s\"\n", reinterpret_cast<const char*>(name.data()));
    return true;
}

bool routingRoute(Script& s, const Request& r) {
    // The row comes from the kRouteRequests entry matching this request, so this one handler
    // serves all four route-id requests.
    const auto& known = entryOf(kRouteRequests, r);
    kzvorn_driver::tRouteRecord input{};
    return s.number(r, r.arguments[0], "the route", input.route) &&
           s.statusOf(known.row, input, r);
}

bool routingReset(Script& s, const Request& r) {
    kzvorn_driver::tResetTerminalRecord input{};
    // Both the terminal and the mode are required; the reset request is sent only when both parse.
    return s.number(r, r.arguments[0], "the terminal", input.terminal) &&
           s.number(r, r.arguments[1], "the mode", input.mode) && s.statusOf(Rows::routing_resetTerminal, input, r);
}

bool routingResetRoute(Script& s, const Request& r) {
    kzvorn_driver::tCalculateResetTerminalRecord input{};
    if (!s.number(r, r.arguments[0], "the owner", input.owner) ||
        !s.number(r, r.arguments[1], "the terminal", input.terminal) ||
        !s.number(r, r.arguments[2], "the mode", input.mode))
        return false;
    kzvorn_driver::tValue32Record output{};
    if (!s.request(Rows::routing_calculateResetTerminal, input, output)) return false;
    // Prints the route the driver calculates for resetting the terminal on the owner's behalf.
    s.answer(r, format("route: %u", output.value), output.status);
    return true;
}

// The notifier calls answer with the kernel layer's code.
bool notifierOpen(Script& s, const Request& r) {
    uint64_t cookie = 0;
    uint32_t port = 0, type = kRoutingNotifierType;
    // The cookie and port are required; the type is optional and defaults to the routing notifier
    // type.
    if (!s.number(r, r.arguments[0], "the cookie", cookie) || !s.number(r, r.arguments[1], "the port", port) ||
        (r.arguments.size() > 2 && !s.number(r, r.arguments[2], "the type", type)))
        return false;
    // The result is printed through kernelCodeText from the session call's return, not as a driver
    // status record.
    std::fprintf(s.out, "%s: result: %s\n", trimmed(r.echo).c_str(),
                 kernelCodeText(s.session.createIONotifier(cookie, port, type)).c_str());
    return true;
}

bool notifierClose(Script& s, const Request& r) {
    uint32_t type = kRoutingNotifierType;
    // With no argument, the routing notifier type is closed.
    if (!r.arguments.empty() && !s.number(r, r.arguments[0], "the type", type)) return false;
    std::fprintf(s.out, "%s: result: %s\n", trimmed(r.echo).c_str(),
                 kernelCodeText(s.session.destroyIONotifier(type)).c_str());
    return true;
}

}  // namespace kzvornsim
