/*
 * Builds deterministic test data: FPGA images with an encoded header and CRC, subroutine packages
 * of sequencer words, a binary file form for those packages with its reader, and LZ4 HC blocks.
 * Each generator seeds its own Random from a fixed constant plus its inputs, so the same arguments
 * always give the same bytes. A package is built by drawing a pool of non-tag instructions and
 * splitting the word count into subroutine lengths. Each subroutine then gets a tag word at its
 * recorded start address, followed by a body copied in runs from the pool. packageFile and
 * readPackageFile carry a package to and from disk.
 */
#include "tools/stowly/stowlyData.h"

#include <lz4.h>
#include <lz4hc.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "board/crc32.h"
#include "board/fpgaImage.h"
#include "board/subroutineTag.h"
#include "dravikTools/sequencerInstruction.h"
#include "dravikTools/systemSubroutineIds.h"
#include "fpga/firmware/fpgaSignatures.h"

namespace stowly {

namespace {

// splitmix64: a fixed, portable sequence, so every build produces the same bytes.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
        return z ^ (z >> 31);
    }

private:
    uint64_t state_;
};

using draviktools::SequencerField;

template <SequencerField F, class Instruction>
void setRandomField(Instruction& instruction, Random& random) {
    // Only fields that this instruction form has are set. The rest are skipped at compile time, so
    // one template serves every form.
    if constexpr (Instruction::template has<F>()) {
        // Small operands keep the package compressible, as real sequencer code is.
        const uint64_t value = F == SequencerField::kOperand ? random.next() % 4096 : random.next();
        // Values other than the operand are full 64-bit draws, narrowed to 32 bits here.
        instruction.template set<F>(static_cast<uint32_t>(value));
    }
}

template <unsigned Number, size_t... Fields>
uint64_t randomInstruction(Random& random, std::index_sequence<Fields...>) {
    draviktools::SequencerInstruction<Number> instruction;
    (setRandomField<static_cast<SequencerField>(Fields)>(instruction, random), ...);
    return instruction.word();
}

template <unsigned Number>
uint64_t randomInstruction(Random& random) {
    return randomInstruction<Number>(random, std::make_index_sequence<draviktools::kSequencerFieldCount>());
}

using InstructionMaker = uint64_t (*)(Random&);

template <size_t... Forms>
constexpr std::array<InstructionMaker, sizeof...(Forms)> instructionMakers(std::index_sequence<Forms...>) {
    // Forms are numbered from 1, so the table entry at index k makes form k+1.
    return {&randomInstruction<Forms + 1>...};
}

constexpr auto kInstructionMakers =
    instructionMakers(std::make_index_sequence<draviktools::kSequencerInstructionFormCount>());

uint64_t randomNonTagInstruction(Random& random) {
    for (;;) {
        // The form is picked uniformly from the table, and then that form's fields are filled.
        const uint64_t word = kInstructionMakers[random.next() % kInstructionMakers.size()](random);
        // A random word that happened to look like a subroutine tag would mark a false subroutine
        // start, so such words are redrawn.
        if (!board::isSubroutineTag(word)) return word;
    }
}

// Subroutine bodies are runs taken from a pool of instructions, the way real sequencer code
// repeats its idioms; that keeps the compressed block small.
class BodyWriter {
public:
    // The pool is filled once, from the same Random the caller keeps using. Constructing a
    // BodyWriter earlier or later therefore changes every later draw.
    explicit BodyWriter(Random& random) : random_(random) {
        for (uint64_t& word : pool_) word = randomNonTagInstruction(random_);
    }

    void append(std::vector<uint64_t>& words, size_t count) {
        while (count > 0) {
            const size_t from = random_.next() % pool_.size();
            // Runs are 4 to 16 words long, and the last one is cut to what remains. For count 10
            // with a draw of 16, the run is 10 and the loop ends.
            const size_t run = std::min<size_t>(count, 4 + random_.next() % 13);
            // A run starting near the end of the pool wraps to its start. For example, from = 254
            // with run 4 copies entries 254, 255, 0 and 1.
            for (size_t k = 0; k < run; ++k) words.push_back(pool_[(from + k) % pool_.size()]);
            count -= run;
        }
    }

private:
    Random& random_;
    // 256 words of non-tag instructions that every body is copied from.
    std::array<uint64_t, 256> pool_;
};

uint64_t tagInstruction(uint32_t id) {
    return draviktools::SequencerInstruction22().setBits32_47(board::kSubroutineTagMarker).setOperand(id).word();
}

// Lengths vary around the mean in pairs that cancel, so they always add up to wordCount.
std::vector<size_t> subroutineLengths(size_t count, size_t wordCount, Random& random) {
    // Each length starts at the mean. Odd pairs move delta from the second entry to the first, so
    // each pair's sum is unchanged.
    std::vector<size_t> lengths(count, wordCount / count);
    const size_t mean = wordCount / count;
    for (size_t i = 0; i + 1 < count; i += 2) {
        // delta is below mean/2, so every length stays at least 1, leaving room for the tag word.
        // For mean 10, delta is 0 to 4, giving lengths of 6 to 14.
        const size_t delta = mean > 1 ? random.next() % (mean / 2) : 0;
        lengths[i] += delta;
        lengths[i + 1] -= delta;
    }
    // The division remainder goes to the last subroutine. For example, 3 subroutines over 10 words
    // get means of 3, plus 1 on the last.
    lengths.back() += wordCount % count;
    return lengths;
}

}  // namespace

std::vector<uint8_t> buildFpgaImage(uint16_t target, uint32_t signature, size_t size) {
    // The header's length field holds 32 bits.
    if (size < board::kFpgaImageHeaderSize || size > UINT32_MAX) {
        throw std::invalid_argument("an image holds its header and at most 4 GiB");
    }
    // A repeated 4 KiB block with its index in front: compresses well, yet no two blocks are equal.
    constexpr size_t kBlock = 4096;
    std::array<uint8_t, kBlock> block;
    Random random(0xF96A0000u + target);
    for (uint8_t& b : block) b = static_cast<uint8_t>(random.next());

    std::vector<uint8_t> image(size);
    for (size_t p = board::kFpgaImageHeaderSize; p < size; ++p) {
        const size_t offset = p - board::kFpgaImageHeaderSize;
        const size_t index = offset / kBlock;
        const size_t inBlock = offset % kBlock;
        // The first 4 bytes of each block hold its index, low byte first. For offset 4096, the
        // block index is 1 and inBlock is 0, so the byte is 1. For offset 8195, the index is 2 and
        // inBlock is 3, so the byte is 0.
        image[p] = inBlock < 4 ? static_cast<uint8_t>(index >> (8 * inBlock)) : block[inBlock];
    }
    board::FpgaImageHeader header;
    header.target = target;
    header.signature = signature;
    header.length = static_cast<uint32_t>(size);
    // The CRC covers only the bytes after the header. The header bytes are still zero here, and
    // then encodeFpgaImageHeader writes them.
    header.crc = board::crc32(image.data() + board::kFpgaImageHeaderSize, size - board::kFpgaImageHeaderSize);
    board::encodeFpgaImageHeader(header, image.data());
    return image;
}

std::vector<uint8_t> builtInFpgaImage(uint16_t target) {
    const std::array<uint32_t, 2> signatures = builtInFpgaSignatures();
    switch (target) {
        // Each target gets its own signature and size, and its own seed through buildFpgaImage.
        case 0: return buildFpgaImage(0, signatures[0], kNisoFpgaImageSize);
        case 1: return buildFpgaImage(1, signatures[1], kIsoFpgaImageSize);
    }
    throw std::invalid_argument("only the two FPGAs have images");
}

std::array<uint32_t, 2> builtInFpgaSignatures() {
    return {kzvorn_driver::kNisoFpgaSignature, kzvorn_driver::kIsoFpgaSignature};
}

std::vector<uint8_t> SubroutinePackageData::bytes() const {
    std::vector<uint8_t> out;
    out.reserve(words.size() * 8);
    for (uint64_t word : words) {
        // Each word becomes 8 bytes, low byte first, so the result is 8 times the word count.
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(word >> (8 * i)));
    }
    return out;
}

namespace {

void putLittleEndian(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Reads without bounds checks: the caller must make sure that at + bytes is within the input.
uint64_t takeLittleEndian(const std::vector<uint8_t>& in, size_t& at, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint64_t{in[at + i]} << (8 * i);
    at += bytes;
    return value;
}

}  // namespace

std::vector<uint8_t> packageFile(const SubroutinePackageData& package) {
    if (package.ids.size() != package.startAddresses.size())
        throw std::invalid_argument("every id needs its start address");
    std::vector<uint8_t> out;
    // Layout: a 4-byte word count, a 4-byte entry count, 8 bytes per word, then 4 bytes per id,
    // then 4 bytes per start address. For example, 2 words and 1 entry take 8 + 16 + 4 + 4 = 32
    // bytes.
    putLittleEndian(out, package.words.size(), 4);
    putLittleEndian(out, package.ids.size(), 4);
    for (uint64_t word : package.words) putLittleEndian(out, word, 8);
    for (uint32_t id : package.ids) putLittleEndian(out, id, 4);
    for (uint32_t address : package.startAddresses) putLittleEndian(out, address, 4);
    return out;
}

bool readPackageFile(const std::vector<uint8_t>& bytes, SubroutinePackageData& package) {
    if (bytes.size() < 8) return false;
    size_t at = 0;
    const uint64_t words = takeLittleEndian(bytes, at, 4);
    const uint64_t entries = takeLittleEndian(bytes, at, 4);
    // The size check comes before any read, so the unchecked reads below stay in bounds. On
    // failure, the package is left untouched.
    if (bytes.size() != packageFileSize(words, entries)) return false;
    package = SubroutinePackageData{};
    for (uint64_t i = 0; i < words; ++i) package.words.push_back(takeLittleEndian(bytes, at, 8));
    for (uint64_t i = 0; i < entries; ++i) package.ids.push_back(static_cast<uint32_t>(takeLittleEndian(bytes, at, 4)));
    for (uint64_t i = 0; i < entries; ++i)
        package.startAddresses.push_back(static_cast<uint32_t>(takeLittleEndian(bytes, at, 4)));
    return true;
}

SubroutinePackageData buildSubroutinePackage(const std::vector<uint32_t>& ids, size_t wordCount) {
    if (wordCount < ids.size()) throw std::invalid_argument("every subroutine needs its tag word");
    // The seed depends on the number of ids only, not on their values.
    Random random(0x5EB00000u + ids.size());
    SubroutinePackageData package;
    package.ids = ids;
    package.words.reserve(wordCount);
    // The pool is drawn before the lengths. This order fixes which random values each step uses.
    BodyWriter body(random);
    if (!ids.empty()) {
        const std::vector<size_t> lengths = subroutineLengths(ids.size(), wordCount, random);
        for (size_t i = 0; i < ids.size(); ++i) {
            package.startAddresses.push_back(static_cast<uint32_t>(package.words.size()));
            package.words.push_back(tagInstruction(ids[i]));
            // lengths[i] - 1 words follow the tag, so subroutine i spans exactly lengths[i] words.
            body.append(package.words, lengths[i] - 1);
        }
    }
    // The lengths sum to wordCount, so this adds nothing when there are ids. With no ids, the
    // whole package is body words.
    body.append(package.words, wordCount - package.words.size());
    return package;
}

std::vector<uint32_t> builtInSubroutineIds() {
    // The system's ids sit at every seventh entry; generated ids fill the rest.
    std::vector<uint32_t> ids(kSubroutinePackageEntryCount, 0);
    for (size_t k = 0; k < draviktools::kSystemSubroutineCount; ++k) {
        // Entries 3, 10, 17 and so on take the system's ids.
        ids[3 + 7 * k] = draviktools::kSystemSubroutineIds[k];
    }
    Random random(0x1D5u);
    for (uint32_t& id : ids) {
        while (id == 0) {
            const auto candidate = static_cast<uint32_t>(random.next());
            // A candidate is accepted only if it is nonzero and not already in the list, so the
            // generated ids are distinct from each other and from the system's ids.
            if (candidate != 0 && std::find(ids.begin(), ids.end(), candidate) == ids.end()) id = candidate;
        }
    }
    return ids;
}

SubroutinePackageData builtInSubroutinePackage() {
    return buildSubroutinePackage(builtInSubroutineIds(), kSubroutinePackageWordCount);
}

std::vector<uint8_t> compressBlock(const std::vector<uint8_t>& bytes) {
    // The check comes before the size is narrowed to int for the LZ4 calls.
    if (bytes.size() > LZ4_MAX_INPUT_SIZE) throw std::invalid_argument("too large for one LZ4 block");
    const int sourceSize = static_cast<int>(bytes.size());
    std::vector<uint8_t> block(static_cast<size_t>(LZ4_compressBound(sourceSize)));
    const int written = LZ4_compress_HC(reinterpret_cast<const char*>(bytes.data()),
                                        reinterpret_cast<char*>(block.data()), sourceSize,
                                        static_cast<int>(block.size()), LZ4HC_CLEVEL_DEFAULT);
    if (written <= 0) throw std::runtime_error("LZ4 compression failed");
    // The buffer is sized to LZ4_compressBound for the worst case, then shrunk to the bytes
    // actually written.
    block.resize(static_cast<size_t>(written));
    return block;
}

}  // namespace stowly
