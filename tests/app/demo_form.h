// SPDX-License-Identifier: MIT
// The demo's main form as the tests drive it: read from the program's own
// embedded resource (optionally with some lines changed), shown, and
// worked with the mouse and keyboard through Qt's test events.
#pragma once

#include <QString>
#include <array>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "demounit.h"

class QWidget;

// Short strings in test messages as their text.
inline void PrintTo(const ShortString& text, std::ostream* os) { *os << '"' << text.Str() << '"'; }

// One change to the resource text: every `from` becomes `to`.
using ResourceEdit = std::pair<std::string, std::string>;

// The stored switch of the component, turned on: every step reports a box.
inline const ResourceEdit kShowMessages{"ShowMessages = False", "ShowMessages = True"};

class DemoForm {
public:
    explicit DemoForm(const std::vector<ResourceEdit>& edits = {});
    ~DemoForm();
    DemoForm(const DemoForm&) = delete;
    DemoForm& operator=(const DemoForm&) = delete;

    TVantorDemoForm* operator->() const { return form_.get(); }
    TVantorDemoForm& operator*() const { return *form_; }

    // Shows the form and waits until it is the active window with the
    // focus in a control of its own.
    void ShowAndWait() const;

    std::array<TEdit*, 10> SampleBoxes() const;
    void SetSamples(const std::array<std::string, 10>& texts) const;
    // The value in each of the component's ten input slots.
    std::array<double, 10> Slots() const;

    // The control whose widget holds the keyboard focus, or nullptr.
    TWinControl* FocusedControl() const;

    void PressExecute() const;

private:
    std::unique_ptr<TVantorDemoForm> form_;
};

// The embedded resource text of the main form.
std::string DemoResource();

// Input the user makes where the keyboard focus is (into an open list,
// when one is dropped down).
void TypeText(const QString& text);
void PressKey(int key, int modifiers = 0);

// Presses a key as the user does: through the display server (xdotool)
// when the tests run on a real display (QT_QPA_PLATFORM=xcb, under a
// window manager), so that the window manager, the list's keyboard grab
// and Qt's own key handling all take part; as PressKey otherwise. The key
// may take effect after the call returns: wait for what it does.
void PressKeyThroughTheDisplay(int key, int modifiers = 0);

// Picks item `index` (from 0) of the combo box's list with the mouse:
// drops the list down and clicks the item.
void PickItem(TComboBox& combo, int index);

// The executable's directory in DOS form ("Z:\..."), which a bare file
// name takes as its path, worked out from Qt's view of the running program.
std::string ExecutableDirectoryDosName();
