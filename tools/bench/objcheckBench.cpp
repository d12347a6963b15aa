// The judge of the driver's kernel object (kzvorn-objcheck's reading, decoding and every family of
// checks, with the compiler's figures), on inputs of three sizes each, 1, 4 and 16 times the first:
//   - the object this build makes, and objects of 4 and 16 copies of it: each copy's symbols renamed
//     (objcopy --prefix-symbols, its undefined symbols named again as they were, so that the copies
//     share them as the driver's units do) and the copies linked into one (ld -r), with their
//     figures renamed alike;
//   - N functions each reading one constant table of N pointers (to strings) by an index;
//   - one function with N cold parts, each in a section of its own, which it branches to.
// The judge's time grows linearly with each input: 16 times the size takes at most 20 times the
// first, interleaved repetition by repetition.
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <utility>

#include "benchSupport.h"
#include "tools/objectCheck/checks.h"
#include "tools/objectCheck/stack.h"

extern char** environ;

namespace {

constexpr size_t kScales[] = {1, 4, 16};
// A brief run (CI's, under the sanitizers, where one judgement takes a good part of a second) only
// shows that the program runs: a quarter of the sizes.
constexpr size_t kBriefScales[] = {1, 2, 4};
// 16 times the size over one: linear, with room for what a larger object costs the caches.
constexpr double kSixteenGoal = 20;
// The first size of the made inputs: functions and table entries, cold parts; a brief run's.
constexpr size_t kMadeBase = 1000, kBriefMadeBase = 250;

// Runs a program (no shell between); whether it succeeded.
bool run(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "objcheck-bench: %s failed\n", words[0].c_str());
        return false;
    }
    return true;
}

std::string readText(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The figures with each function's name renamed as objcopy renames its symbol: the prefix before
// the symbol, after the file and line the compiler names first (GCC's node titles, the first field
// of clang's lines). Other lines (GCC's edges) the judge does not read.
std::string renamedFigures(const std::string& text, const std::string& prefix) {
    static const std::string kNode = "node: { title: \"";
    std::istringstream lines(text);
    std::string line, renamed;
    while (std::getline(lines, line)) {
        const bool node = line.compare(0, kNode.size(), kNode) == 0;
        const size_t end = node ? line.find('"', kNode.size()) : line.find('\t');
        if (end != std::string::npos) {
            const size_t colon = line.rfind(':', end);
            const size_t from = node ? kNode.size() : 0;
            line.insert(colon != std::string::npos && colon >= from ? colon + 1 : from, prefix);
        }
        renamed += line + "\n";
    }
    return renamed;
}

// The objects of 1, 4 and 16 copies of the driver's, with their figures beside them, in a folder of
// their own; empty when they could not be made.
std::vector<std::string> makeCopies(const std::string& folder, const size_t (&counts)[3]) {
    const std::string driver = KZ_DRIVER_OBJECT;
    const std::string figures = objcheck::figuresBeside(driver);
    objcheck::Object object;
    std::string why;
    if (figures.empty() || !object.read(driver, why)) {
        std::fprintf(stderr, "objcheck-bench: %s: %s\n", driver.c_str(), figures.empty() ? "no figures beside it" : why.c_str());
        return {};
    }
    const std::string suffix = figures.substr(figures.rfind('.'));
    const std::string text = readText(figures);
    std::vector<std::string> copies;
    for (size_t c = 0; c < counts[2]; ++c) {
        const std::string prefix = "kzC" + std::to_string(c);
        const std::string copy = folder + "/" + prefix;
        std::ofstream map(copy + ".map");
        for (const objcheck::Symbol& symbol : object.symbols)
            if (symbol.undefined() && !symbol.name.empty()) map << prefix << symbol.name << ' ' << symbol.name << '\n';
        std::ofstream(copy + suffix) << renamedFigures(text, prefix);
        if (!map || !run({KZ_OBJCOPY, "--prefix-symbols=" + prefix, driver, copy + ".renamed.o"}) ||
            !run({KZ_OBJCOPY, "--redefine-syms=" + copy + ".map", copy + ".renamed.o", copy + ".o"}))
            return {};
        copies.push_back(copy);
    }
    std::vector<std::string> objects;
    for (size_t count : counts) {
        const std::string linked = folder + "/copies" + std::to_string(count);
        std::vector<std::string> words = {KZ_LINKER, "-r", "-o", linked + ".o"};
        std::ofstream linkedFigures(linked + suffix);
        for (size_t c = 0; c < count; ++c) {
            words.push_back(copies[c] + ".o");
            linkedFigures << readText(copies[c] + suffix);
        }
        if (!linkedFigures || !run(words)) return {};
        objects.push_back(linked + ".o");
    }
    return objects;
}

// A function in assembly as the compiler writes one, in a section of its own, and its figure as GCC
// writes it (8 bytes: the return address).
std::string function(const std::string& name, const std::string& body, const std::string& section) {
    return "\t.section " + section + ",\"ax\",@progbits\n\t.globl " + name + "\n\t.type " + name + ", @function\n" +
           name + ":\n" + body + "\t.size " + name + ", .-" + name + "\n";
}
std::string figure(const std::string& name) {
    return "node: { title: \"" + name + "\" label: \"" + name + "\\nx.cc:1:1\\n8 bytes (static)\" }\n";
}

// N functions, each reading an entry of one constant table of N pointers to strings by its argument.
std::pair<std::string, std::string> tableReads(size_t n) {
    std::string source = "\t.section .rodata.str1.1,\"aMS\",@progbits,1\n", table, figures;
    for (size_t i = 0; i < n; ++i)
        source += ".LkzS" + std::to_string(i) + ":\n\t.string \"s" + std::to_string(i) + "\"\n";
    for (size_t i = 0; i < n; ++i) {
        const std::string name = "kzRead" + std::to_string(i);
        table += "\t.quad .LkzS" + std::to_string(i) + "\n";
        source += function(name, "\tmov %edi, %eax\n\tmov kzTable(,%rax,8), %rax\n\tmovzbl (%rax), %eax\n\tret\n",
                           ".text." + name);
        figures += figure(name);
    }
    source += "\t.section .rodata\n\t.globl kzTable\n\t.type kzTable, @object\nkzTable:\n" + table +
              "\t.size kzTable, .-kzTable\n";
    return {source, figures};
}

// One function that branches to each of its N cold parts, each in a section of its own.
std::pair<std::string, std::string> coldParts(size_t n) {
    std::string hot, cold;
    for (size_t i = 0; i < n; ++i) {
        const std::string part = "kzHot.cold." + std::to_string(i);
        hot += "\tcmp $" + std::to_string(i) + ", %edi\n\tje " + part + "\n";
        cold += function(part, "\tret\n", ".text.unlikely." + std::to_string(i));
    }
    return {function("kzHot", hot + "\tret\n", ".text.kzHot") + cold, figure("kzHot")};
}

// Objects of an input at each size (its base times each scale), made from its assembly with its
// figures beside them; empty when they could not be made.
std::vector<std::string> makeInput(const std::string& folder, const std::string& name, size_t base,
                                   const size_t (&scales)[3],
                                   std::pair<std::string, std::string> (*make)(size_t)) {
    std::vector<std::string> objects;
    for (size_t scale : scales) {
        const std::string path = folder + "/" + name + std::to_string(scale);
        const auto [source, figures] = make(base * scale);
        std::ofstream(path + ".s") << source;
        std::ofstream(path + ".ci") << figures;
        if (!run({KZ_ASSEMBLER, "--64", "-o", path + ".o", path + ".s"})) return {};
        objects.push_back(path + ".o");
    }
    return objects;
}

// The judge's whole work on an object, as kzvorn-objcheck does it but for its report.
bool judge(const std::string& path) {
    objcheck::Object object;
    std::string why;
    if (!object.read(path, why)) return false;
    const objcheck::Code code(object);
    objcheck::Findings findings;
    objcheck::Summary summary;
    objcheck::Context context{object, code, objcheck::figuresBeside(path), nullptr, findings, summary};
    objcheck::checkAll(context);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bench::Runner runner(argc, argv, "objcheck-bench");
    if (bench::underValgrind()) {
        std::printf("objcheck-bench: not counted under callgrind\n");
        return 0;
    }
    std::string folder = (std::filesystem::temp_directory_path() / "objcheck-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        runner.error("no temporary folder for the inputs");
        return runner.exitCode();
    }
    const size_t(&scales)[3] = runner.brief() ? kBriefScales : kScales;
    const size_t base = runner.brief() ? kBriefMadeBase : kMadeBase;
    const std::string many = std::to_string(scales[1]), most = std::to_string(scales[2]);
    // Each input: what it is at its sizes, what it is at a scale ("4 copies ..."), and its objects.
    struct Input {
        std::string what;
        std::function<std::string(const std::string&)> scaled;
        std::function<std::vector<std::string>()> make;
    };
    auto sizes = [&](const char* unit) {
        return std::to_string(base) + ", " + std::to_string(base * scales[1]) + " and " +
               std::to_string(base * scales[2]) + " " + unit;
    };
    const Input inputs[] = {
        {"the driver's kernel object, and " + many + " and " + most + " copies of it",
         [](const std::string& scale) { return scale + " copies of the driver's kernel object"; },
         [&] { return makeCopies(folder, scales); }},
        {sizes("functions each reading one constant table of as many pointers by index"),
         [](const std::string& scale) { return scale + " times the functions reading a table"; },
         [&] { return makeInput(folder, "tables", base, scales, tableReads); }},
        {"one function with " + sizes("cold parts"),
         [](const std::string& scale) { return scale + " times the cold parts"; },
         [&] { return makeInput(folder, "cold", base, scales, coldParts); }},
    };
    for (const Input& input : inputs) {
        std::printf("objects: %s\n", input.what.c_str());
        // Making and judging the inputs takes a while: output that cannot be written ends the run first.
        commandline::checkOutputNow();
        const std::vector<std::string> objects = input.make();
        if (objects.empty()) {
            runner.error("the objects of " + input.what + " could not be made");
            continue;
        }
        const std::string figure = "the judge on " + input.what;
        const std::vector<double> ns = runner.interleave(
            figure.c_str(),
            {[&] { return judge(objects[0]); }, [&] { return judge(objects[1]); }, [&] { return judge(objects[2]); }});
        if (ns[0] > 0)
            std::printf("median: %s: %.1f, %.1f, %.1f ms\n", figure.c_str(), ns[0] / 1e6, ns[1] / 1e6, ns[2] / 1e6);
        runner.printRatio("the judge on " + input.scaled(many) + " over 1", 1, 0);
        runner.ratioGoal(("the judge on " + input.scaled(most) + " over 1").c_str(), 2, 0, kSixteenGoal, true);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return runner.exitCode();
}
