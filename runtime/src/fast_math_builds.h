// SPDX-License-Identifier: MIT
// The builds of the fast activation functions, one per file and
// instruction set; see dense_builds.h for why their files include so little.
#pragma once

#include <cstddef>

namespace korvid2::detail {

void ExpSse2(double* values, std::size_t count);
void TanhSse2(double* values, std::size_t count);
void LogisticSse2(double* values, std::size_t count);
void ExpAvx2(double* values, std::size_t count);
void TanhAvx2(double* values, std::size_t count);
void LogisticAvx2(double* values, std::size_t count);
void ExpAvx512(double* values, std::size_t count);
void TanhAvx512(double* values, std::size_t count);
void LogisticAvx512(double* values, std::size_t count);

}  // namespace korvid2::detail
