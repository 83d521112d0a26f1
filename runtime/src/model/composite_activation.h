// SPDX-License-Identifier: MIT
// The functions made of the fast ones of fast_math.h and a few rounded
// steps (SiLU, Mish, tanh-GELU, CELU, softplus with beta, tanhshrink), the
// piecewise ones (hard sigmoid, hard swish, softsign, PReLU) and layer
// normalisation, applied in place to a run of a layer's values. Each works
// through a scratch of a few hundred values on the stack, so that the fast
// function runs over an array and nothing is allocated.
//
// Their largest error, in units in the last place (ulp) of the exact
// result, follows from those of the fast functions (fast_math.h) and one
// rounding per step; tests/runtime/model/composite_activation_test.cpp
// checks each against the C library in extended precision:
//   silu        x * logistic(x)                 3 ulp
//   mish        x * tanh(softplus(x))           6 ulp
//   softsign    x / (1 + |x|)                   2 ulp
//   celu        x > 0 ? x : a expm1(x / a)      4 ulp
//   gelu_tanh   x * logistic(2 b (x + a x^3))   (4 + 6 |2 u|) ulp, u = b (x + a x^3): where the result is tiny,
//               the rounding of u is magnified by |2 u|, as in any evaluation from the same steps
//   softplus_beta  softplus(a x) / a            (3 + |a x|) ulp: below 0 the rounding of a x is magnified by
//               |a x|, as in any evaluation from the same steps
// and, as absolute errors where the result can cancel to 0:
//   tanhshrink  x - tanh(x)                     within 3 ulp of tanh(x) and 1 of the result
//   hard_sigmoid                                within 2^-52 (|a x| + |b|)
//   hard_swish  x * hard_sigmoid(x)             within 2^-52 |x| (|a x| + |b| + 1)
//   layer_norm  (x - mean) / sqrt(var + eps)    within 2^-52 (n + 4) (|result| + |mean| / sd), n values
// Special values: NaN in gives NaN out; +-inf give what the formula gives
// (silu(-inf) is NaN, as -inf * 0; tanhshrink(+-inf) is +-inf).
#pragma once

#include <cstddef>

#include "korvid2/network.h"

namespace korvid2::detail {

void SiluInPlace(double* values, std::size_t count);
void MishInPlace(double* values, std::size_t count);
void GeluTanhInPlace(double* values, std::size_t count, double a, double b);
void HardSigmoidInPlace(double* values, std::size_t count, double a, double b);
void HardSwishInPlace(double* values, std::size_t count, double a, double b);
void PreluInPlace(double* values, std::size_t count, const double* slopes);
void CeluInPlace(double* values, std::size_t count, double a);
void SoftsignInPlace(double* values, std::size_t count);
void SoftplusBetaInPlace(double* values, std::size_t count, double a);
void TanhshrinkInPlace(double* values, std::size_t count);
// Over the whole run as one layer; epsilon >= 0.
void LayerNormInPlace(double* values, std::size_t count, double epsilon);

}  // namespace korvid2::detail
