// What a running script holds, which every family of its commands reaches (scriptCommands.h): the
// kernel it opens sessions on, the board, the output, its sessions, its DMA buffers and the last
// status; and the shapes the families' requests share: a row of the driver's request table sent
// through the session with that row's records, a reply answered with its status, a word read as a
// number or refused with the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "board/product.h"
#include "kal/sim/harness.h"
#include "kal/sim/user.h"
#include "kzapalcodegen/ioctlRecords.h"
#include "kzapalcodegen/ioctlTable.h"
#include "script.h"
#include "scriptDma.h"
#include "tools/requests/request.h"

namespace kzvornsim {

using requests::Rows;

// Larger than any record; a larger area is refused before it is allocated.
constexpr uint64_t kMaxAreaSize = 65536;
// Sessions a script keeps open at once: each holds the driver's session state until it is closed.
constexpr size_t kMaxSessions = 64;

// A request line: its command, its arguments, and the line without its comment.
struct Request {
    std::string command;
    std::vector<std::string> arguments;
    std::string echo;
};

// A table row by the command that sends it, where several commands share a handler.
template <class tInput, class tOutput>
struct CommandRow {
    const char* command;
    kzvorn_driver::tIOControlRow<tInput, tOutput> row;
};

// The entry of the line's command. The command table sends only the commands the family's table
// holds; one it does not is this program's own fault, which stops it.
template <class tEntry, size_t N>
const tEntry& entryOf(const tEntry (&table)[N], const Request& r) {
    for (const tEntry& known : table)
        if (r.command == known.command) return known;
    std::fprintf(stderr, "kzvorn-sim: %s is sent to a family that has no entry for it\n", r.command.c_str());
    std::abort();
}

std::string format(const char* text, ...) __attribute__((format(printf, 1, 2)));

// HEX as bytes ("-" for none); what is wrong with it, or nothing.
std::string parseHex(const std::string& word, std::vector<uint8_t>& bytes);
std::string hexText(const uint8_t* bytes, size_t size);
// The request as written, with single spaces.
std::string trimmed(const std::string& text);

// Bytes in the script's user memory for as long as a request needs them: a name (without a
// terminator) or an area the driver fills.
class CallerBytes {
public:
    explicit CallerBytes(const std::string& text) : bytes_(text.begin(), text.end()), memory_(data(), size()) {}
    explicit CallerBytes(size_t size) : bytes_(size), memory_(data(), size) {}
    // Zeroed bytes on pages no other area shares. The driver pins whole pages: a DMA buffer on a page
    // of another's would look held for as long as the other is.
    struct OwnPages {};
    CallerBytes(size_t size, OwnPages) : pages_(pagesFor(size)), pagedSize_(size), memory_(data(), size) {}
    uint8_t* data() { return pages_ ? pages_.get() : bytes_.empty() ? &none_ : bytes_.data(); }
    size_t size() const { return pages_ ? pagedSize_ : bytes_.size(); }
    uint64_t address() { return reinterpret_cast<uint64_t>(data()); }

private:
    struct Free {
        void operator()(uint8_t* bytes) const { std::free(bytes); }
    };
    static std::unique_ptr<uint8_t, Free> pagesFor(size_t size);

    std::vector<uint8_t> bytes_;
    std::unique_ptr<uint8_t, Free> pages_;
    size_t pagedSize_ = 0;
    uint8_t none_ = 0;
    kal::sim::UserMemory memory_;
};

class Script {
public:
    Script(kal::sim::Kernel& kernel, std::FILE* out, board::ProductBlocks* board);
    // The script's end closes its sessions, as its process's end would, and the driver lets go
    // what their cleanup releases; a buffer it holds still outlives the script.
    ~Script();
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    // One line, by the command table (script.cpp).
    bool run(const std::string& line);

    // "ECHO: FIELDS, status: S"; a failed request prints its status alone, unless what it answered
    // belongs to the failure (`withFailure`: the room a list needs, a reservation's conflicts).
    void answer(const Request& r, const std::string& fields, int64_t status, bool withFailure = false);

    // A line refused as a whole: "error: COMMAND: WHY: LINE".
    bool fail(const Request& r, const std::string& why);
    // One word refused: "error: COMMAND: WORD: WHY: LINE".
    bool refuse(const Request& r, const std::string& word, const std::string& why);
    bool noSession(const Request& r);

    // The word as a number of at most `limit`; a refusal names the word and what the number is.
    bool number(const Request& r, const std::string& word, const char* what, uint64_t limit, uint64_t& value);

    template <class T>
    bool number(const Request& r, const std::string& word, const char* what, uint64_t limit, T& value) {
        uint64_t parsed = 0;
        if (!number(r, word, what, limit, parsed)) return false;
        value = static_cast<T>(parsed);
        return true;
    }

    // As wide as the record's field.
    template <class T>
    bool number(const Request& r, const std::string& word, const char* what, T& value) {
        static_assert(std::is_unsigned<T>::value, "the records' numbers are unsigned");
        return number(r, word, what, std::numeric_limits<T>::max(), value);
    }

    bool hex(const Request& r, const std::string& word, std::vector<uint8_t>& bytes);

    // ITEM,ITEM,...: no item empty; nothing (a refusal) when one is.
    std::vector<std::string> list(const Request& r, const std::string& word);

    // A request by its table row (requests::send); a transport failure is printed.
    template <class tInput, class tOutput>
    bool request(kzvorn_driver::tIOControlRow<tInput, tOutput> row, const tInput& input, tOutput& output) {
        const auto reply = requests::send(session, row, input, output);
        if (reply.result == 0) return true;
        std::fprintf(out, "transport: %s\n", kernelCodeText(reply.result).c_str());
        return false;
    }

    // A request whose reply is its status alone; the status stays in lastStatus.
    template <class tInput>
    bool statusOf(kzvorn_driver::tIOControlRow<tInput, kzvorn_driver::tStatusRecord> row, const tInput& input,
                  const Request& r) {
        kzvorn_driver::tStatusRecord output{};
        if (!request(row, input, output)) return false;
        lastStatus = output.status;
        answer(r, "", output.status);
        return true;
    }

    // A request whose reply is a boolean result and the status.
    template <class tInput>
    bool flagOf(kzvorn_driver::tIOControlRow<tInput, kzvorn_driver::tValue8Record> row, const tInput& input,
                const char* name, const Request& r) {
        kzvorn_driver::tValue8Record output{};
        if (!request(row, input, output)) return false;
        answer(r, format("%s: %u", name, output.value), output.status);
        return true;
    }

    // A channel request on a mask alone, whose reply is its status. Masks are 64-bit numbers, sent
    // as given so the driver's checks show.
    bool maskRequest(kzvorn_driver::tIOControlRow<kzvorn_driver::tMaskRecord, kzvorn_driver::tStatusRecord> row,
                     const Request& r);

    // A session on the device, in place of the one the script held.
    void reopen();

    kal::sim::Kernel& kernel;
    std::FILE* const out;
    // Null: no board.* commands.
    board::ProductBlocks* const board;
    kal::sim::Session session;
    // The sessions the script switched away from, by number; session is number current.
    std::map<uint32_t, kal::sim::Session> others;
    uint32_t current = 1;
    DMABuffers dmaBuffers;
    // The number of the last buffer a stream took.
    uint64_t lastDMABuffer = 0;
    int64_t lastStatus = 0;

private:
    bool runLine(const std::string& line);
};

}  // namespace kzvornsim
