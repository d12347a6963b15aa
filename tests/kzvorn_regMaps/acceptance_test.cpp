// Every identifier of the four maps, with its variants, through every operation: each is accepted
// or refused as the register's access and the two normalisations say, with the rules' codes, and a
// refused one touches neither a shadow nor the hardware.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fakeChip.h"
#include "fixture.h"
#include "mapStatuses.h"

namespace {
namespace acceptance {

using kzmaps::kBadId;
using kzmaps::kNoRegister;
using nKZAPALS100::tStatus;
using parts::RO;
using parts::WO;

// What a value identifier names under the rules: register and field (field -1: the whole register).
struct Named {
    // Both default to -1, so a failed lookup in nameForValues returns a Named that names no
    // register and no field.
    int reg = -1;
    int field = -1;
};

// The identifiers a table defines: whole registers and fields, by value identifier.
std::map<uint32_t, Named> definedIds(const std::vector<parts::Register>& part) {
    std::map<uint32_t, Named> ids;
    for (size_t r = 0; r < part.size(); ++r) {
        // The whole-register identifier maps to field -1; operator[] assigns, so if two entries
        // produced the same identifier, the later one would win.
        ids[parts::wholeId(part[r])] = Named{int(r), -1};
        const std::vector<parts::Field> fields = parts::fieldsOf(part[r]);
        for (size_t f = 0; f < fields.size(); ++f) ids[parts::fieldId(part[r], fields[f])] = Named{int(r), int(f)};
    }
    return ids;
}

// The two normalisations: value operations ignore bits 24-29 of a whole-register identifier;
// register operations read only the key and bit 30.
Named nameForValues(const std::map<uint32_t, Named>& defined, uint32_t id) {
    // A set bit 31 marks a whole-register identifier. Masking it with 0xC0FFFFFF clears bits
    // 24-29, so whole | 0x3F000000 finds the same entry as whole. An identifier with bit 31 clear
    // must match a field exactly.
    const auto it = defined.find((id & 0x80000000u) ? id & 0xC0FFFFFFu : id);
    return it == defined.end() ? Named{} : it->second;
}

int nameForRegisters(const std::map<uint32_t, Named>& defined, uint32_t id) {
    // Keeping bits 0-23 and bit 30 and forcing bit 31 turns any identifier into a whole-register
    // one, so 0x1A123456 is looked up as 0x80123456. Only the register is returned, never a field.
    const auto it = defined.find((id & 0x40FFFFFFu) | 0x80000000u);
    return it == defined.end() ? -1 : it->second.reg;
}

// Each register's identifiers with their variants, and a few that name nothing anywhere.
std::vector<uint32_t> identifiersOf(const std::vector<parts::Register>& part) {
    // These probes get no assumed outcome; like every identifier here, each is judged against the
    // table by the two normalisations.
    std::vector<uint32_t> ids = {0x00000000, 0xFFFFFFFF, 0x80FFFFFF, 0xC0000000, 0x00ABCDEF};
    for (const parts::Register& r : part) {
        const uint32_t whole = parts::wholeId(r);
        // The whole identifier with bits 24-29 set, with bit 30 set, and with bit 31 cleared,
        // which the value normalisation then no longer treats as whole.
        ids.insert(ids.end(), {whole, whole | 0x3F000000u, whole | 0x40000000u, whole & 0x7FFFFFFFu});
        for (const parts::Field& f : parts::fieldsOf(r)) {
            const uint32_t id = parts::fieldId(r, f);
            // The field identifier with bit 30 flipped and with bit 31 set; the value
            // normalisation masks the second as a whole-register identifier.
            ids.insert(ids.end(), {id, id ^ 0x40000000u, id | 0x80000000u});
        }
    }
    return ids;
}

// Each row's shadow doubled plus its dirty flag, one number per row, so a before-and-after
// comparison catches a change to either.
std::vector<uint64_t> shadows(const arm::TableMap& map) {
    std::vector<uint64_t> out;
    for (unsigned i = 0; i < map.description().count; ++i)
        out.push_back(map.state(i).shadow * 2 + map.state(i).dirty);
    return out;
}

// The order matters: sweep treats every operation up to kWrite as a value operation and the rest
// as register operations.
enum Op { kGet, kSet, kRead, kWrite, kFlush, kRefresh, kFormat };
// Indexed by Op, so it must keep the enum's order.
const char* const kOpNames[] = {"get", "set", "read", "write", "flush", "refresh", "getRegisterFormat"};

// Runs every operation on every identifier of `part` against `map`; `takeAccesses` answers the
// hardware accesses made since its last call. Identifiers of `foreign` tables must all be refused.
void sweep(arm::WindowedTableMap& map, const std::vector<parts::Register>& part,
           const std::function<size_t()>& takeAccesses,
           const std::vector<const std::vector<parts::Register>*>& foreign = {}) {
    std::vector<uint32_t> ids = identifiersOf(part);
    std::vector<uint32_t> refusedEverywhere;
    // Foreign identifiers go through the same rule below, so each is expected refused only because
    // it normalises to nothing in this table.
    for (const auto* other : foreign)
        for (uint32_t id : identifiersOf(*other)) refusedEverywhere.push_back(id);
    ids.insert(ids.end(), refusedEverywhere.begin(), refusedEverywhere.end());
    const std::map<uint32_t, Named> defined = definedIds(part);
    // Accepted calls per operation; only the count for get is checked at the end.
    unsigned accepted[7] = {};
    for (uint32_t id : ids) {
        const Named value = nameForValues(defined, id);
        const int reg = nameForRegisters(defined, id);
        for (int op = kGet; op <= kFormat; ++op) {
            const bool byValue = op <= kWrite;
            const int target = byValue ? value.reg : reg;
            // Get and getRegisterFormat accept a named register of any access. Set, write and
            // flush refuse a read-only one, and read and refresh refuse a write-only one.
            bool accepts = target >= 0;
            if (accepts) {
                const parts::Access access = part[target].access;
                if (op == kSet || op == kWrite || op == kFlush) accepts = access != RO;
                if (op == kRead || op == kRefresh) accepts = access != WO;
            }
            const std::vector<uint64_t> before = shadows(map);
            // Discards the accesses made before the call, so the count taken afterwards belongs to
            // this operation alone.
            takeAccesses();
            tStatus st;
            // Non-zero starting values let the checks below see whether a refused get or read
            // clears the value and whether a refused format clears the count.
            uint64_t v = 0x5A5A;
            uint32_t count = 40;
            arm::FieldType types[40];
            uint64_t masks[40];
            switch (op) {
                case kGet: map.get(id, v, st, 0); break;
                case kSet: map.set(id, 0xA5A5A5A5, st, 0); break;
                case kRead: map.read(id, v, st, 0); break;
                case kWrite: map.write(id, 0x5A5A5A5A, false, st, 0); break;
                case kFlush: map.flush(id, true, st, 0); break;
                case kRefresh: map.refresh(id, st, 0); break;
                case kFormat: map.getRegisterFormat(id, count, types, masks, st); break;
            }
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", id);
            const std::string what = std::string(kOpNames[op]) + " of " + hex;
            if (!accepts) {
                // A refused getRegisterFormat reports kNoRegister; every other refused operation
                // reports kBadId.
                EXPECT_EQ(st.code, op == kFormat ? kNoRegister : kBadId) << what;
                if (op == kGet || op == kRead) {
                    EXPECT_EQ(v, 0u) << what;
                }
                if (op == kFormat) {
                    EXPECT_EQ(count, 0u) << what;
                }
                EXPECT_EQ(shadows(map), before) << what;
                EXPECT_EQ(takeAccesses(), 0u) << what;
                continue;
            }
            ++accepted[op];
            EXPECT_EQ(st.code, 0) << what;
            const size_t made = takeAccesses();
            // Get, set and getRegisterFormat work on the shadow alone. Read, the forced flush and
            // refresh make one access each. Write without force may send nothing when the value
            // leaves the register unchanged, hence at most one access.
            const size_t expectedAccesses = op == kGet || op == kSet || op == kFormat ? 0 : 1;
            if (op == kWrite) {
                EXPECT_LE(made, 1u) << what;
            } else {
                EXPECT_EQ(made, expectedAccesses) << what;
            }
            if (op == kGet) {
                const uint64_t shadow = map.state(unsigned(target)).shadow;
                // A whole identifier answers the shadow; a field answers its masked bits shifted
                // down. A mask of 0x38 with low 3 over a shadow of 0x2C gives 5.
                const uint64_t expected =
                    value.field < 0 ? shadow : (shadow & parts::fieldsOf(part[target])[value.field].mask()) >>
                                                   parts::fieldsOf(part[target])[value.field].low;
                EXPECT_EQ(v, expected) << what;
            }
            if (op == kFormat) {
                const std::vector<parts::Field> fields = parts::fieldsOf(part[target]);
                ASSERT_EQ(count, fields.size()) << what;
                for (size_t f = 0; f < fields.size(); ++f) {
                    const unsigned w = fields[f].width;
                    // Type code by width: one bit gives 0, two to eight bits give 1, nine to
                    // sixteen give 2, and wider fields give 3. A 12-bit field expects 2.
                    EXPECT_EQ(unsigned(types[f]), w == 1 ? 0u : w <= 8 ? 1u : w <= 16 ? 2u : 3u) << what;
                    EXPECT_EQ(masks[f], fields[f].mask()) << what;
                }
            }
        }
    }
    // Nothing foreign was accepted (counted above as refusals), and the map accepted something.
    EXPECT_GT(accepted[kGet], 0u);
}

// Counts the board's accesses per call and tallies, across calls, those falling outside the two
// sub-map windows.
struct Acceptance : kzmaps::NisoBoard {
    size_t outside = 0;  // accesses outside the two sub-maps' blocks
    size_t takeBoardAccesses() {
        const std::vector<armtest::Access> made = seen();
        for (const armtest::Access& a : made)
            outside += !((a.address >= 0x460 && a.address < 0x4C0) || (a.address >= 0x5A0 && a.address < 0x5B8));
        // Clearing the log after counting makes each call report only the accesses made since the
        // previous one.
        board.log().clear();
        return made.size();
    }
};

TEST_F(Acceptance, NonIsolatedFpgaMapRefusesEveryMeasureUnitAndPowerMonitorIdentifier) {
    kzvorn_regmaps::tTolvaneNisoFpgaRegMap niso(&block, st, 0, 0, 0xFFFFFFFF);
    // The measure-unit and power-monitor tables are passed as foreign, so their identifiers are
    // probed against this map too.
    sweep(niso, parts::kNisoFpga, [&] { return takeBoardAccesses(); },
          {&parts::kMeasureUnit, &parts::kPowerMonitor});
}

TEST_F(Acceptance, MeasureUnitAndPowerMonitorWindows) {
    // 0x460 plus 0x60 here and 0x5A0 plus 0x18 below are the ends of the ranges takeBoardAccesses
    // counts as inside.
    kzvorn_regmaps::tTolvaneNisoMeasureUnitRegMap unit(&block, arm::Window{0x460, 0, 0x60});
    sweep(unit, parts::kMeasureUnit, [&] { return takeBoardAccesses(); });
    kzvorn_regmaps::tIna231PowerMonitorRegMap monitor(&block, arm::Window{0x5A0, 0, 0x18});
    sweep(monitor, parts::kPowerMonitor, [&] { return takeBoardAccesses(); });
    // Together, both sweeps made no access outside those ranges.
    EXPECT_EQ(outside, 0u);
}

TEST(ChipAcceptance, Ina231ChipMap) {
    kzmaps::FakeIna231 chip;
    kzvorn_regmaps::tIna231RegMap map(&chip);
    // The fake chip's log is the hardware record here; it is emptied after each count.
    sweep(map, parts::kIna231, [&] {
        const size_t made = chip.log.size();
        chip.log.clear();
        return made;
    });
}

}  // namespace acceptance
}  // namespace
