// Writes a replacement subroutine package for a reset's record:
//
//   stowly-package WORDS OUT [--ids ID,...] [--without ID]... [--start INDEX=ADDRESS]...
//
// The words are the table below, which -h or --help prints.
#include <algorithm>
#include <string>
#include <vector>

#include "board/isolatedSequencers.h"
#include "tools/commandLine/commandLine.h"
#include "tools/stowly/outputFile.h"
#include "tools/stowly/stowlyData.h"

namespace {

using commandline::Given;
using commandline::Range;
using commandline::readNumber;
using commandline::Refusal;

// The command line's reading: the row handlers fill it word by word, check then reads the deferred
// texts against the final id list, and main builds the package from ids, wordCount, without and
// starts.
struct Package {
    // WORDS as given: its lowest value follows from the ids.
    std::string words;
    // Set by check from words, between ids.size() and kLargestWordCount.
    uint64_t wordCount = 0;
    stowly::Output out;
    // Empty: the built-in package's.
    std::vector<uint32_t> ids;
    // said is the option as typed, so that a later refusal can name the earlier word it clashes
    // with.
    struct Without {
        std::string said;
        uint32_t id;
    };
    std::vector<Without> without;
    // index stays text until check knows how many entries are left; entry is that index once read.
    struct Start {
        std::string said, index;
        uint32_t address;
        uint64_t entry = 0;
    };
    std::vector<Start> starts;
};

const Range kIds{0, UINT32_MAX, 1, true};
const Range kAddresses{0, UINT32_MAX, 1, true};
// Twice local RAM: room for a package larger than local RAM, which the driver must refuse.
constexpr uint64_t kLargestWordCount = 2 * board::IsolatedSequencers::kLocalRamWords;

// Splits the list on commas and appends the ids in the given order. For example "5,,7" is refused
// as "id 2 of the list is empty", and "5,7,5" is refused at the second 5.
bool takeIds(Package& package, const std::string& list, Refusal& refusal) {
    const std::vector<std::string> items = commandline::split(list, ',');
    for (size_t i = 0; i < items.size(); ++i) {
        uint64_t id = 0;
        if (items[i].empty()) {
            refusal.why = "id " + std::to_string(i + 1) + " of the list is empty";
            return false;
        }
        if (!readNumber(items[i], "an id", kIds, id, refusal.why)) {
            refusal.why = commandline::shown(items[i]) + ": " + refusal.why;
            return false;
        }
        if (std::find(package.ids.begin(), package.ids.end(), id) != package.ids.end()) {
            refusal.why = commandline::shown(items[i]) + ": in the list twice; an id tags one subroutine";
            return false;
        }
        package.ids.push_back(uint32_t(id));
    }
    return true;
}

// Only a repeated id is refused here; whether the id is in the list waits for check, since --ids
// may come after --without.
bool takeWithout(Package& package, const std::string& word, Refusal& refusal) {
    uint64_t id = 0;
    if (!readNumber(word, "the id ID", kIds, id, refusal.why)) return false;
    for (const Package::Without& earlier : package.without)
        if (earlier.id == id) {
            refusal.why = "left out already by " + earlier.said;
            return false;
        }
    package.without.push_back({"--without " + commandline::shown(word), uint32_t(id)});
    return true;
}

// INDEX=ADDRESS; the index is read once the entries are known.
bool takeStart(Package& package, const std::string& value, Refusal& refusal) {
    const std::vector<std::string> pieces = commandline::split(value, '=');
    uint64_t address = 0;
    // Anything but exactly one '=' is refused, so "3" and "3=4=5" both fail.
    if (pieces.size() != 2) return false;
    if (!readNumber(pieces[1], "the start address ADDRESS", kAddresses, address, refusal.why)) return false;
    package.starts.push_back({"--start " + commandline::shown(value), pieces[0], uint32_t(address)});
    return true;
}

// The words read against the ids: WORDS holds a tag word for each, --without names one of them,
// --start an entry left.
bool check(Package& package, std::string& word, Refusal& refusal) {
    // Noted before the list is filled, so that a refusal can say whether the built-in package or
    // --ids lacks the id.
    const bool builtIn = package.ids.empty();
    if (builtIn) package.ids = stowly::builtInSubroutineIds();
    word = commandline::shown(package.words);
    // The lowest count is one tag word per id: with the built-in 123 ids, WORDS 100 is refused and
    // 123 is the least taken.
    if (!readNumber(package.words, "the word count WORDS", {package.ids.size(), kLargestWordCount}, package.wordCount,
                    refusal.why)) {
        refusal.why += ", a tag word for each of the " + std::to_string(package.ids.size()) + " ids at least";
        return false;
    }
    for (const Package::Without& without : package.without) {
        // Each id here is in the list, and takeWithout refused repeats, so each removes a distinct
        // entry and the subtraction below cannot wrap.
        if (std::find(package.ids.begin(), package.ids.end(), without.id) != package.ids.end()) continue;
        word = without.said;
        refusal.why = builtIn ? "the built-in package has no such id" : "--ids names no such id";
        return false;
    }
    const uint64_t entries = package.ids.size() - package.without.size();
    for (Package::Start& start : package.starts) {
        word = start.said;
        // With every entry left out there is no index to give, so any --start is refused.
        if (entries == 0) {
            refusal.why = "--without leaves no entry";
            return false;
        }
        // Indexes count the entries left after --without: 123 ids with 3 left out give 0 to 119.
        if (!readNumber(start.index, "the entry INDEX", {0, entries - 1}, start.entry, refusal.why)) return false;
        // Only the starts before this one are compared, so a repeated index is refused at its
        // second use, naming the first.
        for (const Package::Start& earlier : package.starts) {
            if (&earlier == &start) break;
            if (earlier.entry != start.entry) continue;
            refusal.why = "the entry's start is given already by " + earlier.said;
            return false;
        }
    }
    return true;
}

const commandline::Row<Package> kRows[] = {
    {"WORDS", nullptr, nullptr, Given::kRequired,
     "the package's length in 64-bit words, a tag word for each id at least and at most " +
         std::to_string(kLargestWordCount) + "; the built-in package has " +
         std::to_string(stowly::kSubroutinePackageWordCount) + " and local RAM holds " +
         std::to_string(board::IsolatedSequencers::kLocalRamWords),
     [](Package& package, const std::string& word, Refusal&) {
         package.words = word;
         // Kept as text: its lower bound depends on --ids, which may come later on the line.
         return true;
     }},
    stowly::outputRow<Package>(),
    {"--ids", nullptr, "ID,...", Given::kAtMostOnce,
     "one subroutine for each id (" + kIds.text() + ", each once), in that order; by default the " +
         std::to_string(stowly::kSubroutinePackageEntryCount) + " of the built-in package",
     takeIds},
    {"--without", nullptr, "ID", Given::kRepeatable, "leave the id's entry out of the tables, its subroutine in place",
     takeWithout},
    {"--start", nullptr, "INDEX=ADDRESS", Given::kRepeatable,
     "give entry INDEX of the tables (counted after --without) the start address ADDRESS (" + kAddresses.text() +
         "; the driver refuses one outside local RAM)",
     takeStart},
    commandline::helpRow<Package>(),
};

// check is passed as the step that reads the deferred texts against the final id list.
const commandline::CommandLine<Package> kCommandLine = commandline::commandLine(
    "stowly-package",
    "Writes a replacement sequencer subroutine package for kzvorn-sim's `reset N package=FILE`: WORDS words "
    "holding one subroutine per id, each starting with its tag word, and the tables of ids and start addresses. "
    "OUT is written whole, or left as it was when the package cannot be written. A word it refuses is named with "
    "the reason, and nothing is written then (exit status 2).",
    kRows, check);

}  // namespace

// readOrExit returns only when every word was taken. Each left-out id loses its entry in both
// tables while its subroutine's words stay in place, then each --start overwrites one start
// address.
int main(int argc, char** argv) {
    Package given;
    commandline::readOrExit(kCommandLine, argc, argv, given);
    return stowly::writeOutput(kCommandLine.program, given.out, [&] {
        stowly::SubroutinePackageData package = stowly::buildSubroutinePackage(given.ids, given.wordCount);
        for (const Package::Without& without : given.without) {
            // check has made sure the id is present, and ids and startAddresses share one index,
            // so the same entry is erased from both.
            const auto entry = std::find(package.ids.begin(), package.ids.end(), without.id) - package.ids.begin();
            package.ids.erase(package.ids.begin() + entry);
            package.startAddresses.erase(package.startAddresses.begin() + entry);
        }
        // Applied after the erasures, so start.entry counts the entries left, as check's range
        // did.
        for (const Package::Start& start : given.starts) package.startAddresses[start.entry] = start.address;
        return stowly::packageFile(package);
    });
}
