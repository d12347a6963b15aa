// The judge of the driver's kernel object (kzvorn-objcheck's reading, decoding and every family of
// checks, with the compiler's figures) on the object this build makes and on objects of 4 and 16
// copies of it: each copy's symbols renamed (objcopy --prefix-symbols, its undefined symbols named
// again as they were, so that the copies share them as the driver's units do) and the copies linked
// into one (ld -r), with their figures renamed alike. The judge's time grows linearly with the
// object: 16 copies take at most 20 times one, interleaved repetition by repetition.
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "benchSupport.h"
#include "tools/objectCheck/checks.h"
#include "tools/objectCheck/stack.h"

extern char** environ;

namespace {

constexpr size_t kCopies[] = {1, 4, 16};
// A brief run (CI's, under the sanitizers, where one judgement takes a good part of a second) only
// shows that the program runs: a quarter of the copies.
constexpr size_t kBriefCopies[] = {1, 2, 4};
// 16 copies over one: linear, with room for what a larger object costs the caches.
constexpr double kSixteenGoal = 20;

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
        runner.error("no temporary folder for the copies");
        return runner.exitCode();
    }
    const size_t(&counts)[3] = runner.brief() ? kBriefCopies : kCopies;
    std::printf("objects: the driver's kernel object, and %zu and %zu copies of it\n", counts[1], counts[2]);
    // Making and judging the copies takes a while: output that cannot be written ends the run first.
    commandline::checkOutputNow();
    const std::vector<std::string> objects = makeCopies(folder, counts);
    if (objects.empty()) {
        runner.error("the copies of the driver's object could not be made");
    } else {
        const std::string many = std::to_string(counts[1]), most = std::to_string(counts[2]);
        const std::string figure = "the judge on 1, " + many + " and " + most + " copies of the driver's kernel object";
        const std::vector<double> ns = runner.interleave(
            figure.c_str(),
            {[&] { return judge(objects[0]); }, [&] { return judge(objects[1]); }, [&] { return judge(objects[2]); }});
        if (ns[0] > 0)
            std::printf("median: %s: %.1f, %.1f, %.1f ms\n", figure.c_str(), ns[0] / 1e6, ns[1] / 1e6, ns[2] / 1e6);
        runner.printRatio("the judge on " + many + " copies over 1", 1, 0);
        runner.ratioGoal(("the judge on " + most + " copies of the driver's kernel object over 1").c_str(), 2, 0,
                         kSixteenGoal, true);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return runner.exitCode();
}
