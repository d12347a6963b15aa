// Judges any bytes as an object, with every family of checks: an input is an object's bytes and,
// after its section header table (which the assembler and the compilers write last), the text of
// its stack-usage figures, GCC's or clang's, so that the stack's checks weigh what the fuzzer
// makes of both. Whatever the bytes, the judge must refuse them or judge them, never crash, hang,
// read out of bounds or leak.
#include <elf.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/objectCheck/checks.h"

namespace {

// Where the object ends: past its section header table when the header places one within the
// input, else at the input's end.
size_t objectEnd(const uint8_t* data, size_t size) {
    Elf64_Ehdr header;
    if (size < sizeof header) return size;
    std::memcpy(&header, data, sizeof header);
    const uint64_t table = uint64_t(header.e_shnum) * header.e_shentsize;
    if (table == 0 || header.e_shoff > size || table > size - header.e_shoff) return size;
    return size_t(header.e_shoff + table);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t end = objectEnd(data, size);
    objcheck::Object object;
    std::string why;
    if (!object.readBytes(std::vector<uint8_t>(data, data + end), "fuzz.o", why)) return 0;
    const std::string figures(reinterpret_cast<const char*>(data) + end, size - end);
    const objcheck::Code code(object);
    objcheck::Findings findings;
    objcheck::Summary summary;
    objcheck::Context context{object, code, "fuzz.ci", nullptr, findings, summary, &figures};
    objcheck::checkAll(context);
    return 0;
}
