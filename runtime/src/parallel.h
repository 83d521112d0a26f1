// Running a few independent tasks at once on short-lived threads, for the
// two jobs of opening a large network that are worth it: reading the file
// and converting its numbers.
#pragma once

#include <cstddef>
#include <functional>

namespace korvid2::detail {

// How many threads a parallel job should use (at most 8, at least 1).
unsigned WorkerCount();

// Runs task(0) .. task(count - 1), each once, on up to `count` threads
// (the calling thread among them) and returns when all are done. Where no
// thread can be started, the tasks run on the calling thread. A task must
// not throw.
void RunInParallel(std::size_t count, const std::function<void(std::size_t)>& task);

}  // namespace korvid2::detail
