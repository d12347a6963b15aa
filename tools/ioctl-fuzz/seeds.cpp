// Writes seed inputs for a fuzz target into a corpus directory: sessions whose requests add
// buffers to streams, start them, grant credits, clear and stop them, so that the fuzzer begins
// with live streams under its mutations instead of having to find a valid transfer record first.
//
//     kzvorn-fuzz-seeds TARGET FOLDER
//
// The words are the table below, which -h or --help prints.
#include <string>
#include <vector>

#include "fuzzing.h"
#include "kzapalcodegen/ioctlRecords.h"
#include "tools/commandLine/commandLine.h"
#include "tools/stowly/outputFile.h"

namespace {

using namespace kzvorn_driver;
using Bytes = std::vector<uint8_t>;

// A buffer in the caller's scratch memory, clear of the registered names at its start.
constexpr uint32_t kBufferOffset = 2048;
constexpr uint64_t kBufferSize = 1024;
// The transfer records' address slot (bytes 8 to 15).
constexpr uint8_t kAddressSlot = 1u << 1;

template <class tRecord>
Bytes request(const char* name, const tRecord& record, uint8_t slots = 0) {
    return fuzzing::encodeRequest(name, &record, sizeof record, slots, kBufferOffset);
}

// One stream's life in requests, leaving it running when `leaveRunning`.
std::vector<Bytes> streamRequests(uint32_t stream, bool leaveRunning) {
    std::vector<Bytes> requests;
    if (stream % 2 == 0)
        requests.push_back(request("quolinTools_addTransferFromDevice",
                                   tTransferFromDeviceRecord{stream, 0, 0, kBufferSize, 0, 0}, kAddressSlot));
    else
        requests.push_back(request("quolinTools_addTransferToDevice",
                                   tTransferToDeviceRecord{stream, 1, 0, kBufferSize, 3, 0}, kAddressSlot));
    requests.push_back(request("quolinTools_startDMA", tStartDMARecord{stream, 1, {}, 0}));
    requests.push_back(request("quolinTools_writeStreamAdditiveTransferCount", tStreamCountRecord{stream, 4096, 0}));
    requests.push_back(request("quolinTools_getTransferCount", tStreamRecord{stream, 0}));
    requests.push_back(request("quolinTools_clearApplicationFIFO", tStreamRecord{stream, 0}));
    requests.push_back(request("quolinTools_clearTransfers", tStreamRecord{stream, 0}));
    if (leaveRunning) return requests;
    requests.push_back(request("quolinTools_stopDMA", tStreamRecord{stream, 0}));
    requests.push_back(request("quolinTools_clearTransfers", tStreamRecord{stream, 0}));
    return requests;
}

// The ioctl target: one session of the instrument's interface, its requests in turn.
Bytes ioctlSeed(uint32_t stream, bool leaveRunning) {
    Bytes input = {0};
    for (const Bytes& r : streamRequests(stream, leaveRunning)) input.insert(input.end(), r.begin(), r.end());
    return input;
}

// The sessions target: session 0 runs the stream; session 1, opened beside it, resets the device
// to the highest level while the stream may still run; then the removal.
Bytes sessionsSeed(uint32_t stream, bool leaveRunning) {
    constexpr uint8_t kOpenSession0 = 0x00, kRequestOfSession0 = 0x02, kOpenSession1 = 0x08, kResetBySession1 = 0x0C;
    Bytes input = {kOpenSession0};
    for (const Bytes& r : streamRequests(stream, leaveRunning)) {
        input.push_back(kRequestOfSession0);
        input.insert(input.end(), r.begin(), r.end());
    }
    input.insert(input.end(), {kOpenSession1, kResetBySession1, 22});
    return input;
}

// The fuzz targets and their seeds, a session's input from one stream's requests.
constexpr struct {
    const char* name;
    Bytes (*seed)(uint32_t stream, bool leaveRunning);
} kTargets[] = {{"ioctl", ioctlSeed}, {"sessions", sessionsSeed}};

struct Seeds {
    Bytes (*seed)(uint32_t, bool) = nullptr;
    std::string folder;
};

std::vector<std::string> targetNames() {
    std::vector<std::string> names;
    for (const auto& target : kTargets) names.push_back(target.name);
    return names;
}

bool chooseTarget(Seeds& seeds, const std::string& word, commandline::Refusal& refusal) {
    for (const auto& target : kTargets)
        if (word == target.name) {
            seeds.seed = target.seed;
            return true;
        }
    refusal.why = "the fuzz target TARGET is " + commandline::alternatives(targetNames());
    return false;
}

const commandline::Row<Seeds> kRows[] = {
    {"TARGET", nullptr, nullptr, commandline::Given::kRequired,
     "the fuzz target whose inputs to write, " + commandline::alternatives(targetNames()) + " (kzvorn-TARGET-fuzz)",
     chooseTarget},
    stowly::folderRow<Seeds>("FOLDER", "the corpus folder to write them in"),
    commandline::helpRow<Seeds>(),
};

const commandline::CommandLine<Seeds> kCommandLine = commandline::commandLine(
    "kzvorn-fuzz-seeds",
    "Writes a fuzz target's seed inputs, seed-streamS-running and seed-streamS-stopped for streams 0 and 1, into "
    "its corpus folder: sessions that add buffers to a stream, start it, grant credits, clear it and stop it or leave "
    "it running. The seeds are written whole, or none when one cannot be written (exit status 1); a symbolic link in "
    "a seed's place is followed, and the file it names written; other files in the folder are left as they are. A word it refuses is named with the reason, and nothing is written then (exit "
    "status 2).",
    kRows);

}  // namespace

int main(int argc, char** argv) {
    Seeds seeds;
    commandline::readOrExit(kCommandLine, argc, argv, seeds);
    return stowly::writeOutputs(kCommandLine.program, commandline::shown(seeds.folder), [&] {
        std::vector<stowly::WholeFile> files;
        for (uint32_t stream : {0u, 1u})
            for (bool leaveRunning : {false, true}) {
                const std::string path = stowly::inFolder(
                    seeds.folder, "seed-stream" + std::to_string(stream) + (leaveRunning ? "-running" : "-stopped"));
                files.push_back({commandline::shown(path), path, seeds.seed(stream, leaveRunning)});
            }
        return files;
    });
}
