// The checksum against a bitwise CRC-32, which shares nothing with its tables: every length over
// several rows of the lanes and long ones, each from every alignment of its start, and with its
// data against pages it may not read.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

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

// Ten rows of the braided lanes (forty bytes each): every length up to there takes each split
// between braided rows, the merging row, the four-byte words after it and the last bytes.
constexpr size_t kShort = 400;

// Every length up to several rows of the braided lanes, and lengths around a 4 KiB map's covered
// bytes and 64 KiB. Each from every start within an eight-byte word.
TEST(CRC32ChecksumLanes, AgreesWithABitwiseCrcAtEveryLengthAndAlignment) {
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

// Pages of data between two pages that cannot be read: a read before the first byte or past the
// last faults.
class GuardedPages {
public:
    explicit GuardedPages(size_t pages) : page_(size_t(sysconf(_SC_PAGESIZE))), size_((pages + 2) * page_) {
        void* region = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region == MAP_FAILED) return;
        region_ = static_cast<uint8_t*>(region);
        if (mprotect(region_ + page_, pages * page_, PROT_READ | PROT_WRITE) != 0) return;
        data_ = region_ + page_;
        const std::vector<uint8_t> random = randomBytes(pages * page_, 8191);
        std::copy(random.begin(), random.end(), data_);
    }
    ~GuardedPages() {
        if (region_ != nullptr) munmap(region_, size_);
    }
    GuardedPages(const GuardedPages&) = delete;
    GuardedPages& operator=(const GuardedPages&) = delete;

    uint8_t* begin() const { return data_; }
    uint8_t* end() const { return data_ + size_ - 2 * page_; }
    size_t pageBytes() const { return page_; }

private:
    size_t page_;
    size_t size_;
    uint8_t* region_ = nullptr;
    uint8_t* data_ = nullptr;
};

// The braided rows are read by loads written out by hand, which AddressSanitizer does not see: the
// data flush against a page that cannot be read, after its end and before its start, at every
// length over several rows and around a page.
TEST(CRC32ChecksumLanes, ReadsNoByteOutsideItsData) {
    const GuardedPages pages(2);
    ASSERT_NE(pages.begin(), nullptr) << "no guarded pages";
    std::vector<size_t> lengths;
    for (size_t length = 0; length <= kShort; ++length) lengths.push_back(length);
    const size_t page = pages.pageBytes();
    for (size_t length : {page - 4, page - 1, page, page + 1, page + 39, 2 * page}) lengths.push_back(length);
    storagemap::CRC32Checksum crc;
    for (const size_t length : lengths)
        for (const uint8_t* start : {pages.end() - length, pages.begin()}) {
            nKZAPALS100::tStatus status;
            ASSERT_EQ(crc.calculate(start, length, status), bitwiseCrc32(start, length))
                << length << (start == pages.begin() ? " at the start" : " at the end");
        }
}

}  // namespace
