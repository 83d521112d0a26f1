// Reading a network file from a host path: one read into one buffer, then
// the same parse as for text in memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include "korvid2.h"
#include "formats.h"
#include "korvid2/reader.h"
#include "parallel.h"

namespace korvid2 {
namespace {

// No network within the size caps needs a file this large, comments and
// all; refusing it early keeps a stray huge file from exhausting memory.
constexpr std::size_t kMaxFileSize = std::size_t{4} << 30;

ReadError FileError(std::int16_t code, const char* message, int system_error = 0) {
    return ReadError{code, 0, 0, message, system_error};
}

ReadError OpenError(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ELOOP: return FileError(KORVID2_E_NOT_FOUND, "file not found", error);
        case ENAMETOOLONG: return FileError(KORVID2_E_BAD_NAME, "file name too long", error);
        case ENOMEM: return FileError(KORVID2_E_NO_MEMORY, "out of memory", error);
        default: return FileError(KORVID2_E_UNREADABLE, "file cannot be read", error);
    }
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { if (fd_ >= 0) ::close(fd_); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// Large files are read by several threads, each its own part: copying
// out of the page cache is the slow part of reading, and it shares well.
constexpr std::size_t kParallelReadMinimum = std::size_t{8} << 20;

// The outcome of a read: done, or why not (the errno of a failed read,
// 0 when the file ended early because it shrank meanwhile).
struct ReadOutcome {
    bool ok = true;
    int error = 0;
};

ReadOutcome ReadAt(int fd, char* buffer, std::size_t size, std::size_t offset) {
    while (size > 0) {
        const ssize_t got = ::pread(fd, buffer, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {false, errno};
        if (got == 0) return {false, 0};
        buffer += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::size_t>(got);
    }
    return {};
}

ReadOutcome ReadInParallel(int fd, char* buffer, std::size_t size) {
    const std::size_t parts = detail::WorkerCount();
    const std::size_t part = (size + parts - 1) / parts;
    std::vector<ReadOutcome> outcomes(parts);
    detail::RunInParallel(parts, [&](std::size_t k) {
        const std::size_t begin = std::min(size, k * part);
        const std::size_t end = std::min(size, begin + part);
        outcomes[k] = ReadAt(fd, buffer + begin, end - begin, begin);
    });
    const auto failed = std::find_if(outcomes.begin(), outcomes.end(), [](ReadOutcome o) { return !o.ok; });
    return failed == outcomes.end() ? ReadOutcome{} : *failed;
}

// Reads the whole file, `expected` bytes by its size, and whatever it
// has grown by since. Returns false on a read error (its errno in
// `error`) or beyond kMaxFileSize.
bool ReadAll(int fd, std::size_t expected, std::unique_ptr<char[]>& buffer, std::size_t& size, bool& too_big,
             int& error) {
    std::size_t capacity = expected + 1;  // one spare byte shows whether the file grew
    buffer.reset(new char[capacity]);
    size = 0;
    if (expected >= kParallelReadMinimum) {
        const ReadOutcome outcome = ReadInParallel(fd, buffer.get(), expected);
        error = outcome.error;
        if (!outcome.ok) return false;
        size = expected;
    }
    for (;;) {
        if (size == capacity) {
            if (capacity > kMaxFileSize) {
                too_big = true;
                return false;
            }
            std::unique_ptr<char[]> bigger(new char[capacity * 2]);
            std::copy(buffer.get(), buffer.get() + size, bigger.get());
            buffer = std::move(bigger);
            capacity *= 2;
        }
        const ssize_t got = ::pread(fd, buffer.get() + size, capacity - size, static_cast<off_t>(size));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = errno;
            return false;
        }
        if (got == 0) {
            too_big = size > kMaxFileSize;
            return !too_big;
        }
        size += static_cast<std::size_t>(got);
    }
}

// The first bytes of the file, up to `capacity`; false on a read error,
// with errno set.
bool ReadHead(int fd, char* head, std::size_t capacity, std::size_t& size) {
    size = 0;
    while (size < capacity) {
        const ssize_t got = ::pread(fd, head + size, capacity - size, static_cast<off_t>(size));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        size += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

ReadResult ReadNetworkFile(const std::filesystem::path& host_path) {
    try {
        // Non-blocking, so that a FIFO in place of a file cannot hang the open.
        FileDescriptor file(::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (file.Get() < 0) return OpenError(errno);
        struct stat info {};
        if (::fstat(file.Get(), &info) != 0) return FileError(KORVID2_E_UNREADABLE, "file cannot be read", errno);
        if (S_ISDIR(info.st_mode)) return FileError(KORVID2_E_IS_DIRECTORY, "the name is a directory");
        if (!S_ISREG(info.st_mode)) return FileError(KORVID2_E_UNREADABLE, "not a regular file");
        const auto expected = static_cast<std::size_t>(info.st_size);
        if (expected > kMaxFileSize) return FileError(KORVID2_E_TOO_BIG, "file too large");
        // A file that does not begin as a network does is refused from its
        // first bytes, so that a large file of another kind is never read.
        char head[64];  // longer than any format's first word
        std::size_t head_size = 0;
        if (!ReadHead(file.Get(), head, sizeof head, head_size)) {
            return FileError(KORVID2_E_UNREADABLE, "file cannot be read", errno);
        }
        if (detail::FormatOf(std::string_view(head, head_size)) == nullptr) {
            return ReadNetwork(std::string_view(head, head_size));
        }
        std::unique_ptr<char[]> buffer;
        std::size_t size = 0;
        bool too_big = false;
        int error = 0;
        if (!ReadAll(file.Get(), expected, buffer, size, too_big, error)) {
            if (too_big) return FileError(KORVID2_E_TOO_BIG, "file too large");
            return FileError(KORVID2_E_UNREADABLE, "file cannot be read", error);
        }
        return ReadNetwork(std::string_view(buffer.get(), size));
    } catch (const std::bad_alloc&) {
        return FileError(KORVID2_E_NO_MEMORY, "out of memory");
    }
}

}  // namespace korvid2
