// SPDX-License-Identifier: MIT
// TLabel: a caption that takes no focus. With AutoSize (the default) its
// width and height follow its text in its font: the text's advance width
// and the font's line height, an empty caption being measured as a blank.
// Its stored Width and Height are replaced when the label is loaded and at
// every change of caption or font. The caption is shown as plain text: an
// "&" is drawn as it stands (labels here have no accelerators).
#pragma once

#include "platform/control.h"

class TLabel : public TControl {
public:
    using Base = TControl;
    explicit TLabel(TComponent* owner);
    static const TClass& StaticClass();
    const TClass& ClassType() const override { return StaticClass(); }

    bool AutoSize() const { return auto_size_; }
    void SetAutoSize(bool auto_size);

    void Loaded() override;

protected:
    void TextChanged() override;
    void FontChanged() override;

private:
    void AdjustBounds();
    bool auto_size_ = true;
};
