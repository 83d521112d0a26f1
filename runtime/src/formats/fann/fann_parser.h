// SPDX-License-Identifier: MIT
// The reader of FANN's saved networks ("FANN_FLO_2.1" and "FANN_FLO_2.0",
// as fann_save of libfann 2.2 writes them in its float and double builds;
// see docs/formats.md). Layered, sparse and shortcut networks become the
// runtime's model with FANN's activation and steepness per neuron; stored
// scaling becomes the model's input and output scaling.
#pragma once

#include <string_view>

#include "io/text_source.h"
#include "korvid2/reader.h"

namespace korvid2::detail {

// Every first word FANN has written ("FANN_FLO_2.1", "FANN_FIX_2.0",
// "FANN_FLO_1.1", ...), so that those this reader refuses get their own
// codes rather than "not a network file".
bool IsFannFirstWord(std::string_view first_word);
// The network of a FANN file: its connections read a bounded block at a
// time, the rest from its first bytes, held whole.
ReadResult ParseFann(TextSource& source);
ReadResult ParseFann(std::string_view text);

}  // namespace korvid2::detail
