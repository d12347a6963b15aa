// Kernel threads of the stand-in, as tests see them.
#pragma once

#include <cstdint>

namespace kal::sim {

// Threads made by nKZKAL250_createNamedThread and not yet joined. Creation fails through
// FailKernelCall("createNamedThread") (kal/sim/faults.h).
int64_t liveThreads();
// Runs of code on the stand-in's own threads since the process started: each interrupt delivery
// and deferred call on their threads, and each kernel thread started. None: everything the
// process ran, it ran on its callers' threads.
uint64_t otherThreadRuns();
// Counts one such run: the stand-in's threads call it as they start a job or a thread.
void noteOtherThreadRun();

}  // namespace kal::sim
