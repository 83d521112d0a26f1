// SPDX-License-Identifier: MIT
#include "test_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace korvid2::test {
namespace fs = std::filesystem;

// Gives the tests scoped changes of process state, small file helpers and a measure of page cache
// use. The environment and directory objects save the old state when made and restore it when
// destroyed, so nested ones must end in reverse order. Both changes hold for the whole process,
// its other threads included.
const char* const kToyNetwork =
    "KORVID2-DEF 1\n"
    "# xor-ish toy\n"
    "inputs 2\n"
    "input_names a b\n"
    "layer 2 tanh\n"
    "  weights 1 1\n"
    "          1 -1\n"
    "  biases 0 0.5\n"
    "layer 1 linear\n"
    "  weights 0.5 -0.25\n"
    "  biases 0.1\n"
    "output_names y\n"
    "end\n";

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "korvid2-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so pattern holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error code remove_all does not throw on a failed removal, which a destructor must
    // not do.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

fs::path TempDir::Write(const fs::path& relative, std::string_view content) const {
    const fs::path file = path_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
    return file;
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) {
        // Kept apart from the text, since a variable set to "" is not the same as one unset.
        had_value_ = true;
        old_value_ = old;
    }
    if (value != nullptr) {
        ::setenv(name_.c_str(), value, 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (had_value_) {
        ::setenv(name_.c_str(), old_value_.c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedCurrentDir::ScopedCurrentDir(const fs::path& directory) : old_(fs::current_path()) {
    fs::current_path(directory);
}

ScopedCurrentDir::~ScopedCurrentDir() {
    std::error_code ignored;
    fs::current_path(old_, ignored);
}

std::string ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string Exact(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero, so the length comes from result.ptr.
    return std::string(buffer, result.ptr);
}

}  // namespace korvid2::test

namespace korvid2::test {

std::size_t CachedPages(const std::filesystem::path& path, std::size_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    // Mapping alone reads no page in, so the measuring does not add to the count.
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return 0;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Rounded up to whole pages: 4097 bytes in pages of 4096 need 2 entries.
    std::vector<unsigned char> resident((size + page - 1) / page);
    std::size_t cached = 0;
    if (::mincore(map, size, resident.data()) == 0) {
        // Only the lowest bit of a mincore entry tells whether the page is resident.
        for (const unsigned char r : resident) cached += r & 1;
    }
    ::munmap(map, size);
    return cached;
}

}  // namespace korvid2::test
