/*
 * Drives a loaded driver through the function pointers in its record, as a kernel would. Kernel
 * calls the entry point to fill record_, plugs boards, binds each one's device through the
 * driver's add routine, and opens named interfaces. Each open yields a Session that holds the
 * record and the driver's session handle. Every call into the driver is made while a DriverCode
 * object is in scope, and user buffers are spanned by UserMemory objects for the length of the
 * call. On destruction the Kernel removes and deletes bound devices, unplugs every board, then
 * unloads the driver.
 */
#include "kal/sim/harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kal/sim/faults.h"
#include "kal/sim/publication.h"

namespace kal::sim {

// Closes this session first, then takes the other's handle and nulls it, so the moved-from
// object's close returns early.
Session& Session::operator=(Session&& other) noexcept {
    if (this != &other) {
        close();
        record_ = other.record_;
        session_ = other.session_;
        other.session_ = nullptr;
    }
    return *this;
}

int32_t Session::read(void* buffer, uint64_t size, uint64_t& count) {
    UserMemory user(buffer, size);
    DriverCode driver;
    // The buffer goes to the driver as an integer address with offset 0; the driver fills count.
    return record_->read(session_, reinterpret_cast<uint64_t>(buffer), size, 0, &count);
}

int32_t Session::write(const void* buffer, uint64_t size, uint64_t& count) {
    UserMemory user(buffer, size);
    DriverCode driver;
    return record_->write(session_, reinterpret_cast<uint64_t>(buffer), size, 0, &count);
}

// The driver receives the address of a 32-byte envelope (two 8-byte addresses and four 4-byte
// fields), not the buffers themselves, and reports the byte count back through the envelope.
Session::Reply Session::ioctl(uint32_t code, const void* input, uint32_t inputSize, void* output,
                              uint32_t outputSize, uint32_t bytesReturned) {
    struct {
        uint64_t inputAddress;
        uint64_t outputAddress;
        uint32_t inputSize;
        uint32_t outputSize;
        uint32_t bytesReturned;
        uint32_t reserved;
    } envelope{reinterpret_cast<uint64_t>(input), reinterpret_cast<uint64_t>(output), inputSize, outputSize,
               bytesReturned, 0};
    static_assert(sizeof(envelope) == 32, "the ioctl envelope is 32 bytes");
    UserMemory userEnvelope(&envelope, sizeof(envelope));
    // A null buffer is spanned with size 0 whatever size the caller passed.
    UserMemory userInput(input, input != nullptr ? inputSize : 0);
    UserMemory userOutput(output, output != nullptr ? outputSize : 0);
    int32_t result;
    {
        DriverCode driver;
        result = record_->ioctl(session_, code, reinterpret_cast<uint64_t>(&envelope));
    }
    // bytesReturned starts at the caller's value, so it comes back unchanged if the driver never
    // writes it.
    return {result, envelope.bytesReturned};
}

// The argument is passed through untouched and no user memory is spanned.
int32_t Session::ioctlRaw(uint32_t code, uint64_t argument) {
    DriverCode driver;
    return record_->ioctl(session_, code, argument);
}

int32_t Session::createIONotifier(uint64_t cookie, uint32_t port, uint32_t type) {
    // The 16-byte block lives on this stack frame and is spanned as user memory only for the call.
    struct {
        uint64_t cookie;
        uint32_t port;
        uint32_t type;
    } block{cookie, port, type};
    UserMemory user(&block, sizeof(block));
    DriverCode driver;
    return record_->ioctl(session_, 0x4010FF00, reinterpret_cast<uint64_t>(&block));
}

int32_t Session::destroyIONotifier(uint32_t type) {
    DriverCode driver;
    return record_->ioctl(session_, 0xFF01, type);
}

// request, flag and map are passed by address for the driver to fill.
int32_t Session::map(UserMapRequest& request, uint16_t argument, void*& map, uint32_t& flag) {
    DriverCode driver;
    return record_->mapMemory(session_, argument, &request, &flag, &map);
}

void Session::unmap(void* map) {
    DriverCode driver;
    record_->unmapMemory(map);
}

// Idempotent: the handle is nulled after the driver's close, so a second call or a destructor does
// nothing.
void Session::close() {
    if (session_ == nullptr) return;
    DriverCode driver;
    record_->close(session_);
    session_ = nullptr;
}

Kernel::Kernel() { resetPublication(); }

Kernel::~Kernel() {
    DriverCode driver;
    // Devices are removed and deleted only while the driver is loaded, but every plugged board is
    // unplugged either way.
    for (int i = 0; i < pluggedCount_; ++i) {
        if (plugged_[i].slot != nullptr && loaded_) {
            record_.removeDevice(plugged_[i].slot);
            record_.deleteDevice(plugged_[i].slot);
        }
        unplugBoard(*plugged_[i].function);
    }
    if (loaded_) unload();
}

int32_t Kernel::load() {
    DriverCode driver;
    int32_t result = nKZAPAL200_driverEntry(&record_);
    // A negative entry result leaves loaded_ false, so unload and the destructor skip the driver's
    // unload.
    loaded_ = result >= 0;
    return result;
}

void Kernel::unload() {
    if (!loaded_) return;
    DriverCode driver;
    record_.unload(&record_);
    loaded_ = false;
}

PciFunction& Kernel::plug(board::Board& board) {
    // The plugged_ array is fixed; plugging one board more than it holds aborts.
    if (pluggedCount_ == static_cast<int>(sizeof(plugged_) / sizeof(plugged_[0]))) {
        std::fprintf(stderr, "kal: too many boards plugged\n");
        std::abort();
    }
    PciFunction& function = plugBoard(board);
    plugged_[pluggedCount_++] = {&function, nullptr};
    return function;
}

// Returns a reference so callers can store the driver's device handle in place; an unknown
// function aborts.
void*& Kernel::slot(PciFunction& function) {
    for (int i = 0; i < pluggedCount_; ++i)
        if (plugged_[i].function == &function) return plugged_[i].slot;
    std::fprintf(stderr, "kal: board not plugged into this kernel\n");
    std::abort();
}

bool listedInPCIIDTable(const nKZKAL200_tPCIDevice& record) {
    // Starts at the first newline, so the table's first line is never parsed.
    const char* line = std::strchr(nKZAPAL200_pciIDTable, '\n');
    // Stops at end of text or at a line starting with the 23-character end marker.
    while (line != nullptr && std::strncmp(line + 1, "nKZKAL200_endPCIIDTable", 23) != 0) {
        unsigned vendor = 0, device = 0, subsystemVendor = 0, subsystem = 0;
        // Each line must parse as four hex numbers; for example "10 20 30 40" matches vendor 0x10,
        // device 0x20, subsystem vendor 0x30, subsystem 0x40. Lines that do not parse are skipped.
        if (std::sscanf(line + 1, "%x %x %x %x", &vendor, &device, &subsystemVendor, &subsystem) == 4 &&
            vendor == record.vendorId && device == record.deviceId && subsystemVendor == record.subsystemVendorId &&
            subsystem == record.subsystemId)
            return true;
        line = std::strchr(line + 1, '\n');
    }
    return false;
}

int32_t Kernel::addDevice(PciFunction& function, bool whateverTheIDTable) {
    if (!whateverTheIDTable && !listedInPCIIDTable(function.record)) return KZKAL_ERR_NOT_FOUND;
    void*& device = slot(function);
    // The slot holds the record's address while the driver runs, and the driver may overwrite it
    // through &device.
    device = &function.record;  // the kernel's own device handle, until the driver replaces it
    DriverCode driver;
    int32_t result = record_.addDevice(&function.record, nullptr, &device);
    // A failed add clears the slot, so removeDevice and the destructor skip this board.
    if (result != 0) device = nullptr;
    return result;
}

void Kernel::removeDevice(PciFunction& function) {
    DriverCode driver;
    // The slot is kept, so deleteDevice can still follow.
    if (void* device = slot(function)) record_.removeDevice(device);
}

void Kernel::deleteDevice(PciFunction& function) {
    void*& device = slot(function);
    DriverCode driver;
    record_.deleteDevice(device);
    // Clearing the slot stops the destructor from removing and deleting the device again.
    device = nullptr;
}

Session Kernel::open(const char* name, int32_t* result) {
    // The driver's open may replace slot through its address; the session gets the replaced value.
    void* slot = findInterface(name);
    if (slot == nullptr) {
        if (result != nullptr) *result = KZKAL_ERR_NOT_FOUND;
        return Session();
    }
    int32_t code;
    {
        DriverCode driver;
        code = record_.open(nullptr, &slot);
    }
    if (result != nullptr) *result = code;
    // Any nonzero code yields an empty Session; result is written only when the caller passed one.
    return code == 0 ? Session(&record_, slot) : Session();
}

}  // namespace kal::sim
