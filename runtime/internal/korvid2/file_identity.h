// SPDX-License-Identifier: MIT
// What tells one state of a file from another without reading it: device,
// inode, size, and the modification and status-change times to the
// nanosecond. Any write, truncation, rename over it, chmod or touch
// changes at least the change time.
#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace korvid2 {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_seconds = 0;
    std::int64_t modified_nanoseconds = 0;
    std::int64_t changed_seconds = 0;
    std::int64_t changed_nanoseconds = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A file's identity as a read of it began and as it ended.
struct ReadIdentity {
    FileIdentity before;
    FileIdentity after;
};

inline FileIdentity IdentityOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev),   static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size),   static_cast<std::int64_t>(info.st_mtim.tv_sec),
            static_cast<std::int64_t>(info.st_mtim.tv_nsec), static_cast<std::int64_t>(info.st_ctim.tv_sec),
            static_cast<std::int64_t>(info.st_ctim.tv_nsec)};
}

}  // namespace korvid2
