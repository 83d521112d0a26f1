// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes to the DOS-name mapping, in both directions, over a
// small tree made at start-up that serves as drives C: and D:. Besides the
// sanitizers' checks:
//   - a name on a drive never maps above that drive's root;
//   - a host path below an empty directory, turned into its DOS name and
//     back, gives that path again (resolved lexically, checked against
//     std::filesystem's own lexically_normal), and it is refused only for
//     a backslash, a NUL or a length OPENNET does not take.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "korvid2.h"
#include "korvid2/dos_names.h"

namespace {
namespace fs = std::filesystem;

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

struct Tree {
    fs::path root;     // removed at exit
    fs::path drive_c;  // holds a few files in mixed case
    fs::path drive_d;
    fs::path empty;    // below it nothing exists, so no case matching happens
};

Tree& TheTree() {
    static Tree tree;
    return tree;
}

void RemoveTree() {
    std::error_code ignored;
    fs::remove_all(TheTree().root, ignored);
}

void Touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

// True when `path` is `root` or lies below it, component by component.
bool Within(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator of root
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

// The lexical normal form without a trailing separator.
fs::path Normal(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
    return normal;
}

void CheckDriveRoots(std::string_view input) {
    const Tree& tree = TheTree();
    for (const auto& [letter, root] : {std::pair{'c', tree.drive_c}, std::pair{'D', tree.drive_d}}) {
        const std::string name = std::string(1, letter) + ":" + std::string(input);
        const korvid2::HostPathResult mapped = korvid2::DosNameToHostPath(name, tree.drive_c);
        if (mapped.code != KORVID2_OK) {
            Require(mapped.code == KORVID2_E_BAD_NAME);
            Require(name.size() > korvid2::kMaxNameLength || name.find('\0') != std::string::npos);
            continue;
        }
        Require(Within(Normal(mapped.path), root));
    }
}

void CheckRoundTrip(std::string_view input) {
    const Tree& tree = TheTree();
    const std::string host = tree.empty.string() + "/" + std::string(input);
    const korvid2::DosNameResult named = korvid2::HostPathToDosName(host);
    const bool unsayable = host.find_first_of(std::string_view("\\\0", 2)) != std::string::npos;
    if (unsayable) {
        Require(named.code == KORVID2_E_BAD_NAME);
        return;
    }
    const fs::path expected = Normal(host);
    const std::size_t name_length = expected == "/" ? 3 : 2 + expected.string().size();
    if (named.code != KORVID2_OK) {
        Require(named.code == KORVID2_E_BAD_NAME);
        Require(host.size() > korvid2::kMaxNameLength || name_length > korvid2::kMaxNameLength);
        return;
    }
    Require(named.name.size() == name_length);
    Require(named.name.rfind("Z:\\", 0) == 0 && named.name.find('/') == std::string::npos);
    const korvid2::HostPathResult back = korvid2::DosNameToHostPath(named.name, tree.drive_c);
    Require(back.code == KORVID2_OK);
    // Above the empty directory, names may meet real entries in another case.
    if (Within(expected, tree.empty)) Require(back.path == expected);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (fs::temp_directory_path() / "dos-names-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) __builtin_trap();
    Tree& tree = TheTree();
    tree.root = pattern;
    tree.drive_c = tree.root / "drive_c";
    tree.drive_d = tree.root / "drive_d";
    tree.empty = tree.root / "empty";
    Touch(tree.drive_c / "Temp/TVantor/NetFile1.DEF");
    Touch(tree.drive_c / "dup/ABC.def");
    Touch(tree.drive_c / "dup/Abc.Def");
    Touch(tree.drive_d / "nets/a.def");
    fs::create_directories(tree.empty);
    ::setenv("KORVID2_DRIVE_D", tree.drive_d.c_str(), 1);
    ::unsetenv("KORVID2_DRIVE_C");
    std::atexit(RemoveTree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    CheckDriveRoots(input);
    CheckRoundTrip(input);
    return 0;
}
