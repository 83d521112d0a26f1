// SPDX-License-Identifier: MIT
// Pressing "&Execute": the ten samples are read, converted and stored one
// box at a time, the network runs through the real runtime, and the result
// box shows its first output, "Could not execute!", or nothing new when a
// box holds no number.
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <array>
#include <cmath>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo_form.h"
#include "platform/application.h"
#include "platform/format_settings.h"
#include "platform_testing/posted_events.h"
#include "platform_testing/recorded_message_boxes.h"

namespace {

using Samples = std::array<std::string, 10>;
using Slots = std::array<double, 10>;

const char* const kStoredFile = "c:\\temp\\tvantor\\netfile1.def";
const Samples kAllSevens{"7", "7", "7", "7", "7", "7", "7", "7", "7", "7"};

class ExecuteTest : public testing::Test {
protected:
    void SetUp() override { form_.ShowAndWait(); }

    DemoForm form_;
    RecordedMessageBoxes boxes_;
};

// The stored network is the mean of the ten samples.
struct MeanCase {
    const char* label;
    Samples samples;
    Slots stored;
    const char* result;
};

void PrintTo(const MeanCase& c, std::ostream* os) { *os << c.label; }

const MeanCase kMeans[] = {
    {"AllZeros", {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0"}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "0"},
    {"OneToTen", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "5.5"},
    {"NegativeFractions",
     {"-2.25", "-2.25", "-2.25", "-2.25", "-2.25", "-2.25", "-2.25", "-2.25", "-2.25", "-2.25"},
     {-2.25, -2.25, -2.25, -2.25, -2.25, -2.25, -2.25, -2.25, -2.25, -2.25},
     "-2.25"},
    {"EveryWrittenFormOfANumber",
     {" 1.5 ", "+2", "1e3", "1.5E-3", ".", "-.", "1E", "  40  ", "0.5e1", "0000"},
     {1.5, 2, 1000, 0.0015, 0, -0.0, 1, 40, 5, 0},
     "104.95015"},
    {"ThirdsRoundToFifteenDigits", {"1", "1", "1", "0", "0", "0", "0", "0", "0", "0.333333333333333333"},
     {1, 1, 1, 0, 0, 0, 0, 0, 0, 0.333333333333333333}, "0.333333333333333"},
};

class MeanRun : public ExecuteTest, public testing::WithParamInterface<MeanCase> {};

TEST_P(MeanRun, ShowsTheFirstOutput) {
    const MeanCase& c = GetParam();
    form_.SetSamples(c.samples);
    form_.PressExecute();
    EXPECT_EQ(form_.Slots(), c.stored);
    EXPECT_EQ(form_->Edit11->Text(), c.result);
    EXPECT_STREQ(form_->VantorDemo->NetFileBuffer(), kStoredFile) << "the run opened the stored file";
    EXPECT_EQ(*form_->VantorDemo->NetNumber(), NetNotOpen) << "the run closed its network";
    EXPECT_TRUE(boxes_.Boxes().empty()) << "ShowMessages is False";
}

INSTANTIATE_TEST_SUITE_P(ExecuteButton, MeanRun, testing::ValuesIn(kMeans),
                         [](const auto& info) { return std::string(info.param.label); });

// A box whose text is not a number of the double range stops the press
// there: earlier samples are stored, the box and later ones keep their
// slots, the network does not run and the result box keeps its text.
struct StopCase {
    const char* label;
    int box;  // 1 to 10
    const char* text;
    const char* message;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.label; }

const StopCase kStops[] = {
    {"LettersInBox3", 3, "abc", "'abc' is not a valid floating point value."},
    {"EmptyBox1", 1, "", "'' is not a valid floating point value."},
    {"MinusAloneInBox6", 6, "-", "'-' is not a valid floating point value."},
    {"CommaWhileTheSeparatorIsAPointInBox5", 5, "1,5", "'1,5' is not a valid floating point value."},
    {"InnerBlankInBox10", 10, "1 000", "'1 000' is not a valid floating point value."},
    {"HexadecimalInBox7", 7, "0x10", "'0x10' is not a valid floating point value."},
    {"TwoSeparatorsInBox2", 2, "1.2.3", "'1.2.3' is not a valid floating point value."},
    {"ExponentTooLargeInBox4", 4, "1E5000", "'1E5000' is not a valid floating point value."},
    {"BeyondTheDoubleRangeInBox9", 9, "1E400", "Floating point overflow."},
    {"NegativeBeyondTheDoubleRangeInBox8", 8, "-1E400", "Floating point overflow."},
};

class StoppedRun : public ExecuteTest, public testing::WithParamInterface<StopCase> {};

TEST_P(StoppedRun, ShowsTheErrorBoxAndRunsNothing) {
    const StopCase& c = GetParam();
    form_.SetSamples(Samples{"5", "5", "5", "5", "5", "5", "5", "5", "5", "5"});
    form_.PressExecute();
    ASSERT_EQ(form_->Edit11->Text(), "5");
    // A run from here on would fail to open this and say so in the result box.
    form_->VantorDemo->SetNetworkName("missing.def");

    Samples samples = kAllSevens;
    samples[c.box - 1] = c.text;
    form_.SetSamples(samples);
    form_.PressExecute();

    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    const RecordedBox& box = boxes_.Boxes()[0];
    EXPECT_EQ(box.text, c.message);
    EXPECT_EQ(box.caption, Application->Title().Str());
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, std::vector<std::string>{"&OK"});

    Slots expected;
    for (int k = 1; k <= 10; ++k) expected[k - 1] = k < c.box ? 7.0 : 5.0;
    EXPECT_EQ(form_.Slots(), expected);
    EXPECT_EQ(form_->Edit11->Text(), "5");
    EXPECT_STREQ(form_->VantorDemo->NetFileBuffer(), kStoredFile) << "Execute ran";
}

INSTANTIATE_TEST_SUITE_P(ExecuteButton, StoppedRun, testing::ValuesIn(kStops),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ExecuteTest, AFailedRunSaysSoAndALaterRunReplacesIt) {
    form_->Edit11->SetText("typed by the user");
    form_.SetSamples(kAllSevens);
    form_->VantorDemo->SetNetworkName("missing.def");
    form_.PressExecute();
    EXPECT_EQ(form_->Edit11->Text(), "Could not execute!");
    EXPECT_FALSE(form_->VantorDemo->NetOpened());
    EXPECT_EQ(form_.Slots(), (Slots{7, 7, 7, 7, 7, 7, 7, 7, 7, 7})) << "the samples were stored before the run";

    form_->VantorDemo->SetNetworkName("netfile1.def");
    form_.PressExecute();
    EXPECT_EQ(form_->Edit11->Text(), "7");
    EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(ExecuteTest, ACommaSeparatorReadsAndWritesCommas) {
    struct Restore {
        char separator = DecimalSeparator();
        ~Restore() { SetDecimalSeparator(separator); }
    } restore;
    ASSERT_TRUE(SetDecimalSeparator(','));
    form_.SetSamples({"1,5", "1,5", "1,5", "1,5", "1,5", "1,5", "1,5", "1,5", "1,5", "1,5"});
    form_.PressExecute();
    EXPECT_EQ(form_->Edit11->Text(), "1,5");

    form_->Edit1->SetText("1.5");
    form_.PressExecute();
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "'1.5' is not a valid floating point value.");
}

// With ShowMessages True (stored so in a variant of the resource) a good
// run reports its five steps, each before the result box changes.
TEST(ExecuteButton, ShowMessagesReportsEveryStepBeforeTheResult) {
    struct Seen {
        RecordedBox box;
        std::string result_box;
    };
    std::vector<Seen> seen;
    const TEdit* result_box = nullptr;
    {
        RecordedMessageBoxes boxes(
            [&](const RecordedBox& box) { seen.push_back({box, result_box ? result_box->Text().Str() : "(no form)"}); });
        DemoForm form({kShowMessages});
        EXPECT_TRUE(seen.empty()) << "reading the resource shows nothing";
        EXPECT_TRUE(form->VantorDemo->ShowMessages());
        result_box = form->Edit11;
        form.ShowAndWait();
        form.PressExecute();
        EXPECT_EQ(form->Edit11->Text(), "0");
        result_box = nullptr;
    }

    ASSERT_EQ(seen.size(), 5u);
    std::smatch opened;
    ASSERT_TRUE(std::regex_match(seen[2].box.text, opened, std::regex("Network (-?[0-9]+) opened\\.")))
        << seen[2].box.text;
    const std::string number = opened[1];
    const std::vector<std::string> expected{"There are 10 inputs.", "There are 1 outputs.",
                                            "Network " + number + " opened.", "Firing network no " + number + ".",
                                            "FireNet function returned 0."};
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE("box " + std::to_string(i + 1));
        EXPECT_EQ(seen[i].box.text, expected[i]);
        EXPECT_EQ(seen[i].box.caption, "Information");
        EXPECT_EQ(seen[i].box.icon, QMessageBox::Information);
        EXPECT_EQ(seen[i].box.buttons, std::vector<std::string>{"&OK"});
        EXPECT_EQ(seen[i].result_box, "") << "the result box changed before the box";
    }
}

// The conversion error in a real, modal box: it shows, the user presses
// OK, and the form goes on, without a second activation.
TEST(ExecuteButton, RealErrorBoxShowsAndCloses) {
    DemoForm form;
    form.ShowAndWait();
    form->Edit3->SetText("abc");
    // Changed behind the label's back: a second activation would show it.
    form->VantorDemo->SetNetworkPath("c:\\elsewhere");

    struct Shown {
        bool found = false;
        std::string text, title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        std::vector<std::string> buttons;
    } shown;
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (waited.elapsed() > 5000) poll.stop();
            return;
        }
        poll.stop();
        shown.found = true;
        shown.text = box->text().toStdString();
        shown.title = box->windowTitle().toStdString();
        shown.icon = box->icon();
        for (QAbstractButton* button : box->buttons()) shown.buttons.push_back(button->text().toStdString());
        ASSERT_FALSE(box->buttons().isEmpty());
        QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
    });
    poll.start(10);
    form.PressExecute();  // returns once the box has closed

    ASSERT_TRUE(shown.found) << "no modal box appeared";
    EXPECT_EQ(shown.text, "'abc' is not a valid floating point value.");
    EXPECT_EQ(shown.title, Application->Title().Str());
    EXPECT_EQ(shown.icon, QMessageBox::Critical);
    EXPECT_EQ(shown.buttons, std::vector<std::string>{"&OK"});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // The window system gives the form back its place; that is no new
    // activation.
    form->Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget(), 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.FocusedControl() != nullptr; }, 5000));
    ASSERT_TRUE(DeliverEventsPostedSoFar());
    EXPECT_EQ(form->Label5->Caption(), kStoredFile) << "OnActivate ran again after the box";
    EXPECT_EQ(form->Edit11->Text(), "");
}

}  // namespace
