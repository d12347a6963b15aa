// Streams end to end.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "bridgeDma/streams.h"
#include "kal/sim/faults.h"
#include "kal/sim/interrupt.h"
#include "kal/sim/sync.h"
#include "kzkal/interrupt.h"

namespace bridgedma {
namespace {

// A two-page finite list is placed 100 bytes into three zeroed pages. The first pump moves exactly
// the 1000 bytes asked for. The second asks for 1 << 20 but gets only the 2 * kPage - 1000 left in
// the list. The third gets nothing because the channel stopped at the list's end.
TEST_F(Streams, FiniteListFillsTheBuffersInOrderAndStopsAtItsEnd) {
    UserPages user(3);
    // Zeroing first lets the checks of byte 99 and of the byte just past the buffer show that
    // nothing was written outside the list's range.
    std::fill(user.data(), user.data() + user.size(), 0);
    auto s = stream(0);
    tStatus status;
    s->add(SGLController::kFiniteList, user.address(100), 2 * kPage, status);
    s->start(status);
    ASSERT_EQ(status.code, 0);
    // The credits, 1 << 20, far exceed the list, so only the list's end can bound what moves here.
    s->controller.writeStreamAdditiveTransferCount(1 << 20, status);
    EXPECT_EQ(engine->pump(0, 1000), 1000u);
    EXPECT_EQ(engine->pump(0, 1 <<20), 2 * kPage - 1000);
    EXPECT_EQ(engine->pump(0, 1 <<20), 0u);
    EXPECT_EQ(channelStatus(0), dc::kStatusStopped);
    // The count equals the list length, 2 * kPage, not the much larger credit total.
    EXPECT_EQ(s->controller.getTransferCount(status), 2 * kPage);
    // Each delivered byte must match the pattern for stream 0 at that byte's position in the
    // transfer, so any skipped or reordered byte shows.
    for (uint64_t k = 0; k < 2 * kPage; ++k)
        ASSERT_EQ(user.data()[100 + k], board::dmaPatternByte(0, k)) << k;
    EXPECT_EQ(user.data()[99], 0);
    EXPECT_EQ(user.data()[100 + 2 * kPage], 0);
    // Stopping a channel that already stopped at its list's end still reports success.
    s->controller.stop(status);
    EXPECT_EQ(status.code, 0);
    EXPECT_FALSE(s->controller.isRunning());
    EXPECT_EQ(engine->dmaFaults(), 0u);
}

// Stream 1 runs a one-page ring alone; stream 3 puts a one-page finite prefix before the same
// ring. The credits allow exactly three laps of the ring, plus the prefix page where there is one.
TEST_F(Streams, RingAndPrefixDeliverToTheSinkCyclically) {
    UserPages user(2);
    // The page contents are copied before any transfer, because the expected sink bytes are built
    // from them.
    const std::vector<uint8_t> first(user.data(), user.data() + kPage);
    const std::vector<uint8_t> second(user.data() + kPage, user.data() + 2 * kPage);
    struct Case {
        unsigned stream;
        bool prefix;
    };
    for (const Case& c : {Case{1, false}, Case{3, true}}) {
        SCOPED_TRACE(c.stream);
        auto s = stream(c.stream);
        tStatus status;
        // The finite prefix is added first, so it is delivered once before the continuous list
        // begins cycling.
        if (c.prefix) s->add(SGLController::kFiniteList, user.address(), kPage, status);
        s->add(SGLController::kContinuousList, user.address(kPage), kPage, status);
        s->start(status);
        ASSERT_EQ(status.code, 0);
        // For example, the prefix case grants 4 * kPage: one page of prefix and three laps of the
        // one-page ring.
        s->controller.writeStreamAdditiveTransferCount(3 * kPage + (c.prefix ? kPage : 0), status);
        EXPECT_EQ(engine->pump(c.stream, 1 <<20), 3 * kPage + (c.prefix ? kPage : 0)) << "all the credits";
        std::vector<uint8_t> expected;
        if (c.prefix) expected = first;
        for (int lap = 0; lap < 3; ++lap) expected.insert(expected.end(), second.begin(), second.end());
        const auto sink = engine->sink(c.stream);
        EXPECT_TRUE(std::vector<uint8_t>(sink.begin(), sink.end()) == expected);
        // Running out of credits does not stop a ring; it keeps the running status.
        EXPECT_EQ(channelStatus(c.stream), dc::kStatusRunning) << "a ring runs on";
        EXPECT_EQ(s->controller.getTransferCount(status), expected.size());
        s->controller.stop(status);
        EXPECT_EQ(status.code, 0);
        // The lists are reset after the stop, so the next case builds its own lists.
        s->lists.reset(status);
    }
    EXPECT_EQ(engine->dmaFaults(), 0u);
}

// Credits add up and cap the bytes moved whatever the pump asks for. Granting 100 then 50 lets 100
// and then 50 move, for a count of 150. A shut gate holds back credits that are already granted.
TEST_F(Streams, CreditsBoundTheBytesMoved) {
    UserPages user(1);
    auto s = stream(1);
    tStatus status;
    s->add(SGLController::kContinuousList, user.address(), kPage, status);
    s->start(status);
    EXPECT_EQ(engine->pump(1, 1000), 0u) << "no credits";
    s->controller.writeStreamAdditiveTransferCount(100, status);
    EXPECT_EQ(engine->pump(1, 1000), 100u);
    s->controller.writeStreamAdditiveTransferCount(50, status);
    engine->setCreditGate(1, false);
    EXPECT_EQ(engine->pump(1, 1000), 0u) << "the gate is shut";
    engine->setCreditGate(1, true);
    EXPECT_EQ(engine->pump(1, 1000), 50u);
    EXPECT_EQ(s->controller.getTransferCount(status), 150u);
    s->controller.stop(status);
    EXPECT_EQ(engine->pump(1, 1000), 0u) << "stopped";
    EXPECT_EQ(status.code, 0);
}

// Each failure leaves the stream as the table says; the channel's log shows what was written.
TEST_F(Streams, StartAndStopFailures) {
    UserPages user(1);
    const int64_t kRunning = quolintools::kStatusStreamAlreadyRunning;
    const int64_t kNeverRan = quolintools::kStatusChannelStartTimeout;
    const int64_t kHardware = quolintools::kStatusStreamHardwareTimeout;
    struct Case {
        const char* name;
        board::DmaFaults faults;
        bool startTwice;  // a second start without a stop
        int64_t start;
        bool runningAfterStart;
        int64_t stop;
        bool runningAfterStop;
    };
    // The fault members are per-channel bit masks; 1u << 2 selects channel 2, the stream every
    // case uses.
    auto knob = [](uint32_t board::DmaFaults::*member) {
        board::DmaFaults f;
        f.*member = 1u << 2;
        return f;
    };
    // Each row gives the start status and the running state after it, then the stop status and the
    // running state after that.
    const Case cases[] = {
        {"a second start", {}, true, kRunning, true, 0, false},
        {"the channel never runs", knob(&board::DmaFaults::neverRuns), false, kNeverRan, false, 0, false},
        {"the circuit never enables", knob(&board::DmaFaults::circuitNeverEnables), false, kHardware, false, 0, false},
        {"the channel never stops", knob(&board::DmaFaults::neverStops), false, 0, true, kHardware, true},
        {"the circuit drops its enable", knob(&board::DmaFaults::circuitDropsEnable), false, 0, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's faults are installed before the stream is made and cleared before the final
        // stop, so that stop always succeeds.
        engine->faults() = c.faults;
        auto s = stream(2);
        tStatus status;
        s->add(SGLController::kContinuousList, user.address(), kPage, status);
        // The lists are committed before the log is cleared, so the log holds only the writes made
        // by start.
        s->lists.commit(status);
        board_.log().clear();
        s->controller.start(s->lists.getLists(), true, status);
        if (c.startTwice) s->controller.start(s->lists.getLists(), true, status);
        EXPECT_EQ(status.code, c.start);
        EXPECT_EQ(s->controller.isRunning(), c.runningAfterStart);
        const uint64_t command = bar0::kDmaChannels + (2u << bar0::kDmaChannelStrideLog2) + dc::kCommand;
        const auto commands = board_.log().writesTo(command);
        // A failed single start ends with a stop command. A rejected second start writes no stop,
        // so the last command is the first start's linked start, as it is for any start that
        // succeeded.
        EXPECT_EQ(commands.back(), c.start != 0 && !c.startTwice ? dc::kCommandStop : dc::kCommandStartLinked)
            << "a failed start stops the channel again";
        tStatus stopped;
        s->controller.stop(stopped);
        EXPECT_EQ(stopped.code, c.stop);
        EXPECT_EQ(s->controller.isRunning(), c.runningAfterStop);
        engine->faults() = {};
        // The status is reset before reuse, because a call entered with an error code does
        // nothing.
        s->controller.stop(stopped = tStatus{});
        EXPECT_EQ(stopped.code, 0);
        EXPECT_FALSE(s->controller.isRunning());
        s->lists.reset(stopped);
    }
}

// A circuit whose stop timed out is still marked running: the next start reports it and stops
// the stream again, and a stop that finds the circuit disabled clears the mark.
TEST_F(Streams, CircuitStillMarkedRunning) {
    UserPages user(1);
    auto s = stream(4);
    tStatus status;
    s->add(SGLController::kContinuousList, user.address(), kPage, status);
    s->start(status);
    ASSERT_EQ(status.code, 0);
    // Bit 4 selects this stream's channel, so only its circuit fails to reset during the stop.
    engine->faults().circuitNeverResets = 1u << 4;
    s->controller.stop(status);
    EXPECT_EQ(status.code, quolintools::kStatusStreamHardwareTimeout);
    EXPECT_FALSE(s->controller.isRunning()) << "the channel stopped all the same";
    EXPECT_TRUE(s->circuit.isRunning());
    engine->faults() = {};
    tStatus again;
    // The start finds the circuit still marked running, reports that and stops the stream. That
    // stop finds the circuit disabled and clears the mark, so the next start with a fresh status
    // succeeds.
    s->controller.start(s->lists.getLists(), true, again);
    EXPECT_EQ(again.code, quolintools::kStatusCircuitAlreadyRunning);
    EXPECT_FALSE(s->controller.isRunning());
    EXPECT_FALSE(s->circuit.isRunning()) << "the stop found the circuit disabled";
    s->controller.start(s->lists.getLists(), true, again = tStatus{});
    EXPECT_EQ(again.code, 0);
    s->controller.stop(again);
    EXPECT_EQ(again.code, 0);
}

// Nothing was added, so both committed lists are empty. The start must fail before writing any
// register.
TEST_F(Streams, BothListsEmptyIsRefusedUntouched) {
    auto s = stream(0);
    tStatus status;
    s->lists.commit(status);
    board_.log().clear();
    s->controller.start(s->lists.getLists(), true, status);
    EXPECT_EQ(status.code, nKZAPALS100::kStatusBadParameter);
    EXPECT_TRUE(board_.log().entries().empty());
    EXPECT_FALSE(s->controller.isRunning());
}

// Every call entered with an error status returns without touching the board and keeps the
// incoming code; the count read returns 0.
TEST_F(Streams, ErrorOnEntryTouchesNothing) {
    auto s = stream(0);
    tStatus failed;
    failed.code = nKZAPALS100::kStatusMemoryFull;
    board_.log().clear();
    EXPECT_EQ(s->controller.getTransferCount(failed), 0u);
    s->controller.setNotificationPosition(5, failed);
    s->controller.writeStreamAdditiveTransferCount(5, failed);
    s->controller.stop(failed);
    s->controller.getCleanupOperation()->cleanup(failed);
    EXPECT_TRUE(board_.log().entries().empty());
    EXPECT_EQ(failed.code, nKZAPALS100::kStatusMemoryFull);
}

// The buffers are released before any data moves, so the first pump's access faults. One fault is
// recorded, nothing moves, and the channel shows the fault status; a stop afterwards still
// succeeds.
TEST_F(Streams, DmaFaultStopsTheChannelAndALaterStopSucceeds) {
    UserPages user(1);
    auto s = stream(1);
    tStatus status;
    s->add(SGLController::kContinuousList, user.address(), kPage, status);
    s->start(status);
    s->controller.writeStreamAdditiveTransferCount(kPage, status);
    s->lists.releaseBuffers();
    EXPECT_EQ(engine->pump(1, kPage), 0u);
    EXPECT_EQ(kal::sim::takeDMAFaults().size(), 1u);
    EXPECT_EQ(channelStatus(1), dc::kStatusFault);
    EXPECT_EQ(engine->dmaFaults(), 1u);
    s->controller.stop(status);
    EXPECT_EQ(status.code, 0);
    EXPECT_FALSE(s->controller.isRunning());
}

TEST_F(Streams, NotificationPositionIsStoredBeforeItsCommand) {
    auto s = stream(5);
    tStatus status;
    board_.log().clear();
    // The position needs more than 32 bits, so it must go out as one 8-byte write, followed by the
    // load-position command.
    s->controller.setNotificationPosition(0x123456789ull, status);
    const uint64_t block = bar0::kDmaChannels + (5u << bar0::kDmaChannelStrideLog2);
    const auto log = board_.log().entries();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].offset, block + dc::kNotificationPosition);
    EXPECT_EQ(log[0].width, 8u);
    EXPECT_EQ(log[0].value, 0x123456789ull);
    EXPECT_EQ(log[1].offset, block + dc::kCommand);
    EXPECT_EQ(log[1].value, dc::kCommandLoadPosition);
}

// The latched position fires once the count reaches it, while the notification is enabled.
TEST_F(Streams, NotificationFiresWhenTheCountReachesThePosition) {
    // With the position at 100, 99 bytes queue nothing, and the 100th byte queues one entry. A
    // further 50 bytes add no second entry for the same position.
    UserPages user(1);
    auto s = stream(6);
    tStatus status;
    s->add(SGLController::kContinuousList, user.address(), kPage, status);
    s->start(status);
    s->controller.writeStreamAdditiveTransferCount(kPage, status);
    s->controller.setNotificationPosition(100, status);
    s->controller.enableNotification();
    EXPECT_EQ(engine->pump(6, 99), 99u);
    EXPECT_EQ(engine->queueDepth(), 0u);
    EXPECT_EQ(engine->pump(6, 1), 1u);
    EXPECT_EQ(engine->queueDepth(), 1u);
    EXPECT_EQ(engine->pump(6, 50), 50u);
    EXPECT_EQ(engine->queueDepth(), 1u) << "once per latch";
    // The queue entry carries the notification flag combined with the channel number, 6.
    EXPECT_EQ(nKZKAL100_memoryRead32(mapped + board::interruptBlock::kQueue), board::interruptBlock::kNotificationEntry | 6);
    s->controller.disableNotification();
    // The count, 150, is already past 120, yet nothing is queued while the notification is
    // disabled.
    s->controller.setNotificationPosition(120, status);
    EXPECT_EQ(engine->queueDepth(), 0u) << "reached, but not enabled";
    s->controller.stop(status);
    EXPECT_EQ(status.code, 0);
}

// A mutex the kernel refuses fails the construction with -52000; nothing else is left behind.
TEST_F(Streams, ConstructionReportsARefusedMutex) {
    // The refusal lasts for this object's scope and covers both constructions below.
    kal::sim::FailKernelCall refuse("createMutex");
    tStatus status;
    arm::MemorySpaceAccess::Accessor block{base + bar0::kDmaChannels, 0x200};
    QuolinDMAStreamController::tChannelMap map(&block);
    {
        QuolinDMAStreamController controller(base, &map, nullptr, 0, status);
        EXPECT_EQ(status.code, nKZAPALS100::kStatusMemoryFull);
    }
    tStatus wide;
    // The size argument, 1 << 32, is one past the 32-bit range and is reported as a value
    // conflict. The controller still takes index 0 from the channel block at the base of the
    // channel region.
    QuolinDMAStreamController controller(base, &map, nullptr, uint64_t{1} << 32, wide);
    EXPECT_EQ(wide.code, nKZAPALS100::kStatusValueConflict);
    EXPECT_EQ(controller.index(), 0u) << "channel 0";
}

// The board interrupts through the stand-in's sink on the interrupt thread: legacy on each rise
// of its line, MSI once per message; nothing after the function is unplugged.
TEST_F(Streams, BoardInterruptsReachTheReservedCallback) {
    // The count is the number of callbacks. The flag starts true, and any callback that runs
    // outside interrupt context clears it.
    struct Seen {
        std::atomic<int> calls{0};
        std::atomic<bool> inInterruptContext{true};
    } seen;
    nKZKAL1400_tInterruptCallback callback{[](uint32_t, void* device) -> int32_t {
                                               auto* s = static_cast<Seen*>(device);
                                               if (!kal::sim::inInterruptContext()) s->inInterruptContext = false;
                                               ++s->calls;
                                               return 1;
                                           },
                                           &seen};
    const uint32_t line = function_->record.interrupt;
    ASSERT_EQ(nKZKAL1400_reserveInterrupt(line, &callback, "bridge", 0), 0);
    // The interrupts awaited for as long as only a lost one takes.
    auto waitFor = [&](int calls) {
        for (uint32_t i = 0; i < kal::sim::kHangLimitMs && seen.calls.load() < calls; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return seen.calls.load();
    };
    // The first entry is queued while the block is disabled. Enabling it and queueing a second
    // entry makes one rise of the legacy line, hence a single call.
    engine->queue(0x10000001);
    nKZKAL100_memoryWrite32(mapped + board::interruptBlock::kControl, board::interruptBlock::kEnabled);
    engine->queue(0x10000002);
    EXPECT_EQ(waitFor(1), 1) << "one rise of the line";
    // Once MSI is granted, each queued entry sends its own message: two more calls, three in all.
    board_.platform().msiGranted = true;
    engine->queue(0x10000003);
    engine->queue(0x10000004);
    EXPECT_EQ(waitFor(3), 3) << "one message each";
    EXPECT_TRUE(seen.inInterruptContext.load());
    // The line is given up with the same callback object that reserved it.
    nKZKAL100_relinquishInterrupt(line, &callback);
}

}  // namespace
}  // namespace bridgedma
