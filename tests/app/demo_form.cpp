// SPDX-License-Identifier: MIT
#include "demo_form.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/application.h"
#include "platform/form_resource.h"
#include "platform_testing/focus.h"

namespace {

constexpr int kWaitMs = 5000;

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    std::size_t at = text.find(from);
    if (at == std::string::npos) ADD_FAILURE() << "the resource holds no '" << from << "'";
    for (; at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
}

// Where the keyboard focus is. After a message box the window system hands
// the window its focus back a moment later; a user types only then.
QWidget* KeyTarget() {
    // An open popup, such as a dropped-down list, takes the keyboard.
    if (QWidget* popup = QApplication::activePopupWidget()) return popup->focusWidget() ? popup->focusWidget() : popup;
    if (!QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }, kWaitMs)) ADD_FAILURE() << "no focus to type into";
    if (QWidget* focused = QApplication::focusWidget()) return focused;
    return QApplication::activeWindow();
}

}  // namespace

std::string DemoResource() {
    const std::optional<std::string> text = FindFormResource("TVantorDemoForm");
    if (!text) ADD_FAILURE() << "no embedded resource for TVantorDemoForm";
    return text.value_or(std::string());
}

DemoForm::DemoForm(const std::vector<ResourceEdit>& edits)
    : form_(std::make_unique<TVantorDemoForm>(Application)) {
    std::string text = DemoResource();
    for (const auto& [from, to] : edits) ReplaceAll(text, from, to);
    if (const auto error = ReadComponentResource(text, *form_)) ADD_FAILURE() << error->Text();
}

DemoForm::~DemoForm() = default;

void DemoForm::ShowAndWait() const {
    form_->Show();
    QWidget* window = form_->Widget();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, kWaitMs)) << "the form never became the active window";
    ASSERT_TRUE(QTest::qWaitFor([this] { return FocusedControl() != nullptr; }, kWaitMs))
        << "no control of the form took the focus";
    // The activation's handler runs from the event loop.
    QCoreApplication::processEvents();
}

std::array<TEdit*, 10> DemoForm::SampleBoxes() const {
    const TVantorDemoForm& f = *form_;
    return {f.Edit1, f.Edit2, f.Edit3, f.Edit4, f.Edit5, f.Edit6, f.Edit7, f.Edit8, f.Edit9, f.Edit10};
}

void DemoForm::SetSamples(const std::array<std::string, 10>& texts) const {
    const auto boxes = SampleBoxes();
    for (std::size_t i = 0; i < boxes.size(); ++i) boxes[i]->SetText(texts[i]);
}

std::array<double, 10> DemoForm::Slots() const {
    std::array<double, 10> values{};
    const auto inputs = form_->VantorDemo->Inputs();
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = inputs[i];
    return values;
}

TWinControl* DemoForm::FocusedControl() const {
    // A control counts as focused also when the focus is inside it; the
    // one wanted is the innermost.
    TWinControl* innermost = nullptr;
    for (TComponent* component : form_->Components()) {
        auto* control = dynamic_cast<TWinControl*>(component);
        if (!control || !HasFocus(*control)) continue;
        if (!innermost || control->Parent() == innermost) innermost = control;
    }
    return innermost;
}

void DemoForm::PressExecute() const {
    QTest::mouseClick(form_->ExecuteButton->PushButton(), Qt::LeftButton);
}

void TypeText(const QString& text) {
    QTest::keyClicks(KeyTarget(), text);
}

void PressKey(int key, int modifiers) {
    QTest::keyClick(KeyTarget(), static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
}

namespace {

// The X key name (keysym) of a Qt key, as xdotool takes it.
std::string KeysymOf(int key) {
    switch (key) {
        case Qt::Key_Down: return "Down";
        case Qt::Key_Up: return "Up";
        case Qt::Key_PageDown: return "Next";
        case Qt::Key_PageUp: return "Prior";
        case Qt::Key_Escape: return "Escape";
        case Qt::Key_Return: return "Return";
        default: break;
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
    ADD_FAILURE() << "no keysym for Qt key " << key;
    return {};
}

}  // namespace

void PressKeyThroughTheDisplay(int key, int modifiers) {
    if (QGuiApplication::platformName() != "xcb") {
        PressKey(key, modifiers);
        return;
    }
    std::string chord;
    if (modifiers & Qt::ControlModifier) chord += "ctrl+";
    if (modifiers & Qt::AltModifier) chord += "alt+";
    if (modifiers & Qt::ShiftModifier) chord += "shift+";
    chord += KeysymOf(key);
    const std::string command = "xdotool key --clearmodifiers " + chord;
    EXPECT_EQ(std::system(command.c_str()), 0) << command << " failed (scripts/deps.sh installs xdotool)";
}

void PickItem(TComboBox& combo, int index) {
    QComboBox* box = combo.ComboWidget();
    ASSERT_NE(box, nullptr);
    // The arrow at the right end drops the list down.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 4, box->height() / 2));
    QAbstractItemView* view = box->view();
    ASSERT_TRUE(QTest::qWaitFor([view] { return view->isVisible(); }, kWaitMs)) << "the list did not drop down";
    // A release that follows the opening click too closely is taken as part
    // of that click.
    QTest::qWait(QApplication::doubleClickInterval() + 10);
    const QRect item = view->visualRect(view->model()->index(index, box->modelColumn()));
    ASSERT_TRUE(item.isValid()) << "item " << index << " is not shown";
    // The list follows the mouse, and a click takes the item under it. The
    // mouse comes from elsewhere, so that the list sees it move even when
    // the item lies where the pointer was left last time.
    QTest::mouseMove(view->viewport(), QPoint(2, 2));
    QTest::mouseMove(view->viewport(), item.center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
    ASSERT_TRUE(QTest::qWaitFor([view] { return !view->isVisible(); }, kWaitMs)) << "the list stayed open"
        << " current=" << view->currentIndex().row() << " item=" << item.x() << "," << item.y() << " "
        << item.width() << "x" << item.height() << " now=" << view->visualRect(view->model()->index(index, 0)).y()
        << " view=" << view->width() << "x" << view->height();
}

std::string ExecutableDirectoryDosName() {
    QString dir = QCoreApplication::applicationDirPath();
    dir.replace('/', '\\');
    return "Z:" + dir.toStdString();
}
