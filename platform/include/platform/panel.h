// SPDX-License-Identifier: MIT
// TPanel: a raised box that holds other controls; its children are placed
// relative to its top-left corner. Its caption, if any, is drawn centred.
#pragma once

#include "platform/control.h"

class TPanel : public TWinControl {
public:
    using Base = TWinControl;
    explicit TPanel(TComponent* owner);
    static const TClass& StaticClass();
    const TClass& ClassType() const override { return StaticClass(); }

protected:
    void TextChanged() override;
};
