/*
 * Builds the PCI device on a simulated board through DeviceFixture and checks what it publishes
 * and maps. It checks the bus properties (twelve, or sixteen with a PCI Express link), the
 * capability walk with its fallback probe and its bound on cyclic lists, and config read failures.
 * It also covers the slot path taken from the bridge topology, the DMA mask fallback, interrupt
 * registration, BAR and sub-range mappings, property registration failures and an allocation
 * failure sweep. Tests that set the global topology or board identity reset them afterwards, so
 * later tests see an empty topology and domain 0.
 */
#include "fixture.h"

#include "kal/sim/interrupt.h"
#include "kal/sim/registerMemory.h"
#include "kal/sim/user.h"
#include "kzhtl/failures.h"
#include "kzkal/regmem.h"
#include "kzkal/user.h"

namespace devicetest {
namespace {

// Keeps only the property names, so the publication order can be compared as one vector.
std::vector<std::string> names(const std::vector<kal::sim::RegisteredProperty>& properties) {
    std::vector<std::string> result;
    for (const auto& p : properties) result.push_back(p.name);
    return result;
}

// The twelve bus properties every device publishes, in publication order; a PCI Express link
// appends four more.
const std::vector<std::string> kPlainOrder = {
    "busType",     "busSubType",     "pciBusNumber",   "pciDeviceNumber", "pciFunctionNumber", "pciVendorID",
    "pciDeviceID", "pciSubsystemVendorID", "pciSubsystemID", "pciRevision", "numaNode", "pciSlotPath",
};

using PciDevice = DeviceFixture;

TEST_F(PciDevice, APCIExpressLinkPublishesSixteenBusProperties) {
    board_.platform().numaNode = 1;
    // One bridge record; the device is reached through a bridge at device 0x1C, function 0. The
    // topology is cleared right after add() so it cannot leak into later tests.
    kal::sim::setPciTopology({{0, 0, 0x1C, 0, 3, 3}});
    add();
    kal::sim::setPciTopology({});
    ASSERT_TRUE(addStatus_.isSuccess());
    auto bus = busProperties();
    auto expected = kPlainOrder;
    for (const char* name : {"pcieMaxLinkWidth", "pcieLinkWidth", "pcieMaxTransferRate", "pcieTransferRate"})
        expected.push_back(name);
    EXPECT_EQ(names(bus), expected);
    // Sixteen is the twelve plain properties plus the four link properties.
    ASSERT_EQ(bus.size(), 16u);
    EXPECT_EQ(number(bus[0]), 0x20706369u);
    EXPECT_EQ(number(bus[1]), 0x70636965u);
    EXPECT_EQ(number(bus[2]), 3u);
    EXPECT_EQ(number(bus[5]), kzvorn_driver::kPCIVendorID);
    EXPECT_EQ(number(bus[8]), kzvorn_driver::kPCISubsystemID);
    EXPECT_EQ(number(bus[9]), 2u);
    // This is the numaNode set on the platform above.
    EXPECT_EQ(number(bus[10]), 1u);
    // The hop byte is device * 8 + function, so device 0x1C, function 0 gives 0xE0.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bus[11].value.data())), "0000:00:E0:00");
    // The size counts the terminator: 13 characters plus 1.
    EXPECT_EQ(bus[11].size, 14u);
    EXPECT_EQ(number(bus[12]), 4u);  // widths and speed codes of the board's link
    EXPECT_EQ(number(bus[13]), 4u);
    EXPECT_EQ(number(bus[14]), 2u);
}

class NoCapabilityList : public DeviceFixture {
protected:
    // A board with no capability list, so the PCI Express capability can only come from the
    // fallback probe.
    NoCapabilityList() : DeviceFixture(board::PciOptions{board::PciOptions::List::None}) {}
};

TEST_F(NoCapabilityList, WithoutAPCIExpressCapabilityTwelveBusProperties) {
    add();
    ASSERT_TRUE(addStatus_.isSuccess());
    auto bus = busProperties();
    EXPECT_EQ(names(bus), kPlainOrder);
    EXPECT_EQ(number(bus[1]), 0x20706369u);
    // The fallback probe was tried and left the identifiers alone.
    EXPECT_EQ(board_.log().writesTo(0x00, board::kConfigSpace), (std::vector<uint64_t>{0x5A5A}));
    EXPECT_EQ(board_.configRead(0x00, 2), kzvorn_driver::kPCIVendorID);
}

class FallbackProbe : public DeviceFixture {
protected:
    // The last four options become the description's maxLinkSpeed 3, maxLinkWidth 8, linkSpeed 1
    // and linkWidth 2, as checked below.
    FallbackProbe() : DeviceFixture(board::PciOptions{board::PciOptions::List::None, true, 3, 8, 1, 2}) {}
};

TEST_F(FallbackProbe, FindsTheCapabilityWithoutAList) {
    tStatus status;
    device_ = build(status);
    // Capability 0x10 is found at the board's PCI Express capability offset even though the board
    // has no list.
    EXPECT_EQ(tPCIDevice::findPCICapability(device_->getPCIDescription(), 0x10, status), board::kPcieCapability);
    EXPECT_TRUE(status.isSuccess());
    tEventDescriptor event{nullptr};
    device_->startBusDevice(event, status);
    const auto& d = device_->getPCIDescription();
    EXPECT_EQ(d.maxLinkSpeed, 3u);
    EXPECT_EQ(d.maxLinkWidth, 8u);
    EXPECT_EQ(d.linkSpeed, 1u);
    EXPECT_EQ(d.linkWidth, 2u);
    // Only the PCI Express capability has a fallback.
    tStatus other;
    // Any other capability ID, here 0x05, is not found: the result is 0 and the status is -52006.
    EXPECT_EQ(tPCIDevice::findPCICapability(d, 0x05, other), 0u);
    EXPECT_EQ(other.getCode(), -52006);
    delete device_;
}

class CyclicCapabilityList : public DeviceFixture {
protected:
    CyclicCapabilityList() : DeviceFixture(board::PciOptions{board::PciOptions::List::Cyclic}) {}
};

TEST_F(CyclicCapabilityList, TheWalkEndsAndTwelveBusPropertiesArePublished) {
    tStatus status;
    device_ = build(status);
    // The log is cleared so only the capability walk's reads are counted.
    board_.log().clear();
    EXPECT_EQ(tPCIDevice::findPCICapability(device_->getPCIDescription(), 0x10, status), 0u);
    EXPECT_EQ(status.getCode(), -52006);
    size_t headerReads = 0;
    for (const auto& access : board_.log().entries())
        headerReads += access.bar == board::kConfigSpace && access.width == 2 && access.offset >= 0x40;
    // The walk over a cyclic list must stop within 48 header reads instead of looping forever.
    EXPECT_LE(headerReads, 48u);
    delete device_;
    device_ = nullptr;

    // add() still succeeds on this board, without link properties.
    add();
    EXPECT_TRUE(addStatus_.isSuccess());
    EXPECT_EQ(busProperties().size(), 12u);
}

TEST_F(PciDevice, ConfigurationReadFailures) {
    tStatus status;
    device_ = build(status);
    tEventDescriptor event{nullptr};
    {
        // Finding the capability fails: the link stays unread and the caller's status clean.
        kal::sim::FailKernelCall refuse("pciConfigRead16");
        // The first 16-bit config read fails, so the capability is not found. startBusDevice then
        // skips the link reads and leaves the status untouched.
        device_->startBusDevice(event, status);
    }
    EXPECT_TRUE(status.isSuccess());
    EXPECT_EQ(device_->getPCIDescription().linkWidth, 0u);
    {
        // The link-status read fails: -52008 and zeros for that pair only.
        kal::sim::FailKernelCall refuse("pciConfigRead16", 6);  // status, three headers, link capabilities
        // The sixth 16-bit read, the link status, fails after the link capabilities were read. The
        // maximum width keeps its value 4, only the current pair stays 0, and the status carries
        // -52008.
        device_->startBusDevice(event, status);
    }
    EXPECT_EQ(status.getCode(), -52008);
    EXPECT_EQ(device_->getPCIDescription().maxLinkWidth, 4u);
    EXPECT_EQ(device_->getPCIDescription().linkWidth, 0u);
    delete device_;
}

TEST_F(PciDevice, SlotPathFollowsTheBridgesToTheDevice) {
    struct Case {
        board::PciTopology topology;
        uint16_t domain;
        const char* path;
    };
    // Each path is the domain, a second two-digit field, then one hop byte per bridge and the
    // device's own hop. Device 1 gives 08, and device 2 function 1 gives 11.
    const Case cases[] = {
        {{}, 0, "0000:00:00"},
        {{{0, 0, 0x1C, 0, 3, 3}}, 0, "0000:00:E0:00"},
        // A bridge chain: root port, switch upstream, switch downstream.
        {{{0, 0, 1, 0, 1, 5}, {0, 1, 0, 0, 2, 5}, {0, 2, 2, 1, 3, 3}, {0, 2, 3, 0, 4, 4}}, 0, "0000:00:08:00:11:00"},
        // A second root hierarchy before the device's; bridges of other domains are ignored.
        {{{0, 0, 1, 0, 1, 1}, {1, 0, 5, 0, 3, 3}, {0, 0x20, 2, 0, 3, 3}}, 0, "0000:01:10:00"},
        {{{7, 0, 1, 0, 3, 3}}, 7, "0007:00:08:00"},
    };
    for (const Case& c : cases) {
        board_.identity().domain = c.domain;
        kal::sim::setPciTopology(c.topology);
        tStatus status;
        TestDevice* device = build(status);
        ASSERT_TRUE(status.isSuccess());
        EXPECT_STREQ(device->getSlotPath(), c.path);
        delete device;
    }
    // A domain the kernel layer cannot tell is 0; a failed enumeration leaves the device's own hop.
    {
        // Both the domain query and the bridge enumeration are refused. The path falls back to
        // domain 0 and only the device's own hop.
        kal::sim::FailKernelCall noDomain("getPCIDomain");
        kal::sim::FailKernelCall noBridges("enumeratePCIBuses");
        tStatus status;
        TestDevice* device = build(status);
        EXPECT_STREQ(device->getSlotPath(), "0000:00:00");
        delete device;
    }
    kal::sim::setPciTopology({});
    board_.identity().domain = 0;
}

TEST_F(PciDevice, AHopListThatOverflowsGivesNoSlotPath) {
    board::PciTopology topology;
    // 300 identical bridge records make the hop list overflow. The build still succeeds, but the
    // slot path is left empty.
    for (int i = 0; i < 300; ++i) topology.push_back({0, 0, 1, 0, 1, 9});
    kal::sim::setPciTopology(topology);
    tStatus status;
    TestDevice* device = build(status);
    kal::sim::setPciTopology({});
    EXPECT_TRUE(status.isSuccess());
    EXPECT_STREQ(device->getSlotPath(), "");
    delete device;
}

TEST_F(PciDevice, DMAMaskFallsBackTo32Bits) {
    tStatus status;
    device_ = build(status);
    // With the 64-bit mask accepted, the configuration type is 2 and points back at the device's
    // description.
    device_->configureDMA(tDMAConfiguration::kDMAType64, status);
    EXPECT_EQ(device_->getDMAConfiguration().type, 2u);
    EXPECT_EQ(device_->getDMAConfiguration().description, &device_->getPCIDescription());
    // The platform refuses the 64-bit mask. configureDMA falls back to type 1 and the status stays
    // clear.
    board_.platform().dma64Accepted = false;
    device_->configureDMA(tDMAConfiguration::kDMAType64, status);
    EXPECT_TRUE(status.isSuccess());
    EXPECT_EQ(device_->getDMAConfiguration().type, 1u);
    {
        // With the mask calls refused, no width can be set and the status carries -52005.
        kal::sim::FailKernelCall refuse("pciSetDMAMask", 1, 2);
        device_->configureDMA(tDMAConfiguration::kDMAType64, status);
    }
    EXPECT_EQ(status.getCode(), -52005);
    delete device_;
}

class Handler : public iPrimaryInterruptHandler {
public:
    // Counts calls, records whether the call ran in interrupt context, and claims the interrupt as
    // the claim field says.
    bool handlePrimaryInterrupt() override {
        ++calls;
        inInterruptContext = kal::sim::inInterruptContext();
        return claim;
    }
    int calls = 0;
    bool claim = true;
    bool inInterruptContext = false;
};

TEST_F(PciDevice, InterruptHandlerRunsInInterruptContext) {
    tStatus status;
    device_ = build(status);
    Handler handler;
    device_->registerInterruptHandler(&handler, status, 0);
    ASSERT_TRUE(status.isSuccess());
    // raiseInterrupt returns the handler's claim.
    EXPECT_TRUE(kal::sim::raiseInterrupt(11));
    EXPECT_EQ(handler.calls, 1);
    EXPECT_TRUE(handler.inInterruptContext);
    handler.claim = false;
    EXPECT_FALSE(kal::sim::raiseInterrupt(11));
    device_->unregisterInterruptHandler();
    EXPECT_EQ(kal::sim::reservedInterrupts(11), 0u);
    // Once unregistered nothing is reserved, and the handler is not called; its count stays 2.
    EXPECT_FALSE(kal::sim::raiseInterrupt(11));
    EXPECT_EQ(handler.calls, 2);

    tSpinLock* lock = device_->registerLockedInterruptHandler(&handler, status, 0);
    ASSERT_NE(lock, nullptr);
    handler.claim = true;
    EXPECT_TRUE(kal::sim::raiseInterrupt(11));
    device_->unregisterLockedInterruptHandler(lock);
    // unregisterLockedInterruptHandler clears the caller's lock pointer through its reference.
    EXPECT_EQ(lock, nullptr);
    EXPECT_EQ(kal::sim::reservedInterrupts(11), 0u);
    delete device_;
}

TEST_F(PciDevice, AFailedReservationLeavesNothingToRelinquish) {
    tStatus status;
    device_ = build(status);
    Handler handler;
    {
        kal::sim::FailKernelCall refuse("reserveInterrupt", 1, 1, KZKAL_ERR_VALUE_CONFLICT);
        // The refused reservation yields -52003 and clears the interrupt callback. The following
        // unregister must then not relinquish anything.
        device_->registerInterruptHandler(&handler, status, 0);
    }
    EXPECT_EQ(status.getCode(), -52003);
    EXPECT_EQ(device_->getPCIDescription().device.interruptCallback.function, nullptr);
    // The stand-in aborts on relinquishing what was never reserved.
    device_->unregisterInterruptHandler();

    tStatus locked;
    {
        kal::sim::FailKernelCall refuse("reserveInterrupt");
        EXPECT_EQ(device_->registerLockedInterruptHandler(&handler, locked, 0), nullptr);
    }
    // With the refusal left at its default, the locked registration returns no lock and a fatal
    // status.
    EXPECT_TRUE(locked.isFatal());
    // An interrupt line of 0 is never reserved.
    device_->getPCIDescription().interruptNumber = 0;
    tStatus zero;
    device_->registerInterruptHandler(&handler, zero, 0);
    EXPECT_EQ(zero.getCode(), -52005);
    device_->unregisterInterruptHandler();
    delete device_;
}

TEST_F(PciDevice, BARMappingsAliasAndRefusalsAreReported) {
    tStatus status;
    device_ = build(status);
    void* first = device_->mapBAR(0, status, 1);
    void* second = device_->mapBAR(0, status, 0);
    ASSERT_TRUE(status.isSuccess());
    // Mapping the same BAR twice returns one address. Each mapping is unmapped separately, and
    // unmapping null is allowed.
    EXPECT_EQ(first, second);
    nKZKAL100_memoryWrite32(static_cast<uint8_t*>(first) + 0x10, 0xABCD);
    // A write through the mapping lands at offset 0x10 of the board's register space.
    EXPECT_EQ(board_.log().writesTo(0x10), (std::vector<uint64_t>{0xABCD}));
    device_->unmapBAR(second, 0);
    device_->unmapBAR(first, 1);
    device_->unmapBAR(nullptr, 0);
    EXPECT_EQ(kal::sim::liveMappings(board_), 0u);
    {
        kal::sim::FailKernelCall refuse("mapPhysicalToKernel");
        EXPECT_EQ(device_->mapBAR(0, status, 0), nullptr);
    }
    // A refused kernel mapping gives -52000. BAR 1, which the board lacks, gives -52005.
    EXPECT_EQ(status.getCode(), -52000);
    tStatus missing;
    EXPECT_EQ(device_->mapBAR(1, missing, 0), nullptr);
    EXPECT_EQ(missing.getCode(), -52005);
    delete device_;
}

TEST_F(PciDevice, ARefusedPropertyUnregistersItsListOnce) {
    tStatus status;
    device_ = build(status);
    // The kernel must know the device before properties can be registered against its record.
    kernel_.adoptDevice(*function_, static_cast<tDevice*>(device_));
    device_->buildBusProperties();
    device_->registerBusProperties(status);
    ASSERT_TRUE(status.isSuccess());
    {
        // The device list's third record is refused.
        kal::sim::FailKernelCall refuse("registerProperty", 3);
        device_->registerDeviceProperties(status);
    }
    EXPECT_EQ(status.getCode(), -52003);
    // After the refusal every handle in the device list is null, including those registered before
    // the refused one.
    for (tProperty** p = device_->getDeviceProperties(); *p != nullptr; ++p) EXPECT_EQ((*p)->handle, nullptr);
    size_t liveDevice = kal::sim::liveProperties(tProperty::kScopeDevice, &function_->record).size();
    EXPECT_EQ(liveDevice, 0u);
    EXPECT_EQ(busProperties().size(), 12u);  // the link was never read
    // Removal unregisters the bus list and passes only null handles for the refused list; the
    // stand-in aborts on any second unregistration.
    kernel_.removeDevice(*function_);
    EXPECT_TRUE(busProperties().empty());
}

TEST_F(PciDevice, TextPropertiesWithoutTextRegisterOneByte) {
    add();
    auto device = kal::sim::liveProperties(tProperty::kScopeDevice, &function_->record);
    // Three device properties are registered. The empty serial number takes one byte for its
    // terminator, and the third is a 4-byte number, 7.
    ASSERT_EQ(device.size(), 3u);
    EXPECT_EQ(device[0].name, "serialNumber");
    EXPECT_EQ(device[0].size, 1u);
    EXPECT_EQ(device[2].size, 4u);
    EXPECT_EQ(number(device[2]), 7u);
}

}  // namespace
}  // namespace devicetest

namespace devicetest {
namespace {

// Fail each allocation of building and starting the PCI device in turn: a clear status every
// time, nothing leaked, until it succeeds.
TEST_F(PciDevice, AllocationFailuresWhileBuildingLeakNothing) {
    kal::sim::setPciTopology({{0, 0, 0x1C, 0, 3, 3}});
    // Each injection fails one allocation in turn, up to 49. The sweep stops at the first
    // injection that is never reached, when building needs fewer allocations.
    kzhtl_test::sweepInjection(kzhtl_test::Sweep().atMost(49), [&](const kzhtl_test::Injection& injection) {
        tStatus status;
        TestDevice* device = nullptr;
        bool met;
        {
            const kzhtl_test::Injected injected(injection);
            device = build(status);
            tEventDescriptor event{nullptr};
            // startBusDevice runs only when build returned a device, and allocates too.
            if (device != nullptr) device->startBusDevice(event, status);
            met = injected.met();
        }
        // When the injected failure was not reached, the device is complete, with the full slot
        // path. When it was reached, the status is -52000.
        if (!met) {
            EXPECT_TRUE(status.isSuccess());
            EXPECT_STREQ(device->getSlotPath(), "0000:00:E0:00");
        } else {
            EXPECT_EQ(status.getCode(), -52000);
        }
        delete device;
        return met;
    });
    kal::sim::setPciTopology({});
}

}  // namespace
}  // namespace devicetest

namespace devicetest {
namespace {

// The PCI device's services for other drivers of the family: this driver calls none of them.
using PciDeviceServices = DeviceFixture;

TEST_F(PciDeviceServices, TheDescriptionCopyIsAnAllocationOfItsOwn) {
    tStatus status;
    device_ = build(status);
    const int64_t live = kal::sim::liveAllocations();
    tPCIDescription* copy = device_->copyPCIDescription(status);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(kal::sim::liveAllocations(), live + 1);
    // The copy is byte for byte the description, in one new allocation, and its device pointer
    // leads back to the device.
    EXPECT_EQ(std::memcmp(copy, &device_->getPCIDescription(), sizeof(tPCIDescription)), 0);
    EXPECT_EQ(copy->device.device, device_);
    tPCIDevice::releasePCIDescription(copy);
    EXPECT_EQ(kal::sim::liveAllocations(), live);
    {
        kal::sim::FailAllocations fail(1);
        EXPECT_EQ(device_->copyPCIDescription(status), nullptr);
    }
    EXPECT_EQ(status.getCode(), -52000);
    // An error in the status allocates nothing.
    EXPECT_EQ(device_->copyPCIDescription(status), nullptr);
    EXPECT_EQ(kal::sim::liveAllocations(), live);
    tPCIDevice::releasePCIDescription(nullptr);
    delete device_;
}

TEST_F(PciDeviceServices, AnIORangeRecordHoldsItsAddress) {
    // The kernel reports two IO ranges beside the board's memory range.
    function_->record.bars[2] = {0xE000, 0x20, 1};
    function_->record.bars[4] = {0xE100, 0x40, 1};
    tStatus status;
    device_ = build(status);
    ASSERT_EQ(device_->getPCIDescription().ioRangeCount, 2u);
    const int64_t live = kal::sim::liveAllocations();
    tIORange* range = device_->createIORange(1, status);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->address, 0xE100u);
    EXPECT_EQ(kal::sim::liveAllocations(), live + 1);
    tPCIDevice::releaseIORange(range);
    EXPECT_EQ(kal::sim::liveAllocations(), live);

    struct Case {
        uint32_t index;
        bool failAllocation;
        int64_t code;
    };
    // Index 2 is past the two IO ranges, giving -52005. A failed allocation gives -52000.
    for (const Case& c : {Case{2, false, -52005}, Case{0, true, -52000}}) {
        tStatus failed;
        kal::sim::FailAllocations fail(c.failAllocation ? 1 : 0);
        EXPECT_EQ(device_->createIORange(c.index, failed), nullptr);
        EXPECT_EQ(failed.getCode(), c.code) << c.index;
    }
    EXPECT_EQ(kal::sim::liveAllocations(), live);
    delete device_;
}

TEST_F(PciDeviceServices, APhysicalSubRangeMapsIntoKernelSpaceInItsMode) {
    tStatus status;
    device_ = build(status);
    void* whole = device_->mapBAR(0, status, 0);
    ASSERT_TRUE(status.isSuccess());
    for (uint32_t mode : {0u, 1u, 2u}) {
        // The sub-range pointer is the whole mapping plus the offset, and it carries the requested
        // mode.
        void* part = device_->mapPhysicalRange(0, 0x8, 0x100, mode, status);
        ASSERT_TRUE(status.isSuccess()) << mode;
        EXPECT_EQ(part, static_cast<uint8_t*>(whole) + 0x8);
        EXPECT_EQ(kal::sim::mappingMode(part), mode);
        // Offset 0x8 inside a range that starts at 0x8 is BAR offset 0x10, so the log shows the
        // three writes in mode order.
        nKZKAL100_memoryWrite32(static_cast<uint8_t*>(part) + 0x8, 0x5A000000 | mode);
        device_->unmapBAR(part, mode);
    }
    EXPECT_EQ(board_.log().writesTo(0x10), (std::vector<uint64_t>{0x5A000000, 0x5A000001, 0x5A000002}));
    // The last bytes of the range, in mode 0.
    void* tail = device_->mapPhysicalRange(0, 0x3FFF0, 0x10, 0, status);
    EXPECT_EQ(tail, static_cast<uint8_t*>(whole) + 0x3FFF0);
    device_->unmapBAR(tail, 0);
    device_->unmapBAR(whole, 0);

    struct Case {
        const char* what;
        uint32_t index;
        uint64_t offset;
        uint64_t size;
        uint32_t mode;
        int64_t code;
    };
    // Each case fails the range check: 0x3FFF0 + 0x11 is one byte past 0x40000, a zero size is
    // refused, and a size near 2^64 wraps.
    const Case cases[] = {
        {"past the range", 0, 0x3FFF0, 0x11, 0, -52005},
        {"offset past the range", 0, 0x40001, 1, 0, -52005},
        {"a size that wraps", 0, 0x10, ~uint64_t{0}, 0, -52005},
        {"no bytes", 0, 0, 0, 0, -52005},
        {"no such range", 1, 0, 0x10, 0, -52005},
        {"no such mode", 0, 0, 0x10, 3, -52005},
    };
    for (const Case& c : cases) {
        tStatus refused;
        EXPECT_EQ(device_->mapPhysicalRange(c.index, c.offset, c.size, c.mode, refused), nullptr) << c.what;
        EXPECT_EQ(refused.getCode(), c.code) << c.what;
    }
    {
        kal::sim::FailKernelCall refuse("mapPhysicalToKernel");
        EXPECT_EQ(device_->mapPhysicalRange(0, 0, 0x10, 2, status), nullptr);
    }
    EXPECT_EQ(status.getCode(), -52000);
    // An error already in the status makes the call map nothing.
    EXPECT_EQ(device_->mapPhysicalRange(0, 0, 0x10, 0, status), nullptr) << "an error in the status maps nothing";
    EXPECT_EQ(kal::sim::liveMappings(board_), 0u);
    delete device_;
}

TEST_F(PciDeviceServices, AMemorySubRangeMapsIntoACallersMapping) {
    tStatus status;
    device_ = build(status);
    const uint64_t bar = function_->record.bars[0].address;
    kal::sim::UserMapRequest request;
    request.size = 0x2000;
    tUserMemoryMap map(nullptr, &request, 0);
    // Each call's size is checked against the caller's 0x2000 mapping, not against a running
    // total: 0x2000 and then 0x1000 both pass.
    device_->mapPhysicalRangeToUser(map, 0, 0x3000, 0x2000, 1, status);
    device_->mapPhysicalRangeToUser(map, 0, 0, 0x1000, 2, status);
    ASSERT_TRUE(status.isSuccess());
    ASSERT_EQ(request.physical.size(), 2u);
    EXPECT_EQ(request.physical[0].address, bar + 0x3000);
    EXPECT_EQ(request.physical[0].size, 0x2000u);
    EXPECT_EQ(request.physical[0].mode, 1u);
    // Mode 2 is recorded as mode 0 in the user mapping.
    EXPECT_EQ(request.physical[1].mode, 0u) << "the user mapping knows only cached and uncached";

    struct Case {
        const char* what;
        uint32_t index;
        uint64_t offset;
        uint64_t size;
        int64_t code;
    };
    // Offsets must be page aligned, and 0x3F000 + 0x2000 ends past 0x40000. A size of 0x3000
    // exceeds the caller's 0x2000 mapping.
    const Case cases[] = {
        {"not page aligned", 0, 0x10, 0x1000, -52005},
        {"past the range", 0, 0x3F000, 0x2000, -52005},
        {"no such range", 1, 0, 0x1000, -52005},
        {"more than the caller's mapping", 0, 0, 0x3000, -52005},
    };
    for (const Case& c : cases) {
        tStatus refused;
        device_->mapPhysicalRangeToUser(map, c.index, c.offset, c.size, 0, refused);
        EXPECT_EQ(refused.getCode(), c.code) << c.what;
    }
    // Refused calls add no physical records.
    EXPECT_EQ(request.physical.size(), 2u);
    delete device_;
}

int32_t gTrampolineCalls = 0;
void* gTrampolineDevice = nullptr;
int32_t recordingTrampoline(uint32_t interrupt, void* device) {
    ++gTrampolineCalls;
    gTrampolineDevice = device;
    // Claims only interrupt 11, the board's line.
    return interrupt == 11 ? 1 : 0;
}

TEST_F(PciDeviceServices, TheInterruptReservedWithTheCallersTrampoline) {
    tStatus status;
    device_ = build(status);
    device_->reserveInterruptWithTrampoline(recordingTrampoline, status, 0);
    ASSERT_TRUE(status.isSuccess());
    EXPECT_EQ(kal::sim::reservedInterrupts(11), 1u);
    EXPECT_TRUE(kal::sim::raiseInterrupt(11));
    EXPECT_EQ(gTrampolineCalls, 1);
    // The trampoline receives the device as its context pointer.
    EXPECT_EQ(gTrampolineDevice, device_);

    // One reservation at a time: a second would rewrite the record the kernel holds.
    Handler handler;
    tStatus second;
    device_->registerInterruptHandler(&handler, second, 0);
    // While the trampoline holds the reservation, both handler registrations give -52003.
    // Interrupts keep reaching the trampoline, and the handler is never called.
    EXPECT_EQ(second.getCode(), -52003);
    EXPECT_EQ(device_->registerLockedInterruptHandler(&handler, second = tStatus(), 0), nullptr);
    EXPECT_EQ(second.getCode(), -52003);
    EXPECT_TRUE(kal::sim::raiseInterrupt(11));
    EXPECT_EQ(gTrampolineCalls, 2);
    EXPECT_EQ(handler.calls, 0);

    device_->unregisterInterruptHandler();
    EXPECT_EQ(kal::sim::reservedInterrupts(11), 0u);
    // Only the first unregister relinquishes; a second relinquish would abort.
    device_->unregisterInterruptHandler();  // the stand-in aborts on a second relinquish

    tStatus none;
    device_->reserveInterruptWithTrampoline(nullptr, none, 0);
    // A null trampoline gives -52005 without reserving.
    EXPECT_EQ(none.getCode(), -52005);
    {
        kal::sim::FailKernelCall refuse("reserveInterrupt");
        device_->reserveInterruptWithTrampoline(recordingTrampoline, status, 0);
    }
    // A refused reservation gives a fatal status and reserves nothing.
    EXPECT_TRUE(status.isFatal());
    EXPECT_EQ(kal::sim::reservedInterrupts(11), 0u);
    // Refused, it left nothing behind: the device's own handler can be registered afterwards.
    device_->registerInterruptHandler(&handler, second = tStatus(), 0);
    EXPECT_TRUE(second.isSuccess());
    device_->unregisterInterruptHandler();
    delete device_;
}

}  // namespace
}  // namespace devicetest
