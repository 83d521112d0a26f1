// SPDX-License-Identifier: MIT
// The combo box names the network file: each change the user makes hands
// its text to the component, and the label above it follows. With
// ShowMessages True (a variant of the resource) every run of the handler
// shows the split's three boxes, the first of which names the text it saw:
// that is how these tests count the runs.
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo_form.h"
#include "platform/convert.h"
#include "platform_testing/focus.h"
#include "platform_testing/posted_events.h"
#include "platform_testing/recorded_message_boxes.h"

namespace {

const std::string kFirstMessage = "Path and filename is ";

class FileChoiceTest : public testing::Test {
protected:
    void SetUp() override {
        form_.ShowAndWait();
        form_->ComboBox1->SetFocus();
        ASSERT_TRUE(QTest::qWaitFor([this] { return HasFocus(*form_->ComboBox1); }, 2000));
    }

    // The texts the handler saw since the last call, in order.
    std::vector<std::string> TakeRuns() {
        std::vector<std::string> runs;
        for (const RecordedBox& box : boxes_.Boxes()) {
            if (box.text.rfind(kFirstMessage, 0) != 0) continue;
            std::string seen = box.text.substr(kFirstMessage.size());
            if (!seen.empty() && seen.back() == '.') seen.pop_back();
            runs.push_back(seen);
        }
        boxes_.Clear();
        return runs;
    }

    void ExpectChoice(const std::string& path, const std::string& name) const {
        EXPECT_EQ(form_->VantorDemo->NetworkPath(), path);
        EXPECT_EQ(form_->VantorDemo->NetworkName(), name);
        EXPECT_EQ(form_->Label5->Caption(), ShortString(path) + "\\" + name);
    }

    RecordedMessageBoxes boxes_;
    DemoForm form_{{kShowMessages}};
    const std::string exe_dir_ = ExecutableDirectoryDosName();
};

TEST_F(FileChoiceTest, StartUpKeepsTheStoredFile) {
    EXPECT_EQ(form_->ComboBox1->Text(), "Choose file name");
    EXPECT_TRUE(TakeRuns().empty()) << "the handler ran without a change";
    ExpectChoice("c:\\temp\\tvantor", "netfile1.def");
    // Dropping the list down and closing it again changes nothing.
    QComboBox* box = form_->ComboBox1->ComboWidget();
    box->showPopup();
    ASSERT_TRUE(QTest::qWaitFor([box] { return box->view()->isVisible(); }, 5000));
    box->hidePopup();
    ASSERT_TRUE(QTest::qWaitFor([box] { return !box->view()->isVisible(); }, 5000));
    ASSERT_TRUE(DeliverEventsPostedSoFar());
    EXPECT_TRUE(TakeRuns().empty());
    EXPECT_EQ(form_->ComboBox1->Text(), "Choose file name");
}

// Each step is what the user does; after it, the handler has seen exactly
// `runs`, and the component and the label hold the split of the last one.
struct Step {
    const char* label;
    enum Kind { Type, Key, Pick } kind;
    const char* text;  // Type: what is typed
    int key;           // Key: the key (with `modifiers`); Pick: the item, from 0
    int modifiers;
    std::vector<std::string> runs;
    std::optional<std::string> path;  // none: the executable's directory
    std::string name;
};

const Step kSteps[] = {
    {"select everything", Step::Key, "", Qt::Key_A, Qt::ControlModifier, {}, {}, "netfile1.def"},
    {"delete it", Step::Key, "", Qt::Key_Delete, 0, {""}, std::nullopt, ""},
    {"type c", Step::Type, "c", 0, 0, {"c"}, std::nullopt, "c"},
    {"type :", Step::Type, ":", 0, 0, {"c:"}, std::nullopt, "c:"},
    {"type \\", Step::Type, "\\", 0, 0, {"c:\\"}, "c:", ""},
    {"type t", Step::Type, "t", 0, 0, {"c:\\t"}, "c:", "t"},
    {"type \\n", Step::Type, "\\n", 0, 0, {"c:\\t\\", "c:\\t\\n"}, "c:\\t", "n"},
    {"backspace", Step::Key, "", Qt::Key_Backspace, 0, {"c:\\t\\"}, "c:\\t", ""},
    {"pick item 3", Step::Pick, "", 2, 0, {"c:\\temp\\tvantor\\netfile3.def"}, "c:\\temp\\tvantor", "netfile3.def"},
    {"pick item 3 again", Step::Pick, "", 2, 0, {"c:\\temp\\tvantor\\netfile3.def"}, "c:\\temp\\tvantor",
     "netfile3.def"},
    {"pick item 5", Step::Pick, "", 4, 0, {"netfile5.def"}, std::nullopt, "netfile5.def"},
    {"cursor home", Step::Key, "", Qt::Key_Home, 0, {}, std::nullopt, "netfile5.def"},
    {"type a\\ in front", Step::Type, "a\\", 0, 0, {"anetfile5.def", "a\\netfile5.def"}, "a", "netfile5.def"},
    {"pick item 1", Step::Pick, "", 0, 0, {"c:\\temp\\tvantor\\netfile1.def"}, "c:\\temp\\tvantor", "netfile1.def"},
    {"pick item 8", Step::Pick, "", 7, 0, {"netfile8.def"}, std::nullopt, "netfile8.def"},
};

TEST_F(FileChoiceTest, FollowsEveryChangeTheUserMakes) {
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.label);
        switch (step.kind) {
            case Step::Type: TypeText(QString::fromStdString(step.text)); break;
            case Step::Key: PressKey(step.key, step.modifiers); break;
            case Step::Pick: PickItem(*form_->ComboBox1, step.key); break;
        }
        EXPECT_EQ(TakeRuns(), step.runs);
        if (step.runs.empty()) continue;
        EXPECT_EQ(form_->ComboBox1->Text(), step.runs.back());
        ExpectChoice(step.path.value_or(exe_dir_), step.name);
    }
}

TEST_F(FileChoiceTest, TheTextTakesAtMost255Characters) {
    PressKey(Qt::Key_A, Qt::ControlModifier);
    PressKey(Qt::Key_Delete);
    const std::string full(255, 'x');
    TypeText(QString::fromStdString(full));
    const std::vector<std::string> runs = TakeRuns();
    ASSERT_EQ(runs.size(), 256u) << "the deletion and one run per character";
    EXPECT_EQ(form_->ComboBox1->Text(), full);

    TypeText("y");
    EXPECT_TRUE(TakeRuns().empty()) << "a refused character is no change";
    EXPECT_EQ(form_->ComboBox1->Text(), full);
    EXPECT_EQ(form_->VantorDemo->NetworkName(), full);
    EXPECT_EQ(form_->VantorDemo->NetworkPath(), exe_dir_);
    // The label's text is a short string: the composed name is cut.
    EXPECT_EQ(form_->Label5->Caption(), (exe_dir_ + "\\" + full).substr(0, 255));

    // Characters, not bytes: a paste of 300 two-byte characters keeps 255
    // of them (510 bytes), and all of them reach the component.
    const QString e_acute = QString::fromUtf8("\xC3\xA9");
    PressKey(Qt::Key_A, Qt::ControlModifier);
    QApplication::clipboard()->setText(e_acute.repeated(300));
    PressKey(Qt::Key_V, Qt::ControlModifier);
    const std::string kept = e_acute.repeated(255).toStdString();
    EXPECT_EQ(TakeRuns().size(), 1u) << "one paste, one run";
    EXPECT_EQ(form_->ComboBox1->Text(), kept);
    EXPECT_EQ(form_->VantorDemo->NetworkName(), kept);
}

// What the form's own handler left behind each time it ran: the text it
// was handed and the label after it.
struct HandlerRun {
    std::string text;
    std::string label;
    bool operator==(const HandlerRun&) const = default;
};

void PrintTo(const HandlerRun& run, std::ostream* os) { *os << '{' << run.text << " -> " << run.label << '}'; }

// With the list dropped down (Alt+Down), the arrow and page keys choose as
// they move: the handler runs for every item they reach and the label
// follows it at once; Esc closes the list and keeps the last choice. Each
// key that must change nothing is followed by one that must, so that the
// runs seen up to that one show any run too many.
TEST(DroppedList, KeysChooseAsTheyMoveAndEscKeepsTheChoice) {
    DemoForm form;
    form.ShowAndWait();
    TComboBox& combo = *form->ComboBox1;
    combo.SetFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return HasFocus(combo); }, 5000));
    std::vector<HandlerRun> runs;
    const TNotifyEvent handler = combo.OnChange().Handler();
    ASSERT_TRUE(handler);
    combo.SetOnChange([&, handler](TComponent* sender) {
        handler(sender);
        runs.push_back({combo.Text().Str(), form->Label5->Caption().Str()});
    });
    const std::string dir = ExecutableDirectoryDosName();
    const std::string item1 = "c:\\temp\\tvantor\\netfile1.def";
    const std::string item2 = "c:\\temp\\tvantor\\netfile2.def";
    struct Step {
        int key;
        int modifiers;
        std::vector<HandlerRun> runs;  // those of this key and the ones before it since the last check
    };
    const Step steps[] = {
        {Qt::Key_Down, Qt::AltModifier, {}},
        {Qt::Key_Down, 0, {{item1, item1}}},
        {Qt::Key_Down, 0, {{item2, item2}}},
        {Qt::Key_PageDown, 0, {{"netfile8.def", dir + "\\netfile8.def"}}},
        {Qt::Key_Down, 0, {}},  // already the last
        {Qt::Key_Up, 0, {{"netfile7.def", dir + "\\netfile7.def"}}},
        {Qt::Key_Escape, 0, {}},
        {Qt::Key_X, 0, {{"netfile7.defx", dir + "\\netfile7.defx"}}},
    };
    QAbstractItemView* list = combo.ComboWidget()->view();
    std::vector<HandlerRun> expected;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        PressKeyThroughTheDisplay(step.key, step.modifiers);
        expected.insert(expected.end(), step.runs.begin(), step.runs.end());
        if (step.modifiers == Qt::AltModifier) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, 5000)) << "the list did not drop down";
        } else if (step.key == Qt::Key_Escape) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, 5000)) << "Esc left the list open";
        }
        if (step.runs.empty()) continue;
        EXPECT_TRUE(QTest::qWaitFor([&] { return runs.size() >= expected.size(); }, 5000));
        EXPECT_EQ(runs, expected);
        EXPECT_EQ(list->isVisible(), step.key != Qt::Key_X) << "the list closed while choosing";
    }
    EXPECT_EQ(form->VantorDemo->NetworkName(), "netfile7.defx");
    EXPECT_EQ(form->VantorDemo->NetworkPath(), dir);
}

// Each prepared item, picked and run, gives its network's answer: the rows
// of the sample table in docs/sample-networks.md. The trained networks'
// answers may differ in the last digits between machines (the order of the
// kernel's additions), so they are compared as numbers.
struct ItemCase {
    int item;  // from 0
    const char* file;
    std::array<std::string, 10> samples;
    const char* text;   // the exact result text, or
    double value;       // the value, to a relative 1e-12
};

void PrintTo(const ItemCase& c, std::ostream* os) { *os << c.file; }

const std::array<std::string, 10> kDiabetesRow{"59", "2", "32.1", "101", "157", "93.2", "38", "4", "4.8598", "87"};

const ItemCase kItems[] = {
    {0, "netfile1", {"10", "20", "30", "40", "50", "60", "70", "80", "90", "100"}, "55", 0},
    {1, "netfile2", kDiabetesRow, nullptr, 249.6497434155473},
    {2, "netfile3", {"17.99", "10.38", "122.8", "1001", "0.1184", "0.2776", "0.3001", "0.1471", "0.2419", "0.07871"},
     nullptr, 0.972545591407874},
    {3, "netfile4", {"1000", "1000", "1000", "1000", "0", "0", "0", "0", "0", "0"}, "0.25", 0},
    {4, "netfile5", {"100", "0", "-40", "20", "25", "30", "15", "10", "-10", "-17.5"}, "212", 0},
    {5, "netfile6", {"3", "-1", "4", "1", "-5", "9", "2", "-6", "5", "3"}, "9", 0},
    {6, "netfile7", kDiabetesRow, nullptr, 208.15885126129666},
    {7, "netfile8", {"-10", "20", "-30", "40", "-50", "60", "-70", "80", "-90", "100"}, "55", 0},
};

class ItemRun : public testing::TestWithParam<ItemCase> {};

TEST_P(ItemRun, GivesANumber) {
    const ItemCase& c = GetParam();
    DemoForm form;
    form.ShowAndWait();
    form->ComboBox1->SetFocus();
    PickItem(*form->ComboBox1, c.item);
    EXPECT_EQ(form->VantorDemo->NetworkName(), std::string(c.file) + ".def");
    form.SetSamples(c.samples);
    form.PressExecute();
    const ShortString result = form->Edit11->Text();
    if (c.text) {
        EXPECT_EQ(result, c.text);
    } else {
        const std::optional<long double> value = TryStrToFloat(result);
        ASSERT_TRUE(value) << "not a number: " << result.Str();
        EXPECT_NEAR(static_cast<double>(*value), c.value, 1e-12 * c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(ComboBox, ItemRun, testing::ValuesIn(kItems),
                         [](const auto& info) { return std::string(info.param.file); });

// A network in another format runs by its typed name alone: the ONNX
// sample gives the answer docs/sample-networks.md states for it.
TEST(ComboBox, ATypedNameOfAnOnnxNetworkRunsIt) {
    DemoForm form;
    form.ShowAndWait();
    form->ComboBox1->SetFocus();
    PressKey(Qt::Key_A, Qt::ControlModifier);
    TypeText("c:\\temp\\tvantor\\netfile9.onnx");
    form.SetSamples(kDiabetesRow);
    form.PressExecute();
    const std::optional<long double> value = TryStrToFloat(form->Edit11->Text());
    ASSERT_TRUE(value) << "not a number: " << form->Edit11->Text().Str();
    EXPECT_NEAR(static_cast<double>(*value), 209.36128762474019, 1e-12 * 209.36128762474019);
}

TEST(ComboBox, ATypedNameOfAMissingFileCannotExecute) {
    for (const char* typed : {"c:\\temp\\tvantor\\nosuchfile.def", "nosuchfile.def"}) {
        SCOPED_TRACE(typed);
        DemoForm form;
        form.ShowAndWait();
        form.PressExecute();
        ASSERT_EQ(form->Edit11->Text(), "0") << "the stored file runs";
        form->ComboBox1->SetFocus();
        PressKey(Qt::Key_A, Qt::ControlModifier);
        TypeText(typed);
        ASSERT_EQ(form->ComboBox1->Text(), typed);
        form.PressExecute();
        EXPECT_EQ(form->Edit11->Text(), "Could not execute!");
    }
}

}  // namespace
