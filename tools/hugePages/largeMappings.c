// Preloaded into the scripts' builds (scripts/common.sh, cmake_build). GCC takes its compiler's
// memory in mappings of its own (2 MB at a time), not from malloc, so that glibc's tunable for huge
// pages does not reach it: each 4 kB page of those hundreds of megabytes is a page fault, and each
// fault, and the translation misses after, cost a compile a tenth of its time. Every writable
// private anonymous mapping of 2 MB or more is marked for transparent huge pages
// (MADV_HUGEPAGE), which the kernel grants on request in its madvise mode; what the program sees
// is unchanged, and where the kernel grants none the mark does nothing.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/types.h>

typedef void* (*MapFunction)(void*, size_t, int, int, int, off_t);

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    // Found on the first call; threads racing here store the same address.
    static MapFunction next;
    if (next == NULL) next = (MapFunction)dlsym(RTLD_NEXT, "mmap");
    if (next == NULL) {
        errno = ENOSYS;
        return MAP_FAILED;
    }
    void* mapped = next(address, length, protection, flags, fd, offset);
    const int anonymous = MAP_PRIVATE | MAP_ANONYMOUS;
    if (mapped != MAP_FAILED && (flags & (anonymous | MAP_STACK)) == anonymous && (protection & PROT_WRITE) &&
        length >= (size_t)2 << 20)
        madvise(mapped, length, MADV_HUGEPAGE);
    return mapped;
}
