/*
 * Reads kzvorn-sim's words into Settings through one table, kRows, whose rows pair an option or
 * the SCRIPT argument with a handler that checks its value and stores it, and sometimes with a
 * function that lists the choices. A handler that refuses fills the Refusal with why, and may set
 * its list so the choices print after the reason. The --kal-fail handlers check a name against the
 * simulated kernel layer's calls, leave out those the driver makes only at load, and refuse a call
 * named twice. --fake-from turns a range of setup levels into steps of the bring-up plan.
 * kCommandLine is built from the table, and openScript opens the file the SCRIPT row stored.
 */
#include "commandLine.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "kal/sim/debug.h"
#include "kal/sim/dma.h"
#include "kzsdbg/kzsdbg.h"
#include "script.h"

namespace kzvornsim {

namespace {

using commandline::Given;
using commandline::Refusal;

// Compares exactly with each load-only call's name, so a prefixed or differently cased spelling is
// not found; refusedKernelCall then explains such a spelling.
bool isLoadOnlyCall(const std::string& name) {
    for (const kal::sim::KernelCall call : kal::sim::kLoadOnlyCalls)
        if (name == kal::sim::nameOf(call)) return true;
    return false;
}

// The calls --kal-fail offers: every call the stand-in can fail but those the driver makes only
// when it loads, before add device, where the counts start.
std::vector<std::string> offeredKernelCalls() {
    std::vector<std::string> names;
    // Keeps kKernelCallNames' order, so the help and a refusal list the calls in the order that
    // table declares them.
    for (const char* call : kal::sim::kKernelCallNames)
        if (!isLoadOnlyCall(call)) names.push_back(call);
    return names;
}

std::string loadOnlyCalls() {
    std::vector<std::string> names;
    for (const kal::sim::KernelCall call : kal::sim::kLoadOnlyCalls) names.push_back(kal::sim::nameOf(call));
    // Joined as alternatives for the --kal-fail row's description, which names them as the calls
    // it refuses.
    return alternatives(names);
}

void listKernelCalls(std::FILE* out) {
    // Shared by the --kal-fail row's help and by a refused name, so both show the same offered
    // calls.
    printColumns(out, kHelpColumn, "", kHelpColumn, alternatives(offeredKernelCalls()));
}

// Why --kal-fail does not take the name. The stand-in fails calls by their exact names; a name in
// another case or with its nKZKAL prefix is one it never meets.
std::string refusedKernelCall(const std::string& name) {
    constexpr const char* kTheCalls = "; the calls --kal-fail can fail are:";
    std::string meant, correction;
    // The first underscore ends the prefix: "nKZKAL_NAME" gives NAME when NAME is a call.
    const size_t underscore = name.find('_');
    auto lower = [](std::string text) {
        for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    // failKernelCall comes here only after refusing the name, so a known call here is a load-only
    // one: correction stays empty and the load-only message below answers.
    if (kal::sim::isKernelCall(name)) {
        meant = name;
    } else if (name.rfind("nKZKAL", 0) == 0 && underscore != std::string::npos &&
               kal::sim::isKernelCall(name.substr(underscore + 1))) {
        // A prefixed load-only call also ends at the load-only message, and this correction goes
        // unused.
        meant = name.substr(underscore + 1);
        correction = "give the name without its nKZKAL prefix, " + meant;
    } else {
        // A case-insensitive match. With none, meant stays empty and the correction built below is
        // never returned.
        for (const char* call : kal::sim::kKernelCallNames)
            if (lower(call) == lower(name)) meant = call;
        correction = "the names are case-sensitive: " + meant;
    }
    // None of the three readings names a call.
    if (meant.empty()) return std::string("the stand-in fails no kernel call of that name") + kTheCalls;
    if (isLoadOnlyCall(meant))
        return "the driver calls " + meant + " only when it loads, before add device, where the counts start" +
               kTheCalls;
    return correction + kTheCalls;
}

// NAME[:NTH[:COUNT]]: the kernel call NAME fails from its NTH call on, COUNT times.
bool failKernelCall(Settings& settings, const std::string& text, Refusal& refusal) {
    const std::vector<std::string> pieces = split(text, ':');
    // NAME, NTH and COUNT at most: "A:1:2:3" is refused here.
    if (pieces.size() > 3) return false;
    if (!kal::sim::isKernelCall(pieces[0]) || isLoadOnlyCall(pieces[0])) {
        refusal = {refusedKernelCall(pieces[0]), listKernelCalls};
        return false;
    }
    // The defaults: "NAME" fails the first call once, "NAME:3" fails the third once, "NAME:3:2"
    // fails the third and fourth.
    uint64_t numbers[2] = {1, 1};
    const char* what[2] = {"the first call to fail, NTH,", "the number of calls to fail, COUNT,"};
    for (size_t i = 1; i < pieces.size(); ++i)
        if (!readNumber(pieces[i], what[i - 1], {1, UINT64_MAX}, numbers[i - 1], refusal.why)) return false;
    // A call is taken once by name, whatever its NTH and COUNT; the refusal quotes the word that
    // took it.
    for (const auto& earlier : settings.kernelCallFailures)
        if (earlier.name == pieces[0]) {
            refusal.why = "the call already fails by --kal-fail " + shown(earlier.word);
            return false;
        }
    // armed stays null here. main makes each FailKernelCall just before add device, where the
    // counts start.
    settings.kernelCallFailures.push_back({text, pieces[0], numbers[0], numbers[1], nullptr});
    return true;
}

// N or N-M, levels 1 to 22: the bring-up's steps of those levels become succeeding stand-ins, and
// with N alone the step after level 22 too. The two steps that complete no level stay real unless
// what they work on is faked: the disabled-error step level 5's controllers, the step after level
// 22 level 3's calibration records or level 11's controllers.
bool fakeLevels(Settings& settings, const std::string& text, Refusal& refusal) {
    // Without a dash, substr(0, npos) is the whole text, and last keeps kHighest.
    const size_t dash = text.find('-');
    uint64_t first = 0, last = kzvorn_shared::SetupLevel::kHighest;
    if (!readNumber(text.substr(0, dash), "the level", {1, kzvorn_shared::SetupLevel::kHighest}, first, refusal.why))
        return false;
    // last's range starts at first, so "9-7" is refused.
    if (dash != std::string::npos &&
        !readNumber(text.substr(dash + 1), "the last level", {first, kzvorn_shared::SetupLevel::kHighest}, last,
                    refusal.why))
        return false;
    for (const kzvorn_driver::BringUpStepRow& row : kzvorn_driver::kBringUpSteps) {
        // A row with kNoLevel is never in range; only the two cases below fake it.
        const bool inRange = row.level != kzvorn_driver::kNoLevel && row.level >= int64_t(first) && row.level <= int64_t(last);
        // Only the form N fakes the step after the highest level: "7" fakes it, "7-22" does not.
        const bool afterHighest = dash == std::string::npos && row.step == kzvorn_driver::kStepChargeBalanceOffset;
        auto faked = [&](uint64_t level) { return first <= level && level <= last; };
        // For example, "3-4" fakes the charge-balance offset step because level 3 is faked, but
        // not the disabled-errors step, which waits for level 5.
        const bool withoutItsObjects = (row.step == kzvorn_driver::kStepDisabledErrors && faked(5)) ||
                                       (row.step == kzvorn_driver::kStepChargeBalanceOffset && (faked(3) || faked(11)));
        if (inRange || afterHighest || withoutItsObjects)
            settings.plan.fake(row.step, kzvorn_driver::BringUpPlan::kSucceed);
    }
    // For example, "7" gives " (levels 7 to 22 faked, and the step after level 22)" and "7-9"
    // gives " (levels 7 to 9 faked)". main hands the plan to the device only when this banner is
    // not empty.
    settings.fakedBanner = " (levels " + std::to_string(first) + " to " + std::to_string(last) + " faked" +
                           (dash == std::string::npos ? ", and the step after level 22)" : ")");
    return true;
}

// The words --sgl-split takes, in the order a refusal lists them.
constexpr struct {
    const char* name;
    kal::sim::SGLSplit split;
} kSplits[] = {{"page", kal::sim::SGLSplit::Page}, {"runs", kal::sim::SGLSplit::Runs}, {"random", kal::sim::SGLSplit::Random}};

bool chooseSGLSplit(Settings&, const std::string& text, Refusal& refusal) {
    std::vector<std::string> names;
    for (const auto& choice : kSplits) {
        if (text == choice.name) {
            // Set at once while the command line is read; nothing is kept in Settings, which this
            // handler does not touch.
            kal::sim::setSGLSplit(choice.split);
            return true;
        }
        names.push_back(choice.name);
    }
    // By now the loop has gathered every name, so the refusal lists all three.
    refusal.why = "the split is " + alternatives(names);
    return false;
}

// The driver's debug print, its steps' trace with each status named as the script's lines name one
// ("bring-up: STEP: 0xBFFA467A (kStatusExternalPLLNotReady)").
void printDebugLine(const char* line) {
    const std::string text = line;
    // For example, "bring-up: STEP: -52010\n" prints as "bring-up: STEP: " followed by
    // statusText(-52010); any other line prints unchanged.
    for (const char* word : {kzvorn_driver::kBringUpTrace, kzvorn_driver::kTeardownTrace}) {
        const std::string lead = std::string(word) + ": ";
        // The status follows the last ": ", so a step's own text may hold ": ".
        const size_t colon = text.rfind(": ");
        // A colon below the lead's size means the only ": " is the lead's own, with no status
        // after it. A line without its newline is also left alone.
        if (text.rfind(lead, 0) != 0 || colon < lead.size() || text.back() != '\n') continue;
        // Takes the text between the ": " and the newline, excluding both.
        const std::string digits = text.substr(colon + 2, text.size() - colon - 3);
        char* end = nullptr;
        // Cleared so that a value outside long long's range shows up as ERANGE.
        errno = 0;
        const long long status = std::strtoll(digits.c_str(), &end, 10);
        // break, not continue: a traced line whose status is not a number is printed as it came,
        // without trying the other word.
        if (digits.empty() || *end != '\0' || errno != 0) break;
        std::fprintf(stderr, "%s%s\n", text.substr(0, colon + 2).c_str(), statusText(status).c_str());
        return;
    }
    std::fputs(line, stderr);
}

bool addFault(Settings& settings, const std::string& text, Refusal& refusal) {
    if (settings.faults.add(text, refusal.why)) return true;
    // Without "=", find gives npos and substr takes the whole text. The list of knobs shows only
    // for an unknown name; a known knob with a bad value gets the reason alone.
    if (!BoardFaults::isKnob(text.substr(0, text.find('=')))) refusal.list = BoardFaults::list;
    return false;
}

bool addRaise(Settings& settings, const std::string& text, Refusal& refusal) {
    BlockError error{};
    if (!readBlockError(text, error, refusal.why)) return false;
    // The same block and id given twice is refused, whatever words named them; the earlier word is
    // quoted.
    for (const auto& [word, earlier] : settings.raised)
        if (earlier.block == error.block && earlier.id == error.id) {
            refusal.why = "the source is already raised by --raise " + shown(word);
            return false;
        }
    // The word is kept so a later refusal can name it.
    settings.raised.emplace_back(text, error);
    return true;
}

bool failAllocation(Settings& settings, const std::string& text, Refusal& refusal) {
    // Starts at 1 because Settings takes 0 to mean no failing allocation.
    return readNumber(text, "the allocation's number", {1, UINT64_MAX}, settings.failedAllocation, refusal.why);
}

bool takeScript(Settings& settings, const std::string& word, Refusal& refusal) {
    if (word.empty()) {
        // An empty scriptName would mean standard input when it is not a terminal, so an empty
        // word is refused here rather than taken as that.
        refusal.why = "names no file: SCRIPT is a file, or - for standard input";
        return false;
    }
    settings.scriptName = word;
    return true;
}

const commandline::Row<Settings> kRows[] = {
    {"--debug", nullptr, nullptr, Given::kAtMostOnce,
     "echo the driver's debug print on standard error, among it a line for each step of the bring-up and the "
     "teardown with the step's status, named",
     [](Settings&, const std::string&, Refusal&) {
         // Echo and the printer go together, so each echoed line reaches printDebugLine.
         kal::sim::setDebugEcho(true);
         kal::sim::setDebugPrinter(printDebugLine);
         // Every level: the bring-up's trace lies below the driver's default threshold.
         kzsdbg_configuration.levelThreshold = 0;
         return true;
     }},
    commandline::helpRow<Settings>(),
    {"--msi", nullptr, nullptr, Given::kAtMostOnce, "the board offers a message-signalled interrupt",
     [](Settings& s, const std::string&, Refusal&) { return s.msi = true; }},
    {"--fault", nullptr, "NAME[=VALUE]", Given::kRepeatable, "set one of the board's fault knobs:", addFault,
     BoardFaults::list},
    {"--raise", nullptr, "BLOCK:ID", Given::kRepeatable,
     "error source ID of BLOCK (niso, iso, ch0 to ch3) turns active when the board starts", addRaise},
    {"--kal-fail", nullptr, "NAME[:NTH[:COUNT]]", Given::kRepeatable,
     "make the kernel-layer call NAME, one of those below, fail from its NTH call on, COUNT times (both 1 by "
     "default), counting the driver's calls from add device on; not " +
         loadOnlyCalls() + ", which the driver calls only when it loads",
     failKernelCall, listKernelCalls},
    {"--kal-fail-allocation", nullptr, "N", Given::kAtMostOnce,
     "the Nth allocation from add device on fails (N at least 1): watch what the failure does to the bring-up",
     failAllocation},
    {"--fake-from", nullptr, "N[-M]", Given::kAtMostOnce,
     "setup levels N to 22 (or to M; 1 to 22) and, without M, the step after level 22 succeed without building "
     "anything, so requests gated above the reached level can be tried; the summary says so",
     fakeLevels},
    {"--sgl-split", nullptr, "page|runs|random", Given::kAtMostOnce,
     "how the stand-in's IOMMU cuts a DMA mapping into bus segments: one per page (the default), runs of up to 16 "
     "pages, or random cuts at page boundaries",
     chooseSGLSplit},
    {"SCRIPT", nullptr, "SCRIPT | -", Given::kAtMostOnce,
     "the requests to send, one a line (listed below): the file, or standard input with - or when standard input is "
     "not a terminal",
     takeScript},
};

}  // namespace

// The help ends with printScriptRequests, which lists the script's requests after the options.
const commandline::CommandLine<Settings> kCommandLine = commandline::commandLine(
    "kzvorn-sim",
    "Loads the driver, adds a simulated board (the bring-up runs as far as the driver can take it), prints what "
    "the device published and the level it reached, sends the script's requests through a session on "
    "\"smu_kzvorn\", then removes the board and unloads. An option's value is the next word, or follows \"=\" in "
    "the same word (--fake-from=7); \"--\" ends the options. A word it refuses is named with the reason, and the "
    "run stops there with exit status 2.",
    kRows, nullptr, printScriptRequests);

std::FILE* openScript(const char* name, std::FILE* err) {
    // fopen for reading may succeed on a directory, so fstat below checks what was opened.
    std::FILE* script = std::fopen(name, "r");
    if (script == nullptr) {
        std::fprintf(err, "kzvorn-sim: cannot read %s: %s\n", shown(name).c_str(), std::strerror(errno));
        return nullptr;
    }
    struct stat status {};
    // When fstat itself fails, the file is returned as opened.
    if (fstat(fileno(script), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fprintf(err, "kzvorn-sim: %s is a directory, not a script\n", shown(name).c_str());
        // Closed before returning null, because the caller gets no handle to close.
        std::fclose(script);
        return nullptr;
    }
    return script;
}

}  // namespace kzvornsim
