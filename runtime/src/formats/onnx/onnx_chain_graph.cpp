// SPDX-License-Identifier: MIT
// The graph of layers: values that several paths read, joined again by an
// Add (a residual) or a Concat (a skip connection), and several outputs.
//
// The walk follows one path at a time. A value it has walked past and that
// is a layer's value (or the network's inputs) is a source of the model;
// where a value has readers on several paths, the walk takes the first and
// comes back for the others, whose first layer then reads that source. An
// Add or Concat of computed values waits until the walk has reached all of
// them: an Add on the sums of the layer just read adds the other source to
// them (relu(x + W h + b)); anywhere else it is a layer without weights
// adding its operands (x + f(x)); a Concat is what the next layer reads.
#include "formats/onnx/onnx_chain_builder.h"

#include <algorithm>

namespace korvid2::detail::onnx_import {

// The source whose values the walk's value holds: the one it resumed from
// until a layer is made on this path, then the last layer.
Source ChainBuilder::TipSource() const {
    return tip_alias_ ? *tip_alias_ : static_cast<Source>(net_.layers.size());
}

// The walk's value becomes a source. A layer whose sums it is, or its
// sums after the steepness, is then done: its function, if one follows,
// gets a layer of its own, so that the source keeps the values read here.
void ChainBuilder::Settle(const std::string& value) {
    if (sources_.count(value)) return;
    const Source source = TipSource();
    sources_[value] = source;
    source_shapes_.emplace(source, shape_);
    if (!tip_alias_) {
        layer_open_ = false;
        awaiting_function_ = false;
    }
}

// How many operands of the node are computed, not constants.
int ChainBuilder::ComputedOperands(int k) const {
    int count = 0;
    for (const std::string& input : graph_.node(k).input()) {
        count += !input.empty() && !constants_.count(input) && !infinite_.count(input);
    }
    return count;
}

// An Add, Sum or Concat of two or more computed values.
bool ChainBuilder::IsJoin(int k) const {
    return (Is(k, "Add") || Is(k, "Sum") || Is(k, "Concat")) && ComputedOperands(k) >= 2;
}

// A join whose computed operands are all sources, the walk's value aside.
bool ChainBuilder::IsReady(int k) const {
    for (const std::string& input : graph_.node(k).input()) {
        if (input.empty() || input == current_ || constants_.count(input) || sources_.count(input)) continue;
        return false;
    }
    return true;
}

// The sizes of the sources, added: what a layer reading them receives.
std::size_t ChainBuilder::SizeOfSources(const std::vector<Source>& sources) const {
    std::size_t count = 0;
    for (const Source s : sources) count += source_shapes_.at(s).Count();
    return count;
}

Error ChainBuilder::Join(int k) {
    const onnx::NodeProto& node = graph_.node(k);
    // An Add that alone reads the sums of the layer this path has just
    // made, nothing applied to them but earlier adds, adds the other
    // operand to them.
    Layer* last = net_.layers.empty() ? nullptr : &net_.layers.back();
    const bool on_sums = Is(k, "Add") && node.input_size() == 2 && node.input(0) != node.input(1) && !tip_alias_ &&
                         last != nullptr && last->steepness.empty() && SoleReader(current_) == k &&
                         (layer_open_ || (awaiting_function_ && !last->adds.empty()));
    if (on_sums) {
        const std::string& other = node.input(0) == current_ ? node.input(1) : node.input(0);
        const auto found = sources_.find(other);
        if (found != sources_.end() && source_shapes_.at(found->second).features == shape_.features &&
            source_shapes_.at(found->second).batch == shape_.batch) {
            if (Error e = Enter(k)) return e;
            last->adds.push_back(found->second);
            layer_open_ = false;
            awaiting_function_ = true;  // the function of the sum follows, if any
            return std::nullopt;
        }
    }
    Settle(current_);
    std::vector<Source> operands;
    for (const std::string& input : node.input()) {
        if (constants_.count(input)) {
            return NodeError(KORVID2_E_ONNX_NOT_A_CHAIN, k, "joins computed values and a constant; add the "
                             "constant on its own (a bias) or concatenate only computed values");
        }
        operands.push_back(sources_.at(input));
    }
    const Shape& first = source_shapes_.at(operands.front());
    if (Is(k, "Concat")) return ConcatJoin(k, operands);
    for (const Source s : operands) {
        if (source_shapes_.at(s).Count() != first.Count() || source_shapes_.at(s).features != first.features) {
            return NodeError(KORVID2_E_ONNX_SHAPE, k, "adds values of different shapes; a residual adds two values "
                             "of the same shape (x + f(x))");
        }
    }
    if (node.input_size() != 2 && Is(k, "Add")) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "must have two operands");
    if (Error e = Enter(k)) return e;
    if (Error e = CheckRoom(k, first.Count(), 0)) return e;
    Layer layer;
    layer.size = first.Count();
    layer.reads = LayerInputs::Listed;
    layer.adds = operands;
    net_.layers.push_back(std::move(layer));
    shape_ = first;
    tip_alias_.reset();
    pending_sources_.clear();
    layer_open_ = false;
    awaiting_function_ = true;  // the function of the sum follows, if any
    return std::nullopt;
}

// Concat of sources along the values of a sample ([batch, n] each): what
// the next layer reads, or the outputs. All earlier values in order are
// what FANN's shortcut layers read.
Error ChainBuilder::ConcatJoin(int k, const std::vector<Source>& operands) {
    std::int64_t axis = 1;
    if (Error e = IntAttribute(k, "axis", 1, axis)) return e;
    for (const Source s : operands) {
        const Shape& shape = source_shapes_.at(s);
        if (!shape.batch || shape.features.size() != 1 || (axis != 1 && axis != -1)) {
            return NodeError(KORVID2_E_ONNX_SHAPE, k, "concatenates along axis " + std::to_string(axis) +
                             "; only values of [batch, n] side by side (axis 1, torch.cat(..., dim=1)) are read");
        }
    }
    if (SoleReader(Out(k)) == kNoNode && !IsOutput(Out(k))) {
        return NodeError(KORVID2_E_ONNX_NOT_A_CHAIN, k, "is read by several nodes; give each its own Concat");
    }
    if (Error e = Enter(k)) return e;
    pending_sources_ = operands;
    shape_.batch = true;
    shape_.features = {static_cast<std::int64_t>(SizeOfSources(operands))};
    tip_alias_.reset();
    layer_open_ = false;
    awaiting_function_ = false;
    return std::nullopt;
}

// What a layer made now reads: the Concat before it, the source the path
// resumed from, or (on a straight path) the previous layer. The value it
// reads becomes a source first.
void ChainBuilder::ReadsOfNewLayer(Layer& layer) {
    if (!pending_sources_.empty()) {
        std::vector<Source> all(net_.layers.size() + 1);
        for (std::size_t s = 0; s < all.size(); ++s) all[s] = static_cast<Source>(s);
        if (pending_sources_ == all && !net_.layers.empty()) {
            layer.reads = LayerInputs::AllEarlier;
        } else {
            layer.reads = LayerInputs::Listed;
            layer.sources = pending_sources_;
        }
        pending_sources_.clear();
        return;
    }
    Settle(position_);
    const Source read = sources_.at(position_);
    if (read != net_.layers.size()) {
        layer.reads = LayerInputs::Listed;
        layer.sources = {read};
    }
}

bool ChainBuilder::IsOutput(const std::string& value) const {
    return std::any_of(graph_.output().begin(), graph_.output().end(),
                       [&](const onnx::ValueInfoProto& output) { return output.name() == value; });
}

// The readers of the walk's value on other paths come later; the value
// is a source for them.
void ChainBuilder::Fork(const std::vector<int>& later) {
    Settle(current_);
    for (auto k = later.rbegin(); k != later.rend(); ++k) forks_.push_back({current_, *k});
}

// Back to a value the walk passed, for a reader it left: true when there
// is one.
bool ChainBuilder::Resume() {
    while (!forks_.empty()) {
        const auto [value, reader] = forks_.back();
        forks_.pop_back();
        if (visited_[static_cast<std::size_t>(reader)]) continue;
        current_ = value;
        resumed_reader_ = reader;
        tip_alias_ = sources_.at(value);
        shape_ = source_shapes_.at(*tip_alias_);
        pending_sources_.clear();
        layer_open_ = false;
        awaiting_function_ = false;
        return true;
    }
    return false;
}

// The network's outputs: the last layer's values, else the graph's
// outputs' sources side by side (a Concat of sources that ends the graph
// gives them as well).
Error ChainBuilder::Outputs() {
    std::vector<Source> from;
    for (const onnx::ValueInfoProto& output : graph_.output()) {
        if (const auto concat = concat_outputs_.find(output.name()); concat != concat_outputs_.end()) {
            from.insert(from.end(), concat->second.begin(), concat->second.end());
            continue;
        }
        const auto found = sources_.find(output.name());
        if (found == sources_.end()) {
            return OnnxError(KORVID2_E_ONNX_NOT_A_CHAIN, "the graph's output " + Quote(output.name()) +
                                                             " is a value inside a layer (its sums before its "
                                                             "function, or a part of a function); output the values "
                                                             "of whole layers");
        }
        from.push_back(found->second);
    }
    if (from.size() != 1 || from.front() != net_.layers.size()) net_.outputs_from = std::move(from);
    return std::nullopt;
}

}  // namespace korvid2::detail::onnx_import
