// SPDX-License-Identifier: MIT
// The definition-file browser behind SearchDefFiles: assigning Open shows a
// file-open dialog for looking only; the property always reads Closed.
#include <memory>
#include <string>

#include "korvid2_unit.h"
#include "platform/open_dialog.h"
#include "runtime_names.h"

namespace {

// The browser starts in the root of drive C, wherever the runtime keeps it
// (the dialog takes host paths). Empty when the runtime has no drive C or
// its path would not fit a short string: the dialog then starts where it
// would on its own.
ShortString DriveCRoot() {
    const std::optional<std::string> path = RuntimeHostPath("C:\\");
    return path && ShortString::Fits(*path) ? ShortString(*path) : ShortString();
}

}  // namespace

void TVantor::SetSearchDefFiles(YesNo value) {
    if (value == YesNo::Open) {
        // Owned by the component while it runs; released here, whatever
        // the user did in it.
        const std::unique_ptr<TOpenDialog> dialog = std::make_unique<TOpenDialog>(this);
        browse_dialog_ = dialog.get();
        browse_dialog_->SetFilter("Korvid 2 files (*.def)|*.def");
        browse_dialog_->SetTitle("Locate Korvidan 2 def File");
        browse_dialog_->SetInitialDir(DriveCRoot());
        browse_dialog_->Execute();  // which file was confirmed is not used
        browse_dialog_ = nullptr;
    }
    search_def_files_ = YesNo::Closed;
}
