// Judges a relocatable object as kernel code for a module: everything in it (sections, symbols,
// relocations, instructions, the stack) against what the driver's object may hold, and refuses
// whatever else it holds, each by name and class:
//
//   kzvorn-objcheck [--report symbols|module] [--exports MODULE.SYMVERS] [--figures FILE] OBJECT
//
// The words are the table below, which -h or --help prints.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tools/commandLine/commandLine.h"
#include "tools/objectCheck/allowed.h"
#include "tools/objectCheck/checks.h"
#include "tools/objectCheck/lines.h"
#include "tools/objectCheck/stack.h"

namespace {

using commandline::Given;
using commandline::Refusal;
using namespace objcheck;

struct Settings {
    std::string object, exports, figures;
    bool moduleReport = false;
    bool classes = false;
};

// How many details a report lists per class before it counts the rest.
constexpr size_t kShown = 10;

const commandline::Row<Settings> kRows[] = {
    {"OBJECT", nullptr, nullptr, Given::kAtMostOnce, "the relocatable object to judge (a 64-bit ELF .o for x86-64)",
     [](Settings& settings, const std::string& word, Refusal& refusal) {
         if (word.empty()) refusal.why = "an empty word names no object";
         settings.object = word;
         return !word.empty();
     }},
    {"--report", nullptr, "symbols|module", Given::kAtMostOnce,
     "how to report: symbols (the default), as check-driver-symbols.sh does: one line when the object passes, "
     "else each class of findings as \"NAME has CLASS:\" and its findings; module, as check-kernel-module.sh shows "
     "an object: every class with its count and findings, then one \"reason: \" line for each class found",
     [](Settings& settings, const std::string& word, Refusal& refusal) {
         if (word != "symbols" && word != "module") {
             refusal.why = "the report is symbols or module";
             return false;
         }
         settings.moduleReport = word == "module";
         return true;
     }},
    {"--exports", nullptr, "MODULE.SYMVERS", Given::kAtMostOnce,
     "a kernel's exported symbols (the Module.symvers of its build tree, a line "
     "CRC<tab>SYMBOL<tab>MODULE<tab>EXPORT<tab>NAMESPACE each; an empty file, or one with a line of another form, "
     "is refused, naming the line): each undefined symbol the driver may call but the kernel layer's must then be "
     "one the kernel exports, and the object defines none of them",
     [](Settings& settings, const std::string& word, Refusal&) {
         settings.exports = word;
         return true;
     }},
    {"--figures", nullptr, "FILE", Given::kAtMostOnce,
     "the compiler's stack usage figures of the object (GCC's -fcallgraph-info=su or clang's -fstack-usage); "
     "by default OBJECT without its suffix, .ci or .su, when there is one",
     [](Settings& settings, const std::string& word, Refusal&) {
         settings.figures = word;
         return true;
     }},
    {"--classes", nullptr, nullptr, Given::kAtMostOnce,
     "print the classes of findings, a line each (KEY, a tab, the text the checks name the class by), and nothing "
     "else; OBJECT is not given then",
     [](Settings& settings, const std::string&, Refusal&) { return settings.classes = true; }},
    commandline::helpRow<Settings>(),
};

bool checkWords(Settings& settings, std::string& word, Refusal& refusal) {
    if (settings.classes && !settings.object.empty()) {
        word = commandline::shown(settings.object);
        refusal.why = "--classes takes no object";
        return false;
    }
    if (!settings.classes && settings.object.empty()) {
        word = "OBJECT";
        refusal.why = "an object to judge is needed";
        return false;
    }
    return true;
}

const commandline::CommandLine<Settings> kCommandLine = commandline::commandLine(
    "kzvorn-objcheck",
    "Judges a relocatable object as kernel code for a module: each section, symbol, relocation and instruction "
    "against the tables of what the driver's object may hold (tools/objectCheck/allowed.cpp), and the stack its "
    "functions and chains of calls take by the compiler's figures. Anything the tables do not allow is named with "
    "its class. Exit status 0 when the object passes, 1 when it does not, 2 when it cannot be read or a word is "
    "refused.",
    kRows, checkWords);

// A line of a kernel's Module.symvers, as modpost writes it and reads it back: the symbol's CRC (0x
// and up to 8 hexadecimal digits), the symbol, its module, how it is exported and its namespace
// (empty for none), a tab between each; nothing blank, unprinted or beyond ASCII within a field.
constexpr const char* kSymversForm =
    "a CRC, the symbol, its module, EXPORT_SYMBOL or EXPORT_SYMBOL_GPL and its namespace, a tab between each";
// A line's longest part a refusal shows.
constexpr size_t kShownLine = 120;

bool symversLine(const std::string& line, std::string& symbol) {
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == '\t')
            fields.emplace_back();
        else if (c > ' ' && c < '\x7f')
            fields.back() += c;
        else
            return false;
    }
    if (fields.size() != 5) return false;
    const std::string& crc = fields[0];
    if (crc.size() < 3 || crc.size() > 10 || crc.compare(0, 2, "0x") != 0) return false;
    for (size_t i = 2; i < crc.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(crc[i]))) return false;
    symbol = fields[1];
    return !symbol.empty() && !fields[2].empty() && (fields[3] == "EXPORT_SYMBOL" || fields[3] == "EXPORT_SYMBOL_GPL");
}

// A kernel's exports, every line of its Module.symvers read: a line of another form stops the
// reading as it stops modpost (a list read around it would say the kernel exports less than it
// does, and the object would take the blame), and so does a file without a line or with one longer
// than kLongestLine.
bool readExports(const std::string& path, std::set<std::string>& exports, std::string& why) {
    why = noRegularFile(path);
    if (!why.empty()) return false;
    std::ifstream file(path);
    if (!file) {
        why = "cannot be read";
        return false;
    }
    LineReader lines(file);
    std::string line, symbol;
    while (lines.next(line)) {
        if (symversLine(line, symbol)) {
            exports.insert(symbol);
            continue;
        }
        const bool cut = line.size() > kShownLine;
        why = "line " + grouped(lines.number()) + " is not of a kernel's Module.symvers form (" + kSymversForm +
              "): " + commandline::quoted(cut ? line.substr(0, kShownLine) : line) + (cut ? "..." : "");
        return false;
    }
    if (lines.tooLong()) {
        why = lines.tooLongWhy();
        return false;
    }
    if (file.bad()) {
        why = "cannot be read";
        return false;
    }
    if (lines.number() == 0)
        why = std::string("an empty file: no line of a kernel's Module.symvers (") + kSymversForm + ")";
    return lines.number() > 0;
}

// "1 function", "8 functions".
std::string countOf(size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string joined(const std::vector<std::string>& words, const char* separator) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : separator) + word;
    return text;
}

void printSymbolsReport(const std::string& name, const Findings& findings, const Summary& summary) {
    if (!findings.any()) {
        std::string line = name + ": passed: " + std::to_string(summary.undefined.count) +
                           " undefined symbols, all allowed; every section, symbol, relocation and instruction one "
                           "kernel code may hold";
        if (summary.framesKnown)
            line += "; no stack frame above " + grouped(kFrameLimit) + " bytes (the largest: " +
                    grouped(summary.largestFrame) + " bytes, in " + summary.largestFrameFunction + ")";
        if (summary.chainsWeighed())
            line += "; no call chain above " + grouped(kChainLimit) + " bytes (the deepest: " +
                    grouped(summary.deepestChain) + " bytes over " +
                    countOf(summary.deepestChainFunctions.size(), "function") + ", from " +
                    summary.deepestChainFunctions.front() + ")";
        std::printf("%s\n", line.c_str());
        return;
    }
    for (const FindingClass& found : findingClasses()) {
        const std::vector<const Finding*> list = findings.of(found.kind);
        if (list.empty()) continue;
        std::printf("%s has %s:\n", name.c_str(), found.heading.c_str());
        for (const Finding* finding : list) std::printf("  %s\n", finding->detail.c_str());
    }
}

void printModuleReport(const Findings& findings, const Summary& summary) {
    const Summary::Undefined& undefined = summary.undefined;
    auto counted = [](const std::vector<std::string>& names) {
        return std::to_string(names.size()) + (names.empty() ? "" : " " + joined(names, " "));
    };
    std::printf("undefined symbols: %zu\n", undefined.count);
    std::printf("  kernel layer: %zu\n", undefined.kernelLayer.size());
    std::printf("  the kernel's branch thunks: %s\n", counted(undefined.thunks).c_str());
    std::printf("  the kernel's, other: %s\n", counted(undefined.other).c_str());
    for (const FindingClass& found : findingClasses()) {
        const std::vector<const Finding*> list = findings.of(found.kind);
        std::printf("%s: %s\n", found.heading.c_str(), list.empty() ? "none" : std::to_string(list.size()).c_str());
        for (size_t i = 0; i < list.size() && i < kShown; ++i) std::printf("  %s\n", list[i]->detail.c_str());
        if (list.size() > kShown) std::printf("  ... and %zu more\n", list.size() - kShown);
    }
    if (summary.framesKnown)
        std::printf("the largest stack frame: %s bytes, in %s\n", grouped(summary.largestFrame).c_str(),
                    summary.largestFrameFunction.c_str());
    if (summary.chainsWeighed()) {
        std::printf("the deepest call chain: %s bytes over %s:\n", grouped(summary.deepestChain).c_str(),
                    countOf(summary.deepestChainFunctions.size(), "function").c_str());
        for (const std::string& function : summary.deepestChainFunctions) std::printf("  %s\n", function.c_str());
    }
    // The reasons the object fails, a line each, for the caller to gather with its own.
    for (const FindingClass& found : findingClasses()) {
        const std::vector<const Finding*> list = findings.of(found.kind);
        if (list.empty()) continue;
        std::vector<std::string> details;
        for (size_t i = 0; i < list.size() && i < kShown; ++i) details.push_back(list[i]->detail);
        std::string more = list.size() > kShown ? ", ... and " + std::to_string(list.size() - kShown) + " more" : "";
        std::printf("reason: %s: %s%s\n", found.heading.c_str(), joined(details, ", ").c_str(), more.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    commandline::readOrExit(kCommandLine, argc, argv, settings);
    if (settings.classes) {
        for (const FindingClass& found : findingClasses()) std::printf("%s\t%s\n", found.key, found.heading.c_str());
        return 0;
    }
    // Figures named on the command line must be a file (a pipe's open would wait for a writer);
    // those beside the object may be missing, which the frames' check names.
    std::string why = settings.figures.empty() ? "" : noRegularFile(settings.figures);
    if (!why.empty()) {
        commandline::refuse(stderr, kCommandLine.program, commandline::shown(settings.figures), Refusal{why});
        return 2;
    }
    Object object;
    if (!object.read(settings.object, why)) {
        commandline::refuse(stderr, kCommandLine.program, commandline::shown(settings.object), Refusal{why});
        return 2;
    }
    std::set<std::string> exports;
    if (!settings.exports.empty() && !readExports(settings.exports, exports, why)) {
        commandline::refuse(stderr, kCommandLine.program, commandline::shown(settings.exports), Refusal{why});
        return 2;
    }
    if (settings.figures.empty()) settings.figures = figuresBeside(settings.object);

    const Code code(object);
    Findings findings;
    Summary summary;
    Context context{object, code, settings.figures, settings.exports.empty() ? nullptr : &exports, findings, summary};
    checkAll(context);
    if (!context.figuresRefused.empty()) {
        commandline::refuse(stderr, kCommandLine.program, commandline::shown(settings.figures),
                            Refusal{context.figuresRefused});
        return 2;
    }
    // The summary's names are read from the object too: each shown on one line, as the findings are.
    Summary::Undefined& undefined = summary.undefined;
    for (std::vector<std::string>* names :
         {&undefined.kernelLayer, &undefined.thunks, &undefined.other, &summary.deepestChainFunctions})
        for (std::string& name : *names) name = oneLine(name);
    summary.largestFrameFunction = oneLine(summary.largestFrameFunction);
    if (settings.moduleReport)
        printModuleReport(findings, summary);
    else
        printSymbolsReport(commandline::shown(baseName(settings.object)), findings, summary);
    return findings.any() ? 1 : 0;
}
