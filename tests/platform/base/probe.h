// SPDX-License-Identifier: MIT
// Runs the platform_base_probe helper in a process of its own.
#pragma once

#include <string>

// Runs `<shell prefix> <probe or its stand-in> <mode>` with the locale and
// drive variables cleared; returns its standard output, or a text starting
// with "probe failed" when it did not exit with 0.
std::string RunProbe(const std::string& environment, const std::string& program, const std::string& mode);

// The probe as built.
inline std::string ProbePath() { return PLATFORM_BASE_PROBE; }
