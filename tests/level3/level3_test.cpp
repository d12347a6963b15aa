// Setup level 3 on the simulated product board: the bridge and timing register maps, the flash
// window and the stored-data maps registered by name, the bridge signature and the board revision
// checked, and the checkers that guard the stored data.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/bar0Map.h"
#include "board/bridgeCore.h"
#include "board/product.h"
#include "device/tolvaneDevice.h"
#include "kal/sim/faults.h"
#include "kal/sim/harness.h"
#include "kal/sim/publication.h"
#include "kzhtl/failures.h"
#include "level3/registeredNames.h"
#include "tools/stowly/stowlyData.h"

using namespace kzvorn_driver;
using kzhtl_test::Injection;
using nKZAPALS100::tStatus;

namespace {

// The scope passed to liveProperties, so that only the properties the device publishes for its own
// PCI record are listed.
constexpr uint32_t kDeviceScope = 0;
// The code a reset returns when the bring-up stops at the target level it was given; reset(p, 3)
// expects it as the normal outcome.
constexpr int64_t kStoppedAtTarget = -52010;
// The level-3 failure codes that the tests expect in the setup tracker's status, from
// getBoardSerialNumber and from checkHardwareState.
constexpr int64_t kSignatureMismatch = KZ_DEVICE_CODE(0xBFFA8078);
constexpr int64_t kRevisionTooOld = KZ_DEVICE_CODE(0xBFFA902C);
constexpr int64_t kRevisionTooNew = KZ_DEVICE_CODE(0xBFFA902D);
constexpr int64_t kChecksumInvalid = KZ_DEVICE_CODE(0xBFFA4088);
constexpr int64_t kVersionUnsupported = KZ_DEVICE_CODE(0xBFFA4082);
// The code for a placement read from the bridge core, or a window register, that would reach past
// the mapped BAR.
constexpr int64_t kOutsideTheMapping = -52003;

using level3names::checksummedRecordNames;
using level3names::kRegisterMapNames;
using level3names::storedRecordNames;

// Lists a registry's names in registration order. The registry writes each name into its own slot
// of kRegistrationNameSlotSize bytes. A null registry gives an empty list, so registered() can
// still report on dispatchers that do not exist.
template <class Registry>
std::vector<std::string> namesOf(const Registry* registry) {
    if (registry == nullptr) return {};
    // The buffer holds count slots plus one byte. With zero registrations it still holds one byte,
    // so data() is never null.
    std::vector<char> buffer(registry->getNumberOfRegistrations() * kzregitools::kRegistrationNameSlotSize + 1);
    tStatus status;
    registry->getRegistrationNames(buffer.data(), status);
    EXPECT_TRUE(status.isSuccess());
    std::vector<std::string> names;
    // A name that fills its whole slot has no terminator. strnlen caps it at the slot size, so it
    // cannot run into the next slot.
    for (uint64_t i = 0; i < registry->getNumberOfRegistrations(); ++i)
        names.emplace_back(buffer.data() + i * kzregitools::kRegistrationNameSlotSize,
                           strnlen(buffer.data() + i * kzregitools::kRegistrationNameSlotSize,
                                   kzregitools::kRegistrationNameSlotSize));
    return names;
}

// One product board with its blocks, plugged into the fixture's kernel.
struct Plugged {
    // The board owns the simulated hardware, and the blocks are the product blocks that
    // installProduct put on it. function is the kernel's PCI function for the board; the kernel
    // owns it, and it stays null until the board is plugged.
    std::unique_ptr<board::Board> board;
    std::unique_ptr<board::ProductBlocks> blocks;
    kal::sim::PciFunction* function = nullptr;
};

// Each test loads the simulated kernel and hands the devices a bring-up plan through a static
// setter. The plan fakes the image downloads, so the real bring-up runs from level 3 upward.
class Level3 : public ::testing::Test {
protected:
    // The level above is the image download, which the FPGAs configured from the start spare.
    void SetUp() override {
        ASSERT_EQ(kernel_.load(), 0);
        plan_.fakeDownloads();
        TolvaneDevice::setBringUpPlan(&plan_);
    }
    // The plan is a member of this fixture, so the static pointer is cleared before the fixture
    // goes away.
    void TearDown() override { TolvaneDevice::setBringUpPlan(nullptr); }

    // Builds a board, installs the product blocks with the given options and plugs it into the
    // kernel without adding a device. Whatever FPGA setting the caller passed is replaced, so
    // every board starts with its FPGAs configured.
    Plugged& plug(board::ProductOptions options = {}) {
        options.fpga.configuredAtStart = stowly::builtInFpgaSignatures();
        // boards_ is a vector, so a later emplace_back can move the Plugged entries. A reference
        // returned by an earlier plug is used only until the next plug.
        boards_.emplace_back();
        Plugged& p = boards_.back();
        p.board = std::make_unique<board::Board>(board::productIdentity());
        p.blocks = std::make_unique<board::ProductBlocks>(board::installProduct(*p.board, options));
        p.function = &kernel_.plug(*p.board);
        return p;
    }
    // A board added through the kernel's add-device callback, which starts it.
    Plugged& add(const board::ProductOptions& options = {}) {
        // addDevice runs the bring-up and returns 0 even when the bring-up fails. The tracker, not
        // this result, tells how far it got.
        Plugged& p = plug(options);
        EXPECT_EQ(kernel_.addDevice(*p.function), 0);
        return p;
    }

    // The kernel keeps the driver's object as a void*. It is cast back to the tDevice* it was
    // stored as before the downcast, so the base-to-derived adjustment is applied. The result is
    // null when there is no device.
    TolvaneDevice* device(Plugged& p) {
        void* slot = kernel_.device(*p.function);
        return slot == nullptr ? nullptr : static_cast<TolvaneDevice*>(static_cast<nKZAPAL000::tDevice*>(slot));
    }
    TolvaneHelper* helper(Plugged& p) { return device(p) != nullptr ? device(p)->getHelper() : nullptr; }
    // Dereferences the device without a check, so it is only for boards whose device was added.
    const SetupTracker& tracker(Plugged& p) { return device(p)->getSetupTracker(); }

    // Lists the names of the properties currently published for this board's record.
    std::vector<std::string> deviceProperties(Plugged& p) {
        std::vector<std::string> names;
        for (const auto& property : kal::sim::liveProperties(kDeviceScope, &p.function->record))
            names.push_back(property.name);
        return names;
    }
    std::string property(Plugged& p, const std::string& name) {
        for (const auto& property : kal::sim::liveProperties(kDeviceScope, &p.function->record))
            if (property.name == name) return reinterpret_cast<const char*>(property.value.data());
        return "(none)";
    }
    // Copies the property's first four bytes as the slot number. It stays 0 when the property is
    // absent.
    uint32_t geographicAddress(Plugged& p) {
        uint32_t value = 0;
        for (const auto& property : kal::sim::liveProperties(kDeviceScope, &p.function->record))
            if (property.name == "pxiGeographicAddress") std::memcpy(&value, property.value.data(), sizeof value);
        return value;
    }

    // Runs every checker that the bring-up registered and returns the combined status code.
    int64_t checkHardwareState(Plugged& p) {
        tStatus status;
        helper(p)->getHardwareStateCheckers()->checkHardwareState(status);
        return status.code;
    }

    // What a failed or completed level 3 left registered: register maps, storage maps, windows.
    struct Registered {
        std::vector<std::string> registerMaps, storageMaps, windows;
        size_t checkers;
    };
    // Takes a snapshot of the helper's three dispatchers and its checker count. The helper is
    // dereferenced, so the device must exist.
    Registered registered(Plugged& p) {
        TolvaneHelper* h = helper(p);
        return Registered{namesOf(h->getARMDispatcher()), namesOf(h->getStorageMapDispatcher()),
                          namesOf(h->getDeviceWindowDispatcher()), h->getHardwareStateCheckers()->size()};
    }

    // Each reset opens its own session under the driver's name. A reset invalidates the session
    // that asked for it, so a shared session cannot be used.
    int64_t reset(Plugged& p, int32_t target) {
        kal::sim::Session session = kernel_.open("smu_kzvorn");
        EXPECT_TRUE(session);
        tStatus status;
        nKZAPAL000::tEventDescriptor event{static_cast<nKZAPAL000::tSession*>(session.handle())};
        device(p)->reset(event, target, 0, status);
        return status.code;
    }

    BringUpPlan plan_;             // outlives the devices, which keep it
    std::vector<Plugged> boards_;  // outlive the kernel, which removes their devices last
    kal::sim::Kernel kernel_;
};

}  // namespace

// The full bring-up on the default board stops at level 22 with a clear status.
TEST_F(Level3, TheDefaultBoardReachesLevel3WithEveryNameAndGoesOn) {
    Plugged& p = add();
    EXPECT_EQ(tracker(p).reached, 22);
    EXPECT_EQ(tracker(p).status.code, 0);

    const Registered names = registered(p);
    // The register-map registry lists level 3's names first, then the non-isolated and the
    // isolated names that later levels add, in that order.
    std::vector<std::string> registerMaps = kRegisterMapNames;
    registerMaps.insert(registerMaps.end(), level3names::kNonIsolatedRegisterMapNames.begin(),
                        level3names::kNonIsolatedRegisterMapNames.end());
    registerMaps.insert(registerMaps.end(), level3names::kIsolatedRegisterMapNames.begin(),
                        level3names::kIsolatedRegisterMapNames.end());
    EXPECT_EQ(names.registerMaps, level3names::listed(registerMaps)) << "level 3's names first";
    EXPECT_EQ(names.storageMaps, storedRecordNames());
    // There are 19 stored records: the 18 checksummed maps plus Posc, which has no checksum.
    EXPECT_EQ(names.storageMaps.size(), 19u);
    // Level 3 registers the flash window. The two FPGA windows come from later levels, after it.
    EXPECT_EQ(names.windows, (std::vector<std::string>{"flashWindow", "NisoFpgaWindow", "IsoFpgaWindow"}));
    EXPECT_EQ(names.checkers, 6u) << "bridge signature, checksums, versions, level 5's signature, then level "
                                     "11's all-channel error checker and isolated signature";
    EXPECT_EQ(checkHardwareState(p), 0);

    EXPECT_EQ(property(p, "serialNumber"), "1C0FFEE");
    EXPECT_EQ(p.board->log().writesTo(board::bar0::kTimingBlock + 0x08), std::vector<uint64_t>{0x80})
        << "the write-protect line made an output once";
    tStatus status;
    EXPECT_TRUE(helper(p)->areStorageMapChecksumsValid(status));
    EXPECT_TRUE(helper(p)->areStorageMapVersionsValid(status));
    EXPECT_EQ(helper(p)->getBoardSerialNumber(status), board::factory::kSerialNumber);
    EXPECT_TRUE(status.isSuccess());
}

// The registered objects reach the board: the flash window its flash, the maps their registers.
TEST_F(Level3, TheRegisteredObjectsReachTheBoard) {
    Plugged& p = add();
    TolvaneHelper* h = helper(p);
    tStatus status;

    devicewindow::DeviceWindow* window = nullptr;
    h->getDeviceWindowDispatcher()->getRegistration("flashWindow", window, status, nullptr);
    ASSERT_NE(window, nullptr);
    std::vector<char> bytes(64);
    // Reads 64 bytes from 0x8FE0 to 0x901F, so the read crosses the boundary at 0x9000.
    window->get(0x9000 - 32, bytes.size(), bytes.data(), status);
    ASSERT_TRUE(status.isSuccess());
    const board::FlashImage image = board::FlashImage::standard();
    EXPECT_EQ(0, std::memcmp(bytes.data(), image.data() + 0x9000 - 32, bytes.size())) << "across two sectors";

    arm::DynamicAccessInterfaceBase<tStatus>* quolin = nullptr;
    // Registered names carry their version suffix, and the lookup uses the full versioned name.
    h->getARMDispatcher()->getRegistration("Quolin_Ver23.3.0f121", quolin, status, nullptr);
    ASSERT_NE(quolin, nullptr);
    uint64_t signature = 0;
    // 0xC0000000 is the field identifier of the bridge signature register. It reads the same value
    // that the hardware-state check compares.
    quolin->read(0xC0000000, signature, status, 0);
    EXPECT_EQ(signature, 0xC0107AD0u);

    // DMA channel 3 sits at the offset and stride the bridge core gives (0x2000, 2^9).
    arm::DynamicAccessInterfaceBase<tStatus>* channel = nullptr;
    h->getARMDispatcher()->getRegistration("QuolinDMAChannel3_Ver23.3.0f121", channel, status, nullptr);
    ASSERT_NE(channel, nullptr);
    // The log is cleared so that only the driver's own write is left to match.
    p.board->log().clear();
    channel->write(0x00000058, 1, false, status, 0);
    // The offset is 0x2000 + 3 * 0x200 + 0x58 = 0x2658. The stride of 2^9 bytes is 0x200.
    EXPECT_EQ(p.board->log().writesTo(0x2000 + 3 * 0x200 + 0x58), std::vector<uint64_t>{1});

    // IO port 2 sits behind the switched bus interface's handshake.
    arm::DynamicAccessInterfaceBase<tStatus>* ioPort2 = nullptr;
    h->getARMDispatcher()->getRegistration("IOPort2RegMap_Ver23.3.0f121", ioPort2, status, nullptr);
    ASSERT_NE(ioPort2, nullptr);
    // The value is placed straight into the port model, and the transaction list is cleared. The
    // single read that follows is then the driver's own, with identifier 0x80000010 reaching port
    // offset 0x10.
    p.blocks->bus.ioPort2().write(0x10, 0x1234);
    p.blocks->bus.clearTransactions();
    uint64_t value = 0;
    ioPort2->read(0x80000010, value, status, 0);
    EXPECT_EQ(value, 0x1234u);
    const auto transactions = p.blocks->bus.transactions();
    ASSERT_EQ(transactions.size(), 1u);
    EXPECT_FALSE(transactions[0].write);
    EXPECT_EQ(transactions[0].port, board::SwitchedBusInterface::kIOPort2);
    EXPECT_EQ(transactions[0].offset, 0x10);
    EXPECT_TRUE(status.isSuccess());
}

// Every registered name reaches its own map: each reads a register whose value only that map's
// block gives at reset, so a name paired with another map reads another value, or an identifier
// that map does not know. Level 14, which resets the DMA channels, stands in.
TEST_F(Level3, EveryRegisteredNameReadsItsOwnMapsRegister) {
    // Faking level 14 as successful keeps the real level 14 from running. Each DMA channel's
    // status register therefore keeps its own reset value.
    plan_.fakeLevels(14, 14, BringUpPlan::kSucceed);
    Plugged& p = add();
    struct Case {
        std::string name;
        uint32_t id;
        uint64_t value;
    };
    std::vector<Case> cases;
    // Every channel case reads the same identifier, 0xC0000060. Only each channel's own reset
    // value tells a swapped pairing apart.
    for (unsigned i = 0; i < board::bar0::kDmaChannelCount; ++i)
        cases.push_back({"QuolinDMAChannel" + std::to_string(i) + "_Ver23.3.0f121", 0xC0000060,
                         board::dmaChannelStatusAtReset(i)});
    cases.insert(cases.end(),
                 {{"SwitchedQuolinBimRegMap_Ver23.3.0f121", 0xC0000600,
                   board::SwitchedBusInterface::kIdentificationAtReset},
                  {"Quolin_Ver23.3.0f121", 0xC0000000, board::bar0::kBridgeSignature},
                  {"IOPort2RegMap_Ver23.3.0f121", 0xC0000080, board::IOPort2Registers::kIOPort2Debug0AtReset},
                  {"IsolationPortRegMap_Ver23.3.0f121", 0xC0000014, board::IOPort2Registers::kIsolationRead14AtReset},
                  {"QuolinConfigPortSPI_Ver23.3.0f121", 0x80000000, board::kSpiPortRegister00AtReset},
                  {"QuolinConfigPortWindow_Ver23.3.0f121", 0x800000C0, board::kDefaultWindowBase},
                  {"Triggers_Ver200a13081315", 0xC00000DC, board::TimingBlock::kTriggersReadDCAtReset},
                  {"DO_Ver200a13081315", 0xC0000000, board::TimingBlock::kDigitalOutputReadAtReset}});
    // The cases must match kRegisterMapNames one for one, in order. A name added to the list
    // without a case fails here.
    ASSERT_EQ(cases.size(), kRegisterMapNames.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // rfind with position 0 tests for a prefix: the case's name must start with the listed
        // name at the same index, followed by "_Ver".
        EXPECT_EQ(c.name.rfind(kRegisterMapNames[i] + "_Ver", 0), 0u) << c.name << ": every registered name, in order";
        tStatus status;
        arm::DynamicAccessInterfaceBase<tStatus>* map = nullptr;
        helper(p)->getARMDispatcher()->getRegistration(c.name.c_str(), map, status, nullptr);
        ASSERT_NE(map, nullptr) << c.name;
        uint64_t value = 0;
        map->read(c.id, value, status, 0);
        EXPECT_EQ(status.code, 0) << c.name;
        EXPECT_EQ(value, c.value) << c.name << std::hex << " 0x" << c.id;
    }
}

TEST_F(Level3, TheBridgeSignatureIsCheckedAgainOnEveryHardwareStateCheck) {
    Plugged& p = add();
    // With the signature overwritten by all ones, the checker reports a mismatch. Restoring it
    // clears the check, so the checker reads the register again on every call rather than keeping
    // the first result.
    p.board->bar(0).store(board::bar0::kSignature, 4, 0xFFFFFFFF);
    EXPECT_EQ(checkHardwareState(p), kSignatureMismatch);
    p.board->bar(0).store(board::bar0::kSignature, 4, board::bar0::kBridgeSignature);
    EXPECT_EQ(checkHardwareState(p), 0);
}

// A failed level 3 keeps what it built (the device stays up at level 2 with the failure); a reset
// to 3 once the board is mended reaches it.
struct Failure {
    // Becomes the suffix of the instantiated test's name.
    const char* name;
    // Changes the board options before the board is plugged.
    std::function<void(board::ProductOptions&)> spoil;
    // When true, the kernel's mapPhysicalToKernel call is refused, but only while addDevice runs.
    bool refuseMapping;
    // The status that the tracker is expected to hold after the failed bring-up.
    int64_t code;
    // The number of register maps, and then of storage maps, that the failed level 3 is expected
    // to leave registered.
    size_t registerMaps;
    size_t storageMaps;
    // Repairs the board so that the following reset to level 3 can succeed.
    std::function<void(Plugged&)> mend;
};

class Level3Failure : public Level3, public ::testing::WithParamInterface<Failure> {};

TEST_P(Level3Failure, StopsTheBringUpKeepsWhatWasBuiltAndAResetOnTheMendedBoardReachesLevel3) {
    const Failure& f = GetParam();
    board::ProductOptions options;
    f.spoil(options);
    Plugged& p = plug(options);
    {
        std::unique_ptr<kal::sim::FailKernelCall> refuse;
        if (f.refuseMapping) refuse = std::make_unique<kal::sim::FailKernelCall>("mapPhysicalToKernel");
        ASSERT_EQ(kernel_.addDevice(*p.function), 0) << "a failed bring-up leaves the device up";
    }
    // A failed level 3 leaves the tracker at level 2.
    EXPECT_EQ(tracker(p).reached, 2);
    EXPECT_EQ(tracker(p).status.code, f.code);
    Registered names = registered(p);
    EXPECT_EQ(names.registerMaps.size(), f.registerMaps);
    // When any register maps remain, they are exactly level 3's names, so a partial set is never
    // left.
    if (f.registerMaps != 0) {
        EXPECT_EQ(names.registerMaps, kRegisterMapNames);
    }
    EXPECT_EQ(names.storageMaps.size(), f.storageMaps);
    EXPECT_TRUE(names.windows.empty()) << "flashWindow is registered last";
    EXPECT_EQ(names.checkers, 0u);
    // The serial number stays at "0" because the Manufacturing record was never read, while the
    // model name is already published.
    EXPECT_EQ(property(p, "serialNumber"), "0");
    EXPECT_EQ(property(p, "modelName"), helper(p)->getModelName());

    f.mend(p);
    // After the mend, the reset to level 3 stops there with the target code.
    EXPECT_EQ(reset(p, 3), kStoppedAtTarget);
    EXPECT_EQ(tracker(p).reached, 3);
    names = registered(p);
    EXPECT_EQ(names.registerMaps, kRegisterMapNames);
    EXPECT_EQ(names.storageMaps.size(), 19u);
    EXPECT_EQ(names.windows, std::vector<std::string>{"flashWindow"});
    // A reset to level 3 holds only level 3's objects: one window and three checkers, without the
    // FPGA windows or the checkers of levels 5 and 11.
    EXPECT_EQ(names.checkers, 3u);
}

namespace {

// Copies the Manufacturing record's bytes from the standard image over the board's flash, which
// undoes a revision spoilt in the options' image.
void mendManufacturingRecord(Plugged& p) {
    const board::FlashImage image = board::FlashImage::standard();
    const board::StoredRecord& record = board::storedRecord("Manufacturing");
    p.blocks->flash().load(record.offset, std::vector<uint8_t>(image.data() + record.offset,
                                                               image.data() + record.offset + record.size));
}

// Reinstalls the bridge core with its default signature and DMA placement.
void mendBridgeCore(Plugged& p) { board::installBridgeCore(*p.board); }

// Puts the default window base back into the BAR 0 window register.
void mendWindowRegister(Plugged& p) {
    p.board->bar(0).store(board::kWindowBaseRegister, 4, board::kDefaultWindowBase);
}

// Each row lists name, spoil, refuseMapping, code, register maps, storage maps and mend. By the
// counts, a wrong signature keeps 16 register maps but no storage maps. A revision failure keeps
// both, 16 and 19. A refused mapping or a bad DMA placement keeps no register maps.
const Failure kFailures[] = {
    {"WrongSignature", [](board::ProductOptions& o) { o.bridgeCore.signature = 0xC0107AD1; }, false,
     kSignatureMismatch, 16, 0, mendBridgeCore},
    {"BoardRevision0",
     [](board::ProductOptions& o) { o.flash = board::FlashImage::standard().setOldestCompatibleBoardRevision(0); },
     false, kRevisionTooOld, 16, 19, mendManufacturingRecord},
    {"BoardRevision2",
     [](board::ProductOptions& o) { o.flash = board::FlashImage::standard().setOldestCompatibleBoardRevision(2); },
     false, kRevisionTooNew, 16, 19, mendManufacturingRecord},
    {"MappingRefused", [](board::ProductOptions&) {}, true, -52000, 0, 0, [](Plugged&) {}},
    // Placements from a dead or foreign bridge: nothing may reach outside the mapping.
    {"DMABlocksOutsideTheMapping", [](board::ProductOptions& o) { o.bridgeCore.dmaChannelOffset = 0x3FF80; }, false,
     kOutsideTheMapping, 0, 0, mendBridgeCore},
    {"DMAStrideOutsideTheMapping",
     [](board::ProductOptions& o) {
         // The first offset is plausible, but with a stride of 2^15 = 0x8000, channel i sits at
         // 0x8000 + i * 0x8000. It is the stride that carries the later channels out.
         o.bridgeCore.dmaChannelOffset = 0x8000;
         o.bridgeCore.dmaChannelStrideLog2 = 15;
     },
     false, kOutsideTheMapping, 0, 0, mendBridgeCore},
    {"DeadBridge", [](board::ProductOptions& o) { o.bridgeCore.dmaChannelOffset = 0xFFFFFFFF; }, false,
     kOutsideTheMapping, 0, 0, mendBridgeCore},
    {"ConfigurationWindowOutsideTheMapping", [](board::ProductOptions& o) { o.windowRegister = 0x0003F80C; }, false,
     kOutsideTheMapping, 16, 0, mendWindowRegister},
    {"ConfigurationWindowSmallerThanTheDataWindow", [](board::ProductOptions& o) { o.windowRegister = 0x00004008; },
     false, kOutsideTheMapping, 16, 0, mendWindowRegister},
};

}  // namespace

// Names each instance by the row's name field.
INSTANTIATE_TEST_SUITE_P(Faults, Level3Failure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

// A Manufacturing record that does not hold leaves the serial number unreadable, and then the
// three board properties are not published; the slot's geographic address, read on its own, still
// is. The bring-up itself checks only the revision.
TEST_F(Level3, ABadManufacturingRecordLeavesTheBoardPropertiesOut) {
    // Both cases spoil only the Manufacturing record, and each plugs a fresh board.
    struct Case {
        board::FlashImage image;
        int64_t code;
    };
    const Case cases[] = {
        {board::FlashImage::standard().corruptChecksum("Manufacturing"), kChecksumInvalid},
        {board::FlashImage::standard().breakVersion("Manufacturing"), kVersionUnsupported},
    };
    for (const Case& c : cases) {
        board::ProductOptions options;
        options.flash = c.image;
        Plugged& p = add(options);
        // The bring-up still reaches level 22, because it checks only the revision.
        EXPECT_EQ(tracker(p).reached, 22);
        EXPECT_EQ(deviceProperties(p), std::vector<std::string>{"pxiGeographicAddress"});
        // The slot comes from the default geographic-address options, read apart from the record.
        EXPECT_EQ(geographicAddress(p), board::GeographicAddressOptions{}.slot);
        tStatus status;
        EXPECT_EQ(helper(p)->getBoardSerialNumber(status), 0u);
        EXPECT_EQ(status.code, c.code);
        // The hardware-state check fails with the same code as the serial number read.
        EXPECT_EQ(checkHardwareState(p), c.code);
    }
}

TEST_F(Level3, TheSerialNumberNeedsAManufacturingVersionRangeThatMeetsTheDriversOwn) {
    struct Case {
        uint32_t version;
        uint32_t oldest;
        int64_t code;
    };
    // The cases fit a driver format of 0x01000001: a record is readable when oldest <= 0x01000001
    // <= version. For example, (0x01000002, 0x01000002) fails because its oldest is above it.
    const Case cases[] = {
        {0x01000002, 0x01000001, 0},  // a newer format this driver can still read
        {0x01000001, 0x01000000, 0},
        {0x01000002, 0x01000002, kVersionUnsupported},
        {0x01000000, 0x01000001, kVersionUnsupported},  // oldest above the version
        {0x01000000, 0x01000000, kVersionUnsupported},
    };
    for (const Case& c : cases) {
        board::ProductOptions options;
        options.flash = board::FlashImage::standard().setVersions("Manufacturing", c.version, c.oldest);
        Plugged& p = add(options);
        tStatus status;
        const uint32_t serial = helper(p)->getBoardSerialNumber(status);
        EXPECT_EQ(status.code, c.code) << std::hex << c.version << " " << c.oldest;
        EXPECT_EQ(serial, c.code == 0 ? board::factory::kSerialNumber : 0u);
        // The status is reset inline, so the serial number's failure does not carry into the
        // versions check. That check must agree with the serial number's outcome.
        EXPECT_EQ(helper(p)->areStorageMapVersionsValid(status = tStatus()), c.code == 0);
    }
}

// Every checksummed map is tested (Posc has no checksum), and every map's version.
class Level3StoredMap : public Level3, public ::testing::WithParamInterface<std::string> {};

TEST_P(Level3StoredMap, ItsChecksumAndItsVersionAreChecked) {
    const std::string& name = GetParam();
    // Each map is tested twice on fresh boards: first with a corrupt checksum, then with a broken
    // version.
    for (bool checksum : {true, false}) {
        board::ProductOptions options;
        options.flash = checksum ? board::FlashImage::standard().corruptChecksum(name)
                                 : board::FlashImage::standard().breakVersion(name);
        Plugged& p = add(options);
        ASSERT_EQ(tracker(p).reached, 22);
        tStatus status;
        // Each check sees only its own kind of fault. The answers come back as booleans, and the
        // status stays a success.
        EXPECT_EQ(helper(p)->areStorageMapChecksumsValid(status), !checksum);
        EXPECT_EQ(helper(p)->areStorageMapVersionsValid(status), checksum);
        EXPECT_TRUE(status.isSuccess());
        // The hardware-state check turns either fault into its code.
        EXPECT_EQ(checkHardwareState(p), checksum ? kChecksumInvalid : kVersionUnsupported);
    }
}

// Instantiated over the 18 checksummed names. Posc is left out.
INSTANTIATE_TEST_SUITE_P(Checksummed, Level3StoredMap, ::testing::ValuesIn(checksummedRecordNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST_F(Level3, TheEighteenChecksummedMapsHoldOnTheStandardImageAndPoscIsNotChecked) {
    EXPECT_EQ(checksummedRecordNames().size(), 18u);
    board::ProductOptions options;
    // Corrupting Posc's checksum area changes nothing, because no checker reads it.
    options.flash = board::FlashImage::standard().corruptChecksum("Posc");
    Plugged& p = add(options);
    tStatus status;
    EXPECT_TRUE(helper(p)->areStorageMapChecksumsValid(status));
    EXPECT_EQ(checkHardwareState(p), 0);
}

// Memory runs out at every allocation of a reset to level 3 in turn: each time a clear status,
// nothing leaks and nothing is freed twice, and a reset without the failure reaches 3 again.
TEST_F(Level3, AllocationFailuresAtEveryStepOfAResetToLevel3) {
    Plugged& p = add();
    // A reset invalidates the session that asked for it; each one asks from a session of its own.
    auto resetTo3 = [&](const Injection* injection, bool& met) {
        kal::sim::Session session = kernel_.open("smu_kzvorn");
        EXPECT_TRUE(session);
        nKZAPAL000::tEventDescriptor event{static_cast<nKZAPAL000::tSession*>(session.handle())};
        tStatus status;
        std::optional<kzhtl_test::Injected> injected;
        if (injection != nullptr) injected.emplace(*injection);
        device(p)->reset(event, 3, 0, status);
        met = injected && injected->met();
        return status.code;
    };
    bool met = false;
    // A clean reset first, so that every swept run starts from level 3.
    ASSERT_EQ(resetTo3(nullptr, met), kStoppedAtTarget);
    bool failedAtLevel3 = false;
    // The lambda answers false when its failure was never met, and sweepInjection returns the
    // number of failures tried.
    const uint64_t failures = kzhtl_test::sweepInjection(kzhtl_test::kAllocation, [&](const Injection& injection) {
        const int64_t code = resetTo3(&injection, met);
        if (!met) {
            EXPECT_EQ(code, kStoppedAtTarget);
            EXPECT_EQ(tracker(p).reached, 3);
            return false;
        }
        // The reset absorbed this allocation failure and still reached level 3.
        if (code == kStoppedAtTarget) {
            EXPECT_EQ(tracker(p).reached, 3);  // a failure the bring-up does not depend on
        } else {
            EXPECT_EQ(code, -52000);
            // If the tracker itself holds -52000, the failure stopped a level below 3. Otherwise
            // level 3 was reached and the failure came later in the reset.
            EXPECT_TRUE(tracker(p).status.code == -52000 ? tracker(p).reached < 3 : tracker(p).reached == 3);
            // Records that at least one failure landed in level 3 itself, leaving the tracker at
            // 2.
            failedAtLevel3 = failedAtLevel3 || tracker(p).reached == 2;
            // Each run starts from level 3: nothing of the failed bring-up may be left behind.
            bool again = false;
            // A clean reset must reach level 3 again, so nothing from the failed run blocks it.
            EXPECT_EQ(resetTo3(nullptr, again), kStoppedAtTarget);
        }
        return true;
    });
    EXPECT_TRUE(failedAtLevel3);
    // At least 20 allocations of the reset were met.
    EXPECT_GE(failures, 20u);
    EXPECT_EQ(registered(p).registerMaps, kRegisterMapNames) << "a reset to the same level registers each name once";
}
