// SPDX-License-Identifier: MIT
#include "platform/open_dialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "widget_test_support.h"

namespace {

// Checks how a '|'-separated filter string becomes Qt name filters, then drives TOpenDialog
// through the QFileDialog it puts up. Execute returns only when that dialog has closed, so the
// fixture's Drive queues a callback first; it runs inside the modal loop, notes what is on show in
// a Seen, and lets the test's answer accept or reject. The tests compare that record, the result
// of Execute and what the dialog then reports as FileName and FilterIndex. The last test shows no
// dialog and covers release by the owning component.
TEST(OpenDialogFilter, BecomesQtNameFilters) {
    struct Case {
        const char* filter;
        std::vector<std::string> qt;
    };
    // Descriptions and patterns alternate. The pattern is appended in parentheses with each ';'
    // turned into a space, even when the description already ends in one, hence the doubled
    // "(*.def) (*.def)". A description whose pattern is empty or absent is dropped, and the pair
    // after it still lines up.
    const Case cases[] = {
        {"Korvid 2 files (*.def)|*.def", {"Korvid 2 files (*.def) (*.def)"}},
        {"Text|*.txt|All files|*.*", {"Text (*.txt)", "All files (*.*)"}},
        {"Documents|*.doc;*.txt", {"Documents (*.doc *.txt)"}},
        {"", {}},
        {"No pattern", {}},
        {"Empty pattern||Def|*.def", {"Def (*.def)"}},
        {"Odd|*.a|Dangling", {"Odd (*.a)"}},
    };
    for (const Case& c : cases) EXPECT_EQ(QtNameFilters(c.filter), c.qt) << c.filter;
}

// What the user saw in the dialog, and what they did.
struct Seen {
    QString title;
    QString directory;
    QStringList filter_list;   // as the file-type box lists them
    std::set<QString> listed;  // names in the file list
};

// Waits until the dialog's file model has read the whole of `directory`.
// The model reads a folder in batches and then reports it loaded, but that
// report may have gone by already. A file made now has the model read the
// folder anew, so a report is sure to come, and that report comes after
// every batch of the first reading (one thread reads, in turn). The file's
// name is one the dialog's filter hides, and it is removed again.
bool WaitUntilReadWhole(QFileSystemModel& files, const QString& directory) {
    bool loaded = false;
    const QMetaObject::Connection connection =
        QObject::connect(&files, &QFileSystemModel::directoryLoaded, [&](const QString& path) {
            if (QDir(path) == QDir(directory)) loaded = true;
        });
    QFile later(QDir(directory).filePath("read-again.txt"));
    const bool made = later.open(QIODevice::WriteOnly);
    const bool done = made && QTest::qWaitFor([&] { return loaded; }, 5000);
    QObject::disconnect(connection);
    later.remove();
    return done;
}

class OpenDialogShown : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        const QDir root(dir_.path());
        for (const char* name : {"netfile1.def", "netfile2.def", "notes.txt"}) {
            QFile file(root.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(root.mkdir("temp"));
    }

    // Runs `answer` on the dialog once it is up and its list holds
    // `listed` entries.
    Seen Drive(TOpenDialog& dialog, const std::function<void(QFileDialog&)>& answer, bool* result, int listed = 0) {
        Seen seen;
        QTimer::singleShot(0, [&] {
            QFileDialog* shown = nullptr;
            WaitFor([&] {
                shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                return shown != nullptr;
            });
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->objectName(), "TOpenDialog");
            seen.title = shown->windowTitle();
            seen.directory = shown->directory().absolutePath();
            if (auto* types = shown->findChild<QComboBox*>("fileTypeCombo")) {
                for (int i = 0; i < types->count(); ++i) seen.filter_list.push_back(types->itemText(i));
            }
            auto* view = shown->findChild<QAbstractItemView*>("listView");
            auto* files = shown->findChild<QFileSystemModel*>();
            if (view && files && listed > 0) {
                WaitFor([&] { return view->model()->rowCount(view->rootIndex()) >= listed; }, 3000);
                // Entries the list should not show would come in the same reading.
                EXPECT_TRUE(WaitUntilReadWhole(*files, dir_.path())) << "the dialog never finished reading the folder";
                for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
                    seen.listed.insert(view->model()->index(row, 0, view->rootIndex()).data().toString());
                }
            }
            answer(*shown);
        });
        *result = dialog.Execute();
        return seen;
    }

    // Removes the directory and its contents when the fixture is destroyed.
    QTemporaryDir dir_;
};

void SetUpLikeTheBrowser(TOpenDialog& dialog, const QTemporaryDir& dir) {
    dialog.SetFilter("Korvid 2 files (*.def)|*.def");
    dialog.SetTitle("Locate Korvidan 2 def File");
    dialog.SetInitialDir(dir.path().toStdString());
}

TEST_F(OpenDialogShown, CancelledThenConfirmedTwiceInARow) {
    TComponent owner(nullptr);
    const QString chosen = QDir(dir_.path()).filePath("netfile2.def");
    // Each round makes a new dialog under the same owner and executes it twice, so state left by a
    // cancelled run or by an earlier dialog would show up.
    for (int round = 0; round < 2; ++round) {
        auto* dialog = new TOpenDialog(&owner);
        SetUpLikeTheBrowser(*dialog, dir_);
        bool confirmed = true;
        // Three entries are expected: the two .def files and the directory "temp", which the
        // filter does not hide. notes.txt is filtered out.
        const Seen cancelled = Drive(*dialog, [](QFileDialog& d) { d.reject(); }, &confirmed, 3);
        EXPECT_FALSE(confirmed);
        EXPECT_TRUE(dialog->FileName().Empty());
        EXPECT_EQ(cancelled.title, "Locate Korvidan 2 def File");
        EXPECT_EQ(cancelled.directory, QDir(dir_.path()).absolutePath());
        // The box leaves off the appended pattern, so only the description's own "(*.def)"
        // remains.
        EXPECT_EQ(cancelled.filter_list, QStringList{"Korvid 2 files (*.def)"});
        EXPECT_EQ(cancelled.listed, (std::set<QString>{"netfile1.def", "netfile2.def", "temp"}));

        const Seen accepted = Drive(*dialog, [&](QFileDialog& d) {
            d.selectFile(chosen);
            // accept is protected in QFileDialog but public in QDialog. The call is virtual, so
            // QFileDialog's override still runs.
            static_cast<QDialog&>(d).accept();
        }, &confirmed);
        EXPECT_TRUE(confirmed);
        EXPECT_EQ(accepted.directory, QDir(dir_.path()).absolutePath());
        EXPECT_EQ(dialog->FileName().Str(), chosen.toStdString());
        EXPECT_EQ(dialog->FilterIndex(), 1);
        // Deleting a dialog must also take it off the owner's list, or the owner would later
        // release it again.
        delete dialog;
        EXPECT_TRUE(owner.Components().empty());
    }
}

// Closing the dialog, either way, hands the window that was active its
// place back, with no window manager's help.
TEST_F(OpenDialogShown, TheWindowActiveBeforeIsActiveAfter) {
    QWidget window;
    window.setGeometry(100, 100, 200, 100);
    ASSERT_TRUE(ShowAndActivate(&window));
    // One answer cancels and the other confirms, as both ways of closing have to give the
    // activation back.
    const std::function<void(QFileDialog&)> answers[] = {
        [](QFileDialog& d) { d.reject(); },
        [&](QFileDialog& d) {
            d.selectFile(QDir(dir_.path()).filePath("netfile1.def"));
            static_cast<QDialog&>(d).accept();
        },
    };
    for (const auto& answer : answers) {
        TOpenDialog dialog(nullptr);
        SetUpLikeTheBrowser(dialog, dir_);
        bool confirmed = false;
        Drive(dialog, answer, &confirmed);
        // Activation can change after Execute has returned, so it is polled rather than checked
        // once.
        EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &window; }, 1000)) << "confirmed " << confirmed;
    }
}

TEST_F(OpenDialogShown, StartsInTheDirectoryNamed) {
    const QString temp = QDir(dir_.path()).absolutePath() + "/temp";
    // Three spellings of one directory: plain, with a trailing slash, and with "/./" inside. All
    // must show as the plain path.
    for (const QString& initial_dir : {temp, temp + "/", QDir(dir_.path()).absolutePath() + "/./temp"}) {
        TOpenDialog dialog(nullptr);
        dialog.SetInitialDir(initial_dir.toStdString());
        bool confirmed = true;
        const Seen seen = Drive(dialog, [](QFileDialog& d) { d.reject(); }, &confirmed);
        EXPECT_EQ(seen.directory, temp) << initial_dir.toStdString();
        // No title was set, so this is the default one.
        EXPECT_EQ(seen.title, "Open");
    }
}

// FileName is a short string: a file whose path is longer is not taken,
// rather than cut into the name of another.
TEST_F(OpenDialogShown, AFileBeyond255BytesIsNotTaken) {
    QDir deep(dir_.path());
    // Each level adds 61 characters, the separator included. From a 20-character path the lengths
    // run 81, 142, 203, 264, 325, so five levels are made. The length is spread over levels
    // because file systems commonly limit a single name to 255 bytes.
    while (deep.absolutePath().size() < 300) {
        ASSERT_TRUE(deep.mkdir(QString(60, 'd')));
        ASSERT_TRUE(deep.cd(QString(60, 'd')));
    }
    QFile file(deep.filePath("net.def"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    TOpenDialog dialog(nullptr);
    dialog.SetInitialDir(deep.absolutePath().toStdString());
    // Set beforehand so that the final check can tell a FileName left alone from one that was
    // cleared or cut short.
    dialog.SetFileName("/proposed.def");
    bool confirmed = true;
    Drive(dialog, [&](QFileDialog& d) {
        d.selectFile(file.fileName());
        static_cast<QDialog&>(d).accept();
    }, &confirmed);
    // The user accepted, yet Execute reports false, just as for a cancelled dialog.
    EXPECT_FALSE(confirmed);
    EXPECT_EQ(dialog.FileName().Str(), "/proposed.def");
}

TEST_F(OpenDialogShown, TheChosenFilterIsReported) {
    TOpenDialog dialog(nullptr);
    dialog.SetFilter("Text|*.txt|Definitions|*.def");
    // The index counts from 1, so 2 is "Definitions" and the 1 expected at the end is "Text".
    dialog.SetFilterIndex(2);
    dialog.SetInitialDir(dir_.path().toStdString());
    bool confirmed = false;
    const Seen seen = Drive(dialog, [&](QFileDialog& d) {
        // The selected filter reads back as listed, without its pattern, while the selection below
        // is made with the full "Text (*.txt)".
        EXPECT_EQ(d.selectedNameFilter(), "Definitions");
        d.selectNameFilter("Text (*.txt)");
        d.selectFile(QDir(dir_.path()).filePath("notes.txt"));
        static_cast<QDialog&>(d).accept();
    }, &confirmed);
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(seen.filter_list, (QStringList{"Text", "Definitions"}));
    EXPECT_EQ(dialog.FilterIndex(), 1);
}

// Reports its destruction through a flag that belongs to the test, which must outlive the dialog.
class WatchedDialog : public TOpenDialog {
public:
    WatchedDialog(TComponent* owner, bool& destroyed) : TOpenDialog(owner), destroyed_(destroyed) {}
    ~WatchedDialog() override { destroyed_ = true; }

private:
    bool& destroyed_;
};

TEST(OpenDialogOwnership, ReleasedWithItsOwner) {
    bool destroyed = false;
    {
        TComponent owner(nullptr);
        // No delete is needed: the constructor registers the dialog with the owner, which destroys
        // it at the end of this block.
        new WatchedDialog(&owner, destroyed);
        EXPECT_EQ(owner.Components().size(), 1u);
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
}

}  // namespace
