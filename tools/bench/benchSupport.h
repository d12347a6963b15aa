// What every benchmark program shares: timing with the reference interleaved, the goal lines, and
// the loops that callgrind counts.
//
// A program runs in one of two ways. Plain, each figure is timed in repetitions; where there is a
// reference, every repetition times the project and the reference one after the other (in turns,
// so that neither always runs first), and the figure is the median of the repetitions' ratios: a
// machine that slows down for a while slows both sides of the repetitions it touches alike. A
// repetition times a batch of calls of each subject, the batch grown first until the least of three
// timings of it lasts long enough to time: one disturbed timing cannot leave it short. Under
// valgrind (see callgrind.sh), each measured loop instead runs a fixed number of times between a
// zeroing of the counts and a dump under a label "NAME iterations=N" (and "per=N" where
// the figure is per unit of work): the script reads the label to divide.
//
// With --brief, each figure gets a few short repetitions only, each batch set from one timing (for
// CI, on the sanitizer build), which is the first repetition where every batch is one call: its
// goal lines say that they are not judged.
//
// A measured call returns false on a failed status: the program then prints an error for that
// figure instead of a number, goes on with the others and exits non-zero.
//
// The command line is one table for every program (-h or --help prints it); a word it refuses is
// named with the reason, exit status 2.
#pragma once

#include <valgrind/callgrind.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tools/commandLine/commandLine.h"

namespace bench {

inline bool underValgrind() { return RUNNING_ON_VALGRIND != 0; }

using Body = std::function<bool()>;

// The calling thread's processor time: what another process takes from the machine does not count.
// Operations that hand work to other threads (an interrupt, a deferred call) are timed on the wall.
enum class Clock { kThread, kWall };

inline double nowNs(Clock clock) {
    timespec t{};
    clock_gettime(clock == Clock::kThread ? CLOCK_THREAD_CPUTIME_ID : CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// The benchmark programs' command line, one table for all.
struct Options {
    bool brief = false;
};

inline const commandline::Row<Options> kOptionRows[] = {
    {"--brief", nullptr, nullptr, commandline::Given::kAtMostOnce,
     "a few short repetitions of each figure (figures not meaningful, no goal judged: for CI)",
     [](Options& options, const std::string&, commandline::Refusal&) { return options.brief = true; }},
    commandline::helpRow<Options>(),
};

class Runner {
public:
    Runner(int argc, char** argv, const char* program) : program_(program) {
        Options options;
        commandline::readOrExit(
            commandline::commandLine(
                program,
                "Times its figures, each against its reference where it has one (interleaved repetitions, the "
                "median of their ratios), and prints them with their goal lines; under valgrind "
                "(tools/bench/callgrind.sh) counts the measured loops' instructions instead. Exits 1 when a measured "
                "call failed or its output cannot be written. A word it refuses is named with the reason, and nothing is run then (exit status 2).",
                kOptionRows),
            argc, argv, options);
        brief_ = options.brief;
    }

    int exitCode() const { return failed_ ? 1 : 0; }

    // An error line in the output (which scripts/bench.sh repeats at its close) and on standard
    // error; the program then exits non-zero.
    void error(const std::string& text) {
        std::fprintf(stderr, "%s: error: %s\n", program_, text.c_str());
        std::printf("error: %s\n", text.c_str());
        failed_ = true;
    }

    // Nanoseconds per call of one operation, median of the repetitions; 0 when a call failed.
    double time(const char* figure, const Body& body, Clock clock = Clock::kThread) {
        return interleave(figure, {body}, clock).front();
    }

    // The median time per call of each subject, every repetition timing all of them in turns (the
    // first subject of one repetition is the last of the one before). All zero when a call failed.
    std::vector<double> interleave(const char* figure, const std::vector<Body>& subjects,
                                   Clock clock = Clock::kThread) {
        const size_t n = subjects.size();
        perCall_.assign(n, {});
        std::vector<uint64_t> batch(n, 1);
        // Each subject's batch grows until the least of several timings of it lasts long enough to
        // time. A disturbance (another thread's turn, an interrupt, the host's) only lengthens a
        // timing: taken alone, one disturbed timing would stop the growth early and leave the
        // clock's own cost in every repetition's figure.
        // In a brief run, where every subject's first timing, of one call, lasts long enough, those
        // timings were taken in the first repetition's order, and are that repetition: a call of
        // the judge on the driver's object lasts seconds there.
        std::vector<double> first(n, 0);
        bool firstKept = brief_;
        for (size_t s = 0; s < n; ++s) {
            while (batch[s] < kLargestBatch) {
                double least = 0;
                if (!leastTiming(subjects[s], batch[s], clock, least)) return failure(figure, n);
                first[s] = least;
                if (least >= batchNs(clock)) break;
                batch[s] *= 2;
            }
            firstKept = firstKept && batch[s] == 1;
        }
        if (firstKept) {
            for (size_t s = 0; s < n; ++s) perCall_[s].push_back(first[s]);
        }
        for (int rep = firstKept ? 1 : 0; rep < repetitions(); ++rep) {
            for (size_t k = 0; k < n; ++k) {
                const size_t s = (k + size_t(rep)) % n;
                double elapsed = 0;
                if (!run(subjects[s], batch[s], clock, elapsed)) return failure(figure, n);
                perCall_[s].push_back(elapsed / double(batch[s]));
            }
        }
        std::vector<double> medians(n);
        for (size_t s = 0; s < n; ++s) medians[s] = quantile(perCall_[s], 0.5);
        return medians;
    }

    // Of the last interleave: subject a's time over subject b's in each repetition, at quantile q
    // of the repetitions (0.5 the median); 0 when it failed or a repetition timed either at nothing.
    double ratio(size_t a, size_t b, double q = 0.5) const {
        if (a >= perCall_.size() || b >= perCall_.size() || perCall_[a].empty()) return 0;
        std::vector<double> ratios;
        for (size_t rep = 0; rep < perCall_[a].size(); ++rep) {
            if (perCall_[a][rep] <= 0 || perCall_[b][rep] <= 0) return 0;
            ratios.push_back(perCall_[a][rep] / perCall_[b][rep]);
        }
        return quantile(ratios, q);
    }
    // Of the last interleave: subject s's time per call at quantile q of the repetitions; 0 when it
    // failed.
    double timeAt(size_t s, double q) const { return s < perCall_.size() ? quantile(perCall_[s], q) : 0; }
    int repetitions() const { return brief_ ? 3 : 31; }

    // A ratio of the last interleave without a goal.
    void printRatio(const std::string& figure, size_t a, size_t b) const {
        std::printf("ratio: %s: %s, no goal\n", figure.c_str(), ratioText(a, b).c_str());
    }
    // Of the last interleave, without a goal: subject a's median time over b's less c's, the part of
    // b that a stands beside when c is a cost that a never pays. From the medians: the difference of
    // two times in one repetition is mostly the noise of both.
    void printRatioToDifference(const std::string& figure, size_t a, size_t b, size_t c) const {
        const double time = timeAt(a, 0.5);
        const double over = timeAt(b, 0.5) - timeAt(c, 0.5);
        if (time <= 0 || over <= 0) {
            std::printf("ratio: %s: not measured in this run, no goal\n", figure.c_str());
            return;
        }
        std::printf("ratio: %s: %.3f (%.1f ns over %.1f ns, medians of %d interleaved repetitions), no goal\n",
                    figure.c_str(), time / over, time, over, repetitions());
    }

    // How a goal line ends: a brief run judges none.
    const char* verdict(bool met) const { return brief_ ? " (not judged: brief run)" : met ? ", met" : ", missed"; }

    // A ratio of the last interleave against its goal, "met" when the median is at most (atMost)
    // or at least the goal. A figure not measured misses its goal, brief run or not, and fails the
    // program: a time of nothing is a fault of the measurement, never a figure.
    void ratioGoal(const char* figure, size_t a, size_t b, double goal, bool atMost) {
        const double median = ratio(a, b);
        if (median <= 0) {
            std::printf("goal: %s: not measured in this run, missed\n", figure);
            error(std::string(figure) + ": not measured; the goal is missed");
            return;
        }
        std::printf("goal: %s: ratio %s, goal %s %.2f%s\n", figure, ratioText(a, b).c_str(),
                    atMost ? "at most" : "at least", goal, verdict(atMost ? median <= goal : median >= goal));
    }

private:
    // The median over interleaved repetitions of subject a's time over subject b's, with the
    // quartiles beside it; "not measured" when the interleave failed.
    std::string ratioText(size_t a, size_t b) const {
        const double median = ratio(a, b);
        if (median <= 0) return "not measured in this run";
        char text[128];
        std::snprintf(text, sizeof text, "%.3f (quartiles %.3f-%.3f, %d interleaved repetitions)", median,
                      ratio(a, b, 0.25), ratio(a, b, 0.75), repetitions());
        return text;
    }

    // A batch lasts at least this long: long against the clock's own cost, short against the
    // interruptions of a loaded machine. On the wall clock, where each wake-up's latency varies
    // widely, a batch takes in enough of them for a steady mean.
    double batchNs(Clock clock) const { return brief_ ? 2e4 : clock == Clock::kWall ? 1e7 : 1e6; }

    static constexpr uint64_t kLargestBatch = uint64_t(1) << 30;
    // The timings of a batch that must all reach batchNs before it is taken. A brief run judges no
    // figure, and takes one: a call of the judge on the driver's object lasts seconds there.
    int batchTimings() const { return brief_ ? 1 : 3; }

    // The least of batchTimings() timings of `count` calls, or of fewer: the first below batchNs
    // settles that the batch is short.
    bool leastTiming(const Body& body, uint64_t count, Clock clock, double& least) const {
        for (int timing = 0; timing < batchTimings(); ++timing) {
            double elapsed = 0;
            if (!run(body, count, clock, elapsed)) return false;
            least = timing == 0 ? elapsed : std::min(least, elapsed);
            if (least < batchNs(clock)) break;
        }
        return true;
    }

    static bool run(const Body& body, uint64_t count, Clock clock, double& elapsed) {
        const double start = nowNs(clock);
        for (uint64_t i = 0; i < count; ++i)
            if (!body()) return false;
        elapsed = nowNs(clock) - start;
        return true;
    }

    static double quantile(std::vector<double> values, double q) {
        if (values.empty()) return 0;
        std::sort(values.begin(), values.end());
        return values[size_t(q * double(values.size() - 1) + 0.5)];
    }

    std::vector<double> failure(const char* figure, size_t n) {
        error(std::string(figure) + ": a call failed; no figure");
        perCall_.assign(n, {});
        return std::vector<double>(n, 0);
    }

public:
    bool brief() const { return brief_; }

private:
    const char* program_;
    bool brief_ = false;
    bool failed_ = false;
    std::vector<std::vector<double>> perCall_;  // per subject, ns per call in each repetition
};

// An instruction-count goal: counted only under callgrind, where the script prints the line.
inline void printCountGoal(const char* figure, const char* goal) {
    std::printf("goal: %s: %s, counted by tools/bench/callgrind.sh\n", figure, goal);
}

// Runs body `iterations` times between a zeroing of callgrind's counts and a dump under the label (NAME, or "NAME
// per=N" for a figure per unit). The body returns false on a failed status, which stops the program.
inline bool countInstructions(const std::string& label, uint32_t iterations, const Body& body) {
    if (!body()) {  // a warm-up call outside the count, as the timed loops have
        std::fprintf(stderr, "%s: a call failed\n", label.c_str());
        return false;
    }
    // Collection is on in every thread (callgrind.sh starts it so): a loop that hands work to the
    // stand-in's interrupt and deferred-call threads counts theirs too. Only what runs between the
    // zeroing and the dump is counted.
    CALLGRIND_ZERO_STATS;
    bool ok = true;
    for (uint32_t i = 0; i < iterations && ok; ++i) ok = body();
    const std::string dump = label + " iterations=" + std::to_string(iterations);
    CALLGRIND_DUMP_STATS_AT(dump.c_str());
    if (!ok) std::fprintf(stderr, "%s: a call failed\n", label.c_str());
    return ok;
}

}  // namespace bench
