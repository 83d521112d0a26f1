// SPDX-License-Identifier: MIT
// The cache of networks behind OPENNET: an unchanged file shares its
// model; a file changed in any way is read again; the capacity holds; the
// settings are read as documented; many threads may use it at once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "korvid2.h"
#include "korvid2/reader.h"
#include "cache/network_cache.h"
#include "support/test_support.h"

namespace korvid2::detail {
namespace {
namespace fs = std::filesystem;

constexpr std::size_t kMiB = std::size_t{1} << 20;

struct CapacityCase {
    const char* name;
    const char* setting;
    std::size_t bytes;
};

class CacheCapacity : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(CacheCapacity, FollowsTheSetting) { EXPECT_EQ(CacheCapacityFor(GetParam().setting), GetParam().bytes); }

INSTANTIATE_TEST_SUITE_P(
    Settings, CacheCapacity,
    ::testing::Values(CapacityCase{"unset", nullptr, kDefaultCacheMegabytes * kMiB},
                      CapacityCase{"off", "0", 0}, CapacityCase{"sixteen", "16", 16 * kMiB},
                      CapacityCase{"beyond_a_tebibyte", "99999999999999999999", std::size_t{1} << 40},
                      CapacityCase{"empty", "", kDefaultCacheMegabytes * kMiB},
                      CapacityCase{"negative", "-1", kDefaultCacheMegabytes * kMiB},
                      CapacityCase{"with_unit", "16MB", kDefaultCacheMegabytes * kMiB}),
    [](const ::testing::TestParamInfo<CapacityCase>& info) { return info.param.name; });

struct SettleCase {
    const char* name;
    std::int64_t changed_ago_ns;   // before now
    std::int64_t modified_ago_ns;
    bool whole_seconds;            // timestamps without nanoseconds
    std::int64_t tick_ns;          // of the coarse clock
    bool settled;
};

class Settling : public ::testing::TestWithParam<SettleCase> {};

constexpr timespec kNow{1'700'000'000, 500'000'000};

// The identity of a file last changed and modified so long before kNow.
FileIdentity ChangedAgo(std::int64_t changed_ago_ns, std::int64_t modified_ago_ns, bool whole_seconds = false) {
    auto ago = [&](std::int64_t ns) {
        std::int64_t t = std::int64_t{kNow.tv_sec} * 1'000'000'000 + kNow.tv_nsec - ns;
        if (whole_seconds) t -= t % 1'000'000'000;
        return std::pair{t / 1'000'000'000, t % 1'000'000'000};
    };
    FileIdentity identity{7, 1, 1000};
    std::tie(identity.changed_seconds, identity.changed_nanoseconds) = ago(changed_ago_ns);
    std::tie(identity.modified_seconds, identity.modified_nanoseconds) = ago(modified_ago_ns);
    return identity;
}

TEST_P(Settling, NeedsASecondAndTwoTicksOfTheFileSystemsClockAndFineTimes) {
    const SettleCase& c = GetParam();
    const timespec tick{0, c.tick_ns};
    EXPECT_EQ(HasSettled(ChangedAgo(c.changed_ago_ns, c.modified_ago_ns, c.whole_seconds), kNow, tick), c.settled);
}

constexpr std::int64_t kMs = 1'000'000;

INSTANTIATE_TEST_SUITE_P(
    Times, Settling,
    ::testing::Values(SettleCase{"just_changed", 1 * kMs, 1 * kMs, false, 4 * kMs, false},
                      SettleCase{"three_ticks_ago", 12 * kMs, 12 * kMs, false, 4 * kMs, false},
                      SettleCase{"under_a_second_ago", 990 * kMs, 990 * kMs, false, 4 * kMs, false},
                      SettleCase{"over_a_second_ago", 1010 * kMs, 1010 * kMs, false, 4 * kMs, true},
                      SettleCase{"long_ago", 3'600'000 * kMs, 3'600'000 * kMs, false, 4 * kMs, true},
                      SettleCase{"modified_just_now", 2000 * kMs, 1 * kMs, false, 4 * kMs, false},
                      SettleCase{"in_the_future", -5000 * kMs, -5000 * kMs, false, 4 * kMs, false},
                      // A coarse clock of 0.8 s: two of its ticks, 1.6 s.
                      SettleCase{"a_tick_and_a_half_of_a_slow_clock", 1200 * kMs, 1200 * kMs, false, 800 * kMs, false},
                      SettleCase{"three_ticks_of_a_slow_clock", 2400 * kMs, 2400 * kMs, false, 800 * kMs, true},
                      // Whole seconds: a file system of coarse times, never cached.
                      SettleCase{"whole_seconds_six_ago", 6000 * kMs, 6000 * kMs, true, 4 * kMs, false},
                      SettleCase{"whole_seconds_an_hour_ago", 3'600'000 * kMs, 3'600'000 * kMs, true, 4 * kMs, false}),
    [](const ::testing::TestParamInfo<SettleCase>& info) { return info.param.name; });

TEST(KeepingARead, NeedsTheSameIdentityAfterTheReadAndASettledFileBeforeIt) {
    const timespec tick{0, 4 * kMs};
    const FileIdentity old_file = ChangedAgo(3'600'000 * kMs, 3'600'000 * kMs);
    const FileIdentity fresh_file = ChangedAgo(1 * kMs, 1 * kMs);
    FileIdentity rewritten = old_file;  // in place, at the same size, while it was read
    rewritten.changed_seconds = fresh_file.changed_seconds;
    rewritten.changed_nanoseconds = fresh_file.changed_nanoseconds;
    FileIdentity grown = old_file;
    ++grown.size;
    struct Case {
        const char* name;
        ReadIdentity identity;
        bool kept;
    };
    for (const Case& c : {
             Case{"unchanged_and_settled", {old_file, old_file}, true},
             Case{"rewritten_while_read", {old_file, rewritten}, false},
             Case{"grown_while_read", {old_file, grown}, false},
             Case{"not_looked_at_after", {old_file, FileIdentity{}}, false},
             // Changed just before the read began: a write may still be copying its bytes.
             Case{"changed_just_before", {fresh_file, fresh_file}, false},
         }) {
        EXPECT_EQ(MayKeep(c.identity, kNow, tick), c.kept) << c.name;
    }
}

FileIdentity SomeIdentity(std::uint64_t inode) { return {7, inode, 1000, 100, 1, 100, 2}; }


std::shared_ptr<const Network> SomeNetwork(std::size_t weights) {
    auto network = std::make_shared<Network>();
    network->inputs = 1;
    Layer layer;
    layer.size = weights;
    layer.inputs = 1;
    layer.weights.assign(weights, 0.5);
    layer.biases.assign(weights, 0.0);
    network->layers.push_back(std::move(layer));
    return network;
}

struct Change {
    const char* name;
    std::function<void(FileIdentity&)> apply;
};

TEST(NetworkCache, AStateOfTheFileFindsItsModelAndAnyOtherStateDoesNot) {
    const std::vector<Change> changes{
        {"device", [](FileIdentity& id) { ++id.device; }},
        {"inode", [](FileIdentity& id) { ++id.inode; }},
        {"size", [](FileIdentity& id) { ++id.size; }},
        {"modified_seconds", [](FileIdentity& id) { ++id.modified_seconds; }},
        {"modified_nanoseconds", [](FileIdentity& id) { ++id.modified_nanoseconds; }},
        {"changed_seconds", [](FileIdentity& id) { ++id.changed_seconds; }},
        {"changed_nanoseconds", [](FileIdentity& id) { ++id.changed_nanoseconds; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        NetworkCache cache(16 * kMiB);
        const FileIdentity identity = SomeIdentity(1);
        const auto network = SomeNetwork(10);
        cache.Keep(identity, network);
        EXPECT_EQ(cache.Find(identity), network);
        FileIdentity changed = identity;
        change.apply(changed);
        EXPECT_EQ(cache.Find(changed), nullptr);
        if (changed.device == identity.device && changed.inode == identity.inode) {
            EXPECT_EQ(cache.Entries(), 0u) << "the stale entry is dropped";
            EXPECT_EQ(cache.Find(identity), nullptr);
        }
    }
}

TEST(NetworkCache, KeepsWithinItsCapacityDroppingTheLeastRecentlyUsed) {
    const std::size_t each = FootprintOf(*SomeNetwork(1000));
    NetworkCache cache(3 * each + each / 2);
    std::vector<std::shared_ptr<const Network>> networks;
    for (std::uint64_t inode = 1; inode <= 3; ++inode) {
        networks.push_back(SomeNetwork(1000));
        cache.Keep(SomeIdentity(inode), networks.back());
    }
    EXPECT_EQ(cache.Entries(), 3u);
    ASSERT_NE(cache.Find(SomeIdentity(1)), nullptr);  // now the most recent
    networks.push_back(SomeNetwork(1000));
    cache.Keep(SomeIdentity(4), networks.back());
    EXPECT_EQ(cache.Entries(), 3u);
    EXPECT_LE(cache.Bytes(), cache.Capacity());
    EXPECT_EQ(cache.Find(SomeIdentity(2)), nullptr) << "the least recently used goes";
    EXPECT_NE(cache.Find(SomeIdentity(1)), nullptr);
    EXPECT_NE(cache.Find(SomeIdentity(3)), nullptr);
    EXPECT_NE(cache.Find(SomeIdentity(4)), nullptr);

    cache.Keep(SomeIdentity(5), SomeNetwork(100000));  // larger than the whole cache
    EXPECT_EQ(cache.Find(SomeIdentity(5)), nullptr);
    EXPECT_EQ(cache.Entries(), 3u);

    NetworkCache off(0);
    off.Keep(SomeIdentity(1), networks.front());
    EXPECT_EQ(off.Find(SomeIdentity(1)), nullptr);
}

TEST(NetworkCache, ManyThreadsAtOnce) {
    NetworkCache cache(FootprintOf(*SomeNetwork(100)) * 20);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 2000; ++round) {
                const auto inode = static_cast<std::uint64_t>((t * 7 + round) % 40);
                const FileIdentity identity = SomeIdentity(inode);
                if (const auto found = cache.Find(identity)) {
                    if (found->layers[0].size != 100) ++wrong;
                } else {
                    cache.Keep(identity, SomeNetwork(100));
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(cache.Bytes(), cache.Capacity());
}

// Files on disk, opened through a cache of the test's own.
std::string ToyWithBias(const char* bias) {
    std::string text = test::kToyNetwork;
    text.replace(text.find("biases 0.1"), 10, std::string("biases ") + bias);
    return text;
}

// Waits until the file's times are old enough for it to be cached (a
// second and more).
void WaitUntilSettled(const fs::path& path) {
    timespec tick{};
    ASSERT_EQ(::clock_getres(CLOCK_REALTIME_COARSE, &tick), 0);
    for (int waited = 0; waited < 10000; ++waited) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        if (HasSettled(IdentityOf(info), now, tick)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << path << " never settled";
}

double LastBias(const Network& network) { return network.layers.back().biases.back(); }

void Overwrite(const fs::path& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

struct FileChange {
    const char* name;
    std::function<void(const test::TempDir&, const fs::path&)> apply;
    double bias_after;  // the last layer's bias the file then holds
};

class ChangedFile : public ::testing::TestWithParam<FileChange> {};

void PrintTo(const FileChange& c, std::ostream* os) { *os << c.name; }

TEST_P(ChangedFile, IsReadAgain) {
    const test::TempDir dir;
    const fs::path path = dir.Write("net.def", ToyWithBias("0.1"));
    WaitUntilSettled(path);
    NetworkCache cache(16 * kMiB);
    const OpenedNetwork first = OpenThroughCache(path, cache);
    ASSERT_EQ(first.code, 0);
    ASSERT_EQ(OpenThroughCache(path, cache).network, first.network) << "unchanged, it is shared";

    GetParam().apply(dir, path);
    const OpenedNetwork again = OpenThroughCache(path, cache);
    ASSERT_EQ(again.code, 0);
    EXPECT_NE(again.network, first.network);
    EXPECT_EQ(LastBias(*again.network), GetParam().bias_after);
    EXPECT_EQ(LastBias(*first.network), 0.1) << "a model in use stays as it was read";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedFile,
    ::testing::Values(
        // The same size, written at once: only the times tell.
        FileChange{"rewritten_in_place", [](auto&, const fs::path& p) { Overwrite(p, ToyWithBias("0.2")); }, 0.2},
        FileChange{"grown", [](auto&, const fs::path& p) { Overwrite(p, ToyWithBias("0.25")); }, 0.25},
        FileChange{"replaced_by_rename",
                   [](const test::TempDir& d, const fs::path& p) { fs::rename(d.Write("new.def", ToyWithBias("0.3")), p); },
                   0.3},
        FileChange{"removed_and_written_again",
                   [](const test::TempDir& d, const fs::path& p) {
                       fs::remove(p);
                       d.Write(p.filename(), ToyWithBias("0.4"));
                   },
                   0.4},
        // Its modification time put back as it was: the change time still moves.
        FileChange{"rewritten_with_its_old_times",
                   [](auto&, const fs::path& p) {
                       struct stat before {};
                       ASSERT_EQ(::stat(p.c_str(), &before), 0);
                       Overwrite(p, ToyWithBias("0.5"));
                       const timespec times[2] = {before.st_atim, before.st_mtim};
                       ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
                   },
                   0.5},
        // Not even its bytes changed: still read again, since nothing tells.
        FileChange{"permissions_changed", [](auto&, const fs::path& p) { ASSERT_EQ(::chmod(p.c_str(), 0600), 0); },
                   0.1}),
    [](const ::testing::TestParamInfo<FileChange>& info) { return std::string(info.param.name); });

TEST(SharedOpen, AnUnchangedFileIsSharedUnderAnyOfItsNames) {
    const test::TempDir dir;
    const fs::path path = dir.Write("net.def", ToyWithBias("0.1"));
    const fs::path link = dir.Path() / "link.def";
    fs::create_hard_link(path, link);
    WaitUntilSettled(path);
    NetworkCache cache(16 * kMiB);
    const OpenedNetwork first = OpenThroughCache(path, cache);
    ASSERT_EQ(first.code, 0);
    EXPECT_EQ(OpenThroughCache(path, cache).network, first.network);
    EXPECT_EQ(OpenThroughCache(link, cache).network, first.network);
    EXPECT_EQ(cache.Entries(), 1u);
}

// A modification time ahead of the clock (a file written a moment ago by a
// machine whose clock runs ahead) is never settled. The test sets one an
// hour ahead rather than relying on opening a new file within two ticks of
// writing it, which a loaded machine does not always manage.
TEST(SharedOpen, AFileNotYetSettledIsNotCached) {
    const test::TempDir dir;
    NetworkCache cache(16 * kMiB);
    const fs::path path = dir.Write("net.def", ToyWithBias("0.1"));
    timespec times[2]{};
    ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &times[1]), 0);
    times[1].tv_sec += 3600;
    times[0].tv_nsec = UTIME_OMIT;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    const OpenedNetwork first = OpenThroughCache(path, cache);
    ASSERT_EQ(first.code, 0);
    EXPECT_EQ(cache.Entries(), 0u);
    EXPECT_NE(OpenThroughCache(path, cache).network, first.network);
}

TEST(SharedOpen, NothingIsSharedWithTheCacheOff) {
    const test::TempDir dir;
    const fs::path path = dir.Write("net.def", ToyWithBias("0.1"));
    WaitUntilSettled(path);
    NetworkCache off(0);
    const OpenedNetwork first = OpenThroughCache(path, off);
    ASSERT_EQ(first.code, 0);
    EXPECT_NE(OpenThroughCache(path, off).network, first.network);
}

TEST(SharedOpen, AFailedReadIsNotCached) {
    const test::TempDir dir;
    const fs::path path = dir.Write("net.def", "KORVID2-DEF 1\ninputs 2\n");
    WaitUntilSettled(path);
    NetworkCache cache(16 * kMiB);
    EXPECT_NE(OpenThroughCache(path, cache).code, KORVID2_OK);
    EXPECT_EQ(cache.Entries(), 0u);
}

// A reader for whom the file is rewritten in place, at the same size, as
// the open begins, and that reads it only once it looks settled: however
// long after the change the read ends, the model is not kept, since the
// file was not settled when the open began.
ReadResult RewrittenAsTheOpenBegins(const char* host_path, ReadIdentity* identity) {
    Overwrite(host_path, ToyWithBias("0.2"));
    WaitUntilSettled(host_path);
    return ReadNetworkFile(host_path, identity);
}

TEST(SharedOpen, AFileChangedOnceTheOpenBeganIsNotKeptHoweverLongTheReadTakes) {
    const test::TempDir dir;
    const fs::path path = dir.Write("net.def", ToyWithBias("0.1"));
    NetworkCache cache(16 * kMiB);
    const OpenedNetwork opened = OpenThroughCache(path, cache, &RewrittenAsTheOpenBegins);
    ASSERT_EQ(opened.code, 0);
    EXPECT_EQ(LastBias(*opened.network), 0.2);
    EXPECT_EQ(cache.Entries(), 0u);
}

// A network of over a MiB of text (read through the window) whose weights
// all read `weight`: two of them, for two weights of the same length, have
// the same size.
std::string UniformNetwork(const char* weight) {
    std::string text = "KORVID2-DEF 1\ninputs 10\n";
    for (const auto& [size, inputs] : {std::pair{512, 10}, std::pair{512, 512}, std::pair{1, 512}}) {
        text += "layer " + std::to_string(size) + " tanh\n weights";
        for (int k = 0; k < size * inputs; ++k) (text += ' ') += weight;
        text += "\n biases";
        for (int k = 0; k < size; ++k) (text += ' ') += weight;
        text += '\n';
    }
    return text + "end\n";
}

// The one weight every layer holds, or 0 for a model mixed from two files.
double UniformWeight(const Network& network) {
    const double first = network.layers.front().weights.front();
    for (const Layer& layer : network.layers) {
        for (const double w : layer.weights) {
            if (w != first) return 0.0;
        }
    }
    return first;
}

// A writer rewrites a large file in place again and again, each time in
// two halves, while it is opened through the cache: a read may see the
// first half of one state and the second of another, but no such model is
// ever kept, so once the writer stops, opens give what the file holds.
TEST(SharedOpen, AFileRewrittenInPlaceWhileItIsOpenedNeverLeavesAMixedModelInTheCache) {
    const std::string texts[2] = {UniformNetwork("0.25"), UniformNetwork("0.75")};
    const double weights[2] = {0.25, 0.75};
    ASSERT_EQ(texts[0].size(), texts[1].size());
    ASSERT_GT(texts[0].size(), kMiB);
    const test::TempDir dir;
    const fs::path path = dir.Write("net.def", texts[0]);
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    NetworkCache cache(64 * kMiB);
    const std::size_t half = texts[0].size() / 2;
    for (int round = 0; round < 8; ++round) {
        const int last = round % 2;  // the state the file is left in
        std::atomic<bool> written{false};
        std::thread writer([&] {
            for (int k = 0; k < 30; ++k) {
                const std::string& text = texts[(k + last + 1) % 2];  // the thirtieth is `last`
                ASSERT_EQ(::pwrite(fd, text.data(), half, 0), static_cast<ssize_t>(half));
                std::this_thread::yield();
                ASSERT_EQ(::pwrite(fd, text.data() + half, text.size() - half, static_cast<off_t>(half)),
                          static_cast<ssize_t>(text.size() - half));
            }
            written = true;
        });
        while (!written.load()) ASSERT_EQ(OpenThroughCache(path, cache).code, 0);
        writer.join();
        for (int open = 0; open < 2; ++open) {
            const OpenedNetwork opened = OpenThroughCache(path, cache);
            ASSERT_EQ(opened.code, 0);
            ASSERT_EQ(UniformWeight(*opened.network), weights[last]) << "round " << round << ", open " << open;
        }
    }
    ::close(fd);
}

// Through the C interface, as the component uses it: open, fire, close on
// every run; a file rewritten in place between two runs gives its new
// answer, and closing one of two sharers leaves the other open.
TEST(SharedOpen, TheRunCycleSeesAFileRewrittenBetweenRuns) {
    const test::TempDir dir;
    const fs::path path = dir.Write("net.def", ToyWithBias("0.1"));
    WaitUntilSettled(path);
    auto run = [&] {
        std::int16_t number = 0, inputs = 0, outputs = 0;
        double in[KORVID2_SLOTS] = {0.0, 0.0}, out[KORVID2_SLOTS] = {};
        EXPECT_EQ(OPENNET(path.c_str(), &number, &inputs, &outputs), KORVID2_OK);
        EXPECT_EQ(FIRENET(&number, in, out), KORVID2_OK);
        EXPECT_EQ(CLOSENET(&number), KORVID2_OK);
        return out[0];
    };
    const double before = run();
    EXPECT_EQ(run(), before);
    Overwrite(path, ToyWithBias("0.7"));
    EXPECT_NEAR(run() - before, 0.7 - 0.1, 1e-12);

    WaitUntilSettled(path);
    std::int16_t a = 0, b = 0, inputs = 0, outputs = 0;
    ASSERT_EQ(OPENNET(path.c_str(), &a, &inputs, &outputs), KORVID2_OK);
    ASSERT_EQ(OPENNET(path.c_str(), &b, &inputs, &outputs), KORVID2_OK);
    ASSERT_EQ(CLOSENET(&a), KORVID2_OK);
    double in[KORVID2_SLOTS] = {}, out[KORVID2_SLOTS] = {};
    EXPECT_EQ(FIRENET(&b, in, out), KORVID2_OK);
    EXPECT_EQ(FIRENET(&a, in, out), KORVID2_E_NOT_OPEN);
    EXPECT_EQ(CLOSENET(&b), KORVID2_OK);
}

}  // namespace
}  // namespace korvid2::detail
