// SPDX-License-Identifier: MIT
#include "temp_dir.h"

#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace bench {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvid2-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a directory like " + pattern);
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;  // nothing sensible to do about a failed clean-up at exit
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace bench
