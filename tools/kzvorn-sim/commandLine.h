// kzvorn-sim's command line: one table of options, from which the parsing, the usage and the help
// come; the script file it names; and the readers that say why they refuse a word.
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

namespace kzvornsim {

// What the options ask of a run.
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
    const char* scriptName = nullptr;
};

enum class Parsed { kRun, kHelp, kRefused };

// Reads argv into settings. A word it refuses (an unknown option, a value out of its range or
// form, an option given twice, a second script) is named on err with the reason: kRefused, for an
// exit status of 2. -h or --help: kHelp.
Parsed parseCommandLine(int argc, char** argv, Settings& settings, std::FILE* err);

// The one-line usage, and with `full` the options and the script's requests (--help).
void printUsage(std::FILE* out, bool full);

// The script file, open for reading; null, after saying why on err, when it is missing,
// unreadable or a directory.
std::FILE* openScript(const char* name, std::FILE* err);

// The numbers a value takes: low to high in steps of `step`.
struct Range {
    uint64_t low, high;
    uint64_t step = 1;
    bool hex = false;  // shown in hexadecimal
    // "LOW to HIGH", "at least LOW" without an upper bound, or each value ("1, 3, 5 or 7") in
    // steps or when there are two.
    std::string text() const;
};

// A number as parseNumber (script.h) reads one, within range; false, with why saying what it must
// be ("the level is 1 to 22"), for any other word.
bool readNumber(const std::string& word, const std::string& what, const Range& range, uint64_t& value,
                std::string& why);

// The pieces of text between separators, empty ones included ("a::b" gives "a", "", "b").
std::vector<std::string> split(const std::string& text, char separator);

// "a, b or c".
std::string alternatives(const std::vector<std::string>& words);

// The help's width, and the column its texts start at.
constexpr size_t kHelpWidth = 100;
constexpr size_t kHelpColumn = 32;
// Prints lead after `indent` spaces, then text from `column` on (after a space where lead reaches
// it), wrapped to the help's width with its further lines starting at `column`.
void printColumns(std::FILE* out, size_t indent, const std::string& lead, size_t column, const std::string& text);

}  // namespace kzvornsim
