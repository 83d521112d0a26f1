// DOS names and host paths, both ways, over a small tree that serves as
// drive D: (through KORVID2_DRIVE_D).
#include <gtest/gtest.h>

#include "korvid2.h"
#include "korvid2/dos_names.h"
#include "test_support.h"

namespace korvid2 {
namespace {
namespace fs = std::filesystem;
using test::ScopedCurrentDir;
using test::ScopedEnv;
using test::TempDir;

// Sets up a fresh tree for each test and points drive D: at it through the environment, with drive
// Q: left without a directory. The tree relies on a host file system that tells upper from lower
// case, since some of its names differ only in that.
class DosNamesTest : public ::testing::Test {
protected:
    DosNamesTest() : drive_env_("KORVID2_DRIVE_D", dir_.Path().c_str()), no_drive_q_("KORVID2_DRIVE_Q", nullptr) {
        dir_.Write("Temp/TVantor/NetFile1.DEF", "1");
        // Neither spelling equals the abc.def asked for later, so the lookup must choose: "B"
        // (0x42) sorts before "b" (0x62), which puts ABC.def ahead of Abc.Def.
        dir_.Write("dup/ABC.def", "2");
        dir_.Write("dup/Abc.Def", "3");
        // Three spellings of one name. Asking for abc.def hits the last exactly, while Abc.def
        // matches none and gets ABC.DEF, the first in byte order.
        dir_.Write("exact/abc.DEF", "4");
        dir_.Write("exact/ABC.DEF", "5");
        dir_.Write("exact/abc.def", "6");
    }

    // An empty name returns the directory itself, because appending "" would add a trailing slash
    // and the path would no longer compare equal.
    fs::path D(const char* relative) const { return *relative ? dir_.Path() / relative : dir_.Path(); }

    // Must stay declared before drive_env_: members are initialised in declaration order, and
    // drive_env_ takes its value from dir_.Path().
    TempDir dir_;
    ScopedEnv drive_env_;
    ScopedEnv no_drive_q_;
};

struct NameCase {
    const char* name;
    const char* expected;  // below drive D:, or an absolute host path when it starts with "/"
};

TEST_F(DosNamesTest, DriveNamesMapBelowTheDriveDirectory) {
    for (const NameCase& c : {
             // A ".." at the top of the drive stays there: temp\..\..\dup\..\..\temp goes into
             // temp, back to the top, stays, into dup, back, stays, and ends in Temp. Parts that
             // don't exist keep the spelling given, though an existing parent is still matched, as
             // in Temp/missing.def.
             NameCase{"d:\\Temp\\TVantor\\NetFile1.DEF", "Temp/TVantor/NetFile1.DEF"},
             NameCase{"D:\\TEMP\\tvantor\\netfile1.def", "Temp/TVantor/NetFile1.DEF"},
             NameCase{"d:Temp\\TVantor\\NetFile1.DEF", "Temp/TVantor/NetFile1.DEF"},
             NameCase{"d:/temp/tvantor/netfile1.def", "Temp/TVantor/NetFile1.DEF"},
             NameCase{"d:\\temp\\\\tvantor\\netfile1.def", "Temp/TVantor/NetFile1.DEF"},
             NameCase{"d:\\temp\\.\\x\\..\\tvantor\\netfile1.def", "Temp/TVantor/NetFile1.DEF"},
             NameCase{"d:\\..\\..\\..\\temp\\tvantor\\netfile1.def", "Temp/TVantor/NetFile1.DEF"},
             NameCase{"d:\\temp\\..\\..\\dup\\..\\..\\temp", "Temp"},
             NameCase{"d:\\dup\\abc.def", "dup/ABC.def"},        // no exact match: first in byte order
             NameCase{"d:\\exact\\abc.def", "exact/abc.def"},    // the exact spelling wins
             NameCase{"d:\\exact\\Abc.def", "exact/ABC.DEF"},
             NameCase{"d:\\missing\\Net.def", "missing/Net.def"},
             NameCase{"d:\\temp\\missing.def", "Temp/missing.def"},
             NameCase{"d:\\", ""},
             NameCase{"d:", ""},
         }) {
        SCOPED_TRACE(c.name);
        const HostPathResult mapped = DosNameToHostPath(c.name);
        ASSERT_EQ(mapped.code, 0);
        // Normalising both sides forgives leftover dots and doubled slashes, but not a difference
        // in case.
        EXPECT_EQ(mapped.path.lexically_normal(), D(c.expected).lexically_normal());
    }
}

TEST_F(DosNamesTest, NamesWithoutADrive) {
    // Dropping the two characters "Z:" leaves a name with no drive that starts with a backslash.
    // The lower-case spelling makes the way back find the real case on disk.
    const std::string z_name = HostPathToDosName(D("temp/tvantor/netfile1.def")).substr(2);  // "\tmp\...\temp\..."
    // Relative names without a drive start here, so ..\dup\abc.def climbs out of Temp into its
    // sibling dup.
    ScopedCurrentDir cwd(D("Temp"));
    for (const NameCase& c : {
             NameCase{"tvantor\\netfile1.def", "Temp/TVantor/NetFile1.DEF"},
             NameCase{"TVANTOR\\NETFILE1.DEF", "Temp/TVantor/NetFile1.DEF"},
             NameCase{"..\\dup\\abc.def", "dup/ABC.def"},
             NameCase{"other.def", "Temp/other.def"},
         }) {
        SCOPED_TRACE(c.name);
        const HostPathResult mapped = DosNameToHostPath(c.name);
        ASSERT_EQ(mapped.code, 0);
        EXPECT_EQ(mapped.path.lexically_normal(), D(c.expected).lexically_normal());
    }
    // A leading backslash means drive Z:, the host root; so does a leading
    // slash in a name that holds a backslash, since both separate.
    EXPECT_EQ(DosNameToHostPath(z_name).path, D("Temp/TVantor/NetFile1.DEF"));
    // Only the first backslash becomes a slash. The ones that remain keep this a DOS name; with
    // slashes alone it would be taken as a host path, case and all.
    EXPECT_EQ(DosNameToHostPath("/" + z_name.substr(1)).path, D("Temp/TVantor/NetFile1.DEF"));
    EXPECT_EQ(DosNameToHostPath("\\..\\..").path, fs::path("/"));
    EXPECT_EQ(DosNameToHostPath("z:\\").path, fs::path("/"));
    // So many ".." that they reach the root, and stop there.
    EXPECT_EQ(DosNameToHostPath("..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..").path, fs::path("/"));
}

TEST_F(DosNamesTest, HostPathsAreTakenAsTheyStand) {
    // No drive and no backslash in these, so they come back unchanged. The comparison doesn't
    // normalise, which shows that even the ".." is kept.
    for (const char* name : {"/opt/Some/../Net.DEF", "relative/NETFILE1.def", "/"}) {
        SCOPED_TRACE(name);
        const HostPathResult mapped = DosNameToHostPath(name);
        ASSERT_EQ(mapped.code, 0);
        EXPECT_EQ(mapped.path, fs::path(name));
    }
}

TEST_F(DosNamesTest, BadNamesAndUnmappedDrives) {
    struct Case {
        // A std::string, not a char pointer, so that the name with a zero byte inside keeps its
        // full length of 3.
        std::string name;
        std::int16_t code;
    };
    for (const Case& c : {Case{"", KORVID2_E_BAD_NAME}, Case{std::string(4096, 'x'), KORVID2_E_BAD_NAME},
                          Case{std::string("a\0b", 3), KORVID2_E_BAD_NAME}, Case{"q:\\net.def", KORVID2_E_NO_DRIVE},
                          Case{"Q:net.def", KORVID2_E_NO_DRIVE}}) {
        SCOPED_TRACE(c.name.substr(0, 40));
        EXPECT_EQ(DosNameToHostPath(c.name).code, c.code);
    }
    // One character below the rejected 4096, which pins the limit from both sides.
    EXPECT_EQ(DosNameToHostPath(std::string(4095, 'x')).code, 0);
    EXPECT_FALSE(DriveDirectory('q').has_value());
    EXPECT_FALSE(DriveDirectory('1').has_value());
}

TEST_F(DosNamesTest, DriveDirectories) {
    EXPECT_EQ(DriveDirectory('d'), dir_.Path());
    EXPECT_EQ(DriveDirectory('D'), dir_.Path());
    EXPECT_EQ(DriveDirectory('z'), fs::path("/"));
    {
        // A relative value is resolved against the current directory. Each override sits in its
        // own block so that it ends before the next begins.
        const ScopedEnv relative("KORVID2_DRIVE_E", "sub");
        EXPECT_EQ(DriveDirectory('e'), fs::current_path() / "sub");
    }
    {
        const ScopedEnv other_c("KORVID2_DRIVE_C", dir_.Path().c_str());
        EXPECT_EQ(DriveDirectory('c'), dir_.Path());
    }
    {
        // Z: stays the root, so that HostPathToDosName's names hold.
        const ScopedEnv other_z("KORVID2_DRIVE_Z", dir_.Path().c_str());
        EXPECT_EQ(DriveDirectory('z'), fs::path("/"));
        EXPECT_EQ(DosNameToHostPath("\\a").path, fs::path("/a"));
    }
}

TEST(DosNamesDriveC, DefaultsToTheDirectoryBesideTheLibrary) {
    const ScopedEnv no_override("KORVID2_DRIVE_C", nullptr);
    const std::optional<fs::path> drive = DriveDirectory('C');
    ASSERT_TRUE(drive.has_value());
    // Both sides are made canonical, so symbolic links or dots in either spelling don't matter.
    EXPECT_EQ(fs::canonical(*drive), fs::canonical(KORVID2_TEST_DRIVE_C));
    // The result's case differs from the name asked for, so the file must exist there: a missing
    // one would come back as readme.TXT.
    EXPECT_EQ(DosNameToHostPath("c:\\readme.TXT").path, *drive / "README.txt");
    ASSERT_TRUE(RuntimeLibraryDirectory().has_value());
    // Only the expected side is made canonical here, so the function itself has to return a
    // canonical path.
    EXPECT_EQ(*RuntimeLibraryDirectory(), fs::canonical(KORVID2_TEST_DRIVE_C).parent_path());
}

TEST(HostPathToDosName, GivesNamesOnDriveZ) {
    struct Case {
        const char* host;
        const char* dos;
    };
    // A trailing slash is dropped except at the root, which keeps its backslash. In /opt/./x/../y
    // the dot vanishes and ".." cancels x, leaving \opt\y.
    for (const Case& c : {Case{"/opt/x/y", "Z:\\opt\\x\\y"}, Case{"/", "Z:\\"}, Case{"/opt/x/", "Z:\\opt\\x"},
                          Case{"/opt/./x/../y", "Z:\\opt\\y"}, Case{"/../..", "Z:\\"},
                          Case{"//usr///lib", "Z:\\usr\\lib"}}) {
        EXPECT_EQ(HostPathToDosName(c.host), c.dos) << c.host;
    }
}

TEST(HostPathToDosName, RelativePathsStartAtTheCurrentDirectory) {
    TempDir dir;
    ScopedCurrentDir cwd(dir.Path());
    const std::string base = HostPathToDosName(dir.Path());
    // The file is written only further down, so the conversion can't depend on its existing.
    EXPECT_EQ(HostPathToDosName("a/b.def"), base + "\\a\\b.def");
    EXPECT_EQ(HostPathToDosName("../b.def"), HostPathToDosName(dir.Path().parent_path() / "b.def"));
    // And the name comes back to the same file.
    dir.Write("a/b.def", "x");
    EXPECT_EQ(DosNameToHostPath(HostPathToDosName("a/b.def")).path, dir.Path() / "a/b.def");
}

}  // namespace
}  // namespace korvid2
