// The compiler's stack-usage figures and the frames they give: a frame above the limit, a dynamic
// one, a function without a figure, or no figures at all.
#include <elf.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include "tools/commandLine/commandLine.h"
#include "tools/objectCheck/allowed.h"
#include "tools/objectCheck/lines.h"
#include "tools/objectCheck/stack.h"

namespace objcheck {

namespace {

// Larger than the figures of any object a module is linked from (the driver's are 5 MB).
constexpr uint64_t kLargestFigures = uint64_t(256) << 20;
// A figure beyond this is taken as this: no stack is near it, and sums of figures stay exact.
constexpr uint64_t kLargestFigure = uint64_t(1) << 40;

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A count of bytes as the figures write it, capped; false for anything but digits.
bool readBytes(const std::string& text, uint64_t& bytes) {
    if (text.empty()) return false;
    bytes = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        bytes = std::min(kLargestFigure, bytes * 10 + uint64_t(c - '0'));
    }
    return true;
}

// The symbol a figure names: the file the compiler prefixes (FILE:NAME, FILE:LINE:COLUMN:NAME) taken
// off.
std::string figureSymbol(const std::string& title) {
    const size_t colon = title.rfind(':');
    return colon == std::string::npos ? title : title.substr(colon + 1);
}

// GCC (-fcallgraph-info=su): node: { title: "[FILE:]NAME" label: "...\nBYTES bytes (KIND)" }, a
// node without bytes being a function called, not defined. clang (-fstack-usage):
// FILE:LINE:COLUMN:NAME<tab>BYTES<tab>KIND. KIND: static, dynamic, or dynamic,bounded (pushed call
// arguments, within the figure).
bool readFigureLine(const std::string& line, std::string& name, Figure& figure, bool& gcc) {
    static const std::string kNode = "node: { title: \"";
    std::string bytes, kind;
    if (line.compare(0, kNode.size(), kNode) == 0) {
        static const std::string kEnd = ")\" }";
        const size_t title = line.find('"', kNode.size());
        if (!endsWith(line, kEnd) || title == std::string::npos) return false;
        const size_t open = line.rfind('(');
        const size_t space = line.rfind(" bytes (");
        if (open == std::string::npos || space == std::string::npos || space + 7 != open) return false;
        kind = line.substr(open + 1, line.size() - kEnd.size() - open - 1);
        const size_t number = line.find_last_not_of("0123456789", space - 1);
        if (number == std::string::npos) return false;
        bytes = line.substr(number + 1, space - number - 1);
        name = figureSymbol(line.substr(kNode.size(), title - kNode.size()));
        gcc = true;
    } else {
        const size_t first = line.find('\t');
        const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos || line.find('\t', second + 1) != std::string::npos) return false;
        name = figureSymbol(line.substr(0, first));
        bytes = line.substr(first + 1, second - first - 1);
        kind = line.substr(second + 1);
        gcc = false;
    }
    if (kind.empty() || kind.find_first_not_of("abcdefghijklmnopqrstuvwxyz,") != std::string::npos) return false;
    figure.dynamic = kind == "dynamic";
    return !name.empty() && readBytes(bytes, figure.bytes);
}

// NAME.cold or NAME.cold.N: GCC's cold path of NAME; NAME when the name is one, else empty.
std::string coldStem(const std::string& name) {
    size_t end = name.size();
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot + 1 < end &&
        name.find_first_not_of("0123456789", dot + 1) == std::string::npos)
        end = dot;
    static const std::string kCold = ".cold";
    if (end < kCold.size() + 1 || name.compare(end - kCold.size(), kCold.size(), kCold) != 0) return "";
    return name.substr(0, end - kCold.size());
}

std::string tooLarge(const std::string& file) {
    return file + " is larger than " + std::to_string(kLargestFigures >> 20) + " MiB";
}

bool isThunk(const std::string& name) { return name.compare(0, 4, "_ZTh") == 0 || name.compare(0, 4, "_ZTv") == 0; }

}  // namespace

StackFigures readStackFigures(const Context& context) {
    StackFigures figures;
    std::unordered_map<std::string, Figure> bySymbol;
    if (context.figures.empty() && context.figuresText == nullptr) {
        figures.missing = noFiguresBeside(context.object.path);
    } else {
        figures.file = commandline::shown(baseName(context.figures));
        struct stat status;
        std::ifstream file;
        std::istringstream text;
        std::istream& lines = context.figuresText != nullptr ? static_cast<std::istream&>(text) : file;
        if (context.figuresText != nullptr) {
            if (context.figuresText->size() > kLargestFigures) figures.missing = tooLarge(figures.file);
            else text.str(*context.figuresText);
        } else if (::stat(context.figures.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            figures.missing = figures.file + " is no file";
        } else if (uint64_t(status.st_size) > kLargestFigures) {
            figures.missing = tooLarge(figures.file);
        } else {
            file.open(context.figures);
            if (!file) figures.missing = figures.file + " cannot be read";
        }
        std::string line, name;
        Figure figure;
        bool gcc = false;
        LineReader reader(lines);
        while (figures.missing.empty() && reader.next(line)) {
            if (!readFigureLine(line, name, figure, gcc)) continue;
            figures.countsReturn = figures.countsReturn || gcc;
            Figure& known = bySymbol[name];
            known.bytes = std::max(known.bytes, figure.bytes);
            known.dynamic = known.dynamic || figure.dynamic;
        }
        if (reader.tooLong()) figures.missing = figures.refused = reader.tooLongWhy();
        if (figures.missing.empty() && lines.bad()) figures.missing = figures.file + " cannot be read";
        if (!figures.missing.empty()) bySymbol.clear();
    }

    // Each function's figure: the largest under any of its names.
    const Object& elf = context.object;
    const std::vector<Function>& functions = context.code.functions();
    // (The names are the object's: looked up, not copied.)
    std::unordered_multimap<std::string_view, size_t> byName;
    byName.reserve(elf.symbols.size());
    for (size_t f = 0; f < functions.size(); ++f)
        for (size_t symbol : functions[f].symbols) byName.emplace(elf.symbols[symbol].name, f);
    figures.functions.resize(functions.size());
    for (size_t f = 0; f < functions.size(); ++f) {
        StackFigures::OfFunction& of = figures.functions[f];
        of.symbol = functions[f].symbols.front();
        of.owner = f;
        of.thunk = isThunk(elf.symbols[of.symbol].name);
        for (size_t symbol : functions[f].symbols) {
            const std::string& name = elf.symbols[symbol].name;
            auto found = bySymbol.find(name);
            if (found != bySymbol.end() && (!of.known || found->second.bytes > of.figure.bytes)) {
                of.known = true;
                of.figure = found->second;
                of.symbol = symbol;
            }
        }
    }
    // A cold part without a figure of its own joins the function of its name that branches to it
    // (each function's branches read once, however many parts name it).
    std::unordered_map<size_t, std::vector<size_t>> branched;
    for (size_t f = 0; f < functions.size(); ++f) {
        StackFigures::OfFunction& of = figures.functions[f];
        for (size_t symbol : functions[f].symbols) {
            const std::string stem = coldStem(elf.symbols[symbol].name);
            auto parents = byName.equal_range(stem);
            for (auto parent = parents.first; !of.known && of.owner == f && !stem.empty() && parent != parents.second; ++parent) {
                const size_t p = parent->second;
                if (p == f || figures.functions[p].owner != p) continue;
                auto into = branched.find(p);
                if (into == branched.end()) into = branched.emplace(p, branchedInto(context.code, functions[p])).first;
                if (std::binary_search(into->second.begin(), into->second.end(), f)) of.owner = p;
            }
        }
    }
    return figures;
}

std::string stackName(const Context& context, const StackFigures& figures, size_t function) {
    return demangled(context.object.symbols[figures.functions[function].symbol].name);
}

void checkFrames(Context& context, const StackFigures& figures) {
    const std::string object = commandline::shown(baseName(context.object.path));
    const Object& elf = context.object;
    const std::vector<Function>& functions = context.code.functions();
    // An object without functions (a table alone) needs no figures: clang writes none for it.
    const bool anyFunction =
        std::any_of(functions.begin(), functions.end(), [](const Function& f) { return f.typed; });
    if (!figures.missing.empty()) {
        if (anyFunction)
            context.findings.add(Kind::kFrame, "no stack usage figures for " + object + " (" + figures.missing + ")");
        return;
    }
    // In the order of the symbol table, as the compiler wrote the functions.
    std::vector<size_t> order;
    std::vector<size_t> firstSymbol(functions.size());
    for (size_t f = 0; f < functions.size(); ++f) {
        if (!functions[f].typed) continue;
        order.push_back(f);
        firstSymbol[f] = *std::min_element(functions[f].symbols.begin(), functions[f].symbols.end());
    }
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return firstSymbol[a] < firstSymbol[b]; });

    size_t figured = 0, largest = kNone;
    std::vector<std::string> unfigured;
    for (size_t f : order) {
        const StackFigures::OfFunction& of = figures.functions[f];
        if (!of.known) {
            // A cold part runs in its function's frame; a thunk adjusts a register and jumps.
            bool exempt = true;
            for (size_t symbol : functions[f].symbols) {
                const Symbol& name = elf.symbols[symbol];
                if (of.owner == f && name.type == STT_FUNC && !isThunk(name.name)) exempt = false;
            }
            if (!exempt) unfigured.push_back(stackName(context, figures, f));
            continue;
        }
        ++figured;
        // (Demangled only where a finding or the summary names it.)
        if (!context.summary.framesKnown || of.figure.bytes > context.summary.largestFrame) {
            context.summary.framesKnown = true;
            context.summary.largestFrame = of.figure.bytes;
            largest = f;
        }
        if (of.figure.dynamic)
            context.findings.add(Kind::kFrame, "a dynamic stack frame in " + stackName(context, figures, f) +
                                                   " (a variable-length array or alloca)");
        if (of.figure.bytes > kFrameLimit)
            context.findings.add(Kind::kFrame, "a stack frame of " + grouped(of.figure.bytes) + " bytes in " +
                                                   stackName(context, figures, f) + " (above " + grouped(kFrameLimit) + ")");
    }
    if (largest != kNone) context.summary.largestFrameFunction = stackName(context, figures, largest);
    if (!unfigured.empty() && figured == 0) {
        context.findings.add(Kind::kFrame, "no stack usage figures for " + object + " (" + figures.file +
                                               " names none of its functions)");
        return;
    }
    for (size_t i = 0; i < unfigured.size() && i < kNamedAtMost; ++i)
        context.findings.add(Kind::kFrame, "no stack usage figure for " + unfigured[i]);
    if (unfigured.size() > kNamedAtMost)
        context.findings.add(Kind::kFrame, "no stack usage figures for " +
                                               std::to_string(unfigured.size() - kNamedAtMost) + " more functions");
}

namespace {

// The figures' suffixes, in the order they are looked for beside an object: GCC's, then clang's.
const char* const kFigureSuffixes[] = {".ci", ".su"};

// The path without its file's suffix.
std::string withoutSuffix(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
}

}  // namespace

std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string figuresBeside(const std::string& object) {
    const std::string stem = withoutSuffix(object);
    for (const char* suffix : kFigureSuffixes) {
        // Any but a regular file is taken unopened, as a pipe's open would wait for a writer: the
        // figures' reading says it is no file.
        struct stat status;
        if (::stat((stem + suffix).c_str(), &status) != 0) continue;
        if (!S_ISREG(status.st_mode) || std::ifstream(stem + suffix)) return stem + suffix;
    }
    return "";
}

std::string noFiguresBeside(const std::string& object) {
    const std::string stem = withoutSuffix(baseName(object));
    std::string names;
    for (const char* suffix : kFigureSuffixes) names += (names.empty() ? "" : " or ") + commandline::shown(stem + suffix);
    return "no " + names + " beside it";
}

}  // namespace objcheck
