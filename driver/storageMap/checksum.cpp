#include "storageMap/checksum.h"

#include "kzhtl/utility.h"

namespace storagemap {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;  // reflected: bit 31 holds x^0

// The data runs as rows of kWords eight-byte words, and word k of every row belongs to lane k: the
// lane's 32-bit register is folded into the low half of its next word, a row further on, so that
// kWords independent chains of lookups are in flight. A word takes eight lookups, one a byte, in
// tables that carry the byte over the rest of the row to the lane's next fold; the last row merges
// the lanes in order through the plain tables.
//
// Only the low half of a word waits for the lane's register. Its bytes are taken apart in a
// register, two at a time (the register's second byte is read on its own, ah to dh); of the high
// half, two bytes are read straight into their lookups and two from one 16-bit load, taken apart
// the same way: twelve loads a word and fifteen other operations. Taking every byte apart in
// registers (ten loads, eighteen others) measured 15 % slower on an AMD core with four load ports,
// bound by the other operations; reading all four high bytes straight (thirteen loads, thirteen
// others) is as fast there, but would leave a core with two load ports bound by its loads. Five
// words a row keep enough chains in flight to cover one chain's latency (an exclusive or, a byte,
// a lookup and two exclusive ors: some eleven cycles) within the registers; more measured no faster.
constexpr uint64_t kWords = 5;
constexpr uint64_t kWordBytes = 8;
constexpr uint64_t kRowBytes = kWords * kWordBytes;
constexpr uint64_t kHalfBytes = 4;

// braid[7 - i] gives the CRC of byte i of a word followed by the zero bytes up to the lane's next
// word, a row on (kRowBytes - 1 - i of them); plain[j], of a byte followed by j zero bytes.
struct Crc32Tables {
    uint32_t braid[kWordBytes][256];
    uint32_t plain[kHalfBytes][256];
};
// The word's lookups address braid[j] as j kilobytes past braid[0].
static_assert(sizeof(Crc32Tables::braid[0]) == 1024, "a braid table is one kilobyte");

using PlainTable = uint32_t[256];

constexpr uint32_t overZeroByte(const PlainTable& plain, uint32_t crc) { return plain[crc & 0xFF] ^ (crc >> 8); }

constexpr Crc32Tables makeCrc32Tables() {
    Crc32Tables tables{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? kPolynomial ^ (c >> 1) : c >> 1;
        tables.plain[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n) {
        for (uint64_t j = 1; j < kHalfBytes; ++j) tables.plain[j][n] = overZeroByte(tables.plain[0], tables.plain[j - 1][n]);
        uint32_t c = tables.plain[0][n];
        for (uint64_t zero = 0; zero < kRowBytes - kWordBytes; ++zero) c = overZeroByte(tables.plain[0], c);
        for (uint64_t j = 0; j < kWordBytes; ++j, c = overZeroByte(tables.plain[0], c)) tables.braid[j][n] = c;
    }
    return tables;
}

constexpr Crc32Tables kCrc32Tables = makeCrc32Tables();

inline uint32_t littleEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

[[gnu::always_inline]] inline uint32_t halfWord(uint32_t crc, const uint8_t* bytes) {
    const auto& t = kCrc32Tables.plain;
    const uint32_t folded = crc ^ littleEndian32(bytes);
    return t[3][folded & 0xFF] ^ t[2][(folded >> 8) & 0xFF] ^ t[1][(folded >> 16) & 0xFF] ^ t[0][folded >> 24];
}

using Row = uint8_t[kRowBytes];

// Lane k's register folded into its word of the row, and the word's eight lookups. Written out:
// left to itself, the compiler copies registers between the lookups, takes the bytes of memory
// through registers and keeps a lane on the stack (some 10 % slower). The bytes taken apart in a
// register go to one that can take ah to dh (R); the row and the tables are inputs, so that the
// compiler knows what the loads read.
template <uint64_t k>
[[gnu::always_inline]] inline void word(uint32_t& lane, const Row& row) {
    uint64_t low, high, byte, secondByte;
    __asm__(
        "movl %c[at](%[row]), %k[low]\n\t"
        "movzbl %c[at]+4(%[row]), %k[byte]\n\t"
        "movzbl %c[at]+5(%[row]), %k[second]\n\t"
        "movzwl %c[at]+6(%[row]), %k[high]\n\t"
        "xorl %k[lane], %k[low]\n\t"
        "movl 3*1024(%[braid],%[byte],4), %k[lane]\n\t"
        "xorl 2*1024(%[braid],%[second],4), %k[lane]\n\t"
        "movzbl %b[high], %k[byte]\n\t"
        "movzbl %h[high], %k[second]\n\t"
        "xorl 1*1024(%[braid],%[byte],4), %k[lane]\n\t"
        "xorl 0*1024(%[braid],%[second],4), %k[lane]\n\t"
        "movzbl %b[low], %k[byte]\n\t"
        "movzbl %h[low], %k[second]\n\t"
        "shrl $16, %k[low]\n\t"
        "xorl 7*1024(%[braid],%[byte],4), %k[lane]\n\t"
        "xorl 6*1024(%[braid],%[second],4), %k[lane]\n\t"
        "movzbl %b[low], %k[byte]\n\t"
        "movzbl %h[low], %k[second]\n\t"
        "xorl 5*1024(%[braid],%[byte],4), %k[lane]\n\t"
        "xorl 4*1024(%[braid],%[second],4), %k[lane]"
        : [lane] "+r"(lane), [low] "=&Q"(low), [high] "=&Q"(high), [byte] "=&r"(byte), [second] "=&R"(secondByte)
        : [row] "r"(&row), [at] "i"(k * kWordBytes), [braid] "r"(&kCrc32Tables.braid), "m"(row),
          "m"(kCrc32Tables.braid));
}

template <size_t... k>
[[gnu::always_inline]] inline void braidedRow(uint32_t (&lanes)[kWords], const uint8_t* bytes, kzhtl::IndexSequence<k...>) {
    const Row& row = *reinterpret_cast<const Row*>(bytes);
    (word<k>(lanes[k], row), ...);
}

}  // namespace

uint32_t CRC32Checksum::calculate(const void* data, uint64_t length, nKZAPALS100::tStatus& status) {
    if (status.isFatal() || data == nullptr) return 0xFFFFFFFF;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t crc = 0xFFFFFFFF;
    if (length >= 2 * kRowBytes) {
        // Every row but the last braided; the last takes the lanes in order.
        uint32_t lanes[kWords] = {crc};
        const uint8_t* const lastRow = bytes + (length / kRowBytes - 1) * kRowBytes;
        for (; bytes != lastRow; bytes += kRowBytes)
            braidedRow(lanes, bytes, kzhtl::MakeIndexSequence<kWords>());
        crc = 0;
#pragma GCC unroll 8
        for (uint64_t k = 0; k < kWords; ++k) {
            crc = halfWord(crc ^ lanes[k], bytes + k * kWordBytes);
            crc = halfWord(crc, bytes + k * kWordBytes + kHalfBytes);
        }
        bytes += kRowBytes;
        length %= kRowBytes;
    }
    for (; length >= kHalfBytes; length -= kHalfBytes, bytes += kHalfBytes) crc = halfWord(crc, bytes);
    for (; length > 0; --length) crc = overZeroByte(kCrc32Tables.plain[0], crc ^ *bytes++);
    return ~crc;
}

}  // namespace storagemap
