// SPDX-License-Identifier: MIT
// Sharing work among threads: a pool of parked workers that firing (the
// dense kernel, batches of samples) and opening (converting long runs of
// numbers) hand parts of a job to. The workers are started on the first job that wants them
// and then sleep in the kernel between jobs, so an idle pool costs no CPU.
//
// Threads used, the calling thread among them: the environment variable
// KORVID2_THREADS when it holds a whole number from 1 up (1: no worker
// threads at all; larger values are capped at kMaxThreads), else the
// number of CPUs this process may run on (sched_getaffinity, so taskset
// is honoured), at most kMaxThreads. Read once, when first needed. How
// many of them a job takes is the rule of sharing.h, from the job's size
// and the machine's load.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "korvid2/limits.h"
#include "parallel/sharing.h"

namespace korvid2::detail {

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

// Runs task(0) .. task(count - 1), each exactly once, and returns when all
// are done: on the calling thread and as many of the pool's workers as
// the job's rule gives (sharing.h), from the machine's room now (the
// running count of /proc/loadavg, looked at every 20 ms). The calling
// thread takes parts itself while the workers take the others, so a worker
// that wakes late costs nothing; parts are handed out in increasing order.
// When the pool is busy with another caller's job, cannot be started, or
// threading is off, and for a job of 2^24 parts or more, all parts run on
// the calling thread, in order. A task
// must not throw.
//
// RunInParallel is for bulk jobs (ThreadsForBulkJob); RunLayerInParallel
// for a layer of `products` multiply-adds (ThreadsForLayer).
void RunInParallel(std::size_t count, PartTask task);
void RunLayerInParallel(std::size_t count, PartTask task, std::size_t products);

// The same on at most `threads` threads, the caller among them, whatever
// the machine's load: what the two above do once their rule has given the
// count. However many workers are awake, no more than threads - 1 of them
// take part.
void RunOnAtMost(std::size_t count, PartTask task, unsigned threads);

template <class F>
void RunInParallel(std::size_t count, F&& task) {
    RunInParallel(count, PartTask(task));
}

template <class F>
void RunLayerInParallel(std::size_t count, F&& task, std::size_t products) {
    RunLayerInParallel(count, PartTask(task), products);
}

template <class F>
void RunOnAtMost(std::size_t count, F&& task, unsigned threads) {
    RunOnAtMost(count, PartTask(task), threads);
}

}  // namespace korvid2::detail
