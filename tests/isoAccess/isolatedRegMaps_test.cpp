// The level-8 object on the board: what it registers, which port each map reaches, the custom-image
// announcement, its teardown, and its build failures.
#include <gtest/gtest.h>

#include <string>

#include "device/isolatedRegMaps.h"
#include "kal/sim/faults.h"
#include "kzapal/protons/statusCodes.h"
#include "kzhtl/failures.h"
#include "kzvorn_regMaps/fixture.h"

namespace {

using kzvorn_driver::IsolatedRegMaps;
using nKZAPALS100::tStatus;

std::string channelName(unsigned c) {
    return "TolvaneIsoFpgaRegMap_TolvaneIsoChannel" + std::to_string(c) + "_TolvaneIsoChannelRegMap";
}

// Fixture adding, to the board, a top-level register map over its block and empty checker, map and
// window registries; each test builds IsolatedRegMaps into these registries and then queries them
// by name.
struct Level8 : kzmaps::NisoBoard {
    kzvorn_regmaps::tTolvaneNisoFpgaRegMap niso{&block, st, 0, 0, 0xFFFFFFFF};
    kdut::HardwareStateCheckerComposite checkers;
    armki::ARMDispatcher registry;
    devicewindow::DeviceWindowDispatcher windows;

    // A name counts as registered when the suffixed lookup returns a non-null map; the lookup's
    // status is thrown away.
    bool registered(const std::string& name) { return map(name) != nullptr; }
    bool windowRegistered() {
        devicewindow::DeviceWindow* window = nullptr;
        tStatus s;
        // When nothing is registered under the window name, the out pointer stays null.
        windows.getRegistration(IsolatedRegMaps::kWindowName, window, s, nullptr);
        return window != nullptr;
    }
    arm::DynamicAccessInterfaceBase<tStatus>* map(const std::string& name) {
        arm::DynamicAccessInterfaceBase<tStatus>* found = nullptr;
        tStatus s;
        // Registry keys carry this fixed version suffix, so a lookup by the plain name would never
        // match.
        registry.getRegistration((name + "_Ver1.5.0f22090707").c_str(), found, s, nullptr);
        return found;
    }
    board::IsolatedLink& link() { return fpga().isolatedLink(); }
};

TEST_F(Level8, RegistersTheMapsAndTheWindowAndGivesChannelsZeroToThreeTheirPorts) {
    {
        // False selects the built-in image, so the constructor must write nothing through the
        // link.
        IsolatedRegMaps level(niso, registry, windows, checkers, false, st);
        ASSERT_EQ(st.code, 0);
        EXPECT_TRUE(link().log().empty()) << "the built-in image: nothing written";
        EXPECT_TRUE(registered("TolvaneIsoFpgaRegMap"));
        // All seven channel maps are registered, though only channels 0 to 3 are reachable through
        // getChannelMap.
        for (unsigned c = 0; c < 7; ++c) EXPECT_TRUE(registered(channelName(c))) << c;
        EXPECT_EQ(channelName(6).size(), 63u);
        EXPECT_TRUE(windowRegistered());
        // Channel register 0x1FF by name: channel 2 through port 2, channel 5 through port 4.
        map(channelName(2))->write(0x80C84A1D, 0x22, true, st, 0);
        // Channel 5 has no port of its own in the expected log: its write goes through port 4, at
        // a different address.
        map(channelName(5))->write(0x80C84A1D, 0x55, true, st, 0);
        map(channelName(0))->write(0x80C84A1D, 0x77, true, st, 0);
        uint64_t back = 0;
        map(channelName(0))->read(0x80C84A1D, back, st, 0);
        EXPECT_EQ(back, 0x77u);
        map("TolvaneIsoFpgaRegMap")->read(0x80271A89, back, st, 0);
        EXPECT_EQ(back, kzmaps::kNisoSignature + 1);
        EXPECT_EQ(st.code, 0);
        // Channel 0's write and read-back both use port 0; the top map's read goes through port 4
        // at address 0 and returns the signature plus one.
        const std::vector<board::PortAccess> expected = {{2, true, 0x15FF, 0x22},
                                                         {4, true, 0x1BFF, 0x55},
                                                         {0, true, 0x11FF, 0x77},
                                                         {0, false, 0x11FF, 0x77},
                                                         {4, false, 0x0000, kzmaps::kNisoSignature + 1}};
        EXPECT_EQ(link().log(), expected);
        // getChannelMap hands back the top map's own channel maps for 0 to 3 and null from index
        // 4.
        for (unsigned c = 0; c < 4; ++c) EXPECT_EQ(level.getChannelMap(c), level.getIsoFpgaMap().channelMap(c));
        EXPECT_EQ(level.getChannelMap(4), nullptr);
        // Both logs are cleared here, so after the scope ends seen() holds only the teardown's
        // accesses.
        link().clearLog();
        board.log().clear();
    }
    EXPECT_TRUE(seen().empty()) << "the teardown touches no register";
    EXPECT_FALSE(registered("TolvaneIsoFpgaRegMap"));
    for (unsigned c = 0; c < 7; ++c) EXPECT_FALSE(registered(channelName(c))) << c;
    EXPECT_FALSE(windowRegistered());
}

TEST_F(Level8, AReplacementImageIsAnnouncedOnceThroughPortFour) {
    // True announces a replacement image: one write through port 4, and the config register's
    // shadow stays 0.
    IsolatedRegMaps level(niso, registry, windows, checkers, true, st);
    EXPECT_EQ(st.code, 0);
    EXPECT_EQ(link().log(), (std::vector<board::PortAccess>{{4, true, 0x08, 0x80000000}}));
    EXPECT_EQ(level.getIsoFpgaMap().IsoFpgaConfigReg().getShadow(), 0u);
}

TEST_F(Level8, AnIncomingErrorBuildsEmptyMembersAndTheTeardownStillRuns) {
    tStatus failed;
    KZ_SET_CODE(failed, -52010);
    const int64_t live = kal::sim::liveAllocations();
    {
        // A status that already carries an error makes the constructor skip its work: the code is
        // kept, no channel map is built, nothing is registered and no port is touched, yet the
        // destructor still runs and every allocation is released.
        IsolatedRegMaps level(niso, registry, windows, checkers, true, failed);
        EXPECT_EQ(failed.code, -52010);
        EXPECT_EQ(level.getIsoFpgaMap().channelMap(0), nullptr);
        EXPECT_FALSE(registered("TolvaneIsoFpgaRegMap"));
        EXPECT_TRUE(link().log().empty());
    }
    EXPECT_EQ(kal::sim::liveAllocations(), live);
}

// One allocation after another fails: a clear status and, once the registries are gone, nothing
// leaked; a failure at channel map k leaves maps 0 to k-1 and registers nothing.
TEST_F(Level8, EveryAllocationFailureEndsCleanly) {
    // Set once some failure stopped after channel map 2 but before map 3, showing the sweep
    // reached the middle of channel construction.
    bool stoppedAtThree = false;
    kzhtl_test::sweepInjection(kzhtl_test::Sweep().atMost(198), [&](const kzhtl_test::Injection& injection) {
        tStatus status;
        auto* ownRegistry = new armki::ARMDispatcher();
        auto* ownWindows = new devicewindow::DeviceWindowDispatcher();
        // Raw storage plus placement new keeps the object inspectable after a failed construction;
        // it is destroyed and freed by hand below.
        auto* level = static_cast<IsolatedRegMaps*>(::operator new(sizeof(IsolatedRegMaps)));
        bool met;
        {
            // The injection is live only while the constructor runs, so inspection and teardown
            // are not affected.
            const kzhtl_test::Injected injected(injection);
            new (level) IsolatedRegMaps(niso, *ownRegistry, *ownWindows, checkers, false, status);
            met = injected.met();
        }
        kzvorn_regmaps::tTolvaneIsoFpgaRegMap& map = level->getIsoFpgaMap();
        const bool built = status.isSuccess();
        // The build fails exactly when the injected failure was reached.
        EXPECT_EQ(built, !met);
        if (!built) {
            EXPECT_EQ(status.code, nKZAPALS100::kStatusMemoryFull);
            // With the last channel map missing, the registry must be empty, and the missing maps
            // must form a tail: a null at c forces a null at c+1.
            if (map.channelMap(6) == nullptr) {
                kzhtl::String names;
                tStatus listed;
                ownRegistry->getRegistrationList(names, listed);
                EXPECT_TRUE(names.empty());
                for (unsigned c = 0; c + 1 < 7; ++c) {
                    if (map.channelMap(c) == nullptr) {
                        EXPECT_EQ(map.channelMap(c + 1), nullptr);
                    }
                }
            }
            stoppedAtThree = stoppedAtThree || (map.channelMap(2) != nullptr && map.channelMap(3) == nullptr);
        }
        // The object is destroyed before the registries it unregisters from are deleted.
        level->~IsolatedRegMaps();
        ::operator delete(level);
        delete ownRegistry;
        delete ownWindows;
        return met;
    });
    EXPECT_TRUE(stoppedAtThree);
}

TEST_F(Level8, ARefusedPortLockIsOutOfMemory) {
    tStatus status;
    {
        // The third createMutex call is refused; the build reports memory full and registers
        // nothing.
        kal::sim::FailKernelCall refuse("createMutex", 3);
        IsolatedRegMaps level(niso, registry, windows, checkers, false, status);
        EXPECT_EQ(status.code, nKZAPALS100::kStatusMemoryFull);
        EXPECT_FALSE(registered("TolvaneIsoFpgaRegMap"));
    }
}

}  // namespace
