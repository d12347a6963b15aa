/*
 * Implements the table-driven command line: readWords sorts argv into rows before any row's reader
 * runs, and each refusal is printed through refuse with the offending word passed through shown.
 * shown and quoted read characters in the environment's locale, which userLocale resolves once and
 * characterAt switches to only for the duration of each call. parseNumber, readNumber and
 * Range::text read numbers and describe their allowed values, and printUsage wraps the usage line
 * and help with printColumns, split and alternatives. checkOutputAtExit registers checkOutput with
 * atexit once and records the program name in checkedProgram, which checkOutputNow also consults.
 */
#include "tools/commandLine/commandLine.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <iostream>

#include <locale.h>
#include <unistd.h>

namespace commandline {

namespace {

// Zero prints as "0" even in hex; 24 bytes hold the longest text, "0xFFFFFFFFFFFFFFFF" or 20
// decimal digits, with its NUL.
std::string numberText(uint64_t value, bool hex) {
    char text[24];
    std::snprintf(text, sizeof text, hex && value != 0 ? "0x%llX" : "%llu", static_cast<unsigned long long>(value));
    return text;
}

// Lets readWords print a refusal and return its kRefused Reading in a single expression.
Reading refused(std::FILE* err, const char* program, const std::string& word, const Refusal& refusal) {
    Reading reading;
    reading.parsed = refuse(err, program, word, refusal);
    return reading;
}

// The digits of a number as parseNumber reads one, and whether they are hexadecimal; empty when
// the word is not written as a number.
std::string digitsOf(const std::string& word, bool& hex) {
    // Needs more than two characters, so "0x" alone is read as decimal and refused for its 'x';
    // "0x1F" gives "1F", hex.
    hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const std::string digits = hex ? word.substr(2) : word;
    // Any sign, blank or stray letter empties the result, none of which strtoull would refuse on
    // its own; an empty word also gives "".
    for (const char c : digits)
        if (!(hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
            return "";
    return digits;
}

// The character classes of the locale the environment names, as bash takes them; C's where it
// names none the system has.
locale_t userLocale() {
    // Resolved on the first call and kept for the process; newlocale with "" takes LC_ALL,
    // LC_CTYPE or LANG.
    static const locale_t locale = [] {
        const locale_t named = newlocale(LC_CTYPE_MASK, "", locale_t(0));
        return named != locale_t(0) ? named : newlocale(LC_CTYPE_MASK, "C", locale_t(0));
    }();
    return locale;
}

// The character at `at` in the user's locale: its length in bytes (1 for a byte that begins none),
// whether it prints, and whether it prints as more than a blank.
struct Character {
    size_t length;
    bool prints, graphic;
};

Character characterAt(const std::string& text, size_t at) {
    // mbrtowc and the isw functions use the thread's locale, which is restored at the end so
    // callers keep theirs.
    const locale_t previous = uselocale(userLocale());
    std::mbstate_t state{};
    wchar_t wide = 0;
    const size_t length = std::mbrtowc(&wide, text.data() + at, text.size() - at, &state);
    // The default: one byte that neither prints nor is graphic.
    Character character{1, false, false};
    // A byte that begins no character (-1, -2) prints as no character; nor does a NUL (0).
    if (length != 0 && length <= text.size() - at)
        character = {length, std::iswprint(wint_t(wide)) != 0, std::iswgraph(wint_t(wide)) != 0};
    uselocale(previous);
    return character;
}

// The member pointer picks prints or graphic; the scan steps by whole characters, and an empty
// text gives true.
bool everyCharacter(const std::string& text, bool Character::*property) {
    for (size_t at = 0; at < text.size();) {
        const Character character = characterAt(text, at);
        if (!(character.*property)) return false;
        at += character.length;
    }
    return true;
}

// In $'...': the escapes bash writes for these bytes.
const char* escapeOf(unsigned char byte) {
    switch (byte) {
        case 0x1B: return "\\E";
        case '\a': return "\\a";
        case '\v': return "\\v";
        case '\b': return "\\b";
        case '\f': return "\\f";
        case '\n': return "\\n";
        case '\r': return "\\r";
        case '\t': return "\\t";
        case '\\': return "\\\\";
        case '\'': return "\\'";
        default: return nullptr;
    }
}

// Null until checkOutputAtExit names the program; it also marks whether checkOutput is already
// registered.
const char* checkedProgram = nullptr;

void checkOutput() {
    errno = 0;
    // stdio's buffer is flushed first; if that fails, its errno becomes the reason reported.
    int error = std::fflush(stdout) != 0 ? errno : 0;
    // A failure here sets cout's failbit, which is checked below.
    std::cout.flush();
    // A file system that writes back late (NFS) reports a failure when a descriptor of the file is
    // closed; standard output's stays open until the process is gone, so a copy of it is closed.
    const int copy = dup(STDOUT_FILENO);
    // An interrupted close is not counted as a lost write.
    if (copy >= 0 && close(copy) != 0 && error == 0 && errno != EINTR) error = errno;
    // A write that failed earlier leaves stdout's error flag set, which nothing here clears;
    // whatever it did not write is usually still buffered, and the flush fails with its reason.
    if (error == 0 && std::ferror(stdout) == 0 && !std::cout.fail()) return;
    std::fprintf(stderr, "%s: standard output: cannot write it: %s\n", checkedProgram,
                 error != 0 ? std::strerror(error) : "an earlier write failed");
    // Only _exit may end the program from a handler at exit, with the status it sets.
    _exit(1);
}

}  // namespace

// Does nothing until checkOutputAtExit has run.
void checkOutputNow() {
    if (checkedProgram != nullptr) checkOutput();
}

// checkOutput is registered only on the first call; a later call only renames the program, so
// calls with "a" then "b" register once and report "b".
void checkOutputAtExit(const char* program) {
    if (checkedProgram == nullptr) std::atexit(checkOutput);
    checkedProgram = program;
}

namespace {

// Messages show a word beside strerror(errno): reading its characters in the locale may set errno,
// which must reach the message as the failure left it.
struct KeptErrno {
    // Captures errno at construction, and the destructor restores it on every return path of
    // quoted and shown.
    int error = errno;
    ~KeptErrno() { errno = error; }
};

}  // namespace

std::string quoted(const std::string& word) {
    const KeptErrno kept;
    if (word.empty()) return "''";
    if (everyCharacter(word, &Character::prints)) {
        // A lone quote is \\' to bash, which quotes nothing else so.
        if (word == "'") return "\\'";
        std::string text = "'";
        // Each quote closes the quoting, is escaped and reopens it: it's becomes 'it'\''s'.
        for (const char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return text + "'";
    }
    std::string text = "$'";
    for (size_t at = 0; at < word.size();) {
        const auto byte = static_cast<unsigned char>(word[at]);
        // Escapes are tried per byte before reading a character, so a quote or backslash is
        // escaped although it prints.
        if (const char* escape = escapeOf(byte)) {
            text += escape;
            ++at;
            continue;
        }
        // A printing character of several bytes is copied whole.
        const Character character = characterAt(word, at);
        if (character.prints) {
            text.append(word, at, character.length);
            at += character.length;
            continue;
        }
        // Three octal digits of one byte: 0xFF gives 3, 7, 7, so \377; 0x01 gives \001.
        const char octal[] = {'\\', char('0' + (byte >> 6)), char('0' + ((byte >> 3) & 7)), char('0' + (byte & 7))};
        text.append(octal, sizeof octal);
        ++at;
    }
    return text + "'";
}

std::string shown(const std::string& word) {
    const KeptErrno kept;
    // Graphic excludes blanks, so "a b" becomes 'a b', and the empty word becomes ''.
    return !word.empty() && everyCharacter(word, &Character::graphic) ? word : quoted(word);
}

// On failure value is left unchanged; "010" is ten, and "0x10" with limit 15 is refused since 16
// exceeds it.
bool parseNumber(const std::string& word, uint64_t limit, uint64_t& value) {
    bool hex = false;
    const std::string digits = digitsOf(word, hex);
    if (digits.empty()) return false;
    // strtoull signals overflow only through errno (ERANGE), so errno is cleared first.
    errno = 0;
    const unsigned long long parsed = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    if (errno != 0 || parsed > limit) return false;
    value = parsed;
    return true;
}

bool writtenAsNumber(const std::string& word) {
    bool hex = false;
    // True for a 21-digit number that parseNumber refuses, which lets readNumber say "more than 64
    // bits".
    return !digitsOf(word, hex).empty();
}

std::string Range::text() const {
    // Listing happens with a step, or when step 1 spans exactly two values: 0 to 1 gives "0 or 1",
    // and 1 to 7 in steps of 2 gives "1, 3, 5 or 7".
    if (step != 1 || (high - low) / step == 1) {
        std::vector<std::string> values;
        for (uint64_t v = low; v <= high; v += step) values.push_back(numberText(v, hex));
        return alternatives(values);
    }
    // UINT64_MAX as the high value is taken as no upper bound.
    if (high == UINT64_MAX) return "at least " + numberText(low, hex);
    return numberText(low, hex) + " to " + numberText(high, hex);
}

bool readNumber(const std::string& word, const std::string& what, const Range& range, uint64_t& value,
                std::string& why) {
    uint64_t number = 0;
    const bool isNumber = parseNumber(word, UINT64_MAX, number);
    // The number must also fall on a step: in 1 to 7 by 2, 4 gives (4-1)%2 = 1 and is refused.
    if (isNumber && number >= range.low && number <= range.high && (number - range.low) % range.step == 0) {
        value = number;
        return true;
    }
    // A number out of range gets no prefix, only "the level is 1 to 22".
    why = (isNumber ? "" : writtenAsNumber(word) ? "more than 64 bits: " : "not a number: ") + what + " is " +
          range.text();
    return false;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t from = 0;
    for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + 1)
        pieces.push_back(text.substr(from, at - from));
    // The text after the last separator is always added, so an empty text gives one empty piece.
    pieces.push_back(text.substr(from));
    return pieces;
}

std::string alternatives(const std::vector<std::string>& words, const char* last) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? std::string(" ") + last + " " : ", ") + words[i];
    return text;
}

void printColumns(std::FILE* out, size_t indent, const std::string& lead, size_t column, const std::string& text) {
    std::string line = std::string(indent, ' ') + lead;
    bool first = true;
    for (const std::string& word : split(text, ' ')) {
        // The first word never wraps, so an overlong lead or word stays on the line it starts.
        if (!first && line.size() + 1 + word.size() > kHelpWidth) {
            std::fprintf(out, "%s\n", line.c_str());
            line.clear();
        }
        // A wrapped line, being empty, is padded to column; a lead that already reaches the column
        // gets one space instead.
        if (line.size() < column) line.resize(column, ' ');
        else if (!line.empty() && (!first || !lead.empty())) line += ' ';
        line += word;
        first = false;
    }
    std::fprintf(out, "%s\n", line.c_str());
}

bool RowText::isNamed(const std::string& word) const {
    // shortName is optional, so only a row that has one matches its short form.
    return word == name || (shortName != nullptr && word == shortName);
}

std::string RowText::form() const {
    if (value == nullptr) return name;
    // An argument shows its value form alone ("SCRIPT | -"); an option with a value shows both
    // ("--ids ID,...").
    return isArgument() ? value : std::string(name) + " " + value;
}

bool isOption(const std::string& word) {
    // "-" and "-5" are arguments; "--" passes this test, so readWords checks for it first.
    return word.size() > 1 && word[0] == '-' && !std::isdigit(static_cast<unsigned char>(word[1]));
}

Parsed refuse(std::FILE* err, const char* program, const std::string& said, const Refusal& refusal) {
    std::fprintf(err, "%s: %s: %s\n", program, said.c_str(), refusal.why.c_str());
    if (refusal.list != nullptr) refusal.list(err);
    return Parsed::kRefused;
}

void printUsage(std::FILE* out, const char* program, const char* about, const std::vector<RowText>& rows, bool full,
                void (*epilogue)(std::FILE*)) {
    const std::string lead = std::string("usage: ") + program;
    std::string line = lead;
    for (const RowText& row : rows) {
        // Optional rows are bracketed and repeatable ones get "...", as in "[--ids ID,...]...".
        std::string piece = row.given == Given::kRequired ? row.form() : "[" + row.form() + "]";
        if (row.given == Given::kRepeatable) piece += "...";
        // Continuation lines are indented by the length of "usage: PROGRAM", so pieces line up
        // under the first.
        if (line.size() + 1 + piece.size() > kHelpWidth) {
            std::fprintf(out, "%s\n", line.c_str());
            line = std::string(lead.size(), ' ');
        }
        line += " " + piece;
    }
    std::fprintf(out, "%s\n", line.c_str());
    // Only the one line is printed after a refusal.
    if (!full) return;
    std::fprintf(out, "\n");
    // Each line of the paragraph is wrapped on its own; an empty one parts two.
    for (const std::string& piece : split(about, '\n')) printColumns(out, 0, "", 0, piece);
    std::fprintf(out, "\n");
    for (const RowText& row : rows) {
        const std::string names = row.shortName != nullptr ? std::string(row.shortName) + ", " : "";
        std::string help = *row.help;
        // "ids (comma separated)" becomes "ids (comma separated; repeatable)"; "kinds:" becomes
        // "kinds (repeatable):".
        if (row.given == Given::kRepeatable && !help.empty() && help.back() == ')')
            help.insert(help.size() - 1, "; repeatable");
        else if (row.given == Given::kRepeatable)
            help.insert(!help.empty() && help.back() == ':' ? help.size() - 1 : help.size(), " (repeatable)");
        printColumns(out, 2, names + row.form(), kHelpColumn, help);
        if (row.list != nullptr) row.list(out);
    }
    if (epilogue == nullptr) return;
    std::fprintf(out, "\n");
    epilogue(out);
}

Reading readWords(std::FILE* err, const char* program, const std::vector<RowText>& rows, int argc, char** argv) {
    constexpr const char* kEndOfOptions = "--";
    Reading reading;
    // A first pass, so help wins even over an unknown option or a missing value before it.
    for (int i = 1; i < argc && argv[i] != std::string(kEndOfOptions); ++i)
        for (const RowText& row : rows)
            if (row.isHelp && row.isNamed(argv[i])) {
                reading.parsed = Parsed::kHelp;
                return reading;
            }
    const auto findOption = [&](const std::string& word) -> const RowText* {
        for (const RowText& row : rows)
            if (!row.isArgument() && row.isNamed(word)) return &row;
        return nullptr;
    };
    // Returns the index of the next argument row from `from`, or rows.size() once no argument row
    // is left.
    const auto nextArgument = [&](size_t from) {
        while (from < rows.size() && !rows[from].isArgument()) ++from;
        return from;
    };
    std::vector<std::string> arguments;
    for (const RowText& row : rows)
        if (row.isArgument()) arguments.push_back(row.name);
    // How often each row was given, and how it was said first: a second value of an option given
    // once would replace the first silently.
    std::vector<size_t> count(rows.size());
    std::vector<std::string> first(rows.size());
    // argument equals rows.size() once every argument row is filled.
    size_t argument = nextArgument(0);
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const std::string wordShown = shown(word);
        if (!optionsEnded && word == kEndOfOptions) {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || !isOption(word)) {
            // Reached only with one non-repeatable argument row, since a repeatable one never lets
            // argument advance: "a second OUT; OUT is x".
            if (argument == rows.size() && arguments.size() == 1) {
                const size_t only = nextArgument(0);
                return refused(err, program, wordShown,
                               {"a second " + arguments[0] + "; " + arguments[0] + " is " + first[only]});
            }
            if (argument == rows.size() && arguments.empty())
                return refused(err, program, wordShown,
                               {"a word too many: " + std::string(program) + " takes no arguments"});
            if (argument == rows.size())
                return refused(err, program, wordShown,
                               {"a word too many: the arguments are " + alternatives(arguments, "and")});
            reading.taken.push_back({argument, wordShown, word});
            if (count[argument]++ == 0) first[argument] = wordShown;
            // A repeatable argument stays current and takes every later word.
            if (rows[argument].given != Given::kRepeatable) argument = nextArgument(argument + 1);
            continue;
        }
        // "--NAME=VALUE" as well as "--NAME VALUE"; for an option without a value, "=" is a
        // mistake that would otherwise pass unseen.
        const size_t equals = word.find('=');
        // Without '=', substr with npos takes the whole word as the name.
        const std::string name = word.substr(0, equals);
        const RowText* row = findOption(name);
        if (row == nullptr) {
            refuse(err, program, wordShown, {"no such option"});
            // An unknown option is followed by the one-line usage.
            printUsage(err, program, "", rows, false);
            reading.parsed = Parsed::kRefused;
            return reading;
        }
        if (equals != std::string::npos && row->value == nullptr)
            return refused(err, program, wordShown, {name + " takes no value"});
        std::string value, said = wordShown;
        if (equals != std::string::npos) {
            value = word.substr(equals + 1);
        } else if (row->value != nullptr) {
            if (i + 1 == argc) return refused(err, program, said, {"needs a value: " + row->form()});
            value = argv[++i];
            // A negative number such as -5 is no option, so it is accepted here as a value.
            if (value == kEndOfOptions)
                return refused(err, program, said,
                               {"needs a value: " + row->form() + ", not --, which ends the options"});
            if (isOption(value))
                return refused(err, program, said,
                               {"needs a value: " + row->form() + ", not the option " + shown(value)});
            said = word + " " + shown(value);
        }
        // Both "--ids=" and "--ids ''" are refused.
        if (row->value != nullptr && value.empty())
            return refused(err, program, said, {"needs a value: " + row->form()});
        // The row's index is its offset in rows, since findOption returns a pointer into it.
        const size_t index = size_t(row - rows.data());
        if (row->given != Given::kRepeatable && count[index] != 0)
            return refused(err, program, said, {"given twice, " + first[index] + " before"});
        if (count[index]++ == 0) first[index] = said;
        reading.taken.push_back({index, said, value});
    }
    // Missing rows are named together, as in "missing IN and OUT"; taken stays filled but parsed
    // is kRefused.
    std::vector<std::string> missing;
    for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r].given == Given::kRequired && count[r] == 0) missing.push_back(rows[r].name);
    if (!missing.empty()) {
        std::fprintf(err, "%s: missing %s\n", program, alternatives(missing, "and").c_str());
        printUsage(err, program, "", rows, false);
        reading.parsed = Parsed::kRefused;
    }
    return reading;
}

}  // namespace commandline
