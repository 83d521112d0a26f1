// SPDX-License-Identifier: MIT
// Reading a network file from a host path. Only the size fstat reports at
// the open is read, so a file that keeps growing is read as it was.
//
// A file larger than its reader takes is refused from fstat's size alone.
// Small files are read with one read: open, fstat, read, close; into a
// buffer each thread keeps for them (up to 64 KiB), or one of their size.
// Larger ones are read as the parser goes: a window at a time, long runs
// of numbers a bounded block at a time (see text_source.h), so that the
// text never takes its own size of memory beside the model and a file
// that goes wrong early is refused without the rest being read. Files are not mapped: a mapped file that
// another process truncates ends the program reading it with SIGBUS,
// while a read merely comes up short, which gives an error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "korvid2.h"
#include "korvid2/limits.h"
#include "korvid2/reader.h"
#include "io/read_source.h"

namespace korvid2 {
namespace {

// From this size on a file is read through a window rather than whole.
constexpr std::size_t kWindowedMinimum = std::size_t{1} << 20;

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

// Reads up to `size` bytes from the start; fewer if the file has shrunk
// meanwhile. False on a read error, with errno set.
bool ReadUpTo(int fd, char* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Files up to this size are read into a buffer that each thread keeps.
constexpr std::size_t kKeptBuffer = std::size_t{64} << 10;

// The buffer a small file is read into: the one the thread keeps for the
// next such read (so that a small network opened again and again, as the
// component does on its every run, allocates nothing for its text), or
// one of its own for a larger file, or while the kept one holds a text
// still being parsed.
class ReadBuffer {
public:
    explicit ReadBuffer(std::size_t size) {
        if (size <= kKeptBuffer && !kept_in_use_) {
            if (!kept_) kept_.reset(new char[kKeptBuffer]);
            kept_in_use_ = true;
            data_ = kept_.get();
        } else {
            own_.reset(new char[size]);
            data_ = own_.get();
        }
    }
    ~ReadBuffer() {
        if (data_ == kept_.get()) kept_in_use_ = false;
    }
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;
    char* Data() const { return data_; }

private:
    static thread_local std::unique_ptr<char[]> kept_;
    static thread_local bool kept_in_use_;
    std::unique_ptr<char[]> own_;
    char* data_ = nullptr;
};

thread_local std::unique_ptr<char[]> ReadBuffer::kept_;
thread_local bool ReadBuffer::kept_in_use_ = false;

ReadResult ReadIntoBuffer(int fd, std::size_t size) {
    const ReadBuffer read_buffer(size);
    char* const buffer = read_buffer.Data();
    std::size_t got = 0;
    if (!ReadUpTo(fd, buffer, size, got)) return FileError(KORVID2_E_UNREADABLE, "file cannot be read", errno);
    if (got < size) return FileError(KORVID2_E_UNREADABLE, detail::kFileChanged);
    return ReadNetwork(std::string_view(buffer, got));
}

ReadResult ReadOpenFile(int fd, std::size_t size) {
    if (size < kWindowedMinimum) return ReadIntoBuffer(fd, size);
    const detail::FileReader reader(fd);
    detail::TextSource source(reader, size);
    return detail::ReadFromSource(source);
}

}  // namespace

ReadResult ReadNetworkFile(const std::filesystem::path& host_path, ReadIdentity* identity) {
    return ReadNetworkFile(host_path.c_str(), identity);
}

ReadResult ReadNetworkFile(const char* host_path, ReadIdentity* identity) {
    try {
        // Non-blocking, so that a FIFO in place of a file cannot hang the open.
        FileDescriptor file(::open(host_path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (file.Get() < 0) return OpenError(errno);
        struct stat info {};
        if (::fstat(file.Get(), &info) != 0) return FileError(KORVID2_E_UNREADABLE, "file cannot be read", errno);
        if (S_ISDIR(info.st_mode)) return FileError(KORVID2_E_IS_DIRECTORY, "the name is a directory");
        if (!S_ISREG(info.st_mode)) return FileError(KORVID2_E_UNREADABLE, "not a regular file");
        if (identity != nullptr) *identity = {IdentityOf(info), {}};
        const auto size = static_cast<std::size_t>(info.st_size);
        if (size > kMaxFileSize) return FileError(KORVID2_E_TOO_BIG, "file too large");
        ReadResult read = ReadOpenFile(file.Get(), size);
        if (identity != nullptr && ::fstat(file.Get(), &info) == 0) identity->after = IdentityOf(info);
        return read;
    } catch (const std::bad_alloc&) {
        return FileError(KORVID2_E_NO_MEMORY, "out of memory");
    }
}

}  // namespace korvid2
