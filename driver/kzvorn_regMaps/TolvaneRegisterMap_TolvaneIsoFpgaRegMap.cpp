/*
 * Counts the FPGA map's rows by kind and the identifiers of its shadowed registers, and pins those
 * figures with static_asserts. The constructor attaches the sub-map array and then creates one
 * channel map per slot, each at the base address the calculator gives for its index. The
 * destructor deletes the channel maps in reverse order.
 */
#include "kzvorn_regMaps/TolvaneRegisterMap_TolvaneIsoFpgaRegMap.h"

#include "kzapal/protons/memory.h"

namespace kzvorn_regmaps {

// In the map's namespace, where its names are in scope and the figures' helpers stay the map's own.
namespace nTolvaneIsoFpgaRegMap {
namespace {

using arm::Kind;

struct Totals {
    size_t kinds[8] = {};
    size_t identifiers = 0;  // whole-register and field identifiers of the value operations
    size_t flushed = 0;
    size_t refreshed = 0;
};

constexpr Totals count() {
    Totals t;
    for (size_t i = 0; i < kRowCount; ++i) {
        const arm::RegisterDesc& r = kRows[i];
        ++t.kinds[unsigned(r.kind)];
        // A shadowed register contributes one whole-register identifier plus one per field. For
        // example, 75 shadowed rows and 248 fields give 323.
        if (arm::isShadowed(r.kind)) t.identifiers += 1 + r.fields.count;
        t.flushed += arm::isShadowed(r.kind) && arm::isWritable(r.kind);
        t.refreshed += arm::isShadowed(r.kind) && arm::isReadable(r.kind);
    }
    return t;
}

constexpr Totals kTotals = count();
constexpr size_t kind(Kind k) { return kTotals.kinds[unsigned(k)]; }

static_assert(kRowCount == 77, "77 register objects");
static_assert(kind(Kind::kReadWrite) == 33 && kind(Kind::kWriteOnly) == 27 && kind(Kind::kReadOnly) == 15 &&
                  kind(Kind::kFormatOnly) == 2,
              "33 read/write, 27 write-only, 15 read-only and 2 unshadowed registers");
// The figures match 33 + 27 writable rows and 33 + 15 readable rows among the shadowed ones.
static_assert(kTotals.flushed == 60 && kTotals.refreshed == 48, "60 registers flushed, 48 refreshed");
static_assert(kTotals.identifiers == 323, "75 whole-register and 248 field identifiers");

}  // namespace
}  // namespace nTolvaneIsoFpgaRegMap

tTolvaneIsoFpgaRegMap::tTolvaneIsoFpgaRegMap(tAccessor* accessor, tStatus& status)
    : DeclaredMap(accessor, arm::kWholeWindow) {
    // The array is attached before any channel map exists, and each slot is filled as its map is
    // created.
    attachSubMaps(subMaps_, kChannelMapCount);
    // With a fatal status on entry, no channel map is created.
    if (status.isFatal()) return;
    const ChannelBaseAddressCalculator calculator;
    for (unsigned c = 0; c < kChannelMapCount; ++c) {
        // The allocation has its own status, so a failure is set on the caller's status as
        // memory-full with this map's source and line.
        tStatus allocation;  // the map reports the failure as its own
        channelMaps_[c] =
            new (allocation) tTolvaneIsoChannelRegMap(accessor, calculator.calculate(c), 0, kChannelMapSize);
        if (channelMaps_[c] == nullptr) {
            nKZAPALS100::setCode(status, nKZAPALS100::kStatusMemoryFull, KZ_COMPONENT, kTolvaneIsoFpgaMap.source,
                                 __LINE__);
            return;
        }
        subMaps_[c] = channelMaps_[c];
    }
}

tTolvaneIsoFpgaRegMap::~tTolvaneIsoFpgaRegMap() {
    // The loop counts c from kChannelMapCount - 1 down to 0, the reverse of creation order.
    for (unsigned c = kChannelMapCount; c-- > 0;) delete channelMaps_[c];
}

}  // namespace kzvorn_regmaps
