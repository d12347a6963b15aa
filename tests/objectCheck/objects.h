// Small objects built at test time for the judge's tests: a few lines of assembly or of C++ (or GNU
// C) made into an object by the system's assembler or compiler under the kernel's code generation,
// with the compiler's stack-usage figures beside it, in a folder of the test's own; its bytes
// changed where a case needs a damaged or hostile file; read and judged in the test's own process
// by one family of checks or all, as kzvorn-objcheck judges an object.
#pragma once

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tools/objectCheck/checks.h"

extern char** environ;

namespace objcheck::testing {

using Details = std::vector<std::string>;

// One family of checks (checkSections ... checkStack), or checkAll.
using Check = void (*)(Context&);

enum class Tool {
    kAssembler,  // as: GNU assembler source, AT&T syntax
    kGcc,        // g++, GCC's figures beside the object (NAME.ci)
    kGnuC,       // gcc, for what only GNU C has (nested functions); GCC's figures
    kClang,      // clang++, clang's figures (NAME.su)
};

// The driver's kernel code generation on x86-64, as the kernel object is compiled (CMakeLists.txt,
// with the kernel's own flags and hardening: the stack protector, locals zeroed), the figures the
// stack's checks read, and debugging information, which the checks must leave alone.
inline std::vector<std::string> kernelFlags(Tool tool) {
    std::vector<std::string> flags = {"-O2", "-g", "-mcmodel=kernel", "-mno-red-zone", "-mno-sse", "-mno-mmx",
                                      "-mno-80387", "-ffreestanding", "-fno-pie", "-fno-pic", "-fstack-protector-strong",
                                      "-ftrivial-auto-var-init=zero", "-fno-asynchronous-unwind-tables",
                                      "-fno-jump-tables", "-mharden-sls=all"};
    if (tool == Tool::kClang) {
        // clang before 16 zeroes locals only behind this flag.
        flags.insert(flags.end(), {"-enable-trivial-auto-var-init-zero-knowing-it-will-be-removed-from-clang",
                                   "-mstack-alignment=8", "-mretpoline-external-thunk", "-fstack-usage"});
    } else {
        flags.insert(flags.end(), {"-mpreferred-stack-boundary=3", "-mindirect-branch=thunk-extern",
                                   "-mindirect-branch-register", "-mfunction-return=thunk-extern",
                                   "-fcallgraph-info=su"});
    }
    if (tool != Tool::kGnuC)
        flags.insert(flags.end(), {"-std=c++17", "-fno-exceptions", "-fno-rtti", "-fno-threadsafe-statics"});
    return flags;
}

// A function in assembly, global, typed and sized as the compiler writes one.
inline std::string function(const std::string& name, const std::string& body, const std::string& section = ".text") {
    return "\t.section " + section + ",\"ax\",@progbits\n\t.globl " + name + "\n\t.type " + name + ", @function\n" +
           name + ":\n" + body + "\n\t.size " + name + ", .-" + name + "\n";
}

// A function of its own per body, in .text, named PREFIX and its index ("kzCase3").
inline std::string functions(const std::string& prefix, const std::vector<std::string>& bodies) {
    std::string source;
    for (size_t i = 0; i < bodies.size(); ++i) source += function(prefix + std::to_string(i), bodies[i]);
    return source;
}

// A figure as GCC writes it (-fcallgraph-info=su) and as clang does (-fstack-usage).
inline std::string gccFigure(const std::string& symbol, uint64_t bytes, const std::string& kind = "static") {
    return "node: { title: \"" + symbol + "\" label: \"" + symbol + "\\nx.cc:1:1\\n" + std::to_string(bytes) +
           " bytes (" + kind + ")\" }\n";
}
inline std::string clangFigure(const std::string& symbol, uint64_t bytes, const std::string& kind = "static") {
    return "x.cc:1:1:" + symbol + "\t" + std::to_string(bytes) + "\t" + kind + "\n";
}

// What the checks found in an object.
struct Judged {
    // Why the object could not be read; empty when it was.
    std::string why;
    Findings findings;
    Summary summary;

    Details of(Kind kind) const {
        Details details;
        for (const Finding* finding : findings.of(kind)) details.push_back(finding->detail);
        return details;
    }
    // A finding of the kind whose detail holds text.
    bool has(Kind kind, const std::string& text) const {
        for (const Finding* finding : findings.of(kind))
            if (finding->detail.find(text) != std::string::npos) return true;
        return false;
    }
    // Every finding as "KEY: DETAIL".
    Details lines() const {
        Details lines;
        for (const Finding& finding : findings.all())
            lines.push_back(std::string(findingClass(finding.kind).key) + ": " + finding.detail);
        return lines;
    }
    // Why it was not read, and every finding, a line each: what a failed expectation shows.
    std::string all() const {
        std::string text = why.empty() ? "" : "not read: " + why + "\n";
        for (const std::string& line : lines()) text += line + "\n";
        return text.empty() ? "(no findings)\n" : text;
    }
};

// An object read by `read` (the file, or bytes held in memory) and judged by the checks, with the
// compiler's figures at `figures` and the kernel's exports if given.
template <typename Read>
Judged judgeRead(Read read, std::initializer_list<Check> checks, const std::string& figures,
                 const std::set<std::string>* exports) {
    Judged judged;
    Object object;
    if (!read(object, judged.why)) return judged;
    const Code code(object);
    Context context{object, code, figures, exports, judged.findings, judged.summary};
    for (Check check : checks) check(context);
    return judged;
}

// The object at path, read as kzvorn-objcheck reads it and judged by the checks (all by default).
inline Judged judge(const std::string& path, std::initializer_list<Check> checks = {checkAll},
                    const std::string& figures = "", const std::set<std::string>* exports = nullptr) {
    return judgeRead([&](Object& object, std::string& why) { return object.read(path, why); }, checks, figures,
                     exports);
}

// An object's bytes held to be changed as a damaged or hostile file would hold them: its section
// headers, relocations and symbols found by name, changed in place, and judged as they are.
class Patch {
public:
    explicit Patch(const std::string& path) : path_(path) {
        // Read whole at once: the objects of the large cases are megabytes.
        std::ifstream file(path, std::ios::binary | std::ios::ate);
        const std::streamoff size = file ? std::streamoff(file.tellg()) : 0;
        bytes_.resize(size > 0 ? size_t(size) : 0);
        if (!bytes_.empty() && !(file.seekg(0) && file.read(reinterpret_cast<char*>(bytes_.data()), size))) bytes_.clear();
        if (bytes_.size() < sizeof(Elf64_Ehdr)) {
            ADD_FAILURE() << path << " holds no object";
        }
    }

    // The header of the section named so (null when there is none, the failure reported).
    Elf64_Shdr* section(const std::string& name) {
        Elf64_Shdr* sections = table();
        if (sections == nullptr) return missing(name);
        const char* names = reinterpret_cast<const char*>(bytes_.data()) + sections[elfHeader()->e_shstrndx].sh_offset;
        for (size_t i = 0; i < elfHeader()->e_shnum; ++i)
            if (name == names + sections[i].sh_name) return &sections[i];
        return missing(name);
    }
    size_t index(const std::string& name) {
        Elf64_Shdr* found = section(name);
        return found == nullptr ? 0 : size_t(found - table());
    }
    // Entry `index` of the section named so, a table of Entry (relocations, symbols, a group's words).
    template <typename Entry>
    Entry* entry(const std::string& name, size_t index) {
        Elf64_Shdr* found = section(name);
        if (found == nullptr || (index + 1) * sizeof(Entry) > found->sh_size) return missing(name);
        return reinterpret_cast<Entry*>(bytes_.data() + found->sh_offset) + index;
    }
    Elf64_Rela* relocation(const std::string& name, size_t index) { return entry<Elf64_Rela>(name, index); }
    // The index of the symbol named so in the symbol table (0 when there is none, the failure
    // reported).
    uint32_t symbol(const std::string& name) {
        Elf64_Shdr* symbols = section(".symtab");
        Elf64_Shdr* names = section(".strtab");
        if (symbols == nullptr || names == nullptr) return 0;
        const auto* entries = reinterpret_cast<const Elf64_Sym*>(bytes_.data() + symbols->sh_offset);
        for (size_t i = 0; i < symbols->sh_size / sizeof(Elf64_Sym); ++i)
            if (name == reinterpret_cast<const char*>(bytes_.data()) + names->sh_offset + entries[i].st_name)
                return uint32_t(i);
        missing(name);
        return 0;
    }

    // The ELF header.
    Elf64_Ehdr* elfHeader() { return reinterpret_cast<Elf64_Ehdr*>(bytes_.data()); }

    const std::string& path() const { return path_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    Elf64_Shdr* table() {
        if (bytes_.size() < sizeof(Elf64_Ehdr)) return nullptr;
        return reinterpret_cast<Elf64_Shdr*>(bytes_.data() + elfHeader()->e_shoff);
    }
    std::nullptr_t missing(const std::string& name) {
        ADD_FAILURE() << path_ << " has no " << name << " to change";
        return nullptr;
    }

    std::string path_;
    std::vector<uint8_t> bytes_;
};

// The bytes as they are now, read from memory under the file's name and judged.
inline Judged judge(const Patch& patch, std::initializer_list<Check> checks = {checkAll},
                    const std::string& figures = "", const std::set<std::string>* exports = nullptr) {
    return judgeRead([&](Object& object, std::string& why) { return object.readBytes(patch.bytes(), patch.path(), why); },
                     checks, figures, exports);
}

// Builds objects in a folder of its own, removed with them.
class Objects {
public:
    Objects() {
        std::string pattern = ::testing::TempDir() + "kzobjcheck-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "no temporary folder: " << pattern;
        }
        folder_ = pattern;
    }
    ~Objects() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    Objects(const Objects&) = delete;
    Objects& operator=(const Objects&) = delete;

    std::string path(const std::string& name) const { return folder_ + "/" + name; }
    // A file of the folder (figures, a source), its path.
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream file(path(name));
        file << text;
        if (!file) {
            ADD_FAILURE() << "cannot write " << path(name);
        }
        return path(name);
    }

    // NAME.o made from the source by the tool (NAME: objectN when none is given) with the flags
    // besides the kernel's, the compiler's figures beside it; its path, empty when it could not be
    // made (the tool's messages reported).
    std::string build(const std::string& source, Tool tool = Tool::kAssembler, std::string name = "",
                      const std::vector<std::string>& flags = {}) {
        if (name.empty()) name = "object" + std::to_string(++count_);
        const std::string base = path(name);
        const std::string input = write(name + (tool == Tool::kAssembler ? ".s" : tool == Tool::kGnuC ? ".c" : ".cc"),
                                        source + "\n");
        std::vector<std::string> words;
        if (tool == Tool::kAssembler) {
            words = {"as", "--64"};
        } else {
            words = {tool == Tool::kClang ? "clang++" : tool == Tool::kGnuC ? "gcc" : "g++", "-c"};
            const std::vector<std::string> kernel = kernelFlags(tool);
            words.insert(words.end(), kernel.begin(), kernel.end());
        }
        words.insert(words.end(), flags.begin(), flags.end());
        words.insert(words.end(), {"-o", base + ".o", input});
        return run(words, base + ".log") ? base + ".o" : "";
    }

private:
    // Runs the tool (no shell between), its messages into the log; whether it succeeded.
    static bool run(const std::vector<std::string>& words, const std::string& log) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        int status = -1;
        const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
        std::ifstream file(log);
        const std::string messages((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ADD_FAILURE() << words[0] << " failed on " << words.back() << ": " << messages;
        return false;
    }

    std::string folder_;
    int count_ = 0;
};

// A case of a table: an object's assembly, and the finding it must draw (of the kind, its detail
// holding `named`).
struct Refusal {
    std::string source;
    Kind kind;
    const char* named;
};

// Each case assembled and judged by the check.
inline void expectRefused(Objects& objects, Check check, const std::vector<Refusal>& cases) {
    for (const Refusal& each : cases) {
        const Judged judged = judge(objects.build(each.source), {check});
        EXPECT_TRUE(judged.has(each.kind, each.named)) << each.source << "\nfound:\n" << judged.all();
    }
}

// C++ compiled as kernel code by the tool (the object named "gcc" or "clang") and judged by the
// checks with the compiler's figures beside it.
inline Judged judgeCompiled(Objects& objects, const std::string& source, Tool tool,
                            std::initializer_list<Check> checks) {
    const std::string name = tool == Tool::kClang ? "clang" : "gcc";
    const std::string figures = objects.path(name + (tool == Tool::kClang ? ".su" : ".ci"));
    return judge(objects.build(source, tool, name), checks, figures);
}

// C++ compiled as kernel code by GCC and by clang, each judged by the check without a finding.
inline void expectPasses(Objects& objects, Check check, const char* source) {
    for (const Tool tool : {Tool::kGcc, Tool::kClang}) {
        const Judged judged = judge(objects.build(source, tool), {check});
        ASSERT_EQ(judged.why, "");
        EXPECT_FALSE(judged.findings.any()) << (tool == Tool::kClang ? "clang" : "gcc") << ":\n" << judged.all();
    }
}

}  // namespace objcheck::testing
