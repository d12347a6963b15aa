// DMA through the ioctl envelope on a device at the highest level: a 1 MiB buffer (256 pages) added
// to a stream's list and the list cleared again (the pages pinned, mapped for the device and
// described in the link list, then all of it undone), and a wait for a stream's byte count that
// the board's notification interrupt releases (the request, the interrupt, the deferred call that
// signals the waiter and the waiter's wake-up). The wait's wall time is mostly the host waking
// threads, which a shared machine's load moves far more than the driver does, even as a ratio to
// the same hand-offs without the driver: it is printed with its spread and judged nowhere. The wait's goal is on the driver's instructions per wait, which
// tools/bench/callgrind.sh counts and which repeat from run to run.
//
// Then kzvorn-sim's `dma.addto 1 0 67108864 1` line after line: sixteen 64 MiB buffers added to one
// stream, each while the ones before stay held, the stream cleared after the sixteenth. A line must
// cost what the first one did, whatever the earlier lines hold: the figures are line 1's and line
// 16's thread time and instructions (the processor's count of the thread's user-space instructions
// where the host lets a program read it; under callgrind, the two lines' dumps).
#include <linux/perf_event.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "benchDevice.h"
#include "benchSupport.h"
#include "board/dmaEngine.h"
#include "kzapal/protons/synchronization.h"
#include "kzapalcodegen/ioctlRecords.h"

namespace {

using namespace kzvorn_driver;
using requests::Rows;

constexpr uint64_t kPage = 4096;
constexpr uint64_t kBufferPages = 256;
constexpr uint32_t kFinite = 0;
constexpr uint32_t kContinuous = 1;
// The add-and-clear stream, and the stream the waits watch: an even stream, which writes host
// memory, running over a ring of one page.
constexpr uint32_t kAddStream = 0;
constexpr uint32_t kWaitStream = 2;
constexpr uint32_t kBytesPerWait = 4096;
constexpr uint32_t kCredits = 1u << 30;
// The lines of large buffers: kzvorn-sim's largest buffer, to a source stream, sent once.
constexpr uint32_t kLinesStream = 1;
constexpr uint64_t kLinePages = (uint64_t{64} << 20) / kPage;
constexpr int kLines = 16;
// Line 16 against line 1: in user-space instructions, and in thread time, which the machine's
// caches and load move a little.
constexpr double kLineCountGoal = 1.05;
constexpr double kLineTimeGoal = 1.15;

// Page-aligned memory registered as the caller's.
// The pages are left untouched: a large buffer costs no memory but what the stand-in reads of it.
class CallerPages {
public:
    explicit CallerPages(uint64_t pages)
        : size_(pages * kPage),
          data_(static_cast<uint8_t*>(std::aligned_alloc(kPage, size_))),
          registered_(data_, size_) {}
    ~CallerPages() { std::free(data_); }
    uint64_t address() const { return reinterpret_cast<uint64_t>(data_); }
    uint64_t size() const { return size_; }

private:
    uint64_t size_;
    uint8_t* data_;
    kal::sim::UserMemory registered_;
};

bench::BenchDevice& device() {
    static bench::BenchDevice device(bench::highestLevelPlan());
    return device;
}

template <class tInput>
bool statusRequest(tIOControlRow<tInput, tStatusRecord> row, const tInput& input) {
    tStatusRecord output{};
    return device().request(row, input, output);
}

bool addAndClear() {
    static CallerPages buffer(kBufferPages);
    return statusRequest(Rows::quolinTools_addTransferFromDevice,
                         tTransferFromDeviceRecord{kAddStream, kFinite, buffer.address(), buffer.size(), 0, 0}) &&
           statusRequest(Rows::quolinTools_clearTransfers, tStreamRecord{kAddStream, 0});
}

// The board's side of the waits: whenever the stream's notification is armed at a position the
// count has not reached, the engine moves the bytes up to it, as the hardware would once data came.
// A wait that no armed notification answers for seconds is cancelled, so that the benchmark stops
// with an error rather than hanging.
class Pump {
public:
    Pump() : thread_([this] { run(); }) {}
    ~Pump() {
        quit_ = true;
        thread_.join();
    }
    void waiting(bool on) { waiting_ = on; }

private:
    void run() {
        board::DmaEngine& engine = device().blocks().dma;
        auto idleSince = std::chrono::steady_clock::now();
        while (!quit_) {
            const board::DmaEngine::Channel channel = engine.channel(kWaitStream);
            if (channel.armed && channel.count < channel.position) {
                engine.pump(kWaitStream, channel.position - channel.count);
                idleSince = std::chrono::steady_clock::now();
                continue;
            }
            if (!waiting_) idleSince = std::chrono::steady_clock::now();
            if (std::chrono::steady_clock::now() - idleSince > std::chrono::seconds(10)) {
                statusRequest(Rows::quolinTools_cancelWaitUntilBytesTransferred, tStreamRecord{kWaitStream, 0});
                idleSince = std::chrono::steady_clock::now();
            }
            sched_yield();
        }
    }

    std::atomic<bool> quit_{false};
    std::atomic<bool> waiting_{false};
    std::thread thread_;
};

class Waits {
public:
    explicit Waits(Pump& pump) : pump_(pump) {}

    bool start() {
        return statusRequest(
                   Rows::quolinTools_addTransferFromDevice,
                   tTransferFromDeviceRecord{kWaitStream, kContinuous, ring_.address(), ring_.size(), 0, 0}) &&
               statusRequest(Rows::quolinTools_startDMA, tStartDMARecord{kWaitStream, 1, {}, 0}) &&
               statusRequest(Rows::quolinTools_writeStreamAdditiveTransferCount,
                             tStreamCountRecord{kWaitStream, kCredits, 0});
    }

    // One wait for the next kBytesPerWait bytes; the pump moves them once the wait has armed the
    // notification.
    bool wait() {
        if (position_ + kBytesPerWait > kCredits) return false;
        tWaitRecord input{};
        input.stream = kWaitStream;
        input.startPosition = position_;
        input.byteCount = kBytesPerWait;
        input.timeout = nKZAPAL000::kWaitNoLimit;
        tValue8Record output{};
        pump_.waiting(true);
        const bool released =
            device().request(Rows::quolinTools_waitUntilBytesTransferred, input, output) && output.value == 0;
        pump_.waiting(false);
        position_ += kBytesPerWait;
        return released;
    }

private:
    Pump& pump_;
    CallerPages ring_{1};
    uint64_t position_ = 0;
};

// The calling thread's user-space instructions from the processor's counter, where the host lets a
// program open it (a container or a virtual machine may not).
class InstructionCounter {
public:
    InstructionCounter() {
        perf_event_attr attributes{};
        attributes.type = PERF_TYPE_HARDWARE;
        attributes.size = sizeof attributes;
        attributes.config = PERF_COUNT_HW_INSTRUCTIONS;
        attributes.exclude_kernel = 1;
        attributes.exclude_hv = 1;
        file_ = static_cast<int>(syscall(SYS_perf_event_open, &attributes, 0, -1, -1, 0));
        if (file_ < 0) why_ = std::strerror(errno);
    }
    ~InstructionCounter() {
        if (file_ >= 0) close(file_);
    }
    bool ok() const { return file_ >= 0; }
    const std::string& why() const { return why_; }
    uint64_t now() const {
        uint64_t count = 0;
        return file_ >= 0 && read(file_, &count, sizeof count) == ssize_t(sizeof count) ? count : 0;
    }

private:
    int file_ = -1;
    std::string why_;
};

// kzvorn-sim's lines of large buffers: each line adds one more to the stream, the stream is
// cleared after the last.
class BufferLines {
public:
    BufferLines() {
        for (int line = 0; line < kLines; ++line) buffers_.push_back(std::make_unique<CallerPages>(kLinePages));
    }

    // Line `line` (0 the first): its thread time in ns and instructions (0 without a counter) come
    // back through the last two arguments.
    bool add(int line, double& ns, uint64_t& instructions) {
        const CallerPages& buffer = *buffers_[size_t(line)];
        const uint64_t firstCount = counter_.now();
        const double start = bench::nowNs(bench::Clock::kThread);
        const bool ok =
            statusRequest(Rows::quolinTools_addTransferToDevice,
                          tTransferToDeviceRecord{kLinesStream, kFinite, buffer.address(), buffer.size(), 1, 0});
        ns = bench::nowNs(bench::Clock::kThread) - start;
        instructions = counter_.now() - firstCount;
        return ok;
    }

    bool clear() { return statusRequest(Rows::quolinTools_clearTransfers, tStreamRecord{kLinesStream, 0}); }
    const InstructionCounter& counter() const { return counter_; }

private:
    std::vector<std::unique_ptr<CallerPages>> buffers_;
    InstructionCounter counter_;
};

// One pass of the lines, uncounted: the first makes the host map the memory the driver and the
// stand-in then reuse.
bool warmUp(BufferLines& lines) {
    double ns = 0;
    uint64_t instructions = 0;
    bool ok = true;
    for (int line = 0; line < kLines && ok; ++line) ok = lines.add(line, ns, instructions);
    return lines.clear() && ok;
}

// Under callgrind, after a pass to warm up, one pass of the lines with the first and the last
// counted, each under its own label.
bool countBufferLines(BufferLines& lines) {
    double ns = 0;
    uint64_t instructions = 0;
    bool ok = warmUp(lines);
    for (int line = 0; line < kLines && ok; ++line) {
        const bool counted = line == 0 || line == kLines - 1;
        if (counted) CALLGRIND_ZERO_STATS;
        ok = lines.add(line, ns, instructions);
        if (counted) {
            const std::string label = "dma-add-64MiB-line-" + std::to_string(line + 1) + " iterations=1";
            CALLGRIND_DUMP_STATS_AT(label.c_str());
        }
    }
    return lines.clear() && ok;
}

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[size_t(q * double(values.size() - 1) + 0.5)];
}

// Line 16 against line 1 over the passes: the median ratio and its quartiles, judged against the
// goal.
void lineGoal(const bench::Runner& runner, const char* measure, const std::vector<double>& ratios, double goal) {
    const double median = quantile(ratios, 0.5);
    std::printf("goal: kzvorn-sim's 64 MiB buffer lines, line 16 against line 1 in %s: ratio %.3f (quartiles "
                "%.3f-%.3f, %zu passes), goal at most %.2f%s\n",
                measure, median, quantile(ratios, 0.25), quantile(ratios, 0.75), ratios.size(), goal,
                runner.verdict(median <= goal));
}

// Passes over the lines, each line timed (and its instructions counted where the processor's
// counter can be read): line 1's and line 16's medians, and line 16's over line 1's in each pass.
void timeBufferLines(bench::Runner& runner, BufferLines& lines) {
    std::vector<double> firstNs, lastNs, first, last, timeRatios, countRatios;
    if (!warmUp(lines)) {
        runner.error("a 64 MiB buffer line failed; no figure");
        return;
    }
    const int passes = runner.repetitions() < 11 ? runner.repetitions() : 11;
    for (int pass = 0; pass < passes; ++pass) {
        double ns[kLines] = {};
        uint64_t instructions[kLines] = {};
        for (int line = 0; line < kLines; ++line) {
            if (!lines.add(line, ns[line], instructions[line])) {
                lines.clear();
                runner.error("a 64 MiB buffer line failed; no figure");
                return;
            }
        }
        if (!lines.clear()) {
            runner.error("the 64 MiB buffer lines' stream could not be cleared; no figure");
            return;
        }
        firstNs.push_back(ns[0]);
        lastNs.push_back(ns[kLines - 1]);
        timeRatios.push_back(ns[kLines - 1] / ns[0]);
        first.push_back(double(instructions[0]));
        last.push_back(double(instructions[kLines - 1]));
        countRatios.push_back(first.back() > 0 ? last.back() / first.back() : 0);
    }
    std::printf("median: a 64 MiB buffer line (%llu pages) added: line 1 %.2f ms, line 16 %.2f ms (thread time)\n",
                static_cast<unsigned long long>(kLinePages), quantile(firstNs, 0.5) / 1e6, quantile(lastNs, 0.5) / 1e6);
    lineGoal(runner, "thread time", timeRatios, kLineTimeGoal);
    if (!lines.counter().ok()) {
        std::printf("goal: kzvorn-sim's 64 MiB buffer lines, line 16 against line 1 in instructions: not counted in "
                    "this run (the processor's instruction counter: %s; tools/bench/callgrind.sh counts the two lines)\n",
                    lines.counter().why().c_str());
        return;
    }
    std::printf("median: a 64 MiB buffer line: line 1 %.0f instructions, line 16 %.0f (user space)\n",
                quantile(first, 0.5), quantile(last, 0.5));
    lineGoal(runner, "instructions", countRatios, kLineCountGoal);
}

}  // namespace

int main(int argc, char** argv) {
    bench::Runner runner(argc, argv, "dma-bench");
    if (!device().ok() || device().level() != kzvorn_shared::SetupLevel::kHighest) {
        std::fprintf(stderr, "dma-bench: the device did not reach the highest level\n");
        return 1;
    }
    if (!statusRequest(Rows::kdut_reserveResources, tMaskRecord{0xF, 0, 0})) {
        std::fprintf(stderr, "dma-bench: the channels could not be reserved\n");
        return 1;
    }
    Pump pump;
    Waits waits(pump);
    if (!waits.start()) {
        std::fprintf(stderr, "dma-bench: the waits' stream did not start\n");
        return 1;
    }
    if (bench::underValgrind()) {
        const std::string addLabel = "dma-add-1MiB per=" + std::to_string(kBufferPages);
        BufferLines lines;
        const bool ok = bench::countInstructions(addLabel, 20, addAndClear) &&
                        bench::countInstructions("dma-wait", 200, [&] { return waits.wait(); }) &&
                        countBufferLines(lines);
        return ok ? 0 : 1;
    }
    const double add = runner.time("1 MiB buffer added and cleared", addAndClear);
    if (add > 0)
        std::printf("median: 1 MiB buffer (%llu pages) added and cleared %.1f us, %.1f ns per page\n",
                    static_cast<unsigned long long>(kBufferPages), add / 1e3, add / double(kBufferPages));
    const double wait =
        runner.time("wait released by the board's interrupt", [&] { return waits.wait(); }, bench::Clock::kWall);
    if (wait > 0)
        std::printf("median (wall): wait released by the board's interrupt %.1f us (quartiles %.1f-%.1f us over %d "
                    "repetitions): mostly the host's thread wake-ups, which the machine's load moves; no goal\n",
                    wait / 1e3, runner.timeAt(0, 0.25) / 1e3, runner.timeAt(0, 0.75) / 1e3, runner.repetitions());
    BufferLines lines;
    timeBufferLines(runner, lines);
    bench::printCountGoal("DMA, a 1 MiB buffer added and cleared, per page", "no goal yet");
    bench::printCountGoal("DMA, a wait released by the board's interrupt, per wait",
                          "at most 2100 driver instructions");
    return runner.exitCode();
}
