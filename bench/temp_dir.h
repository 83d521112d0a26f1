// SPDX-License-Identifier: MIT
// A fresh private directory under the system's temporary directory,
// removed with everything in it when the object goes.
#pragma once

#include <filesystem>

namespace bench {

class TempDir {
public:
    TempDir();  // throws std::runtime_error when no directory can be made
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace bench
