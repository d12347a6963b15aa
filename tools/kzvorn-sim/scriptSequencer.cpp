// The channels' sequence engines and the subroutines registered for them (dravik.*).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "scriptCommands.h"
#include "scriptState.h"

namespace kzvornsim {

bool dravikStart(Script& s, const Request& r) {
    kzvorn_driver::tMaskNumberRecord input{};
    // The mask and count are both required and parsed in order; the start request is sent only
    // when both succeed.
    return s.number(r, r.arguments[0], "the mask", input.mask) &&
           s.number(r, r.arguments[1], "the count", input.number) &&
           s.statusOf(Rows::dravik_startSequenceEngine, input, r);
}

bool dravikReset(Script& s, const Request& r) { return s.maskRequest(Rows::dravik_resetSequenceEngine, r); }

bool dravikRunning(Script& s, const Request& r) {
    kzvorn_driver::tMaskRecord input{};
    // The mask selects the engines asked about; flagOf reports the result under the word
    // "running".
    return s.number(r, r.arguments[0], "the mask", input.mask) &&
           s.flagOf(Rows::dravik_isSequenceEngineRunning, input, "running", r);
}

bool dravikCount(Script& s, const Request& r) {
    kzvorn_driver::tValue32Record output{};
    if (!s.request(Rows::dravik_getNumSubroutines, kzvorn_driver::tStatusRecord{}, output)) return false;
    s.answer(r, format("%u", output.value), output.status);
    return true;
}

// The count, then the registered subroutines one a line: id and local-RAM start address.
bool dravikList(Script& s, const Request& r) {
    kzvorn_driver::tValue32Record count{};
    // The subroutine count is queried first so the id and address arrays can be sized before
    // fetching the list.
    if (!s.request(Rows::dravik_getNumSubroutines, kzvorn_driver::tStatusRecord{}, count)) return false;
    if (count.status < 0) {
        s.answer(r, "", count.status);
        return true;
    }
    // A count whose id array would exceed one area is refused before any user memory is allocated.
    if (count.value > kMaxAreaSize / sizeof(uint32_t)) return s.fail(r, "too many subroutines to list");
    CallerBytes ids(count.value * sizeof(uint32_t)), starts(count.value * sizeof(uint32_t));
    kzvorn_driver::tSubroutineListRecord input{};
    input.ids = ids.address();
    input.startAddresses = starts.address();
    input.count = count.value;
    kzvorn_driver::tStatusRecord output{};
    if (!s.request(Rows::dravik_getSubroutines, input, output)) return false;
    s.answer(r, format("%u", count.value), output.status);
    // Each line pairs an id with its start address at the same index; nothing is listed when the
    // list request fails.
    for (uint32_t i = 0; output.status >= 0 && i < count.value; ++i) {
        uint32_t id = 0, start = 0;
        std::memcpy(&id, ids.data() + i * sizeof id, sizeof id);
        std::memcpy(&start, starts.data() + i * sizeof start, sizeof start);
        std::fprintf(s.out, "  0x%08X at 0x%X\n", id, start);
    }
    return true;
}

}  // namespace kzvornsim
