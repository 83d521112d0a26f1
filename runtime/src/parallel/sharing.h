// SPDX-License-Identifier: MIT
// Whether, and among how many threads, to share out one kind of job: a
// choice made from timings of that kind of job itself, taken again and
// again while the program runs, since what pays changes when other
// programs start or stop.
//
// Each kind of job has steps, thread counts it may run with: one and all
// (Steps::AllOrOne), or one, two, four, ... and all (Steps::Halving). Per
// step it keeps the last few times per unit of work of jobs run that way
// (the first job of each step, cold caches and workers still starting, is
// left out) and judges the step by their median. More threads must pay
// for themselves: a step's cost is its time multiplied by kGainPerDoubling
// for every doubling of threads (Halving) or by kWorthwhileGain (AllOrOne,
// whose jobs are few, like touching a new model's pages); the cheapest
// step is used. So a layer that sharing speeds up by less than a fifth per
// doubling of threads, such as one bound by the memory bandwidth that
// eight programs share, runs on fewer threads or on its caller alone.
//
// Now and then two jobs run on a neighbouring step, to see whether it now
// does better (the first, whose workers may have slept for long and wake
// slowly, is left out): after 16 jobs, and, while the choice stays, after
// 32, 64, ... up to 1024; a look that did better is repeated at once, so
// that the step's median follows. A job that gets no room on the machine
// for its step (see RunInParallel) runs on fewer threads, see Fitting.
// Safe to use from many threads; one static per kind of job.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <span>

namespace korvid2::detail {

class Sharing {
public:
    enum class Steps { AllOrOne, Halving };

    static constexpr double kWorthwhileGain = 1.2;   // all threads against one (AllOrOne)
    static constexpr double kGainPerDoubling = 1.2;  // each doubling of threads (Halving)
    static constexpr std::size_t kMostSteps = 8;     // 1, 2, 4, ..., 64 threads
    static constexpr std::size_t kKept = 5;          // timings kept per step

    explicit Sharing(Steps steps = Steps::AllOrOne) : steps_(steps) {}

    bool Halves() const { return steps_ == Steps::Halving; }

    // The thread counts of `steps` for a pool of `most` threads, the
    // caller among them: fewest first, `most` last.
    static std::span<const unsigned> StepsFor(Steps steps, unsigned most, std::array<unsigned, kMostSteps>& out);

    // The step to use, given each step's time per unit of work (0: not
    // known). Steps whose time is not known are skipped; when none is
    // known, the last (all threads).
    static std::size_t Cheapest(Steps steps, std::span<const unsigned> threads, std::span<const double> seconds);

    // The threads a job asked to run on `threads` runs on when the machine
    // has room for `room` more than its caller: for Halving the largest
    // step that fits; for AllOrOne the room there is, or none when that is
    // room for fewer than half the workers (such a job counts as one on
    // all threads).
    unsigned Fitting(unsigned threads, unsigned room, unsigned most) const;

    // Threads the next job of this kind should use, from 1 (on its caller
    // alone) up to `most`, one of the steps. While another thread holds the
    // policy (or held it when this process was forked from it, so that it
    // stays held in this child), the step last chosen, and the job's time
    // is not recorded: a caller never waits for the policy.
    unsigned Threads(unsigned most);

    // A job of this kind ran on `threads` threads (as Fitting gave them)
    // and took this long per unit of work.
    void Record(unsigned threads, unsigned most, double seconds_per_unit);

private:
    struct Timings {
        std::array<double, kKept> kept{};  // the newest at `next - 1`
        std::size_t count = 0;             // timings kept
        std::size_t next = 0;
        int asked = 0;                     // jobs asked to run this way before it was timed
        bool seen = false;                 // the first job has run (and was left out)
        double Median() const;
    };

    std::size_t Step(unsigned threads, unsigned most) const;
    unsigned Decide(unsigned most);  // Threads, with the policy held
    std::size_t Choose(unsigned most) const;

    const Steps steps_;
    std::mutex lock_;                      // only ever tried, never waited for
    std::atomic<unsigned> last_threads_{1};  // what Threads last gave out
    std::array<Timings, kMostSteps> timings_{};
    std::size_t chosen_ = kMostSteps;  // the step in use; kMostSteps until every step is timed
    int countdown_ = 16;                // jobs until one runs on a neighbouring step
    int interval_ = 16;
    bool look_up_ = false;              // which neighbour is looked at next
    bool looking_ = false;              // a job on a neighbouring step is under way
    bool repeat_ = false;               // the next look goes the same way as the last
    std::size_t look_step_ = 0;         // the step looked at
    int look_jobs_ = 0;                 // jobs of the look still to hand out
    bool look_warmed_ = false;          // its first job has run (and was left out)
};

}  // namespace korvid2::detail
