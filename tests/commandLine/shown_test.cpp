// A word as the programs show it in a message, against bash's own: the scripts' shown
// (scripts/common.sh) and its ${word@Q}, run in the locale this test runs in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/commandLine/commandLine.h"

namespace {

// What bash prints for the word: shown's text, a NUL, and the word's ${word@Q}.
std::string bashShowing(const std::string& word) {
    const std::string log = ::testing::TempDir() + "/shown_test.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> words = {"bash", "-c", "source \"$1\" && shown \"$2\" && printf '\\0%s' \"${2@Q}\"",
                                      "bash", KZ_COMMON_SH, word};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = -1;
    const int failed = posix_spawnp(&pid, "bash", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "bash failed on " << commandline::quoted(word);
        return "";
    }
    std::ifstream file(log);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Words shown as given, and words that need quoting: each kind of character bash quotes.
TEST(Shown, AsBashShowsAndQuotesEachWord) {
    const std::vector<std::string> words = {
        "",           " ",        "\t",       "no\nsuch.o", "\x1b[31mred.o", "it's red.o", "\xc3\xa9.o",
        "\xff.o",     "plain.o",  "it's",     "'",          "a\\b c",        "\x7f",       "\a\b\f\r\v\x01",
        "$HOME @x `",  "--fault=a b"};
    for (const std::string& word : words) {
        const std::string bash = bashShowing(word);
        const size_t nul = bash.find('\0');
        ASSERT_NE(nul, std::string::npos) << bash;
        EXPECT_EQ(commandline::shown(word), bash.substr(0, nul)) << bash.substr(nul + 1);
        EXPECT_EQ(commandline::quoted(word), bash.substr(nul + 1));
    }
}

}  // namespace
