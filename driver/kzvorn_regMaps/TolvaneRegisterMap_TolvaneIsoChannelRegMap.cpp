/*
 * Tallies the register table at compile time and checks the figures with static_asserts, so any
 * change to the rows or field lists that alters a count breaks the build until the figures are
 * updated. count() walks kRows once into a Totals record, and the kind() and fields() helpers read
 * per-kind figures from it. A macro pass over the register list counts named fields separately.
 * The map itself only forwards its accessor and a window to DeclaredMap.
 */
#include "kzvorn_regMaps/TolvaneRegisterMap_TolvaneIsoChannelRegMap.h"

namespace kzvorn_regmaps {

// In the map's namespace, where its names are in scope and the figures' helpers stay the map's own.
namespace nTolvaneIsoChannelRegMap {
namespace {

// Figures gathered by one pass over kRows; each array slot is indexed by the row's kind cast to
// unsigned.
struct Totals {
    size_t types = 0;
    size_t kinds[8] = {};         // registers by arm::Kind
    size_t fields[8] = {};        // field identifiers by arm::Kind, read-side ones apart
    size_t readSideFields = 0;
    size_t readSides = 0;         // registers with a read layout
    size_t offsets = 0;           // offsets with a register
    size_t sharedOffsets = 0;     // offsets with two
    size_t oneFieldRegisters = 0;
    size_t mostFields = 0;
    uint32_t mostFieldsAt = 0;
};

using arm::Kind;

constexpr Totals count() {
    Totals t;
    for (size_t i = 0; i < kRowCount; ++i) {
        const arm::RegisterDesc& r = kRows[i];
        // For each row, every earlier row is compared with it, which is quadratic but costs
        // nothing at run time because kTotals is constexpr.
        bool newType = true, newOffset = true, secondAtOffset = false;
        for (size_t j = 0; j < i; ++j) {
            newType = newType && !arm::sameName(kRows[j].typeName, r.typeName);
            // Each earlier row at the same address clears newOffset and toggles secondAtOffset, so
            // with at most two rows per offset the second one is marked. A third row at that
            // offset would not be marked.
            if (kRows[j].address == r.address) secondAtOffset = !(newOffset = false) && !secondAtOffset;
        }
        t.types += newType;
        t.offsets += newOffset;
        t.sharedOffsets += secondAtOffset;
        ++t.kinds[unsigned(r.kind)];
        t.fields[unsigned(r.kind)] += r.fields.count;
        t.oneFieldRegisters += r.fields.count == 1;
        // The strict greater-than keeps the first row reaching the maximum, so mostFieldsAt is
        // that row's address.
        if (r.fields.count > t.mostFields) t.mostFields = r.fields.count, t.mostFieldsAt = r.address;
        // (Only the pending-strobe registers have read layouts; the compiler cannot compare the
        // layout's address with null here.)
        if (r.kind != Kind::kPending) continue;
        ++t.readSides;
        // Each read-side field adds 1 only where arm::onStrobes returns true.
        for (unsigned f = 0; f < r.readFields->count; ++f) t.readSideFields += arm::onStrobes(r, r.readFields->field[f]);
    }
    return t;
}

// Each field slot expands to +0 or +1. A parenthesized slot is judged by its first element, and an
// unnamed slot counts 0.
#define KZ_COUNT_NAMED(slot, ...) +ARM_PP_IF(ARM_PP_IS_PAREN(slot))(KZ_COUNT_NAMED_TYPED, KZ_COUNT_NAMED_PLAIN)(slot)
#define KZ_COUNT_NAMED_TYPED(slot) KZ_COUNT_NAMED_PLAIN(ARM_PP_FIRST slot)
#define KZ_COUNT_NAMED_PLAIN(slot) ARM_PP_IF(ARM_PP_IS_UNNAMED(slot))(0, 1)
#define KZ_COUNT_TYPE_FIELDS(type, width, kind, initial, keep, ...) __VA_ARGS__
// The expansion of the register list starts from 0 and sums one term per field slot of every type.
constexpr size_t kNamedFields =
    0 KZ_TOLVANE_ISO_CHANNEL_REGISTERS(ARM_PP_NOTHING, KZ_COUNT_TYPE_FIELDS, ARM_PP_NOTHING, ARM_PP_NOTHING,
                                       KZ_COUNT_NAMED, KZ_COUNT_NAMED);

constexpr Totals kTotals = count();
constexpr size_t kind(Kind k) { return kTotals.kinds[unsigned(k)]; }
constexpr size_t fields(Kind k) { return kTotals.fields[unsigned(k)]; }

// Each assertion's message states the expected figures, and the message must change with them.
static_assert(kRowCount == 297 && kTotals.types == 90, "297 registers of 90 types");
static_assert(kind(Kind::kReadWrite) == 174 && kind(Kind::kWriteOnly) == 51 && kind(Kind::kReadOnly) == 18 &&
                  kind(Kind::kPending) == 4 && kind(Kind::kCommand) == 50,
              "174 read/write, 51 write-only, 18 read-only, 4 pending-strobe and 50 unshadowed registers");
static_assert(kTotals.offsets == 269 && kTotals.sharedOffsets == 28, "269 offsets, 28 of them with two registers");
static_assert(kNamedFields == 76, "76 named fields");
// 297 rows plus 4 read layouts gives 301.
static_assert(kRowCount + kTotals.readSides == 301, "301 register-level identifiers");
// The five field totals 333 + 284 + 80 + 25 + 50 give 772.
static_assert(fields(Kind::kReadWrite) == 333 && fields(Kind::kWriteOnly) == 284 && fields(Kind::kReadOnly) == 80 &&
                  fields(Kind::kPending) + kTotals.readSideFields == 25 && kTotals.readSideFields == 5 &&
                  fields(Kind::kCommand) == 50,
              "772 field identifiers: 333, 284, 80, 25 (5 on the read side) and 50");
static_assert(kTotals.oneFieldRegisters == 198 && kTotals.mostFields == 20 && kTotals.mostFieldsAt == 0x000,
              "198 registers with one field, 20 at most (0x000)");

}  // namespace
}  // namespace nTolvaneIsoChannelRegMap

// The window is built from the base, first and count arguments unchanged.
tTolvaneIsoChannelRegMap::tTolvaneIsoChannelRegMap(kzvoltixsharedsource::FrontEndAccessorInterface* accessor,
                                                   uint32_t base, uint32_t first, uint32_t count)
    : DeclaredMap(accessor, arm::Window{base, first, count}) {}

tTolvaneIsoChannelRegMap::~tTolvaneIsoChannelRegMap() = default;

}  // namespace kzvorn_regmaps
