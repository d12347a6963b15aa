#include "commandLine.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <sys/stat.h>

#include "kal/sim/debug.h"
#include "kal/sim/dma.h"
#include "kzsdbg/kzsdbg.h"
#include "script.h"

namespace kzvornsim {

namespace {

// Why an option's value was refused, and what to list after the reason. Without a reason: the
// value is not of the option's form.
struct Refusal {
    std::string why;
    void (*list)(std::FILE*) = nullptr;
};

std::string numberText(uint64_t value, bool hex) {
    char text[24];
    std::snprintf(text, sizeof text, hex && value != 0 ? "0x%llX" : "%llu", static_cast<unsigned long long>(value));
    return text;
}

void listKernelCalls(std::FILE* out) {
    std::vector<std::string> names(std::begin(kal::sim::kKernelCallNames), std::end(kal::sim::kKernelCallNames));
    printColumns(out, kHelpColumn, "", kHelpColumn, alternatives(names));
}

// The stand-in fails calls by their exact names; a name in another case or with its nKZKAL prefix
// is one it never meets.
std::string unknownKernelCall(const std::string& name) {
    constexpr const char* kTheCalls = "; the calls the stand-in can fail are:";
    const size_t underscore = name.find('_');
    if (name.rfind("nKZKAL", 0) == 0 && underscore != std::string::npos &&
        kal::sim::isKernelCall(name.substr(underscore + 1)))
        return "give the name without its nKZKAL prefix, " + name.substr(underscore + 1) + kTheCalls;
    auto lower = [](std::string text) {
        for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    for (const char* call : kal::sim::kKernelCallNames)
        if (lower(call) == lower(name)) return std::string("the names are case-sensitive: ") + call + kTheCalls;
    return std::string("the stand-in fails no kernel call of that name") + kTheCalls;
}

// NAME[:NTH[:COUNT]]: the kernel call NAME fails from its NTH call on, COUNT times.
bool failKernelCall(Settings& settings, const std::string& text, Refusal& refusal) {
    const std::vector<std::string> pieces = split(text, ':');
    if (pieces.size() > 3) return false;
    if (!kal::sim::isKernelCall(pieces[0])) {
        refusal = {unknownKernelCall(pieces[0]), listKernelCalls};
        return false;
    }
    uint64_t numbers[2] = {1, 1};
    const char* what[2] = {"the first call to fail, NTH,", "the number of calls to fail, COUNT,"};
    for (size_t i = 1; i < pieces.size(); ++i)
        if (!readNumber(pieces[i], what[i - 1], {1, UINT64_MAX}, numbers[i - 1], refusal.why)) return false;
    for (const auto& earlier : settings.kernelCallFailures)
        if (earlier.name == pieces[0]) {
            refusal.why = "the call already fails by --kal-fail " + earlier.word;
            return false;
        }
    settings.kernelCallFailures.push_back({text, pieces[0], numbers[0], numbers[1], nullptr});
    return true;
}

// N or N-M, levels 1 to 22: the bring-up's steps of those levels become succeeding stand-ins, and
// with N alone the step after level 22 too. The two steps that complete no level stay real unless
// what they work on is faked: the disabled-error step level 5's controllers, the step after level
// 22 level 3's calibration records or level 11's controllers.
bool fakeLevels(Settings& settings, const std::string& text, Refusal& refusal) {
    const size_t dash = text.find('-');
    uint64_t first = 0, last = kzvorn_shared::SetupLevel::kHighest;
    if (!readNumber(text.substr(0, dash), "the level", {1, kzvorn_shared::SetupLevel::kHighest}, first, refusal.why))
        return false;
    if (dash != std::string::npos &&
        !readNumber(text.substr(dash + 1), "the last level", {first, kzvorn_shared::SetupLevel::kHighest}, last,
                    refusal.why))
        return false;
    for (const kzvorn_driver::BringUpStepRow& row : kzvorn_driver::kBringUpSteps) {
        const bool inRange = row.level != kzvorn_driver::kNoLevel && row.level >= int64_t(first) && row.level <= int64_t(last);
        const bool afterHighest = dash == std::string::npos && row.step == kzvorn_driver::kStepChargeBalanceOffset;
        auto faked = [&](uint64_t level) { return first <= level && level <= last; };
        const bool withoutItsObjects = (row.step == kzvorn_driver::kStepDisabledErrors && faked(5)) ||
                                       (row.step == kzvorn_driver::kStepChargeBalanceOffset && (faked(3) || faked(11)));
        if (inRange || afterHighest || withoutItsObjects)
            settings.plan.fake(row.step, kzvorn_driver::BringUpPlan::kSucceed);
    }
    settings.fakedBanner = " (levels " + std::to_string(first) + " to " + std::to_string(last) + " faked" +
                           (dash == std::string::npos ? ", and the step after level 22)" : ")");
    return true;
}

constexpr struct {
    const char* name;
    kal::sim::SGLSplit split;
} kSplits[] = {{"page", kal::sim::SGLSplit::Page}, {"runs", kal::sim::SGLSplit::Runs}, {"random", kal::sim::SGLSplit::Random}};

bool chooseSGLSplit(Settings&, const std::string& text, Refusal& refusal) {
    std::vector<std::string> names;
    for (const auto& choice : kSplits) {
        if (text == choice.name) {
            kal::sim::setSGLSplit(choice.split);
            return true;
        }
        names.push_back(choice.name);
    }
    refusal.why = "the split is " + alternatives(names);
    return false;
}

// The driver's debug print, its steps' trace with each status named as the script's lines name one
// ("bring-up: STEP: 0xBFFA467A (kStatusExternalPLLNotReady)").
void printDebugLine(const char* line) {
    const std::string text = line;
    for (const char* word : {kzvorn_driver::kBringUpTrace, kzvorn_driver::kTeardownTrace}) {
        const std::string lead = std::string(word) + ": ";
        const size_t colon = text.rfind(": ");
        if (text.rfind(lead, 0) != 0 || colon < lead.size() || text.back() != '\n') continue;
        const std::string digits = text.substr(colon + 2, text.size() - colon - 3);
        char* end = nullptr;
        errno = 0;
        const long long status = std::strtoll(digits.c_str(), &end, 10);
        if (digits.empty() || *end != '\0' || errno != 0) break;
        std::fprintf(stderr, "%s%s\n", text.substr(0, colon + 2).c_str(), statusText(status).c_str());
        return;
    }
    std::fputs(line, stderr);
}

bool addFault(Settings& settings, const std::string& text, Refusal& refusal) {
    if (settings.faults.add(text, refusal.why)) return true;
    if (!BoardFaults::isKnob(text.substr(0, text.find('=')))) refusal.list = BoardFaults::list;
    return false;
}

bool addRaise(Settings& settings, const std::string& text, Refusal& refusal) {
    BlockError error{};
    if (!readBlockError(text, error, refusal.why)) return false;
    for (const auto& [word, earlier] : settings.raised)
        if (earlier.block == error.block && earlier.id == error.id) {
            refusal.why = "the source is already raised by --raise " + word;
            return false;
        }
    settings.raised.emplace_back(text, error);
    return true;
}

bool failAllocation(Settings& settings, const std::string& text, Refusal& refusal) {
    return readNumber(text, "the allocation's number", {1, UINT64_MAX}, settings.failedAllocation, refusal.why);
}

struct Option {
    const char* name;
    const char* shortName;  // null: none
    const char* value;      // the value's form; null for an option without one
    bool repeatable;
    const char* help;
    // Takes the option's value (empty for one without); false, with the refusal. Null for --help.
    bool (*take)(Settings&, const std::string&, Refusal&);
    // What the help lists below the option's own text.
    void (*list)(std::FILE*) = nullptr;
};

const Option kOptions[] = {
    {"--debug", nullptr, nullptr, false,
     "echo the driver's debug print on standard error, among it a line for each step of the bring-up and the "
     "teardown with the step's status, named",
     [](Settings&, const std::string&, Refusal&) {
         kal::sim::setDebugEcho(true);
         kal::sim::setDebugPrinter(printDebugLine);
         // Every level: the bring-up's trace lies below the driver's default threshold.
         kzsdbg_configuration.levelThreshold = 0;
         return true;
     }},
    {"--help", "-h", nullptr, false, "print this text", nullptr},
    {"--msi", nullptr, nullptr, false, "the board offers a message-signalled interrupt",
     [](Settings& s, const std::string&, Refusal&) { return s.msi = true; }},
    {"--fault", nullptr, "NAME[=VALUE]", true, "set one of the board's fault knobs:", addFault, BoardFaults::list},
    {"--raise", nullptr, "BLOCK:ID", true,
     "error source ID of BLOCK (niso, iso, ch0 to ch3) turns active when the board starts", addRaise},
    {"--kal-fail", nullptr, "NAME[:NTH[:COUNT]]", true,
     "make the kernel-layer call NAME, one of those below, fail from its NTH call on, COUNT times (both 1 by "
     "default), counting the driver's calls from add device on",
     failKernelCall, listKernelCalls},
    {"--kal-fail-allocation", nullptr, "N", false,
     "the Nth allocation from add device on fails (N at least 1): watch what the failure does to the bring-up",
     failAllocation},
    {"--fake-from", nullptr, "N[-M]", false,
     "setup levels N to 22 (or to M; 1 to 22) and, without M, the step after level 22 succeed without building "
     "anything, so requests gated above the reached level can be tried; the summary says so",
     fakeLevels},
    {"--sgl-split", nullptr, "page|runs|random", false,
     "how the stand-in's IOMMU cuts a DMA mapping into bus segments: one per page (the default), runs of up to 16 "
     "pages, or random cuts at page boundaries",
     chooseSGLSplit},
};

std::string withValue(const Option& option) {
    return option.value != nullptr ? std::string(option.name) + " " + option.value : option.name;
}

const Option* findOption(const std::string& word) {
    for (const Option& option : kOptions)
        if (word == option.name || (option.shortName != nullptr && word == option.shortName)) return &option;
    return nullptr;
}

// "-" alone names standard input as the script.
bool isOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// Where the value of "--NAME=VALUE" starts, less one: an option's value is the next word or, as
// GNU programs take it, follows "=" in the same word. npos for a word without one.
size_t valueAt(const std::string& word) { return word.rfind("--", 0) == 0 ? word.find('=') : std::string::npos; }

// Whether the word is one of the options, alone or with "=VALUE": not the value of another.
bool namesOption(const std::string& word) { return findOption(word.substr(0, valueAt(word))) != nullptr; }

void printShortUsage(std::FILE* out) { printUsage(out, false); }

Parsed refuse(std::FILE* err, const std::string& word, const Refusal& refusal) {
    std::fprintf(err, "kzvorn-sim: %s: %s\n", word.c_str(), refusal.why.c_str());
    if (refusal.list != nullptr) refusal.list(err);
    return Parsed::kRefused;
}

}  // namespace

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t from = 0;
    for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + 1)
        pieces.push_back(text.substr(from, at - from));
    pieces.push_back(text.substr(from));
    return pieces;
}

std::string alternatives(const std::vector<std::string>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return text;
}

std::string Range::text() const {
    if (step != 1 || (high - low) / step == 1) {
        std::vector<std::string> values;
        for (uint64_t v = low; v <= high; v += step) values.push_back(numberText(v, hex));
        return alternatives(values);
    }
    if (high == UINT64_MAX) return "at least " + numberText(low, hex);
    return numberText(low, hex) + " to " + numberText(high, hex);
}

bool readNumber(const std::string& word, const std::string& what, const Range& range, uint64_t& value,
                std::string& why) {
    uint64_t number = 0;
    const bool isNumber = parseNumber(word, UINT64_MAX, number);
    if (isNumber && number >= range.low && number <= range.high && (number - range.low) % range.step == 0) {
        value = number;
        return true;
    }
    why = (isNumber ? "" : writtenAsNumber(word) ? "more than 64 bits: " : "not a number: ") + what + " is " + range.text();
    return false;
}

void printColumns(std::FILE* out, size_t indent, const std::string& lead, size_t column, const std::string& text) {
    std::string line = std::string(indent, ' ') + lead;
    bool first = true;
    for (const std::string& word : split(text, ' ')) {
        if (!first && line.size() + 1 + word.size() > kHelpWidth) {
            std::fprintf(out, "%s\n", line.c_str());
            line.clear();
        }
        if (line.size() < column) line.resize(column, ' ');
        else if (!first || !lead.empty()) line += ' ';
        line += word;
        first = false;
    }
    std::fprintf(out, "%s\n", line.c_str());
}

Parsed parseCommandLine(int argc, char** argv, Settings& settings, std::FILE* err) {
    // A value of an option given twice would replace the first silently.
    std::vector<std::string> given(std::size(kOptions));
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const size_t equals = valueAt(word);
        const std::string name = word.substr(0, equals);
        const Option* option = findOption(name);
        if (option == nullptr && isOption(word)) return refuse(err, word, {"no such option", printShortUsage});
        if (option == nullptr) {
            if (settings.scriptName != nullptr)
                return refuse(err, word, {std::string("a second script; the script is ") + settings.scriptName});
            settings.scriptName = argv[i];
            continue;
        }
        if (equals != std::string::npos && option->value == nullptr)
            return refuse(err, word, {name + " takes no value"});
        if (option->take == nullptr) return Parsed::kHelp;
        std::string value;
        std::string said = word;
        if (equals != std::string::npos) {
            value = word.substr(equals + 1);
        } else if (option->value != nullptr) {
            if (i + 1 == argc) return refuse(err, word, {"needs a value: " + withValue(*option)});
            value = argv[++i];
            if (namesOption(value))
                return refuse(err, word, {"needs a value: " + withValue(*option) + ", not the option " + value});
            said = word + " " + value;
        }
        if (option->value != nullptr && value.empty()) return refuse(err, said, {"needs a value: " + withValue(*option)});
        std::string& earlier = given[size_t(option - kOptions)];
        if (!option->repeatable && !earlier.empty()) return refuse(err, said, {"given twice, " + earlier + " before"});
        earlier = said;
        Refusal refusal;
        if (option->take(settings, value, refusal)) continue;
        if (refusal.why.empty()) refusal.why = std::string("the value is ") + option->value;
        return refuse(err, said, refusal);
    }
    return Parsed::kRun;
}

std::FILE* openScript(const char* name, std::FILE* err) {
    std::FILE* script = std::fopen(name, "r");
    if (script == nullptr) {
        std::fprintf(err, "kzvorn-sim: cannot read %s: %s\n", name, std::strerror(errno));
        return nullptr;
    }
    struct stat status {};
    if (fstat(fileno(script), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fprintf(err, "kzvorn-sim: %s is a directory, not a script\n", name);
        std::fclose(script);
        return nullptr;
    }
    return script;
}

void printUsage(std::FILE* out, bool full) {
    const std::string lead = "usage: kzvorn-sim";
    std::string line = lead;
    auto add = [&](const std::string& piece) {
        if (line.size() + 1 + piece.size() > kHelpWidth) {
            std::fprintf(out, "%s\n", line.c_str());
            line = std::string(lead.size(), ' ');
        }
        line += " " + piece;
    };
    for (const Option& option : kOptions) add("[" + withValue(option) + "]" + (option.repeatable ? "..." : ""));
    add("[SCRIPT | -]");
    std::fprintf(out, "%s\n", line.c_str());
    if (!full) return;
    std::fprintf(out,
                 "\n"
                 "Loads the driver, adds a simulated board (the bring-up runs as far as the driver can take\n"
                 "it), prints what the device published and the level it reached, sends the script's requests\n"
                 "through a session on \"smu_kzvorn\", then removes the board and unloads. The script is the\n"
                 "file, or standard input with \"-\" or when standard input is not a terminal. An option's\n"
                 "value is the next word, or follows \"=\" in the same word (--fake-from=7). A word it\n"
                 "refuses is named with the reason, and the run stops there with exit status 2.\n"
                 "\n");
    for (const Option& option : kOptions) {
        const std::string names = option.shortName != nullptr ? std::string(option.shortName) + ", " : "";
        std::string help = option.help;
        if (option.repeatable && help.back() == ')') help.insert(help.size() - 1, "; repeatable");
        else if (option.repeatable) help.insert(help.back() == ':' ? help.size() - 1 : help.size(), " (repeatable)");
        printColumns(out, 2, names + withValue(option), kHelpColumn, help);
        if (option.list != nullptr) option.list(out);
    }
    std::fprintf(out, "\n");
    printScriptRequests(out);
}

}  // namespace kzvornsim
