// Preloaded into the scripts' builds (scripts/common.sh, cmake_build). GCC takes its compiler's
// memory in mappings of its own (2 MB at a time), not from malloc, so that glibc's tunable for huge
// pages does not reach it: each 4 kB page of those hundreds of megabytes is a page fault, and each
// fault, and the translation misses after, cost a compile a tenth of its time. Every writable
// private anonymous mapping of 2 MB or more is marked for transparent huge pages
// (MADV_HUGEPAGE), which the kernel grants on request in its madvise mode; what the program sees
// is unchanged, and where the kernel grants none the mark does nothing.
// GCC maps a precompiled header (the device's declaration: 140 MB) privately from its file and
// writes into most of its pages as it compiles: each first write to a page read from the file is a
// copy-on-write fault that flushes the page from the other processors' TLBs, an interrupt to each,
// dear in a virtual machine (half of such a compile's time). A writable private mapping of a file,
// 2 MB or more and within the file, is made an anonymous one holding the file's bytes, read at
// once and marked as above: the program sees the same bytes and keeps its writes to itself, as
// before (the file does not change while a compiler reads it).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

typedef void* (*MapFunction)(void*, size_t, int, int, int, off_t);

static const size_t kLarge = (size_t)2 << 20;

// The file's bytes from offset into the anonymous mapping; 0 when they could not all be read.
static int readWhole(char* into, size_t length, int fd, off_t offset) {
    size_t done = 0;
    while (done < length) {
        ssize_t got = pread(fd, into + done, length - done, offset + (off_t)done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return 0;
        done += (size_t)got;
    }
    return 1;
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    // Found on the first call; threads racing here store the same address.
    static MapFunction next;
    if (next == NULL) next = (MapFunction)dlsym(RTLD_NEXT, "mmap");
    if (next == NULL) {
        errno = ENOSYS;
        return MAP_FAILED;
    }
    struct stat file;
    const int saved = errno;
    const int copying = (flags & MAP_TYPE) == MAP_PRIVATE && !(flags & MAP_ANONYMOUS) && (protection & PROT_WRITE) &&
                        length >= kLarge && offset >= 0 && fstat(fd, &file) == 0 && S_ISREG(file.st_mode) &&
                        (off_t)length <= file.st_size && offset <= file.st_size - (off_t)length;
    errno = saved;
    const int used = copying ? flags | MAP_ANONYMOUS : flags;
    void* mapped = next(address, length, protection, used, copying ? -1 : fd, copying ? 0 : offset);
    const int anonymous = MAP_PRIVATE | MAP_ANONYMOUS;
    if (mapped != MAP_FAILED && (used & (anonymous | MAP_STACK)) == anonymous && (protection & PROT_WRITE) &&
        length >= kLarge)
        madvise(mapped, length, MADV_HUGEPAGE);
    if (!copying || (mapped != MAP_FAILED && readWhole(mapped, length, fd, offset))) {
        if (mapped != MAP_FAILED) errno = saved;
        return mapped;
    }
    // Mapped as asked, as where the file cannot be read here.
    if (mapped != MAP_FAILED) munmap(mapped, length);
    errno = saved;
    return next(address, length, protection, flags, fd, offset);
}
