// SPDX-License-Identifier: MIT
// Helpers shared by the runtime tests: temporary directories and files,
// definition texts written from a description.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvid2::test {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // Writes `content` to the file at `relative` (parents created); returns its path.
    std::filesystem::path Write(const std::filesystem::path& relative, std::string_view content) const;

private:
    std::filesystem::path path_;
};

// Sets an environment variable for the object's lifetime, then restores it.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const char* value);  // null value: unset
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_value_ = false;
    std::string old_value_;
};

// Changes the current directory for the object's lifetime.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::filesystem::path& directory);
    ~ScopedCurrentDir();
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

private:
    std::filesystem::path old_;
};

std::string ReadWholeFile(const std::filesystem::path& path);

// Pages of the first `size` bytes of the file held in the page cache: how
// much of a fresh (sparse) file something has read.
std::size_t CachedPages(const std::filesystem::path& path, std::size_t size);

// The shortest text that reads back as exactly `value`.
std::string Exact(double value);

// A small valid definition: 2 inputs, a tanh layer of 2, a linear output.
extern const char* const kToyNetwork;

}  // namespace korvid2::test
