// Loads the driver, adds a simulated product board through the kernel's add-device callback
// (which starts it: the bring-up runs as far as the driver can take it), prints what the device
// published and how far it came, runs a script of requests when it has one (script.h), and
// unloads. The options are one table (commandLine.cpp), which -h or --help prints. The script
// comes from the file, or from standard input with "-" or when standard input is not a terminal.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "board/product.h"
#include "device/tolvaneDevice.h"
#include "kal/sim/faults.h"
#include "kal/sim/harness.h"
#include "kal/sim/publication.h"
#include "commandLine.h"
#include "script.h"

using kzvorn_driver::nKZAPAL000::tProperty;

namespace {

void printProperties(const char* scope, tProperty** list) {
    for (; list != nullptr && *list != nullptr; ++list) {
        const tProperty& p = **list;
        if (p.type == tProperty::kTypeText) {
            std::printf("%s property %s = \"%s\"\n", scope, p.name, p.value.text != nullptr ? p.value.text : "");
        } else if (p.type == tProperty::kTypeBlock) {
            std::printf("%s property %s = (%llu bytes)\n", scope, p.name,
                        static_cast<unsigned long long>(p.value.number));
        } else if (p.type == tProperty::kTypeNumber32) {
            std::printf("%s property %s = %d\n", scope, p.name, static_cast<int32_t>(p.value.number));
        } else if (p.type == tProperty::kTypeNumber64) {
            std::printf("%s property %s = %lld\n", scope, p.name, static_cast<long long>(p.value.number));
        } else {
            std::printf("%s property %s = 0x%llX\n", scope, p.name, static_cast<unsigned long long>(p.value.number));
        }
    }
}

// One line per registry: its names in registration order as named access takes them, apart by tabs.
template <class Registry>
void printNames(const char* what, const Registry* registry) {
    if (registry == nullptr) return;
    std::string list;
    for (const std::string& name : kzvornsim::accessNames(*registry)) list += (list.empty() ? "" : "\t") + name;
    std::printf("%s: %s\n", what, list.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // Only the driver's allocations and kernel calls are counted and failed, never this program's.
    kal::sim::HostCode host;
    kzvornsim::Settings settings;
    switch (kzvornsim::parseCommandLine(argc, argv, settings, stderr)) {
    case kzvornsim::Parsed::kRefused:
        return 2;
    case kzvornsim::Parsed::kHelp:
        kzvornsim::printUsage(stdout, true);
        return 0;
    case kzvornsim::Parsed::kRun:
        break;
    }
    const char* const scriptName = settings.scriptName;
    std::FILE* script = nullptr;
    if (scriptName != nullptr && std::strcmp(scriptName, "-") != 0) {
        script = kzvornsim::openScript(scriptName, stderr);
        if (script == nullptr) return 1;
    } else if (scriptName != nullptr || isatty(STDIN_FILENO) == 0) {
        script = stdin;
    }

    board::Board board(board::productIdentity());
    // Nothing here shows the board's access log: a run need not keep every access.
    board.log().setEnabled(false);
    board.platform().msiGranted = settings.msi;
    board::ProductOptions options;
    settings.faults.apply(options);
    board::ProductBlocks blocks = board::installProduct(board, options);
    settings.faults.apply(blocks);
    for (const auto& [word, e] : settings.raised) blocks.nonIsolatedFpga.raiseError(e.block, e.id);
    int result = 0;
    {
        kal::sim::Kernel kernel;
        if (const int32_t loaded = kernel.load(); loaded != 0) {
            std::fprintf(stderr, "kzvorn-sim: the driver did not load: %s\n", kzvornsim::kernelCodeText(loaded).c_str());
            return 1;
        }
        kal::sim::PciFunction& function = kernel.plug(board);
        kzvorn_driver::TolvaneDevice::setBringUpPlan(settings.fakedBanner.empty() ? nullptr : &settings.plan);
        int32_t added;
        {
            // Add device and the bring-up it starts run on this thread; the script's requests
            // allocate freely. The kernel calls fail from here on, until the driver is unloaded.
            std::optional<kal::sim::FailAllocations> failAllocation;
            if (settings.failedAllocation != 0) failAllocation.emplace(settings.failedAllocation);
            for (auto& failure : settings.kernelCallFailures)
                failure.armed = std::make_unique<kal::sim::FailKernelCall>(failure.name, failure.nth, failure.count);
            added = kernel.addDevice(function);
            if (failAllocation.has_value() && !failAllocation->triggered())
                std::fprintf(stderr, "kzvorn-sim: --kal-fail-allocation %llu: add device made %llu allocations; none failed\n",
                             static_cast<unsigned long long>(settings.failedAllocation),
                             static_cast<unsigned long long>(failAllocation->counted()));
        }
        if (added != 0) {
            std::printf("add device: %s\n", kzvornsim::kernelCodeText(added).c_str());
            result = 1;
        } else {
            auto* device = static_cast<kzvorn_driver::TolvaneDevice*>(
                static_cast<kzvorn_driver::nKZAPAL000::tDevice*>(kernel.device(function)));
            for (const auto& interface : kal::sim::interfaces())
                if (interface.live) std::printf("interface %s\n", interface.name.c_str());
            printProperties("device", device->getDeviceProperties());
            printProperties("bus", device->getBusProperties());
            if (const kzvorn_driver::TolvaneHelper* helper = device->getHelper()) {
                printNames("register maps", helper->getARMDispatcher());
                printNames("device windows", helper->getDeviceWindowDispatcher());
                printNames("storage maps", helper->getStorageMapDispatcher());
            }
            const kzvorn_driver::SetupTracker& tracker = device->getSetupTracker();
            std::printf("reached level: %d (target %d), status: %s%s\n", tracker.reached, tracker.target,
                        kzvornsim::statusText(tracker.status.code).c_str(), settings.fakedBanner.c_str());
            if (script != nullptr && !kzvornsim::runScript(kernel, script, stdout, &blocks)) result = 1;
        }
    }  // removes the device and unloads the driver
    for (const auto& failure : settings.kernelCallFailures)
        if (failure.armed->failures() == 0)
            std::fprintf(stderr, "kzvorn-sim: --kal-fail %s: no call failed: the driver made fewer calls of it from add device on\n",
                         failure.word.c_str());
    if (script != nullptr && script != stdin) std::fclose(script);
    return result;
}
