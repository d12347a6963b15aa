#include "tools/stowly/outputFile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stowly {

namespace {

// A path split at its last slash: the folder part, its slash kept ("" for a name in the current
// folder), and the name after it ("." where there is none: the folder itself).
struct Split {
    std::string folder, name;
};

Split split(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = path.substr(folder.size());
    return {folder, name.empty() ? "." : name};
}

// Why a symbolic link reaches no file it could be written through.
std::string linkFailure(int error) {
    return error == ENOENT || error == ENOTDIR ? "a symbolic link to no file" : std::strerror(error);
}

}  // namespace

bool checkOutputName(const std::string& name, std::string& why) {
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
        return true;
    }
    const int error = errno;
    if (lstat(name.c_str(), &status) == 0) {
        why = linkFailure(error);
        return false;
    }
    std::string folder = split(name).folder;
    if (folder.empty()) folder = ".";
    else if (folder.size() > 1) folder.pop_back();
    if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        why = "no folder " + folder + " to write it in";
        return false;
    }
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

// A file of the set where the writer reaches it: its folder, held open, and its name there. Every
// name is reached from the folder's descriptor, so neither the folders above it (which the user
// may not be allowed to search) nor the length of its path count.
struct Reached {
    int folder = -1;
    // Opened for reading: it can be flushed and its flags read. A folder the user may write in but
    // not read is held as a place only.
    bool readable = false;
    dev_t device = 0;
    ino_t inode = 0;
    // The folder as the user (or a link's text) named it, its slash kept: how messages show the
    // names the writer makes there.
    std::string shown;
    std::string name, temporary, kept;
    // The temporary's, open until the set is done.
    int descriptor = -1;

    Reached() = default;
    Reached(const Reached&) = delete;
    Reached& operator=(const Reached&) = delete;
    ~Reached() {
        if (descriptor >= 0) close(descriptor);
        if (folder >= 0) close(folder);
    }

    bool inFolderOf(const Reached& other) const { return device == other.device && inode == other.inode; }
};

// Holds the folder `path` names from the folder `at` (AT_FDCWD for the current one) as the file's
// folder, in place of the one it held: false, with errno, when it cannot be opened.
bool holdFolder(int at, const std::string& path, Reached& file) {
    const char* name = path.empty() ? "." : path.c_str();
    int folder = openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool readable = folder >= 0;
    if (folder < 0 && errno == EACCES) folder = openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat status {};
    if (folder < 0 || fstat(folder, &status) != 0) {
        const int error = errno;
        if (folder >= 0) close(folder);
        errno = error;
        return false;
    }
    if (file.folder >= 0) close(file.folder);
    file.folder = folder;
    file.readable = readable;
    file.device = status.st_dev;
    file.inode = status.st_ino;
    return true;
}

// The kernel's bound on the symbolic links it follows for one path.
constexpr int kMostLinks = 40;

// Reaches the file's target from its folder, a symbolic link in its place followed link by link as
// the kernel follows it (a relative link from the folder it lies in, an absolute one from /), so
// that the link stays and the file it names is written. False, with why, for a link to no file and
// a loop.
bool reach(const WholeFile& file, Reached& at, std::string& why) {
    Split path = split(file.target);
    if (!holdFolder(AT_FDCWD, path.folder, at)) {
        why = file.said + ": cannot create a file beside it: " + std::strerror(errno);
        return false;
    }
    at.shown = path.folder;
    at.name = path.name;
    for (int links = 0;; ++links) {
        struct stat status {};
        if (fstatat(at.folder, at.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            // A name that is not there yet is a new file; one that cannot be looked at fails
            // where it is written, and says why there.
            if (links == 0) return true;
            why = file.said + ": " + linkFailure(errno);
            return false;
        }
        if (!S_ISLNK(status.st_mode)) return true;
        if (links == kMostLinks) {
            why = file.said + ": " + std::strerror(ELOOP);
            return false;
        }
        char text[PATH_MAX];
        const ssize_t length = readlinkat(at.folder, at.name.c_str(), text, sizeof text);
        if (length < 0 || size_t(length) == sizeof text) {
            why = file.said + ": " + std::strerror(length < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        const std::string link(text, size_t(length));
        path = split(link);
        const bool absolute = link[0] == '/';
        if (!holdFolder(absolute ? AT_FDCWD : at.folder, path.folder, at)) {
            why = file.said + ": " + linkFailure(errno);
            return false;
        }
        at.shown = absolute ? path.folder : at.shown + path.folder;
        at.name = path.name;
    }
}

// Reaches the set's files. False, with why, for a link that reaches none and for two targets that
// reach one name, whose second text would replace the first. By name, not by inode: names
// hard-linked to one file are replaced each on its own.
bool reachAll(const std::vector<WholeFile>& files, std::vector<Reached>& reached, std::string& why) {
    for (size_t i = 0; i < files.size(); ++i) {
        if (!reach(files[i], reached[i], why)) return false;
        for (size_t j = 0; j < i; ++j)
            if (reached[j].inFolderOf(reached[i]) && reached[j].name == reached[i].name) {
                why = files[i].said + ": the same file as " + files[j].said + ", which the set writes too";
                return false;
            }
    }
    return true;
}

// Removes a name the writer made in the file's folder; one it cannot remove is named in why, on a
// line of its own ("SAID: WHAT stays as NAME: REASON").
void removeOrName(const Reached& at, const std::string& name, const std::string& said, const char* what,
                  std::string& why) {
    if (unlinkat(at.folder, name.c_str(), 0) == 0 || errno == ENOENT) return;
    why += (why.empty() ? "" : "\n") + said + ": " + what + " stays as " + at.shown + name + ": " +
           std::strerror(errno);
}

// Makes a name of the writer's own: ".kz", random letters and the suffix, short whatever the
// length of the name it stands beside. `make` creates it, false with errno; a name taken already is
// tried again with other letters.
template <class Make>
bool makeName(const char* suffix, std::string& name, Make make) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = ".kz";
        for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
        name += suffix;
        if (make(name)) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// Whether the file's folder is append-only: a file can be created there but neither renamed into
// place nor removed again, so a temporary there would stay behind. False where its flags cannot be
// read.
bool appendOnly(const Reached& at) {
    int flags = 0;
    return at.readable && ioctl(at.folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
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

// Writes the file's bytes to a new temporary file beside its target, named in at.temporary, with
// the mode of the file it replaces (a new file's, from the umask, where there is none), and flushes
// it to disk: false, with why, when it cannot (the temporary removed, or named in why).
bool writeTemporary(const WholeFile& file, Reached& at, std::string& why) {
    if (appendOnly(at)) {
        why = file.said + ": cannot write it: its folder is append-only, where no file can be renamed into place";
        return false;
    }
    struct stat old {};
    const bool replacing = fstatat(at.folder, at.name.c_str(), &old, 0) == 0 && S_ISREG(old.st_mode);
    // The owner's alone until it has the old file's mode: a private file's text is open to no one
    // else meanwhile.
    if (!makeName(".tmp", at.temporary, [&](const std::string& name) {
            at.descriptor = openat(at.folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                   replacing ? 0600 : 0666);
            return at.descriptor >= 0;
        })) {
        why = file.said + ": cannot create a file beside it: " + std::strerror(errno);
        return false;
    }
    int error = 0;
    for (size_t done = 0; error == 0 && done < file.bytes.size();) {
        const ssize_t wrote = write(at.descriptor, file.bytes.data() + done, file.bytes.size() - done);
        if (wrote > 0) done += size_t(wrote);
        else if (wrote == 0) error = EIO;
        else if (errno != EINTR) error = errno;
    }
    // After the bytes: a write by another than the superuser clears the set-ID bits.
    if (error == 0 && replacing) error = takeMode(at.descriptor, old);
    // On disk, its mode too, before it is renamed into place: after a crash the name then holds
    // the old file or the whole new one, never an empty or partial one.
    if (error == 0 && fsync(at.descriptor) != 0) error = errno;
    if (error == 0) return true;
    why = file.said + ": cannot write it: " + std::strerror(error);
    removeOrName(at, at.temporary, file.said, "its temporary file", why);
    return false;
}

// A file of the set in its place, from its temporary: false, with why, when it cannot be put there
// (its old file untouched then). With keepOld, an old file stays linked as at.kept (empty when
// there is none), to be put back should a later file of the set fail.
bool place(const WholeFile& file, Reached& at, bool keepOld, std::string& why) {
    // Met here rather than before the temporaries are written: whatever stops a file, the files
    // placed before it are put back.
    struct stat status {};
    if (fstatat(at.folder, at.name.c_str(), &status, 0) == 0 && !S_ISREG(status.st_mode)) {
        why = file.said + (S_ISDIR(status.st_mode) ? ": a folder, not a file to replace"
                                                    : ": not a regular file, not one to replace");
        return false;
    }
    at.kept.clear();
    if (keepOld && fstatat(at.folder, at.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        !makeName(".old", at.kept, [&](const std::string& name) {
            return linkat(at.folder, at.name.c_str(), at.folder, name.c_str(), 0) == 0;
        })) {
        why = file.said + ": cannot replace it, its old file cannot be linked aside: " + std::strerror(errno);
        at.kept.clear();
        return false;
    }
    if (renameat(at.folder, at.temporary.c_str(), at.folder, at.name.c_str()) == 0) return true;
    why = file.said + ": cannot write it: " + std::strerror(errno);
    if (!at.kept.empty()) removeOrName(at, at.kept, file.said, "left as it was, and a second name of its old file", why);
    at.kept.clear();
    return false;
}

// Undoes the first `placed` files of the set, the last first: each old file back in its place, a
// file that had none removed. What cannot be undone is added to why, a line each.
void putBack(const std::vector<WholeFile>& files, const std::vector<Reached>& reached, size_t placed,
             std::string& why) {
    for (size_t i = placed; i-- > 0;) {
        const Reached& at = reached[i];
        if (at.kept.empty() ? unlinkat(at.folder, at.name.c_str(), 0) == 0
                            : renameat(at.folder, at.kept.c_str(), at.folder, at.name.c_str()) == 0)
            continue;
        const std::string reason = std::strerror(errno);
        why += "\n" + files[i].said +
               (at.kept.empty() ? ": written, and cannot be removed again: " + reason + "; there was none before"
                                : ": replaced, and its old file cannot be put back: " + reason + "; it stays as " +
                                      at.shown + at.kept);
    }
}

// Flushes each folder the first `placed` files were renamed in, once, after all its renames: until
// then a crash may undo them. A folder the user may not read cannot be opened to be flushed; its
// whole file system is flushed then, through the file's descriptor. A folder that cannot be flushed
// names each of those files in why, a line each ("SAID: WHAT, and its folder cannot be flushed").
void flushFolders(const std::vector<WholeFile>& files, const std::vector<Reached>& reached, size_t placed,
                  const char* what, std::string& why) {
    for (size_t i = 0; i < placed; ++i) {
        const Reached& at = reached[i];
        bool flushed = false;
        for (size_t j = 0; j < i; ++j) flushed = flushed || reached[j].inFolderOf(at);
        if (flushed || (at.readable ? fsync(at.folder) : syncfs(at.descriptor)) == 0) continue;
        const std::string reason = std::strerror(errno);
        for (size_t j = i; j < placed; ++j)
            if (reached[j].inFolderOf(at))
                why += (why.empty() ? "" : "\n") + files[j].said + ": " + what +
                       ", and its folder cannot be flushed: " + reason + "; a crash may yet undo it";
    }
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
    std::vector<Reached> reached(files.size());
    bool written = reachAll(files, reached, why);
    // Every temporary is on disk before the first is renamed into place.
    size_t made = 0;
    while (written && made < files.size()) {
        written = writeTemporary(files[made], reached[made], why);
        if (written) ++made;
    }
    // Renamed into place one after another, the old files but the last's kept aside until all are
    // placed: a set is replaced whole or put back as it was.
    size_t placed = 0;
    while (written && placed < made) {
        written = place(files[placed], reached[placed], placed + 1 < files.size(), why);
        if (written) ++placed;
    }
    for (size_t i = placed; i < made; ++i)
        removeOrName(reached[i], reached[i].temporary, files[i].said, "its temporary file", why);
    if (!written) putBack(files, reached, placed, why);
    std::string left;
    for (size_t i = 0; written && i < placed; ++i)
        if (!reached[i].kept.empty())
            removeOrName(reached[i], reached[i].kept, files[i].said, "replaced, and its old file", left);
    // The new files stay in place when their folder cannot be flushed: they are whole, and putting
    // the old ones back would be no more sure to last. The failure is said, so that the caller
    // does not take them for safe.
    flushFolders(files, reached, placed, written ? "written" : "put back as it was", written ? left : why);
    if (!left.empty()) {
        why = left;
        written = false;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return written;
}

}  // namespace stowly
