// SPDX-License-Identifier: MIT
// kernel_bench's cases of the float kernel (float_kernel_cases.cpp).
#pragma once

namespace bench {

void RegisterFloatKernels();

}  // namespace bench
