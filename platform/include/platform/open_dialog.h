// SPDX-License-Identifier: MIT
// TOpenDialog: the modal file-open dialog. Uses Qt's own (non-native)
// file dialog so that it behaves the same everywhere and can be driven in
// tests; released with its owner like any component.
#pragma once

#include <string>
#include <vector>

#include "platform/component.h"

class TOpenDialog : public TComponent {
public:
    using Base = TComponent;
    explicit TOpenDialog(TComponent* owner);
    ~TOpenDialog() override;
    static const TClass& StaticClass();
    const TClass& ClassType() const override { return StaticClass(); }

    // "Description|pattern[|description|pattern...]", turned into Qt's form.
    ShortString Filter() const { return filter_; }
    void SetFilter(const ShortString& filter) { filter_ = filter; }
    ShortString Title() const { return title_; }
    void SetTitle(const ShortString& title) { title_ = title; }
    // A host directory ("/home/me/nets"); empty leaves Qt's choice. The
    // platform knows host paths only: DOS names are the runtime's.
    ShortString InitialDir() const { return initial_dir_; }
    void SetInitialDir(const ShortString& dir) { initial_dir_ = dir; }
    // The confirmed file's host path ("/home/me/nets/net.def"). Set before
    // Execute, it is the file proposed.
    ShortString FileName() const { return file_name_; }
    void SetFileName(const ShortString& name) { file_name_ = name; }
    ShortString DefaultExt() const { return default_ext_; }
    void SetDefaultExt(const ShortString& ext) { default_ext_ = ext; }
    int FilterIndex() const { return filter_index_; }
    void SetFilterIndex(int index) { filter_index_ = index; }

    // Shows the dialog modally; true when the user confirmed a file, whose
    // path is then in FileName() and FilterIndex() the filter shown last. A
    // file whose path would not fit a short string (255 characters) is not
    // taken: Execute then returns false and leaves FileName as it was.
    // The dialog's objectName is "TOpenDialog", for tests to find it.
    bool Execute();

private:
    ShortString filter_;
    ShortString title_;
    ShortString initial_dir_;
    ShortString file_name_;
    ShortString default_ext_;
    int filter_index_ = 1;
};

// Qt's name filters for a filter text: "Korvid 2 files (*.def)|*.def" gives
// "Korvid 2 files (*.def) (*.def)", which the dialog lists as
// "Korvid 2 files (*.def)" (it hides the last parenthesis) and matches
// against *.def. Patterns separated by ";" are all matched. An entry without
// a pattern is left out.
std::vector<std::string> QtNameFilters(const ShortString& filter);
