// SPDX-License-Identifier: MIT
#include "network_source.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "korvid2.h"
#include "korvid2/limits.h"
#include "korvid2/messages.h"
#include "korvid2/quote.h"

namespace cli {

namespace {

// As for a network file.
constexpr std::size_t kMaxNetworkBytes = korvid2::kMaxFileSize;

// Collects all input before parsing, as ReadNetwork takes the whole text at once.
korvid2::ReadResult ReadStandardInput() {
    std::string text;
    char chunk[1 << 16];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // A signal interrupted the read before any byte arrived, so it is simply tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return korvid2::ReadError{KORVID2_E_UNREADABLE, 0, 0, "cannot be read", errno};
        // Only zero bytes mean the end; a pipe or terminal may return less than a full chunk while
        // more is to come.
        if (got == 0) break;
        // Tested before appending, so text never grows past the limit, while input of exactly the
        // limit is still accepted. The cast is sound because negative results have been dealt with
        // above.
        if (text.size() + static_cast<std::size_t>(got) > kMaxNetworkBytes) {
            return korvid2::ReadError{KORVID2_E_TOO_BIG, 0, 0, "file too large", 0};
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return korvid2::ReadNetwork(text);
}

korvid2::ReadError NameError(std::int16_t code) { return korvid2::ReadError{code, 0, 0, korvid2_message(code), 0}; }

// The runtime library maps the name, as OPENNET would, so that drive C is
// the one shipped beside it; the core then reads the file with positions.
korvid2::ReadResult ReadNamedFile(const std::string& file) {
    std::int16_t code = KORVID2_OK;
    const std::optional<std::string> host_path = HostPathOf(file, code);
    if (!host_path) return NameError(code);
    return korvid2::ReadNetworkFile(*host_path);
}

}  // namespace

std::optional<std::string> HostPathOf(const std::string& name, std::int16_t& code) {
    // Two calls are needed: the first, without a buffer, is expected to fail and set size; the
    // second fills a buffer of that size.
    std::size_t size = 0;
    code = korvid2_host_path(name.c_str(), nullptr, &size);
    if (code == KORVID2_OK) code = KORVID2_E_INTERNAL;  // no path fits in no bytes
    if (code != KORVID2_E_BUFFER_TOO_SMALL) return std::nullopt;
    std::string host_path(size, '\0');
    code = korvid2_host_path(name.c_str(), host_path.data(), &size);
    if (code != KORVID2_OK) return std::nullopt;
    // The size includes the terminating null, which must not stay in the string: a path of 11
    // characters comes back as size 12 and is cut to 11.
    host_path.resize(size - 1);
    return host_path;
}

// Only the bare dash counts, so a file of that name can still be given as "./-".
bool IsStandardInput(const std::string& file) { return file == "-"; }

// Running out of memory while reading or parsing becomes an ordinary read error, so callers have
// one failure path for it. Other exceptions pass through.
korvid2::ReadResult LoadNetwork(const std::string& file) {
    try {
        return IsStandardInput(file) ? ReadStandardInput() : ReadNamedFile(file);
    } catch (const std::bad_alloc&) {
        return korvid2::ReadError{KORVID2_E_NO_MEMORY, 0, 0, "out of memory", 0};
    }
}

std::string ShownName(const std::string& file) {
    return IsStandardInput(file) ? "standard input" : korvid2::Printable(file);
}

std::string ErrorText(const std::string& file, const korvid2::ReadError& error) {
    return korvid2::DescribeReadError(ShownName(file), error);
}

}  // namespace cli
