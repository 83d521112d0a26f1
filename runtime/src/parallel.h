// SPDX-License-Identifier: MIT
// Sharing work among threads: a pool of parked workers that firing (the
// dense kernel) and opening (converting long runs of numbers) hand parts
// of a job to. The workers are started on the first job that wants them
// and then sleep in the kernel between jobs, so an idle pool costs no CPU.
//
// Threads used, the calling thread among them: the environment variable
// KORVID2_THREADS when it holds a whole number from 1 up (1: no worker
// threads at all; larger values are capped at kMaxThreads), else the
// number of CPUs this process may run on (sched_getaffinity, so taskset
// is honoured), at most kDefaultMaxThreads. Read once, when first needed.
#pragma once

#include <atomic>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace korvid2::detail {

inline constexpr unsigned kDefaultMaxThreads = 8;
inline constexpr unsigned kMaxThreads = 64;

// The rule above, apart from the process: `setting` is the variable's
// value (null when unset), `cpus` the size of the affinity mask.
unsigned ThreadCountFor(const char* setting, unsigned cpus);

// Threads a job may use, the caller among them; at least 1.
unsigned WorkerCount();

// A reference to a callable taking a part number; it does not own the
// callable, which must outlive the call it is passed to.
class PartTask {
public:
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, PartTask>>>
    PartTask(F& f) : object_(&f), call_([](void* o, std::size_t part) { (*static_cast<F*>(o))(part); }) {}

    void operator()(std::size_t part) const { call_(object_, part); }

private:
    void* object_;
    void (*call_)(void*, std::size_t);
};

// What sharing one kind of job out has gained lately, so that it is shared
// only where that measurably helps. After each shared job the pool
// estimates the time one thread would have taken (the caller's own parts,
// timed, scaled to all parts) and compares it with the time the job took;
// while the gain stays below kWorthwhileGain (a busy machine, whose other
// programs keep the workers from running, or a job too small for waking
// them to pay), jobs of that kind run on their caller alone, with one
// shared job now and then (after 16 jobs, then 32, ... up to 1024) to see
// whether sharing pays again. Safe to use from many threads; a static of
// each kind of job lives for the process.
class Sharing {
public:
    static constexpr double kWorthwhileGain = 1.2;

    // Whether the next job of this kind should be shared out.
    bool ShouldShare();
    // What a shared job gained: one-thread estimate over the time it took.
    void Record(double gain);

private:
    std::atomic<int> skip_{0};       // jobs still to run alone
    std::atomic<int> backoff_{0};    // the length of the last such run
    std::atomic<double> average_{2.0};
};

// Runs task(0) .. task(count - 1), each exactly once, and returns when all
// are done. The calling thread takes parts itself while workers take the
// others; parts are handed out in increasing order. When the pool is busy with
// another caller's job, cannot be started, or threading is off, or when
// `sharing` says sharing this kind of job does not pay, all parts run on
// the calling thread, in order. A task must not throw.
void RunInParallel(std::size_t count, PartTask task, Sharing* sharing = nullptr);

template <class F>
void RunInParallel(std::size_t count, F&& task, Sharing* sharing = nullptr) {
    RunInParallel(count, PartTask(task), sharing);
}

}  // namespace korvid2::detail
