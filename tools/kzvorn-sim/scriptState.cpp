#include "scriptState.h"

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <algorithm>
#include <new>
#include <sstream>

#include "commandLine.h"
#include "kal/sim/dma.h"

namespace kzvornsim {

std::string format(const char* text, ...) {
    char line[256];
    va_list arguments;
    va_start(arguments, text);
    std::vsnprintf(line, sizeof line, text, arguments);
    va_end(arguments);
    return line;
}

std::string parseHex(const std::string& word, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (word == "-") return "";
    if (word.size() / 2 > kMaxAreaSize) return "at most " + std::to_string(kMaxAreaSize) + " bytes";
    if (word.size() % 2 != 0) return "not whole bytes: two hexadecimal digits each";
    for (size_t i = 0; i < word.size(); i += 2) {
        uint64_t byte = 0;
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
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

std::string trimmed(const std::string& text) {
    std::istringstream words(text);
    std::string joined;
    for (std::string word; words >> word;) joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

std::unique_ptr<uint8_t, CallerBytes::Free> CallerBytes::pagesFor(size_t size) {
    const size_t page = static_cast<size_t>(kal::sim::pageSize());
    const size_t rounded = (std::max<size_t>(size, 1) + page - 1) / page * page;
    auto* bytes = static_cast<uint8_t*>(std::aligned_alloc(page, rounded));
    if (bytes == nullptr) throw std::bad_alloc();
    std::memset(bytes, 0, rounded);
    return std::unique_ptr<uint8_t, Free>(bytes);
}

Script::Script(kal::sim::Kernel& kernel, std::FILE* out, board::ProductBlocks* board)
    : kernel(kernel), out(out), board(board) {
    reopen();
}

Script::~Script() {
    others.clear();
    session = kal::sim::Session();
    dmaBuffers.freeLetGo();
    keepAfterScript(dmaBuffers);
}

void Script::answer(const Request& r, const std::string& fields, int64_t status, bool withFailure) {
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
    return why.empty() || fail(r, why);
}

bool Script::hex(const Request& r, const std::string& word, std::vector<uint8_t>& bytes) {
    const std::string why = parseHex(word, bytes);
    return why.empty() || refuse(r, word, why);
}

std::vector<std::string> Script::list(const Request& r, const std::string& word) {
    std::vector<std::string> items = split(word, ',');
    if (std::find(items.begin(), items.end(), "") != items.end()) {
        refuse(r, word, "an empty item in the list: items are apart by single commas");
        return {};
    }
    return items;
}

bool Script::maskRequest(uint32_t code, const Request& r) {
    kzvorn_driver::tMaskRecord input{};
    return number(r, r.arguments[0], "the mask", input.mask) && statusOf(code, input, r);
}

void Script::reopen() {
    session = kal::sim::Session();
    session = kernel.open("smu_kzvorn");
}

}  // namespace kzvornsim
