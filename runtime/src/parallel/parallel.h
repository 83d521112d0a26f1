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
#include <optional>
#include <string_view>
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

// Room on the machine for more threads: the CPUs this process may run on
// less the tasks running besides the caller and this process's workers
// (others). Every running task
// may be a program like this one that would take the free CPUs too, so a
// layer's job takes no more than its share of them: free / (1 + others).
struct MachineRoom {
    unsigned free = 0;
    unsigned others = 0;
    unsigned Share() const { return free / (1 + others); }
};

// The room for a text of /proc/loadavg ("0.50 0.40 0.30 RUNNING/TOTAL
// LAST", the running count including the caller and `own_awake`, this
// process's workers not asleep, which are no other program's); none if it
// does not read as such.
std::optional<MachineRoom> RoomFromLoad(std::string_view loadavg, unsigned cpus, unsigned own_awake);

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
// are done. The calling thread takes parts itself while workers take the
// others; parts are handed out in increasing order. Only as many workers
// are woken as the machine has room for (MachineRoom, from the running
// count of /proc/loadavg, looked at every 20 ms). With `sharing`, the job
// uses the threads it asks for (sharing.h), or, where the room is short,
// fewer (Sharing::Fitting; a layer's job, Steps::Halving, within its
// share of the room), and the job's time is recorded for the threads it
// ran on; without, it uses all the room there is, or none when that is
// room for fewer than half the workers. When the pool is busy with another
// caller's job, cannot be started, or threading is off, all parts run on
// the calling thread, in order. `work` is the job's size in any unit the
// kind of job keeps to (weights, bytes), so that jobs of one kind but
// different sizes compare. A task must not throw.
void RunInParallel(std::size_t count, PartTask task, Sharing* sharing = nullptr, double work = 1.0);

template <class F>
void RunInParallel(std::size_t count, F&& task, Sharing* sharing = nullptr, double work = 1.0) {
    RunInParallel(count, PartTask(task), sharing, work);
}

}  // namespace korvid2::detail
