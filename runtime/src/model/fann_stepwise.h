// SPDX-License-Identifier: MIT
// libfann's stepwise sigmoids: six knots (v) and the results at them (r),
// linear between knots, `low` below the first knot and `high` from the
// last on, with the numbers exactly as libfann 2.2 writes them. Firing
// (model/activation.cpp) and the ONNX writer both compute from these.
#pragma once

namespace korvid2::detail {

struct StepwiseKnots {
    double v[6];
    double r[6];
    double low;
    double high;
};

inline constexpr StepwiseKnots kSigmoidStepwiseKnots{
    {-2.64665246009826660156e+00, -1.47221946716308593750e+00, -5.49306154251098632812e-01, 5.49306154251098632812e-01,
     1.47221934795379638672e+00, 2.64665293693542480469e+00},
    {4.99999988824129104614e-03, 5.00000007450580596924e-02, 2.50000000000000000000e-01, 7.50000000000000000000e-01,
     9.49999988079071044922e-01, 9.95000004768371582031e-01},
    0.0,
    1.0};

inline constexpr StepwiseKnots kSigmoidSymmetricStepwiseKnots{
    {-2.64665293693542480469e+00, -1.47221934795379638672e+00, -5.49306154251098632812e-01, 5.49306154251098632812e-01,
     1.47221934795379638672e+00, 2.64665293693542480469e+00},
    {-9.90000009536743164062e-01, -8.99999976158142089844e-01, -5.00000000000000000000e-01, 5.00000000000000000000e-01,
     8.99999976158142089844e-01, 9.90000009536743164062e-01},
    -1.0,
    1.0};

}  // namespace korvid2::detail
