// SPDX-License-Identifier: MIT
#include "platform/open_dialog.h"

#include <QApplication>
#include <QFileDialog>

#include "base/modal_owner.h"

namespace {

// Shows a file-open dialog built on QFileDialog and brings the user's choice back into the
// component's fields. Execute() has QtNameFilters() turn the '|'-separated filter text, cut up by
// Split(), into Qt's form, seeds the dialog from the fields and runs it modally. On success it
// stores the chosen path and has FilterNumber() map the filter shown back to a 1-based index.
// Empty pieces survive Split(), so descriptions and patterns keep their alternating places.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t bar; (bar = text.find(separator, start)) != std::string::npos; start = bar + 1) {
        parts.push_back(text.substr(start, bar - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

// The dialog reports the filter shown, which lacks its last parenthesis.
int FilterNumber(const QStringList& filters, const QString& shown) {
    for (int i = 0; i < filters.size(); ++i) {
        const QString& full = filters[i];
        if (shown == full || shown == full.left(full.lastIndexOf(QStringLiteral(" (")))) return i + 1;
    }
    // 0 means no match; Execute() then keeps the index it had.
    return 0;
}

}  // namespace

std::vector<std::string> QtNameFilters(const ShortString& filter) {
    std::vector<std::string> filters;
    if (filter.Empty()) return filters;
    const std::vector<std::string> parts = Split(filter.Str(), '|');
    // Parts alternate description and patterns: "Text|*.txt;*.md|All|*" gives "Text (*.txt *.md)"
    // and "All (*)". A last description without patterns is dropped.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string patterns;
        for (const std::string& pattern : Split(parts[i + 1], ';')) {
            if (pattern.empty()) continue;
            patterns += (patterns.empty() ? "" : " ") + pattern;
        }
        if (patterns.empty()) continue;
        filters.push_back(parts[i] + " (" + patterns + ")");
    }
    return filters;
}

TOpenDialog::TOpenDialog(TComponent* owner) : TComponent(owner) {}

TOpenDialog::~TOpenDialog() = default;

const TClass& TOpenDialog::StaticClass() {
    static const TClass cls = [] {
        using D = TOpenDialog;
        std::vector<PropertyInfo> p{
            props::String<D>("DefaultExt", &D::DefaultExt, &D::SetDefaultExt),
            props::String<D>("FileName", &D::FileName, &D::SetFileName),
            props::String<D>("Filter", &D::Filter, &D::SetFilter),
            props::StoredWhen<D>(props::Integer<D>("FilterIndex", &D::FilterIndex, &D::SetFilterIndex, 0, INT16_MAX),
                                 [](const D& d) { return d.FilterIndex() != 1; }),
            props::String<D>("InitialDir", &D::InitialDir, &D::SetInitialDir),
            props::String<D>("Title", &D::Title, &D::SetTitle),
        };
        return MakeClass<D>("TOpenDialog", std::move(p));
    }();
    return cls;
}

bool TOpenDialog::Execute() {
    // Without a running QApplication there is nothing to show it on.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    // Declared before the dialog, so that it outlives it: the dialog's parent window comes from
    // here.
    const ModalOwner owner;
    QFileDialog dialog(owner.Window());
    dialog.setObjectName("TOpenDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Shows "Text" rather than "Text (*.txt)", which is why FilterNumber() compares both forms.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setWindowTitle(title_.Empty() ? QStringLiteral("Open") : QString::fromStdString(title_.Str()));

    QStringList filters;
    for (const std::string& f : QtNameFilters(filter_)) filters.push_back(QString::fromStdString(f));
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // The index counts from 1; 0 or a number past the end leaves Qt's default selection.
        if (filter_index_ >= 1 && filter_index_ <= filters.size()) dialog.selectNameFilter(filters[filter_index_ - 1]);
    }
    if (!initial_dir_.Empty()) dialog.setDirectory(QString::fromStdString(initial_dir_.Str()));
    if (!default_ext_.Empty()) {
        const std::string& ext = default_ext_.Str();
        dialog.setDefaultSuffix(QString::fromStdString(ext.front() == '.' ? ext.substr(1) : ext));
    }
    // Comes after setDirectory(): an absolute file name moves the dialog to its own folder,
    // overriding the initial one.
    if (!file_name_.Empty()) dialog.selectFile(QString::fromStdString(file_name_.Str()));

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    const std::string chosen = dialog.selectedFiles().front().toStdString();
    // A path that does not fit is treated like a cancel, with both fields still as they were.
    if (!ShortString::Fits(chosen)) return false;
    file_name_ = ShortString(chosen);
    if (const int number = FilterNumber(filters, dialog.selectedNameFilter())) filter_index_ = number;
    return true;
}
