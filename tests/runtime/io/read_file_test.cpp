// SPDX-License-Identifier: MIT
// Reading from a file gives what reading the same text from memory gives,
// whether the file is read whole (small) or through a window (large); a
// file that goes wrong early is refused without the rest being read; a
// file that grows while it is read is read as it was, and one that shrinks
// gives an error, never a crash.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "korvid2.h"
#include "korvid2/reader.h"
#include "support/random_network.h"
#include "support/test_support.h"

namespace korvid2 {
namespace {

// A valid network whose first layer has `rows` x 100 weights, padded with
// a comment so that its text is at least `bytes` long.
std::string NetworkText(std::size_t rows, std::size_t bytes) {
    std::string text = "KORVID2-DEF 1\ninputs 100\nlayer " + std::to_string(rows) + " tanh\nweights\n";
    for (std::size_t i = 0; i < rows; ++i) {
        for (std::size_t j = 0; j < 100; ++j) text += test::Exact(static_cast<double>((i * 100 + j) % 97) / 8.0) + " ";
        text += "\n";
    }
    text += "biases";
    for (std::size_t i = 0; i < rows; ++i) text += " 0.5";
    text += "\nlayer 1 linear\nweights";
    for (std::size_t i = 0; i < rows; ++i) text += " 1";
    text += "\nbiases 0\nend\n";
    if (text.size() < bytes) text += "#" + std::string(bytes - text.size() - 2, 'x') + "\n";
    return text;
}

// The texts are made when a case runs, not when the cases are listed: every
// test runs in a process of its own, and the large text takes a while.
struct FileCase {
    const char* name;
    std::string (*text)();
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

// `text` with the first (or last) `from` replaced by `to`.
std::string Damaged(std::string text, const std::string& from, const std::string& to, bool last = false) {
    text.replace(last ? text.rfind(from) : text.find(from), from.size(), to);
    return text;
}

std::string Small() { return NetworkText(20, 0); }
std::string Large() { return NetworkText(2000, std::size_t{3} << 20); }  // read through a window

std::vector<FileCase> Cases() {
    return {
        {"small", [] { return Small(); }},
        {"small_broken", [] { return Damaged(Small(), "biases", "biases x"); }},
        // beyond the buffer a thread keeps for small files, read whole all the same
        {"medium", [] { return NetworkText(20, std::size_t{200} << 10); }},
        {"large", [] { return Large(); }},
        {"large_broken_early", [] { return Damaged(Large(), "layer 2000 tanh", "layer 2000 tahn"); }},
        {"large_broken_in_its_weights", [] { return Damaged(Large(), " 3.5 \n", " 3.5 oops\n"); }},
        {"large_broken_near_the_end_of_its_weights", [] { return Damaged(Large(), " 3.5 \n", " 1e999\n", true); }},
        {"large_cut_short", [] { const std::string large = Large(); return large.substr(0, large.size() / 2); }},
        {"large_with_trailing_word", [] { return Large() + "more\n"; }},
    };
}

class ReadFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(ReadFile, GivesWhatTheSameTextInMemoryGives) {
    const std::string text = GetParam().text();
    const test::TempDir dir;
    const std::filesystem::path path = dir.Write("net.def", text);
    const ReadResult from_memory = ReadNetwork(text);
    ReadIdentity identity;
    const ReadResult from_file = ReadNetworkFile(path, &identity);
    ASSERT_EQ(from_file.Ok(), from_memory.Ok());
    EXPECT_EQ(identity.before.size, static_cast<std::int64_t>(text.size()));
    EXPECT_EQ(identity.after, identity.before);
    if (!from_memory.Ok()) {
        EXPECT_EQ(from_file.Error().code, from_memory.Error().code);
        EXPECT_EQ(from_file.Error().line, from_memory.Error().line);
        EXPECT_EQ(from_file.Error().column, from_memory.Error().column);
        EXPECT_EQ(from_file.Error().message, from_memory.Error().message);
        return;
    }
    const Network& a = from_file.Value();
    const Network& b = from_memory.Value();
    ASSERT_EQ(a.layers.size(), b.layers.size());
    for (std::size_t i = 0; i < a.layers.size(); ++i) {
        EXPECT_EQ(a.layers[i].weights, b.layers[i].weights);
        EXPECT_EQ(a.layers[i].biases, b.layers[i].biases);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReadFile, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// Small files are read into a buffer the thread keeps: what a longer file
// left there must never become part of the next, shorter one.
TEST(ReadFile, ASmallFileAfterALongerOneIsReadAsItself) {
    const std::string small = Small();
    const std::string padded = small + "#" + std::string((std::size_t{60} << 10) - small.size(), 'x') + "\n";
    const std::vector<std::string> texts = {padded, small.substr(0, small.size() / 2), small,
                                            small.substr(0, small.rfind("end")), padded};
    const test::TempDir dir;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE("file " + std::to_string(i));
        const ReadResult from_file = ReadNetworkFile(dir.Write("net" + std::to_string(i) + ".def", texts[i]));
        const ReadResult from_memory = ReadNetwork(texts[i]);
        ASSERT_EQ(from_file.Ok(), from_memory.Ok());
        if (!from_memory.Ok()) {
            EXPECT_EQ(from_file.Error().code, from_memory.Error().code);
            EXPECT_EQ(from_file.Error().message, from_memory.Error().message);
        }
    }
}

TEST(ReadFile, AFileThatGoesWrongEarlyIsRefusedWithoutTheRestBeingRead) {
    const test::TempDir dir;
    // A tiny valid network, then a gibibyte of zero bytes (a sparse file:
    // no disk, and nothing of it in the page cache until it is read).
    const std::filesystem::path path = dir.Write("zeros.def", test::kToyNetwork);
    const std::size_t size = std::size_t{1} << 30;
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    const ReadResult read = ReadNetworkFile(path);
    ASSERT_FALSE(read.Ok());
    EXPECT_EQ(read.Error().code, KORVID2_E_TRAILING);
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Read-ahead may bring in a few megabytes; reading it all, 262144 pages.
    EXPECT_LT(test::CachedPages(path, size) * page, std::size_t{32} << 20);
}

// A file read through a window: just over the size from which files are.
std::string JustLarge() { return NetworkText(200, std::size_t{1} << 20); }

void WriteAll(int fd, std::string_view bytes, off_t at) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), at);
        ASSERT_GT(n, 0);
        bytes.remove_prefix(static_cast<std::size_t>(n));
        at += n;
    }
}

// A large network file on disk, open for writing by the test, which
// changes it while the runtime reads it.
class FileChangedWhileRead : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.Write("net.def", text);
        ASSERT_TRUE(expected.Ok());
        fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override {
        if (fd >= 0) ::close(fd);
    }

    const std::string text = JustLarge();
    const test::TempDir dir;
    std::filesystem::path path;
    const ReadResult expected = ReadNetwork(text);
    int fd = -1;
};

TEST_F(FileChangedWhileRead, AFileThatGrowsWhileItIsReadIsReadAsItWasWhenOpened) {
    // Each round a writer appends a word after "end" while the file is
    // opened: an open whose fstat saw none of it must read the network
    // and not go on into the word; one that saw some must refuse it.
    std::size_t before = 0;
    std::size_t after = 0;
    for (int round = 0; round < 12; ++round) {
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(text.size())), 0);
        std::atomic<bool> done{false};
        std::thread writer([&] {
            for (off_t at = static_cast<off_t>(text.size()); !done.load() && at < (off_t{1} << 20); at += 5) {
                WriteAll(fd, "more ", at);
            }
        });
        ReadIdentity identity;
        const ReadResult read = ReadNetworkFile(path, &identity);
        done = true;
        writer.join();
        if (identity.before.size == static_cast<std::int64_t>(text.size())) {
            ++before;
            std::string difference;
            EXPECT_TRUE(test::SameRead(read, expected, &difference)) << difference;
        } else {
            ++after;
            ASSERT_FALSE(read.Ok());
            EXPECT_EQ(read.Error().code, KORVID2_E_TRAILING) << read.Error().message;
        }
    }
    std::cout << before << " opens before the file grew, " << after << " after\n";
}

TEST_F(FileChangedWhileRead, AFileCutShortWhileItIsReadGivesAnErrorNotACrash) {
    // A writer cuts the file to a tenth of its size and writes the rest
    // back, again and again, while it is opened: every open either reads
    // the network or refuses with a reading code (the file found shorter
    // while it was read, or a text that ends early when fstat saw it cut).
    std::atomic<bool> done{false};
    std::thread writer([&] {
        while (!done.load()) {
            ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(text.size() / 10)), 0);
            WriteAll(fd, std::string_view(text).substr(text.size() / 10), static_cast<off_t>(text.size() / 10));
        }
    });
    std::size_t read_whole = 0;
    std::size_t changed = 0;
    for (int round = 0; round < 20; ++round) {
        const ReadResult read = ReadNetworkFile(path);
        if (read.Ok()) {
            ++read_whole;
            std::string difference;
            EXPECT_TRUE(test::SameRead(read, expected, &difference)) << difference;
            continue;
        }
        EXPECT_LT(read.Error().code, 0);
        EXPECT_FALSE(read.Error().message.empty());
        if (read.Error().code == KORVID2_E_UNREADABLE) {
            ++changed;
            EXPECT_EQ(read.Error().message, "the file changed while it was read: it is shorter than it was");
        }
    }
    done = true;
    writer.join();
    std::cout << read_whole << " opens read the network, " << changed << " found the file shorter\n";
}

}  // namespace
}  // namespace korvid2
