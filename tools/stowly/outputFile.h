// The files a program writes (the stowly programs, stowly-gen, the fuzz targets' seeds): whole or
// not at all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "tools/commandLine/commandLine.h"

namespace stowly {

// Whether `name` can be the file to write: false, with why, for an empty name, a folder, a file
// that is not a regular one (a device would be replaced), a symbolic link to no file, or a name in
// no folder. The writer follows a symbolic link when it writes.
bool checkOutputName(const std::string& name, std::string& why);

// Whether `name` is a folder to write files in: false, with why, for an empty name, no such
// folder, a file that is not a folder, or a folder the program may not write in.
bool checkOutputFolder(const std::string& name, std::string& why);

// The file `name` in the folder.
std::string inFolder(const std::string& folder, const std::string& name);

// A file to write: its name as said, the name it is written at, its bytes.
struct WholeFile {
    std::string said, target;
    std::vector<uint8_t> bytes;
};

// Writes each file to a temporary beside its target (a short name of the writer's own, whatever
// the target's length), flushes each to disk and renames them into place once all are complete,
// then flushes their folders: each file is whole, even after a crash, and none is replaced when one
// cannot be written, flushed or placed (those placed before it are put back, a file that was not
// there removed again). A replaced file keeps the old one's permission bits, and its owner and
// group where the process may give them (else without the set-ID bits, and the group's for another
// group: never more open than it was); a new file gets the umask's. False, with why ("SAID: cannot
// write it: ..."), when one cannot; what the writer made (temporaries, old files' second names) is
// removed then, and a name it cannot remove is said too, a line each, as is what cannot be put
// back, with the name the old file stays under (its folder as the caller or a link named it, joined
// with the writer's name). A target in an append-only folder is refused before anything is written
// there: a temporary there could be neither placed nor removed. Interrupt and termination signals
// wait until the files are in place. A target that is a symbolic link is followed: the file it
// names is replaced, with its mode, and the link stays; one to no file is refused, and so are two
// targets that reach one file. Names are reached from the target's folder, held open: neither the
// folders above it, which the user may not be allowed to search, nor the length of its path count.
// A folder that cannot be flushed once the files are in place fails the set too, each file there
// named ("SAID: written, and its folder cannot be flushed: REASON; a crash may yet undo it"): the
// files stay in place, whole, but are not known to last.
bool writeWhole(std::vector<WholeFile> files, std::string& why);

// OUT as given.
struct Output {
    std::string said;
};

// The row of OUT in a program's table; the settings hold it as `out`.
template <class Settings>
commandline::Row<Settings> outputRow() {
    return {"OUT", nullptr, nullptr, commandline::Given::kRequired,
            "the file to write, in the caller's folder when relative",
            [](Settings& settings, const std::string& word, commandline::Refusal& refusal) {
                settings.out.said = word;
                return checkOutputName(word, refusal.why);
            }};
}

// The row of the folder argument `name` to write files in; the settings hold it as `folder`.
template <class Settings>
commandline::Row<Settings> folderRow(const char* name, std::string help) {
    return {name, nullptr, nullptr, commandline::Given::kRequired, std::move(help),
            [](Settings& settings, const std::string& word, commandline::Refusal& refusal) {
                settings.folder = word;
                return checkOutputFolder(word, refusal.why);
            }};
}

// Writes the files `make` returns, whole or none: the program's exit status, 0, or 1 after saying
// on standard error why they could not be made (naming `said`) or written.
template <class Make>
int writeOutputs(const char* program, const std::string& said, Make make) {
    std::string why;
    try {
        if (writeWhole(make(), why)) return 0;
    } catch (const std::exception& e) {
        why = said + ": " + e.what();
    }
    for (const std::string& line : commandline::split(why, '\n'))
        std::fprintf(stderr, "%s: %s\n", program, line.c_str());
    return 1;
}

// Writes the bytes `make` returns to OUT, as writeOutputs.
template <class Make>
int writeOutput(const char* program, const Output& out, Make make) {
    return writeOutputs(program, out.said, [&] {
        std::vector<WholeFile> files(1);
        files[0] = {out.said, out.said, make()};
        return files;
    });
}

}  // namespace stowly
