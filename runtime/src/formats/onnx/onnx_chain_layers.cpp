// SPDX-License-Identifier: MIT
// The layers: Gemm and MatMul give the weights, Add the biases; a function
// closes the layer it applies to.
#include "formats/onnx/onnx_chain_builder.h"

namespace korvid2::detail::onnx_import {

// The last layer if nothing has been applied after its weights yet;
// otherwise a new layer that passes its inputs through (weights of 1
// and 0, exact), for an activation, a bias or a normalisation.
ChainBuilder::LayerRef ChainBuilder::OpenLayer(int k) {
    if (layer_open_) return {&net_.layers.back(), std::nullopt};
    const std::size_t n = shape_.Count();
    if (Error e = CheckRoom(k, n, n)) return {nullptr, e};
    // Its n * n weights come from no bytes of the file: capped, so that
    // a small file cannot make the reader allocate much.
    if (n * n > kMaxPassThroughWeights - pass_through_weights_) {
        const std::string what = "a layer passing " + std::to_string(n) + " values through would take the "
                                 "pass-through weights beyond " + std::to_string(kMaxPassThroughWeights);
        return {nullptr, k == kNoNode ? OnnxError(KORVID2_E_TOO_BIG, what) : NodeError(KORVID2_E_TOO_BIG, k, what)};
    }
    pass_through_weights_ += n * n;
    Layer layer;
    layer.size = n;
    layer.inputs = n;
    layer.weights.assign(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) layer.weights[i * n + i] = 1.0;
    layer.biases.assign(n, 0.0);
    parameters_ += n * (n + 1);
    ReadsOfNewLayer(layer);
    net_.layers.push_back(std::move(layer));
    tip_alias_.reset();
    layer_open_ = true;
    awaiting_function_ = false;
    return {&net_.layers.back(), std::nullopt};
}

Error ChainBuilder::CheckRoom(int k, std::size_t size, std::size_t inputs) const {
    auto fail = [&](const std::string& what) {
        return k == kNoNode ? OnnxError(KORVID2_E_TOO_BIG, what) : NodeError(KORVID2_E_TOO_BIG, k, what);
    };
    if (net_.layers.size() >= kMaxLayers) return fail("more than " + std::to_string(kMaxLayers) + " layers");
    if (size > kMaxLayerSize) return fail("a layer of more than " + std::to_string(kMaxLayerSize) + " neurons");
    if (inputs != 0 && size > (kMaxParameters - parameters_) / (inputs + 1)) {
        return fail("more than " + std::to_string(kMaxParameters) + " weights and biases");
    }
    return std::nullopt;
}

Error ChainBuilder::PushLayer(int k, std::size_t size, std::size_t inputs, std::vector<double> weights, std::vector<double> biases) {
    if (Error e = CheckRoom(k, size, inputs)) return e;
    Layer layer;
    layer.size = size;
    layer.inputs = inputs;
    layer.weights = std::move(weights);
    layer.biases = std::move(biases);
    ReadsOfNewLayer(layer);
    parameters_ += size * (inputs + 1);
    net_.layers.push_back(std::move(layer));
    tip_alias_.reset();
    layer_open_ = true;
    awaiting_function_ = false;
    // A matrix product replaces the last dim and keeps the others (the
    // dims of 1 of a [batch, 1, n] sample), which later axes count on.
    shape_.features.back() = static_cast<std::int64_t>(size);
    return std::nullopt;
}

Error ChainBuilder::NeedVector(int k) const {
    if (!shape_.IsVector()) {
        return NodeError(KORVID2_E_ONNX_SHAPE, k, "works on a vector, but each sample here has " +
                                                      std::to_string(shape_.features.size()) + " dims");
    }
    return std::nullopt;
}

Error ChainBuilder::Gemm(int k, const std::string& input) {
    if (Error e = OnlyOperand(k, input)) return e;
    std::int64_t trans_a = 0, trans_b = 0;
    double alpha = 1.0, beta = 1.0;
    if (Error e = IntAttribute(k, "transA", 0, trans_a)) return e;
    if (Error e = IntAttribute(k, "transB", 0, trans_b)) return e;
    if (Error e = FloatAttribute(k, "alpha", 1.0, alpha)) return e;
    if (Error e = FloatAttribute(k, "beta", 1.0, beta)) return e;
    if (trans_a != 0) {
        return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "transA must be 0: with transA 1 each column of the input is "
                         "a sample; give the input one row per sample ([batch, n]) and multiply by the weights "
                         "after it (torch.nn.Linear)");
    }
    if (trans_b != 0 && trans_b != 1) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "transB must be 0 or 1");
    if (!shape_.batch || shape_.features.size() != 1) {
        return NodeError(KORVID2_E_ONNX_SHAPE, k, "needs a matrix of one row per sample");
    }
    const OnnxConstant* b = nullptr;
    const OnnxConstant* c = nullptr;
    if (Error e = ConstantOperand(k, 1, false, b)) return e;
    if (Error e = ConstantOperand(k, 2, true, c)) return e;
    return Dense(k, *b, trans_b == 1, alpha, c, beta);
}

Error ChainBuilder::MatMul(int k, const std::string& input) {
    const onnx::NodeProto& node = graph_.node(k);
    if (node.input_size() == 2 && node.input(1) == input && constants_.count(node.input(0))) {
        return WeightsFirst(k, constants_.at(node.input(0)));
    }
    if (column_) {
        return NodeError(KORVID2_E_ONNX_SHAPE, k, "multiplies the column " + ShapeText() + " by weights after it "
                         "(x @ W); where the input is one sample as a column, every product must be W @ x");
    }
    if (Error e = OnlyOperand(k, input)) return e;
    if (Error e = NeedVector(k)) return e;
    const OnnxConstant* b = nullptr;
    if (Error e = ConstantOperand(k, 1, false, b)) return e;
    if (graph_.node(k).input_size() != 2) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "must have two operands");
    return Dense(k, *b, false, 1.0, nullptr, 1.0);
}

// W @ x (torch.matmul(W, x)) of a sample given as a column [n, 1] or a
// vector [n]: W, [size, inputs], holds the layer's weights as they are.
// Of a batch of rows it would make each column a sample, so it is refused.
Error ChainBuilder::WeightsFirst(int k, const OnnxConstant& w) {
    if (!column_) {
        return NodeError(KORVID2_E_ONNX_SHAPE, k, "multiplies the weights by the value (W @ x) of " + ShapeText() +
                         ", which makes each column a sample; export one sample as a column (an input of shape "
                         "[n, 1], no dynamic axes), or give the input one row per sample ([batch, n]) and write "
                         "x @ W.T (torch.nn.Linear)");
    }
    if (w.dims.size() != 2) return NodeError(KORVID2_E_ONNX_SHAPE, k, "the weights must be a matrix");
    const auto size = static_cast<std::size_t>(w.dims[0]);
    const auto inputs = static_cast<std::size_t>(w.dims[1]);
    if (inputs != shape_.Count() || shape_.features.front() != static_cast<std::int64_t>(inputs)) {
        return NodeError(KORVID2_E_ONNX_SHAPE, k, "weights for " + std::to_string(inputs) + " values, but " +
                                                      ShapeText() + " comes in");
    }
    if (size == 0) return NodeError(KORVID2_E_ONNX_SHAPE, k, "weights for a layer of no neurons");
    if (Error e = CheckRoom(k, size, inputs)) return e;
    const std::string& name = graph_.node(k).input(0);
    std::vector<double> weights = constant_uses_[name] == 1 ? std::move(constants_.at(name).values) : w.values;
    const std::vector<std::int64_t> column = shape_.features.size() == 2
                                                 ? std::vector<std::int64_t>{static_cast<std::int64_t>(size), 1}
                                                 : std::vector<std::int64_t>{static_cast<std::int64_t>(size)};
    if (Error e = PushLayer(k, size, inputs, std::move(weights), std::vector<double>(size, 0.0))) return e;
    shape_.features = column;
    return std::nullopt;
}

// A layer from a weight matrix, [inputs, size] ([size, inputs] when
// transposed), scaled by alpha, and an optional bias scaled by beta.
Error ChainBuilder::Dense(int k, const OnnxConstant& w, bool transposed, double alpha, const OnnxConstant* c, double beta) {
    if (w.dims.size() != 2) return NodeError(KORVID2_E_ONNX_SHAPE, k, "the weights must be a matrix");
    const auto rows = static_cast<std::size_t>(w.dims[0]);
    const auto columns = static_cast<std::size_t>(w.dims[1]);
    const std::size_t inputs = transposed ? columns : rows;
    const std::size_t size = transposed ? rows : columns;
    if (inputs != shape_.Count()) {
        return NodeError(KORVID2_E_ONNX_SHAPE, k, "weights for " + std::to_string(inputs) + " values, but " +
                                                      std::to_string(shape_.Count()) + " come in");
    }
    if (size == 0) return NodeError(KORVID2_E_ONNX_SHAPE, k, "weights for a layer of no neurons");
    if (Error e = CheckRoom(k, size, inputs)) return e;
    std::vector<double> weights;
    const std::string& name = graph_.node(k).input(1);
    if (transposed && alpha == 1.0 && constant_uses_[name] == 1) {
        // Already [size, inputs] and read by this node alone: taken as it is.
        weights = std::move(constants_.at(name).values);
    } else {
        weights.resize(size * inputs);
        for (std::size_t o = 0; o < size; ++o) {
            for (std::size_t i = 0; i < inputs; ++i) {
                const double v = transposed ? w.values[o * inputs + i] : w.values[i * size + o];
                weights[o * inputs + i] = alpha == 1.0 ? v : alpha * v;
            }
        }
    }
    std::vector<double> biases(size, 0.0);
    if (c != nullptr) {
        Shape out = shape_;
        out.features = {static_cast<std::int64_t>(size)};
        std::swap(out, shape_);
        Error e = PerValue(k, *c, size, biases);
        std::swap(out, shape_);
        if (e) return e;
        if (beta != 1.0) {
            for (double& bias : biases) bias *= beta;
        }
    }
    return PushLayer(k, size, inputs, std::move(weights), std::move(biases));
}

Error ChainBuilder::Add(int k, const std::string& input) {
    const onnx::NodeProto& node = graph_.node(k);
    if (node.input_size() != 2) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "must have two operands");
    const int other = node.input(0) == input ? 1 : 0;
    if (node.input(other) == input) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "adds a value to itself");
    const OnnxConstant* c = nullptr;
    if (Error e = ConstantOperand(k, other, false, c)) return e;
    std::vector<double> bias;
    if (Error e = PerValue(k, *c, shape_.Count(), bias)) return e;
    LayerRef open = OpenLayer(k);
    if (open.error) return open.error;
    for (std::size_t i = 0; i < bias.size(); ++i) open.layer->biases[i] += bias[i];
    return std::nullopt;
}

// The function of the last layer when nothing but its steepness has been
// applied to its sums, else of a new layer that passes its inputs through.
Error ChainBuilder::Activate(int k, Activation activation, ActivationParameters p) {
    Layer* layer = awaiting_function_ ? &net_.layers.back() : nullptr;
    if (layer == nullptr) {
        LayerRef open = OpenLayer(k);
        if (open.error) return open.error;
        layer = open.layer;
    }
    layer->activation = activation;
    layer->parameters = p;
    layer_open_ = false;
    awaiting_function_ = false;
    return std::nullopt;
}

// The last layer's scale and shift; either may be empty (1 and 0).
void ChainBuilder::SetScale(std::vector<double> scale, std::vector<double> shift) {
    if (scale.empty() && shift.empty()) return;
    Layer& layer = net_.layers.back();
    if (scale.empty()) scale.assign(layer.size, 1.0);
    if (shift.empty()) shift.assign(layer.size, 0.0);
    layer.scale = std::move(scale);
    layer.shift = std::move(shift);
    awaiting_function_ = false;  // the scale comes after the function
}

}  // namespace korvid2::detail::onnx_import
