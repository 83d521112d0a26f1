// SPDX-License-Identifier: MIT
#include "replacing_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace cli {

namespace {

// The signals that remove the temporary file before they end the program.
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kSignalCount = std::size(kCleanedSignals);

// As many links as the kernel follows in one path before it gives ELOOP.
constexpr int kMaxLinks = 40;

// The temporary file that exists now, for the handler; the tool replaces
// one file at a time.
std::atomic<const char*> g_temporary{nullptr};
struct sigaction g_previous[kSignalCount];

extern "C" void RemoveTemporaryAndEnd(int signal) {
    // Only async-signal-safe calls here.
    if (const char* path = g_temporary.load()) ::unlink(path);
    ::signal(signal, SIG_DFL);
    ::raise(signal);  // delivered when the handler returns: the usual end
}

// Holds the cleaned signals back while the temporary file and the handler
// that knows it change together; one that came meanwhile is delivered when
// they are consistent again.
class CleanedSignalsHeld {
public:
    CleanedSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : kCleanedSignals) sigaddset(&held, signal);
        ::pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    ~CleanedSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    CleanedSignalsHeld(const CleanedSignalsHeld&) = delete;
    CleanedSignalsHeld& operator=(const CleanedSignalsHeld&) = delete;

private:
    sigset_t before_;
};

void WatchTemporary(const char* path) {
    g_temporary.store(path);
    struct sigaction action {};
    action.sa_handler = RemoveTemporaryAndEnd;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignalCount; ++i) ::sigaction(kCleanedSignals[i], &action, &g_previous[i]);
}

void ForgetTemporary() {
    for (std::size_t i = 0; i < kSignalCount; ++i) ::sigaction(kCleanedSignals[i], &g_previous[i], nullptr);
    g_temporary.store(nullptr);
}

// Follows `path`'s chain of symbolic links to the file at its end (which
// need not exist); 0 or the errno of the failure.
int FollowLinks(std::string& path) {
    for (int links = 0;; ++links) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(status.st_mode)) return 0;
        if (links == kMaxLinks) return ELOOP;
        std::error_code error;
        const std::filesystem::path to = std::filesystem::read_symlink(path, error);
        if (error) return error.value();
        path = (to.is_absolute() ? to : std::filesystem::path(path).parent_path() / to).string();
    }
}

// 0 when the user may write the existing file, else why not.
int MayWrite(const std::string& path, const struct stat& status) {
    if (S_ISDIR(status.st_mode)) return EISDIR;
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
    // Root passes every permission check; a file that lets nobody write it
    // is still one its owner meant to keep.
    if (::geteuid() == 0 && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
    return 0;
}

mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) return errno;
        if (wrote == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return 0;
}

}  // namespace

ReplacingFile::ReplacingFile(const std::string& path) : target_(path) {
    if ((error_ = FollowLinks(target_)) != 0) return;
    struct stat status {};
    if (::stat(target_.c_str(), &status) == 0) {
        if ((error_ = MayWrite(target_, status)) != 0) return;
        mode_ = status.st_mode & 0777;
    } else if (errno == ENOENT) {
        mode_ = NewFileMode();
    } else {
        error_ = errno;
        return;
    }
    temporary_ = target_ + ".XXXXXX";
    const CleanedSignalsHeld held;
    fd_ = ::mkstemp(temporary_.data());
    if (fd_ < 0) {
        error_ = errno;
        temporary_.clear();
        return;
    }
    WatchTemporary(temporary_.c_str());
}

ReplacingFile::~ReplacingFile() { Discard(); }

int ReplacingFile::Commit(std::string_view bytes) {
    if (error_ != 0) return error_;
    int error = WriteAll(fd_, bytes);
    if (error == 0 && ::fchmod(fd_, mode_) != 0) error = errno;
    if (error == 0 && ::fsync(fd_) != 0) error = errno;
    if (::close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    if (error == 0) {
        const CleanedSignalsHeld held;
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            error = errno;
        } else {
            ForgetTemporary();
            temporary_.clear();
        }
    }
    if (error != 0) Discard();
    error_ = error;
    return error;
}

void ReplacingFile::Discard() {
    const CleanedSignalsHeld held;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (temporary_.empty()) return;
    ::unlink(temporary_.c_str());
    ForgetTemporary();
    temporary_.clear();
}

}  // namespace cli
