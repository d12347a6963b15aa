// Linked into every program of the AddressSanitizer build. At exit LeakSanitizer reads all of the
// program's writable segments for pointers, the sanitizers' own tables among them: some 10 MB of
// zero-filled memory the program never touched, each page of it a fault of its own, which cost a
// short program more than its own work. Populating the segments up front maps them in one call
// (the kernel's zero page where nothing was written); what the scan reads is unchanged.
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22  // Linux 5.14; older kernels refuse it and the faults stay
#endif

namespace {

int populateWritableSegments(dl_phdr_info* info, size_t, void*) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) == 0) continue;
        const uintptr_t start = (info->dlpi_addr + segment.p_vaddr) & ~(page - 1);
        const uintptr_t end = (info->dlpi_addr + segment.p_vaddr + segment.p_memsz + page - 1) & ~(page - 1);
        madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_READ);
    }
    return 1;  // the program itself comes first; its libraries are the system's
}

__attribute__((constructor)) void populateGlobals() { dl_iterate_phdr(populateWritableSegments, nullptr); }

}  // namespace
