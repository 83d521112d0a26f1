/*
 * Ties a network number from OPENNET to an object's lifetime: number_ is set only after a
 * successful open, and Close puts it back, so a second close returns KORVID2_OK without calling
 * CLOSENET.
 */
#include "opened_network.h"

namespace cli {

OpenedNetwork::OpenedNetwork(const std::string& file, std::int16_t& code) {
    std::int16_t number = KORVID2_NET_NOT_OPEN;
    code = OPENNET(file.c_str(), &number, &inputs_, &outputs_);
    if (code == KORVID2_OK) number_ = number;
}

OpenedNetwork::~OpenedNetwork() { Close(); }

std::int16_t OpenedNetwork::Fire(const Slots& inputs, Slots& outputs) {
    return FIRENET(&number_, inputs.data(), outputs.data());
}

std::int16_t OpenedNetwork::Close() {
    if (number_ == KORVID2_NET_NOT_OPEN) return KORVID2_OK;
    const std::int16_t code = CLOSENET(&number_);
    // Reset even when CLOSENET fails, so the destructor does not try again.
    number_ = KORVID2_NET_NOT_OPEN;
    return code;
}

}  // namespace cli
