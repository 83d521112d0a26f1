// SPDX-License-Identifier: MIT
#include "formats/onnx/onnx_fann_nodes.h"

#include <limits>

#include "model/fann_stepwise.h"

namespace korvid2::detail {
namespace {

// libfann's stepwise sigmoid: ((r2 - r1) * (x - v1)) / (v2 - v1) + r1
// on each piece, chosen by comparisons from the last knot down.
std::string AddStepwise(OnnxGraph& g, const StepwiseKnots& k, const std::string& prefix, const std::string& x) {
    // Node names keep the first character of the prefix, initializer names drop it. The prefix
    // must not be empty: substr would throw.
    const std::string stem = prefix.substr(1);
    // The selection is built from the inside out: each turn wraps the value so far as the "not
    // below" branch. The finished graph therefore tests knot0 first, and high is left for an x
    // below no knot.
    std::string value = g.AddScalar(stem + "high", k.high);
    for (int piece = 4; piece >= 0; --piece) {
        const std::string tag = std::to_string(piece);
        const double v1 = k.v[piece];
        const double v2 = k.v[piece + 1];
        const double r1 = k.r[piece];
        const double r2 = k.r[piece + 1];
        // The steps stay apart, with the division after the product, because folding rise / run
        // into one slope would round differently.
        const std::string d = g.Node("Sub", prefix + "Sub_" + tag, {x, g.AddScalar(stem + "v_" + tag, v1)});
        const std::string m = g.Node("Mul", prefix + "Mul_" + tag, {g.AddScalar(stem + "rise_" + tag, r2 - r1), d});
        const std::string q = g.Node("Div", prefix + "Div_" + tag, {m, g.AddScalar(stem + "run_" + tag, v2 - v1)});
        const std::string line = g.Node("Add", prefix + "Add_" + tag, {q, g.AddScalar(stem + "r_" + tag, r1)});
        const std::string knot = "knot" + std::to_string(piece + 1);
        // An x between v[1] and v[2] fails the tests of knot0 and knot1, passes that of knot2 and
        // takes the line of piece 1. An x equal to a knot belongs to the piece above it.
        value = g.WhereBelow(prefix, knot, x, g.AddScalar(stem + knot, v2), line, value);
    }
    const std::string low = g.AddScalar(stem + "low", k.low);
    return g.WhereBelow(prefix, "knot0", x, g.AddScalar(stem + "knot0", k.v[0]), low, value);
}

}  // namespace

// This is a range test, so it relies on FANN's enumerators standing together, with FannThreshold
// first and FannLinearPieceRectLeaky last. One added outside these ends would not be recognised.
bool IsFannFunction(Activation activation) {
    return activation >= Activation::FannThreshold && activation <= Activation::FannLinearPieceRectLeaky;
}

// FANN's steepness * sum, limited to [-150 / steepness, 150 / steepness];
// the limits are computed here as firing computes them. A steepness of
// 0 makes the product 0 (or NaN), which no limit changes: the largest
// double stands for its infinite limit, so that every initializer is
// finite.
std::string AddSteepness(OnnxGraph& g, const Layer& layer, const std::string& prefix, const std::string& sum) {
    if (layer.steepness.empty()) return sum;
    const std::string stem = prefix.substr(1);
    std::vector<double> high(layer.size);
    std::vector<double> low(layer.size);
    for (std::size_t i = 0; i < layer.size; ++i) {
        // A steepness of 0.5 gives limits of 300 and -300. The limits are per neuron, as the
        // steepness is.
        high[i] = layer.steepness[i] == 0.0 ? std::numeric_limits<double>::max() : 150 / layer.steepness[i];
        low[i] = -high[i];
    }
    // The vector has one element per neuron and broadcasts over the rows of the batch. Unlike the
    // limits, it is added without infinity_meant, so a steepness beyond float's range is recorded
    // for the writer to refuse.
    const std::string steepness = g.AddVector(stem + "steepness", layer.steepness);
    const std::string x = g.Node("Mul", prefix + "Mul_steepness", {sum, steepness});
    // In a FLOAT graph a limit beyond float's range is an infinity: it
    // limits nothing there either.
    const std::string below =
        g.Node("Min", prefix + "Min_limit", {x, g.AddVector(stem + "steepness_high", high, /*infinity_meant=*/true)});
    return g.Node("Max", prefix + "Max_limit",
                  {below, g.AddVector(stem + "steepness_low", low, /*infinity_meant=*/true)});
}

// FANN's functions in the operations libfann's double build performs,
// in the same order (network.h gives each formula).
std::string AddFannFunction(OnnxGraph& g, Activation activation, const std::string& prefix, const std::string& x) {
    const std::string stem = prefix.substr(1);
    // Each call adds an initializer, and names must be unique in a graph. A constant used twice is
    // therefore held in a variable or given a second name, as zero and zero_low are.
    const auto c = [&](const std::string& name, double value) { return g.AddScalar(stem + name, value); };
    switch (activation) {
        case Activation::FannThreshold:
            // The test is strict, so an x of exactly 0 gives 1, here and in the symmetric form.
            return g.WhereBelow(prefix, "zero", x, c("zero", 0.0), c("zero_low", 0.0), c("one", 1.0));
        case Activation::FannThresholdSymmetric:
            return g.WhereBelow(prefix, "zero", x, c("zero", 0.0), c("minus_one", -1.0), c("one", 1.0));
        case Activation::FannSigmoid:
        case Activation::FannSigmoidSymmetric: {
            const bool symmetric = activation == Activation::FannSigmoidSymmetric;
            // The plain form is 1 / (1 + exp(-2x)), the symmetric one 2 / (1 + exp(-2x)) - 1. At x
            // = 0 they give 0.5 and 0.
            const std::string twice = g.Node("Mul", prefix + "Mul", {c("minus_two", -2.0), x});
            const std::string e = g.Node("Exp", prefix + "Exp", {twice});
            const std::string sum = g.Node("Add", prefix + "Add", {c("one", 1.0), e});
            const std::string div = g.Node("Div", prefix + "Div", {c("numerator", symmetric ? 2.0 : 1.0), sum});
            return symmetric ? g.Node("Sub", prefix + "Sub", {div, c("one_less", 1.0)}) : div;
        }
        case Activation::FannSigmoidStepwise: return AddStepwise(g, kSigmoidStepwiseKnots, prefix, x);
        case Activation::FannSigmoidSymmetricStepwise:
            return AddStepwise(g, kSigmoidSymmetricStepwiseKnots, prefix, x);
        case Activation::FannGaussian:
        case Activation::FannGaussianSymmetric: {
            // This is exp(-(x * x)), which is 1 at x = 0. The symmetric form doubles it and takes
            // 1 off, so it runs from 1 at the centre towards -1 far out.
            const std::string square = g.Node("Neg", prefix + "Neg", {g.Node("Mul", prefix + "Mul", {x, x})});
            const std::string e = g.Node("Exp", prefix + "Exp", {square});
            if (activation == Activation::FannGaussian) return e;
            const std::string doubled = g.Node("Mul", prefix + "Mul_two", {e, c("two", 2.0)});
            return g.Node("Sub", prefix + "Sub", {doubled, c("one", 1.0)});
        }
        case Activation::FannGaussianStepwise: {
            // The result is 0 whatever x holds. The zeros are sized from x's shape at run time
            // because the batch dim is not known when the graph is written.
            const std::string shape = g.Node("Shape", prefix + "Shape", {x});
            onnx::NodeProto* zeros = g.AddNode("ConstantOfShape", prefix + "ConstantOfShape", {shape});
            onnx::AttributeProto* value = zeros->add_attribute();
            value->set_name("value");
            value->set_type(onnx::AttributeProto_AttributeType_TENSOR);
            // The element type of the fill value decides that of the output, so it must follow the
            // graph's precision or the nodes reading it would get mixed types. The typed data
            // field filled below has to agree with it.
            value->mutable_t()->set_data_type(g.ElementType());
            value->mutable_t()->add_dims(1);
            if (g.Precision() == OnnxPrecision::Double) {
                value->mutable_t()->add_double_data(0.0);
            } else {
                value->mutable_t()->add_float_data(0.0f);
            }
            return g.Output(zeros);
        }
        case Activation::FannElliot:
        case Activation::FannElliotSymmetric: {
            const bool symmetric = activation == Activation::FannElliotSymmetric;
            // At x = 1 the denominator is 2: the symmetric form gives 1 / 2 = 0.5, the plain one
            // 0.5 / 2 + 0.5 = 0.75.
            const std::string den = g.Node("Add", prefix + "Add", {c("one", 1.0), g.Node("Abs", prefix + "Abs", {x})});
            const std::string num = symmetric ? x : g.Node("Div", prefix + "Div_two", {x, c("two", 2.0)});
            const std::string div = g.Node("Div", prefix + "Div", {num, den});
            return symmetric ? div : g.Node("Add", prefix + "Add_half", {div, c("half", 0.5)});
        }
        case Activation::FannLinearPiece:
        case Activation::FannLinearPieceSymmetric: {
            // x < low ? low : x > 1 ? 1 : x
            const std::string low = c("low", activation == Activation::FannLinearPiece ? 0.0 : -1.0);
            const std::string one = c("one", 1.0);
            const std::string over = g.Node("Greater", prefix + "Greater", {x, one});
            // The upper limit is the inner choice and the lower one the outer. An x of 2 becomes 1
            // here and passes the next test unchanged; a NaN fails both comparisons and comes out
            // as NaN.
            const std::string above = g.Node("Where", prefix + "Where_one", {over, one, x});
            return g.WhereBelow(prefix, "low", x, low, low, above);
        }
        case Activation::FannSinSymmetric: return g.Node("Sin", prefix + "Sin", {x});
        case Activation::FannCosSymmetric: return g.Node("Cos", prefix + "Cos", {x});
        case Activation::FannSin:
        case Activation::FannCos: {
            const bool sin = activation == Activation::FannSin;
            const std::string f = sin ? g.Node("Sin", prefix + "Sin", {x}) : g.Node("Cos", prefix + "Cos", {x});
            // Halving and adding 0.5 moves the range from [-1, 1] to [0, 1]: at x = 0 the sine
            // gives 0.5 and the cosine 1.
            return g.Node("Add", prefix + "Add", {g.Node("Div", prefix + "Div", {f, c("two", 2.0)}), c("half", 0.5)});
        }
        case Activation::FannLinearPieceRect: {
            const std::string zero = c("zero", 0.0);
            return g.WhereBelow(prefix, "zero", x, zero, zero, x);
        }
        case Activation::FannLinearPieceRectLeaky: {
            // The product is computed for all elements and Where picks it only below 0: -5 gives
            // -0.05, while 5 passes as it is.
            const std::string slope = g.Node("Mul", prefix + "Mul", {x, c("slope", 0.01)});
            return g.WhereBelow(prefix, "zero", x, c("zero", 0.0), slope, x);
        }
        default: return x;  // not one of FANN's
    }
}

}  // namespace korvid2::detail
