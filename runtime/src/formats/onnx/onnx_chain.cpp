// SPDX-License-Identifier: MIT
// The walk from the graph's input to its outputs: node after node, and
// where a value has several readers, the pattern they form, or the paths
// they start (onnx_chain_graph.cpp).
#include "formats/onnx/onnx_chain.h"

#include <algorithm>
#include <utility>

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
    if (Error e = Outputs()) return *e;
    if (net_.layers.empty()) {
        if (Error e = OpenLayer(kNoNode).error) return *e;  // a graph that passes its input through
    }
    net_.inputs = input_count_;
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
    tip_alias_ = kNetworkInputs;
    input_count_ = shape_.Count();
    for (;;) {
        std::vector<int> readers;
        for (const int k : ReadersOf(current_)) {
            if (!visited_[static_cast<std::size_t>(k)]) readers.push_back(k);
        }
        if (resumed_reader_ != kNoNode) readers = {std::exchange(resumed_reader_, kNoNode)};
        if (readers.empty()) {
            if (Error e = EndPath()) return e;
            if (!Resume()) return std::nullopt;
            continue;
        }
        position_ = current_;
        if (std::optional<Error> taken = Patterns(readers)) {
            if (*taken) return *taken;
            continue;
        }
        std::vector<int> rest;
        std::vector<int> joins;
        for (const int k : readers) (IsJoin(k) ? joins : rest).push_back(k);
        if (!joins.empty() && !rest.empty()) {
            Settle(current_);  // for the joins, which come back to it
            if (std::optional<Error> taken = Patterns(rest)) {
                if (*taken) return *taken;
                continue;
            }
        }
        if (rest.empty()) {
            const auto ready = std::find_if(joins.begin(), joins.end(), [&](int k) { return IsReady(k); });
            if (ready != joins.end()) {
                if (Error e = Join(*ready)) return e;
                continue;
            }
            Settle(current_);  // the joins come back to it from their other operands
            if (!Resume()) return Unjoined(joins.front());
            continue;
        }
        if (rest.size() >= 2) Fork({rest.begin() + 1, rest.end()});
        if (Error e = Step(rest.front())) return e;
    }
}

// A path ends at a graph output; its value is a source (or, after a
// Concat of sources, those sources side by side).
Error ChainBuilder::EndPath() {
    if (!IsOutput(current_)) {
        return OnnxError(KORVID2_E_ONNX_NOT_A_CHAIN,
                         "the value " + Quote(current_) + " is read by no node and is not one of the graph's outputs");
    }
    if (!pending_sources_.empty()) {
        concat_outputs_[current_] = pending_sources_;
    } else {
        Settle(current_);
    }
    return std::nullopt;
}

// A join the walk cannot reach all operands of.
ReadError ChainBuilder::Unjoined(int k) const {
    for (const std::string& input : graph_.node(k).input()) {
        if (!input.empty() && !constants_.count(input) && !sources_.count(input) && input != current_) {
            return NodeError(KORVID2_E_ONNX_NOT_A_CHAIN, k, "joins " + Quote(input) + ", which is no layer's value "
                             "the walk reaches from the graph's input (a value in the middle of a function, or "
                             "read from a second input); join the values of whole layers");
        }
    }
    return NodeError(KORVID2_E_ONNX_NOT_A_CHAIN, k, "joins values the walk cannot reach together");
}

// FANN's functions, alone or chosen per neuron (their patterns are
// checked before the single operators they begin with), and the
// functions of several nodes, LayerNorm and the view of a batch.
std::optional<Error> ChainBuilder::Patterns(const std::vector<int>& readers) {
    const std::string x = current_;
    if (!mask_wheres_.empty()) {
        if (std::optional<Error> mixed = Mixed(x, readers)) return mixed;
    }
    for (const Matcher matcher : FannMatchers()) {
        if (std::optional<Match> match = (this->*matcher)(x, readers)) return TakeMatch(*match);
    }
    if (readers.size() < 2) return std::nullopt;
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
