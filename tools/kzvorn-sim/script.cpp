// The script: its lines read and refused as a driver refuses a request, and the one table of its
// commands, from which the dispatch and the help's list come; each family's handlers are in a file
// of their own (scriptCommands.h), the state they share in scriptState.h.
#include "script.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "boardCommands.h"
#include "commandLine.h"
#include "scriptCommands.h"
#include "scriptState.h"
#include "statusNames.h"

namespace kzvornsim {

// Codes below -1000000 print as their 32 bits in hexadecimal, others in decimal, and a nonzero
// code with a declared name adds that name. For example, -52010 gives "-52010
// (kStatusSetupStoppedAtLevel)", while 0 gives "0" without a lookup.
std::string statusText(int64_t status) {
    char text[32];
    // The cast keeps the low 32 bits, so a code within int32's range prints as its eight hex
    // digits.
    if (status < -1000000)
        std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(status));
    else
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(status));
    const std::string name = status != 0 ? statusnames::statusName(status) : std::string();
    return name.empty() ? text : text + (" (" + name + ")");
}

// Always decimal. Both 0 and a code without a kernel name print as the number alone.
std::string kernelCodeText(int64_t code) {
    const std::string name = code != 0 ? statusnames::kernelName(code) : std::string();
    return std::to_string(code) + (name.empty() ? "" : " (" + name + ")");
}

namespace {

// What a number may be, for a refusal: "an 8-bit number" ... "a 64-bit number", or its range.
std::string rangeText(uint64_t limit) {
    // Only the four all-ones limits get a bit width; a limit of 4095 reads "a number from 0 to
    // 4095".
    switch (limit) {
        case 0xFF: return "an 8-bit number";
        case 0xFFFF: return "a 16-bit number";
        case 0xFFFFFFFF: return "a 32-bit number";
        case UINT64_MAX: return "a 64-bit number";
        default: return "a number from 0 to " + std::to_string(limit);
    }
}

}  // namespace

// Returns empty when the word parses within limit, with value then holding it. Otherwise it
// returns why, telling a word not written as a number apart from one out of range: "0x100" against
// 0xFF gives "0x100: WHAT is an 8-bit number".
std::string numberRefusal(const std::string& word, const char* what, uint64_t limit, uint64_t& value) {
    if (parseNumber(word, limit, value)) return "";
    if (!writtenAsNumber(word)) return word + ": " + what + " is a number: decimal, or hexadecimal after 0x";
    return word + ": " + what + " is " + rangeText(limit);
}

namespace {

// The help prints this same constant, so the limit it states is the one runScript applies.
constexpr size_t kMaxLineSize = size_t{1} << 20;

// needsSession false lets a command run with no session open. The session commands are among
// these, since they open or close sessions themselves.
struct Command {
    const char* name;
    const char* arguments;  // one word per argument; "[WORD]" for one that may be left out, last
    const char* what;
    // False makes runScript's result false, though the later lines still run.
    bool (*run)(Script&, const Request&);
    bool needsSession;
};

// runLine searches this table in order, by exact name, before the record requests and board
// commands, so a name here wins over theirs; the help lists the rows in this order. Some rows
// share a handler, which gets the Request with its command word.
constexpr Command kCommands[] = {
    {"level", "", "the reached setup level and the request's status", level, true},
    {"reset", "N [niso=FILE] [iso=FILE] [errors=ID,...] [package=FILE]",
     "reset to setup level N; with niso=FILE (iso=FILE) the reset's custom record names the file's\n"
     "bytes as the non-isolated (isolated) FPGA's replacement image, with errors=ID,... the list of\n"
     "hardware errors to disable (64-bit entries), with package=FILE (written by stowly-package) the\n"
     "subroutine package's words, ids and start addresses. A session the reset invalidated is\n"
     "opened anew (one it leaves valid, the driver refusing it, stays as it was); the script's other\n"
     "sessions stay invalidated (see session N)",
     reset, true},
    {"cleanup", "", "the session's cleanup request", cleanup, true},
    {"ioctl", "CODE INPUT-HEX OUTPUT-SIZE",
     "any request code with those input bytes (\"-\" for none) and an output area of that size;\n"
     "prints the ioctl callback's kernel-layer code and the bytes the driver reported",
     rawIoctl, true},
    {"arm.names", "",
     "the register maps' count and status, then one name a line as MAP takes it: with _Ver and the\n"
     "version the registry holds; a name longer than the request's 64-byte slot is given whole and\n"
     "marked as cut",
     names, true},
    {"window.names", "", "the device windows' count and status, then one name a line as NAME takes it", names,
     true},
    {"storagemap.names", "", "the storage maps' count and status, then one name a line as NAME takes it, as arm.names",
     names, true},
    {"arm.fields", "MAP",
     "the map's registers, each with its declared type, offset, width, kind and whole-register\n"
     "identifier, then each field's identifier (FIELD-ID) and bits, from the map's declaration\n"
     "(no request is sent)",
     armFields, true},
    {"arm.read", "MAP FIELD-ID", "the field's value read from the hardware", armRead, true},
    {"arm.get", "MAP FIELD-ID", "the field's value in the map's shadow", armGet, true},
    {"arm.set", "MAP FIELD-ID VALUE", "sets the field in the shadow only", armSet, true},
    {"arm.write", "MAP FIELD-ID VALUE [force]",
     "sets the field and writes its register when it changed, is dirty, or with force", armWrite, true},
    {"arm.flush", "MAP FIELD-ID [force]", "writes the register the identifier names, when dirty or forced",
     armFlush, true},
    {"arm.refresh", "MAP FIELD-ID", "reads that register into its shadow", armRefresh, true},
    {"arm.flushmap", "MAP [force]",
     "writes every dirty (or, forced, every) writable register of the map and of its sub-maps",
     armFlushMap, true},
    {"arm.format", "MAP FIELD-ID", "the register's field count, then each field's type and mask", armFormat,
     true},
    {"window.get", "NAME OFFSET COUNT", "the window's cached bytes", windowGet, true},
    {"window.read", "NAME OFFSET COUNT", "the bytes read from the window's device", windowRead, true},
    {"window.write", "NAME OFFSET HEX", "writes the bytes through the window to its device", windowWrite, true},
    {"storagemap.raw", "NAME FIELD-ID FIRST COUNT ELEMENT-SIZE", "the map's cached elements as bytes",
     storageMapRaw, true},
    {"storagemap.checksum", "NAME", "whether the map's stored checksum holds", storageMapChecksum, true},
    {"dma.addto", "STREAM LIST SIZE COUNT",
     "a buffer of SIZE bytes holding a counting pattern into the stream's list (0 finite, 1 continuous)\n"
     "COUNT times; prints the buffer's number",
     dmaAdd, true},
    {"dma.addfrom", "STREAM LIST SIZE", "an empty buffer of SIZE bytes into the stream's list; prints its number",
     dmaAdd, true},
    {"dma.start", "STREAM FLAG", "starts the stream, the circuit in the mode the flag chooses", dmaStart, true},
    {"dma.stop", "STREAM", "stops the stream", dmaStream, true},
    {"dma.credits", "STREAM COUNT", "grants the stream COUNT more bytes", dmaCredits, true},
    {"dma.count", "STREAM", "the stream's transfer count", dmaCount, true},
    {"dma.wait", "STREAM START COUNT TIMEOUT",
     "waits at most TIMEOUT microseconds until COUNT bytes moved since START (the stream's channel\n"
     "reserved by the session first: reserve MASK)",
     dmaWait, true},
    {"dma.cancel", "STREAM", "ends the stream's wait", dmaStream, true},
    {"dma.clear", "STREAM", "empties the stream's lists", dmaStream, true},
    {"dma.fifo", "STREAM", "clears the stream's application FIFO and enables its credits again", dmaStream,
     true},
    {"dma.dump", "BUFFER OFFSET COUNT",
     "COUNT bytes of a buffer from OFFSET (no request is sent); a buffer the driver let go was freed\n"
     "and is refused",
     dmaDump, false},
    {"dma.buffers", "",
     "the DMA buffers the script keeps, as the limits count them: their count and bytes, then each\n"
     "one's number (or \"a failed add's\": an add that failed after the driver pinned its pages, which\n"
     "it holds until the stream's next clear or reset), stream, size and address (no request is sent)",
     dmaBuffers, false},
    {"dma.streams", "",
     "each stream's channel and direction: the even streams measure, from the device (dma.addfrom),\n"
     "the odd ones source, to the device (dma.addto) (no request is sent)",
     dmaStreams, false},
    {"hw.errors", "",
     "the hardware-errors request; on success the non-isolated board's latched id and inputs,\n"
     "whether the channels were read now (live), and each channel's latched id and inputs",
     hwErrors, true},
    {"hw.check", "MASK", "the board's latched errors, then those of the mask's channels", hwMaskRequest, true},
    {"hw.clear", "MASK", "clears the latched errors of the mask's channels", hwMaskRequest, true},
    {"hw.overflow", "MASK", "whether a measure FIFO of the mask's channels overflowed", hwMaskRequest, true},
    {"reserve", "MASK", "reserves the mask's channels for the session", reserve, true},
    {"dravik.start", "MASK COUNT", "starts the sequence engine of the mask's lowest channel once COUNT commands wait",
     dravikStart, true},
    {"dravik.reset", "MASK", "resets the sequence engine of the mask's lowest channel", dravikReset, true},
    {"dravik.running", "MASK", "whether the sequence engine of the mask's lowest channel runs", dravikRunning,
     true},
    {"dravik.count", "", "the number of registered subroutines", dravikCount, true},
    {"dravik.list", "", "the count, then each registered subroutine's id and local-RAM start address",
     dravikList, true},
    {"measure.arm", "CH", "arms the channel's measure unit", measureRequest, true},
    {"measure.reset", "CH", "resets the channel's measure unit", measureRequest, true},
    {"trigger.override", "MASK ID",
     "raises trigger ID (1034 start, 1035 source, 1036 main measure, 1037 sequence advance) on the\n"
     "mask's highest channel; prints whether the channel registered it",
     triggerOverride, true},
    {"event.check", "MASK ID", "whether every channel of the mask latched event ID", eventCheck, true},
    {"event.clear", "MASK ID", "clears event ID's latch on the mask's channels", eventClear, true},
    {"event.clearall", "MASK", "clears every event latch of the mask's channels", eventClearAll, true},
    {"gang.reserve", "FIRST COUNT", "reserves channels FIRST to FIRST + COUNT - 1 as one gang", gangReserve,
     true},
    {"gang.unreserve", "CH", "releases the gang the channel starts", gangUnreserve, true},
    {"gang.state", "CH", "the channel's merge count and whether it is a master and reserved", gangState, true},
    {"cooling.get", "", "the chassis cooling mode in force", coolingGet, true},
    {"cooling.requested", "", "the cooling mode the board asks of the chassis", coolingRequested, true},
    {"cooling.override", "MODE", "sets the cooling mode as the instrument's override (requester 1)",
     coolingOverride, true},
    {"cooling.set", "MODE", "sets the cooling mode as the cooling interface (requester 2)", coolingSetMode,
     true},
    {"routing.version", "", "the routing interface's version", routingVersion, true},
    {"routing.terminals", "",
     "each terminal of the product's routing table: its id and what it is (a multiplexer with its\n"
     "register map, channel, register and inputs; a source; unconnected) (no request is sent)",
     routingTerminals, false},
    {"routing.calc", "OWNER SEED:COST:INV,... DEST,... [FLAGS] [CAPACITY]",
     "calculates routes from the seeds to the destinations (capacity 16 unless given): the result,\n"
     "the count, then each route's id, end, cost, seed and inversion; with a capacity too small the\n"
     "count needed",
     routingCalc, true},
    {"routing.reserve", "ID [CAPACITY]",
     "reserves the route: the conflict count, then each conflicting route (also when they refuse it)",
     routingReserve, true},
    {"routing.program", "ID", "programs the reserved route into the muxes", routingRoute, true},
    {"routing.unprogram", "ID", "disconnects the programmed route", routingRoute, true},
    {"routing.unreserve", "ID", "releases the route's reservation", routingRoute, true},
    {"routing.destroy", "ID", "destroys the route", routingRoute, true},
    {"routing.path", "ID [CAPACITY]",
     "the route's length, then its terminals; with a capacity too small the length needed", routingPath, true},
    {"routing.name", "[SIZE]", "the routing topography's name into SIZE bytes (64 unless given)", routingName,
     true},
    {"routing.reset", "TERMINAL MODE", "resets the terminal to its first (0) or default (1) input",
     routingReset, true},
    {"routing.resetroute", "OWNER TERMINAL MODE", "calculates the route that resets the terminal: its id",
     routingResetRoute, true},
    {"notifier.open", "COOKIE PORT [TYPE]", "opens the session's notifier of the type (0x80000000 unless given)",
     notifierOpen, true},
    {"notifier.close", "[TYPE]", "closes the session's notifier of the type (0x80000000 unless given)",
     notifierClose, true},
    {"kal.log", "",
     "the driver's debug print the stand-in keeps, a ring of its newest lines up to a kernel's log\n"
     "size: the count of lines and bytes kept and of earlier lines dropped, then the lines (no request\n"
     "is sent)",
     kalLog, false},
    {"kal.messages", "",
     "the notifier messages the stand-in captured: port, type, cookie and payload length of each\n"
     "(no request is sent)",
     kalMessages, false},
    {"session", "N",
     "switches to session N, opened when it is new or closed (the script starts in session 1), and\n"
     "prints its state: open, refused, or invalidated by a reset (a reset through any session\n"
     "invalidates every session open then: each answers every request with 0xBFFA9179 until it is\n"
     "closed; the session that sent the reset is opened anew when the reset invalidated it)",
     selectSession, false},
    {"session.close", "N", "closes session N, as its user closing it does; session N then opens it anew",
     closeSession, false},
    {"kal.dma", "",
     "the kernel-layer stand-in's page lists, pinned pages, scatter-gather lists with their bus\n"
     "segments, and the DMA faults the board met (no request is sent)",
     kalDMA, false},
};

// How many arguments a command takes: at least its words without brackets, at most all.
struct ArgumentCount {
    size_t least;
    size_t most;
};
// Splits the words on blanks; a word opening with '[' is optional. "MAP FIELD-ID VALUE [force]"
// gives 3 and 4, "" gives 0 and 0, and "[SIZE]" gives 0 and 1. word[0] always exists, because >>
// yields no empty word.
ArgumentCount argumentCount(const char* arguments) {
    std::istringstream words(arguments);
    ArgumentCount count{0, 0};
    for (std::string word; words >> word; ++count.most)
        if (word[0] != '[') ++count.least;
    return count;
}

// Gives "1 argument", "2 arguments".
std::string argumentsText(size_t count) { return std::to_string(count) + (count == 1 ? " argument" : " arguments"); }

// Whether the line may run: as many arguments as the command takes, and a session where it needs one.
bool admitted(Script& s, const Request& r, const char* arguments, bool needsSession) {
    const ArgumentCount expected = argumentCount(arguments);
    const size_t given = r.arguments.size();
    // For example, arm.write with two words answers "takes 3 or 4 arguments (MAP FIELD-ID VALUE
    // [force])", routing.calc with two answers "takes 3 to 5 arguments (...)", and level with any
    // answers "takes no arguments".
    if (given < expected.least || given > expected.most) {
        const std::string why =
            expected.most == 0 ? "takes no arguments"
            : expected.least == expected.most
                ? "takes " + argumentsText(expected.most) + " (" + arguments + ")"
                : "takes " + std::to_string(expected.least) +
                      (expected.most == expected.least + 1 ? " or " : " to ") + argumentsText(expected.most) +
                      " (" + arguments + ")";
        return s.fail(r, why);
    }
    // The count is checked first, so a line with wrong arguments is refused for them even without
    // a session. For a line that needs a session and has none, noSession's result answers it.
    return !needsSession || s.session || s.noSession(r);
}

}  // namespace

// A buffer the driver lets go is freed after the line that let it go.
bool Script::run(const std::string& line) {
    // runLine's result is held while let-go buffers are freed, so even a refused line frees them
    // and none survives into the next line.
    const bool good = runLine(line);
    dmaBuffers.freeLetGo();
    return good;
}

bool Script::runLine(const std::string& line) {
    Request request;
    // Everything from '#' on is dropped, even inside a word. Without '#', find gives npos and the
    // whole line stays.
    request.echo = line.substr(0, line.find('#'));
    std::istringstream words(request.echo);
    // A blank or comment-only line succeeds without a request.
    if (!(words >> request.command)) return true;
    for (std::string word; words >> word;) request.arguments.push_back(word);
    for (const Command& command : kCommands)
        if (request.command == command.name)
            return admitted(*this, request, command.arguments, command.needsSession) && command.run(*this, request);
    // A record request always needs a session. Its argument words come from recordWords, so
    // admitted checks them like a table row's.
    if (const RecordRequest* known = recordRequestNamed(request.command))
        return admitted(*this, request, recordWords(*known).c_str(), true) && recordRequest(*this, *known, request);
    // Board commands are tried only when runScript was given the board's blocks.
    if (board != nullptr) {
        std::string why;
        // true means the command ran; false with why set means it was refused. false with why
        // empty means it is not a board command, so the line ends as unknown below.
        if (runBoardCommand(request.command, request.arguments, *board, out, why)) return true;
        if (!why.empty()) return fail(request, why);
    }
    return fail(request, "unknown request (kzvorn-sim --help lists them)");
}

void printScriptRequests(std::FILE* out) {
    std::fprintf(out,
                 "Script requests, one a line ('#' starts a comment); numbers are decimal, or hexadecimal\n"
                 "after 0x. A line holds text, spaces and tabs (one with another control byte is refused,\n"
                 "a carriage return before its newline is taken as part of its end) and at most %zu bytes:\n"
                 "a longer line stops the script there. A request prints its results and its status, a\n"
                 "failed one its status alone; a status prints with its declared name (a device code in\n"
                 "hexadecimal), a kernel-layer code with its KZKAL_ERR_ name. A line that cannot be sent is\n"
                 "refused as \"error: COMMAND: WORD: WHY: LINE\", and the script goes on (kzvorn-sim then ends\n"
                 "with 1). A reset to a level below 22 answers -52010 (kStatusSetupStoppedAtLevel) when it\n"
                 "stopped there as asked. A script keeps at most %zu sessions open, %zu DMA buffers holding\n"
                 "%llu bytes together, and %zu delayed pumps waiting: a closed session, a pump that ran\n"
                 "and a buffer the driver let go (its stream cleared, a reset: it is freed after that line\n"
                 "and dma.dump refuses it) give their room back; a buffer whose pages the driver holds\n"
                 "counts, also one whose add failed after they were pinned:\n",
                 kMaxLineSize, kMaxSessions, kMaxDMABufferCount, static_cast<unsigned long long>(kMaxDMABuffers),
                 kMaxDelayedPumps);
    for (const Command& command : kCommands) {
        // A command without arguments prints its name with no trailing space.
        std::fprintf(out, "  %s%s%s\n", command.name, command.arguments[0] != '\0' ? " " : "", command.arguments);
        // Each line of what, split at its newlines, prints indented under the command.
        std::istringstream lines(command.what);
        for (std::string text; std::getline(lines, text);) std::fprintf(out, "      %s\n", text.c_str());
    }
    // Then come the record requests and the board commands, in the order runLine looks them up.
    printRecordRequests(out);
    printBoardCommands(out);
}

namespace {

// A script line holds text, spaces and tabs: a control byte would pass the word splitter unseen, a
// NUL making "level" an unknown request. Why the line is refused ("column 6: a NUL byte"), or
// nothing.
std::string controlByteIn(const std::string& line) {
    // Tabs and bytes from space up pass, except DEL (0x7F), so bytes from 0x80 are accepted too.
    // Columns count from 1: "lev\0el" gives "column 4: a NUL byte". A final carriage return has
    // already been removed, so one found here is inside the line.
    for (size_t at = 0; at < line.size(); ++at) {
        const unsigned char c = static_cast<unsigned char>(line[at]);
        if (c == '\t' || (c >= ' ' && c != 0x7F)) continue;
        const std::string what = c == 0 ? "a NUL byte" : c == '\r' ? "a carriage return inside the line" : format("a control byte, 0x%02X", c);
        return format("column %zu: ", at + 1) + what;
    }
    return "";
}

// The line with its control bytes as \xHH, for a refusal.
std::string visible(const std::string& line) {
    std::string text;
    for (const char c : line) {
        const unsigned char byte = static_cast<unsigned char>(c);
        text += byte == '\t' || (byte >= ' ' && byte != 0x7F) ? std::string(1, c) : format("\\x%02X", byte);
    }
    return text;
}

}  // namespace

// Reads byte by byte, cuts lines at '\n' and runs each one. A refused or failed line makes the
// result false while the script goes on; only an overlong line or a read error stops it early.
bool runScript(kal::sim::Kernel& kernel, std::FILE* script, std::FILE* out, board::ProductBlocks* board) {
    // Delayed board commands finish before the script's end, while the device is there.
    struct FinishBoardCommands {
        // Runs on every return, the early ones too. Being declared before runner, it runs after
        // runner is destroyed.
        ~FinishBoardCommands() { finishBoardCommands(); }
    } finish;
    Script runner(kernel, out, board);
    bool good = true;
    std::string line;
    // The line number the messages give: it starts at 1 and is counted by newlines.
    uint64_t number = 1;
    const auto run = [&] {
        // A DOS line end.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string why = controlByteIn(line);
        if (why.empty()) return runner.run(line);
        // A refused line fails the script, but the next line still runs.
        std::fprintf(out, "error: line %llu: %s: a line holds text, spaces and tabs: %s\n",
                     static_cast<unsigned long long>(number), why.c_str(), visible(line).c_str());
        return false;
    };
    for (int c; (c = std::fgetc(script)) != EOF;) {
        if (c != '\n') {
            // An endless line would grow without bound: the script stops there. A carriage return
            // after the longest line may still be its DOS line end.
            if (line.size() > kMaxLineSize || (line.size() == kMaxLineSize && c != '\r')) {
                std::fprintf(out, "error: line %llu is longer than %zu bytes\n", static_cast<unsigned long long>(number),
                             kMaxLineSize);
                return false;
            }
            line.push_back(static_cast<char>(c));
            continue;
        }
        // run() comes first, so every line runs even after an earlier failure.
        good = run() && good;
        line.clear();
        ++number;
    }
    // fgetc returns EOF both at the end and on an error, and ferror tells them apart; number - 1
    // is the last line read whole.
    if (std::ferror(script)) {
        std::fprintf(out, "error: the script could not be read after line %llu: %s\n",
                     static_cast<unsigned long long>(number - 1), std::strerror(errno));
        return false;
    }
    // A last line without its newline still runs; an empty one is skipped.
    if (!line.empty()) good = run() && good;
    return good;
}

}  // namespace kzvornsim
