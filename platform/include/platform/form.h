// SPDX-License-Identifier: MIT
// TForm: a top-level window whose controls and components come from its
// form resource, with published methods (that the resource binds events
// to) and published fields (that the resource's components are bound to).
//
// A form class derives from TForm, fills its tables in its constructor and
// is created by TApplication::CreateForm, which then reads its resource:
//
//     class TDemoForm : public TForm {
//     public:
//         using Base = TForm;
//         explicit TDemoForm(TComponent* owner) : TForm(owner) {
//             PublishField("OkButton", OkButton);
//             PublishMethod("OkButtonClick", &TDemoForm::OkButtonClick);
//         }
//         static const TClass& StaticClass();   // MakeClass<TDemoForm>("TDemoForm", {})
//         const TClass& ClassType() const override { return StaticClass(); }
//         TButton* OkButton = nullptr;
//         void OkButtonClick(TComponent* sender);
//     };
#pragma once

#include <array>

#include <QtCore/QMetaObject>
#include <map>
#include <string>
#include <string_view>

#include "platform/control.h"

class TForm : public TWinControl {
public:
    using Base = TWinControl;
    explicit TForm(TComponent* owner);
    ~TForm() override;
    static const TClass& StaticClass();
    const TClass& ClassType() const override { return StaticClass(); }

    // Left, Top, Width and Height are the window's outer rectangle, frame
    // included, in screen pixels; the form appears where they put it. Until the window system has put a frame
    // around the shown window (and always where it adds none, such as the
    // offscreen platform or a bare X server) the frame counts as 0 pixels,
    // and the client area takes the whole rectangle.
    int Left() const override;
    int Top() const override;
    int Width() const override;
    int Height() const override;

    // The control that receives the focus when the form is shown.
    TWinControl* ActiveControl() const { return active_control_; }
    void SetActiveControl(TWinControl* control);

    // Stored only: forms are never rescaled.
    bool Scaled() const { return scaled_; }
    void SetScaled(bool scaled) { scaled_ = scaled; }
    // Stored only: the design resolution and text height of the form.
    int PixelsPerInch() const { return pixels_per_inch_; }
    void SetPixelsPerInch(int ppi) { pixels_per_inch_ = ppi; }
    int TextHeight() const { return text_height_; }
    void SetTextHeight(int height) { text_height_ = height; }

    // Runs when the form becomes the application's active form: when one of
    // its controls takes the focus (or the window is activated) while no
    // other form of the application was active or another form was. Modal
    // boxes and dialogs are not forms: when one closes, the form is still
    // the active form and OnActivate does not run again; nor after the user
    // switched to another program and back.
    const TEvent& OnActivate() const { return on_activate_; }
    void SetOnActivate(TNotifyEvent handler) { on_activate_.Bind(std::move(handler)); }

    void Show();
    // Closes the window. Closing the application's main form, in any way
    // (Close, the system menu, Alt+F4), ends the application's loop.
    void Close();

    // The published method of that name, or an empty handler.
    TNotifyEvent FindMethod(std::string_view name) const;
    // Binds every published field to the owned component of its name.
    // Returns the names of fields whose component is missing or of another
    // class (the field is then left as it was).
    std::vector<std::string> BindFields();

    void Loaded() override;

protected:
    // Makes `method` callable from the form resource by `name`.
    template <class F>
    void PublishMethod(std::string name, void (F::*method)(TComponent* sender)) {
        F* self = static_cast<F*>(this);
        methods_[std::move(name)] = [self, method](TComponent* sender) { (self->*method)(sender); };
    }
    // Binds `field` to the owned component named `name` once the resource
    // is read; the component must be a T (or derived from it).
    template <class T>
    void PublishField(std::string name, T*& field) {
        fields_[std::move(name)] = [&field](TComponent* c) {
            T* typed = dynamic_cast<T*>(c);
            if (typed) field = typed;
            return typed != nullptr;
        };
    }

    void ApplyBounds() override;
    void VisibleChanged() override;
    void TextChanged() override;

private:
    friend class FormWindow;
    friend class TControl;
    friend class TWinControl;
    void WindowShown();
    void WindowMoved();
    void KeepStoredOuterBounds();
    void WindowClosed();
    void FocusArrived();
    void UpdateTabChain();

    TWinControl* active_control_ = nullptr;
    bool scaled_ = true;
    int pixels_per_inch_ = 96;
    int text_height_ = 0;
    TEvent on_activate_;
    std::map<std::string, TNotifyEvent, std::less<>> methods_;
    std::map<std::string, std::function<bool(TComponent*)>, std::less<>> fields_;
    QMetaObject::Connection focus_connection_;
    // The window frame (left, top, right, bottom) that the size last applied
    // allowed for; the window manager may add or change it later.
    std::array<int, 4> applied_frame_{};
    // From showing the window until the window manager has framed it: only
    // then is the stored outer rectangle made good for the frame.
    bool awaiting_frame_ = false;
};
