// SPDX-License-Identifier: MIT
#include "platform/executable.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "probe.h"

namespace {

namespace fs = std::filesystem;

// A temporary directory holding a symbolic link to the probe.
class LinkedProbe : public testing::Test {
protected:
    // The process id in the directory name keeps test programs that run at the same time apart.
    // The blanks in the link's name also make RunProbe's quoting of the program path matter.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("platform_base_exe_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        link_ = dir_ / "link to probe";
        fs::create_symlink(ProbePath(), link_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    fs::path link_;
};

TEST_F(LinkedProbe, NamesTheRealFileNotTheLink) {
    // The expected path is made canonical too, so the test holds when the build directory is
    // itself reached through a link.
    const fs::path real = fs::canonical(ProbePath());
    const std::string expected = real.string() + "\n";
    EXPECT_EQ(RunProbe("", ProbePath(), "executable"), expected);
    EXPECT_EQ(RunProbe("", link_.string(), "executable"), expected);
}

TEST(Executable, ThisProcessIsTheTestProgram) {
    const std::string host = ExecutableHostPath();
    // An empty path ends the test here, because the checks below would say nothing useful about
    // it.
    ASSERT_FALSE(host.empty());
    EXPECT_TRUE(fs::is_regular_file(host));
    EXPECT_EQ(fs::path(host).filename(), "platform_base_tests");
}

}  // namespace
