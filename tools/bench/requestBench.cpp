// The request path and a register write by name, through the ioctl envelope on a device at the
// highest level: the setup-level query (envelope copy in, decode, unmarshalling, gate, body, copy
// out) and arm_write of a bridge DMA-channel register by map name and field identifier, timed
// against a real ioctl of the host's (the entropy count of /dev/urandom: the system call, the file
// lookup and a device's dispatch and copy-out) and against the host's null system call (most of
// that ioctl is the entry into the kernel and the return, which the driver's requests here do not
// make), all interleaved; and, counted only, the register-map registry's name lookup alone.
#include <fcntl.h>
#include <linux/random.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "benchDevice.h"
#include "benchSupport.h"
#include "device/tolvaneHelper.h"
#include "kal/sim/faults.h"
#include "kzapalcodegen/ioctlRecords.h"

namespace {

using namespace kzvorn_driver;
using nKZAPALS100::tStatus;
using requests::Rows;

constexpr const char* kChannelMap = "QuolinDMAChannel3_Ver23.3.0f121";
constexpr uint32_t kChannelField = 0x58;

bench::BenchDevice& device() {
    static bench::BenchDevice device(bench::highestLevelPlan());
    return device;
}

bool setupLevel() {
    tStatusRecord input{};
    tValue32Record output{};
    return device().request(Rows::kzvorn_getSetupLevel, input, output) &&
           output.value == kzvorn_shared::SetupLevel::kHighest;
}

// The name as user mode holds it: caller's memory for as long as the program runs.
struct CallerName {
    CallerName() : memory(text.data(), text.size()) {}
    std::string text = kChannelMap;
    kal::sim::UserMemory memory;
};

bool armWrite() {
    static CallerName name;
    tFieldWriteRecord input{};
    input.name = reinterpret_cast<uint64_t>(name.text.data());
    input.nameLength = name.text.size();
    input.field = kChannelField;
    input.value = 1;
    tStatusRecord output{};
    return device().request(Rows::arm_write, input, output);
}

bool nameLookup() {
    armki::ARMDispatcher& registry = *device().device()->getHelper()->getARMDispatcher();
    tStatus status;
    arm::DynamicAccessInterfaceBase<tStatus>* map = nullptr;
    kzregitools::tMutex* lock = nullptr;
    registry.getRegistration(kChannelMap, map, status, &lock);
    return status.isNotFatal() && map != nullptr;
}

// The host's request: a device file's ioctl that copies a value out, as the setup-level query does.
class HostIoctl {
public:
    static constexpr const char* kWhat = "RNDGETENTCNT on /dev/urandom";

    HostIoctl() : fd_(open("/dev/urandom", O_RDONLY | O_CLOEXEC)) {}
    ~HostIoctl() {
        if (fd_ >= 0) close(fd_);
    }
    HostIoctl(const HostIoctl&) = delete;
    HostIoctl& operator=(const HostIoctl&) = delete;

    bool run() const {
        int count = 0;
        return ioctl(fd_, RNDGETENTCNT, &count) == 0;
    }

private:
    int fd_;
};

// The host's cheapest system call: the entry into the kernel and the return, with no work between.
struct NullSystemCall {
    static constexpr const char* kWhat = "getppid";
    static bool run() { return syscall(SYS_getppid) >= 0; }
};

// Whether the operation succeeds with every allocation of the kernel layer failing.
bool allocatesNothing(bool (*operation)()) {
    kal::sim::FailAllocations everyAllocation(1, true);
    return operation() && !everyAllocation.triggered();
}

}  // namespace

int main(int argc, char** argv) {
    bench::Runner runner(argc, argv, "request-bench");
    if (!device().ok() || device().level() != kzvorn_shared::SetupLevel::kHighest) {
        std::fprintf(stderr, "request-bench: the device did not reach the highest level\n");
        return 1;
    }
    if (bench::underValgrind()) {
        const bool ok = bench::countInstructions("request-path", 1000, setupLevel) &&
                        bench::countInstructions("arm-write-by-name", 1000, armWrite) &&
                        bench::countInstructions("name-lookup", 1000, nameLookup);
        return ok ? 0 : 1;
    }
    const HostIoctl host;
    if (!host.run()) {
        runner.error(std::string("the host's ioctl failed (") + HostIoctl::kWhat + "); no reference");
        return runner.exitCode();
    }
    const std::vector<double> ns =
        runner.interleave("requests against the host's ioctl and null system call",
                          {setupLevel, armWrite, [&host] { return host.run(); }, NullSystemCall::run});
    if (ns[0] > 0) {
        std::printf("median: setup-level query %.1f ns, arm_write by name %.1f ns, the host's ioctl %.1f ns (%s), "
                    "the host's null system call %.1f ns (%s)\n",
                    ns[0], ns[1], ns[2], HostIoctl::kWhat, ns[3], NullSystemCall::kWhat);
        // Neither request enters the kernel: against the ioctl they gain its system call, which the
        // null system call shows alone.
        runner.printRatio("the host's ioctl / the host's null system call, in time", 2, 3);
        // Like for like, a request against the ioctl's work beyond the system call itself.
        const char* const names[] = {"setup-level query", "arm_write by name"};
        for (size_t s = 0; s < 2; ++s) {
            runner.printRatio(std::string(names[s]) + " / the host's ioctl, in time", s, 2);
            runner.printRatio(std::string(names[s]) + " / the host's null system call, in time", s, 3);
            runner.printRatioToDifference(
                std::string(names[s]) + " / (the host's ioctl - the host's null system call), like for like, in time",
                s, 2, 3);
        }
    }
    bench::printCountGoal("request path (setup-level query)", "at most 300 driver instructions");
    const bool allocates = !allocatesNothing(setupLevel);
    std::printf("goal: request path without an allocation per request: %s%s\n",
                allocates ? "allocates" : "no allocation", runner.verdict(!allocates));
    bench::printCountGoal("arm_write by map name and field identifier",
                          "at most 1000 driver instructions, the name lookup at most a third of them");
    return runner.exitCode();
}
