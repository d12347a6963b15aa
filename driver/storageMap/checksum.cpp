#include "storageMap/checksum.h"

namespace storagemap {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;  // reflected: bit 31 holds x^0

// The data runs as rows of kWords eight-byte words, and each four-byte half of a word belongs to a
// lane of its own (the low half of word k to lane 2k, the high half to lane 2k + 1), so that
// 2 kWords independent chains of lookups are in flight. The two lanes of a word share a 64-bit
// register, folded into the word by one exclusive or and taken apart byte by byte; their tables
// give a lane's value in its own half of the register, so that the eight lookups make the next
// register with nothing to shift or merge. A lane's register is folded into its next half-word, a
// row further on, so its tables carry a byte over the rest of its half-word and over the rest of
// the row. The last row merges the lanes in order through the plain tables.
//
// A word costs one load of data and eight lookups, its bytes taken from the register: fewer loads
// than lookups that read the data's bytes again (what bounds a core with two load ports) and fewer
// instructions than zlib's braid. Five words a row keep enough chains in flight to cover one
// chain's latency (three shifts, a lookup and the exclusive ors: some twelve cycles) without
// running out of registers.
constexpr uint64_t kWords = 5;
constexpr uint64_t kRowBytes = kWords * 8;
constexpr uint64_t kHalfBytes = 4;

// Table j gives the CRC of a byte followed by j zero bytes (plain), or by j + kRowBytes - kHalfBytes
// zero bytes (braid, in the low or the high half of the register): byte i of a half-word goes
// through table 3 - i.
using HalfTables = uint32_t[kHalfBytes][256];
using LaneTables = uint64_t[kHalfBytes][256];

struct Crc32Tables {
    HalfTables plain;
    LaneTables low;
    LaneTables high;
};

constexpr uint32_t overZeroByte(const HalfTables& plain, uint32_t crc) { return plain[0][crc & 0xFF] ^ (crc >> 8); }

constexpr Crc32Tables makeCrc32Tables() {
    Crc32Tables tables{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? kPolynomial ^ (c >> 1) : c >> 1;
        tables.plain[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n) {
        for (uint64_t j = 1; j < kHalfBytes; ++j) tables.plain[j][n] = overZeroByte(tables.plain, tables.plain[j - 1][n]);
        uint32_t c = tables.plain[0][n];
        for (uint64_t zero = 0; zero < kRowBytes - kHalfBytes; ++zero) c = overZeroByte(tables.plain, c);
        for (uint64_t j = 0; j < kHalfBytes; ++j, c = overZeroByte(tables.plain, c)) {
            tables.low[j][n] = c;
            tables.high[j][n] = uint64_t{c} << 32;
        }
    }
    return tables;
}

constexpr Crc32Tables kCrc32Tables = makeCrc32Tables();

inline uint32_t littleEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

inline uint64_t littleEndian64(const uint8_t* bytes) {
    return littleEndian32(bytes) | uint64_t{littleEndian32(bytes + 4)} << 32;
}

[[gnu::always_inline]] inline uint32_t halfWord(uint32_t crc, const uint8_t* bytes) {
    const HalfTables& t = kCrc32Tables.plain;
    const uint32_t folded = crc ^ littleEndian32(bytes);
    return t[3][folded & 0xFF] ^ t[2][(folded >> 8) & 0xFF] ^ t[1][(folded >> 16) & 0xFF] ^ t[0][folded >> 24];
}

// Moves the register's next two bytes down, in place and in one of the registers whose second byte
// can be read on its own (ah to dh): the two bytes then take an instruction each. Written in C, the
// shift leaves the compiler free to copy the register for every byte instead.
[[gnu::always_inline]] inline void nextTwoBytes(uint64_t& lanes) { __asm__("shrq $16, %0" : "+Q"(lanes)); }

// Two lanes' registers folded into their word, a row on.
[[gnu::always_inline]] inline uint64_t word(uint64_t lanes, const uint8_t* bytes) {
    const Crc32Tables& t = kCrc32Tables;
    uint64_t folded = lanes ^ littleEndian64(bytes);
    uint64_t next = t.low[3][folded & 0xFF] ^ t.low[2][(folded >> 8) & 0xFF];
    nextTwoBytes(folded);
    next ^= t.low[1][folded & 0xFF] ^ t.low[0][(folded >> 8) & 0xFF];
    nextTwoBytes(folded);
    next ^= t.high[3][folded & 0xFF] ^ t.high[2][(folded >> 8) & 0xFF];
    nextTwoBytes(folded);
    return next ^ t.high[1][folded & 0xFF] ^ t.high[0][(folded >> 8) & 0xFF];
}

}  // namespace

uint32_t CRC32Checksum::calculate(const void* data, uint64_t length, nKZAPALS100::tStatus& status) {
    if (status.isFatal() || data == nullptr) return 0xFFFFFFFF;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t crc = 0xFFFFFFFF;
    if (length >= 2 * kRowBytes) {
        // Every row but the last braided; the last takes the lanes in order.
        uint64_t lanes[kWords] = {crc};
        const uint8_t* const lastRow = bytes + (length / kRowBytes - 1) * kRowBytes;
        // Unrolled, so that the lanes' registers live in registers.
        for (; bytes != lastRow; bytes += kRowBytes)
#pragma GCC unroll 8
            for (uint64_t k = 0; k < kWords; ++k) lanes[k] = word(lanes[k], bytes + k * 8);
        crc = 0;
#pragma GCC unroll 8
        for (uint64_t k = 0; k < kWords; ++k) {
            crc = halfWord(crc ^ uint32_t(lanes[k]), bytes + k * 8);
            crc = halfWord(crc ^ uint32_t(lanes[k] >> 32), bytes + k * 8 + kHalfBytes);
        }
        bytes += kRowBytes;
        length %= kRowBytes;
    }
    for (; length >= kHalfBytes; length -= kHalfBytes, bytes += kHalfBytes) crc = halfWord(crc, bytes);
    for (; length > 0; --length) crc = overZeroByte(kCrc32Tables.plain, crc ^ *bytes++);
    return ~crc;
}

}  // namespace storagemap
