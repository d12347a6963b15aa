#include "tools/stowly/outputFile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stowly {

namespace {

// The folder part of a path, its slash kept: "" for a name in the current folder.
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

}  // namespace

bool checkOutputName(const std::string& name, std::string& target, std::string& why) {
    const std::string theFile = "OUT names the file to write";
    if (name.empty() || name.back() == '/') {
        why = (name.empty() ? "an empty name: " : "a folder's name: ") + theFile;
        return false;
    }
    // Where "-" means standard output elsewhere, a file of that name would be a surprise; and a
    // file written whole cannot be a stream.
    if (name == "-") {
        why = "not standard output: " + theFile + " (./- for a file of that name)";
        return false;
    }
    struct stat status {};
    if (stat(name.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            why = "a folder: " + theFile;
            return false;
        }
        // A device or a pipe would be replaced by a file, not written to.
        if (!S_ISREG(status.st_mode)) {
            why = "not a regular file: OUT is replaced whole by the file written";
            return false;
        }
        char resolved[PATH_MAX];
        if (realpath(name.c_str(), resolved) == nullptr) {
            why = std::strerror(errno);
            return false;
        }
        target = resolved;
        return true;
    }
    if (lstat(name.c_str(), &status) == 0) {
        why = "a symbolic link to no file";
        return false;
    }
    std::string folder = folderOf(name);
    if (folder.empty()) folder = ".";
    else if (folder.size() > 1) folder.pop_back();
    if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        why = "no folder " + commandline::shown(folder) + " to write it in";
        return false;
    }
    target = name;
    return true;
}

bool checkOutputFolder(const std::string& name, std::string& why) {
    struct stat status {};
    if (name.empty())
        why = "an empty name: names no folder";
    else if (stat(name.c_str(), &status) != 0)
        why = errno == ENOENT || errno == ENOTDIR ? "no such folder" : std::strerror(errno);
    else if (!S_ISDIR(status.st_mode))
        why = "not a folder";
    else if (access(name.c_str(), W_OK | X_OK) != 0)
        why = std::string("cannot write in it: ") + std::strerror(errno);
    else
        return true;
    return false;
}

std::string inFolder(const std::string& folder, const std::string& name) {
    return folder + (folder.back() == '/' ? "" : "/") + name;
}

namespace {

// Removes a name the writer made; one it cannot remove is named in why, on a line of its own
// ("SAID: WHAT stays as NAME: REASON").
void removeOrName(const std::string& name, const std::string& said, const char* what, std::string& why) {
    if (unlink(name.c_str()) == 0 || errno == ENOENT) return;
    why += (why.empty() ? "" : "\n") + said + ": " + what + " stays as " + commandline::shown(name) + ": " +
           std::strerror(errno);
}

// Makes a name of the writer's own in the folder (`folder` as folderOf gives it): ".kz", random
// letters and the suffix, short whatever the length of the name it stands beside. `make` creates
// it, false with errno; a name taken already is tried again with other letters.
template <class Make>
bool makeName(const std::string& folder, const char* suffix, std::string& name, Make make) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + ".kz";
        for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
        name += suffix;
        if (make(name)) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// Whether the folder is append-only: a file can be created there but neither renamed into place
// nor removed again, so a temporary there would stay behind. False where its flags cannot be read.
bool appendOnly(const std::string& folder) {
    const int descriptor = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    int flags = 0;
    const bool flagged = ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
    close(descriptor);
    return flagged;
}

// Gives the new file the old one's owner and group where the process may, and its permission bits
// but those that would open it to another owner or group than the old one's (the set-ID bits, and
// the group's for another group): a replaced file is never more open than it was. 0, or errno.
int takeMode(int descriptor, const struct stat& old) {
    struct stat now {};
    if (fstat(descriptor, &now) != 0) return errno;
    uid_t owner = now.st_uid;
    gid_t group = now.st_gid;
    if (owner != old.st_uid || group != old.st_gid) {
        // Failing the owner, the group alone: one the process is in.
        if (fchown(descriptor, old.st_uid, old.st_gid) == 0) {
            owner = old.st_uid;
            group = old.st_gid;
        } else if (fchown(descriptor, uid_t(-1), old.st_gid) == 0) {
            group = old.st_gid;
        }
    }
    mode_t mode = old.st_mode & 07777;
    if (owner != old.st_uid) mode &= ~mode_t(S_ISUID);
    if (group != old.st_gid) mode &= ~mode_t(S_ISGID | S_IRWXG);
    return fchmod(descriptor, mode) == 0 ? 0 : errno;
}

// Writes the file's bytes to a new temporary file beside its target, named in `temporary`, with
// the mode of the file it replaces (a new file's, from the umask, where there is none): false,
// with why, when it cannot (the temporary removed, or named in why).
bool writeTemporary(const WholeFile& file, std::string& temporary, std::string& why) {
    const std::string folder = folderOf(file.target);
    if (appendOnly(folder)) {
        why = file.said + ": cannot write it: its folder is append-only, where no file can be renamed into place";
        return false;
    }
    struct stat old {};
    const bool replacing = stat(file.target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    int descriptor = -1;
    // The owner's alone until it has the old file's mode: a private file's text is open to no one
    // else meanwhile.
    if (!makeName(folder, ".tmp", temporary, [&](const std::string& name) {
            descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0666);
            return descriptor >= 0;
        })) {
        why = file.said + ": cannot create a file beside it: " + std::strerror(errno);
        return false;
    }
    int error = 0;
    for (size_t at = 0; error == 0 && at < file.bytes.size();) {
        const ssize_t wrote = write(descriptor, file.bytes.data() + at, file.bytes.size() - at);
        if (wrote > 0) at += size_t(wrote);
        else if (wrote == 0) error = EIO;
        else if (errno != EINTR) error = errno;
    }
    // After the bytes: a write by another than the superuser clears the set-ID bits.
    if (error == 0 && replacing) error = takeMode(descriptor, old);
    if (close(descriptor) != 0 && error == 0) error = errno;
    if (error == 0) return true;
    why = file.said + ": cannot write it: " + std::strerror(error);
    removeOrName(temporary, file.said, "its temporary file", why);
    return false;
}

// A file of the set in its place, from its temporary: false, with why, when it cannot be put there
// (its old file untouched then). With keepOld, an old file stays linked as `kept` (empty when there
// is none), to be put back should a later file of the set fail.
bool place(const WholeFile& file, const std::string& temporary, bool keepOld, std::string& kept, std::string& why) {
    // Met here rather than before the temporaries are written: whatever stops a file, the files
    // placed before it are put back.
    struct stat status {};
    if (stat(file.target.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        why = file.said + (S_ISDIR(status.st_mode) ? ": a folder, not a file to replace"
                                                    : ": not a regular file, not one to replace");
        return false;
    }
    kept.clear();
    if (keepOld && lstat(file.target.c_str(), &status) == 0 &&
        !makeName(folderOf(file.target), ".old", kept,
                  [&](const std::string& name) { return link(file.target.c_str(), name.c_str()) == 0; })) {
        why = file.said + ": cannot replace it, its old file cannot be linked aside: " + std::strerror(errno);
        kept.clear();
        return false;
    }
    if (rename(temporary.c_str(), file.target.c_str()) == 0) return true;
    why = file.said + ": cannot write it: " + std::strerror(errno);
    if (!kept.empty()) removeOrName(kept, file.said, "left as it was, and a second name of its old file", why);
    kept.clear();
    return false;
}

// Undoes the first `placed` files of the set, the last first: each old file back in its place, a
// file that had none removed. What cannot be undone is added to why, a line each.
void putBack(const std::vector<WholeFile>& files, const std::vector<std::string>& kept, size_t placed,
             std::string& why) {
    for (size_t i = placed; i-- > 0;) {
        const std::string& target = files[i].target;
        if (kept[i].empty() ? unlink(target.c_str()) == 0 : rename(kept[i].c_str(), target.c_str()) == 0) continue;
        const std::string reason = std::strerror(errno);
        why += "\n" + files[i].said +
               (kept[i].empty() ? ": written, and cannot be removed again: " + reason + "; there was none before"
                                : ": replaced, and its old file cannot be put back: " + reason + "; it stays as " +
                                      commandline::shown(kept[i]));
    }
}

// The files the set's names reach: a symbolic link is followed to the file it names, as OUT's is,
// so that the link stays and that file is written. False, with why, for a link to no file and for
// two names that reach one file, whose second text would replace the first.
bool followLinks(std::vector<WholeFile>& files, std::string& why) {
    std::vector<std::string> reached(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        WholeFile& file = files[i];
        struct stat status {};
        const bool link = lstat(file.target.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
        char resolved[PATH_MAX];
        if (realpath(file.target.c_str(), resolved) == nullptr) {
            if (!link) continue;
            why = file.said + ": " + (errno == ENOENT ? "a symbolic link to no file" : std::strerror(errno));
            return false;
        }
        if (link) file.target = resolved;
        // By path, not by inode: names hard-linked to one file are replaced each on its own.
        reached[i] = resolved;
        for (size_t j = 0; j < i; ++j)
            if (reached[j] == reached[i]) {
                why = file.said + ": the same file as " + files[j].said + ", which the set writes too";
                return false;
            }
    }
    return true;
}

}  // namespace

bool writeWhole(std::vector<WholeFile> files, std::string& why) {
    // A file grown past the size limit would end the program with its temporary left behind: the
    // write fails instead.
    std::signal(SIGXFSZ, SIG_IGN);
    sigset_t held, before;
    sigemptyset(&held);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &before);
    std::vector<std::string> temporaries;
    bool written = followLinks(files, why);
    for (size_t i = 0; written && i < files.size(); ++i) {
        std::string temporary;
        written = writeTemporary(files[i], temporary, why);
        if (written) temporaries.push_back(temporary);
    }
    // Renamed into place one after another, the old files but the last's kept aside until all are
    // placed: a set is replaced whole or put back as it was.
    std::vector<std::string> kept(temporaries.size());
    size_t placed = 0;
    while (written && placed < temporaries.size()) {
        written = place(files[placed], temporaries[placed], placed + 1 < files.size(), kept[placed], why);
        if (written) ++placed;
    }
    for (size_t i = placed; i < temporaries.size(); ++i)
        removeOrName(temporaries[i], files[i].said, "its temporary file", why);
    if (!written) putBack(files, kept, placed, why);
    std::string left;
    for (size_t i = 0; written && i < placed; ++i)
        if (!kept[i].empty()) removeOrName(kept[i], files[i].said, "replaced, and its old file", left);
    if (!left.empty()) {
        why = left;
        written = false;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return written;
}

}  // namespace stowly
