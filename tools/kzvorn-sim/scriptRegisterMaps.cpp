// Named access: the register maps (arm.*), the device windows (window.*) and the storage maps
// (storagemap.*), with the three registries' listings.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "armki/armDispatcher.h"
#include "device/tolvaneDevice.h"
#include "quolinTools/armgen/registerMap.h"
#include "scriptCommands.h"
#include "scriptState.h"

namespace kzvornsim {

namespace {

constexpr size_t kNameSlotSize = 64;
constexpr uint32_t kFormatCapacity = 64;

// The listing requests of the three registries: the count, then the names in 64-byte slots.
struct Registry {
    const char* command;
    kzvorn_driver::tIOControlRow<kzvorn_driver::tStatusRecord, kzvorn_driver::tValue64Record> count;
    kzvorn_driver::tIOControlRow<kzvorn_driver::tUserBufferRecord, kzvorn_driver::tStatusRecord> names;
};
constexpr Registry kRegistries[] = {
    {"arm.names", Rows::arm_getNumberOfRegistrations, Rows::arm_getRegistrationNames},
    {"window.names", Rows::deviceWindow_getNumberOfRegistrations, Rows::deviceWindow_getRegistrationNames},
    {"storagemap.names", Rows::storageMap_getNumberOfRegistrations, Rows::storageMap_getRegistrationNames},
};

// The registrations of a registry in adding order as the registry keeps them. No request answers
// with a name's version, so the listings take it from here.
template <class Registry>
struct Registrations : Registry {
    static const auto& of(const Registry& registry) { return registry.*(&Registrations::entries_); }
};

// A registered name as the registry holds it, and as named access takes it: with "_Ver" and the
// version where the registration keeps one.
struct RegisteredName {
    std::string bare;
    std::string access;
};

template <class Registry>
std::vector<RegisteredName> namesOf(const Registry& registry) {
    std::vector<RegisteredName> names;
    for (const auto& entry : Registrations<Registry>::of(registry)) {
        RegisteredName name{std::string(entry.name.c_str(), entry.name.size()), {}};
        name.access = name.bare;
        if (entry.wrapper != nullptr && entry.wrapper->supportsVersioning) {
            char version[kzregitools::Version::kTextSize] = {};
            nKZAPALS100::tStatus status;
            entry.wrapper->version.toString(version, status);
            if (status.isNotFatal()) name.access += std::string("_Ver") + version;
        }
        names.push_back(name);
    }
    return names;
}

template <class Registry>
std::vector<std::string> accessNamesOf(const Registry& registry) {
    std::vector<std::string> names;
    for (const RegisteredName& name : namesOf(registry)) names.push_back(name.access);
    return names;
}

// The device's registries, reached through the script's session.
const kzvorn_driver::TolvaneHelper* helper(const Script& s) {
    const auto* session = static_cast<kzvorn_driver::nKZAPAL000::tSession*>(s.session.handle());
    if (session == nullptr || session->getInterface() == nullptr) return nullptr;
    return static_cast<kzvorn_driver::TolvaneDevice*>(session->getInterface()->device)->getHelper();
}

std::vector<RegisteredName> registeredNames(const Script& s, const std::string& command) {
    const kzvorn_driver::TolvaneHelper* device = helper(s);
    if (device == nullptr) return {};
    if (command == "arm.names" && device->getARMDispatcher() != nullptr)
        return namesOf(*device->getARMDispatcher());
    if (command == "window.names" && device->getDeviceWindowDispatcher() != nullptr)
        return namesOf(*device->getDeviceWindowDispatcher());
    if (command == "storagemap.names" && device->getStorageMapDispatcher() != nullptr)
        return namesOf(*device->getStorageMapDispatcher());
    return {};
}

// A register's kind as the declarations write it.
const char* kindText(arm::Kind kind) {
    constexpr const char* kKinds[] = {"RW", "WO", "RO", "CMD", "CMD_WO", "CMD_RO", "PENDING", "FORMAT_ONLY"};
    static_assert(sizeof kKinds / sizeof kKinds[0] == uint8_t(arm::Kind::kFormatOnly) + 1, "one name per kind");
    return kKinds[uint8_t(kind)];
}

std::string bitsText(const arm::FieldDesc& field) {
    return field.width == 1 ? format("bit %u", field.low) : format("bits %u-%u", field.low + field.width - 1, field.low);
}

// An optional last word "force" at `index`.
bool force(Script& s, const Request& r, size_t index, uint8_t& flag) {
    flag = 0;
    if (r.arguments.size() <= index) return true;
    if (r.arguments[index] != "force") return s.refuse(r, r.arguments[index], "the last word is \"force\" or nothing");
    flag = 1;
    return true;
}

// A request on a map by name (the line's first word) whose reply is its status.
template <class tInput>
bool sendForStatus(Script& s, kzvorn_driver::tIOControlRow<tInput, kzvorn_driver::tStatusRecord> row, tInput& input,
                   const Request& r) {
    CallerBytes name(r.arguments[0]);
    input.name = name.address();
    input.nameLength = name.size();
    return s.statusOf(row, input, r);
}

bool armValue(Script& s, kzvorn_driver::tIOControlRow<kzvorn_driver::tFieldExRecord, kzvorn_driver::tValue64Record> row,
              const Request& r) {
    CallerBytes name(r.arguments[0]);
    kzvorn_driver::tFieldExRecord input{};
    if (!s.number(r, r.arguments[1], "the field identifier", input.field)) return false;
    input.name = name.address();
    input.nameLength = name.size();
    kzvorn_driver::tValue64Record output{};
    if (!s.request(row, input, output)) return false;
    s.answer(r, format("value: 0x%llX", static_cast<unsigned long long>(output.value)), output.status);
    return true;
}

// A read into the caller's area: the status, and the bytes when it succeeded.
template <class tInput>
bool transfer(Script& s, kzvorn_driver::tIOControlRow<tInput, kzvorn_driver::tStatusRecord> row, const tInput& input,
              CallerBytes& area, const Request& r) {
    if (!s.statusOf(row, input, r)) return false;
    if (s.lastStatus >= 0) std::fprintf(s.out, "  bytes: %s\n", hexText(area.data(), area.size()).c_str());
    return true;
}

// The window's cached bytes (get) or its device's bytes (read). The caller's area holds at most
// 64 KiB; a larger count is sent as it is, so the driver's refusal shows.
bool windowBytes(Script& s,
                 kzvorn_driver::tIOControlRow<kzvorn_driver::tWindowGetRecord, kzvorn_driver::tStatusRecord> row,
                 const Request& r) {
    CallerBytes name(r.arguments[0]);
    kzvorn_driver::tWindowGetRecord input{};
    if (!s.number(r, r.arguments[1], "the offset", input.offset) ||
        !s.number(r, r.arguments[2], "the count", input.count))
        return false;
    CallerBytes area(input.count < kMaxAreaSize ? input.count : kMaxAreaSize);
    input.name = name.address();
    input.nameLength = name.size();
    input.destination = area.address();
    return transfer(s, row, input, area, r);
}

}  // namespace

std::vector<std::string> accessNames(const armki::ARMDispatcher& registry) { return accessNamesOf(registry); }
std::vector<std::string> accessNames(const devicewindow::DeviceWindowDispatcher& registry) {
    return accessNamesOf(registry);
}
std::vector<std::string> accessNames(const storagemap::StorageMapDispatcher& registry) {
    return accessNamesOf(registry);
}

// "arm.names: 16, status: 0", then one name a line as named access takes it: with "_Ver" and
// its version where the registry holds one, read from the registry (the request's slots hold
// the bare names). A name longer than its 64-byte slot is given whole and marked.
bool names(Script& s, const Request& r) {
    const Registry& registry = entryOf(kRegistries, r);
    kzvorn_driver::tValue64Record count{};
    if (!s.request(registry.count, kzvorn_driver::tStatusRecord{}, count)) return false;
    s.answer(r, format("%llu", static_cast<unsigned long long>(count.value)), count.status);
    if (count.status < 0 || count.value == 0) return true;
    if (count.value > kMaxAreaSize / kNameSlotSize) return s.fail(r, "too many names to list");
    CallerBytes slots(count.value * kNameSlotSize);
    kzvorn_driver::tUserBufferRecord input{};
    input.address = slots.address();
    kzvorn_driver::tStatusRecord output{};
    if (!s.request(registry.names, input, output)) return false;
    if (output.status < 0) {
        std::fprintf(s.out, "names: status: %s\n", statusText(output.status).c_str());
        return true;
    }
    const std::vector<RegisteredName> known = registeredNames(s, r.command);
    for (uint64_t i = 0; i < count.value; ++i) {
        const char* slot = reinterpret_cast<const char*>(slots.data() + i * kNameSlotSize);
        const std::string bare(slot, strnlen(slot, kNameSlotSize));
        const bool full = bare.size() == kNameSlotSize;
        // The registration in the slot's place, when the slot holds its name (cut or not).
        const bool same = i < known.size() && (known[i].bare == bare ||
                                               (full && known[i].bare.compare(0, bare.size(), bare) == 0));
        const RegisteredName* name = same ? &known[i] : nullptr;
        std::string mark;
        if (name != nullptr && name->bare.size() > bare.size())
            mark = format(" (cut at the request's %zu-byte slot)", kNameSlotSize);
        else if (name == nullptr && full)
            mark = format(" (fills the request's %zu-byte slot: may be cut)", kNameSlotSize);
        std::fprintf(s.out, "  %s%s\n", name != nullptr ? name->access.c_str() : bare.c_str(), mark.c_str());
    }
    return true;
}

// The register map's identifiers, from the rows of its declaration: per register its type, place,
// width and kind and whole-register identifier, then each field's identifier and bits.
bool armFields(Script& s, const Request& r) {
    const kzvorn_driver::TolvaneHelper* device = helper(s);
    if (device == nullptr || device->getARMDispatcher() == nullptr) return s.fail(r, "no register maps registered");
    arm::DynamicAccessInterfaceBase<nKZAPALS100::tStatus>* map = nullptr;
    nKZAPALS100::tStatus status;
    device->getARMDispatcher()->getRegistration(r.arguments[0].c_str(), map, status, nullptr);
    if (map == nullptr) {
        s.answer(r, "", status.code);
        return true;
    }
    // Every register map the driver registers is one of the engine's tables.
    const arm::MapDesc& desc = static_cast<const arm::TableMap*>(map)->description();
    std::string text;
    unsigned registers = 0;
    for (size_t i = 0; i < desc.count; ++i) {
        const arm::RegisterDesc& row = desc.registers[i];
        if (!row.hasIdentifier) continue;
        ++registers;
        text += format("  %s at 0x%X, %u bits, %s", row.typeName, row.address, row.width, kindText(row.kind));
        if (row.secondView)
            text += ", a second view: its fields only\n";
        else
            text += format(": register 0x%08X", arm::wholeId(row)) +
                    (row.readFields != nullptr
                         ? format(", read side 0x%08X\n", arm::kWholeRegisterBit | arm::readSideKey(row))
                         : "\n");
        for (unsigned f = 0; f < row.fields.count; ++f)
            text += format("    0x%08X %s\n", arm::fieldId(row, row.fields.field[f]),
                           bitsText(row.fields.field[f]).c_str());
        for (unsigned f = 0; row.readFields != nullptr && f < row.readFields->count; ++f)
            if (arm::onStrobes(row, row.readFields->field[f]))
                text += format("    0x%08X %s, read side\n", arm::readSideFieldId(row, row.readFields->field[f]),
                               bitsText(row.readFields->field[f]).c_str());
    }
    s.answer(r, format("registers: %u", registers), status.code);
    std::fputs(text.c_str(), s.out);
    return true;
}

// The Ex forms with extension 0, so that 64-bit registers read and write whole. `read` reads the
// hardware, `get` answers from the map's shadow.
bool armRead(Script& s, const Request& r) { return armValue(s, Rows::arm_readEx, r); }
bool armGet(Script& s, const Request& r) { return armValue(s, Rows::arm_getEx, r); }

// `write` merges the value into the shadow and writes the register when it changed, is dirty or
// is forced; `set` only merges it.
bool armWrite(Script& s, const Request& r) {
    kzvorn_driver::tFieldWriteExRecord input{};
    return s.number(r, r.arguments[1], "the field identifier", input.field) &&
           s.number(r, r.arguments[2], "the value", input.value) && force(s, r, 3, input.force) &&
           sendForStatus(s, Rows::arm_writeEx, input, r);
}

bool armSet(Script& s, const Request& r) {
    kzvorn_driver::tFieldSetExRecord input{};
    return s.number(r, r.arguments[1], "the field identifier", input.field) &&
           s.number(r, r.arguments[2], "the value", input.value) && sendForStatus(s, Rows::arm_setEx, input, r);
}

// `flush` writes the register the identifier names when it is dirty or forced; `refresh` reads it
// into its shadow.
bool armFlush(Script& s, const Request& r) {
    kzvorn_driver::tFieldFlushExRecord input{};
    return s.number(r, r.arguments[1], "the field identifier", input.field) && force(s, r, 2, input.force) &&
           sendForStatus(s, Rows::arm_flushRegisterEx, input, r);
}

bool armRefresh(Script& s, const Request& r) {
    kzvorn_driver::tFieldExRecord input{};
    return s.number(r, r.arguments[1], "the field identifier", input.field) &&
           sendForStatus(s, Rows::arm_refreshRegisterEx, input, r);
}

// Every writable register of the map (and of its sub-maps) that is dirty, or all when forced.
bool armFlushMap(Script& s, const Request& r) {
    kzvorn_driver::tNameForceRecord input{};
    return force(s, r, 1, input.force) && sendForStatus(s, Rows::arm_flushRegMap, input, r);
}

// One line per field of the register: its type (0 one bit ... 3 up to 32 bits) and mask.
bool armFormat(Script& s, const Request& r) {
    CallerBytes name(r.arguments[0]), types(kFormatCapacity), masks(kFormatCapacity * 8);
    kzvorn_driver::tRegisterFormatRecord input{};
    if (!s.number(r, r.arguments[1], "the field identifier", input.field)) return false;
    input.name = name.address();
    input.nameLength = name.size();
    input.types = types.address();
    input.masks = masks.address();
    kzvorn_driver::tValue32Record output{};
    if (!s.request(Rows::arm_getRegisterFormat, input, output)) return false;
    s.answer(r, format("fields: %u", output.value), output.status);
    for (uint32_t i = 0; output.status >= 0 && i < output.value && i < kFormatCapacity; ++i) {
        uint64_t mask = 0;
        std::memcpy(&mask, masks.data() + i * 8, 8);
        std::fprintf(s.out, "  type %u mask 0x%llX\n", types.data()[i], static_cast<unsigned long long>(mask));
    }
    return true;
}

bool windowGet(Script& s, const Request& r) { return windowBytes(s, Rows::deviceWindow_get, r); }
bool windowRead(Script& s, const Request& r) { return windowBytes(s, Rows::deviceWindow_read, r); }

// Writes the bytes through the window to its device.
bool windowWrite(Script& s, const Request& r) {
    CallerBytes name(r.arguments[0]);
    kzvorn_driver::tWindowWriteRecord input{};
    std::vector<uint8_t> bytes;
    if (!s.number(r, r.arguments[1], "the offset", input.offset) || !s.hex(r, r.arguments[2], bytes)) return false;
    CallerBytes source(std::string(bytes.begin(), bytes.end()));
    input.name = name.address();
    input.nameLength = name.size();
    input.source = source.address();
    input.count = source.size();
    return s.statusOf(Rows::deviceWindow_write, input, r);
}

bool storageMapRaw(Script& s, const Request& r) {
    CallerBytes name(r.arguments[0]);
    kzvorn_driver::tStorageMapRawRecord input{};
    if (!s.number(r, r.arguments[1], "the field identifier", input.field) ||
        !s.number(r, r.arguments[2], "the first element", input.firstElement) ||
        !s.number(r, r.arguments[3], "the count", input.elementCount) ||
        !s.number(r, r.arguments[4], "the element size", input.elementSize))
        return false;
    const bool small = input.elementSize != 0 && input.elementCount <= kMaxAreaSize / input.elementSize;
    CallerBytes area(small ? input.elementCount * input.elementSize : kMaxAreaSize);
    input.name = name.address();
    input.nameLength = name.size();
    input.buffer = area.address();
    return transfer(s, Rows::storageMap_getRaw, input, area, r);
}

bool storageMapChecksum(Script& s, const Request& r) {
    CallerBytes name(r.arguments[0]);
    kzvorn_driver::tNameRecord input{};
    input.name = name.address();
    input.nameLength = name.size();
    return s.flagOf(Rows::storageMap_isChecksumValid, input, "valid", r);
}

}  // namespace kzvornsim
