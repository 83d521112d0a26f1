// A network opened through the runtime's C interface, closed again when
// the object goes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "korvid2.h"

namespace cli {

using Slots = std::array<double, KORVID2_SLOTS>;

class OpenedNetwork {
public:
    // `code` receives OPENNET's result; the object is usable only when it is 0.
    OpenedNetwork(const std::string& file, std::int16_t& code);
    ~OpenedNetwork();
    OpenedNetwork(const OpenedNetwork&) = delete;
    OpenedNetwork& operator=(const OpenedNetwork&) = delete;

    std::size_t Inputs() const { return static_cast<std::size_t>(inputs_); }
    std::size_t Outputs() const { return static_cast<std::size_t>(outputs_); }
    // FIRENET's result.
    std::int16_t Fire(const Slots& inputs, Slots& outputs);
    // CLOSENET's result; after it the destructor does nothing.
    std::int16_t Close();

private:
    std::int16_t number_ = KORVID2_NET_NOT_OPEN;
    std::int16_t inputs_ = 0;
    std::int16_t outputs_ = 0;
};

}  // namespace cli
