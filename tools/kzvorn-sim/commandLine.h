// kzvorn-sim's command line: one table of options and the script argument (tools/commandLine),
// from which the reading, the refusals, the usage and the help come; and the script file it names.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "boardCommands.h"
#include "boardFaults.h"
#include "device/bringUpPlan.h"
#include "kal/sim/faults.h"
#include "tools/commandLine/commandLine.h"

namespace kzvornsim {

// The readers every word of kzvorn-sim goes through, the script's and the board's too.
using commandline::alternatives;
using commandline::kHelpColumn;
using commandline::parseNumber;
using commandline::printColumns;
using commandline::Range;
using commandline::shown;
using commandline::readNumber;
using commandline::split;
using commandline::writtenAsNumber;

// What the command line asks of a run.
struct Settings {
    BoardFaults faults;
    bool msi = false;
    // The device keeps it: it outlives the device.
    kzvorn_driver::BringUpPlan plan;
    // Set with the faked levels; the summary line ends with it.
    std::string fakedBanner;
    // Each with the word that asked for it.
    std::vector<std::pair<std::string, BlockError>> raised;
    // --kal-fail NAME[:NTH[:COUNT]]: armed where the driver's calls are counted from, at add device,
    // and until the driver is unloaded.
    struct KernelCallFailure {
        std::string word;
        std::string name;
        uint64_t nth, count;
        std::unique_ptr<kal::sim::FailKernelCall> armed;
    };
    std::vector<KernelCallFailure> kernelCallFailures;
    uint64_t failedAllocation = 0;  // 0: none
    // The file, "-" for standard input; empty: standard input when it is not a terminal.
    std::string scriptName;
};

// The table: -h or --help prints its help, a word it refuses is named with the reason (exit
// status 2).
extern const commandline::CommandLine<Settings> kCommandLine;

// The script file, open for reading; null, after saying why on err, when it is missing,
// unreadable or a directory.
std::FILE* openScript(const char* name, std::FILE* err);

}  // namespace kzvornsim
