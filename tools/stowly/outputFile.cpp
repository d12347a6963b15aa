#include "tools/stowly/outputFile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stowly {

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
    const size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        why = "no folder " + folder + " to write it in";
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

// Writes the bytes to a new temporary file beside `target`, named in `temporary`: false, with why,
// when it cannot (nothing left behind then).
bool writeTemporary(const std::string& target, const std::vector<uint8_t>& bytes, std::string& temporary,
                    std::string& why) {
    temporary = target + ".XXXXXX";
    const int file = mkstemp(temporary.data());
    if (file < 0) {
        why = std::string("cannot create a file beside it: ") + std::strerror(errno);
        return false;
    }
    // As an ordinary new file: mkstemp's are for the owner alone.
    const mode_t mask = umask(0);
    umask(mask);
    int error = fchmod(file, 0666 & ~mask) != 0 ? errno : 0;
    for (size_t at = 0; error == 0 && at < bytes.size();) {
        const ssize_t wrote = write(file, bytes.data() + at, bytes.size() - at);
        if (wrote > 0) at += size_t(wrote);
        else if (wrote == 0) error = EIO;
        else if (errno != EINTR) error = errno;
    }
    if (close(file) != 0 && error == 0) error = errno;
    if (error == 0) return true;
    unlink(temporary.c_str());
    why = std::string("cannot write it: ") + std::strerror(error);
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
        why = S_ISDIR(status.st_mode) ? "a folder, not a file to replace" : "not a regular file, not one to replace";
        return false;
    }
    kept.clear();
    if (keepOld && lstat(file.target.c_str(), &status) == 0) {
        kept = temporary + ".old";
        if (link(file.target.c_str(), kept.c_str()) != 0) {
            why = std::string("cannot replace it, its old file cannot be linked aside: ") + std::strerror(errno);
            kept.clear();
            return false;
        }
    }
    if (rename(temporary.c_str(), file.target.c_str()) == 0) return true;
    why = std::string("cannot write it: ") + std::strerror(errno);
    if (!kept.empty()) unlink(kept.c_str());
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
                                      kept[i]);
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
        const WholeFile& file = files[i];
        std::string temporary;
        written = writeTemporary(file.target, file.bytes, temporary, why);
        if (!written) {
            why = file.said + ": " + why;
            break;
        }
        temporaries.push_back(temporary);
    }
    // Renamed into place one after another, the old files but the last's kept aside until all are
    // placed: a set is replaced whole or put back as it was.
    std::vector<std::string> kept(temporaries.size());
    size_t placed = 0;
    while (written && placed < temporaries.size()) {
        written = place(files[placed], temporaries[placed], placed + 1 < files.size(), kept[placed], why);
        if (written) ++placed;
        else why = files[placed].said + ": " + why;
    }
    for (size_t i = placed; i < temporaries.size(); ++i) unlink(temporaries[i].c_str());
    if (!written) putBack(files, kept, placed, why);
    std::string left;
    for (size_t i = 0; written && i < placed; ++i)
        if (!kept[i].empty() && unlink(kept[i].c_str()) != 0)
            left += (left.empty() ? "" : "\n") + files[i].said + ": replaced, and its old file stays as " + kept[i] +
                    ": " + std::strerror(errno);
    if (!left.empty()) {
        why = left;
        written = false;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return written;
}

}  // namespace stowly
