// The checksum against a bitwise CRC-32, which shares nothing with its tables: every length over
// several rows of the lanes and long ones, each from every alignment of its start.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "storageMap/checksum.h"

namespace {

// Bit by bit, low bit first: the reflected polynomial, the register preset to all ones and
// complemented at the end.
uint32_t bitwiseCrc32(const uint8_t* data, size_t length) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

std::vector<uint8_t> randomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> data(size);
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
    return data;
}

TEST(CRC32ChecksumLanes, TheBitwiseReferenceGivesTheCheckValue) {
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(bitwiseCrc32(check, sizeof check), 0xCBF43926u);
}

// Every length up to several rows of the braided lanes, so that each split between braided rows,
// the merging row, the four-byte words after it and the last bytes is taken; and lengths around a
// 4 KiB map's covered bytes and 64 KiB. Each from every start within an eight-byte word.
TEST(CRC32ChecksumLanes, AgreesWithABitwiseCrcAtEveryLengthAndAlignment) {
    constexpr size_t kShort = 400;
    std::vector<size_t> lengths;
    for (size_t length = 0; length <= kShort; ++length) lengths.push_back(length);
    for (size_t length : {4092u, 4093u, 4096u, 4133u, 65535u, 65536u, 65537u}) lengths.push_back(length);
    const std::vector<uint8_t> data = randomBytes(65537 + 8, 4092);
    storagemap::CRC32Checksum crc;
    for (size_t start = 0; start < 8; ++start)
        for (const size_t length : lengths) {
            nKZAPALS100::tStatus status;
            ASSERT_EQ(crc.calculate(data.data() + start, length, status), bitwiseCrc32(data.data() + start, length))
                << length << " from " << start;
        }
}

}  // namespace
