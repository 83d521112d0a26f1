// SPDX-License-Identifier: MIT
// BatchNormalization, folded into the layer before it, and LayerNorm, as
// opset 17's operator or as the nodes older opsets decompose it into.
#include "formats/onnx/onnx_chain_builder.h"

#include <algorithm>
#include <cmath>

namespace korvid2::detail::onnx_import {

// Folded into the layer before it: (w x + b - mean) * s + B with
// s = scale / sqrt(var + epsilon).
Error ChainBuilder::BatchNormalization(int k, const std::string& input) {
    if (Error e = OnlyOperand(k, input)) return e;
    if (Error e = NeedVector(k)) return e;
    std::int64_t training = 0, spatial = 1;
    double epsilon = 1e-5, momentum = 0.9;
    if (Error e = IntAttribute(k, "training_mode", 0, training)) return e;
    if (Error e = IntAttribute(k, "spatial", 1, spatial)) return e;
    if (Error e = FloatAttribute(k, "epsilon", 1e-5, epsilon)) return e;
    if (Error e = FloatAttribute(k, "momentum", 0.9, momentum)) return e;
    if (training != 0) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "training_mode must be 0");
    if (spatial != 1) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "spatial must be 1");
    const std::size_t n = shape_.Count();
    // Filled in the operator's input order, so p[i] comes from operand i + 1; operand 0 is the
    // value being normalised.
    std::vector<double> p[4];  // scale, B, mean, var
    for (int i = 0; i < 4; ++i) {
        const OnnxConstant* c = nullptr;
        if (Error e = ConstantOperand(k, i + 1, false, c)) return e;
        if (c->values.size() != n) {
            return NodeError(KORVID2_E_ONNX_SHAPE, k, "operand " + std::to_string(i + 1) + " must hold " +
                                                          std::to_string(n) + " values");
        }
        p[i] = c->values;
    }
    std::vector<double> s(n);
    for (std::size_t j = 0; j < n; ++j) {
        const double variance = p[3][j] + epsilon;
        // Negated so that a NaN variance is refused as well as zero or a negative one.
        if (!(variance > 0.0)) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "variance plus epsilon must be positive");
        s[j] = p[0][j] / std::sqrt(variance);
    }
    // Reached only once every operand has passed, so a refusal above leaves the layers untouched.
    // If a function or a residual add already follows the last layer's weights, this gives a
    // pass-through layer instead, and the scaling below never has to reach values listed in adds.
    LayerRef open = OpenLayer(k);
    if (open.error) return open.error;
    Layer& layer = *open.layer;
    for (std::size_t j = 0; j < n; ++j) {
        // Row j of the weights belongs to neuron j. With w = 2, b = 1, mean = 3, s = 0.5 and B =
        // 4, the weight becomes 1 and the bias (1 - 3) * 0.5 + 4 = 3; for x = 5 both forms give 8:
        // (11 - 3) * 0.5 + 4 and 1 * 5 + 3.
        for (std::size_t i = 0; i < layer.inputs; ++i) layer.weights[j * layer.inputs + i] *= s[j];
        layer.biases[j] = (layer.biases[j] - p[2][j]) * s[j] + p[1][j];
    }
    return std::nullopt;
}

// Whether ReduceMean k averages over all values of each sample, keeping the dims.
bool ChainBuilder::MeanOverSample(int k, const std::string& x) const {
    if (!Is(k, "ReduceMean") || graph_.node(k).input(0) != x || graph_.node(k).output_size() != 1) return false;
    std::int64_t keep = 1;
    // An attribute that cannot be read means no match here, not an error for the caller.
    if (IntAttribute(k, "keepdims", 1, keep) || keep != 1) return false;
    std::vector<std::int64_t> axes;
    // The axes are an attribute in older opsets and a second, constant input from opset 18 on.
    if (const onnx::AttributeProto* attribute = FindAttribute(graph_.node(k), "axes")) {
        axes.assign(attribute->ints().begin(), attribute->ints().end());
    } else if (graph_.node(k).input_size() == 2) {
        const auto found = constants_.find(graph_.node(k).input(1));
        if (found == constants_.end() || !found->second.integer) return false;
        axes = found->second.integers;
    }
    const auto rank = static_cast<std::int64_t>(shape_.Rank());
    // Axes count the batch dim but shape_.features does not, hence the offset of one when there is
    // a batch.
    const std::int64_t first = shape_.batch ? 1 : 0;
    std::size_t covered = 1;
    std::set<std::int64_t> seen;
    for (std::int64_t axis : axes) {
        if (axis < -rank || axis >= rank) return false;
        if (axis < 0) axis += rank;
        // Averaging over the batch would mix samples, and a repeated axis would count its size
        // twice in covered.
        if (axis < first || !seen.insert(axis).second) return false;
        covered *= static_cast<std::size_t>(shape_.features[static_cast<std::size_t>(axis - first)]);
    }
    // Dims of 1 may be left out: for [batch, 1, 8], axis -1 becomes 2 and covers 8 of 8 values.
    // The test for empty axes matters for samples of one value, where covered would match without
    // any axis.
    return !axes.empty() && covered == shape_.Count();
}

// ReduceMean, Sub(x, mean), Pow 2, ReduceMean, Add epsilon, Sqrt,
// Div(x - mean, sd); then a Mul and an Add of one value per value, if
// there are (the weight and bias), as older opsets get LayerNorm.
std::optional<ChainBuilder::Match> ChainBuilder::MatchLayerNorm(const std::string& x, const std::vector<int>& readers) const {
    if (readers.size() != 2) return std::nullopt;
    // The two readers come in either order. The second is only assumed to be the mean when the
    // first is not, so the check below tests it again.
    const int mean = MeanOverSample(readers[0], x) ? readers[0] : readers[1];
    const int sub = OtherOf(readers, mean);
    if (!MeanOverSample(mean, x) || !ReadsInOrder(sub, "Sub", x, Out(mean))) return std::nullopt;
    const std::string& d = Out(sub);
    const std::vector<int> d_readers = ReadersOf(d);
    if (d_readers.size() != 2) return std::nullopt;
    // Again a guess at which reader is which, confirmed by the checks on pow and div that follow.
    const int pow = Is(d_readers[0], "Pow") ? d_readers[0] : d_readers[1];
    const int div = OtherOf(d_readers, pow);
    double c = 0.0, epsilon = 0.0;
    if (!Is(pow, "Pow") || !ReadsWithScalar(pow, d, c, true) || c != 2.0) return std::nullopt;
    const int variance = SoleReader(Out(pow));
    if (!MeanOverSample(variance, Out(pow))) return std::nullopt;
    const int add = SoleReader(Out(variance));
    if (!Is(add, "Add") || !ReadsWithScalar(add, Out(variance), epsilon, false) || !(epsilon >= 0.0)) {
        return std::nullopt;
    }
    const int sqrt = SoleReader(Out(add));
    if (!Unary(sqrt, "Sqrt", Out(add)) || !ReadsInOrder(div, "Div", d, Out(sqrt))) return std::nullopt;
    // The order is relied on: TakeLayerNorm expects these seven nodes first, with the Div at index
    // 6 and any weight and bias after it, and FunctionOf takes the last node's output as the value
    // of the whole match.
    Match match{{mean, sub, pow, variance, add, sqrt, div}, Activation::LayerNorm, {epsilon, 0.0}};
    std::string constant;
    const int scale = SoleReader(Out(div));
    // The bias is looked for only behind a weight; an Add directly after the Div stays outside the
    // match. So does whatever follows a value with no sole reader.
    if (scale != kNoNode && ValueAndConstant(scale, "Mul", Out(div), false, constant)) {
        match.nodes.push_back(scale);
        const int shift = SoleReader(Out(scale));
        if (shift != kNoNode && ValueAndConstant(shift, "Add", Out(scale), false, constant)) match.nodes.push_back(shift);
    }
    return match;
}

// The LayerNorm, then its weight and bias (if any) as the layer's scale and shift.
Error ChainBuilder::TakeLayerNorm(const Match& match) {
    std::vector<double> scale, shift;
    // Index 7 is the Mul and index 8 the Add. A match of seven nodes skips the loop, and SetScale
    // then returns without changing the layer.
    for (std::size_t i = 7; i < match.nodes.size(); ++i) {
        const int k = match.nodes[i];
        const onnx::NodeProto& node = graph_.node(k);
        // The constant may be either operand: it is the one that is not the output of the node
        // before.
        const std::string& name = node.input(node.input(0) == Out(match.nodes[i - 1]) ? 1 : 0);
        if (Error e = PerValue(k, constants_.at(name), shape_.Count(), i == 7 ? scale : shift)) return e;
    }
    // Taken only after both constants have been expanded, so one of the wrong shape fails first.
    if (Error e = TakeMatch(match)) return e;
    SetScale(std::move(scale), std::move(shift));
    return std::nullopt;
}

// Opset 17's LayerNormalization over all of a sample's values.
Error ChainBuilder::LayerNormalization(int k, const std::string& input) {
    if (Error e = OnlyOperand(k, input)) return e;
    if (opset_ < 17) {
        return NodeError(KORVID2_E_ONNX_OPSET, k, "LayerNormalization is an operator of opset 17, but the model "
                         "imports opset " + std::to_string(opset_));
    }
    std::int64_t axis = -1;
    double epsilon = 1e-5;
    if (Error e = IntAttribute(k, "axis", -1, axis)) return e;
    if (Error e = FloatAttribute(k, "epsilon", 1e-5f, epsilon)) return e;
    if (!(epsilon >= 0.0)) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "epsilon must not be negative");
    const auto rank = static_cast<std::int64_t>(shape_.Rank());
    const std::int64_t first = shape_.batch ? 1 : 0;
    if (axis < 0) axis += rank;
    std::size_t covered = 1;
    // Starting no earlier than first keeps the index into features from going below zero when axis
    // names the batch dim or is still negative; such an axis is refused just below. For [batch, 4,
    // 8], axis -1 becomes 2 and covers 8 of 32 values, which is refused too, while axis 1 covers
    // all 32.
    for (std::int64_t d = std::max(axis, first); d < rank; ++d) {
        covered *= static_cast<std::size_t>(shape_.features[static_cast<std::size_t>(d - first)]);
    }
    if (axis < first || axis >= rank || covered != shape_.Count()) {
        return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "normalises over axis " + std::to_string(axis) + " on of " +
                         ShapeText() + "; only a normalisation over all values of a sample is supported");
    }
    if (graph_.node(k).input_size() > 3) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "has too many operands");
    std::vector<double> scale, shift;
    for (int i = 1; i <= 2; ++i) {
        const OnnxConstant* c = nullptr;
        // The scale is required and the bias may be absent, in which case c stays null and shift
        // stays empty for SetScale to fill with zeros.
        if (Error e = ConstantOperand(k, i, i == 2, c)) return e;
        if (c != nullptr) {
            if (Error e = PerValue(k, *c, shape_.Count(), i == 1 ? scale : shift)) return e;
        }
    }
    // This must come before SetScale, which writes to the last layer: Activate may have to add a
    // pass-through layer to hold the function, for instance when the layer before already has one.
    if (Error e = Activate(k, Activation::LayerNorm, {epsilon, 0.0})) return e;
    SetScale(std::move(scale), std::move(shift));
    return std::nullopt;
}

}  // namespace korvid2::detail::onnx_import
