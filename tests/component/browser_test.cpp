// SPDX-License-Identifier: MIT
// The definition-file browser behind SearchDefFiles, driven through the
// real file dialog as a user would.
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>

#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvid2_unit.h"
#include "modal_driver.h"
#include "platform/open_dialog.h"
#include "scripted_runtime.h"

namespace {

// Everything of a component that the browser must leave alone.
struct Snapshot {
    // Held as std::string, so a snapshot keeps its own copy of the text while the component
    // changes.
    std::string path, name, buffer;
    std::int16_t help, net_number;
    bool show_messages, net_opened;
    std::array<double, TVantor::kSlots> inputs, outputs;
    // The number of owned components; a browse dialog left behind in the component would raise it
    // and make two snapshots differ.
    std::size_t owned;

    explicit Snapshot(const TVantor& v)
        : path(v.NetworkPath().Str()), name(v.NetworkName().Str()), buffer(v.NetFileBuffer()),
          help(v.HelpContext()), net_number(*v.NetNumber()), show_messages(v.ShowMessages()),
          net_opened(v.NetOpened()), owned(v.Components().size()) {
        // The byte count comes from the snapshot's arrays, so the component must supply at least
        // kSlots doubles on each side.
        std::memcpy(inputs.data(), v.Inputs().data(), sizeof inputs);
        std::memcpy(outputs.data(), v.Outputs().data(), sizeof outputs);
    }
    // Memberwise, so a field added above takes part in the comparison by itself. Doubles compare
    // by value: a NaN in a slot would make even an unchanged component look changed.
    bool operator==(const Snapshot&) const = default;
};

// What the handler found while one browser was shown.
struct SeenDialog {
    QPointer<QFileDialog> dialog;  // null once that dialog is gone
    std::string title;
    QString directory;
    QStringList name_filters;
    bool browsing = false;
    // Read from the component's own TOpenDialog; they keep these defaults when Record does not
    // find exactly one such component.
    std::string filter, component_title, initial_dir, file_name, default_ext;
    int filter_index = 0;
};

// Fixture with a component and a temporary directory that plays drive C. Tests hand Answer's
// handler to a ModalDriver, assign SearchDefFiles, and then look at what the handler gathered in
// dialogs.
class Browser : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(drive_c.isValid());
        // The files have to exist on disk, since the dialog enables Open for a name it can find.
        // They stay empty.
        for (const char* file : {"netfile1.def", "other.def", "notes.txt"}) {
            QFile f(QDir(drive_c.path()).filePath(file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        // The runtime keeps drive C in the temporary directory.
        scripted::Reset();
        scripted::ScriptName(drive_c.path().toStdString(), "C:\\");

        // Recognisable values for the snapshots to hold, so that a browser overwriting one of them
        // shows up as a difference.
        vantor.SetNetworkPath("c:\\temp\\tvantor");
        vantor.SetNetworkName("netfile1.def");
        vantor.SetHelpContext(12);
        vantor.SetInput(4, 2.5);
    }
    void TearDown() override { scripted::Reset(); }

    // Records the shown dialog, then answers it as a user would: types the
    // file name and presses Open once the dialog knows the file, or cancels.
    std::function<void(QWidget*)> Answer(const char* confirm_file) {
        // The handler keeps the fixture and the file name by pointer, so it must not outlive
        // either. A null name means cancel.
        return [this, confirm_file](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog) {
                ADD_FAILURE() << "not a file dialog: " << modal->metaObject()->className();
                // Even an unexpected window has to be closed, or its modal loop would keep the
                // test from going on.
                modal->close();
                return;
            }
            // The handler may meet one dialog several times, and only the first meeting is
            // recorded. The QPointer turns null when a dialog is destroyed, so a second dialog at
            // the same address still counts as new.
            if (dialogs.empty() || dialogs.back().dialog != dialog) dialogs.push_back(Record(*dialog));
            if (!confirm_file) {
                dialog->reject();
                return;
            }
            // Found by the object name inside Qt's own widget dialog; a native platform dialog has
            // no such child and ends in the failure below.
            auto* name_edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
            if (!name_edit || !open) {
                ADD_FAILURE() << "no file name field or Open button";
                dialog->reject();
                return;
            }
            // Typed once; on later calls the text already matches, and what remains is to see
            // whether Open has become enabled.
            if (name_edit->text() != confirm_file) name_edit->setText(confirm_file);
            // The dialog reads its directory in the background; Open is
            // enabled once it has found the file.
            if (open->isEnabled()) open->click();
        };
    }

    // Looks at the browser from two sides: the Qt dialog on screen and the TOpenDialog that the
    // component owns meanwhile. It must run while the dialog is up, because the component lets go
    // of it afterwards.
    SeenDialog Record(QFileDialog& dialog) const {
        SeenDialog seen;
        seen.dialog = &dialog;
        seen.title = dialog.windowTitle().toStdString();
        // Canonical, as is the expected path, so a temporary directory reached through a symbolic
        // link still compares equal.
        seen.directory = QDir(dialog.directory()).canonicalPath();
        seen.name_filters = dialog.nameFilters();
        seen.browsing = vantor.BrowsingDefFiles();
        if (vantor.Components().size() == 1) {
            if (auto* owned = dynamic_cast<TOpenDialog*>(vantor.Components().front())) {
                seen.filter = owned->Filter().Str();
                seen.component_title = owned->Title().Str();
                seen.initial_dir = owned->InitialDir().Str();
                seen.file_name = owned->FileName().Str();
                seen.default_ext = owned->DefaultExt().Str();
                seen.filter_index = owned->FilterIndex();
            }
        }
        return seen;
    }

    void ExpectBrowserSettings(const SeenDialog& seen) {
        EXPECT_EQ(seen.title, "Locate Korvidan 2 def File");
        EXPECT_EQ(seen.directory, QDir(drive_c.path()).canonicalPath()) << "starts in drive C";
        // Guards the front() calls below, which would be undefined on an empty list.
        ASSERT_EQ(seen.name_filters.size(), 1);
        EXPECT_TRUE(seen.name_filters.front().startsWith("Korvid 2 files (*.def)"));
        EXPECT_TRUE(seen.name_filters.front().contains("*.def"));
        EXPECT_TRUE(seen.browsing) << "held as the browse dialog while shown";
        EXPECT_EQ(seen.filter, "Korvid 2 files (*.def)|*.def") << "owned by the component";
        EXPECT_EQ(seen.component_title, "Locate Korvidan 2 def File");
        // The host path, not the DOS name: SetUp scripted the temporary directory as C:\, and the
        // runtime's answer is translated back to it.
        EXPECT_EQ(seen.initial_dir, drive_c.path().toStdString()) << "the runtime's C:\\";
        EXPECT_EQ(seen.file_name, "");
        EXPECT_EQ(seen.default_ext, "");
        EXPECT_EQ(seen.filter_index, 1);
    }

    // Declared before the component, so it is destroyed after it and the directory exists for the
    // component's whole life.
    QTemporaryDir drive_c;
    TVantor vantor{nullptr};
    std::vector<SeenDialog> dialogs;
};

TEST_F(Browser, ClosedShowsNothing) {
    const Snapshot before(vantor);
    ModalDriver driver(Answer(nullptr));
    vantor.SetSearchDefFiles(YesNo::Closed);
    // Gives a dialog that was merely queued the chance to appear before the count is read.
    QApplication::processEvents();
    EXPECT_EQ(driver.Seen(), 0);
    EXPECT_EQ(vantor.SearchDefFiles(), YesNo::Closed);
    EXPECT_EQ(Snapshot(vantor), before);
}

struct BrowseCase {
    const char* label;
    std::vector<const char*> answers;  // one per assignment of Open; nullptr cancels
};

// GoogleTest finds this by argument lookup and prints the label in place of the raw bytes of the
// struct.
void PrintTo(const BrowseCase& c, std::ostream* os) { *os << c.label; }

class BrowserAnswers : public Browser, public testing::WithParamInterface<BrowseCase> {};

TEST_P(BrowserAnswers, ShowsANewDialogPerAssignmentAndChangesNothing) {
    // Taken once before the loop, so every round is measured against the starting state and small
    // changes cannot add up unnoticed.
    const Snapshot before(vantor);
    for (const char* answer : GetParam().answers) {
        // A fresh driver per assignment, so Seen counts this round's dialog alone. It must exist
        // before the assignment, which returns once the dialog has been answered.
        ModalDriver driver(Answer(answer));
        vantor.SetSearchDefFiles(YesNo::Open);
        EXPECT_EQ(driver.Seen(), 1);
        EXPECT_EQ(vantor.SearchDefFiles(), YesNo::Closed);
        EXPECT_FALSE(vantor.BrowsingDefFiles());
        EXPECT_EQ(Snapshot(vantor), before) << "dialog released, nothing else changed";
    }
    ASSERT_EQ(dialogs.size(), GetParam().answers.size());
    for (const SeenDialog& seen : dialogs) ExpectBrowserSettings(seen);
    EXPECT_TRUE(scripted::Calls().empty());
    // Two queries per browser: the case with answers {nullptr, "other.def"} shows two dialogs and
    // so expects "C:\" four times.
    EXPECT_EQ(scripted::NameQueries(), std::vector<std::string>(2 * GetParam().answers.size(), "C:\\"))
        << "each browser asks the runtime where C:\\ is (its size, then the path)";
}

// A runtime without a drive C still gets the browser shown, wherever the
// dialog starts on its own.
TEST_F(Browser, WithoutADriveCTheBrowserStillShows) {
    // Drops the name that SetUp scripted for drive C, which is why initial_dir is expected empty
    // below.
    scripted::Reset();
    ModalDriver driver(Answer(nullptr));
    vantor.SetSearchDefFiles(YesNo::Open);
    EXPECT_EQ(driver.Seen(), 1);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs.front().title, "Locate Korvidan 2 def File");
    EXPECT_EQ(dialogs.front().initial_dir, "");
    EXPECT_EQ(vantor.SearchDefFiles(), YesNo::Closed);
}

// Two answers in a case mean two assignments on the same component, which shows that the first
// browser, cancelled or confirmed, does not hinder the second.
INSTANTIATE_TEST_SUITE_P(Answers, BrowserAnswers,
                         testing::Values(BrowseCase{"cancelled", {nullptr}},
                                         BrowseCase{"confirmed", {"netfile1.def"}},
                                         BrowseCase{"twice_cancelled_then_confirmed", {nullptr, "other.def"}},
                                         BrowseCase{"twice_confirmed", {"other.def", "netfile1.def"}}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
