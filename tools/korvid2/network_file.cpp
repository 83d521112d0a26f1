#include "network_file.h"

#include <string>

#include "korvid2.h"
#include "korvid2/messages.h"

namespace cli {
namespace {

korvid2::ReadError NameError(std::int16_t code) { return korvid2::ReadError{code, 0, 0, korvid2::Message(code)}; }

}  // namespace

// The runtime library maps the name, as OPENNET would, so that drive C is
// the one shipped beside it; the core then reads the file with positions.
korvid2::ReadResult ReadNetworkNamed(const std::string& file) {
    std::size_t size = 0;
    std::int16_t code = korvid2_host_path(file.c_str(), nullptr, &size);
    if (code == KORVID2_OK) code = KORVID2_E_INTERNAL;  // no path fits in no bytes
    if (code != KORVID2_E_BUFFER_TOO_SMALL) return NameError(code);
    std::string host_path(size, '\0');
    code = korvid2_host_path(file.c_str(), host_path.data(), &size);
    if (code != KORVID2_OK) return NameError(code);
    host_path.resize(size - 1);
    return korvid2::ReadNetworkFile(host_path);
}

std::string ErrorText(const std::string& file, const korvid2::ReadError& error) {
    const std::string message = error.message.empty() ? korvid2::Message(error.code) : error.message;
    if (error.line == 0) return file + ": " + message;
    return file + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) + ": " + message;
}

}  // namespace cli
