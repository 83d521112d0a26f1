// The modal message dialog and the seam through which tests record boxes
// instead of showing them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/short_string.h"

// Dialog types; the numbers are what callers hand over (0, 1, 2 ...).
enum TMsgDlgType : std::uint8_t {
    mtWarning = 0,      // caption "Warning", exclamation icon
    mtError = 1,        // caption "Error", stop icon
    mtInformation = 2,  // caption "Information", information icon
    mtConfirmation = 3, // caption "Confirm", question icon
    mtCustom = 4        // caption the application's title, no icon
};
// The application's title is QCoreApplication::applicationName(), which the
// application object sets; any other type number is shown as mtCustom.

// Buttons of a message dialog, as a bit set.
enum TMsgDlgBtn : std::uint16_t {
    mbYes = 1 << 0, mbNo = 1 << 1, mbOK = 1 << 2, mbCancel = 1 << 3,
    mbHelp = 1 << 4, mbAbort = 1 << 5, mbRetry = 1 << 6, mbIgnore = 1 << 7
};
using TMsgDlgButtons = std::uint16_t;

// Modal results.
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4,
                          mrIgnore = 5, mrYes = 6, mrNo = 7 };

enum class MessageIcon { None, Warning, Stop, Information, Question };

// Everything that makes up one box, as the presenter receives it.
struct MessageBoxRequest {
    std::string caption;
    std::string text;
    MessageIcon icon = MessageIcon::None;
    std::vector<std::string> buttons;  // captions with their "&", such as "&OK"
    int help_context = 0;
};

// Shows one box modally and returns the modal result of the button pressed
// (mrCancel when the box was closed otherwise).
using MessageBoxPresenter = std::function<int(const MessageBoxRequest&)>;

// Replaces the presenter; an empty one restores the real, Qt-based one.
// Returns the presenter that was in place.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);

// Shows a modal message dialog of the given type and buttons; returns the
// modal result. Goes through the current presenter. The buttons appear in
// the order Yes, No, OK, Cancel, Abort, Retry, Ignore, Help, captioned
// "&Yes", "&No", "&OK", "&Cancel", "&Abort", "&Retry", "&Ignore", "&Help";
// an empty set shows OK alone. Help closes the box with mrNone (there is no
// help system). Esc and the close box give Cancel, else No, else OK. The
// text is shown as plain text, never as markup. Without a QApplication the
// box goes to stderr and the result is mrCancel.
int MessageDlg(const ShortString& text, TMsgDlgType type, TMsgDlgButtons buttons, int help_context);

// Shows a request through the current presenter (used also by the
// application's default error box).
int ShowMessageBox(const MessageBoxRequest& request);

// Test support: records every box instead of showing it, for its lifetime,
// and answers each with `answer`.
class RecordedMessageBoxes {
public:
    explicit RecordedMessageBoxes(int answer = mrOk);
    ~RecordedMessageBoxes();
    RecordedMessageBoxes(const RecordedMessageBoxes&) = delete;
    RecordedMessageBoxes& operator=(const RecordedMessageBoxes&) = delete;

    const std::vector<MessageBoxRequest>& Boxes() const { return boxes_; }
    std::vector<std::string> Texts() const;
    void Clear() { boxes_.clear(); }

private:
    std::vector<MessageBoxRequest> boxes_;
    MessageBoxPresenter previous_;
};
