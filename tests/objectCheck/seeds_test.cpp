// The fuzz target's seeds (tools/objectCheck/seeds/, which scripts/fuzz.sh assembles, each with its
// figures after it) are what they say they are: the forms the compilers write pass every family,
// and the slips draw a finding from each.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/objectCheck/objects.h"

namespace objcheck::testing {
namespace {

std::string seed(const std::string& name) { return std::string(KZ_OBJCHECK_SEEDS) + "/" + name; }

// The seed assembled, judged by every family with its figures (NAME.ci or NAME.su).
Judged judgeSeed(Objects& objects, const std::string& name) {
    std::ifstream file(seed(name + ".s"));
    const std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(source.empty()) << seed(name + ".s");
    std::string figures;
    for (const char* suffix : {".ci", ".su"})
        if (std::filesystem::exists(seed(name + suffix))) figures = seed(name + suffix);
    return judge(objects.build(source, Tool::kAssembler, name), {checkAll}, figures);
}

TEST(FuzzSeeds, WhatTheCompilersWritePassesAndEachSlipIsRefused) {
    Objects objects;
    // Sections of every kind allowed, with relocations between them; GCC's functions and figures;
    // clang's.
    for (const char* name : {"sections", "functions", "clang"}) {
        const Judged judged = judgeSeed(objects, name);
        ASSERT_EQ(judged.why, "") << name;
        EXPECT_FALSE(judged.findings.any()) << name << ":\n" << judged.all();
    }
    const Judged slips = judgeSeed(objects, "refused");
    ASSERT_EQ(slips.why, "");
    for (const Kind kind : {Kind::kSection, Kind::kSymbolType, Kind::kRelocation, Kind::kStore, Kind::kPrivileged,
                            Kind::kMidInstruction, Kind::kFrame, Kind::kStackPointer, Kind::kMidFunction})
        EXPECT_FALSE(slips.of(kind).empty()) << findingClass(kind).key << ":\n" << slips.all();
}

}  // namespace
}  // namespace objcheck::testing
