/*
 * Checks the three LZ4 blocks embedded from stowlyImages. Each block must decompress to exactly
 * its recorded size. Each FPGA image must pass board::checkFpgaImage for its own target and be
 * refused for the other one. The subroutine package's words, ids and start addresses must meet the
 * rules in expectValidPackage. The stowly library then rebuilds every image and package, and
 * recompressing the result must give back the embedded bytes. expectValidPackage is shared by the
 * built-in package and by packages built with other ids or sizes, and wordsOfBytes turns
 * decompressed bytes into the 64-bit words it checks.
 */
#include <gtest/gtest.h>
#include <lz4.h>

#include <algorithm>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "board/fpgaImage.h"
#include "board/subroutineTag.h"
#include "dravikTools/sequencerInstruction.h"
#include "dravikTools/systemSubroutineIds.h"
#include "fpga/firmware/fpgaSignatures.h"
#include "stowlyImages.h"
#include "tools/stowly/stowlyData.h"

namespace {

// The decompressed sizes are compile-time constants: downloaders take them as template arguments.
static_assert(std::integral_constant<uint64_t, stowly_TolvaneNisoFpga_bin_original_size>::value == 2192012);
static_assert(std::integral_constant<uint64_t, stowly_TolvaneIsoFpga_bin_original_size>::value == 6692572);
static_assert(std::integral_constant<uint64_t, stowly_TolvaneSubroutineData_bin_original_size>::value == 69072);
// The 123 entries are the length used when the id and start-address arrays are copied into the
// package below.
static_assert(stowly_TolvaneSubroutineData_count == 123);

// One embedded block: a name used in failure messages, the compressed bytes with their length, and
// the length they must decompress to.
struct Embedded {
    const char* name;
    const unsigned char* block;
    uint64_t size;
    uint64_t originalSize;
};
const Embedded kEmbedded[] = {
    {"niso", stowly_TolvaneNisoFpga_bin, stowly_TolvaneNisoFpga_bin_size, stowly_TolvaneNisoFpga_bin_original_size},
    {"iso", stowly_TolvaneIsoFpga_bin, stowly_TolvaneIsoFpga_bin_size, stowly_TolvaneIsoFpga_bin_original_size},
    {"package", stowly_TolvaneSubroutineData_bin, stowly_TolvaneSubroutineData_bin_size,
     stowly_TolvaneSubroutineData_bin_original_size},
};

// With room to spare the decoder must still stop at exactly the original size.
std::vector<uint8_t> decompress(const Embedded& e) {
    // The 64 spare bytes mean a block that decoded past its original size would return a larger n
    // instead of failing for lack of room, so the check below catches it.
    std::vector<uint8_t> out(e.originalSize + 64);
    const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(e.block), reinterpret_cast<char*>(out.data()),
                                      static_cast<int>(e.size), static_cast<int>(out.size()));
    EXPECT_EQ(n, static_cast<int>(e.originalSize)) << e.name;
    // A negative n (decode error) leaves an empty vector rather than converting the negative value
    // to a huge size_t.
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// Bytes left over after the last full group of 8 are dropped by the division.
std::vector<uint64_t> wordsOfBytes(const std::vector<uint8_t>& bytes) {
    std::vector<uint64_t> words(bytes.size() / 8);
    for (size_t i = 0; i < words.size(); ++i) {
        // Builds each word little-endian: byte 8i+7 is shifted in first and ends in the top 8
        // bits. For example, bytes 01 02 03 04 05 06 07 08 give 0x0807060504030201.
        for (int b = 7; b >= 0; --b) words[i] = (words[i] << 8) | bytes[8 * i + b];
    }
    return words;
}

// What the system requires of any package's tables and words.
void expectValidPackage(const stowly::SubroutinePackageData& p, size_t wordCount) {
    ASSERT_EQ(p.words.size(), wordCount);
    // ids and startAddresses are parallel arrays: entry i names the subroutine starting at
    // startAddresses[i].
    ASSERT_EQ(p.ids.size(), p.startAddresses.size());
    EXPECT_EQ(std::set<uint32_t>(p.ids.begin(), p.ids.end()).size(), p.ids.size()) << "ids are distinct";
    EXPECT_TRUE(std::is_sorted(p.startAddresses.begin(), p.startAddresses.end()));
    // Together with is_sorted, finding no equal neighbours means the start addresses strictly
    // increase.
    EXPECT_EQ(std::adjacent_find(p.startAddresses.begin(), p.startAddresses.end()), p.startAddresses.end());
    std::vector<bool> isStart(wordCount, false);
    for (size_t i = 0; i < p.ids.size(); ++i) {
        // Checked before isStart and words are indexed with the address.
        ASSERT_LT(p.startAddresses[i], wordCount);
        isStart[p.startAddresses[i]] = true;
        // The word at each start address must be a tag that carries that entry's id.
        EXPECT_EQ(board::subroutineTagId(p.words[p.startAddresses[i]]), p.ids[i]) << "entry " << i;
    }
    for (size_t a = 0; a < wordCount; ++a) {
        // Every word, tag or not, must have a nonzero sequencer form.
        EXPECT_NE(draviktools::sequencerFormOf(p.words[a]), 0u) << "word " << a;
        if (!isStart[a]) {
            // A tag anywhere other than a listed start would be a subroutine the tables do not
            // name.
            EXPECT_FALSE(board::isSubroutineTag(p.words[a])) << "word " << a;
        }
    }
}

}  // namespace

TEST(EmbeddedData, EveryBlockDecompressesToExactlyItsOriginalSize) {
    for (const Embedded& e : kEmbedded) {
        std::vector<uint8_t> exact(e.originalSize);
        // An output buffer with no spare room must also decode exactly; decompress below repeats
        // the check with spare room.
        EXPECT_EQ(LZ4_decompress_safe(reinterpret_cast<const char*>(e.block), reinterpret_cast<char*>(exact.data()),
                                      static_cast<int>(e.size), static_cast<int>(exact.size())),
                  static_cast<int>(e.originalSize))
            << e.name;
        decompress(e);
    }
}

// The library rebuilds the embedded arrays byte for byte: generation is deterministic, and tests
// that build replacements start from exactly what the driver carries.
TEST(EmbeddedData, FpgaImagesAreValidForTheirFpgaAndReproducible) {
    // Indexed by target: 0 is the niso image and 1 the iso image, the same order as the first two
    // kEmbedded entries.
    const uint32_t signatures[] = {kzvorn_driver::kNisoFpgaSignature, kzvorn_driver::kIsoFpgaSignature};
    for (uint16_t target = 0; target < 2; ++target) {
        SCOPED_TRACE(kEmbedded[target].name);
        const std::vector<uint8_t> image = decompress(kEmbedded[target]);
        const board::FpgaImageCheck check = board::checkFpgaImage(image.data(), image.size(), target);
        EXPECT_EQ(check.fault, board::FpgaImageFault::kNone) << board::toText(check.fault);
        EXPECT_EQ(check.signature, signatures[target]);
        // 1 - target picks the other FPGA, whose check must report kWrongTarget.
        EXPECT_EQ(board::checkFpgaImage(image.data(), image.size(), 1 - target).fault,
                  board::FpgaImageFault::kWrongTarget);

        const std::vector<uint8_t> rebuilt = stowly::builtInFpgaImage(target);
        EXPECT_TRUE(rebuilt == image);
        const Embedded& e = kEmbedded[target];
        // The compressed form must match as well, so compressBlock is also deterministic.
        EXPECT_TRUE(stowly::compressBlock(rebuilt) == std::vector<uint8_t>(e.block, e.block + e.size));
    }
}

TEST(EmbeddedData, BuiltInPackageHoldsTheSystemsSubroutines) {
    // kEmbedded[2] is the package: 69072 bytes make 8634 words.
    const std::vector<uint64_t> words = wordsOfBytes(decompress(kEmbedded[2]));
    stowly::SubroutinePackageData embedded;
    embedded.words = words;
    embedded.ids.assign(stowly_TolvaneSubroutineData_ids, stowly_TolvaneSubroutineData_ids + 123);
    embedded.startAddresses.assign(stowly_TolvaneSubroutineData_startAddresses,
                                   stowly_TolvaneSubroutineData_startAddresses + 123);
    expectValidPackage(embedded, 8634);
    EXPECT_EQ(embedded.startAddresses.front(), 0u);
    // The last subroutine starts no later than word 8619, which leaves it at least 15 of the 8634
    // words.
    EXPECT_LE(embedded.startAddresses.back(), 8619u);
    for (uint32_t id : draviktools::kSystemSubroutineIds) {
        EXPECT_NE(std::find(embedded.ids.begin(), embedded.ids.end(), id), embedded.ids.end()) << std::hex << id;
    }

    const stowly::SubroutinePackageData rebuilt = stowly::builtInSubroutinePackage();
    EXPECT_TRUE(rebuilt.words == embedded.words);
    EXPECT_TRUE(rebuilt.ids == embedded.ids);
    EXPECT_TRUE(rebuilt.startAddresses == embedded.startAddresses);
    const Embedded& e = kEmbedded[2];
    // bytes() serialises the words, and compressing them must reproduce the embedded block
    // exactly.
    EXPECT_TRUE(stowly::compressBlock(rebuilt.bytes()) == std::vector<uint8_t>(e.block, e.block + e.size));
}

TEST(EmbeddedData, ReplacementPackages) {
    // Without the level-22 subroutine: everything else stays valid.
    std::vector<uint32_t> ids = stowly::builtInSubroutineIds();
    // Swapping the level-22 id for another value drops that subroutine but keeps the same number
    // of entries.
    std::replace(ids.begin(), ids.end(), draviktools::kSubroutineLevel22, 0x0BADF00Du);
    const stowly::SubroutinePackageData missing = stowly::buildSubroutinePackage(ids, 8634);
    expectValidPackage(missing, 8634);
    EXPECT_EQ(std::find(missing.ids.begin(), missing.ids.end(), draviktools::kSubroutineLevel22), missing.ids.end());

    // A package filling the whole local RAM.
    expectValidPackage(stowly::buildSubroutinePackage(stowly::builtInSubroutineIds(), 65536), 65536);

    // As many subroutines as words: each is its tag alone.
    const stowly::SubroutinePackageData tiny = stowly::buildSubroutinePackage({7, 8, 9}, 3);
    expectValidPackage(tiny, 3);
    // With three ids in three words, every subroutine is its tag alone, so they start at 0, 1 and
    // 2. Two words cannot hold three tags, so the build throws.
    EXPECT_EQ(tiny.startAddresses, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_THROW(stowly::buildSubroutinePackage({7, 8, 9}, 2), std::invalid_argument);
}

TEST(EmbeddedData, TagWordsAreInstructionsOfForm22) {
    EXPECT_EQ(draviktools::sequencerFormOf(board::kSubroutineTagPattern), 22u);
    for (uint32_t id : {0u, 0x3CB407F3u, 0xFFFFFFFFu}) {
        const uint64_t tag =
            draviktools::SequencerInstruction22().setBits32_47(board::kSubroutineTagMarker).setOperand(id).word();
        EXPECT_EQ(board::subroutineTagId(tag), id);
    }
    // Any other bit above the id makes it an ordinary instruction.
    for (int bit = 32; bit < 64; ++bit) {
        // Flipping any one of bits 32 to 63 must stop the word from reading as a tag, so all of
        // those bits have to match the pattern exactly.
        EXPECT_FALSE(board::isSubroutineTag(board::kSubroutineTagPattern ^ (uint64_t{1} << bit))) << bit;
    }
}
