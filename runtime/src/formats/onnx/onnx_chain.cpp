// SPDX-License-Identifier: MIT
// The walk from the graph's input to its output: node after node, and where
// a value has several readers, the pattern they form.
#include "formats/onnx/onnx_chain.h"

#include <algorithm>

#include "formats/onnx/onnx_chain_builder.h"

namespace korvid2::detail::onnx_import {

// An infinity in a constant is read only as a steepness's limit: where
// any is left unread, the file is refused for the first of them.
ReadResult ChainBuilder::Build() {
    ReadResult result = BuildNetwork();
    for (const auto& [name, error] : infinite_errors_) {
        if (!infinite_used_.count(name)) return error;
    }
    return result;
}

ReadResult ChainBuilder::BuildNetwork() {
    if (Error e = CollectConstants()) return *e;
    if (Error e = FindInputAndOutput()) return *e;
    if (Error e = Walk()) return *e;
    if (Error e = CheckAllVisited()) return *e;
    if (net_.layers.empty()) {
        if (Error e = OpenLayer(kNoNode).error) return *e;  // a graph that passes its input through
    }
    net_.inputs = net_.layers.front().inputs;
    if (net_.Outputs() > kMaxOutputs) {
        return OnnxError(KORVID2_E_TOO_BIG, "the graph's output has more than " + std::to_string(kMaxOutputs) +
                                                    " values");
    }
    return std::move(net_);
}

// "node 3 "/0/Gemm" (Gemm) at byte 120"
std::string ChainBuilder::NodeText(int k) const {
    const onnx::NodeProto& node = graph_.node(k);
    // Appended piece by piece: GCC 12 warns falsely of overlap (-Wrestrict)
    // on a literal added to a temporary string in optimised builds.
    std::string text = "node ";
    text += std::to_string(k);
    if (!node.name().empty()) text.append(" ").append(Quote(node.name()));
    text.append(" (").append(Quote(node.op_type())).append(")");
    if (static_cast<std::size_t>(k) < offsets_.size()) text.append(" at byte ").append(std::to_string(offsets_[k]));
    return text;
}

ReadError ChainBuilder::NodeError(std::int16_t code, int k, const std::string& what) const {
    return OnnxError(code, NodeText(k) + ": " + what);
}

Error ChainBuilder::CheckAllVisited() const {
    for (int k = 0; k < graph_.node_size(); ++k) {
        const auto i = static_cast<std::size_t>(k);
        if (!folded_[i] && !visited_[i]) {
            return NodeError(KORVID2_E_ONNX_NOT_A_CHAIN, k, "is not on the chain from the graph's input to its output");
        }
    }
    if (!extra_inputs_.empty()) {
        return OnnxError(KORVID2_E_ONNX_NOT_A_CHAIN, "the graph has a second input " +
                                                         Quote(*extra_inputs_.begin()) + "; one input is needed "
                                                         "(take one tensor in forward and split it there, or "
                                                         "concatenate the inputs before exporting)");
    }
    return std::nullopt;
}

std::vector<int> ChainBuilder::ReadersOf(const std::string& value) const {
    const auto found = consumers_.find(value);
    return found == consumers_.end() ? std::vector<int>{} : found->second;
}

Error ChainBuilder::Walk() {
    current_ = input_;
    for (;;) {
        int concat = kNoNode;
        const std::vector<int> readers = WithoutWaitingConcats(ReadersOf(current_), concat);
        if (current_ == output_) {
            if (!readers.empty() || concat != kNoNode) {
                return NodeError(KORVID2_E_ONNX_NOT_A_CHAIN, readers.empty() ? concat : readers.front(),
                                 "reads the graph's output " + Quote(output_) + "; the output must end the chain");
            }
            return std::nullopt;
        }
        if (readers.empty() && concat != kNoNode) {
            if (Error e = Shortcut(concat)) return e;
            continue;
        }
        if (readers.empty()) {
            return OnnxError(KORVID2_E_ONNX_NOT_A_CHAIN,
                             "the value " + Quote(current_) + " is read by no node and is not the graph's output");
        }
        for (const int k : readers) {
            if (visited_[static_cast<std::size_t>(k)]) {
                return NodeError(KORVID2_E_ONNX_MALFORMED, k, "is reached twice: the graph has a cycle");
            }
        }
        position_ = current_;
        if (std::optional<Error> taken = Function(readers)) {
            if (*taken) return *taken;
            continue;
        }
        if (Error e = readers.size() >= 2 ? Branch(readers) : Step(readers.front())) return e;
    }
}

// FANN's functions, alone or chosen per neuron (their patterns are
// checked before the single operators they begin with).
std::optional<Error> ChainBuilder::Function(const std::vector<int>& readers) {
    const std::string x = current_;
    if (!mask_wheres_.empty()) {
        if (std::optional<Error> mixed = Mixed(x, readers)) return mixed;
    }
    for (const Matcher matcher : FannMatchers()) {
        if (std::optional<Match> match = (this->*matcher)(x, readers)) return TakeMatch(*match);
    }
    return std::nullopt;
}

// The readers that are not Concats of the first layer's input and later
// values, which wait for the walk to reach the last value they read;
// `concat` is one of those, the one that reads exactly the first layer's
// input and every layer's value so far when there is one.
std::vector<int> ChainBuilder::WithoutWaitingConcats(const std::vector<int>& readers, int& concat) const {
    const std::string& first = layer_values_.empty() ? current_ : layer_values_.front();
    std::vector<std::string> all = layer_values_;
    all.push_back(current_);
    std::vector<int> rest;
    concat = kNoNode;
    for (const int k : readers) {
        const onnx::NodeProto& node = graph_.node(k);
        if (!Is(k, "Concat") || node.input_size() < 2 || node.input(0) != first || visited_[static_cast<std::size_t>(k)]) {
            rest.push_back(k);
            continue;
        }
        const bool reads_all = std::equal(node.input().begin(), node.input().end(), all.begin(), all.end());
        if (concat == kNoNode || reads_all) concat = k;
    }
    return rest;
}

// Concat(first layer's input, every layer's value) read by a Gemm: the
// next layer reads all earlier values (FANN's shortcut layers).
Error ChainBuilder::Shortcut(int k) {
    const onnx::NodeProto& node = graph_.node(k);
    std::vector<std::string> all = layer_values_;
    all.push_back(current_);
    std::int64_t axis = 1;
    if (Error e = IntAttribute(k, "axis", 1, axis)) return e;
    const int reader = SoleReader(node.output(0));
    const bool dense = Is(reader, "Gemm") || Is(reader, "MatMul");
    if (net_.layers.empty() || !std::equal(node.input().begin(), node.input().end(), all.begin(), all.end()) ||
        (axis != 1 && axis != -1) || !shape_.batch || shape_.features.size() != 1 || !dense) {
        return NodeError(KORVID2_E_ONNX_NOT_A_CHAIN, k, "concatenates values of the graph; only a Concat along "
                         "axis 1 of the first layer's input and every layer's value in order, read by a Gemm, is "
                         "read (a layer that reads all earlier values, as FANN's shortcut layers do)");
    }
    if (Error e = Enter(k)) return e;
    layer_values_.push_back(all.back());
    std::size_t count = net_.layers.front().inputs;
    for (const Layer& layer : net_.layers) count += layer.size;
    shape_.features = {static_cast<std::int64_t>(count)};
    layer_open_ = false;
    awaiting_function_ = false;
    concat_pending_ = true;
    return std::nullopt;
}

// Checks the node's attributes against those it may have and marks it
// visited; the chain moves on to its output.
Error ChainBuilder::Enter(int k) {
    const onnx::NodeProto& node = graph_.node(k);
    const OperatorAttributes* known = KnownOperator(node.op_type());
    if (known == nullptr) {
        return NodeError(KORVID2_E_ONNX_OPERATOR, k, "operator " + Quote(node.op_type()) + " is not supported; " +
                                                     SupportedOperators());
    }
    for (const onnx::AttributeProto& attribute : node.attribute()) {
        if (std::find(known->names.begin(), known->names.end(), attribute.name()) == known->names.end()) {
            return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "attribute " + Quote(attribute.name()) + " is not supported");
        }
    }
    for (int i = 1; i < node.output_size(); ++i) {
        if (!node.output(i).empty() && node.op_type() != "Dropout") {  // Dropout's mask: see Dropout
            return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "has more outputs than the one the chain uses");
        }
    }
    visited_[static_cast<std::size_t>(k)] = true;
    current_ = node.output(0);
    return std::nullopt;
}

Error ChainBuilder::Step(int k) {
    const std::string op = graph_.node(k).op_type();
    // Check the operands while current_ still names the node's input.
    const std::string input = current_;
    if (Error e = Enter(k)) return e;
    if (op == "Gemm") return Gemm(k, input);
    if (op == "MatMul") return MatMul(k, input);
    if (op == "Add") return Add(k, input);
    if (op == "BatchNormalization") return BatchNormalization(k, input);
    if (op == "Flatten") return Flatten(k, input);
    if (op == "Reshape") return Reshape(k, input);
    if (op == "Identity") return OnlyOperand(k, input);
    if (op == "Dropout") return Dropout(k, input);
    if (op == "Max") return MaxAsRelu(k, input);
    if (op == "Sum") return Add(k, input);
    if (op == "Unsqueeze" || op == "Squeeze") return SqueezeOrUnsqueeze(k, input, op == "Unsqueeze");
    if (std::optional<Error> steepness = op == "Mul" ? Steepness(k, input) : std::nullopt) return *steepness;
    if (std::optional<Match> match = op == "Mul" ? MatchSoftplusBeta(k, input) : std::nullopt) return TakeMatch(*match);
    if (op == "Sub" || op == "Mul" || op == "Div") return Scaling(k, input);
    if (op == "PRelu") return Prelu(k, input);
    if (op == "LayerNormalization") return LayerNormalization(k, input);
    return ElementwiseOrLayerWide(k, input, op);
}

Error ChainBuilder::Branch(const std::vector<int>& readers) {
    const std::string x = current_;
    for (const Matcher matcher : PatternMatchers()) {
        if (std::optional<Match> match = (this->*matcher)(x, readers)) return TakeMatch(*match);
    }
    if (std::optional<Match> match = MatchLayerNorm(x, readers)) return TakeLayerNorm(*match);
    int reshape = kNoNode;
    std::vector<int> nodes;
    if (std::optional<std::vector<std::int64_t>> target = BatchView(x, readers, reshape, nodes)) {
        for (const int k : nodes) visited_[static_cast<std::size_t>(k)] = true;
        current_ = Out(reshape);
        std::int64_t allow_zero = 0;
        if (Error e = IntAttribute(reshape, "allowzero", 0, allow_zero)) return e;
        return ReshapeTo(reshape, *target, allow_zero != 0);
    }
    return NodeError(KORVID2_E_ONNX_NOT_A_CHAIN, readers.back(),
                     "is one of " + std::to_string(readers.size()) + " nodes that read " + Quote(x) +
                         ", and they form none of " + std::string(kPatternsText) +
                         "; a graph whose nodes branch and join otherwise (residual adds, skip connections, "
                         "several outputs) is not supported");
}

Error ChainBuilder::TakeMatch(const Match& match) {
    for (const int k : match.nodes) visited_[static_cast<std::size_t>(k)] = true;
    current_ = Out(match.nodes.back());
    return Activate(match.nodes.back(), match.activation, match.parameters);
}

}  // namespace korvid2::detail::onnx_import

namespace korvid2::detail {

ReadResult BuildOnnxChain(const onnx::GraphProto& graph, std::int64_t opset, const std::vector<std::size_t>& node_offsets) {
    return onnx_import::ChainBuilder(graph, opset, node_offsets).Build();
}

}  // namespace korvid2::detail
