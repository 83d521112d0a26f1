// SPDX-License-Identifier: MIT
#include "korvid2/dos_names.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "korvid2.h"

namespace korvid2 {
namespace fs = std::filesystem;
namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Folds only a to z, whatever the locale; other bytes, such as those of accented letters in UTF-8,
// must match exactly.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiUpper(x) == AsciiUpper(y); });
}

// Applies one component to a path held as components: "." stays, ".."
// goes up but never above the root, anything else goes down.
void Apply(std::vector<std::string>& components, std::string_view component) {
    // Empty components come from leading, doubled or trailing separators, so "a\\b\" leads to the
    // same place as "a\b".
    if (component.empty() || component == ".") return;
    if (component == "..") {
        if (!components.empty()) components.pop_back();
        return;
    }
    components.emplace_back(component);
}

// DOS took both "\" and "/" as separators; so do its names here.
void ApplyDosName(std::vector<std::string>& components, std::string_view name) {
    std::size_t start = 0;
    // The bound includes name.size() because a name ending in a separator leaves start there,
    // where substr still yields an empty component. For "a\b" start goes 0, 2, 4 and the loop
    // ends.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find_first_of("\\/", start), name.size());
        Apply(components, name.substr(start, end - start));
        start = end + 1;
    }
}

// The entry of `directory` whose name equals `component` without regard
// to case; of several, the first in byte order.
std::optional<std::string> FindIgnoringCase(const fs::path& directory, const std::string& component) {
    std::optional<std::string> best;
    std::error_code error;
    // The error_code overloads keep an unreadable directory from throwing; the search then ends
    // with whatever it has found so far.
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        // Directory order is unspecified, so the smallest name is kept to make the choice
        // repeatable: "README" wins over "Readme" because 'E' sorts before 'e'.
        if (EqualIgnoringCase(name, component) && (!best || name < *best)) best = std::move(name);
    }
    return best;
}

// Joins the components under the root, following the disk's own spelling
// of each component that exists only in another case.
fs::path Match(const fs::path& root, const std::vector<std::string>& components) {
    fs::path current = root;
    bool matching = true;
    for (const std::string& component : components) {
        if (matching) {
            std::error_code error;
            // An exact spelling wins over other cases and saves listing the directory. An error
            // counts as absence and leads to the listing.
            if (fs::exists(current / component, error)) {
                current /= component;
                continue;
            }
            if (std::optional<std::string> found = FindIgnoringCase(current, component)) {
                current /= *found;
                continue;
            }
            // The remaining components are appended as given, so a path to something not yet
            // created still comes out, below the directories that do exist.
            matching = false;  // nothing below a missing component can exist
        }
        current /= component;
    }
    return current;
}

std::vector<std::string> ComponentsOf(const fs::path& absolute) {
    std::vector<std::string> components;
    // relative_path() drops the root, which callers add back. Folding ".." here works on the text
    // alone, so symbolic links are not followed.
    for (const fs::path& part : absolute.relative_path()) Apply(components, part.string());
    return components;
}

std::optional<fs::path> CurrentDirectory() {
    std::error_code error;
    fs::path current = fs::current_path(error);
    if (error) return std::nullopt;
    return current;
}

}  // namespace

std::optional<fs::path> DriveDirectory(char letter, const DefaultDriveC& drive_c) {
    if (!IsAsciiLetter(letter)) return std::nullopt;
    const char drive = AsciiUpper(letter);
    // Decided before the environment is read, so KORVID2_DRIVE_Z has no effect.
    if (drive == 'Z') return fs::path("/");
    const std::string variable = std::string("KORVID2_DRIVE_") + drive;
    // An empty variable counts as unset, which leaves C on its default and other letters without a
    // directory.
    if (const char* value = std::getenv(variable.c_str()); value != nullptr && *value != '\0') {
        const fs::path directory(value);
        if (directory.is_absolute()) return directory;
        const std::optional<fs::path> current = CurrentDirectory();
        if (!current) return std::nullopt;
        return *current / directory;
    }
    if (drive == 'C') return drive_c;
    return std::nullopt;
}

namespace {

bool IsValidName(std::string_view name) {
    return !name.empty() && name.size() <= kMaxNameLength && name.find('\0') == std::string_view::npos;
}

bool HasDrive(std::string_view name) { return name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':'; }

}  // namespace

// True for "nets/a.net"; false for "a.net", which has no slash, and for "c:/a.net", which has a
// drive. Those two go through case matching instead.
bool IsHostPathAsItStands(std::string_view name) {
    return IsValidName(name) && !HasDrive(name) && name.find('\\') == std::string_view::npos &&
           name.find('/') != std::string_view::npos;
}

// Tries the forms in order: a host path is returned untouched, with neither case matching nor
// folding of ".."; a drive name is resolved under that drive's directory; the rest is resolved
// from the host root.
HostPathResult DosNameToHostPath(std::string_view name, const DefaultDriveC& drive_c) {
    if (!IsValidName(name)) return {KORVID2_E_BAD_NAME, {}};
    if (IsHostPathAsItStands(name)) return {KORVID2_OK, fs::path(name)};
    std::vector<std::string> components;
    if (HasDrive(name)) {
        const std::optional<fs::path> root = DriveDirectory(name[0], drive_c);
        if (!root) return {KORVID2_E_NO_DRIVE, {}};
        // Components start empty, so ".." cannot climb above the drive's directory, and "C:a"
        // means the same as "C:\a", as no current directory is kept per drive.
        ApplyDosName(components, name.substr(2));
        return {KORVID2_OK, Match(*root, components)};
    }
    // Either separator at the start means the root of drive Z:.
    if (name.front() != '\\' && name.front() != '/') {
        // Relative to the current directory; ".." may climb to the host root.
        const std::optional<fs::path> current = CurrentDirectory();
        if (!current) return {KORVID2_E_NOT_FOUND, {}};
        components = ComponentsOf(*current);
    }
    ApplyDosName(components, name);
    return {KORVID2_OK, Match("/", components)};
}

DosNameResult HostPathToDosName(std::string_view host_path) {
    // A backslash in a host file name would turn into a separator in the result, so it is refused.
    // The explicit length 2 keeps the NUL in the searched set.
    if (host_path.empty() || host_path.size() > kMaxNameLength ||
        host_path.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) {
        return {KORVID2_E_BAD_NAME, {}};
    }
    fs::path absolute(host_path);
    if (!absolute.is_absolute()) {
        const std::optional<fs::path> current = CurrentDirectory();
        if (!current) return {KORVID2_E_NOT_FOUND, {}};
        absolute = *current / absolute;
    }
    // "/home/a" becomes "Z:\home\a", and the root alone stays "Z:\", since separators go only
    // between components.
    std::string name = "Z:\\";
    const std::vector<std::string> components = ComponentsOf(absolute);
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) name += '\\';
        name += components[i];
    }
    // Checked again because the drive prefix and the current directory can lengthen a path that
    // passed the first check.
    if (name.size() > kMaxNameLength) return {KORVID2_E_BAD_NAME, {}};
    return {KORVID2_OK, std::move(name)};
}

}  // namespace korvid2
