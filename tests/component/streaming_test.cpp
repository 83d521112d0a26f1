// SPDX-License-Identifier: MIT
// TVantor's published properties written into a form resource and read back.
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvid2_unit.h"
#include "modal_driver.h"
#include "platform/form_resource.h"
#include "platform_testing/recorded_message_boxes.h"
#include "platform_testing/resource_writer.h"
#include "scripted_runtime.h"

namespace {

// Checks how a TVantor's properties are written to form resource text and restored from it,
// including what loading may and may not trigger. The tests set properties and compare the written
// lines, or read a resource into a fresh root component and inspect the TVantor found there by
// name. The scripted runtime stands behind them to show that loading opens no network and to place
// drive C, and a modal driver closes dialogs that would otherwise wait for a user. The fixture
// clears the runtime's shared script before and after each test.
std::string Trim(const std::string& line) {
    const auto first = line.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : line.substr(first);
}

// The lines of the object named `name`, trimmed, from its header to its end.
std::vector<std::string> ObjectLines(const std::string& resource, const std::string& name) {
    std::istringstream in(resource);
    std::vector<std::string> lines;
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        const std::string trimmed = Trim(line);
        // The colon ends the match, so a name that merely begins with the wanted one is not taken.
        // When no header matches, the result is empty.
        if (!inside && trimmed.rfind("object " + name + ":", 0) == 0) inside = true;
        if (!inside) continue;
        lines.push_back(trimmed);
        // Stops at the first "end", which is right only for an object with no objects nested
        // inside it.
        if (trimmed == "end") break;
    }
    return lines;
}

class Streaming : public testing::Test {
protected:
    void SetUp() override {
        // This runs before each test in the same process, so registering a class that is already
        // registered must also return true.
        ASSERT_TRUE(RegisterClass(TVantor::StaticClass()));
        scripted::Reset();
        holder.SetName("Holder");
    }
    void TearDown() override { scripted::Reset(); }

    // The component is created with the fixture's holder as its owner, and the tests never delete
    // it themselves.
    TVantor& AddVantor() {
        auto* vantor = new TVantor(&holder);
        vantor->SetName("VantorDemo");
        return *vantor;
    }

    // Gives null both when no component has that name and when the one found is of another class,
    // so callers check before using it.
    static TVantor* LoadedVantor(TComponent& root) { return dynamic_cast<TVantor*>(root.FindComponent("VantorDemo")); }

    TComponent holder{nullptr};
};

struct WriteCase {
    const char* label;
    std::int16_t help;
    std::string path, name;
    bool show;
    std::vector<std::string> lines;
};

// The cases pin which properties are left out at their defaults: an empty NetworkPath or
// NetworkName has no line, while HelpContext 0, ShowMessages False and SearchDefFiles Closed are
// still written. The expected lines also fix the order of the properties.
TEST_F(Streaming, WritesByTheStoredRules) {
    const WriteCase cases[] = {
        {"defaults", 0, "", "", false,
         {"object VantorDemo: TVantor", "HelpContext = 0", "ShowMessages = False", "SearchDefFiles = Closed", "end"}},
        {"demo settings", 0, "c:\\temp\\tvantor", "netfile1.def", false,
         {"object VantorDemo: TVantor", "HelpContext = 0", "NetworkPath = 'c:\\temp\\tvantor'",
          "NetworkName = 'netfile1.def'", "ShowMessages = False", "SearchDefFiles = Closed", "end"}},
        {"name only", -32768, "", "netfile5.def", true,
         {"object VantorDemo: TVantor", "HelpContext = -32768", "NetworkName = 'netfile5.def'",
          "ShowMessages = True", "SearchDefFiles = Closed", "end"}},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.label);
        TComponent root(nullptr);
        root.SetName("Holder");
        auto* vantor = new TVantor(&root);
        vantor->SetName("VantorDemo");
        vantor->SetHelpContext(c.help);
        vantor->SetNetworkPath(c.path);
        vantor->SetNetworkName(c.name);
        vantor->SetShowMessages(c.show);
        EXPECT_EQ(ObjectLines(WriteComponent(root).value(), "VantorDemo"), c.lines);
    }
}

TEST_F(Streaming, RoundTripGivesTheSameProperties) {
    TVantor& out = AddVantor();
    // The values sit at the edges of what streaming must carry: the largest 16-bit help context, a
    // path with both kinds of quote and a two-byte UTF-8 character, and a name of 255 characters,
    // the longest length tried before the 256 that is refused in the bad-value test.
    out.SetHelpContext(32767);
    out.SetNetworkPath("c:\\it's a \"path\"\\Caf\xC3\xA9");
    out.SetNetworkName(std::string(255, 'n'));
    out.SetShowMessages(true);
    const std::string resource = WriteComponent(holder).value();

    TComponent root(nullptr);
    RecordedMessageBoxes boxes;
    const auto error = ReadComponentResource(resource, root);
    ASSERT_FALSE(error) << error->Text() << "\n" << resource;
    TVantor* in = LoadedVantor(root);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->HelpContext(), 32767);
    EXPECT_EQ(in->NetworkPath(), out.NetworkPath());
    EXPECT_EQ(in->NetworkName(), out.NetworkName());
    EXPECT_TRUE(in->ShowMessages());
    EXPECT_EQ(in->SearchDefFiles(), YesNo::Closed);
    EXPECT_EQ(*in->NetNumber(), NetNotOpen);
    EXPECT_STREQ(in->NetFileBuffer(), TVantor::kNetFilePlaceholder);
    // Comparing the whole text a second time also catches a difference in a property that the
    // checks above do not name.
    EXPECT_EQ(WriteComponent(root), resource);
    EXPECT_TRUE(boxes.Boxes().empty()) << "loading shows no box, ShowMessages True or not";
    EXPECT_TRUE(scripted::Calls().empty());
}

// SearchDefFiles stands between NetworkPath and NetworkName on purpose: the reader assigns in text
// order, so a dialog opened by it sees the path but not yet the name. Moving the lines would break
// the test that relies on this.
std::string ResourceWithSearch(const char* value) {
    return std::string("object Holder: TComponent\n"
                       "  object VantorDemo: TVantor\n"
                       "    HelpContext = 3\n"
                       "    NetworkPath = 'c:\\temp\\tvantor'\n"
                       "    SearchDefFiles = ") +
           value +
           "\n"
           "    NetworkName = 'netfile2.def'\n"
           "  end\n"
           "end\n";
}

TEST_F(Streaming, StoredOpenShowsTheBrowserWhileLoading) {
    QTemporaryDir drive_c;
    ASSERT_TRUE(drive_c.isValid());
    scripted::Reset();
    scripted::ScriptName(drive_c.path().toStdString(), "C:\\");

    TComponent root(nullptr);
    std::string title, path_while_shown, name_while_shown;
    // Runs while ReadComponentResource is still at work, so the half-loaded state has to be copied
    // out here; after the read returns, the name is already assigned. Closing the dialog is what
    // lets the read go on.
    ModalDriver driver([&](QWidget* modal) {
        title = modal->windowTitle().toStdString();
        if (TVantor* loading = LoadedVantor(root)) {
            path_while_shown = loading->NetworkPath().Str();
            name_while_shown = loading->NetworkName().Str();
        }
        modal->close();
    });
    const auto error = ReadComponentResource(ResourceWithSearch("Open"), root);
    scripted::Reset();

    ASSERT_FALSE(error) << error->Text();
    EXPECT_EQ(driver.Seen(), 1);
    EXPECT_EQ(title, "Locate Korvidan 2 def File");
    EXPECT_EQ(path_while_shown, "c:\\temp\\tvantor") << "properties before it are already assigned";
    EXPECT_EQ(name_while_shown, "") << "and those after it not yet";
    TVantor* loaded = LoadedVantor(root);
    ASSERT_NE(loaded, nullptr);
    // The stored Open acts as a trigger and does not persist: once the dialog has closed, the
    // property reads Closed again.
    EXPECT_EQ(loaded->SearchDefFiles(), YesNo::Closed);
    // Closing the dialog without a choice does not stop the loading, so the name that follows in
    // the text still arrives.
    EXPECT_EQ(loaded->NetworkName().Str(), "netfile2.def");
    EXPECT_EQ(loaded->HelpContext(), 3);
    EXPECT_TRUE(loaded->Components().empty()) << "the dialog is released";
}

TEST_F(Streaming, StoredClosedShowsNothing) {
    TComponent root(nullptr);
    ModalDriver driver([](QWidget* modal) { modal->close(); });
    const auto error = ReadComponentResource(ResourceWithSearch("Closed"), root);
    ASSERT_FALSE(error) << error->Text();
    // Gives a dialog that was only queued during loading the chance to appear before the count is
    // checked.
    QApplication::processEvents();
    EXPECT_EQ(driver.Seen(), 0);
    ASSERT_NE(LoadedVantor(root), nullptr);
    EXPECT_EQ(LoadedVantor(root)->SearchDefFiles(), YesNo::Closed);
}

TEST_F(Streaming, BadValuesAreReportedNotCut) {
    // Each resource goes just outside what is accepted: 32768 is one above the 16-bit maximum,
    // Maybe is not a value of the enumeration, and 256 characters is one more than the name that
    // round-trips.
    const std::string too_long(256, 'x');
    const std::string resources[] = {
        "object Holder: TComponent\n  object V: TVantor\n    HelpContext = 32768\n  end\nend\n",
        "object Holder: TComponent\n  object V: TVantor\n    SearchDefFiles = Maybe\n  end\nend\n",
        "object Holder: TComponent\n  object V: TVantor\n    NetworkName = '" + too_long + "'\n  end\nend\n",
    };
    for (const std::string& resource : resources) {
        TComponent root(nullptr);
        const auto error = ReadComponentResource(resource, root);
        ASSERT_TRUE(error) << resource;
        // The faulty property is on the third line of each text, after the two object headers, so
        // the error must point at the property and not at the object holding it.
        EXPECT_EQ(error->line, 3) << error->Text();
    }
}

}  // namespace
