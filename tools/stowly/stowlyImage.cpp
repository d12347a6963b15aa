// Writes one FPGA configuration image in the board's format, for a reset that replaces an image:
//
//   stowly-image TARGET SIGNATURE SIZE OUT [--bad-crc]
//
// The words are the table below, which -h or --help prints.
#include <string>
#include <vector>

#include "board/fpgaImage.h"
#include "tools/commandLine/commandLine.h"
#include "tools/stowly/outputFile.h"
#include "tools/stowly/stowlyData.h"

namespace {

using commandline::Given;
using commandline::Range;
using commandline::readNumber;
using commandline::Refusal;

struct Image {
    uint64_t target = 0, signature = 0, size = 0;
    stowly::Output out;
    bool badCrc = false;
};

const Range kTargets{0, 1};
const Range kSignatures{0, UINT32_MAX, 1, true};
// Over twice the larger FPGA's image: room for an image of a wrong size, which the driver must
// refuse, but not for a slip of the keyboard that fills the disk.
const Range kSizes{board::kFpgaImageHeaderSize, 16 << 20};

const commandline::Row<Image> kRows[] = {
    {"TARGET", nullptr, nullptr, Given::kRequired,
     "the FPGA the header names: 0 the non-isolated FPGA (niso=FILE), 1 the isolated (iso=FILE)",
     [](Image& image, const std::string& word, Refusal& refusal) {
         return readNumber(word, "the target TARGET", kTargets, image.target, refusal.why);
     }},
    {"SIGNATURE", nullptr, nullptr, Given::kRequired,
     "the value the FPGA reports once configured, " + kSignatures.text(),
     [](Image& image, const std::string& word, Refusal& refusal) {
         return readNumber(word, "the signature SIGNATURE", kSignatures, image.signature, refusal.why);
     }},
    {"SIZE", nullptr, nullptr, Given::kRequired,
     "the image's length in bytes, its " + std::to_string(board::kFpgaImageHeaderSize) + "-byte header included, " +
         kSizes.text() + ". The driver takes " + std::to_string(stowly::kNisoFpgaImageSize) + " for target 0 and " +
         std::to_string(stowly::kIsoFpgaImageSize) + " for target 1 and refuses any other size",
     [](Image& image, const std::string& word, Refusal& refusal) {
         return readNumber(word, "the size SIZE", kSizes, image.size, refusal.why);
     }},
    stowly::outputRow<Image>(),
    {"--bad-crc", nullptr, nullptr, Given::kAtMostOnce,
     "spoil one byte after the header (the stored CRC of a header-only image), so that the board refuses the "
     "image",
     [](Image& image, const std::string&, Refusal&) { return image.badCrc = true; }},
    commandline::helpRow<Image>(),
};

const commandline::CommandLine<Image> kCommandLine = commandline::commandLine(
    "stowly-image",
    "Writes an FPGA configuration image in the board's format, for kzvorn-sim's `reset N niso=FILE iso=FILE`: "
    "OUT is written whole, or left as it was when the image cannot be written. A word it refuses is named with "
    "the reason, and nothing is written then (exit status 2).",
    kRows);

}  // namespace

int main(int argc, char** argv) {
    Image image;
    commandline::readOrExit(kCommandLine, argc, argv, image);
    return stowly::writeOutput(kCommandLine.program, image.out, [&] {
        std::vector<uint8_t> bytes =
            stowly::buildFpgaImage(uint16_t(image.target), uint32_t(image.signature), size_t(image.size));
        if (image.badCrc) bytes[image.size > board::kFpgaImageHeaderSize ? board::kFpgaImageHeaderSize : 20] ^= 0x01;
        return bytes;
    });
}
