// Every request through the real ioctl envelope, against a device whose operations have no
// bodies yet: the sizes, the copies, the statuses and the gates of the generated interfaces.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/fixture.h"
#include "ioctl/codes.h"
#include "ioctl/operationsDevice.h"
#include "ioctl/requestIndex.h"

namespace ioctltest {
namespace {

using namespace kzvorn_driver::nKZAPAL000;
using nKZAPALS100::tStatus;

// The operation status that every row whose level is kNone must answer; those requests never reach
// a gate.
constexpr int32_t kNotOnThisDevice = static_cast<int32_t>(0xBFFA4308);

// The reached level answered by a body of the test's own; every other request has none.
class LevelDevice : public OperationsDevice {
public:
    using OperationsDevice::OperationsDevice;
    // Writes only the value and leaves the status alone, so the caller's status comes back
    // unchanged. With caller status 0 the level request answers status 0 and value 22, not
    // kNotSupported.
    void kzvorn_getSetupLevel(tEventDescriptor& event, const kzvorn_driver::tStatusRecord&,
                              kzvorn_driver::tValue32Record& output, tStatus& status) override {
        // The value is nonzero, so a test can tell that this body ran; BodyResultsAndWarnings
        // expects it in the first four output bytes.
        output.value = 22;
    }
};

// Each test runs against a LevelDevice added to the simulated kernel; its gateLevels, gateSessions
// and gateCode let the tests see and steer every gate the envelope passes.
class Envelope : public devicetest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        device = addOperationsDevice<LevelDevice>(kernel_, *function_);
        ASSERT_NE(device, nullptr);
    }

    // Holds what the envelope did: the transport result, the byte count it reported and the
    // caller's output area after the call.
    struct Result {
        int32_t transport;
        uint32_t bytesReturned;
        std::vector<uint8_t> output;
    };
    // Given as the starting byte count. A refused request must leave it unchanged, which shows
    // that the envelope reported no count.
    static constexpr uint32_t kUntouched = 0x5A5A5A5A;

    // Sends the input bytes; the output area is prefilled with 0xAA.
    static Result send(kal::sim::Session& session, uint32_t code, const std::vector<uint8_t>& input,
                       uint32_t outputSize) {
        // The 0xAA fill lets a test see any byte the envelope wrote, including padding it should
        // have cleared.
        Result result{0, 0, std::vector<uint8_t>(outputSize, 0xAA)};
        auto reply = session.ioctl(code, input.data(), static_cast<uint32_t>(input.size()), result.output.data(),
                                   outputSize, kUntouched);
        result.transport = reply.result;
        result.bytesReturned = reply.bytesReturned;
        return result;
    }
    // Builds inputSize bytes of the fill value with the caller's status copied into the four bytes
    // at inputStatusOffset.
    static std::vector<uint8_t> record(const IndexRow& row, int32_t callerStatus, uint8_t fill = 0) {
        std::vector<uint8_t> bytes(row.inputSize, fill);
        std::memcpy(bytes.data() + row.inputStatusOffset, &callerStatus, 4);
        return bytes;
    }
    // Reads the four status bytes at the row's output status offset, in the host's byte order.
    static int32_t statusOf(const IndexRow& row, const Result& result) {
        int32_t status = 0;
        std::memcpy(&status, result.output.data() + row.outputStatusOffset, 4);
        return status;
    }

    LevelDevice* device = nullptr;
};

TEST_F(Envelope, EveryCodeCarriesItsExactRecords) {
    auto session = kernel_.open("smu_kzvorn");
    ASSERT_TRUE(session);
    for (const IndexRow& row : kIndex) {
        SCOPED_TRACE(row.name);
        // Cleared for each row, so the gate check below counts only that row's gate calls.
        device->gateLevels.clear();
        Result result = send(session, row.code, record(row, 0), row.outputSize);
        ASSERT_EQ(result.transport, 0);
        EXPECT_EQ(result.bytesReturned, row.outputSize);
        if (row.level == kNone) {
            EXPECT_EQ(statusOf(row, result), kNotOnThisDevice);
            EXPECT_TRUE(device->gateLevels.empty());
        } else {
            // 0x00202B00 is the level request that LevelDevice answers; every other gated request
            // has no body and answers kNotSupported.
            EXPECT_EQ(statusOf(row, result), row.code == 0x00202B00 ? 0 : kNotSupported);
            // Exactly one gate call, at the level the index gives the row.
            EXPECT_EQ(device->gateLevels, std::vector<uint32_t>{row.level});
        }
        // Results and padding are zero.
        std::vector<uint8_t> rest = result.output;
        // The status is zeroed so that the remaining bytes can be compared with all zeros; the
        // level request is skipped because its value is 22.
        std::memset(rest.data() + row.outputStatusOffset, 0, 4);
        if (row.code != 0x00202B00) {
            EXPECT_EQ(rest, std::vector<uint8_t>(row.outputSize, 0));
        }
    }
    EXPECT_EQ(device->gateSessions.front(), session.handle());
}

// The status is read where the record keeps it, whatever the padding after it holds.
TEST_F(Envelope, CallerStatusComesBackFromEveryCode) {
    auto session = kernel_.open("smu_kzvorn");
    ASSERT_TRUE(session);
    for (const IndexRow& row : kIndex) {
        SCOPED_TRACE(row.name);
        // Both caller statuses are negative. The 0x11 fill in the padding shows that the status is
        // read at its exact offset.
        for (int32_t caller : {-1, -7}) {
            Result result = send(session, row.code, record(row, caller, 0x11), row.outputSize);
            ASSERT_EQ(result.transport, 0);
            EXPECT_EQ(statusOf(row, result), caller);
        }
    }
}

TEST_F(Envelope, SizesOffByOneAreRefusedAndWriteNothing) {
    auto session = kernel_.open("smu_kzvorn");
    ASSERT_TRUE(session);
    for (const IndexRow& row : kIndex) {
        SCOPED_TRACE(row.name);
        // One size too small or too large on each side. Every case must fail at the transport
        // level before any gate, count or output is written.
        const struct {
            uint32_t in, out;
        } cases[] = {{row.inputSize - 1, row.outputSize},
                     {row.inputSize + 1, row.outputSize},
                     {row.inputSize, row.outputSize - 1},
                     {row.inputSize, row.outputSize + 1}};
        for (const auto& sizes : cases) {
            std::vector<uint8_t> input(sizes.in, 0);
            Result result = send(session, row.code, input, sizes.out);
            EXPECT_EQ(result.transport, KZKAL_ERR_BAD_PARAMETER);
            EXPECT_EQ(result.bytesReturned, kUntouched);
            EXPECT_EQ(result.output, std::vector<uint8_t>(sizes.out, 0xAA));
        }
    }
    // Over all rows and size cases, no request got as far as a gate.
    EXPECT_TRUE(device->gateLevels.empty());
}

TEST_F(Envelope, UnknownCodesAreNotSupported) {
    auto session = kernel_.open("smu_kzvorn");
    ASSERT_TRUE(session);
    // Unassigned operation bytes, a known operation with another direction or size, an empty family.
    for (uint32_t code : {0x00208106u, 0x00208107u, 0x00208009u, 0x00202700u, 0x00208400u, 0x80208401u,
                          0x00102B00u, 0x00208700u, 0x002081B6u, 0u}) {
        SCOPED_TRACE(code);
        // Eight bytes each way. Each refusal is a transport result, not an operation status, and
        // leaves both the count and the output untouched.
        Result result = send(session, code, std::vector<uint8_t>(8, 0), 8);
        EXPECT_EQ(result.transport, KZKAL_ERR_NOT_SUPPORTED);
        EXPECT_EQ(result.bytesReturned, kUntouched);
        EXPECT_EQ(result.output, std::vector<uint8_t>(8, 0xAA));
    }
}

TEST_F(Envelope, CoolingInterfaceAnswersOnlyItsTwoCodes) {
    auto session = kernel_.open("nPXICOOLING_17_2_pxiCooling");
    ASSERT_TRUE(session);
    // Through the cooling interface, only its two codes are handled; every other index code is
    // refused at the transport level with the output left as sent.
    for (const IndexRow& row : kIndex) {
        SCOPED_TRACE(row.name);
        Result result = send(session, row.code, record(row, 0), row.outputSize);
        if (row.code == kGetRequestedCoolingMode || row.code == kSetCoolingMode) {
            ASSERT_EQ(result.transport, 0);
            EXPECT_EQ(statusOf(row, result), kNotSupported);
        } else {
            EXPECT_EQ(result.transport, KZKAL_ERR_NOT_SUPPORTED);
            EXPECT_EQ(result.output, std::vector<uint8_t>(row.outputSize, 0xAA));
        }
    }
    // gateLevels is never cleared in this loop, so this shows that just the two cooling codes
    // passed a gate, each at level 22.
    EXPECT_EQ(device->gateLevels, (std::vector<uint32_t>{22, 22}));
}

// A refused gate reaches the operation status; the two operations without a body pass no gate.
TEST_F(Envelope, GateRefusalIsTheOperationStatus) {
    auto session = kernel_.open("smu_kzvorn");
    ASSERT_TRUE(session);
    // Each gate now refuses with kInvalidated, and that code must come back as the operation
    // status of every gated row.
    device->gateCode = kInvalidated;
    for (const IndexRow& row : kIndex) {
        SCOPED_TRACE(row.name);
        Result result = send(session, row.code, record(row, 0), row.outputSize);
        ASSERT_EQ(result.transport, 0);
        // Rows with level kNone still answer kNotOnThisDevice, because they have no gate to refuse
        // them.
        EXPECT_EQ(statusOf(row, result), row.level == kNone ? kNotOnThisDevice : kInvalidated);
    }
}

TEST_F(Envelope, BodyResultsAndWarnings) {
    auto session = kernel_.open("smu_kzvorn");
    ASSERT_TRUE(session);
    const IndexRow& level = *std::find_if(std::begin(kIndex), std::end(kIndex),
                                          [](const IndexRow& row) { return row.code == 0x00202B00; });
    Result result = send(session, level.code, record(level, 5), 8);
    ASSERT_EQ(result.transport, 0);
    // The value 22 fills bytes 0 to 3 and the caller's status 5 comes back in bytes 4 to 7.
    EXPECT_EQ(result.output, (std::vector<uint8_t>{22, 0, 0, 0, 5, 0, 0, 0}));
    // A warning from the caller does not stop an operation that records an error.
    const IndexRow& reset = *std::find_if(std::begin(kIndex), std::end(kIndex),
                                          [](const IndexRow& row) { return row.code == kReset; });
    // A positive caller status still lets the operation run and record kNotSupported, while the
    // negative statuses above come back unchanged.
    result = send(session, reset.code, record(reset, 5), 4);
    EXPECT_EQ(statusOf(reset, result), kNotSupported);
}

// Output fields that start as the caller's input keep it when the operation does not set them.
TEST_F(Envelope, InOutFieldsStartAsTheCallersValue) {
    auto session = kernel_.open("smu_kzvorn");
    ASSERT_TRUE(session);
    // Each case gives where the in-out field sits in the input and output records and how many
    // bytes wide it is.
    const struct {
        uint32_t code;
        uint32_t inputSize, inputOffset;
        uint32_t outputSize, outputOffset;
        uint32_t width;
    } cases[] = {
        {0x00208208, 32, 24, 8, 0, 1},   // waitUntilBytesTransferred: the timed-out flag
        {0x00208111, 48, 20, 8, 0, 4},   // getRegisterFormat: the field count
        {0x00208003, 24, 16, 8, 0, 4},   // reserveRoute: the capacity
        {0x00208007, 24, 16, 8, 0, 4},   // getRouteTerminalPath: the capacity
        {0x00208001, 56, 48, 12, 4, 4},  // calculateRoute: the route capacity, as the count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        std::vector<uint8_t> input(c.inputSize, 0);
        // With width 1 only the low byte, 0x01, is copied, so the expected echo is 1; wider fields
        // must echo 0x01020301 whole.
        const uint32_t value = 0x01020301;
        std::memcpy(input.data() + c.inputOffset, &value, c.width);
        Result result = send(session, c.code, input, c.outputSize);
        ASSERT_EQ(result.transport, 0);
        uint32_t echoed = 0;
        std::memcpy(&echoed, result.output.data() + c.outputOffset, c.width);
        EXPECT_EQ(echoed, c.width == 1 ? 1u : value);
        int32_t status = 0;
        // In each of these records the status is the last four output bytes.
        std::memcpy(&status, result.output.data() + c.outputSize - 4, 4);
        EXPECT_EQ(status, kNotSupported);
    }
}

TEST_F(Envelope, RefusedCopiesAreTheTransportStatus) {
    auto session = kernel_.open("smu_kzvorn");
    ASSERT_TRUE(session);
    const IndexRow& row = kIndex[0];
    {
        // The callback's copy of the envelope comes first, then the record's.
        kal::sim::FailKernelCall fail("replicateInboundIOControlBuffer", 2, 1, KZKAL_ERR_MEMORY_FULL);
        Result result = send(session, row.code, record(row, 0), row.outputSize);
        // The injected error becomes the transport result. No count is written, no output is
        // written and no gate is reached.
        EXPECT_EQ(result.transport, KZKAL_ERR_MEMORY_FULL);
        EXPECT_EQ(result.bytesReturned, kUntouched);
        EXPECT_EQ(result.output, std::vector<uint8_t>(row.outputSize, 0xAA));
    }
    EXPECT_TRUE(device->gateLevels.empty());
    {
        // A failed outbound copy is reported as KZKAL_ERR_BAD_PARAMETER, and the caller's output
        // area stays as it was sent.
        kal::sim::FailKernelCall fail("replicateOutboundIOControlBuffer", 1, 1);
        Result result = send(session, row.code, record(row, 0), row.outputSize);
        EXPECT_EQ(result.transport, KZKAL_ERR_BAD_PARAMETER);
        EXPECT_EQ(result.output, std::vector<uint8_t>(row.outputSize, 0xAA));
    }
    // Records outside the caller's memory are refused by the copies, not followed.
    std::vector<uint8_t> output(row.outputSize, 0xAA);
    for (uint64_t input : {uint64_t{0x1000}, ~uint64_t{0}}) {
        // The envelope is built by hand. Only it and the output area are registered as user
        // memory, so the input address alone lies outside.
        tIOControlEnvelope envelope{input, reinterpret_cast<uint64_t>(output.data()), row.inputSize, row.outputSize,
                                    0, 0};
        kal::sim::UserMemory user(&envelope, sizeof(envelope));
        kal::sim::UserMemory userOutput(output.data(), output.size());
        // Each bad input address is refused by the copy, and the envelope's byte count is left at
        // 0.
        EXPECT_EQ(session.ioctlRaw(row.code, reinterpret_cast<uint64_t>(&envelope)), KZKAL_ERR_BAD_PARAMETER);
        EXPECT_EQ(envelope.bytesReturned, 0u);
    }
    // Neither bad address caused any write to the output area.
    EXPECT_EQ(output, std::vector<uint8_t>(row.outputSize, 0xAA));
}

}  // namespace
}  // namespace ioctltest
