// SPDX-License-Identifier: MIT
// The sample network that stays in FANN's own format: a shortcut network
// trained by libfann on the diabetes data and saved with fann_save.
#pragma once

#include <string>

namespace samples {

// Trains and saves the network to `path`, then checks that the runtime
// opens it and fires it as fann_run does; returns a line on the fit.
// Throws std::runtime_error when FANN fails or the runtime disagrees.
std::string WriteFannSample(const std::string& data_dir, const std::string& path);

}  // namespace samples
