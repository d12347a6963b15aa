/*
 * Keeps and reports the driver's status records: a 64-bit code and, in the extended form, the
 * component, file, line and a zero-ended stack of words. Every store goes through storeCode, which
 * lets an error (negative) replace anything except another error and a warning (positive) replace
 * only success, so the first error is the one kept. merge carries a code and its location between
 * records, toText prints one, and fromKernelCode maps kernel-layer codes onto platform codes.
 */
#include "kzapal/protons/status.h"

#include "kzapal/protons/runtime.h"
#include "kzapal/protons/statusCodes.h"
#include "kzkal/memory.h"

namespace nKZAPALS100 {

namespace {

// Treats null as the empty string.
size_t textLength(const char* text) {
    size_t n = 0;
    while (text != nullptr && text[n] != '\0') ++n;
    return n;
}

// Copies at most capacity - 1 characters and zero-fills the rest of the field.
void copyField(char* field, size_t capacity, const char* text) {
    size_t i = 0;
    // Stops one short of capacity, so a field of nonzero capacity always ends in a zero byte.
    for (; text != nullptr && i + 1 < capacity && text[i] != '\0'; ++i) field[i] = text[i];
    for (; i < capacity; ++i) field[i] = '\0';
}

// Long paths keep their head and tail: 49 characters, "..", 49 characters.
void copyFile(char* field, const char* file) {
    const size_t length = textLength(file);
    if (length <= kStatusFileSize - 1) {
        copyField(field, kStatusFileSize, file);
        return;
    }
    constexpr size_t kPart = 49;
    size_t out = 0;
    for (size_t i = 0; i < kPart; ++i) field[out++] = file[i];
    field[out++] = '.';
    field[out++] = '.';
    // The tail starts 49 characters before the end; with the 49-character head and the two dots,
    // 100 characters are written before the zero fill.
    for (size_t i = length - kPart; i < length; ++i) field[out++] = file[i];
    while (out < kStatusFileSize) field[out++] = '\0';
}

// Returns false and leaves the record untouched for a zero code, when an error is already stored,
// or when a warning would replace a warning; e.g. a stored warning 5 is overwritten by error -3,
// but a later -7 does not replace -3. A store into an extended record also empties the stack by
// zeroing its first word.
bool storeCode(tStatus& status, int64_t code, const char* component, const char* file, uint64_t line) {
    if (code == 0 || status.code < 0) return false;
    if (status.code > 0 && code > 0) return false;
    status.code = code;
    if (status.isExtended()) {
        auto& extended = static_cast<tStatusExtended&>(status);
        copyField(extended.component, kStatusComponentSize, component);
        copyFile(extended.file, file);
        extended.line = line;
        extended.stack[0] = 0;
    }
    return true;
}

}  // namespace

// Resets the code and, in an extended record, every location field, so toText afterwards prints
// only the code.
void tStatus::clear() {
    code = 0;
    if (isExtended()) {
        auto& extended = static_cast<tStatusExtended&>(*this);
        nKZKAL240_memSet(extended.component, 0, sizeof extended.component);
        nKZKAL240_memSet(extended.file, 0, sizeof extended.file);
        extended.line = 0;
        nKZKAL240_memSet(extended.stack, 0, sizeof extended.stack);
    }
}

// Records its own size in size, as createStatus does with kShortStatusSize for a short record.
tStatusExtended::tStatusExtended() : line(0) {
    size = sizeof(tStatusExtended);
    nKZKAL240_memSet(component, 0, sizeof component);
    nKZKAL240_memSet(file, 0, sizeof file);
    nKZKAL240_memSet(stack, 0, sizeof stack);
}
static_assert(sizeof(tStatusExtended) >= kExtendedStatusSize, "extended status layout");

bool setCode(tStatus& status, int64_t code, const char* component, const char* file, uint64_t line) {
    return storeCode(status, code, component, file, line);
}

bool merge(tStatus& destination, const tStatus& source) {
    const bool sourceExtended = source.isExtended();
    const auto* extendedSource = static_cast<const tStatusExtended*>(&source);
    const bool stored = storeCode(destination, source.code, sourceExtended ? extendedSource->component : "",
                                  sourceExtended ? extendedSource->file : "", sourceExtended ? extendedSource->line : 0);
    if (stored && sourceExtended && destination.isExtended()) {
        auto& extendedDestination = static_cast<tStatusExtended&>(destination);
        for (size_t i = 0; i < kStatusStackWords; ++i) {
            extendedDestination.stack[i] = extendedSource->stack[i];
            if (extendedSource->stack[i] == 0) break;
        }
    }
    return stored;
}

// Appends each piece at buffer + total and returns -1 as soon as a piece is cut off, so a returned
// length means the whole text fit. Location and stack follow only for an extended record with a
// nonzero code, and the stack lines end with the first zero word, which is printed too.
int toText(const tStatus& status, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return -1;
    size_t total = 0;
    auto step = [&](int written) -> bool {
        if (written < 0 || static_cast<size_t>(written) >= size - total) return false;
        total += static_cast<size_t>(written);
        return true;
    };
    if (!step(boundedPrint(buffer, size, "\ntStatus contents:\n\tcode = %ld\n", static_cast<long>(status.code)))) return -1;
    if (!status.isExtended() || status.code == 0) return static_cast<int>(total);
    const auto& extended = static_cast<const tStatusExtended&>(status);
    if (!step(boundedPrint(buffer + total, size - total,
                           "\tcomponent name = %s\n\tfile name: %s\n\tline number = %lu\n\tstack trace:\n",
                           extended.component, extended.file, static_cast<unsigned long>(extended.line))))
        return -1;
    for (size_t i = 0; i < kStatusStackWords; ++i) {
        if (!step(boundedPrint(buffer + total, size - total, "\t\t0x%016lx\n",
                               static_cast<unsigned long>(extended.stack[i]))))
            return -1;
        if (extended.stack[i] == 0) break;
    }
    return static_cast<int>(total);
}

// Looks each code up in the table; 0 maps to 0, and any code not listed becomes
// kStatusSoftwareFault rather than being lost.
int64_t fromKernelCode(int32_t kernelCode) {
    struct Row {
        int32_t kernel;
        int64_t platform;
    };
    static constexpr Row kTable[] = {
        {0, 0},
        {KZKAL_ERR_GENERIC, kStatusKernel51000},
        {KZKAL_ERR_BAD_PARAMETER, kStatusBadParameter},
        {KZKAL_ERR_NOT_FOUND, kStatusResourceNotFound},
        {KZKAL_ERR_STOPPED_AT_LEVEL, kStatusSetupStoppedAtLevel},
        {KZKAL_ERR_51106, kStatusKernel51106},
        {KZKAL_ERR_VALUE_CONFLICT, kStatusValueConflict},
        {KZKAL_ERR_BAD_POINTER_KIND, kStatusBadPointerKind},
        {KZKAL_ERR_SOFTWARE_FAULT, kStatusSoftwareFault},
        {KZKAL_ERR_NOT_SUPPORTED, kStatusFeatureNotSupported},
        {KZKAL_ERR_NOT_STARTED, kStatusNotStarted},
        {KZKAL_ERR_MEMORY_FULL, kStatusMemoryFull},
        {KZKAL_ERR_PAGE_LOCK, kStatusPageLockFailed},
        {KZKAL_ERR_TIMEOUT, kStatusTimeout},
        {KZKAL_ERR_51401, kStatusKernel51401},
        {KZKAL_ERR_51405, kStatusKernel51405},
        {KZKAL_ERR_BUFFER_TOO_SMALL, kStatusBufferTooSmall},
    };
    for (const Row& row : kTable)
        if (row.kernel == kernelCode) return row.platform;
    return kStatusSoftwareFault;
}

void setCodeFromKernel(int32_t kernelCode, tStatus& status, const char* file, uint64_t line) {
    if (kernelCode == 0) return;  // what nearly every kernel call answers
    setCode(status, fromKernelCode(kernelCode), KZ_COMPONENT, file, line);
}

// Allocates a short record only. On failure the memory-full code can go only into a local record
// that is then discarded, so the caller sees just nullptr.
tStatus* createStatus() {
    void* block = nKZKAL100_malloc(sizeof(tStatus));
    if (block == nullptr) {
        tStatus discarded;
        KZ_SET_CODE(discarded, kStatusMemoryFull);
        return nullptr;
    }
    auto* status = static_cast<tStatus*>(block);
    status->size = kShortStatusSize;
    status->code = 0;
    return status;
}

void destroyStatus(tStatus* status) {
    if (status != nullptr) nKZKAL100_free(status);
}

}  // namespace nKZAPALS100
