// The file a stowly program writes: whole or not at all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/commandLine/commandLine.h"

namespace stowly {

// Whether `name` can be the file to write: false, with why, for an empty name, a folder, a file
// that is not a regular one (a device would be replaced), or a name in no folder. `target` is the
// file to replace: the one a symbolic link names, else `name` itself.
bool checkOutputName(const std::string& name, std::string& target, std::string& why);

// Writes the bytes to a temporary file beside `target` and renames it into place once complete:
// the file is whole or as it was. False, with why, when it cannot be written; nothing is left
// behind then. Interrupt and termination signals wait until the file is in place.
bool writeWhole(const std::string& target, const std::vector<uint8_t>& bytes, std::string& why);

// OUT as given, and the file it names.
struct Output {
    std::string said, file;
};

// The row of OUT in a program's table; the settings hold it as `out`.
template <class Settings>
commandline::Row<Settings> outputRow() {
    return {"OUT", nullptr, nullptr, commandline::Given::kRequired,
            "the file to write, in the caller's folder when relative",
            [](Settings& settings, const std::string& word, commandline::Refusal& refusal) {
                settings.out.said = word;
                return checkOutputName(word, settings.out.file, refusal.why);
            }};
}

// Writes the bytes `make` returns to OUT: the program's exit status, 0, or 1 after saying on
// standard error why they could not be made or written.
template <class Make>
int writeOutput(const char* program, const Output& out, Make make) {
    std::string why;
    try {
        if (writeWhole(out.file, make(), why)) return 0;
    } catch (const std::exception& e) {
        why = e.what();
    }
    std::fprintf(stderr, "%s: %s: %s\n", program, out.said.c_str(), why.c_str());
    return 1;
}

}  // namespace stowly
