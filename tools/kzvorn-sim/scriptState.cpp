/*
 * Shared helpers and Script methods used by every command family. The helpers read words as hex
 * bytes, numbers or lists, format text, and print answers and refusals in fixed shapes.
 * CallerBytes gets its page-aligned memory here, and sessions on smu_kzvorn are opened and closed
 * here. Compile-time checks prove that a table row accepts only its own input and output records.
 * Every refusal goes through fail, which returns false, so a handler can return its result
 * directly.
 */
#include "scriptState.h"

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <algorithm>
#include <new>
#include <sstream>
#include <type_traits>
#include <utility>

#include "commandLine.h"
#include "kal/sim/dma.h"

namespace kzvornsim {

namespace {

// Whether a request of that row with those records compiles: the compiler refuses a code sent with
// another row's records, and these checks would catch a request that took them.
template <class tRow, class tInput, class tOutput, class = void>
struct Sendable : std::false_type {};
// This specialization is chosen only when the request call with these argument types is
// well-formed; otherwise void_t fails and the false primary stays.
template <class tRow, class tInput, class tOutput>
struct Sendable<tRow, tInput, tOutput,
                std::void_t<decltype(std::declval<Script&>().request(
                    std::declval<tRow>(), std::declval<const tInput&>(), std::declval<tOutput&>()))>>
    : std::true_type {};
// The same test as Sendable, for statusOf with a request line as its third argument.
template <class tRow, class tInput, class = void>
struct StatusSendable : std::false_type {};
template <class tRow, class tInput>
struct StatusSendable<tRow, tInput,
                      std::void_t<decltype(std::declval<Script&>().statusOf(
                          std::declval<tRow>(), std::declval<const tInput&>(), std::declval<const Request&>()))>>
    : std::true_type {};

using ReadEx = decltype(Rows::arm_readEx);
static_assert(Sendable<ReadEx, kzvorn_driver::tFieldExRecord, kzvorn_driver::tValue64Record>::value,
              "a row's own records are sent");
static_assert(!Sendable<ReadEx, kzvorn_driver::tFieldRecord, kzvorn_driver::tValue64Record>::value,
              "another row's input record (arm_read's) is refused");
static_assert(!Sendable<ReadEx, kzvorn_driver::tFieldExRecord, kzvorn_driver::tValue32Record>::value,
              "another row's output record is refused");
static_assert(StatusSendable<decltype(Rows::quolinTools_stopDMA), kzvorn_driver::tStreamRecord>::value,
              "a status request takes its row's input record");
static_assert(!StatusSendable<decltype(Rows::quolinTools_stopDMA), kzvorn_driver::tMaskRecord>::value,
              "a status request refuses another row's input record");
// statusOf takes only rows whose output record is tStatusRecord, so a row with a larger reply
// fails deduction.
static_assert(!StatusSendable<decltype(Rows::quolinTools_getTransferCount), kzvorn_driver::tStreamRecord>::value,
              "a status request refuses a row whose reply is more than its status");
static_assert(!std::is_constructible<ReadEx, uint32_t>::value, "a row is made from the table only, not from a code");

}  // namespace

std::string format(const char* text, ...) {
    // vsnprintf cuts longer text to 255 characters plus the terminator.
    char line[256];
    va_list arguments;
    va_start(arguments, text);
    std::vsnprintf(line, sizeof line, text, arguments);
    va_end(arguments);
    return line;
}

std::string parseHex(const std::string& word, std::vector<uint8_t>& bytes) {
    bytes.clear();
    // "-" leaves bytes empty and is not an error.
    if (word == "-") return "";
    // Checked before any parsing or push_back. For example, 131074 digits give 65537 bytes and are
    // refused, while 131073 digits pass here and are then refused as not whole bytes.
    if (word.size() / 2 > kMaxAreaSize) return "at most " + std::to_string(kMaxAreaSize) + " bytes";
    if (word.size() % 2 != 0) return "not whole bytes: two hexadecimal digits each";
    for (size_t i = 0; i < word.size(); i += 2) {
        uint64_t byte = 0;
        // Both characters must be hex digits before parseNumber sees them, so "1F" becomes "0x1F",
        // which is 31. The cast to unsigned char keeps isxdigit defined for high characters.
        if (!std::isxdigit(static_cast<unsigned char>(word[i])) ||
            !std::isxdigit(static_cast<unsigned char>(word[i + 1])) ||
            !parseNumber("0x" + word.substr(i, 2), 0xFF, byte))
            return "not hexadecimal bytes (\"-\" for none)";
        bytes.push_back(static_cast<uint8_t>(byte));
    }
    return "";
}

std::string hexText(const uint8_t* bytes, size_t size) {
    std::string text;
    char pair[3];
    for (size_t i = 0; i < size; ++i) {
        // A buffer of three holds two digits and the terminator.
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

std::string trimmed(const std::string& text) {
    std::istringstream words(text);
    std::string joined;
    // Extraction splits on any whitespace, so "  a   b " becomes "a b".
    for (std::string word; words >> word;) joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

std::unique_ptr<uint8_t, CallerBytes::Free> CallerBytes::pagesFor(size_t size) {
    const size_t page = static_cast<size_t>(kal::sim::pageSize());
    // The size is rounded up to whole pages, and zero becomes one page. With 4096-byte pages, 5000
    // gives (5000+4095)/4096*4096 = 8192, which aligned_alloc needs as a multiple of its
    // alignment.
    const size_t rounded = (std::max<size_t>(size, 1) + page - 1) / page * page;
    auto* bytes = static_cast<uint8_t*>(std::aligned_alloc(page, rounded));
    if (bytes == nullptr) throw std::bad_alloc();
    // The whole rounded span is zeroed, including bytes past the requested size.
    std::memset(bytes, 0, rounded);
    return std::unique_ptr<uint8_t, Free>(bytes);
}

Script::Script(kal::sim::Kernel& kernel, std::FILE* out, board::ProductBlocks* board)
    : kernel(kernel), out(out), board(board) {
    // Every Script starts with session number current (1) open.
    reopen();
}

Script::~Script() {
    // The switched-away sessions and the current one are ended first, so the driver's session
    // cleanup runs before freeLetGo looks at which buffers it let go.
    others.clear();
    session = kal::sim::Session();
    dmaBuffers.freeLetGo();
    keepAfterScript(dmaBuffers);
}

void Script::answer(const Request& r, const std::string& fields, int64_t status, bool withFailure) {
    // Fields are printed only when there are some and the status is non-negative, or when
    // withFailure asks for them alongside a failure.
    const bool shown = !fields.empty() && (status >= 0 || withFailure);
    std::fprintf(out, "%s: %s%sstatus: %s\n", trimmed(r.echo).c_str(), shown ? fields.c_str() : "",
                 shown ? ", " : "", statusText(status).c_str());
}

bool Script::fail(const Request& r, const std::string& why) {
    std::fprintf(out, "error: %s: %s: %s\n", r.command.c_str(), why.c_str(), trimmed(r.echo).c_str());
    return false;
}

bool Script::refuse(const Request& r, const std::string& word, const std::string& why) {
    return fail(r, word + ": " + why);
}

bool Script::noSession(const Request& r) {
    return fail(r, format("no session on smu_kzvorn: session %u is closed or was refused (session %u opens it)",
                          current, current));
}

bool Script::number(const Request& r, const std::string& word, const char* what, uint64_t limit, uint64_t& value) {
    const std::string why = numberRefusal(word, what, limit, value);
    // The short-circuit returns true on an empty refusal; otherwise fail prints it and returns
    // false.
    return why.empty() || fail(r, why);
}

bool Script::hex(const Request& r, const std::string& word, std::vector<uint8_t>& bytes) {
    const std::string why = parseHex(word, bytes);
    return why.empty() || refuse(r, word, why);
}

std::vector<std::string> Script::list(const Request& r, const std::string& word) {
    std::vector<std::string> items = split(word, ',');
    // A doubled, leading or trailing comma yields an empty item, so the whole list is refused and
    // returned empty.
    if (std::find(items.begin(), items.end(), "") != items.end()) {
        refuse(r, word, "an empty item in the list: items are apart by single commas");
        return {};
    }
    return items;
}

bool Script::maskRequest(kzvorn_driver::tIOControlRow<kzvorn_driver::tMaskRecord, kzvorn_driver::tStatusRecord> row,
                         const Request& r) {
    kzvorn_driver::tMaskRecord input{};
    // The mask is read at the width of the record's field, and the request is sent only once the
    // mask has parsed.
    return number(r, r.arguments[0], "the mask", input.mask) && statusOf(row, input, r);
}

void Script::reopen() {
    // The old session is replaced by an empty one before the open, so it is let go before the new
    // one is made.
    session = kal::sim::Session();
    session = kernel.open("smu_kzvorn");
}

}  // namespace kzvornsim
