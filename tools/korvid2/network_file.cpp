#include "network_file.h"

#include "korvid2/messages.h"
#include "korvid2/open.h"

namespace cli {

korvid2::ReadResult ReadNetworkNamed(const std::string& file) { return korvid2::OpenNetworkFile(file); }

std::string ErrorText(const std::string& file, const korvid2::ReadError& error) {
    const std::string message = error.message.empty() ? korvid2::Message(error.code) : error.message;
    if (error.line == 0) return file + ": " + message;
    return file + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) + ": " + message;
}

}  // namespace cli
