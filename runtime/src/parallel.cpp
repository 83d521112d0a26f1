#include "parallel.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace korvid2::detail {

unsigned WorkerCount() {
    // hardware_concurrency() reads a file on Linux: ask once.
    static const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    return count;
}

void RunInParallel(std::size_t count, const std::function<void(std::size_t)>& task) {
    std::vector<std::thread> workers;
    workers.reserve(count);  // so that only starting a thread can fail below
    std::size_t started = 1;
    try {
        for (; started < count; ++started) workers.emplace_back(task, started);
    } catch (const std::system_error&) {
        // No more threads to be had: the rest run here.
    } catch (const std::bad_alloc&) {
        // Nor memory for one more thread's state. The threads already
        // running must be joined, not left to end the process.
    }
    if (count > 0) task(0);
    for (std::size_t k = started; k < count; ++k) task(k);
    for (std::thread& worker : workers) worker.join();
}

}  // namespace korvid2::detail
