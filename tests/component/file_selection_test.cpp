// SPDX-License-Identifier: MIT
// SetNetworkFile: the split of a full name into NetworkName and NetworkPath,
// its three status messages, and the executable's directory as fallback.
#include <QAbstractButton>
#include <QMessageBox>

#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "korvid2_unit.h"
#include "box_matchers.h"
#include "modal_driver.h"
#include "scripted_runtime.h"

namespace {

// This test program's own file, as the kernel names it.
std::string OwnExecutable() { return std::filesystem::canonical("/proc/self/exe").string(); }

// Places the running executable at a given DOS name for one test: the
// scripted runtime gives that name for this program's host path.
class ExecutableAt {
public:
    // Call it after any scripted::Reset, which would drop the name again.
    explicit ExecutableAt(const std::string& name) { scripted::ScriptName(OwnExecutable(), name); }
    // Resets the whole scripted runtime, not just this name, so query records are gone too once
    // the object leaves scope.
    ~ExecutableAt() { scripted::Reset(); }
    // A copy's destructor would reset the runtime while the first object still counted on its
    // name.
    ExecutableAt(const ExecutableAt&) = delete;
    ExecutableAt& operator=(const ExecutableAt&) = delete;
};

// Gives C:\APPS as the fallback path wherever the full name holds no backslash.
constexpr const char* kApps = "C:\\APPS\\DEMO.EXE";

// One row of the split table: full_name goes in with the program placed at executable, and name
// and path are what the component must hold afterwards.
struct SplitCase {
    const char* label;
    std::string full_name;
    std::string executable;
    std::string name;
    std::string path;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.label; }

// 254 characters, so that the backslash added in the last row brings the full name to exactly 255.
const std::string k255(254, 'd');
const std::string kLongDir = "Z:\\" + std::string(150, 'h');  // beyond the 100 characters of old

// The split falls at the last backslash, which belongs to neither part: "c:\temp\\netfile1.def"
// leaves the path "c:\temp\". Without a backslash the whole text is the name and the path comes
// from the executable. For the row beyond 255, the directory has 3 + 300 = 303 characters and the
// first 255 remain. The string constants above must stay above, as they are initialised in order
// of definition.
const SplitCase kSplitCases[] = {
    {"full_name", "c:\\temp\\tvantor\\netfile1.def", kApps, "netfile1.def", "c:\\temp\\tvantor"},
    {"bare_name", "netfile5.def", kApps, "netfile5.def", "C:\\APPS"},
    {"empty", "", kApps, "", "C:\\APPS"},
    {"ends_with_backslash", "c:\\temp\\", kApps, "", "c:\\temp"},
    {"leading_backslash_only", "\\netfile1.def", kApps, "netfile1.def", ""},
    {"two_backslashes", "c:\\temp\\\\netfile1.def", kApps, "netfile1.def", "c:\\temp\\"},
    {"drive_and_name", "c:netfile1.def", kApps, "c:netfile1.def", "C:\\APPS"},
    {"slashes_are_ordinary", "c:/temp/netfile1.def", kApps, "c:/temp/netfile1.def", "C:\\APPS"},
    {"executable_in_root", "netfile5.def", "C:\\DEMO.EXE", "netfile5.def", "C:"},
    {"host_executable", "netfile5.def", "Z:\\usr\\lib\\vantor\\vantordemo", "netfile5.def", "Z:\\usr\\lib\\vantor"},
    {"long_executable_whole", "netfile5.def", kLongDir + "\\vantordemo", "netfile5.def", kLongDir},
    {"executable_beyond_255_cut_by_the_type", "n.def", "Z:\\" + std::string(300, 'h') + "\\demo", "n.def",
     ("Z:\\" + std::string(300, 'h')).substr(0, 255)},
    {"executable_without_backslash", "n.def", "vantordemo", "n.def", ""},
    {"255_characters", "c:\\" + std::string(240, 'd') + "\\" + std::string(11, 'f'), kApps, std::string(11, 'f'),
     "c:\\" + std::string(240, 'd')},
    {"255_characters_ending_in_backslash", k255 + "\\", kApps, "", k255},
};

// Resets on both sides of each test, so no name or recorded call passes from one row to the next.
class SplitName : public testing::TestWithParam<std::tuple<SplitCase, bool>> {
protected:
    void SetUp() override { scripted::Reset(); }
    void TearDown() override { scripted::Reset(); }
};

// Applies the 255-character limit to expected messages: a 255-character full name would give 21 +
// 255 + 1 = 277, and the last 22 are lost.
std::string Cut(const std::string& text) { return text.substr(0, 255); }

TEST_P(SplitName, SetsBothPartsAndReports) {
    const auto& [c, show_messages] = GetParam();
    ExecutableAt executable(c.executable);
    TVantor vantor(nullptr);
    vantor.SetShowMessages(show_messages);
    // Old values make an expected empty name or path meaningful, since it must have been written
    // and not just left unset.
    vantor.SetNetworkPath("old path");
    vantor.SetNetworkName("old name");
    RecordedMessageBoxes boxes;

    vantor.SetNetworkFile(c.full_name);

    EXPECT_EQ(vantor.NetworkName().Str(), c.name);
    EXPECT_EQ(vantor.NetworkPath().Str(), c.path);
    // Stays empty in the silent runs, where ExpectBoxes then demands that no box was shown at all.
    std::vector<ExpectedBox> expected;
    if (show_messages) {
        expected = {{Cut("Path and filename is " + c.full_name + "."), mtInformation},
                    {Cut("Filename is " + c.name + "."), mtInformation},
                    {Cut("Path is " + c.path + "\\."), mtInformation}};
    }
    ExpectBoxes(boxes.Boxes(), expected);
    EXPECT_TRUE(scripted::Calls().empty()) << "no file is opened";
    EXPECT_EQ(*vantor.NetNumber(), NetNotOpen);
    EXPECT_STREQ(vantor.NetFileBuffer(), TVantor::kNetFilePlaceholder);
}

// Each of the 15 rows runs with messages on and off, 30 tests in all.
INSTANTIATE_TEST_SUITE_P(EdgeCases, SplitName, testing::Combine(testing::ValuesIn(kSplitCases), testing::Bool()),
                         [](const auto& info) {
                             // The suffix keeps the two runs of a row apart, as GoogleTest
                             // requires unique names made of letters, digits and underscores.
                             return std::string(std::get<0>(info.param).label) +
                                    (std::get<1>(info.param) ? "_shown" : "_silent");
                         });

TEST(SplitNameMessages, FirstRowWordForWord) {
    TVantor vantor(nullptr);
    vantor.SetShowMessages(true);
    RecordedMessageBoxes boxes;
    vantor.SetNetworkFile("c:\\temp\\tvantor\\netfile1.def");
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Path and filename is c:\\temp\\tvantor\\netfile1.def.",
                                                        "Filename is netfile1.def.",
                                                        "Path is c:\\temp\\tvantor\\."}));
}

TEST(SplitNameMessages, FirstMessageLosesItsFullStopBeyond233Characters) {
    struct Row {
        std::size_t length;
        bool full_stop;
    };
    // The lead-in takes 21 characters and the full stop one: 21 + 233 + 1 = 255 just fits, while
    // 234 makes 256 and the cut takes the full stop.
    for (const Row row : {Row{232, true}, Row{233, true}, Row{234, false}, Row{255, false}}) {
        SCOPED_TRACE(row.length);
        TVantor vantor(nullptr);
        vantor.SetShowMessages(true);
        RecordedMessageBoxes boxes;
        vantor.SetNetworkFile(std::string(row.length, 'a'));
        ASSERT_FALSE(boxes.Boxes().empty());
        const std::string& first = boxes.Boxes().front().text;
        EXPECT_EQ(first.size(), std::min<std::size_t>(255, 21 + row.length + 1));
        EXPECT_EQ(first.back() == '.', row.full_stop);
        // rfind with position 0 can match at the start alone, so this is a prefix check.
        EXPECT_EQ(first.rfind("Path and filename is ", 0), 0u);
    }
}

TEST(SplitNameMessages, NameIsSetBeforeTheThirdBoxAndPathAfterIt) {
    ExecutableAt executable(kApps);
    TVantor vantor(nullptr);
    vantor.SetShowMessages(true);
    vantor.SetNetworkPath("old path");
    vantor.SetNetworkName("old name");
    std::vector<std::pair<std::string, std::string>> seen;  // name and path while each box shows
    {
        // The callback reads the component while SetNetworkFile is still under way, which reveals
        // the order of its assignments and boxes.
        RecordedMessageBoxes boxes(
            [&](const RecordedBox&) { seen.emplace_back(vantor.NetworkName().Str(), vantor.NetworkPath().Str()); });
        vantor.SetNetworkFile("c:\\temp\\netfile2.def");
    }

    // Both parts are still old in the first two boxes; by the third the name is new and the path
    // is not.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"old name", "old path"}, {"old name", "old path"}, {"netfile2.def", "old path"}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(vantor.NetworkPath().Str(), "c:\\temp");
}

// The component asks the runtime for the DOS name of its own executable's
// host path, and only when the full name holds no backslash.
TEST(ExecutableName, ComesFromTheRuntimeForThisProgramsFile) {
    // Clears queries left by earlier tests, so the empty list below speaks for this call alone.
    scripted::Reset();
    TVantor vantor(nullptr);
    vantor.SetNetworkFile("c:\\temp\\netfile1.def");
    EXPECT_TRUE(scripted::NameQueries().empty());
    ExecutableAt executable(kApps);
    vantor.SetNetworkFile("netfile5.def");
    EXPECT_EQ(scripted::NameQueries(), (std::vector<std::string>{OwnExecutable(), OwnExecutable()}))
        << "asked for the size, then for the name";
    EXPECT_EQ(vantor.NetworkPath().Str(), "C:\\APPS");
}

// Without a name from the runtime there is no directory to offer.
TEST(ExecutableName, NoNameFromTheRuntimeGivesAnEmptyPath) {
    // With no fixture here, the test itself makes sure that no executable name is scripted.
    scripted::Reset();
    TVantor vantor(nullptr);
    vantor.SetNetworkPath("old path");
    vantor.SetNetworkFile("netfile5.def");
    EXPECT_EQ(vantor.NetworkName().Str(), "netfile5.def");
    EXPECT_EQ(vantor.NetworkPath().Str(), "");
}

}  // namespace

namespace {

// Uses real QMessageBox windows where the other tests record them, so it covers what the user
// reads and the click that lets the next box appear.
TEST(SplitNameMessages, RealModalBoxesEachClosedWithOk) {
    ExecutableAt executable(kApps);
    TVantor vantor(nullptr);
    vantor.SetShowMessages(true);
    std::vector<std::string> seen;  // caption: text, as the user sees them
    ModalDriver driver([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box || box->buttons().size() != 1) {
            ADD_FAILURE() << "not a box with one button";
            // Ends the modal loop, so that a wrong window fails the test instead of blocking it.
            modal->close();
            return;
        }
        seen.push_back(box->windowTitle().toStdString() + ": " + box->text().toStdString() + " [" +
                       box->buttons().front()->text().toStdString() + "]");
        box->buttons().front()->click();
    });
    vantor.SetNetworkFile("netfile5.def");

    EXPECT_EQ(driver.Seen(), 3);
    // The ampersand is Qt's shortcut marker and part of the button's text.
    EXPECT_EQ(seen, (std::vector<std::string>{"Information: Path and filename is netfile5.def. [&OK]",
                                              "Information: Filename is netfile5.def. [&OK]",
                                              "Information: Path is C:\\APPS\\. [&OK]"}));
    EXPECT_EQ(vantor.NetworkPath().Str(), "C:\\APPS");
}

}  // namespace
