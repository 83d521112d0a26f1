// SPDX-License-Identifier: MIT
// Reading networks from their files. One parse core, over a text in memory
// or a file read through a bounded window;
// the format is recognised from the first line, so further file formats can
// sit behind the same calls and yield the same model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "korvid2/file_identity.h"
#include "korvid2/network.h"

namespace korvid2 {

// The first error met: a result code from korvid2.h, the position where it
// was found (1-based line and column, columns counted in bytes; both 0 when
// the error has no place in the text, such as a missing file), an English
// message that says what was expected and, for a failed system call on the
// file, its errno (else 0).
struct ReadError {
    std::int16_t code = 0;
    std::size_t line = 0;
    std::size_t column = 0;
    std::string message;
    int system_error = 0;
};

// Either a network or the error that stopped its reading.
class ReadResult {
public:
    ReadResult(Network network) : value_(std::move(network)) {}
    ReadResult(ReadError error) : value_(std::move(error)) {}

    bool Ok() const { return std::holds_alternative<Network>(value_); }
    explicit operator bool() const { return Ok(); }
    // Only when Ok().
    const Network& Value() const& { return std::get<Network>(value_); }
    Network&& Value() && { return std::get<Network>(std::move(value_)); }
    // Only when !Ok().
    const ReadError& Error() const { return std::get<ReadError>(value_); }

private:
    std::variant<Network, ReadError> value_;
};

// Parses a whole file held in memory.
ReadResult ReadNetwork(std::string_view text);

// Reads the file at a host path and parses it. Besides the parse errors:
// KORVID2_E_NOT_FOUND, KORVID2_E_IS_DIRECTORY, KORVID2_E_UNREADABLE,
// KORVID2_E_TOO_BIG (a file beyond any network within the caps),
// KORVID2_E_NO_MEMORY. Only the size the file had when it was opened is
// read (a file that grows meanwhile is read as it was), and reading stops
// at the first error. A file found shorter while it is read (truncated by
// another process) gives KORVID2_E_UNREADABLE. When `identity` is given and the file could be
// opened, it receives the file's identity as the read began and as it ended
// (all zero where the file could not be looked at then).
ReadResult ReadNetworkFile(const std::filesystem::path& host_path, ReadIdentity* identity = nullptr);
ReadResult ReadNetworkFile(const char* host_path, ReadIdentity* identity = nullptr);

}  // namespace korvid2
