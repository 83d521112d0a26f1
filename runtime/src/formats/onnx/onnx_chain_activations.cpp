// SPDX-License-Identifier: MIT
// The operators that are one activation function each.
#include "formats/onnx/onnx_chain_builder.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace korvid2::detail::onnx_import {

// Maps a node that is one activation function onto the runtime's Activation and its two
// parameters, p.a and p.b, and passes them to Activate. The operator's name chooses the function;
// Clip takes its range from ClipBounds, while the softmax pair must first pass LastAxis, which
// compares the axis with the dims the walk holds in shape_. Max and PRelu have their own entry
// points because a constant operand decides whether and how they fit. The checks made here come
// before Activate, so an attribute or operand refused here has not yet changed the network.
Error ChainBuilder::ElementwiseOrLayerWide(int k, const std::string& input, const std::string& op) {
    if (Error e = OnlyOperand(k, input)) return e;
    const onnx::NodeProto& node = graph_.node(k);
    ActivationParameters p;
    Activation activation = Activation::Linear;
    // Operands the node may have at most, counting its input; Clip raises it to 3 for its two
    // bounds.
    int operands = 1;
    if (op == "Relu") {
        activation = Activation::Relu;
    } else if (op == "Sigmoid") {
        activation = Activation::Logistic;
    } else if (op == "Tanh") {
        activation = Activation::Tanh;
    } else if (op == "Softplus") {
        activation = Activation::Softplus;
    } else if (op == "LeakyRelu") {
        activation = Activation::LeakyRelu;
        // ONNX float attributes are single precision, so the default is 0.01f widened to double,
        // the number a file gets by writing 0.01 itself, and not the double 0.01.
        if (Error e = FloatAttribute(k, "alpha", 0.01f, p.a)) return e;
    } else if (op == "Elu") {
        activation = Activation::Elu;
        if (Error e = FloatAttribute(k, "alpha", 1.0, p.a)) return e;
    } else if (op == "Selu") {
        activation = Activation::Selu;
        if (Error e = FloatAttribute(k, "alpha", 1.67326319217681884765625f, p.a)) return e;
        if (Error e = FloatAttribute(k, "gamma", 1.05070102214813232421875f, p.b)) return e;
    } else if (op == "Gelu") {
        // A missing attribute means the exact, erf-based form, as "none" does.
        const onnx::AttributeProto* approximate = FindAttribute(node, "approximate");
        const std::string form = approximate != nullptr ? approximate->s() : "none";
        if (form != "none" && form != "tanh") {
            return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "approximate must be \"none\" or \"tanh\"");
        }
        activation = form == "none" ? Activation::Gelu : Activation::GeluTanh;
        // The tanh form's constants: p.a is the factor of the cube, p.b the outer factor
        // sqrt(2/pi), about 0.797885.
        if (form == "tanh") p = {0.044715, std::sqrt(2.0 / std::numbers::pi)};
    } else if (op == "HardSigmoid" || op == "HardSwish") {
        activation = op == "HardSigmoid" ? Activation::HardSigmoid : Activation::HardSwish;
        p = {1.0 / 6.0, 0.5};  // HardSwish's, fixed
        // Both parameters set above are replaced here, by the file's attributes or by 0.2 and 0.5,
        // so 1/6 remains for HardSwish alone.
        if (op == "HardSigmoid") {
            if (Error e = FloatAttribute(k, "alpha", 0.2f, p.a)) return e;
            if (Error e = FloatAttribute(k, "beta", 0.5f, p.b)) return e;
        }
    } else if (op == "Celu") {
        activation = Activation::Celu;
        if (Error e = FloatAttribute(k, "alpha", 1.0, p.a)) return e;
        // CELU divides by alpha, so 0 cannot be computed; written as a negated comparison, the
        // test refuses NaN too.
        if (!(p.a > 0.0)) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "alpha must be above 0");
    } else if (op == "Softsign") {
        activation = Activation::Softsign;
    } else if (op == "Sin" || op == "Cos") {
        activation = op == "Sin" ? Activation::FannSinSymmetric : Activation::FannCosSymmetric;
    } else if (op == "Mish") {
        activation = Activation::Mish;
    } else if (op == "Clip") {
        activation = Activation::Clip;
        operands = 3;
        if (Error e = ClipBounds(k, p)) return e;
    } else if (op == "Softmax" || op == "LogSoftmax") {
        activation = op == "Softmax" ? Activation::Softmax : Activation::LogSoftmax;
        // A check that leaves p as it is: which values are normalised together is not a parameter
        // of the layer.
        if (Error e = LastAxis(k)) return e;
    } else {
        return NodeError(KORVID2_E_ONNX_OPERATOR, k, "operator " + Quote(op) + " is supported only as part of " +
                                                     std::string(kPatternsText));
    }
    // Must follow the choice above, which sets the limit: a Clip with three operands passes, a
    // Relu with two is refused.
    if (node.input_size() > operands) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "has too many operands");
    return Activate(k, activation, p);
}

Error ChainBuilder::ClipBounds(int k, ActivationParameters& p) {
    // A bound the file leaves out stays at the end of double's range and so limits no finite
    // value: Clip with just a low bound of 0 gives 0 to about 1.8e308.
    p.a = std::numeric_limits<double>::lowest();
    p.b = std::numeric_limits<double>::max();
    if (opset_ < 11) {
        // Attributes, defaulting to float's range; no operands beyond the input.
        if (graph_.node(k).input_size() > 1) return NodeError(KORVID2_E_ONNX_MALFORMED, k, "has more than one operand");
        if (Error e = FloatAttribute(k, "min", std::numeric_limits<float>::lowest(), p.a)) return e;
        if (Error e = FloatAttribute(k, "max", std::numeric_limits<float>::max(), p.b)) return e;
        // Equal bounds pass; the function is then a constant.
        if (p.a > p.b) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "the low bound is above the high bound");
        return std::nullopt;
    }
    for (int i = 1; i <= 2; ++i) {
        // Stays null where the optional operand is left out, so a Clip with an empty second
        // operand skips i = 1 and still reads its high bound at i = 2.
        const OnnxConstant* c = nullptr;
        if (Error e = ConstantOperand(k, i, true, c)) return e;
        if (c == nullptr) continue;
        // Goes by the number of values, not the rank, so dims [] and [1] are both accepted.
        if (c->values.size() != 1) return NodeError(KORVID2_E_ONNX_SHAPE, k, "a bound must be one value");
        (i == 1 ? p.a : p.b) = c->values.front();
    }
    if (p.a > p.b) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "the low bound is above the high bound");
    return std::nullopt;
}

// Softmax and LogSoftmax normalise over one axis (from opset 13), or
// over the dims from the axis on after coercing the input to a matrix
// (before 13). The layer normalises over all of a sample's values, so
// the file's axis must cover exactly those: every other dim of the
// sample is 1 and the batch is not among them. Anything else is
// refused, never computed over the wrong values.
Error ChainBuilder::LastAxis(int k) {
    // Counts the batch dim when there is one, as the file's axis does.
    const auto rank = static_cast<std::int64_t>(shape_.Rank());
    std::int64_t axis = 0;
    if (Error e = IntAttribute(k, "axis", opset_ >= 13 ? -1 : 1, axis)) return e;
    if (axis < -rank || axis >= rank) {
        return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "axis " + std::to_string(axis) + " is outside the " +
                                                      std::to_string(rank) + " dims of its input");
    }
    // For a [batch, 4] input the rank is 2, so axis -1 becomes 1, and feature(1) below reads
    // features[0], which is 4.
    if (axis < 0) axis += rank;
    const std::int64_t first = shape_.batch ? 1 : 0;  // the first dim of a sample
    // Valid from dim `first` on; a smaller dim would give a negative index, so the batch check
    // must come before the first call.
    const auto feature = [&](std::int64_t dim) { return shape_.features[static_cast<std::size_t>(dim - first)]; };
    const std::string name = graph_.node(k).op_type();
    const std::string where = "over axis " + std::to_string(axis) + " of " + ShapeText();
    if (axis < first) {
        return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, name + " " + where + " normalises across the batch, whose "
                         "rows must be independent; normalise over the features (dim=-1)");
    }
    std::size_t covered = 1;  // values normalised together
    if (opset_ >= 13) {
        covered = static_cast<std::size_t>(feature(axis));
    } else {
        // A [batch, 2, 3] input with axis 1 covers 2 * 3 = 6 values here, the whole sample, and is
        // accepted; from opset 13 the same axis covers 2 and is refused.
        for (std::int64_t d = axis; d < rank; ++d) covered *= static_cast<std::size_t>(feature(d));
    }
    // Comparing counts lets dims of 1 stand beside the axis: [batch, 1, 5] over axis 2 covers 5 of
    // 5. It also comes before the test for 1, so a sample of a single value is accepted.
    if (covered == shape_.Count()) return std::nullopt;
    if (covered == 1) {
        return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, name + " " + where + " normalises each value alone (the "
                         "axis has 1 value), so every output would be " + (name == "Softmax" ? "1" : "0") +
                         "; normalise over the features (dim=-1)");
    }
    return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, name + " " + where + " normalises groups of " +
                     std::to_string(covered) + " of the sample's " + std::to_string(shape_.Count()) +
                     " values; only a normalisation over all values of a sample is supported (flatten the "
                     "sample first, or normalise over dim=-1 of a [batch, n] input)");
}

// Max(x, 0) is ReLU.
Error ChainBuilder::MaxAsRelu(int k, const std::string& input) {
    double c = 1.0;
    // Max is symmetric, so the last argument lets the constant be either operand. A constant of
    // -0.0 compares equal to 0 and passes too.
    if (!ReadsWithScalar(k, input, c, false) || c != 0.0) {
        return NodeError(KORVID2_E_ONNX_OPERATOR, k, "operator \"Max\" is supported only with a constant 0, "
                         "as ReLU");
    }
    return Activate(k, Activation::Relu, {});
}

// PRelu(x, slope): one slope is LeakyRelu; one per value, PReLU.
Error ChainBuilder::Prelu(int k, const std::string& input) {
    if (Error e = OnlyOperand(k, input)) return e;
    const OnnxConstant* slope = nullptr;
    // The slope is not optional here, and it is dereferenced below without a null test.
    if (Error e = ConstantOperand(k, 1, false, slope)) return e;
    if (graph_.node(k).input_size() != 2) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "must have two operands");
    std::vector<double> slopes;
    // Runs before the one-slope case as well, so a slope that PerValue refuses is refused there
    // too.
    if (Error e = PerValue(k, *slope, shape_.Count(), slopes)) return e;
    // Decided by the values the file gives, not by the list made above: a slope of dims [1] on a
    // sample of 4 values becomes LeakyRelu with that slope in p.a.
    if (slope->values.size() == 1) return Activate(k, Activation::LeakyRelu, {slope->values.front(), 0.0});
    if (Error e = Activate(k, Activation::Prelu, {})) return e;
    // The slopes belong to the layer that Activate has just given its function, so this must come
    // after it.
    net_.layers.back().slopes = std::move(slopes);
    return std::nullopt;
}

}  // namespace korvid2::detail::onnx_import
