// SPDX-License-Identifier: MIT
// The bytes a parser reads: a text held whole in memory, or one read
// through a ByteReader (a file, with pread) a bounded window at a time, so
// that a large file never takes its own size of memory and a file
// truncated by another process while it is read gives an error instead of
// a crash.
//
// Offsets are from the start of the text (after Skip). The parser asks for
// the bytes from an offset on (View); the window then slides there. Long
// runs are read a block at a time, by threads that each read their own
// stretch of it (Block, or ReadInto into a buffer of their own), so no
// window is shared.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string_view>

namespace korvid2::detail {

// Where the bytes of a text that is not held in memory come from.
class ByteReader {
public:
    virtual ~ByteReader() = default;
    // Reads up to `count` bytes from offset `at` into `out`, as pread does:
    // how many it read (fewer than asked is no error; 0 at the end), or -1
    // with errno set. Called from several threads at once.
    virtual long ReadAt(std::size_t at, char* out, std::size_t count) const = 0;
};

// The bytes of an open file, which stays the caller's.
class FileReader final : public ByteReader {
public:
    explicit FileReader(int fd) : fd_(fd) {}
    long ReadAt(std::size_t at, char* out, std::size_t count) const override;

private:
    int fd_;
};

// How much a source reads at a time.
struct ReadSizes {
    // The window the parser's views come from.
    std::size_t window = std::size_t{64} << 10;
    // A block of a long run of numbers, read and converted by all threads
    // at once; what a run costs in memory beside its numbers.
    std::size_t block = std::size_t{2} << 20;
};

class TextSource {
public:
    // The whole of `text`; every view is of the text itself.
    explicit TextSource(std::string_view text);
    // The first `size` bytes that `reader` (which must outlive the source)
    // gives, read `sizes` at a time (each at least 1 byte).
    TextSource(const ByteReader& reader, std::size_t size, ReadSizes sizes = {});
    ~TextSource();
    TextSource(const TextSource&) = delete;
    TextSource& operator=(const TextSource&) = delete;

    // The text's size: what the file had when it was opened, less what was
    // skipped; when a read came up short, where the text was found to end.
    std::size_t Size() const { return size_; }
    // Leaves out the first `bytes` (a byte-order mark); offsets start after them.
    void Skip(std::size_t bytes);

    // The bytes from `at` on, at least `want` of them where the text has
    // them, and often more; empty at the end. Valid until the next View.
    // Not for use while threads call ReadInto.
    std::string_view View(std::size_t at, std::size_t want = 1) {
        if (at >= window_begin_ && at - window_begin_ + want <= window_size_) {
            return {window_ + (at - window_begin_), window_size_ - (at - window_begin_)};
        }
        return Refill(at, want);
    }

    // The text itself when it is held whole in memory, else null.
    const char* Memory() const { return memory_; }
    // What the source reads at a time (ReadSizes).
    std::size_t WindowSize() const { return window_capacity_; }
    std::size_t BlockSize() const { return block_size_; }

    // Copies [at, at + count) of the text, clipped at its end, to `out` and
    // returns how many bytes that was: fewer only when the file has
    // shrunk or cannot be read, which Failed() then tells. Safe to call
    // from several threads at once.
    std::size_t ReadInto(std::size_t at, char* out, std::size_t count) const;

    // Whether a read came up short (the file shrank while it was read) or
    // failed; what was read is then not the file, and no result of it counts.
    bool Failed() const { return failed_.load(std::memory_order_relaxed); }
    // The errno of a failed read, or 0 when the file merely shrank.
    int SystemError() const { return system_error_.load(std::memory_order_relaxed); }

    // [at, at + bytes) of the text, clipped at its end, in one piece: the
    // text itself when it is held in memory, else a buffer the source keeps
    // for every block, read by all threads at once. Empty when a read came
    // up short. Valid until the next Block. For the long stretches a parser
    // converts a block at a time (number_block.cpp, fann_connections.cpp),
    // so that a stretch of any length costs one block of memory.
    std::string_view Block(std::size_t at, std::size_t bytes);

    // The first `bytes` of the text (clipped at its end) in one piece, read
    // into a buffer that grows with each larger call, unless the text is held
    // in memory already: for a parser that reads a part of a file whole.
    // Empty when a read came up short. Valid until a larger Prefix.
    std::string_view Prefix(std::size_t bytes);

    // Room that the source keeps for all the text's long runs, so that
    // reading a file allocates it once: for `count` numbers of the parts
    // of a run's blocks that cannot go straight into place
    // (number_block.cpp). Pages are touched only as they are written.
    // Valid until a larger call; throws std::bad_alloc.
    double* RunNumbers(std::size_t count);

private:
    std::string_view Refill(std::size_t at, std::size_t want);

    const char* memory_ = nullptr;  // the text held whole, or null
    const ByteReader* reader_ = nullptr;
    std::size_t origin_ = 0;  // bytes skipped
    std::size_t size_ = 0;
    std::size_t window_capacity_ = 0;
    std::size_t block_size_ = 0;
    // The window: [window_begin_, window_begin_ + window_size_) of the text at window_.
    const char* window_ = nullptr;
    std::size_t window_begin_ = 0;
    std::size_t window_size_ = 0;
    std::unique_ptr<char[]> buffer_;
    std::size_t buffer_size_ = 0;
    std::unique_ptr<char[]> block_;  // the buffer of Block
    std::size_t block_capacity_ = 0;
    std::unique_ptr<double[]> run_numbers_;
    std::size_t run_numbers_capacity_ = 0;
    std::unique_ptr<char[]> held_bytes_;  // what Prefix read
    std::size_t held_ = 0;
    mutable std::atomic<bool> failed_{false};
    mutable std::atomic<int> system_error_{0};
};

}  // namespace korvid2::detail
