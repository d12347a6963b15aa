// Small objects built at test time, with the system's assembler or compiler, read and judged in
// the test's own process: a case is a few lines of assembly or C++, and what the checks find in it.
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
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/objectCheck/checks.h"

extern char** environ;

namespace objcheck::testing {

// One family of checks.
using Check = void (*)(Context&);

// An object read and judged: its reading, its code and what the checks found.
struct Judged {
    Object object;
    std::unique_ptr<Code> code;
    Findings findings;
    Summary summary;
    // Why Object::read refused the file; empty when it read it.
    std::string why;

    std::vector<std::string> of(Kind kind) const {
        std::vector<std::string> details;
        for (const Finding* finding : findings.of(kind)) details.push_back(finding->detail);
        return details;
    }
    // A finding of the kind whose detail holds text.
    bool has(Kind kind, const std::string& text) const {
        for (const Finding* finding : findings.of(kind))
            if (finding->detail.find(text) != std::string::npos) return true;
        return false;
    }
    // Every finding, "KEY: DETAIL" a line: what a failed expectation shows.
    std::string all() const {
        std::string text;
        for (const Finding& finding : findings.all())
            text += std::string(findingClass(finding.kind).key) + ": " + finding.detail + "\n";
        return text.empty() ? "(no findings)\n" : text;
    }
};

// An object's bytes changed in place, as a damaged or hostile file would hold them: its section
// headers and relocations found by name, changed, and written back.
class Patch {
public:
    explicit Patch(std::string path) : path_(std::move(path)) {
        std::ifstream file(path_, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    ~Patch() {
        std::ofstream file(path_, std::ios::binary | std::ios::trunc);
        file.write(bytes_.data(), std::streamsize(bytes_.size()));
    }
    Patch(const Patch&) = delete;
    Patch& operator=(const Patch&) = delete;

    // The header of the section named so (null when there is none, the failure reported).
    Elf64_Shdr* section(const std::string& name) {
        if (bytes_.size() < sizeof(Elf64_Ehdr)) return missing(name);
        const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes_.data());
        auto* sections = reinterpret_cast<Elf64_Shdr*>(bytes_.data() + header->e_shoff);
        const char* names = bytes_.data() + sections[header->e_shstrndx].sh_offset;
        for (size_t i = 0; i < header->e_shnum; ++i)
            if (name == names + sections[i].sh_name) return &sections[i];
        return missing(name);
    }
    size_t index(const std::string& name) {
        Elf64_Shdr* found = section(name);
        const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes_.data());
        return found == nullptr ? 0 : size_t(found - reinterpret_cast<Elf64_Shdr*>(bytes_.data() + header->e_shoff));
    }
    // Entry `entry` of the relocation section named so.
    Elf64_Rela* relocation(const std::string& name, size_t entry) {
        Elf64_Shdr* found = section(name);
        if (found == nullptr || (entry + 1) * sizeof(Elf64_Rela) > found->sh_size) return missing(name);
        return reinterpret_cast<Elf64_Rela*>(bytes_.data() + found->sh_offset) + entry;
    }

    // The index of the symbol named so in the symbol table (0 when there is none, the failure
    // reported).
    uint32_t symbol(const std::string& name) {
        Elf64_Shdr* table = section(".symtab");
        Elf64_Shdr* names = section(".strtab");
        if (table == nullptr || names == nullptr) return 0;
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(bytes_.data() + table->sh_offset);
        for (size_t i = 0; i < table->sh_size / sizeof(Elf64_Sym); ++i)
            if (name == bytes_.data() + names->sh_offset + symbols[i].st_name) return uint32_t(i);
        missing(name);
        return 0;
    }

private:
    std::nullptr_t missing(const std::string& name) {
        ADD_FAILURE() << path_ << " has no " << name << " to change";
        return nullptr;
    }

    std::string path_;
    std::vector<char> bytes_;
};

// Builds objects in a folder of its own, removed with them.
class Objects {
public:
    // The driver's kernel code generation, as the kernel object is compiled (CMakeLists.txt), with
    // debugging information, which the object's checks must leave alone.
    static std::vector<std::string> kernelFlags(bool clang) {
        std::vector<std::string> flags = {"-std=c++17", "-O2", "-g", "-mcmodel=kernel", "-mno-red-zone", "-mno-sse",
                                          "-mno-mmx", "-mno-80387", "-ffreestanding", "-fno-pic", "-fno-exceptions",
                                          "-fno-rtti", "-fno-asynchronous-unwind-tables", "-fno-jump-tables",
                                          "-fno-stack-protector", "-fno-threadsafe-statics", "-mharden-sls=all"};
        if (clang) {
            flags.push_back("-mretpoline-external-thunk");
        } else {
            flags.insert(flags.end(), {"-mindirect-branch=thunk-extern", "-mindirect-branch-register",
                                       "-mfunction-return=thunk-extern"});
        }
        return flags;
    }

    Objects() {
        std::string pattern = ::testing::TempDir() + "kzobjcheck-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder: " << pattern;
        folder_ = pattern;
    }
    ~Objects() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    Objects(const Objects&) = delete;
    Objects& operator=(const Objects&) = delete;

    // x86-64 assembly (GNU as), its object's path; empty, the failure reported, when it does not
    // assemble.
    std::string assembled(const std::string& source) {
        const std::string base = next();
        write(base + ".s", source + "\n");
        return build({"as", "--64", "-o", base + ".o", base + ".s"}, base);
    }
    // C++ compiled as the driver's kernel code by g++ (or clang++).
    std::string compiled(const std::string& source, bool clang = false) {
        const std::string base = next();
        write(base + ".cc", source + "\n");
        std::vector<std::string> words = {clang ? "clang++" : "g++"};
        const std::vector<std::string> flags = kernelFlags(clang);
        words.insert(words.end(), flags.begin(), flags.end());
        words.insert(words.end(), {"-c", "-o", base + ".o", base + ".cc"});
        return build(words, base);
    }

    // Reads the object at path and runs the checks on it (with the kernel's exports, if given).
    static std::unique_ptr<Judged> judged(const std::string& path, std::initializer_list<Check> checks,
                                          const std::set<std::string>* exports = nullptr) {
        auto judged = std::make_unique<Judged>();
        if (!judged->object.read(path, judged->why)) return judged;
        judged->code = std::make_unique<Code>(judged->object);
        Context context{judged->object, *judged->code, "", exports, judged->findings, judged->summary};
        for (Check check : checks) check(context);
        return judged;
    }

private:
    std::string next() { return folder_ + "/object" + std::to_string(++count_); }

    static void write(const std::string& path, const std::string& text) {
        std::ofstream file(path);
        file << text;
        if (!file) ADD_FAILURE() << "cannot write " << path;
    }

    // Runs the tool (no shell between), its messages into BASE.log; the object's path when it
    // succeeds.
    static std::string build(const std::vector<std::string>& words, const std::string& base) {
        const std::string log = base + ".log";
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
        if (failed == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return base + ".o";
        std::ifstream file(log);
        const std::string messages((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ADD_FAILURE() << words[0] << " failed on " << base << ": " << messages;
        return "";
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
        const auto judged = Objects::judged(objects.assembled(each.source), {check});
        EXPECT_TRUE(judged->has(each.kind, each.named)) << each.source << "\nfound:\n" << judged->all();
    }
}

// C++ compiled as kernel code by GCC and by clang, each judged by the check without a finding.
inline void expectPasses(Objects& objects, Check check, const char* source) {
    for (const bool clang : {false, true}) {
        const auto judged = Objects::judged(objects.compiled(source, clang), {check});
        ASSERT_EQ(judged->why, "");
        EXPECT_FALSE(judged->findings.any()) << (clang ? "clang" : "gcc") << ":\n" << judged->all();
    }
}

}  // namespace objcheck::testing
