// Activation functions, applied in place to a layer's values.
#pragma once

#include <cstddef>

#include "korvid2/network.h"

namespace korvid2::detail {

void Activate(Activation activation, double* values, std::size_t count);

}  // namespace korvid2::detail
