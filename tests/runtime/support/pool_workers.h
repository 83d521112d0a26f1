// SPDX-License-Identifier: MIT
// How many of the runtime's pool workers this process has now.
#pragma once

#include <cstddef>

namespace korvid2::test {

// The pool's workers in this process, by the name they carry in
// /proc/self/task/*/comm (a sanitizer may run threads of its own).
std::size_t WorkersNow();

}  // namespace korvid2::test
