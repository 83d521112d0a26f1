// SPDX-License-Identifier: MIT
#include "model/activation.h"

#include <algorithm>
#include <cmath>

#include "kernels/fast_math.h"
#include "model/composite_activation.h"
#include "model/fann_stepwise.h"

namespace korvid2::detail {
namespace {

// Subtracting the largest value first keeps exp() from overflowing.
void Softmax(double* values, std::size_t count) {
    // With the largest value moved to 0 its exp is about 1, so for finite input the sum below
    // cannot be 0. {1000, 1001} becomes {-1, 0}, then about {0.368, 1}, and divided by 1.368 gives
    // {0.269, 0.731}. The run must not be empty.
    const double largest = LargestOf(values, count);
    for (std::size_t i = 0; i < count; ++i) values[i] -= largest;
    ExpInPlace(values, count);
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) sum += values[i];
    for (std::size_t i = 0; i < count; ++i) values[i] /= sum;
}

template <class Function>
void Each(double* values, std::size_t count, Function f) {
    for (std::size_t i = 0; i < count; ++i) values[i] = f(values[i]);
}

// libfann's fann_linear_func and fann_stepwise, in its double build.
double LinearBetween(double v1, double r1, double v2, double r2, double x) {
    // Regrouping these operations could change the last bits. On the piece from (-0.549, 0.25) to
    // (0.549, 0.75), x = 0 gives 0.5 * 0.549 / 1.099 + 0.25 = 0.5.
    return (((r2 - r1) * (x - v1)) / (v2 - v1)) + r1;
}

struct Stepwise {
    const StepwiseKnots& k;

    double operator()(double x) const {
        const double* v = k.v;
        const double* r = k.r;
        // A small decision tree that settles a value in two to four comparisons. The tests are
        // strict, so x equal to a knot belongs to the piece above it, and x = v[5] already gives
        // high. NaN fails each test and ends at high too.
        if (x < v[4]) {
            if (x < v[2]) {
                if (x < v[1]) return x < v[0] ? k.low : LinearBetween(v[0], r[0], v[1], r[1], x);
                return LinearBetween(v[1], r[1], v[2], r[2], x);
            }
            if (x < v[3]) return LinearBetween(v[2], r[2], v[3], r[3], x);
            return LinearBetween(v[3], r[3], v[4], r[4], x);
        }
        return x < v[5] ? LinearBetween(v[4], r[4], v[5], r[5], x) : k.high;
    }
};

constexpr Stepwise kSigmoidStepwise{kSigmoidStepwiseKnots};
constexpr Stepwise kSigmoidSymmetricStepwise{kSigmoidSymmetricStepwiseKnots};

// libfann's fann_abs.
double FannAbs(double x) { return x > 0 ? x : -x; }

void ActivateGeneral(Activation activation, const ActivationParameters& p, double* values, std::size_t count) {
    switch (activation) {
        // The fast, vectorised forms: see fast_math.h for their bounds.
        case Activation::Logistic: LogisticInPlace(values, count); return;
        case Activation::Tanh: TanhInPlace(values, count); return;
        // NaN (an overflow such as inf - inf) passes, so that it is seen
        // at the outputs and not taken for a 0.
        case Activation::Relu: Each(values, count, [](double x) { return x > 0.0 || std::isnan(x) ? x : 0.0; }); return;
        // The parameter is captured as a copy, so stores into values cannot alias it in the loop.
        // NaN fails x < 0 and passes unchanged.
        case Activation::LeakyRelu: Each(values, count, [a = p.a](double x) { return x < 0.0 ? a * x : x; }); return;
        case Activation::Elu: EluInPlace(values, count, p.a); return;
        case Activation::Selu: SeluInPlace(values, count, p.a, p.b); return;
        case Activation::Softplus: SoftplusInPlace(values, count); return;
        case Activation::Gelu: GeluInPlace(values, count); return;
        case Activation::Clip:
            // The lower bound is tested first. With a = 0 and b = 6, -1 gives 0, 7 gives 6, and
            // NaN fails both tests and passes unchanged.
            Each(values, count, [a = p.a, b = p.b](double x) { return x < a ? a : x > b ? b : x; });
            return;
        case Activation::Softmax:
            if (count > 0) Softmax(values, count);
            return;
        case Activation::LogSoftmax: LogSoftmaxInPlace(values, count); return;
        case Activation::Silu: SiluInPlace(values, count); return;
        case Activation::Mish: MishInPlace(values, count); return;
        case Activation::GeluTanh: GeluTanhInPlace(values, count, p.a, p.b); return;
        case Activation::HardSigmoid: HardSigmoidInPlace(values, count, p.a, p.b); return;
        case Activation::HardSwish: HardSwishInPlace(values, count, p.a, p.b); return;
        case Activation::Celu: CeluInPlace(values, count, p.a); return;
        case Activation::Softsign: SoftsignInPlace(values, count); return;
        case Activation::SoftplusBeta: SoftplusBetaInPlace(values, count, p.a); return;
        case Activation::Tanhshrink: TanhshrinkInPlace(values, count); return;
        case Activation::LayerNorm: LayerNormInPlace(values, count, p.a); return;
        default: return;  // Prelu needs its layer's slopes: ActivateLayer
    }
}

// FANN's functions as fann_activation_switch computes them in the double
// build (its float literals such as 2.0f are exact in double).
void ActivateFann(Activation activation, double* values, std::size_t count) {
    switch (activation) {
        case Activation::FannThreshold: Each(values, count, [](double x) { return x < 0 ? 0.0 : 1.0; }); return;
        case Activation::FannThresholdSymmetric:
            Each(values, count, [](double x) { return x < 0 ? -1.0 : 1.0; });
            return;
        case Activation::FannSigmoid:
            Each(values, count, [](double x) { return 1.0 / (1.0 + std::exp(-2.0 * x)); });
            return;
        case Activation::FannSigmoidStepwise: Each(values, count, kSigmoidStepwise); return;
        case Activation::FannSigmoidSymmetric:
            // Mathematically this is tanh(x), but std::tanh could round differently and lose
            // libfann's bits.
            Each(values, count, [](double x) { return 2.0 / (1.0 + std::exp(-2.0 * x)) - 1.0; });
            return;
        case Activation::FannSigmoidSymmetricStepwise: Each(values, count, kSigmoidSymmetricStepwise); return;
        case Activation::FannGaussian: Each(values, count, [](double x) { return std::exp(-x * x); }); return;
        case Activation::FannGaussianSymmetric:
            Each(values, count, [](double x) { return (std::exp(-x * x) * 2.0) - 1.0; });
            return;
        case Activation::FannGaussianStepwise: std::fill_n(values, count, 0.0); return;
        case Activation::FannElliot:
            // Results centre on 0.5: x = 1 gives 0.5 / 2 + 0.5 = 0.75, x = -3 gives -1.5 / 4 + 0.5
            // = 0.125.
            Each(values, count, [](double x) { return ((x) / 2.0) / (1.0 + FannAbs(x)) + 0.5; });
            return;
        case Activation::FannElliotSymmetric:
            Each(values, count, [](double x) { return x / (1.0 + FannAbs(x)); });
            return;
        case Activation::FannLinearPiece:
            Each(values, count, [](double x) { return x < 0 ? 0.0 : x > 1 ? 1.0 : x; });
            return;
        case Activation::FannLinearPieceSymmetric:
            Each(values, count, [](double x) { return x < -1 ? -1.0 : x > 1 ? 1.0 : x; });
            return;
        case Activation::FannSinSymmetric: Each(values, count, [](double x) { return std::sin(x); }); return;
        case Activation::FannCosSymmetric: Each(values, count, [](double x) { return std::cos(x); }); return;
        case Activation::FannSin: Each(values, count, [](double x) { return std::sin(x) / 2.0 + 0.5; }); return;
        case Activation::FannCos: Each(values, count, [](double x) { return std::cos(x) / 2.0 + 0.5; }); return;
        case Activation::FannLinearPieceRect: Each(values, count, [](double x) { return x < 0 ? 0.0 : x; }); return;
        case Activation::FannLinearPieceRectLeaky:
            Each(values, count, [](double x) { return x < 0 ? x * 0.01 : x; });
            return;
        default: return;
    }
}

bool IsFann(Activation activation) {
    // Relies on the enumerators' order: FANN's functions must stay contiguous between these two.
    // One added outside the range would go to ActivateGeneral, whose default case leaves the
    // values as they are.
    return activation >= Activation::FannThreshold && activation <= Activation::FannLinearPieceRectLeaky;
}

}  // namespace

void Activate(Activation activation, const ActivationParameters& parameters, double* values, std::size_t count) {
    // Linear is the identity. Mixed names no function itself; ActivateNeurons splits the layer
    // into runs and calls back here with each run's own function.
    if (activation == Activation::Linear || activation == Activation::Mixed) return;
    if (IsFann(activation)) {
        ActivateFann(activation, values, count);
    } else {
        ActivateGeneral(activation, parameters, values, count);
    }
}

void ApplySteepness(const double* steepness, double* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        double x = steepness[i] * values[i];
        // The limit applies to the product and shrinks as the steepness grows. With steepness 0.5
        // it is 300, so a sum of 700 becomes 350 and is cut to 300, while 400 becomes 200 and
        // stays. NaN fails both comparisons and stays NaN.
        const double limit = 150 / steepness[i];
        if (x > limit) {
            x = limit;
        } else if (x < -limit) {
            x = -limit;
        }
        values[i] = x;
    }
}

// value * scale + shift, one of each per neuron.
void ScaleAndShift(const Layer& layer, double* values) {
    for (std::size_t i = 0; i < layer.size; ++i) values[i] = values[i] * layer.scale[i] + layer.shift[i];
}

bool ActsValueByValue(const Layer& layer) {
    // Steepness, scale, mixed functions and PReLU slopes go by neuron, and a layer-wide function
    // ties one row's values together, so each rules out joining rows. Shift needs no test of its
    // own, since ActivateLayer applies it only when scale is present.
    return layer.steepness.empty() && layer.scale.empty() && layer.activation != Activation::Mixed &&
           layer.activation != Activation::Prelu && !IsLayerWide(layer.activation);
}

bool ActivateFloats(const Layer& layer, float* values, std::size_t count) {
    // Wherever this function returns false the values are untouched, so the caller can still take
    // the double path.
    if (!ActsValueByValue(layer)) return false;
    switch (layer.activation) {
        case Activation::Linear: return true;  // float to double and back changes no value
        case Activation::Tanh: TanhOfFloatsInPlace(values, count); return true;
        case Activation::Logistic: LogisticOfFloatsInPlace(values, count); return true;
        default: return false;
    }
}

void ActivateLayer(const Layer& layer, double* values) {
    // The steps cannot be swapped: steepness and its limit act on the raw sums that the function
    // will read, the scale on the function's results.
    if (!layer.steepness.empty()) ApplySteepness(layer.steepness.data(), values, layer.size);
    if (layer.activation == Activation::Prelu) {
        PreluInPlace(values, layer.size, layer.slopes.data());
    } else if (layer.activation != Activation::Mixed) {
        Activate(layer.activation, layer.parameters, values, layer.size);
    } else {
        ActivateNeurons(layer, values);
    }
    if (!layer.scale.empty()) ScaleAndShift(layer, values);
}

// A mixed layer's runs of equal functions, run by run.
void ActivateNeurons(const Layer& layer, double* values) {
    std::size_t start = 0;
    while (start < layer.size) {
        const Activation activation = layer.neuron_activations[start];
        // A run holds at least the neuron at start, so the outer loop always advances. With
        // functions {Tanh, Tanh, Relu} the calls cover [0, 2) and then [2, 3).
        std::size_t end = start + 1;
        while (end < layer.size && layer.neuron_activations[end] == activation) ++end;
        // All runs share the layer's one set of parameters, and a layer-wide function here would
        // see only its own run.
        Activate(activation, layer.parameters, values + start, end - start);
        start = end;
    }
}

}  // namespace korvid2::detail
