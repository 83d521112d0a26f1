// SPDX-License-Identifier: MIT
// The connections of a FANN file, read a bounded block at a time, each
// block by several threads at once: the fast path for large files. It
// reads only what fann_save writes ("(SOURCE, WEIGHT) " throughout, then
// nothing but blanks) and checks every source; on anything else it gives
// up, and the reader goes through the text again one connection at a time
// to name the first fault and its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "io/text_source.h"
#include "korvid2/network.h"

namespace korvid2::detail {

struct FannConnectionPlan {
    bool shortcut = false;                          // FANN's network_type 1
    bool fully_connected = true;                    // connection_rate >= 1: the sources are implied
    char separator = '.';                           // the file's decimal separator
    std::size_t inputs = 0;                         // the network's inputs (a shortcut net's bias neuron follows them)
    std::span<const std::size_t> first;             // each layer's first neuron; the last entry: all neurons
    std::span<const std::size_t> first_connection;  // each neuron's first connection; the last: all connections
};

struct FannConnectionsRead {
    bool ok = false;
    // When not: the text up to here holds what the fast path gave up on.
    std::size_t given_up_by = 0;
};

// Reads the connections from `begin` (just after "connections (...)=") to
// the end of the text into the network's layers, shaped as the plan says
// and set to 0. A layer that is not fully connected gets its
// connection_columns, presized to its connections. Not ok, leaving the
// layers half written, when the text is not exactly as fann_save writes
// it or a source is wrong.
FannConnectionsRead ReadFannConnections(TextSource& source, std::size_t begin, const FannConnectionPlan& plan,
                                        Network& network);

}  // namespace korvid2::detail
