// SPDX-License-Identifier: MIT
// Writing a file whole or not at all, for `convert`'s OUT.
//
// The new text goes into a temporary file beside the file it replaces
// (NAME.XXXXXX in the same directory, so that the final rename(2) is one
// step on one file system) and takes the file's place only once all of it
// is written and synced: whoever reads OUT sees the old file or the new
// one, never part of one. Until then the temporary file is removed on
// every way out that the program sees: a failure, a return without Commit,
// and SIGINT, SIGTERM or SIGHUP (the signal then ends the program as it
// would have). SIGKILL and a crash of the machine can leave it behind;
// OUT is whole even then.
//
// OUT that is a symbolic link is written through: the file at the end of
// its chain of links is replaced, and the links stay. A file the user may
// not write is refused, not replaced (rename(2) asks only for the
// directory's permission); for a user whom the system lets write any file
// (root), a file that grants writing to nobody (mode 0444) counts as one
// the user may not write. The replacement keeps the permission bits of
// the file it replaces (a new file gets 0666 less the umask).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace cli {

class ReplacingFile {
public:
    // Prepares to replace `path`; Error() says whether that failed.
    explicit ReplacingFile(const std::string& path);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // 0, or the errno of the first failure.
    int Error() const { return error_; }
    // The file that Commit replaces: `path` with its links followed.
    const std::string& Target() const { return target_; }

    // Writes all of `bytes`, syncs them and puts them in the target's
    // place; returns 0 or the errno of the failure (the target is then as
    // it was).
    int Commit(std::string_view bytes);

private:
    void Discard();

    std::string target_;
    std::string temporary_;
    mode_t mode_ = 0;
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace cli
