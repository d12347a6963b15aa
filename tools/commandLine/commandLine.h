// The command line of a program a person runs: one table of its options and arguments, from which
// the reading, the usage line and the help come, and the readers that say why they refuse a word.
// A refusal names the word, as shown shows it, and the reason, "stowly-image: 2: the target TARGET is
// 0 or 1", for an exit status of 2.
//
// The words, as GNU programs take them: an option's value is the next word or follows "=" in the
// same word (--fake-from 7, --fake-from=7); "--" ends the options, every word after it an argument
// (a file whose name starts with a dash); "-" alone and a negative number are arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace commandline {

// A word as a message shows it, the scripts' shown (scripts/common.sh) byte for byte: as given, or
// quoted where it is empty or holds a blank or a character that does not print ('', ' ',
// $'no\nsuch.o'), so that it reads, and on one line. Characters are read as bash reads them, by
// the locale the environment names (LC_ALL, LC_CTYPE, LANG): in a UTF-8 one, "é.o" prints.
std::string shown(const std::string& word);

// The word as bash's ${word@Q} quotes it: '' for an empty word, $'...' with escapes where a
// character does not print, else the word in single quotes.
std::string quoted(const std::string& word);

// A number as these programs read one: decimal, or hexadecimal after "0x" (a leading zero does not
// make it octal), at most `limit`.
bool parseNumber(const std::string& word, uint64_t limit, uint64_t& value);

// Whether the word is written as parseNumber reads a number, whatever its size.
bool writtenAsNumber(const std::string& word);

// The numbers a value takes: low to high in steps of `step`.
struct Range {
    uint64_t low, high;
    uint64_t step = 1;
    bool hex = false;  // shown in hexadecimal
    // "LOW to HIGH", "at least LOW" without an upper bound, or each value ("1, 3, 5 or 7") in
    // steps or when there are two.
    std::string text() const;
};

// A number as parseNumber reads one, within range; false, with why saying what it must be ("the
// level is 1 to 22", "not a number: the level is 1 to 22", "more than 64 bits: ..."), for any
// other word.
bool readNumber(const std::string& word, const std::string& what, const Range& range, uint64_t& value,
                std::string& why);

// The pieces of text between separators, empty ones included ("a::b" gives "a", "", "b").
std::vector<std::string> split(const std::string& text, char separator);

// "a, b or c"; with `last` "and", "a, b and c".
std::string alternatives(const std::vector<std::string>& words, const char* last = "or");

// The help's width, and the column its texts start at.
constexpr size_t kHelpWidth = 100;
constexpr size_t kHelpColumn = 32;
// Prints lead after `indent` spaces, then text from `column` on (after a space where lead reaches
// it), wrapped to the help's width with its further lines starting at `column`.
void printColumns(std::FILE* out, size_t indent, const std::string& lead, size_t column, const std::string& text);

// Why a word was refused, and what to list after the reason. Without a reason: an option's value
// is not of the option's form.
struct Refusal {
    std::string why;
    void (*list)(std::FILE*) = nullptr;
};

// How often a row's word is given: an option or an argument at most once or any number of times,
// an argument always.
enum class Given { kAtMostOnce, kRepeatable, kRequired };

// A row of the table: an option ("--ids", its value's form "ID,...") or, for a name without a
// leading dash, an argument, which the words that are no option fill in the table's order.
template <class Settings>
struct Row {
    const char* name;
    const char* shortName;  // null: none
    // The form of an option's value, null for an option without one; for an argument, its form in
    // the usage and the help where that is more than its name ("SCRIPT | -"), else null.
    const char* value;
    Given given;
    std::string help;
    // Takes the argument's word (which may be empty), or the option's value (empty for an option
    // without one; never for one with a value: the reading refuses an empty value); false, with the
    // refusal. Null for the help.
    bool (*take)(Settings&, const std::string&, Refusal&);
    // What the help lists below the row's own text.
    void (*list)(std::FILE*) = nullptr;
};

// The row of -h and --help, which every program's table ends with.
template <class Settings>
Row<Settings> helpRow() {
    return {"--help", "-h", nullptr, Given::kAtMostOnce, "print this text", nullptr};
}

template <class Settings>
struct CommandLine {
    const char* program;
    const char* about;  // the help's paragraph between the usage line and the rows
    const Row<Settings>* rows;
    size_t rowCount;
    // Once every word is taken: the checks of words against one another. False, with the word it
    // refuses (as said on the command line, shown) and the refusal.
    using Check = bool (*)(Settings&, std::string& word, Refusal&);
    Check check = nullptr;
    // What the help prints after the rows, null for nothing.
    void (*epilogue)(std::FILE*) = nullptr;
};

template <class Settings, size_t N>
CommandLine<Settings> commandLine(const char* program, const char* about, const Row<Settings> (&rows)[N],
                                  typename CommandLine<Settings>::Check check = nullptr,
                                  void (*epilogue)(std::FILE*) = nullptr) {
    return {program, about, rows, N, check, epilogue};
}

enum class Parsed { kRun, kHelp, kRefused };

// The text of the table that reading and the help share, apart from the settings' type.
struct RowText {
    const char* name;
    const char* shortName;
    const char* value;
    Given given;
    const std::string* help;
    void (*list)(std::FILE*);
    bool isHelp;

    bool isArgument() const { return name[0] != '-'; }
    bool isNamed(const std::string& word) const;
    // "--ids ID,...", "OUT", "SCRIPT | -".
    std::string form() const;
};

// An option's word: a dash and a letter or a second dash. "-" alone and "-5" are no options.
bool isOption(const std::string& word);

// Prints "PROGRAM: SAID: WHY" and the refusal's list; kRefused. SAID is the word as a message
// shows it (shown), or an option and its value so shown ("--fault ''").
Parsed refuse(std::FILE* err, const char* program, const std::string& said, const Refusal& refusal);

// The one-line usage, and with `full` the paragraph, the rows and the epilogue (--help).
void printUsage(std::FILE* out, const char* program, const char* about, const std::vector<RowText>& rows, bool full,
                void (*epilogue)(std::FILE*) = nullptr);

template <class Settings>
std::vector<RowText> rowTexts(const CommandLine<Settings>& line) {
    std::vector<RowText> texts;
    for (size_t i = 0; i < line.rowCount; ++i) {
        const Row<Settings>& row = line.rows[i];
        texts.push_back({row.name, row.shortName, row.value, row.given, &row.help, row.list, row.take == nullptr});
    }
    return texts;
}

template <class Settings>
void printUsage(const CommandLine<Settings>& line, std::FILE* out, bool full) {
    printUsage(out, line.program, line.about, rowTexts(line), full, line.epilogue);
}

// The words sorted to their rows before any row takes one: kHelp for -h or --help anywhere before
// "--", or kRefused, said on err, for what needs no row's reader (an unknown option, a missing or
// empty value, a value to an option without one, an option given twice, a word too many, a
// missing argument).
struct Reading {
    Parsed parsed = Parsed::kRun;
    // For each word in turn: its row, the word as said and shown ("--start 3=7", "--start=3=7",
    // "out", "--ids ''") and the value taken.
    struct Taken {
        size_t row;
        std::string said, value;
    };
    std::vector<Taken> taken;
};
Reading readWords(std::FILE* err, const char* program, const std::vector<RowText>& rows, int argc, char** argv);

// Reads argv into settings through the table. A word it refuses is named on err with the reason:
// kRefused, for an exit status of 2. -h or --help anywhere before "--": kHelp, nothing taken.
template <class Settings>
Parsed parse(const CommandLine<Settings>& line, int argc, char** argv, Settings& settings, std::FILE* err) {
    const std::vector<RowText> texts = rowTexts(line);
    const Reading reading = readWords(err, line.program, texts, argc, argv);
    if (reading.parsed != Parsed::kRun) return reading.parsed;
    for (const Reading::Taken& taken : reading.taken) {
        const Row<Settings>& row = line.rows[taken.row];
        Refusal refusal;
        if (row.take(settings, taken.value, refusal)) continue;
        if (refusal.why.empty())
            refusal.why = std::string("the value is ") + (row.value != nullptr ? row.value : row.name);
        return refuse(err, line.program, taken.said, refusal);
    }
    std::string word;
    Refusal refusal;
    if (line.check != nullptr && !line.check(settings, word, refusal)) return refuse(err, line.program, word, refusal);
    return Parsed::kRun;
}

// Makes a failed standard output the program's failure: when the program ends (main returns or
// std::exit), standard output is flushed, iostreams' and stdio's both, and when that or any write
// before it failed, "PROGRAM: standard output: cannot write it: WHY" is said on standard error and
// the exit status is 1, whatever it would have been; results lost are never a success.
void checkOutputAtExit(const char* program);
// The same check at once, for a program about to do long work whose results would be lost: once
// checkOutputAtExit has named the program, a failed standard output ends it here.
void checkOutputNow();

// parse for a program's main: the help on standard output and exit status 0, or a refusal on
// standard error and exit status 2; returns only when the program is to run. From here on the
// program's standard output is checked at exit.
template <class Settings>
void readOrExit(const CommandLine<Settings>& line, int argc, char** argv, Settings& settings) {
    checkOutputAtExit(line.program);
    switch (parse(line, argc, argv, settings, stderr)) {
        case Parsed::kHelp: printUsage(line, stdout, true); std::exit(0);
        case Parsed::kRefused: std::exit(2);
        case Parsed::kRun: return;
    }
}

}  // namespace commandline
