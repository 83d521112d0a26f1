// SPDX-License-Identifier: MIT
#include "io/text_source.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "parallel/parallel.h"

namespace korvid2::detail {

long FileReader::ReadAt(std::size_t at, char* out, std::size_t count) const {
    return ::pread(fd_, out, count, static_cast<off_t>(at));
}

TextSource::TextSource(std::string_view text)
    : memory_(text.data()), size_(text.size()), block_size_(ReadSizes{}.block), window_(text.data()),
      window_size_(text.size()) {}

TextSource::TextSource(const ByteReader& reader, std::size_t size, ReadSizes sizes)
    : reader_(&reader),
      size_(size),
      window_capacity_(std::max<std::size_t>(sizes.window, 1)),
      block_size_(std::max<std::size_t>(sizes.block, 1)) {}

TextSource::~TextSource() = default;

void TextSource::Skip(std::size_t bytes) {
    bytes = std::min(bytes, size_);
    origin_ += bytes;
    size_ -= bytes;
    if (memory_ != nullptr) {
        memory_ += bytes;
        window_ = memory_;
        window_size_ = size_;
    } else {
        window_size_ = 0;
    }
}

std::size_t TextSource::ReadInto(std::size_t at, char* out, std::size_t count) const {
    if (at >= size_) return 0;
    count = std::min(count, size_ - at);
    if (memory_ != nullptr) {
        std::memcpy(out, memory_ + at, count);
        return count;
    }
    std::size_t got = 0;
    while (got < count) {
        const long n = reader_->ReadAt(origin_ + at + got, out + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) system_error_.store(errno, std::memory_order_relaxed);
        if (n <= 0) break;  // an error, or the file ends sooner than it did
        got += static_cast<std::size_t>(n);
    }
    if (got < count) failed_.store(true, std::memory_order_relaxed);
    return got;
}

std::string_view TextSource::Refill(std::size_t at, std::size_t want) {
    if (at >= size_) return {};
    if (memory_ != nullptr) return {memory_ + at, size_ - at};
    // The first read is small: a file that is not a network is refused
    // from its first bytes without a whole window's memory.
    constexpr std::size_t kFirstRead = 1024;
    const std::size_t window = buffer_size_ == 0 ? std::min(window_capacity_, kFirstRead) : window_capacity_;
    const std::size_t count = std::min(std::max(want, window), size_ - at);
    if (buffer_size_ < count) {
        buffer_.reset();
        buffer_.reset(new char[count]);
        buffer_size_ = count;
    }
    const std::size_t got = ReadInto(at, buffer_.get(), count);
    // A short read: the text ends where the file was found to end (and
    // Failed() says the result does not count).
    if (got < count) size_ = at + got;
    window_ = buffer_.get();
    window_begin_ = at;
    window_size_ = got;
    return {window_, got};
}

std::string_view TextSource::Block(std::size_t at, std::size_t bytes) {
    if (at >= size_) return {};
    bytes = std::min(bytes, size_ - at);
    if (memory_ != nullptr) return {memory_ + at, bytes};
    if (block_capacity_ < bytes) {
        block_.reset();
        block_.reset(new char[bytes]);
        block_capacity_ = bytes;
    }
    // A stretch of the block per thread (of 256 KiB at least, below which
    // waking a thread costs more than the copy it takes over).
    constexpr std::size_t kStretch = std::size_t{256} << 10;
    const std::size_t parts = std::clamp<std::size_t>(bytes / kStretch, 1, WorkerCount());
    std::atomic<bool> short_read{false};
    char* const buffer = block_.get();
    RunInParallel(parts, [&](std::size_t k) {
        const std::size_t from = bytes * k / parts;
        const std::size_t to = bytes * (k + 1) / parts;
        if (ReadInto(at + from, buffer + from, to - from) < to - from) short_read.store(true, std::memory_order_relaxed);
    });
    // A short read leaves a stretch unread: nothing of the block counts.
    if (short_read.load(std::memory_order_relaxed)) return {};
    return {buffer, bytes};
}

namespace {

// Storage of at least `wanted` elements, kept while it is large enough;
// the elements are left uninitialised, so that untouched pages cost nothing.
template <class T>
T* KeptRoom(std::unique_ptr<T[]>& storage, std::size_t& capacity, std::size_t wanted) {
    if (capacity < wanted) {
        storage.reset();
        storage.reset(new T[wanted]);
        capacity = wanted;
    }
    return storage.get();
}

}  // namespace

double* TextSource::RunNumbers(std::size_t count) { return KeptRoom(run_numbers_, run_numbers_capacity_, count); }

std::string_view TextSource::Prefix(std::size_t bytes) {
    bytes = std::min(bytes, size_);
    if (memory_ != nullptr) return {memory_, bytes};
    if (bytes > held_) {
        std::unique_ptr<char[]> larger(new char[bytes]);
        if (held_ != 0) std::memcpy(larger.get(), held_bytes_.get(), held_);
        held_bytes_ = std::move(larger);
        // Read by all threads, a part each (of a MiB at least), so that the
        // page faults of the fresh buffer are shared out too.
        constexpr std::size_t kPart = std::size_t{1} << 20;
        const std::size_t from = held_;
        const std::size_t count = bytes - from;
        const std::size_t parts = std::clamp<std::size_t>(count / kPart, 1, WorkerCount());
        RunInParallel(parts, [&](std::size_t k) {
            const std::size_t begin = from + count * k / parts;
            const std::size_t end = from + count * (k + 1) / parts;
            ReadInto(begin, held_bytes_.get() + begin, end - begin);
        });
        held_ = bytes;
    }
    // A short read leaves a part unread: nothing of it counts (Failed()).
    if (Failed()) return {};
    return {held_bytes_.get(), bytes};
}

}  // namespace korvid2::detail
