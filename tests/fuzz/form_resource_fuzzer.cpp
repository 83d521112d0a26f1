// SPDX-License-Identifier: MIT
// Feeds arbitrary text to the form resource reader. What it reads must write
// back and read again as the same: once as a tree of objects, and once read
// into components (under a non-visual root, so that no window is made) and
// written out of them.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/component.h"
#include "platform/form_resource.h"
#include "platform/resource_syntax.h"
#include "platform_testing/resource_writer.h"

namespace {

void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "form resource fuzzer: %s\n", what);
    __builtin_trap();
}

void CheckTree(std::string_view text) {
    const ParsedResource parsed = ParseResource(text);
    if (!parsed.root) {
        Require(parsed.error.has_value(), "a refusal without an error");
        Require(parsed.error->line >= 1 && !parsed.error->message.empty(), "an error without its line or message");
        return;
    }
    const std::optional<std::string> printed = PrintResource(*parsed.root);
    Require(printed.has_value(), "a tree that was read cannot be written");
    const ParsedResource again = ParseResource(*printed);
    Require(again.root.has_value(), "what was written does not read back");
    Require(SameTree(*parsed.root, *again.root), "what was written reads back as another tree");
    Require(PrintResource(*again.root) == printed, "writing again gives another text");
}

void CheckComponents(std::string_view text) {
    TComponent root(nullptr);
    if (ReadComponentResource(text, root)) return;  // refusals are checked above
    const std::optional<std::string> written = WriteComponent(root);
    Require(written.has_value(), "components that were read cannot be written");
    TComponent again(nullptr);
    Require(!ReadComponentResource(*written, again), "written components do not read back");
    Require(WriteComponent(again) == written, "written components read back as others");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckTree(text);
    CheckComponents(text);
    return 0;
}
