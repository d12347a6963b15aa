// The nineteen maps over the board's flash image: registration, validity, the values the board
// wrote, and the variants that spoil one record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "maps_fixture.h"
#include "kal/sim/faults.h"
#include "kzhtl/failures.h"

namespace storagemap_test {
namespace {


// Each registration gets a 64-byte slot, and each slot is read as a NUL-terminated string. With 19
// registrations the buffer is 1216 bytes, and the slots start at 0, 64, …, 1152. The vector starts
// zeroed, so any slot the call leaves unwritten comes back as an empty name. The returned status
// is not looked at here.
std::vector<std::string> registeredNames(storagemap::StorageMapDispatcher& registry) {
    std::vector<char> buffer(64 * registry.getNumberOfRegistrations());
    tStatus status;
    registry.getRegistrationNames(buffer.data(), status);
    std::vector<std::string> names;
    for (size_t i = 0; i < buffer.size(); i += 64) names.emplace_back(&buffer[i]);
    return names;
}

// Registration order must match board::storedRecords() exactly. A missing, extra or reordered name
// fails the whole-vector comparison, and the build's own status must also be 0.
TEST(ProductMaps, AllNineteenRegisterInTheBoardsOrder) {
    MapsFixture f;
    EXPECT_EQ(f.buildStatus.getCode(), 0);
    std::vector<std::string> expected;
    for (const board::StoredRecord& record : board::storedRecords()) expected.emplace_back(record.name);
    EXPECT_EQ(registeredNames(f.registry), expected);

    // Each name reaches the map at the board's offset for that record.
    for (const board::StoredRecord& record : board::storedRecords()) {
        SCOPED_TRACE(record.name);
        tStatus status;
        // The look-up takes the versioned form of the record name. The ASSERT ends this record's
        // pass before `map` is dereferenced when the look-up fails.
        auto* map = f.lookUp(versionedName(record).c_str(), status);
        ASSERT_EQ(status.getCode(), 0);
        uint32_t word = 0;
        // Posc has no 32-bit field: read its first four bytes one by one.
        if (record.checksummed) {
            map->getType12(0, 0, 1, &word, status);
        } else {
            map->getRaw(0, 0, 4, &word, 1, status);
        }
        // The word must equal the one at the record's offset in the standard image, so a map built
        // over the wrong offset fails here even though its name resolved.
        EXPECT_EQ(word, board::FlashImage::standard().read32(record.offset));
    }
}

TEST(ProductMaps, TheStandardImageIsValid) {
    MapsFixture f;
    // Eighteen results: Posc is the only unchecksummed record and is left out of them. Its own
    // checksum query is expected to return false and set -240044 even on the standard image.
    EXPECT_EQ(f.checksumResults(), std::vector<bool>(18, true));
    EXPECT_EQ(f.versionResults(), std::vector<bool>(18, true));
    tStatus status;
    // The per-group checks must agree with the per-map results: every group is valid on the
    // standard image.
    for (CalibrationGroup& group : f.groups) {
        EXPECT_TRUE(group.areChecksumsValid(status));
        EXPECT_TRUE(group.areVersionsValid(status));
    }
    EXPECT_FALSE(f.maps.posc.isChecksumValid(status));
    EXPECT_EQ(status.getCode(), -240044);
}

TEST(ProductMaps, ErasedFlashFailsEveryCheck) {
    MapsFixture f(board::FlashImage::erased());
    // Erased flash turns every one of the eighteen checksum and version results false.
    EXPECT_EQ(f.checksumResults(), std::vector<bool>(18, false));
    EXPECT_EQ(f.versionResults(), std::vector<bool>(18, false));
}

// A spoilt record fails its own check only, and without a code: turning the result into a code
// is the checkers' business.
TEST(ProductMaps, ABadRecordFailsAloneWithoutACode) {
    // `index` advances only on checksummed records, so expected[index] is the slot of the nth
    // checksummed record in board order. Skipping Posc does not consume a slot.
    size_t index = 0;
    for (const board::StoredRecord& record : board::storedRecords()) {
        if (!record.checksummed) continue;
        SCOPED_TRACE(record.name);
        std::vector<bool> expected(18, true);
        expected[index++] = false;
        {
            // Each variant gets its own fixture in its own scope, so the version-broken image
            // starts again from the standard one. Corrupting the checksum must leave versions
            // valid, and breaking the version must leave checksums valid.
            MapsFixture f(board::FlashImage::standard().corruptChecksum(record.name));
            EXPECT_EQ(f.checksumResults(), expected);
            EXPECT_EQ(f.versionResults(), std::vector<bool>(18, true));
        }
        {
            MapsFixture f(board::FlashImage::standard().breakVersion(record.name));
            EXPECT_EQ(f.checksumResults(), std::vector<bool>(18, true));
            EXPECT_EQ(f.versionResults(), expected);
        }
    }
}

TEST(ProductMaps, TheVersionRule) {
    struct Case {
        uint32_t version;
        uint32_t oldest;
        bool valid;
    };
    // Every case here fits one pattern: a record is valid when its stored version is at or above
    // 0x01000004 and its oldest-compatible version is at or below 0x01000004. For example,
    // {0x01000006, 0x01000003} passes, {0x01000005, 0x01000005} fails on the oldest, and
    // {0x01000003, 0x01000003} fails on the version.
    const Case cases[] = {
        {0x01000004, 0x01000004, true},
        {0x01000005, 0x01000004, true},   // newer format, still readable by this reader
        {0x01000005, 0x01000005, false},  // demands a newer reader
        {0x01000003, 0x01000003, false},  // older than anything this reader reads
        {0x01000004, 0x01000005, false},  // oldest above version
        {0x01000006, 0x01000003, true},
        {0xFFFFFFFF, 0xFFFFFFFF, false},  // erased
        {0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.version << " " << c.oldest);
        MapsFixture f(board::FlashImage::standard().setVersions("ExternalCalibrationChannel2", c.version, c.oldest));
        tStatus status;
        // The single-map check and the whole-group check must give the same answer. The status
        // stays 0 either way, because an incompatible version is a result, not an error.
        EXPECT_EQ(f.groups[2].areVersionsValid(*f.groups[2].externalCalibration, status), c.valid);
        EXPECT_EQ(f.groups[2].areVersionsValid(status), c.valid);
        EXPECT_EQ(status.getCode(), 0);
    }
    // The system's own range must be well formed too.
    EXPECT_FALSE(vantrel_shared::isStoredVersionCompatible(0x01000004, 0x01000004, 0x01000003, 0x01000005));
    EXPECT_TRUE(vantrel_shared::isStoredVersionCompatible(0x01000004, 0x01000004, 0x01000005, 0x01000003));
}

// Device memory whose every read fails, so a map over it shows whether anyone read it.
class RefusingAccessor : public devicewindow::MemoryAccessor {
public:
    explicit RefusingAccessor(tStatus& status) : MemoryAccessor(board::kFlashSize, status) {}
    // Each read sets -77 and copies nothing, so any read through this accessor leaves a nonzero
    // code in the shared status.
    void read(uint64_t, uint64_t, char*, tStatus& status) override { status.code = -77; }
};

// Stops at the first invalid map: a bad factory map means the external and self maps are not
// read.
TEST(ProductMaps, AGroupStopsAtItsFirstInvalidMap) {
    // Factory channel 1 fails both its version and its checksum, so each group check can stop at
    // the factory map. The trap map replaces the external and self maps, and any read of it would
    // set -77. A final status of 0 shows that neither check, nor building the trap, read it.
    MapsFixture f(board::FlashImage::standard().breakVersion("FactoryCalibrationChannel1").corruptChecksum(
        "FactoryCalibrationChannel1"));
    tStatus status;
    RefusingAccessor refusing(status);
    devicewindow::MemoryWindow refusingWindow(refusing, status);
    CalibrationStorageMap trap(0xD000, &refusingWindow, status);
    f.groups[1].externalCalibration = &trap;
    f.groups[1].selfCalibration = &trap;
    EXPECT_FALSE(f.groups[1].areVersionsValid(status));
    EXPECT_FALSE(f.groups[1].areChecksumsValid(status));
    EXPECT_EQ(status.getCode(), 0);
}

TEST(ProductMaps, ManufacturingAndHeaderHoldWhatTheBoardWrote) {
    MapsFixture f;
    tStatus status;
    auto& m = f.maps.manufacturing;
    EXPECT_EQ(m.getChecksum(status), board::FlashImage::standard().storedChecksum("Manufacturing"));
    EXPECT_EQ(m.getMapVersion(status), kManufacturingVersion);
    // The argument 0 selects the first oldest-compatible entry, and it must equal the map version
    // itself.
    EXPECT_EQ(m.getOldestCompatibleMapVersion(0, status), kManufacturingVersion);
    EXPECT_EQ(m.getBoardSerialNumber(status), board::factory::kSerialNumber);
    EXPECT_EQ(m.getBoardRevision(status), board::factory::kBoardRevision);
    EXPECT_EQ(m.getOldestCompatibleBoardRevision(status), board::factory::kOldestCompatibleBoardRevision);
    EXPECT_EQ(m.getCommonModeCurrentDigipot(status), board::factory::kCommonModeCurrentDigipot);
    EXPECT_EQ(m.getSinkingBoardBiasDAC(status), board::factory::kSinkingBoardBiasDAC);

    auto& h = f.maps.header;
    EXPECT_EQ(h.getMapVersion(status), kHeaderVersion);
    // The string is seeded with "x" so that the empty result proves getPassword overwrote it.
    kzhtl::String text("x", status);
    h.getPassword(text, status);
    EXPECT_STREQ(text.c_str(), "");
    h.getComments(text, status);
    EXPECT_STREQ(text.c_str(), board::factory::kComments);

    // 32 KiB on the stack, read one byte per element. Matching the image's first 32768 bytes shows
    // Posc starts at flash offset 0, and element 32767 is its last byte.
    uint8_t posc[32768];
    f.maps.posc.getRaw(0, 0, 32768, posc, 1, status);
    EXPECT_EQ(std::memcmp(posc, board::FlashImage::standard().data(), sizeof posc), 0);
    EXPECT_EQ(f.maps.posc.getPOSC(32767, status), board::FlashImage::standard().data()[32767]);
    EXPECT_EQ(status.getCode(), 0);
}

TEST(ProductMaps, BoardRevisionVariantsKeepAValidRecord) {
    // Revisions 0 and 2 on either side of the standard record. A valid checksum shows the variant
    // image also rewrites the record's checksum.
    for (uint8_t revision : {0, 2}) {
        MapsFixture f(board::FlashImage::standard().setOldestCompatibleBoardRevision(revision));
        tStatus status;
        EXPECT_EQ(f.maps.manufacturing.getOldestCompatibleBoardRevision(status), revision);
        EXPECT_TRUE(f.maps.manufacturing.isChecksumValid(status));
        EXPECT_EQ(status.getCode(), 0);
    }
}

TEST(ProductMaps, CalibrationMapsHoldTheBoardsCoefficients) {
    using Getter = kztypes::FixedPoint128<> (kzvorn_storagemaps::CalibrationStorageMapInterface::*)(
        uint64_t, nKZAPALS100::tStatus&);
    // Each row pairs a board offset, an element count and a pointer-to-member getter, so one loop
    // covers every coefficient field. The counts add up to 98 elements per map, 1568 over the 16
    // maps.
    struct Field {
        uint32_t boardOffset;
        uint32_t count;
        Getter get;
    };
    using Map = kzvorn_storagemaps::CalibrationStorageMapInterface;
    namespace r = board::record;
    const Field fields[] = {
        {r::kVoltageReferenceInVolts, 1, &Map::getVoltageReferenceInVolts},
        {r::kResistor5KReferenceInOhms, 1, &Map::getResistor5KReferenceInOhms},
        {r::kResidualLocalSenseOffset, 3, &Map::getResidualLocalSenseOffset},
        {r::kResidualRemoteSenseOffset, 3, &Map::getResidualRemoteSenseOffset},
        {r::kResidualCurrentOffset, 7, &Map::getResidualCurrentOffset},
        {r::kPredictiveGains, 49, &Map::getPredictiveGains},
        {r::kChargeBalanceOffsets, 4, &Map::getChargeBalanceOffsets},
        {r::kLowCurrentCmcGain, 6, &Map::getLowCurrentCmcGain},
        {r::kThreeAmpCmcGain, 1, &Map::getThreeAmpCmcGain},
        {r::kVoltageRemoteOffset, 3, &Map::getVoltageRemoteOffset},
        {r::kVoltageOffset, 3, &Map::getVoltageOffset},
        {r::kVoltageGain, 3, &Map::getVoltageGain},
        {r::kLowCurrentOffset, 6, &Map::getLowCurrentOffset},
        {r::kLowCurrentGain, 6, &Map::getLowCurrentGain},
        {r::kThreeAmpOffset, 1, &Map::getThreeAmpOffset},
        {r::kThreeAmpGain, 1, &Map::getThreeAmpGain},
    };
    MapsFixture f;
    tStatus status;
    for (uint32_t k = 0; k < 16; ++k) {
        SCOPED_TRACE(k);
        Map& map = f.maps.calibration[k];
        for (const Field& field : fields) {
            for (uint32_t i = 0; i < field.count; ++i) {
                const kztypes::FixedPoint128<> value = (map.*field.get)(i, status);
                // The 128-bit fixed-point value is compared as its low and high words against the
                // board's coefficient for map k, field offset and element i.
                EXPECT_EQ((board::Coefficient{value.low, value.high}),
                          board::factory::coefficient(k, field.boardOffset, i))
                    << "field at " << field.boardOffset << " element " << i;
            }
        }
        for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(map.getUnused2(i, status), board::factory::unused2(k, i));
        EXPECT_EQ(map.getUnused1(status).high, 0u);
        EXPECT_EQ(map.getTime(status).words[0], board::factory::kTime[0]);
        EXPECT_EQ(map.getCalibrationDueDate(status).words[0], board::factory::kCalibrationDueDate[0]);
        EXPECT_EQ(map.getCalibratedDacZeroV(status), board::factory::kCalibratedDacZeroV);
        EXPECT_EQ(map.getDACCurrentGainCoarse(status), board::factory::kDACCurrentGainCoarse);
        EXPECT_EQ(map.getDACCurrentGainFine(status), board::factory::kDACCurrentGainFine);
        uint64_t temperature = 0;
        // Field 12 is read raw as one 8-byte element, so the temperature is compared as a whole
        // 64-bit word.
        f.maps.calibration[k].getRaw(12, 0, 1, &temperature, 8, status);
        EXPECT_EQ(temperature, board::factory::kTemperature);
    }
    // One status spans all 16 maps, so a failure in any getter shows here.
    EXPECT_EQ(status.getCode(), 0);
}

TEST(ProductMaps, AccessorsWriteTheFieldsTheBoardReads) {
    MapsFixture f;
    tStatus status;
    f.maps.manufacturing.setSinkingBoardBiasDAC(0xA1B2C3D4, status);
    // The cached bytes hold the value low byte first.
    EXPECT_EQ(f.cached(0x8013, 4), (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));
    // Index 48 is the last of the 49 predictive gains and succeeds. Index 49, one past the end,
    // fails with -240015.
    f.maps.calibration[13].setPredictiveGains(kztypes::FixedPoint128<>{7, 9}, 48, status);
    EXPECT_EQ(status.getCode(), 0);
    f.maps.calibration[13].setPredictiveGains(kztypes::FixedPoint128<>{}, 49, status);
    EXPECT_EQ(status.getCode(), -240015);
    // The status is cleared so that the flushes start clean and their result can be checked on its
    // own.
    status.clear();
    f.maps.manufacturing.flush(false, status);
    f.maps.calibration[13].flush(false, status);
    EXPECT_EQ(status.getCode(), 0);

    // The device bytes are copied into an erased FlashImage to use its checksum and read helpers.
    // Valid checksums show that the flush rewrote each record's checksum.
    board::FlashImage device = board::FlashImage::erased();
    device.write(0, f.device().data(), board::kFlashSize);
    EXPECT_TRUE(device.isChecksumValid("Manufacturing"));
    EXPECT_TRUE(device.isChecksumValid("SelfCalibrationChannel1"));
    EXPECT_EQ(device.read32(0x8000 + board::record::kSinkingBoardBiasDAC), 0xA1B2C3D4u);
    // Each gain element is 16 bytes, so element 48 starts 768 bytes into the field. Its low word
    // (7) sits at +0 and its high word (9) at +8. The checks also show that calibration[13] is the
    // SelfCalibrationChannel1 record.
    const uint32_t element =
        board::storedRecord("SelfCalibrationChannel1").offset + board::record::kPredictiveGains + 48 * 16;
    EXPECT_EQ(device.read32(element), 7u);
    EXPECT_EQ(device.read32(element + 8), 9u);
}

TEST(ProductMaps, ABuildOnAnErrorRegistersNothingAndTearsDownQuietly) {
    FlashFixture flash;
    storagemap::StorageMapDispatcher registry;
    tStatus status;
    // The build starts with a status already holding an error (-5). It must register nothing,
    // leave that code as it is, and its destructor must cope with a half-done build.
    status.code = -5;
    {
        TolvaneStorageMaps maps(&flash.window, &registry, status);
        EXPECT_EQ(registry.getNumberOfRegistrations(), 0u);
    }
    EXPECT_EQ(status.getCode(), -5);
}

// Each allocation of the build failing in turn: the names before it stay registered, the set
// still tears down, and nothing leaks.
TEST(ProductMaps, RegistrationFailuresKeepTheNamesBefore) {
    FlashFixture flash;
    kzhtl_test::sweepInjection(kzhtl_test::Sweep().atMost(499), [&](const kzhtl_test::Injection& injection) {
        storagemap::StorageMapDispatcher registry;
        tStatus status;
        bool met;
        {
            std::optional<TolvaneStorageMaps> maps;
            {
                // The injection is scoped to construction alone, so the teardown below never has a
                // failure injected.
                const kzhtl_test::Injected injected(injection);
                maps.emplace(&flash.window, &registry, status);
                met = injected.met();
            }
            // When the injected failure was never reached, the build completed all 19
            // registrations. When it was reached, the build reports -52000 and stops short of 19.
            if (!met) {
                EXPECT_EQ(status.getCode(), 0);
                EXPECT_EQ(registry.getNumberOfRegistrations(), 19u);
            } else {
                EXPECT_EQ(status.getCode(), -52000);
                EXPECT_LT(registry.getNumberOfRegistrations(), 19u);
            }
        }
        // Destroying the optional must unregister every name, whichever step failed.
        EXPECT_EQ(registry.getNumberOfRegistrations(), 0u);
        // Returns whether this run reached its injected failure, which the sweep receives.
        return met;
    });
}

}  // namespace
}  // namespace storagemap_test
