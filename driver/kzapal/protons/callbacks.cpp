/*
 * Connects the kernel layer's C callbacks to the device core. Each nKZAPAL200_ entry point wraps
 * the opaque pointer it receives in a tEventDescriptor and calls into tDeviceCore. It then turns
 * the resulting tStatus code into a kernel-layer code through toKernelCode. open turns the
 * interface held in the slot into a session. The per-session callbacks reach the device through
 * that session's interface. removeDevice and deleteDevice act on the device object directly.
 */
#include "kzapal/protons/callbacks.h"

#include <new>

#include "kzapal/protons/device.h"
#include "kzapal/protons/ioNotifier.h"
#include "kzapal/protons/memory.h"
#include "kzapal/protons/statusCodes.h"
#include "kzapal/protons/userMemory.h"
#include "kzkal/user.h"

namespace kzvorn_driver {
namespace nKZAPAL000 {

namespace {

using nKZAPALS100::tStatus;

// One row of the status translation: a device-layer status code and the kernel-layer code it
// becomes.
struct tKernelCodeRow {
    int64_t status;
    int32_t kernel;
};

// toKernelCode searches this table front to back, so if a status is listed twice only its first
// row counts. The {0, 0} row lets success pass through as 0.
constexpr tKernelCodeRow kKernelCodes[] = {
    {0, 0},
    {nKZAPALS100::kStatusMemoryFull, KZKAL_ERR_MEMORY_FULL},
    {nKZAPALS100::kStatusPageLockFailed, KZKAL_ERR_PAGE_LOCK},
    {nKZAPALS100::kStatusFeatureNotSupported, KZKAL_ERR_NOT_SUPPORTED},
    {nKZAPALS100::kStatusValueConflict, KZKAL_ERR_VALUE_CONFLICT},
    {nKZAPALS100::kStatusBadParameter, KZKAL_ERR_BAD_PARAMETER},
    {nKZAPALS100::kStatusResourceNotFound, KZKAL_ERR_NOT_FOUND},
    {nKZAPALS100::kStatusTimeout, KZKAL_ERR_CALLBACK_TIMEOUT},
    {nKZAPALS100::kStatusSoftwareFault, KZKAL_ERR_SOFTWARE_FAULT},
    {nKZAPALS100::kStatusSetupStoppedAtLevel, KZKAL_ERR_STOPPED_AT_LEVEL},
    {nKZAPALS100::kStatusKernel51000, KZKAL_ERR_GENERIC},
    {nKZAPALS100::kStatusBadPointerKind, KZKAL_ERR_BAD_POINTER_KIND},
    {nKZAPALS100::kStatusBufferTooSmall, KZKAL_ERR_BUFFER_TOO_SMALL},
    {nKZAPALS100::kStatusNotStarted, KZKAL_ERR_NOT_STARTED},
    {nKZAPALS100::kStatusKernel51405, KZKAL_ERR_51405},
    {nKZAPALS100::kStatusKernel51401, KZKAL_ERR_51401},
    {nKZAPALS100::kStatusKernel51106, KZKAL_ERR_51106},
};
// Returned for any code the table lacks, warnings included. A callback that must treat a warning
// as success therefore returns 0 itself, as open and mapMemory do.
constexpr int32_t kOtherKernelCode = KZKAL_ERR_OTHER;

// Follows the session's interface to its device, so the session must not be null.
tDeviceCore& deviceOf(tSession* session) { return *session->getInterface()->device; }

}  // namespace

// Linear lookup in kKernelCodes. For example, kStatusTimeout gives KZKAL_ERR_CALLBACK_TIMEOUT, and
// any unlisted code gives kOtherKernelCode.
int32_t toKernelCode(int64_t code) {
    for (const tKernelCodeRow& row : kKernelCodes)
        if (row.status == code) return row.kernel;
    return kOtherKernelCode;
}

}  // namespace nKZAPAL000
}  // namespace kzvorn_driver

using namespace kzvorn_driver::nKZAPAL000;
using nKZAPALS100::tStatus;

// On entry *slot holds the device interface. On success it is overwritten with the new session,
// which later callbacks receive as their session pointer. On a fatal status the slot keeps the
// interface. The event carries no session because none exists yet.
extern "C" int32_t nKZAPAL200_open(void*, void** slot) {
    tStatus status;
    tEventDescriptor event{nullptr};
    auto* interface = static_cast<tDeviceInterface*>(*slot);
    tDeviceCore& device = *interface->device;
    tSession* session = device.open(event, interface, status);
    if (status.isFatal()) return toKernelCode(status.getCode());
    device.countOpenedSession();
    *slot = session;
    // The session exists and is counted: a warning must not make the kernel layer drop it.
    return 0;
}

// The device's close hook runs first, while the session is still whole, and closeSession runs
// after it.
extern "C" void nKZAPAL200_close(void* session) {
    auto* s = static_cast<tSession*>(session);
    tEventDescriptor event{s};
    tDeviceCore& device = deviceOf(s);
    device.close(event);
    // Qualified: a device may declare a hook of the same name.
    device.tDeviceCore::closeSession(event, s);
}

// The trailing uint64_t argument is unused. The user buffer and the device's read share one
// status. The returned count is stored in *count whatever that status holds.
extern "C" int32_t nKZAPAL200_read(void* session, uint64_t address, uint64_t size, uint64_t, uint64_t* count) {
    tStatus status;
    tEventDescriptor event{static_cast<tSession*>(session)};
    tUserBuffer buffer(event, address, size, status);
    *count = deviceOf(event.session).read(event, buffer, status);
    return toKernelCode(status.getCode());
}

// Write counterpart of read, with the same handling of the status and the count.
extern "C" int32_t nKZAPAL200_write(void* session, uint64_t address, uint64_t size, uint64_t, uint64_t* count) {
    tStatus status;
    tEventDescriptor event{static_cast<tSession*>(session)};
    tUserBuffer buffer(event, address, size, status);
    *count = deviceOf(event.session).write(event, buffer, status);
    return toKernelCode(status.getCode());
}

extern "C" int32_t nKZAPAL200_ioctl(void* session, uint32_t code, uint64_t argument) {
    tEventDescriptor event{static_cast<tSession*>(session)};
    tDeviceCore& device = deviceOf(event.session);
    // Destroying a notifier takes no status, so this path always reports success.
    if (code == kDestroyIONotifierCode) {
        // The argument is the notifier type itself.
        device.destroyIONotifier(event, static_cast<uint32_t>(argument));
        return 0;
    }
    tStatus status;
    if (code == kCreateIONotifierCode) {
        tIONotifierCreation block{};
        // A failed copy-in is only recorded in the status, and createIONotifier is still called
        // with that status.
        KZ_SET_KERNEL_CODE(status, nKZKAL100_replicateInboundIOControlBuffer(&block, argument, sizeof(block)));
        const tIONotifierParams params{block.cookie, block.port};
        device.createIONotifier(event, block.type, params, status);
        return toKernelCode(status.getCode());
    }
    tIOControlEnvelope envelope{};
    // A negative copy-in result is returned unchanged, without going through toKernelCode.
    const int32_t copied = nKZKAL100_replicateInboundIOControlBuffer(&envelope, argument, sizeof(envelope));
    if (copied < 0) return copied;
    envelope.bytesReturned = 0;
    const uint64_t reported = event.session->getInterface()->decodeIOControl(
        event, code, envelope.inputAddress, envelope.inputSize, envelope.outputAddress, envelope.outputSize, status);
    envelope.bytesReturned = static_cast<uint32_t>(reported);
    // Only the bytesReturned field is copied back, to argument + 24. A zero count writes nothing
    // to the caller.
    if (envelope.bytesReturned != 0)
        nKZKAL100_replicateOutboundIOControlBuffer(argument + 24, &envelope.bytesReturned, sizeof(envelope.bytesReturned));
    return toKernelCode(status.getCode());
}

extern "C" int32_t nKZAPAL200_mapMemory(void* session, uint16_t argument, void* description, uint32_t* flag,
                                        void** map) {
    tStatus status;
    tEventDescriptor event{static_cast<tSession*>(session)};
    // If allocation fails, created is null and the status holds the failure.
    auto* created = new (status) tUserMemoryMap(event.session, description, argument);
    if (created == nullptr) return toKernelCode(status.getCode());
    deviceOf(event.session).mapMemory(event, *created, status);
    if (status.isFatal()) {
        // The device refused the map, so it is freed here instead of being handed to the kernel
        // layer.
        delete created;
        return toKernelCode(status.getCode());
    }
    *map = created;
    *flag = 1;
    // The map is stored: a warning must not make the kernel layer drop it.
    return 0;
}

extern "C" void nKZAPAL200_unmapMemory(void* map) {
    auto* m = static_cast<tUserMemoryMap*>(map);
    tEventDescriptor event{m->getSession()};
    // The device unmaps while the map and its session are still valid, and only then is the map
    // deleted.
    deviceOf(event.session).unmapMemory(event, *m);
    delete m;
}

extern "C" void nKZAPAL200_removeDevice(void* device) {
    auto* d = static_cast<tDevice*>(device);
    // A device already marked not present is left alone, so a repeated removal does nothing.
    if (d->getPnPState() == tDeviceCore::kPnPStateNotPresent) return;
    d->unregisterDeviceInterfaceProperties();
    d->unregisterDeviceProperties();
    d->unregisterBusProperties();
    tStatus status;
    tEventDescriptor event{nullptr};
    // Marking the device not present here makes any later removal stop at the check above.
    d->setPnPState(event, tDeviceCore::kPnPStateNotPresent, 1, false, status);
    tDeviceInterface** interfaces = d->getDeviceInterfaces();
    if (interfaces == nullptr) return;
    // The interface array ends with a null entry. It is counted first so that it can be walked in
    // reverse.
    size_t count = 0;
    while (interfaces[count] != nullptr) ++count;
    // Last first; an interface never registered, or already unregistered, holds no handle.
    while (count-- > 0) {
        if (interfaces[count]->handle == nullptr) continue;
        nKZKAL200_unregisterDeviceInterface(interfaces[count]->handle);
        // Clearing the handle keeps a repeated unregistration from passing a handle that has
        // already been released.
        interfaces[count]->handle = nullptr;
    }
}

extern "C" void nKZAPAL200_deleteDevice(void* device) { delete static_cast<tDevice*>(device); }

void nKZAPAL200_copyIoctlOutBufferForCodegen(uint64_t userAddress, const void* source, uint32_t size,
                                             nKZAPALS100::tStatus& status) {
    // Any nonzero result from the copy is reported as kStatusBadParameter, whatever the kernel
    // layer returned.
    if (nKZKAL100_replicateOutboundIOControlBuffer(userAddress, source, size) != 0)
        KZ_SET_CODE(status, nKZAPALS100::kStatusBadParameter);
}
