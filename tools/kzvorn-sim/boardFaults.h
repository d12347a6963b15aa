// The board's fault knobs by name, as `kzvorn-sim --fault NAME[=VALUE]` sets them: one table, each
// knob with the parts of its value and their ranges, set on the product's options before the board
// is built or on its blocks after; the help lists the same rows.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "board/product.h"

namespace kzvornsim {

class BoardFaults {
public:
    // "NAME" or "NAME=VALUE"; false, with why, for a name not in the table, a value it does not
    // take (its form, each part's range), or a knob already set the same way (the later would
    // silently replace the earlier).
    bool add(const std::string& fault, std::string& why);
    void apply(board::ProductOptions& options) const;
    void apply(board::ProductBlocks& blocks) const;

    static bool isKnob(const std::string& name);
    // One entry per knob: its name, the form of its value, what it does and each part's range.
    static void list(std::FILE* out);

    // The parts of a knob's value, as numbers (a word's part by its meaning).
    using Values = std::array<uint64_t, 3>;

private:
    struct Chosen {
        size_t knob;
        Values values;
        std::string text;
    };
    std::vector<Chosen> chosen_;
};

// An error source of one block (a block as NonIsolatedFpga's error hooks take it).
struct BlockError {
    int block;
    uint16_t id;
};
// "BLOCK:ID" (BLOCK niso, iso, ch0 to ch3), an error source raised on a block (--raise); false,
// with why, for any other text.
bool readBlockError(const std::string& text, BlockError& error, std::string& why);

}  // namespace kzvornsim
