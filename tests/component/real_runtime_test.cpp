// SPDX-License-Identifier: MIT
// TVantor against the real Korvid 2 runtime: the shipped sample network on
// drive C, and small networks written by the test.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvid2_unit.h"
#include "box_matchers.h"
#include "korvid2.h"
#include "modal_driver.h"

namespace {

// Output 1 is input 1 plus 0.5, output 2 is twice input 2 minus 1.
constexpr const char* kTwoOutputs =
    "KORVID2-DEF 1\n"
    "inputs 10\n"
    "layer 2 linear\n"
    "  weights\n"
    "    1 0 0 0 0 0 0 0 0 0\n"
    "    0 2 0 0 0 0 0 0 0 0\n"
    "  biases\n"
    "    0.5 -1\n"
    "end\n";

// Sets an environment variable for one test, or clears it.
class ScopedEnv {
public:
    // previous_ and had_ are read in the initializer list, before the body changes the variable. A
    // null value clears it, while an empty but non-null one sets it to an empty string. Only the
    // pointer to the name is kept, so the name must outlive the object, as a literal does.
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), previous_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }
    // Runs on a failed ASSERT too, since that returns from the test. qgetenv gives an empty array
    // both for an unset variable and for an empty one, so had_ decides between restoring and
    // clearing.
    ~ScopedEnv() {
        if (had_) {
            qputenv(name_, previous_);
        } else {
            qunsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    QByteArray previous_;
    bool had_;
};

// Drive Z is the host's root.
std::string DosNameOnDriveZ(QString host_path) {
    // The path must be absolute: /tmp/a/two.def becomes Z:\tmp\a\two.def. It is taken by value
    // because replace works in place.
    return "Z:" + host_path.replace('/', '\\').toStdString();
}

// The network number from "Network N opened.".
int OpenedNumber(const std::vector<RecordedBox>& boxes) {
    for (const RecordedBox& box : boxes) {
        // "Network 3 opened." passes both tests, and stoi reads the 3 after the eight-character
        // prefix and stops at the space. "Network number -992 not set." has the prefix but not the
        // ending.
        if (box.text.rfind("Network ", 0) == 0 && box.text.ends_with(" opened.")) {
            return std::stoi(box.text.substr(8));
        }
    }
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded and the
    // caller goes on with NetNotOpen.
    ADD_FAILURE() << "no \"opened\" box";
    return NetNotOpen;
}

class RealRuntime : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running. Messages start switched on; tests
    // that do without boxes turn them off.
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        vantor.SetShowMessages(true);
    }

    // Missing parent folders are created, and f closes the file as it goes out of scope, so the
    // text is written out before the caller opens the network.
    static QString WriteNetwork(const QString& directory, const QString& file, const char* text) {
        QDir().mkpath(directory);
        QFile f(QDir(directory).filePath(file));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return QDir(directory).filePath(file);
    }

    QTemporaryDir temp;
    TVantor vantor{nullptr};
    RecordedMessageBoxes boxes;
};

TEST_F(RealRuntime, ShippedSampleNetworkOnDriveC) {
    ScopedEnv drive_c("KORVID2_DRIVE_C", QByteArray());  // the drive C beside the runtime
    vantor.SetNetworkPath("c:\\temp\\tvantor");
    vantor.SetNetworkName("netfile1.def");
    // The inputs 10, 20 and so on up to 100 add up to 550; the expected output 55 is their mean.
    for (std::uint16_t i = 1; i <= 10; ++i) vantor.SetInput(i, 10.0 * i);

    ASSERT_TRUE(vantor.Execute()) << testing::PrintToString(boxes.Texts());
    EXPECT_EQ(vantor.FirstOutput(), 55.0);
    // The number is not known beforehand, so it is taken from the recorded box and put into the
    // expected texts.
    const int number = OpenedNumber(boxes.Boxes());
    const std::string n = std::to_string(number);
    ExpectBoxes(boxes.Boxes(), {{"There are 10 inputs.", mtInformation},
                                {"There are 1 outputs.", mtInformation},
                                {"Network " + n + " opened.", mtInformation},
                                {"Firing network no " + n + ".", mtInformation},
                                {"FireNet function returned 0.", mtInformation}});
    EXPECT_EQ(*vantor.NetNumber(), NetNotOpen);
    // The component's own cell is already back at NetNotOpen, so the number from the box goes into
    // a fresh cell to ask the runtime itself about that network.
    std::int16_t closed = static_cast<std::int16_t>(number);
    EXPECT_EQ(CLOSENET(&closed), KORVID2_E_NOT_OPEN) << "the run closed its network";
}

TEST_F(RealRuntime, MissingFileReportsTheRuntimesCode) {
    ScopedEnv drive_c("KORVID2_DRIVE_C", QByteArray());
    vantor.SetNetworkPath("c:\\temp\\tvantor");
    vantor.SetNetworkName("nosuch.def");

    EXPECT_FALSE(vantor.Execute());
    ExpectBoxes(boxes.Boxes(), {{"OpenNet error code is " + std::to_string(KORVID2_E_NOT_FOUND) + ".", mtWarning},
                                {"Problem opening network c:\\temp\\tvantor\\nosuch.def.", mtWarning},
                                {"Check for pointer memory problems.", mtInformation},
                                {"Network number -992 not set.", mtError}});
    EXPECT_FALSE(vantor.NetOpened());
}

TEST_F(RealRuntime, NetworkOnAMappedDriveC) {
    ScopedEnv drive_c("KORVID2_DRIVE_C", temp.path().toUtf8());
    WriteNetwork(temp.path() + "/nets", "two.def", kTwoOutputs);
    vantor.SetNetworkPath("C:\\NETS");  // matched regardless of case, as DOS did
    vantor.SetNetworkName("TWO.DEF");
    vantor.SetShowMessages(false);
    vantor.SetInput(1, 3.0);
    vantor.SetInput(2, 4.0);

    ASSERT_TRUE(vantor.Execute());
    // Input 1 gives 3.0 + 0.5 = 3.5, and input 2 gives 2 * 4.0 - 1 = 7.0.
    EXPECT_EQ(vantor.FirstOutput(), 3.5);
    EXPECT_EQ(vantor.Outputs()[1], 7.0);
    EXPECT_EQ(vantor.Outputs()[2], 0.0) << "nothing beyond the network's outputs";
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(RealRuntime, ChosenFileByItsFullNameAndRunTwice) {
    // A host directory deep enough that its DOS name exceeds the old
    // 46-character buffer.
    const QString deep = temp.path() + "/a-directory-with-a-long-name/and-another-one-below-it";
    const std::string dos_name = DosNameOnDriveZ(WriteNetwork(deep, "two.def", kTwoOutputs));
    ASSERT_GT(dos_name.size(), 46u);
    vantor.SetShowMessages(false);
    vantor.SetNetworkFile(dos_name);
    EXPECT_EQ(vantor.NetworkName().Str(), "two.def");

    // The outputs are 1.5 and then -1.5. The second pass uses the same object, so the first must
    // leave the file name intact and the network number reset.
    for (double x : {1.0, -2.0}) {
        vantor.SetInput(1, x);
        ASSERT_TRUE(vantor.Execute()) << dos_name;
        EXPECT_EQ(vantor.FirstOutput(), x + 0.5);
        EXPECT_EQ(std::string(vantor.NetFileBuffer()), dos_name);
        EXPECT_EQ(*vantor.NetNumber(), NetNotOpen);
    }
}

// The name's bound is 255 characters, not bytes: a name of 252 characters
// that takes 972 bytes of UTF-8 (four folders of 60 four-byte characters)
// is split, composed and handed to the runtime whole, and opens.
TEST_F(RealRuntime, ANameOfFourByteCharactersOpensWhole) {
    ScopedEnv drive_c("KORVID2_DRIVE_C", temp.path().toUtf8());
    const QString folder = QString::fromUtf8("\xF0\x9D\x84\x9E").repeated(60);
    const QString host_dir = temp.path() + "/" + QStringList(4, folder).join('/');
    WriteNetwork(host_dir, "n.def", kTwoOutputs);
    const std::string dos_name = ("C:\\" + QStringList(4, folder).join('\\') + "\\n.def").toStdString();
    ASSERT_EQ(dos_name.size(), 972u);
    ASSERT_EQ(ShortString(dos_name).Length(), 252u);
    vantor.SetShowMessages(false);
    vantor.SetNetworkFile(dos_name);
    EXPECT_EQ(vantor.NetworkName().Str(), "n.def");
    EXPECT_EQ(vantor.NetworkPath().Bytes(), 966u);
    vantor.SetInput(1, 2.0);
    ASSERT_TRUE(vantor.Execute()) << testing::PrintToString(boxes.Texts());
    EXPECT_EQ(vantor.FirstOutput(), 2.5);
    EXPECT_EQ(std::string(vantor.NetFileBuffer()), dos_name);
}

TEST_F(RealRuntime, UnreadableNetworkFailsTheOpen) {
    ScopedEnv drive_c("KORVID2_DRIVE_C", temp.path().toUtf8());
    WriteNetwork(temp.path(), "broken.def", "KORVID2-DEF 1\ninputs ten\nend\n");
    vantor.SetNetworkPath("C:");
    vantor.SetNetworkName("broken.def");

    EXPECT_FALSE(vantor.Execute());
    ASSERT_EQ(boxes.Boxes().size(), 4u);
    // The test pins no particular code for a malformed file, only that it is not 0.
    EXPECT_NE(boxes.Boxes()[0].text, "OpenNet error code is 0.");
    EXPECT_EQ(boxes.Boxes()[1].text, "Problem opening network C:\\broken.def.");
    EXPECT_EQ(boxes.Boxes()[3].text, "Network number -992 not set.");
}

// A bare name lies beside the program: the runtime names this test
// program's real file on drive Z:.
TEST_F(RealRuntime, BareNameTakesTheProgramsDirectoryOnDriveZ) {
    // On Linux /proc/self/exe is a link to the running program; canonical follows it to the real
    // file.
    const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe");
    vantor.SetShowMessages(false);
    vantor.SetNetworkFile("netfile5.def");
    EXPECT_EQ(vantor.NetworkPath().Str(), DosNameOnDriveZ(QString::fromStdString(program.parent_path().string())));
    EXPECT_EQ(vantor.NetworkName().Str(), "netfile5.def");
}

// The browser starts in the root of the runtime's drive C: the one shipped
// beside the library, or the one the environment names.
TEST_F(RealRuntime, BrowserStartsInTheRuntimesDriveC) {
    struct Case {
        QByteArray variable;
        QString directory;
    };
    // The null array makes ScopedEnv clear the variable; the second case points it at the
    // temporary folder.
    const Case cases[] = {{QByteArray(), QString(KORVID2_TEST_DRIVE_C)}, {temp.path().toUtf8(), temp.path()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory.toStdString());
        ScopedEnv drive_c("KORVID2_DRIVE_C", c.variable);
        QString shown;
        // SetSearchDefFiles does not return while the dialog is open, so the driver must be
        // running before the call; its timer ticks inside the dialog's event loop, and closing the
        // widget lets the call return.
        ModalDriver driver([&](QWidget* modal) {
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) shown = dialog->directory().canonicalPath();
            modal->close();
        });
        vantor.SetSearchDefFiles(YesNo::Open);
        EXPECT_EQ(driver.Seen(), 1);
        // Both sides are canonical paths, so a symbolic link in either one makes no difference.
        EXPECT_EQ(shown, QDir(c.directory).canonicalPath());
    }
}

}  // namespace
