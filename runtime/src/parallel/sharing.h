// SPDX-License-Identifier: MIT
// How many threads a job is shared among: fixed rules of the job's size
// and of the machine's load, with no state, so that a job runs the same
// way every time on the same machine and a forked child decides as its
// parent would.
//
// Two kinds of job ask for threads:
// - a layer of firing: one thread per kLayerProductsPerThread products
//   (multiply-adds: the layer's weights times the samples fired at once),
//   up to every worker, and never more than its fair share of the idle
//   CPUs (MachineRoom::FairShare). Below kLayerSharedFrom products a
//   layer runs on its caller alone: the kernel fires such a layer in about
//   the time it takes to hand out its parts and gather them, so that
//   sharing it costs CPU and gains no time. The threshold assumes workers
//   that stay awake between the layers of a fire and between fires (the
//   pool's workers look for the next job for a while before they sleep,
//   parallel.cpp): a worker woken from sleep for every layer made a
//   512 x 512 layer slower on two threads than on one (docs/benchmarks.md,
//   "Sharing a layer" and "Threads that stay awake").
// - a bulk job (converting numbers and touching a new model's pages while
//   opening, firing a batch of samples row by row): every idle CPU, or none
//   when fewer than kBulkSharedFromIdle CPUs are idle (half the workers, in
//   a pool of fewer than twice that). Such jobs are rare or long, so taking
//   the idle CPUs costs other programs little for what it gains, while a
//   share too small to pay for waking the workers is better not taken.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace korvid2::detail {

// A layer gets one thread per 2^17 products (for one sample, 1 MiB of
// weights in double), shared from 2^18 products on: a 256 x 256 layer of
// one sample runs alone, a 512 x 512 one on two threads, 1024 x 1024 on
// eight and 2048 x 2048 on 32 (as many as there are).
inline constexpr std::size_t kLayerProductsPerThread = std::size_t{1} << 17;
inline constexpr std::size_t kLayerSharedFrom = 2 * kLayerProductsPerThread;
// A bulk job is shared once this many CPUs are idle.
inline constexpr unsigned kBulkSharedFromIdle = 4;

// The machine's idle CPUs as this process sees them: the CPUs it may run
// on less the tasks running besides the caller and this process's own
// awake workers (`other_tasks`). Every other running task may be a program
// like this one that sees the same idle CPUs and would take them too.
struct MachineRoom {
    unsigned idle_cpus = 0;
    unsigned other_tasks = 0;
    // The idle CPUs this program may take without crowding out the others
    // that may want them: idle_cpus / (1 + other_tasks).
    unsigned FairShare() const { return idle_cpus / (1 + other_tasks); }
};

// The room for a text of /proc/loadavg ("0.50 0.40 0.30 RUNNING/TOTAL
// LAST"; the running count includes the caller and `own_awake`, this
// process's workers not asleep, which are no other program's), for a
// process that may run on `cpus` CPUs; none if the text does not read as
// such.
std::optional<MachineRoom> RoomFromLoad(std::string_view loadavg, unsigned cpus, unsigned own_awake);

// Threads for a layer of `products` products, the caller among them: from
// 1 up to `workers`, the rule above.
unsigned ThreadsForLayer(std::size_t products, unsigned workers, const MachineRoom& room);

// Threads for a bulk job, the caller among them: the rule above.
unsigned ThreadsForBulkJob(unsigned workers, const MachineRoom& room);

}  // namespace korvid2::detail
