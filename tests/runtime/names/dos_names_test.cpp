// SPDX-License-Identifier: MIT
// DOS names and host paths, both ways, over a small tree that serves as
// drive D: (through KORVID2_DRIVE_D).
#include <gtest/gtest.h>

#include "korvid2.h"
#include "korvid2/dos_names.h"
#include "support/test_support.h"

namespace korvid2 {
namespace {
namespace fs = std::filesystem;
using test::ScopedCurrentDir;
using test::ScopedEnv;
using test::TempDir;

// Checks the mapping between DOS names and host paths in both directions, first through the C++
// functions and then through the C interface with its caller-supplied buffers. The fixture writes
// a small tree into a temporary directory and makes it drive D:, so expected paths can be given
// relative to that tree. Environment variables and the current directory belong to the whole
// process, so the tests change them through scoped objects. Names are looked up without regard to
// case, and the tree holds spellings that make this ambiguous.
class DosNamesTest : public ::testing::Test {
protected:
    DosNamesTest() : drive_env_("KORVID2_DRIVE_D", dir_.Path().c_str()), no_drive_q_("KORVID2_DRIVE_Q", nullptr) {
        dir_.Write("Temp/TVantor/NetFile1.DEF", "1");
        // The names in dup, and those in exact, differ in case alone, so the tree needs a file
        // system that tells case apart; elsewhere these writes would hit one file.
        dir_.Write("dup/ABC.def", "2");
        dir_.Write("dup/Abc.Def", "3");
        dir_.Write("exact/abc.DEF", "4");
        dir_.Write("exact/ABC.DEF", "5");
        dir_.Write("exact/abc.def", "6");
    }

    // An empty name gives the directory itself, because appending an empty path would leave a
    // trailing separator.
    fs::path D(const char* relative) const { return *relative ? dir_.Path() / relative : dir_.Path(); }

    // Declared before drive_env_, since members are initialized in this order and drive_env_ takes
    // its value from the directory's path.
    TempDir dir_;
    ScopedEnv drive_env_;
    ScopedEnv no_drive_q_;
};

struct NameCase {
    const char* name;
    const char* expected;  // below drive D:, or an absolute host path when it starts with "/"
};

// Parts that exist get their spelling on disk, and missing parts stay as written. A ".." removes
// the part before it even where that does not exist, like x here, and stops at the drive's root.
// For exact\Abc.def no spelling matches, so ABC.DEF is taken: in byte order capitals come before
// small letters.
TEST_F(DosNamesTest, DriveNamesMapBelowTheDriveDirectory) {
    for (const NameCase& c : {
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
        const HostPathResult mapped = DosNameToHostPath(c.name, std::nullopt);
        ASSERT_EQ(mapped.code, 0);
        EXPECT_EQ(mapped.path.lexically_normal(), D(c.expected).lexically_normal());
    }
}

TEST_F(DosNamesTest, NamesWithoutADrive) {
    // Cutting off "Z:" leaves a name that starts with a backslash. The path is given in small
    // letters, so mapping it back also has to find the spelling on disk.
    const std::string z_name = HostPathToDosName(D("temp/tvantor/netfile1.def").native()).name.substr(2);  // "\tmp\..."
    ScopedCurrentDir cwd(D("Temp"));
    for (const NameCase& c : {
             NameCase{"tvantor\\netfile1.def", "Temp/TVantor/NetFile1.DEF"},
             NameCase{"TVANTOR\\NETFILE1.DEF", "Temp/TVantor/NetFile1.DEF"},
             NameCase{"..\\dup\\abc.def", "dup/ABC.def"},
             NameCase{"other.def", "Temp/other.def"},
         }) {
        SCOPED_TRACE(c.name);
        const HostPathResult mapped = DosNameToHostPath(c.name, std::nullopt);
        ASSERT_EQ(mapped.code, 0);
        EXPECT_EQ(mapped.path.lexically_normal(), D(c.expected).lexically_normal());
    }
    // A leading backslash means drive Z:, the host root; so does a leading
    // slash in a name that holds a backslash, since both separate.
    EXPECT_EQ(DosNameToHostPath(z_name, std::nullopt).path, D("Temp/TVantor/NetFile1.DEF"));
    // The remaining backslashes keep this a DOS name; with slashes alone it would be taken as a
    // host path, as in the next test.
    std::string slashed = z_name;
    slashed[0] = '/';
    EXPECT_EQ(DosNameToHostPath(slashed, std::nullopt).path, D("Temp/TVantor/NetFile1.DEF"));
    EXPECT_EQ(DosNameToHostPath("\\..\\..", std::nullopt).path, fs::path("/"));
    EXPECT_EQ(DosNameToHostPath("z:\\", std::nullopt).path, fs::path("/"));
    // So many ".." that they reach the root, and stop there.
    EXPECT_EQ(DosNameToHostPath("..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..", std::nullopt).path, fs::path("/"));
}

// With neither a drive nor a backslash the name is a host path already: no case lookup takes place
// and ".." stays. The comparison is therefore made without lexically_normal.
TEST_F(DosNamesTest, HostPathsAreTakenAsTheyStand) {
    for (const char* name : {"/opt/Some/../Net.DEF", "relative/NETFILE1.def", "/"}) {
        SCOPED_TRACE(name);
        const HostPathResult mapped = DosNameToHostPath(name, std::nullopt);
        ASSERT_EQ(mapped.code, 0);
        EXPECT_EQ(mapped.path, fs::path(name));
    }
}

TEST_F(DosNamesTest, BadNamesAndUnmappedDrives) {
    struct Case {
        std::string name;
        std::int16_t code;
    };
    // The explicit length 3 keeps the NUL inside the string, where a plain literal would end at
    // "a". A name of 4096 bytes is refused and one of 4095, below, is accepted.
    for (const Case& c : {Case{"", KORVID2_E_BAD_NAME}, Case{std::string(4096, 'x'), KORVID2_E_BAD_NAME},
                          Case{std::string("a\0b", 3), KORVID2_E_BAD_NAME}, Case{"q:\\net.def", KORVID2_E_NO_DRIVE},
                          Case{"Q:net.def", KORVID2_E_NO_DRIVE}}) {
        SCOPED_TRACE(c.name.substr(0, 40));
        EXPECT_EQ(DosNameToHostPath(c.name, std::nullopt).code, c.code);
    }
    EXPECT_EQ(DosNameToHostPath(std::string(4095, 'x'), std::nullopt).code, 0);
    EXPECT_FALSE(DriveDirectory('q', std::nullopt).has_value());
    // A digit is no drive letter, and the path passed along does not change that.
    EXPECT_FALSE(DriveDirectory('1', fs::path("/c")).has_value());
}

TEST_F(DosNamesTest, DriveDirectories) {
    EXPECT_EQ(DriveDirectory('d', std::nullopt), dir_.Path());
    EXPECT_EQ(DriveDirectory('D', std::nullopt), dir_.Path());
    EXPECT_EQ(DriveDirectory('z', std::nullopt), fs::path("/"));
    {
        // A relative value counts from the current directory.
        const ScopedEnv relative("KORVID2_DRIVE_E", "sub");
        EXPECT_EQ(DriveDirectory('e', std::nullopt), fs::current_path() / "sub");
    }
    {
        // The variable wins over the directory passed as the second argument.
        const ScopedEnv other_c("KORVID2_DRIVE_C", dir_.Path().c_str());
        EXPECT_EQ(DriveDirectory('c', fs::path("/shipped")), dir_.Path());
    }
    {
        // Z: stays the root, so that HostPathToDosName's names hold.
        const ScopedEnv other_z("KORVID2_DRIVE_Z", dir_.Path().c_str());
        EXPECT_EQ(DriveDirectory('z', std::nullopt), fs::path("/"));
        EXPECT_EQ(DosNameToHostPath("\\a", std::nullopt).path, fs::path("/a"));
    }
}

// Runs of slashes become one separator, "." goes away, and ".." removes the part before it but
// stops at the root. A trailing slash is dropped, except that the root itself stays "Z:\".
TEST(HostPathToDosName, GivesNamesOnDriveZ) {
    struct Case {
        const char* host;
        const char* dos;
    };
    for (const Case& c : {Case{"/opt/x/y", "Z:\\opt\\x\\y"}, Case{"/", "Z:\\"}, Case{"/opt/x/", "Z:\\opt\\x"},
                          Case{"/opt/./x/../y", "Z:\\opt\\y"}, Case{"/../..", "Z:\\"},
                          Case{"//usr///lib", "Z:\\usr\\lib"}}) {
        const DosNameResult named = HostPathToDosName(c.host);
        EXPECT_EQ(named.code, 0) << c.host;
        EXPECT_EQ(named.name, c.dos) << c.host;
    }
}

// No DOS name says a backslash inside a host file name, and OPENNET takes
// no name beyond 4095 bytes: such paths get no name rather than a wrong one.
TEST(HostPathToDosName, RefusesPathsNoNameCanSay) {
    const std::string longest = "/" + std::string(4092, 'x');  // "Z:\" and 4092 more: 4095
    // The limit is on the DOS name, which is two bytes longer than the host path because "Z:\"
    // replaces "/": longest + "y" has 4094 bytes, but its name would have 4096.
    for (const std::string& path : {std::string(), std::string("/tmp/a\\b.def"), std::string("/tmp/a\0b", 8),
                                    longest + "y", "/" + std::string(4095, 'x')}) {
        SCOPED_TRACE(path.substr(0, 20));
        EXPECT_EQ(HostPathToDosName(path).code, KORVID2_E_BAD_NAME);
    }
    EXPECT_EQ(HostPathToDosName(longest).name.size(), 4095u);
}

TEST(HostPathToDosName, RelativePathsStartAtTheCurrentDirectory) {
    TempDir dir;
    // Declared after dir and so destroyed before it.
    ScopedCurrentDir cwd(dir.Path());
    const std::string base = HostPathToDosName(dir.Path().native()).name;
    EXPECT_EQ(HostPathToDosName("a/b.def").name, base + "\\a\\b.def");
    EXPECT_EQ(HostPathToDosName("../b.def").name, HostPathToDosName((dir.Path().parent_path() / "b.def").native()).name);
    // And the name comes back to the same file.
    dir.Write("a/b.def", "x");
    EXPECT_EQ(DosNameToHostPath(HostPathToDosName("a/b.def").name, std::nullopt).path, dir.Path() / "a/b.def");
}

// The same mapping through the C interface, as programs use it.
struct Answer {
    std::int16_t code;
    // Goes in as the buffer's capacity and is read back after the call.
    std::size_t size;
    std::string text;  // what the buffer holds afterwards, up to its terminator
};

using NamingFunction = std::int16_t (*)(const char*, char*, std::size_t*);

// Fills the buffer with '#' so that a write by the function shows. A capacity of 0 passes a null
// buffer, the way to ask for the size needed.
Answer Ask(NamingFunction function, const char* argument, std::size_t capacity) {
    std::string buffer(capacity, '#');
    std::size_t size = capacity;
    const std::int16_t code = function(argument, capacity ? buffer.data() : nullptr, &size);
    // Without a terminator find gives npos, and min turns that into the whole buffer, so an
    // untouched one comes back as capacity times '#'.
    return {code, size, buffer.substr(0, std::min(buffer.find('\0'), buffer.size()))};
}

TEST(NamesThroughTheCInterface, DriveCIsTheOneBesideTheLibrary) {
    const ScopedEnv no_override("KORVID2_DRIVE_C", nullptr);
    // The path is made canonical so that symbolic links in the configured directory do not make
    // equal places differ.
    const fs::path expected = fs::canonical(KORVID2_TEST_DRIVE_C) / "README.txt";
    const Answer mapped = Ask(korvid2_host_path, "c:\\readme.TXT", 4096);
    ASSERT_EQ(mapped.code, 0);
    EXPECT_EQ(fs::path(mapped.text), expected);
    EXPECT_EQ(mapped.size, mapped.text.size() + 1);
}

TEST(NamesThroughTheCInterface, BufferSizes) {
    const std::string path = "/opt/nets/a.def";
    const std::string name = "Z:\\opt\\nets\\a.def";
    struct Case {
        NamingFunction function;
        const char* argument;
        // Refers to path or name above; each is the argument of one case and the answer of the
        // other.
        const std::string& answer;
    };
    for (const Case& c : {Case{korvid2_dos_name, path.c_str(), name}, Case{korvid2_host_path, name.c_str(), path}}) {
        SCOPED_TRACE(c.argument);
        // The size counts the terminator: the host path has 15 characters and needs 16, the DOS
        // name has 17 and needs 18.
        const std::size_t needed = c.answer.size() + 1;
        EXPECT_EQ(Ask(c.function, c.argument, 0).code, KORVID2_E_BUFFER_TOO_SMALL);
        EXPECT_EQ(Ask(c.function, c.argument, 0).size, needed);
        const Answer short_by_one = Ask(c.function, c.argument, needed - 1);
        EXPECT_EQ(short_by_one.code, KORVID2_E_BUFFER_TOO_SMALL);
        EXPECT_EQ(short_by_one.size, needed);
        EXPECT_EQ(short_by_one.text, std::string(needed - 1, '#')) << "written although too small";
        const Answer exact = Ask(c.function, c.argument, needed);
        EXPECT_EQ(exact.code, 0);
        EXPECT_EQ(exact.size, needed);
        EXPECT_EQ(exact.text, c.answer);
    }
}

// Unlike a buffer that is too small, these failures leave the size as it was: 64 goes in and 64
// comes back, with the buffer untouched.
TEST(NamesThroughTheCInterface, FailuresWriteNothing) {
    const ScopedEnv no_drive("KORVID2_DRIVE_Q", nullptr);
    struct Case {
        NamingFunction function;
        const char* argument;
        std::int16_t code;
    };
    const std::string too_long(4096, 'x');
    for (const Case& c : {Case{korvid2_host_path, "q:\\a.def", KORVID2_E_NO_DRIVE}, Case{korvid2_host_path, "", KORVID2_E_BAD_NAME},
                          Case{korvid2_host_path, too_long.c_str(), KORVID2_E_BAD_NAME},
                          Case{korvid2_dos_name, "/a\\b", KORVID2_E_BAD_NAME}, Case{korvid2_dos_name, "", KORVID2_E_BAD_NAME},
                          Case{korvid2_dos_name, too_long.c_str(), KORVID2_E_BAD_NAME},
                          Case{korvid2_host_path, nullptr, KORVID2_E_NULL_ARGUMENT},
                          Case{korvid2_dos_name, nullptr, KORVID2_E_NULL_ARGUMENT}}) {
        // A std::string cannot be built from a null pointer, so that case gets a label of its own.
        SCOPED_TRACE(c.argument ? std::string(c.argument).substr(0, 20) : "NULL");
        const Answer answer = Ask(c.function, c.argument, 64);
        EXPECT_EQ(answer.code, c.code);
        EXPECT_EQ(answer.size, 64u);
        EXPECT_EQ(answer.text, std::string(64, '#'));
    }
    // A null buffer is accepted with capacity 0 alone; here the size claims 8 bytes.
    std::size_t size = 8;
    EXPECT_EQ(korvid2_host_path("a.def", nullptr, &size), KORVID2_E_NULL_ARGUMENT) << "no buffer for 8 bytes";
    EXPECT_EQ(korvid2_dos_name("/a.def", nullptr, nullptr), KORVID2_E_NULL_ARGUMENT);
}

}  // namespace
}  // namespace korvid2
