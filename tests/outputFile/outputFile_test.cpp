// The writer the stowly programs and the fuzz seeds share, on files of a folder of its own: targets
// below folders their user may not search or read, paths as long as the kernel takes, links
// followed as the kernel follows them, and the flushes that make a written file last, seen through
// the flushes and renames it makes (wrapped at link time: tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/stowly/outputFile.h"

namespace {

// The flushes, renames and removals the writer made, in order, as "flush file", "flush folder
// NAME" (NAME below the test's folder), "flush file system", "rename .tmp NAME" (".old" for an old
// file put back) and "unlink .tmp" (or ".old"); and the calls that fail on demand, each the nth
// call of its text, with EIO.
struct Calls {
    std::string root;
    std::vector<std::string> made;
    std::vector<std::pair<std::string, int>> failing;
} calls;

std::string belowRoot(const std::string& path) {
    if (path == calls.root) return ".";
    return path.compare(0, calls.root.size() + 1, calls.root + "/") == 0 ? path.substr(calls.root.size() + 1) : path;
}

// The writer's names end in their kind.
std::string kind(const std::string& name) {
    return name.size() > 4 && name.compare(0, 3, ".kz") == 0 ? name.substr(name.size() - 4) : name;
}

template <class Call>
int record(std::string call, Call real) {
    bool fail = false;
    for (auto& [failing, nth] : calls.failing) fail = fail || (call == failing && --nth == 0);
    calls.made.push_back(call + (fail ? " fails" : ""));
    if (!fail) return real();
    errno = EIO;
    return -1;
}

}  // namespace

extern "C" {
int __real_fsync(int descriptor);
int __real_syncfs(int descriptor);
int __real_renameat(int fromFolder, const char* from, int toFolder, const char* to);
int __real_unlinkat(int folder, const char* name, int flags);

int __wrap_fsync(int descriptor) {
    struct stat status {};
    std::string call = "flush file";
    if (fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
        char path[PATH_MAX] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
        if (readlink(link.c_str(), path, sizeof path - 1) < 0) path[0] = '?';
        call = "flush folder " + belowRoot(path);
    }
    return record(call, [&] { return __real_fsync(descriptor); });
}

int __wrap_syncfs(int descriptor) {
    return record("flush file system", [&] { return __real_syncfs(descriptor); });
}

int __wrap_renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    return record("rename " + kind(from) + " " + to, [&] { return __real_renameat(fromFolder, from, toFolder, to); });
}

int __wrap_unlinkat(int folder, const char* name, int flags) {
    return record("unlink " + kind(name), [&] { return __real_unlinkat(folder, name, flags); });
}
}

namespace {

// A folder of the test's own, removed with all it holds.
class Writer : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "kzoutput-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << pattern << ": " << std::strerror(errno);
        char resolved[PATH_MAX];
        ASSERT_NE(realpath(pattern.c_str(), resolved), nullptr);
        root_ = resolved;
        calls = {root_, {}, {}};
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
        calls = {};
    }

    std::string path(const std::string& name) const { return root_ + "/" + name; }

    void put(const std::string& name, const std::string& text, mode_t mode = 0644) const {
        std::ofstream(path(name)) << text;
        ASSERT_EQ(chmod(path(name).c_str(), mode), 0) << name;
    }
    static std::string read(const std::string& file) {
        std::ifstream in(file);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The folder's names, sorted.
    std::vector<std::string> names(const std::string& folder = ".") const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(path(folder)))
            found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }

    // Writes the files, each named as said and written at its path below the test's folder: why,
    // empty when the set was written.
    std::string write(const std::vector<std::pair<std::string, std::string>>& texts) const {
        std::vector<stowly::WholeFile> files;
        for (const auto& [name, text] : texts)
            files.push_back({name, path(name), std::vector<uint8_t>(text.begin(), text.end())});
        std::string why;
        const bool written = stowly::writeWhole(files, why);
        EXPECT_EQ(written, why.empty()) << why;
        return why;
    }

    std::string root_;
};

// What a child that dropped to user and group 65534, in the folder given as its working folder,
// returns: as OUT is written, checked then written, each name's outcome ("NAME: written", or why),
// then the calls it made, as `calls` records them. The process must be the superuser to drop.
std::string asNobody(const std::string& folder, const std::vector<std::string>& targets, bool& dropped) {
    int pipe[2];
    if (::pipe(pipe) != 0) return std::string("no pipe: ") + std::strerror(errno);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(pipe[0]);
        if (chdir(folder.c_str()) != 0 || setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(77);
        std::string said;
        for (const std::string& target : targets) {
            std::string why;
            if (stowly::checkOutputName(target, why) && stowly::writeWhole({{target, target, {'n', 'e', 'w'}}}, why))
                why = "written";
            said += target + ": " + why + "\n";
        }
        for (const std::string& call : calls.made) said += call + "\n";
        const bool sent = ::write(pipe[1], said.data(), said.size()) == ssize_t(said.size());
        _exit(sent ? 0 : 1);
    }
    close(pipe[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(got));
    close(pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    dropped = !(WIFEXITED(status) && WEXITSTATUS(status) == 77);
    return said;
}

// A user who may write and rename in the target's folder writes there, whether or not the folders
// above it are searchable to that user and whether or not the folder is readable: the names are
// reached from the folder held open. A folder that cannot be opened for reading cannot be flushed
// itself; its file system is.
TEST_F(Writer, AUserWritesInItsFolderWhateverTheFoldersAboveAndItsReading) {
    if (geteuid() != 0) GTEST_SKIP() << "dropping to user 65534 takes the superuser";
    struct Case {
        mode_t above, folder;
        const char* flushed;
    } cases[] = {
        {0700, 0755, "flush folder above/case"},
        {0755, 0300, "flush file system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << "above " << c.above << ", folder " << c.folder);
        std::filesystem::remove_all(path("above"));
        ASSERT_EQ(mkdir(path("above").c_str(), c.above), 0);
        ASSERT_EQ(chmod(path("above").c_str(), c.above), 0);
        ASSERT_EQ(mkdir(path("above/case").c_str(), 0755), 0);
        put("above/case/img", "old", 0640);
        ASSERT_EQ(symlink("img", path("above/case/link").c_str()), 0);
        for (const char* name : {"above/case", "above/case/img"})
            ASSERT_EQ(chown(path(name).c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(path("above/case").c_str(), c.folder), 0);

        bool dropped = false;
        const std::string said = asNobody(path("above/case"), {"img", "link", "new"}, dropped);
        if (!dropped) GTEST_SKIP() << "cannot drop to user and group 65534 here";
        const auto wrote = [&](const char* name) {
            return std::string("flush file\nrename .tmp ") + name + "\n" + c.flushed + "\n";
        };
        EXPECT_EQ(said, "img: written\nlink: written\nnew: written\n" + wrote("img") + wrote("img") + wrote("new"));
        EXPECT_EQ(read(path("above/case/img")), "new");
        EXPECT_EQ(read(path("above/case/new")), "new");
        struct stat status {};
        ASSERT_EQ(lstat(path("above/case/link").c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode));
        ASSERT_EQ(stat(path("above/case/img").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0640u);
        EXPECT_EQ(names("above/case"), (std::vector<std::string>{"img", "link", "new"}));
    }
}

// Nested folders of long names up to `length` bytes of path below the test's folder's path: the
// deepest folder's path.
std::string nest(std::string path, size_t length) {
    while (path.size() < length) {
        const size_t rest = length - path.size() - 1;
        size_t name = std::min<size_t>(255, rest);
        // Room for one more folder of one byte at least.
        if (rest - name == 1) --name;
        path += "/" + std::string(name, char('a' + path.size() % 26));
        if (mkdir(path.c_str(), 0755) != 0) ADD_FAILURE() << "mkdir " << path.size() << ": " << std::strerror(errno);
    }
    return path;
}

// A path of 4,094 bytes, the longest the kernel takes but the terminating byte and one, whose last
// name is one byte: the writer's own names beside it are longer, and reached from the folder.
TEST_F(Writer, APathAsLongAsTheKernelTakesIsWrittenAndReplaced) {
    const std::string folder = nest(root_, 4092);
    const std::string file = folder + "/x";
    ASSERT_EQ(file.size(), 4094u);
    std::string why;
    ASSERT_TRUE(stowly::checkOutputName(file, why)) << why;
    for (const char* text : {"first", "second"}) {
        EXPECT_TRUE(stowly::writeWhole({{"x", file, std::vector<uint8_t>(text, text + std::strlen(text))}}, why))
            << why;
        EXPECT_EQ(read(file), text);
        ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    }
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(names(folder.substr(root_.size() + 1)), std::vector<std::string>{"x"});
}

// Links in such a tree are followed as the kernel follows them: a relative one from the folder it
// lies in, an absolute one from /; the link stays and the file it names is written.
TEST_F(Writer, LinksInALongPathAreFollowedFromTheFolderTheyLieIn) {
    const std::string folder = nest(root_, 4092);
    const std::string file = folder + "/x";
    const std::string deepest = folder.substr(folder.rfind('/') + 1);
    const std::string fromRoot = folder.substr(root_.size() + 1) + "/x";
    struct Case {
        std::string link, text;
    } cases[] = {
        {folder + "/l", "x"},
        {folder + "/u", "../" + deepest + "/x"},
        {path("down"), fromRoot},
        {path("absolute"), file},
        {path("twice"), "down"},
    };
    std::ofstream(file) << "old";
    for (const Case& c : cases) ASSERT_EQ(symlink(c.text.c_str(), c.link.c_str()), 0) << c.link.size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.substr(root_.size()));
        const std::string text = "through " + c.text.substr(0, 20);
        std::string why;
        EXPECT_TRUE(stowly::writeWhole({{"l", c.link, std::vector<uint8_t>(text.begin(), text.end())}}, why)) << why;
        EXPECT_EQ(read(file), text);
        struct stat status {};
        ASSERT_EQ(lstat(c.link.c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode));
    }
    EXPECT_EQ(names(folder.substr(root_.size() + 1)), (std::vector<std::string>{"l", "u", "x"}));
}

// As many links as the kernel follows, and no more: a longer chain, and a loop, are refused by
// name before anything is written. Where the kernel's stat() reaches the file, the writer does.
TEST_F(Writer, LinksAreFollowedAsFarAsTheKernelFollowsThem) {
    put("file", "old");
    for (int i = 1; i <= 41; ++i)
        ASSERT_EQ(symlink(i == 1 ? "file" : ("l" + std::to_string(i - 1)).c_str(), path("l" + std::to_string(i)).c_str()),
                  0);
    ASSERT_EQ(symlink("loop", path("loop").c_str()), 0);
    const std::string refused = ": Too many levels of symbolic links";
    for (const auto& [name, expected] : std::vector<std::pair<std::string, std::string>>{
             {"l40", ""}, {"l41", "l41" + refused}, {"loop", "loop" + refused}}) {
        struct stat status {};
        EXPECT_EQ(stat(path(name).c_str(), &status) == 0, expected.empty()) << name;
        EXPECT_EQ(write({{name, "new"}}), expected);
    }
    EXPECT_EQ(read(path("file")), "new");
    EXPECT_EQ(names().size(), 43u);
}

// Two names reach one file when they name one name in one folder, whatever the folder's spelling,
// be the file there or not: the set is refused, as the second text would replace the first.
TEST_F(Writer, TwoSpellingsOfOneFolderReachOneFile) {
    ASSERT_EQ(mkdir(path("folder").c_str(), 0755), 0);
    ASSERT_EQ(symlink("folder", path("alias").c_str()), 0);
    EXPECT_EQ(write({{"folder/x", "one"}, {"alias/x", "two"}}), "alias/x: the same file as folder/x, which the set writes too");
    EXPECT_EQ(write({{"folder/x", "one"}, {"alias/../folder/y", "two"}}), "");
    EXPECT_EQ(names("folder"), (std::vector<std::string>{"x", "y"}));
}

// Each temporary is on disk, its mode set, before the first is renamed into place, and each folder
// renamed in is flushed once after all its renames and removals (after a put-back too). A failed
// flush is named: a temporary's leaves the old files and nothing beside them; a folder's leaves
// the new files in place, whole, and says that a crash may yet undo them. A name left behind is
// shown in its folder as the link that led there names it.
TEST_F(Writer, FlushesComeBeforeAndAfterTheRenames) {
    const std::string failed = "Input/output error";
    const std::vector<std::string> written = {"flush file",    "flush file", "rename .tmp a", "rename .tmp b",
                                              "unlink .old", "flush folder ."};
    struct Case {
        const char* name;
        const char* link;  // b's text, a link to sub/b (ROOT the test's folder), else b itself
        std::vector<std::pair<std::string, int>> failing;
        std::string why;
        std::vector<std::string> made;
        const char* a;
        const char* b;
    } cases[] = {
        {"one folder", nullptr, {}, "", written, "new a", "new b"},
        {"two folders", "sub/b", {}, "",
         {"flush file", "flush file", "rename .tmp a", "rename .tmp b", "unlink .old", "flush folder .",
          "flush folder sub"},
         "new a", "new b"},
        {"a temporary's flush fails", nullptr, {{"flush file", 2}}, "b: cannot write it: " + failed,
         {"flush file", "flush file fails", "unlink .tmp", "unlink .tmp"}, "old a", "old b"},
        {"the folder's flush fails", nullptr, {{"flush folder .", 1}},
         "a: written, and its folder cannot be flushed: " + failed + "; a crash may yet undo it\n"
         "b: written, and its folder cannot be flushed: " + failed + "; a crash may yet undo it",
         {"flush file", "flush file", "rename .tmp a", "rename .tmp b", "unlink .old", "flush folder . fails"},
         "new a", "new b"},
        {"put back", nullptr, {{"rename .tmp b", 1}}, "b: cannot write it: " + failed,
         {"flush file", "flush file", "rename .tmp a", "rename .tmp b fails", "unlink .tmp", "rename .old a",
          "flush folder ."},
         "old a", "old b"},
        {"put back, the folder's flush fails", nullptr, {{"flush folder .", 1}},
         "b: a folder, not a file to replace\n"
         "a: put back as it was, and its folder cannot be flushed: " + failed + "; a crash may yet undo it",
         {"flush file", "flush file", "rename .tmp a", "unlink .tmp", "rename .old a", "flush folder . fails"},
         "old a", nullptr},
        {"left behind through a relative link", "sub/b", {{"flush file", 2}, {"unlink .tmp", 1}},
         "b: cannot write it: " + failed + "\nb: its temporary file stays as ROOT/sub/.kzRANDOM.tmp: " + failed,
         {"flush file", "flush file fails", "unlink .tmp fails", "unlink .tmp"}, "old a", "old b"},
        {"left behind through an absolute link", "ROOT/sub/b", {{"flush file", 2}, {"unlink .tmp", 1}},
         "b: cannot write it: " + failed + "\nb: its temporary file stays as ROOT/sub/.kzRANDOM.tmp: " + failed,
         {"flush file", "flush file fails", "unlink .tmp fails", "unlink .tmp"}, "old a", "old b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        put("a", "old a");
        if (c.b != nullptr) put("b", "old b");
        else ASSERT_EQ(mkdir(path("b").c_str(), 0755), 0);
        if (c.link != nullptr) {
            ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
            ASSERT_EQ(rename(path("b").c_str(), path("sub/b").c_str()), 0);
            const std::string link = std::regex_replace(c.link, std::regex("ROOT"), root_);
            ASSERT_EQ(symlink(link.c_str(), path("b").c_str()), 0);
        }
        calls.failing = c.failing;
        const std::string why = write({{"a", "new a"}, {"b", "new b"}});
        EXPECT_EQ(std::regex_replace(std::regex_replace(why, std::regex(root_), "ROOT"),
                                     std::regex("\\.kz[a-z0-9]{8}\\."), ".kzRANDOM."),
                  c.why);
        EXPECT_EQ(calls.made, c.made);
        EXPECT_EQ(read(path("a")), c.a);
        if (c.b != nullptr) {
            EXPECT_EQ(read(path("b")), c.b);
        }
        std::vector<std::string> left = names();
        left.erase(std::remove(left.begin(), left.end(), "sub"), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"a", "b"}));
    }
}

}  // namespace
