// SPDX-License-Identifier: MIT
#include "io/text_blocks.h"

#include <algorithm>
#include <atomic>

#include "parallel/parallel.h"

namespace korvid2::detail {

std::string_view TextBlocks::Read(std::size_t at, std::size_t bytes) {
    const std::size_t size = source_.Size();
    if (at >= size) return {};
    bytes = std::min(bytes, size - at);
    if (source_.Memory() != nullptr) return {source_.Memory() + at, bytes};
    if (capacity_ < bytes) {
        buffer_.reset();
        buffer_.reset(new char[bytes]);
        capacity_ = bytes;
    }
    // A stretch of the block per thread (of 256 KiB at least, below which
    // waking a thread costs more than the copy it takes over).
    constexpr std::size_t kStretch = std::size_t{256} << 10;
    const std::size_t parts = std::clamp<std::size_t>(bytes / kStretch, 1, WorkerCount());
    std::atomic<bool> short_read{false};
    char* const buffer = buffer_.get();
    RunInParallel(parts, [&](std::size_t k) {
        const std::size_t from = bytes * k / parts;
        const std::size_t to = bytes * (k + 1) / parts;
        if (source_.ReadInto(at + from, buffer + from, to - from) < to - from) {
            short_read.store(true, std::memory_order_relaxed);
        }
    });
    // A short read leaves a stretch unread: nothing of the block counts.
    if (short_read.load(std::memory_order_relaxed)) return {};
    return {buffer, bytes};
}

}  // namespace korvid2::detail
