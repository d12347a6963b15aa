// The setup level, resets with the files and lists their record names, the session's cleanup, and
// the script's sessions.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device/tolvaneDevice.h"
#include "dravikTools/localRAMController.h"
#include "fendrelSharedSource/kernelSession.h"
#include "kzapal/protons/statusCodes.h"
#include "kzvorn_driver_codegen/customResetParameters.h"
#include "scriptCommands.h"
#include "scriptState.h"
#include "tools/stowly/stowlyData.h"

namespace kzvornsim {

namespace {

// The replacement images a reset's record can name, by the word that names them on the line.
using CustomRecord = kzvorn_driver_codegen::CustomResetParameters;
struct ImageField {
    const char* name;
    uint64_t CustomRecord::*address;
    uint64_t CustomRecord::*size;
};
constexpr ImageField kImageFields[] = {
    {"niso", &CustomRecord::nisoFpgaImage, &CustomRecord::nisoFpgaImageSize},
    {"iso", &CustomRecord::isoFpgaImage, &CustomRecord::isoFpgaImageSize},
};
// The largest file a reset reads for an image, for a package: larger ones the driver refuses anyway,
// an image of any other size than its target's, a package of more words or entries than the
// sequencers' local RAM holds.
constexpr uint64_t kLargestImage = std::max(stowly::kNisoFpgaImageSize, stowly::kIsoFpgaImageSize);
constexpr uint64_t kLargestPackage = stowly::packageFileSize(draviktools::kLocalRamWords, draviktools::kLocalRamWords);
// The list of hardware errors to disable.
constexpr const char* kErrorsWord = "errors=";
constexpr const char* kPackageWord = "package=";

// Whether the driver's session object holds the session valid; false for none.
bool isValid(const kal::sim::Session& session) {
    return session && static_cast<fendrelsharedsource::KernelSession*>(
                          static_cast<kzvorn_driver::nKZAPAL000::tSession*>(session.handle()))
                          ->isValid();
}

// A session as the driver holds it: a reset (any session's) invalidates every session open then,
// and it answers every request with 0xBFFA9179 until it is closed.
const char* sessionState(const kal::sim::Session& session) {
    if (!session) return "refused";
    return isValid(session) ? "open" : "invalidated by a reset";
}

size_t openSessions(const Script& s) { return s.others.size() + (s.session ? 1 : 0); }

const ImageField* imageField(const std::string& word) {
    for (const ImageField& field : kImageFields) {
        const size_t length = std::strlen(field.name);
        if (word.size() > length && word.compare(0, length, field.name) == 0 && word[length] == '=') return &field;
    }
    return nullptr;
}

bool refuseFile(const std::string& reason, std::string& why) {
    why = reason;
    return false;
}

// Why a name that is not a regular file is refused; error: stat's errno, 0 when it succeeded.
std::string notARegularFile(const struct stat& status, int error) {
    if (error != 0) return std::string("cannot be read: ") + std::strerror(error);
    if (S_ISDIR(status.st_mode)) return "a directory, not a file";
    if (S_ISFIFO(status.st_mode)) return "a FIFO, not a regular file";
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "a device, not a regular file";
    if (S_ISSOCK(status.st_mode)) return "a socket, not a regular file";
    return "not a regular file";
}

// The bytes of a file a reset names, at most `limit` (`largest` says what is that large); false,
// with why, for a name that is not a regular file, cannot be read, or holds no bytes or more. A
// FIFO or a device is refused before it is opened for reading: it could block the script or
// feed it without end.
bool readFile(const std::string& name, uint64_t limit, const char* largest, std::string& bytes, std::string& why) {
    if (name.empty()) return refuseFile("names no file", why);
    struct stat status {};
    const int missing = stat(name.c_str(), &status) != 0 ? errno : 0;
    if (missing != 0 || !S_ISREG(status.st_mode)) return refuseFile(notARegularFile(status, missing), why);
    const int file = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) return refuseFile(std::string("cannot be read: ") + std::strerror(errno), why);
    // The name may have been replaced since; a file may grow while it is read.
    const bool regular = fstat(file, &status) == 0 && S_ISREG(status.st_mode);
    bytes.clear();
    ssize_t count = 1;
    int readError = 0;
    while (regular && uint64_t(status.st_size) <= limit && count > 0 && bytes.size() <= limit) {
        char block[65536];
        count = read(file, block, std::min<uint64_t>(sizeof block, limit + 1 - bytes.size()));
        if (count > 0) bytes.append(block, size_t(count));
        if (count < 0) readError = errno;
    }
    close(file);
    if (!regular) return refuseFile(notARegularFile(status, 0), why);
    if (readError != 0) return refuseFile(std::string("cannot be read: ") + std::strerror(readError), why);
    if (uint64_t(status.st_size) > limit || bytes.size() > limit)
        return refuseFile(format("more than %llu bytes, %s", static_cast<unsigned long long>(limit), largest), why);
    if (bytes.empty()) return refuseFile("an empty file", why);
    return true;
}

// A file of stowly-package: its words, ids and start addresses each in user memory.
bool addPackage(const std::string& name, CustomRecord& record, std::vector<std::unique_ptr<CallerBytes>>& held,
                std::string& why) {
    std::string file;
    stowly::SubroutinePackageData package;
    if (!readFile(name, kLargestPackage, "the largest package", file, why)) return false;
    if (!stowly::readPackageFile(std::vector<uint8_t>(file.begin(), file.end()), package)) {
        why = "not a subroutine package file (stowly-package writes one)";
        return false;
    }
    const auto hold = [&](const void* data, size_t size) {
        held.push_back(std::make_unique<CallerBytes>(std::string(static_cast<const char*>(data), size)));
        return held.back()->address();
    };
    record.subroutineWords = hold(package.words.data(), package.words.size() * 8);
    record.subroutineWordCount = package.words.size();
    record.subroutineIds = hold(package.ids.data(), package.ids.size() * 4);
    record.subroutineStartAddresses = hold(package.startAddresses.data(), package.startAddresses.size() * 4);
    record.subroutineCount = package.ids.size();
    return true;
}

// The little-endian 64-bit entries of "errors=ID,ID,...".
bool disabledErrors(Script& s, const Request& r, const std::string& word, std::string& entries) {
    const std::string ids = word.substr(std::strlen(kErrorsWord));
    if (ids.empty()) return s.refuse(r, word, "the errors are 64-bit numbers apart by commas");
    const std::vector<std::string> items = s.list(r, ids);
    if (items.empty()) return false;
    for (const std::string& item : items) {
        uint64_t id = 0;
        if (!s.number(r, item, "an error id", UINT64_MAX, id)) return false;
        entries.append(reinterpret_cast<const char*>(&id), sizeof id);
    }
    return true;
}

}  // namespace

bool level(Script& s, const Request& r) {
    kzvorn_driver::tValue32Record output{};
    if (!s.request(Rows::kzvorn_getSetupLevel, kzvorn_driver::tStatusRecord{}, output)) return false;
    s.answer(r, format("%u", output.value), output.status);
    return true;
}

bool reset(Script& s, const Request& r) {
    uint32_t target = 0;
    if (!s.number(r, r.arguments[0], "the level", target)) return false;
    // The record and the images and list it names stay in user memory until the reset returns.
    std::vector<std::unique_ptr<CallerBytes>> images;
    CustomRecord record{};
    std::vector<std::string> given;
    for (size_t i = 1; i < r.arguments.size(); ++i) {
        const std::string& word = r.arguments[i];
        const std::string key = word.substr(0, word.find('=') + 1);
        if (std::find(given.begin(), given.end(), key) != given.end())
            return s.refuse(r, word, key + " is given twice");
        given.push_back(key);
        if (key == kPackageWord) {
            std::string why;
            if (!addPackage(word.substr(key.size()), record, images, why)) return s.refuse(r, word, why);
            continue;
        }
        if (key == kErrorsWord) {
            std::string entries;
            if (!disabledErrors(s, r, word, entries)) return false;
            images.push_back(std::make_unique<CallerBytes>(entries));
            record.disabledErrors = images.back()->address();
            record.disabledErrorCount = images.back()->size() / sizeof(uint64_t);
            continue;
        }
        const ImageField* field = imageField(word);
        if (field == nullptr)
            return s.refuse(r, word,
                            "not a replacement or a list: give niso=FILE, iso=FILE, errors=ID,... or package=FILE");
        std::string bytes, why;
        if (!readFile(word.substr(std::strlen(field->name) + 1), kLargestImage, "the largest image", bytes, why))
            return s.refuse(r, word, why);
        images.push_back(std::make_unique<CallerBytes>(bytes));
        record.*(field->address) = images.back()->address();
        record.*(field->size) = images.back()->size();
    }
    CallerBytes recordBytes(std::string(reinterpret_cast<const char*>(&record), sizeof record));
    kzvorn_driver::tResetRecord input{};
    input.targetLevel = target;
    if (!images.empty()) input.customResetParameters = recordBytes.address();
    kzvorn_driver::tStatusRecord output{};
    const bool wasValid = isValid(s.session);
    const bool sent = s.request(Rows::kdut_reset, input, output);
    if (sent) {
        std::string status = statusText(output.status);
        // The device's word for "the bring-up stopped at the level asked for".
        if (output.status == nKZAPALS100::kStatusSetupStoppedAtLevel)
            status.insert(status.size() - 1, format(": stopped at level %u as asked", target));
        std::fprintf(s.out, "reset %u: status: %s\n", target, status.c_str());
    }
    // As its user would: only a session this reset invalidated is opened anew. A refused reset
    // leaves it as it was, its reservation and notifiers with it; one invalidated before stays so.
    if (wasValid && !isValid(s.session)) s.reopen();
    return sent;
}

bool cleanup(Script& s, const Request& r) { return s.statusOf(Rows::kdut_cleanup, kzvorn_driver::tStatusRecord{}, r); }

// Session N becomes the one the requests go through: opened when it is new or was closed; the
// others stay open until they are closed or the script ends.
bool selectSession(Script& s, const Request& r) {
    uint32_t number = 0;
    if (!s.number(r, r.arguments[0], "the session", number)) return false;
    const bool held = number == s.current ? static_cast<bool>(s.session) : s.others.count(number) != 0;
    if (!held && openSessions(s) == kMaxSessions)
        return s.refuse(r, r.arguments[0], format("a script keeps at most %zu sessions open", kMaxSessions));
    if (number != s.current) {
        if (s.session) s.others[s.current] = std::move(s.session);
        auto known = s.others.find(number);
        if (known != s.others.end()) {
            s.session = std::move(known->second);
            s.others.erase(known);
        }
        s.current = number;
    }
    if (!s.session) s.session = s.kernel.open("smu_kzvorn");
    std::fprintf(s.out, "session %u: %s\n", number, sessionState(s.session));
    return true;
}

// Session N is closed, as its user closing its file does; `session N` opens it anew.
bool closeSession(Script& s, const Request& r) {
    uint32_t number = 0;
    if (!s.number(r, r.arguments[0], "the session", number)) return false;
    const auto other = s.others.find(number);
    if (number == s.current && s.session)
        s.session.close();
    else if (other != s.others.end())
        s.others.erase(other);
    else
        return s.refuse(r, r.arguments[0], format("session %u is not open", number));
    std::fprintf(s.out, "%s: closed\n", trimmed(r.echo).c_str());
    return true;
}

}  // namespace kzvornsim
