// Loads the driver, adds a simulated product board through the kernel's add-device callback
// (which starts it: the bring-up runs as far as the driver can take it), prints what the device
// published and how far it came, runs a script of requests when it has one (script.h), and
// unloads. The options and the script are one table (commandLine.cpp), which -h or --help prints.
// The script comes from the file, or from standard input with "-" or when standard input is not a
// terminal.
#include <cstdio>
#include <cstdlib>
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

// The calls of that name over every thread.
uint64_t countOf(const std::vector<kal::sim::RecordKernelCalls::Calls>& calls, const std::string& name) {
    uint64_t count = 0;
    for (const auto& c : calls)
        if (c.name == name) count += c.count;
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    // Only the driver's allocations and kernel calls are counted and failed, never this program's.
    kal::sim::HostCode host;
    kzvornsim::Settings settings;
    commandline::readOrExit(kzvornsim::kCommandLine, argc, argv, settings);
    const std::string& scriptName = settings.scriptName;
    std::FILE* script = nullptr;
    if (!scriptName.empty() && scriptName != "-") {
        script = kzvornsim::openScript(scriptName.c_str(), stderr);
        if (script == nullptr) return 1;
    } else if (!scriptName.empty() || isatty(STDIN_FILENO) == 0) {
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
    // The driver's calls of the kernel calls --kal-fail arms, at the load and from add device on: a
    // failure that never fired says why.
    const bool recordCalls = !settings.kernelCallFailures.empty();
    std::vector<kal::sim::RecordKernelCalls::Calls> callsAtLoad;
    std::optional<kal::sim::RecordKernelCalls> callsFromAddDevice;
    {
        kal::sim::Kernel kernel;
        int32_t loaded;
        {
            std::optional<kal::sim::RecordKernelCalls> record;
            if (recordCalls) record.emplace();
            loaded = kernel.load();
            if (recordCalls) callsAtLoad = record->calls();
        }
        if (loaded != 0) {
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
            if (recordCalls) callsFromAddDevice.emplace();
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
    if (recordCalls) {
        const std::vector<kal::sim::RecordKernelCalls::Calls> made = callsFromAddDevice->calls();
        for (const auto& failure : settings.kernelCallFailures) {
            if (failure.armed->failures() != 0) continue;
            // A call made at the load and never after is one --kal-fail should not offer.
            const uint64_t count = countOf(made, failure.name);
            std::fprintf(stderr, "kzvorn-sim: --kal-fail %s: no call failed: ", commandline::shown(failure.word).c_str());
            if (count == 0 && countOf(callsAtLoad, failure.name) != 0)
                std::fprintf(stderr, "the driver called %s only when it loaded, before add device, where the counts start\n",
                             failure.name.c_str());
            else
                std::fprintf(stderr, "the driver made %llu calls of it from add device on\n",
                             static_cast<unsigned long long>(count));
        }
    }
    if (script != nullptr && script != stdin) std::fclose(script);
    return result;
}
