// The raw request: any code, with the line's bytes, through the session's ioctl.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "scriptCommands.h"
#include "scriptState.h"

namespace kzvornsim {

bool rawIoctl(Script& s, const Request& r) {
    uint32_t code = 0;
    uint64_t outputSize = 0;
    std::vector<uint8_t> input;
    // Reads the code, the hex input and the output size, which is capped at kMaxAreaSize. The
    // first bad word stops the command before anything is sent.
    if (!s.number(r, r.arguments[0], "the code", code) || !s.hex(r, r.arguments[1], input) ||
        !s.number(r, r.arguments[2], "the output size", kMaxAreaSize, outputSize))
        return false;
    std::vector<uint8_t> output(outputSize);
    // Empty buffers are passed as null pointers with size 0 rather than as pointers into empty
    // vectors.
    const auto reply = s.session.ioctl(code, input.empty() ? nullptr : input.data(),
                                       static_cast<uint32_t>(input.size()),
                                       output.empty() ? nullptr : output.data(),
                                       static_cast<uint32_t>(outputSize));
    // The transport result is printed whether or not it succeeded, and the command returns true
    // either way.
    std::fprintf(s.out, "transport: %s\noutput: ", kernelCodeText(reply.result).c_str());
    // Prints only the bytes the reply says it returned, and never more than the output buffer
    // holds.
    for (uint32_t i = 0; i < reply.bytesReturned && i < output.size(); ++i) std::fprintf(s.out, "%02X", output[i]);
    std::fprintf(s.out, "\n");
    return true;
}

}  // namespace kzvornsim
