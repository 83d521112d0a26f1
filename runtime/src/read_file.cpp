// SPDX-License-Identifier: MIT
// Reading a network file from a host path. Only the size fstat reports at
// the open is read, so a file that keeps growing is read as it was.
//
// Small files are read with one read into a buffer of their size: open,
// fstat, read, close. Larger ones are mapped and parsed straight from the
// mapping, so that the text never takes anonymous memory beside the
// model (only the pages the parser reaches are read from the page cache)
// and a file that goes wrong early is refused without the rest being read.
// The price of a mapping: a file truncated by another process while the
// parser is still reading it ends the program with SIGBUS, as it would any
// program reading a mapped file. Replacing a file by renaming a new one
// over it, as editors and careful writers do, is safe.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

#include "korvid2.h"
#include "korvid2/reader.h"

namespace korvid2 {
namespace {

// No network within the size caps needs a file this large, comments and
// all; refusing it early keeps a stray huge file from exhausting memory.
constexpr std::size_t kMaxFileSize = std::size_t{4} << 30;
// From this size on a file is mapped rather than read into a buffer.
constexpr std::size_t kMapMinimum = std::size_t{1} << 20;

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

class Mapping {
public:
    Mapping(int fd, std::size_t size)
        : data_(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0)), size_(size) {}
    ~Mapping() { if (Ok()) ::munmap(data_, size_); }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    bool Ok() const { return data_ != MAP_FAILED; }
    std::string_view Text() const { return {static_cast<const char*>(data_), size_}; }

private:
    void* data_;
    std::size_t size_;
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

ReadResult ReadIntoBuffer(int fd, std::size_t size) {
    std::unique_ptr<char[]> buffer(new char[size]);
    std::size_t got = 0;
    if (!ReadUpTo(fd, buffer.get(), size, got)) return FileError(KORVID2_E_UNREADABLE, "file cannot be read", errno);
    return ReadNetwork(std::string_view(buffer.get(), got));
}

}  // namespace

ReadResult ReadNetworkFile(const std::filesystem::path& host_path, FileIdentity* identity) {
    try {
        // Non-blocking, so that a FIFO in place of a file cannot hang the open.
        FileDescriptor file(::open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (file.Get() < 0) return OpenError(errno);
        struct stat info {};
        if (::fstat(file.Get(), &info) != 0) return FileError(KORVID2_E_UNREADABLE, "file cannot be read", errno);
        if (S_ISDIR(info.st_mode)) return FileError(KORVID2_E_IS_DIRECTORY, "the name is a directory");
        if (!S_ISREG(info.st_mode)) return FileError(KORVID2_E_UNREADABLE, "not a regular file");
        if (identity != nullptr) *identity = IdentityOf(info);
        const auto size = static_cast<std::size_t>(info.st_size);
        if (size > kMaxFileSize) return FileError(KORVID2_E_TOO_BIG, "file too large");
        if (size < kMapMinimum) return ReadIntoBuffer(file.Get(), size);
        const Mapping mapping(file.Get(), size);
        // A file system that cannot map files is read the plain way.
        if (!mapping.Ok()) return ReadIntoBuffer(file.Get(), size);
        return ReadNetwork(mapping.Text());
    } catch (const std::bad_alloc&) {
        return FileError(KORVID2_E_NO_MEMORY, "out of memory");
    }
}

}  // namespace korvid2
