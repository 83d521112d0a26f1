// SPDX-License-Identifier: MIT
// Affine maps: the scaling of the inputs and outputs as this runtime
// writes it, and a Mul, Add or Sub of constants on a layer, kept as its
// scale and shift.
#include "formats/onnx/onnx_chain_builder.h"

#include <algorithm>
#include <iterator>

namespace korvid2::detail::onnx_import {

Error ChainBuilder::Scaling(int k, const std::string& input) {
    if (ComputedOperands(k) >= 2) {
        return NodeError(KORVID2_E_ONNX_OPERATOR, k, "operator " + Quote(graph_.node(k).op_type()) + " of two "
                         "computed values (a gate, a product of branches) is not supported; of two computed values "
                         "only their sum (Add, as in x + f(x)) and their concatenation (Concat) are read");
    }
    visited_[static_cast<std::size_t>(k)] = false;  // matched again below, as part of a whole
    current_ = input;
    const bool at_input = net_.layers.empty() && std::holds_alternative<std::monostate>(net_.input_scaling);
    if (at_input && InputScaling(k)) return std::nullopt;
    if (!at_input && OutputScaling(k)) return std::nullopt;
    if (std::optional<Error> scaled = LayerScale(k)) return *scaled;
    if (Is(k, "Div")) {
        return NodeError(KORVID2_E_ONNX_OPERATOR, k, "a Div by a constant is read on the inputs only (x / sd, "
                         "(x - mean) / sd); after a layer, write a Mul by 1 / c, which is kept as the layer's scale, "
                         "or fold the division into the layer before it (its weights and biases / c)");
    }
    return NodeError(KORVID2_E_ONNX_OPERATOR, k,
                     "operator " + Quote(graph_.node(k).op_type()) + " is supported only in the scaling of the "
                     "inputs or outputs as this runtime writes it, or as part of " + std::string(kPatternsText));
}

// Mul(y, c), Mul(y, c) then Add(·, d), Sub(y, d) or Sub(d, y), c and d
// a value or one per value: kept exactly as the last layer's scale and
// shift (y * c + d; y - d is y + -d; d - y is y * -1 + d), so that
// affine maps such as sigmoid(x) * 2 - 1 compute as the file does. A
// later function gets a layer of its own. Nothing when the node is not
// one of them.
std::optional<Error> ChainBuilder::LayerScale(int k) {
    const std::string y = current_;
    const onnx::NodeProto& node = graph_.node(k);
    std::string name;
    const bool mul = ValueAndConstant(k, "Mul", y, false, name);
    const bool sub = !mul && ValueAndConstant(k, "Sub", y, false, name);
    if (!mul && !sub) return std::nullopt;
    const std::size_t n = shape_.Count();
    std::vector<double> c;
    if (Error e = PerValue(k, constants_.at(name), n, c)) return e;
    std::vector<double> scale(n, 1.0), shift(n, 0.0);
    std::vector<int> nodes = {k};
    if (mul) {
        scale = c;
        const int add = SoleReader(Out(k));
        std::string offset;
        std::vector<double> d;
        if (add != kNoNode && ValueAndConstant(add, "Add", Out(k), false, offset) &&
            !PerValue(add, constants_.at(offset), n, d)) {
            shift = std::move(d);
            nodes.push_back(add);
        }
    } else if (node.input(0) == y) {
        for (std::size_t i = 0; i < n; ++i) shift[i] = -c[i];
    } else {
        scale.assign(n, -1.0);
        shift = c;
    }
    // The last layer, unless it has a scale already or nothing has
    // been applied to its sums yet (its function would come after).
    if (net_.layers.empty() || !net_.layers.back().scale.empty()) {
        LayerRef open = OpenLayer(k);
        if (open.error) return open.error;
    }
    for (const int m : nodes) visited_[static_cast<std::size_t>(m)] = true;
    current_ = Out(nodes.back());
    SetScale(std::move(scale), std::move(shift));
    layer_open_ = false;
    return Error{};
}

// Marks the run's nodes visited and moves on past them.
void ChainBuilder::Take(std::initializer_list<int> nodes) {
    for (const int k : nodes) visited_[static_cast<std::size_t>(k)] = true;
    current_ = graph_.node(*std::prev(nodes.end())).output(0);
}

bool ChainBuilder::SizesFit(std::initializer_list<const std::vector<double>*> per_value, std::size_t n,
              std::initializer_list<const std::vector<double>*> single) const {
    for (const auto* v : per_value) {
        if (v->size() != n) return false;
    }
    for (const auto* v : single) {
        if (v->size() != 1) return false;
    }
    return true;
}

// One value repeated n times, or n values as they are.
std::optional<std::vector<double>> ChainBuilder::Broadcast(const std::vector<double>& values, std::size_t n) {
    if (values.size() == n) return values;
    if (values.size() == 1) return std::vector<double>(n, values.front());
    return std::nullopt;
}

bool ChainBuilder::Positive(const std::vector<double>& values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return v > 0.0; });
}

// (x - mean) / sd, x / sd, or low + (x - min) * (high - low) / (max - min).
bool ChainBuilder::InputScaling(int sub) {
    const std::size_t n = shape_.Count();
    std::string min, range, span, low;
    const std::string x = current_;
    if (!shape_.IsVector()) return false;
    // Div(x, sd) alone (x / 255): a mean of 0, exactly.
    if (ValueAndConstant(sub, "Div", x, true, span)) {
        std::optional<std::vector<double>> sd = Broadcast(Values(span), n);
        if (!sd || !Positive(*sd)) return false;
        net_.input_scaling = StandardScaling{std::vector<double>(n, 0.0), std::move(*sd)};
        Take({sub});
        return true;
    }
    if (FannScalingAt(sub, false)) return true;
    if (!ValueAndConstant(sub, "Sub", x, true, min)) return false;
    const std::string& d = graph_.node(sub).output(0);
    const int next = SoleReader(d);
    if (ValueAndConstant(next, "Div", d, true, span)) {
        // (x - mean) / sd, each one value or one per value.
        std::optional<std::vector<double>> mean = Broadcast(Values(min), n);
        std::optional<std::vector<double>> sd = Broadcast(Values(span), n);
        if (!mean || !sd || !Positive(*sd)) return false;
        net_.input_scaling = StandardScaling{std::move(*mean), std::move(*sd)};
        Take({sub, next});
        return true;
    }
    if (!ValueAndConstant(next, "Mul", d, false, range)) return false;
    const auto r = differences_.find(range);
    if (r == differences_.end()) return false;
    const std::string high = r->second.first;
    low = r->second.second;
    const std::string& m = graph_.node(next).output(0);
    const int div = SoleReader(m);
    if (!ValueAndConstant(div, "Div", m, true, span)) return false;
    const auto s = differences_.find(span);
    if (s == differences_.end() || s->second.second != min) return false;
    const std::string max = s->second.first;
    const std::string& q = graph_.node(div).output(0);
    const int add = SoleReader(q);
    std::string low_again;
    if (!ValueAndConstant(add, "Add", q, false, low_again) || low_again != low) return false;
    if (!SizesFit({&Values(min), &Values(max)}, n, {&Values(low), &Values(high)})) return false;
    net_.input_scaling = MinMaxScaling{Values(low).front(), Values(high).front(), Values(min), Values(max)};
    Take({sub, next, div, add});
    return true;
}

// y * sd + mean, or min + (y - low) * (max - min) / (high - low); the
// graph's output must follow.
bool ChainBuilder::OutputScaling(int first) {
    const std::size_t n = shape_.Count();
    std::string a, b;
    const std::string y = current_;
    if (FannScalingAt(first, true)) return true;
    if (ValueAndConstant(first, "Mul", y, false, a)) {
        const std::string& m = graph_.node(first).output(0);
        const int add = SoleReader(m);
        if (!ValueAndConstant(add, "Add", m, false, b) || graph_.node(add).output(0) != output_) return false;
        if (!SizesFit({&Values(a), &Values(b)}, n, {})) return false;
        // A deviation is above 0; any other factor is the last layer's scale (LayerScale).
        if (!std::all_of(Values(a).begin(), Values(a).end(), [](double sd) { return sd > 0.0; })) return false;
        net_.output_scaling = StandardScaling{Values(b), Values(a)};
        Take({first, add});
        return true;
    }
    std::string low, span, range, min;
    if (!ValueAndConstant(first, "Sub", y, true, low)) return false;
    const std::string& d = graph_.node(first).output(0);
    const int mul = SoleReader(d);
    if (!ValueAndConstant(mul, "Mul", d, false, span)) return false;
    const auto s = differences_.find(span);
    if (s == differences_.end()) return false;
    const std::string max = s->second.first;
    min = s->second.second;
    const std::string& m = graph_.node(mul).output(0);
    const int div = SoleReader(m);
    if (!ValueAndConstant(div, "Div", m, true, range)) return false;
    const auto r = differences_.find(range);
    if (r == differences_.end() || r->second.second != low) return false;
    const std::string high = r->second.first;
    const std::string& q = graph_.node(div).output(0);
    const int add = SoleReader(q);
    std::string min_again;
    if (!ValueAndConstant(add, "Add", q, false, min_again) || min_again != min) return false;
    if (graph_.node(add).output(0) != output_) return false;
    if (!SizesFit({&Values(min), &Values(max)}, n, {&Values(low), &Values(high)})) return false;
    net_.output_scaling = MinMaxScaling{Values(low).front(), Values(high).front(), Values(min), Values(max)};
    Take({first, mul, div, add});
    return true;
}

// FANN's stored scaling as the writer gives it: on the inputs
// Sub mean, Div deviation, Add 1, Mul factor, Add new_min; on the outputs
// Sub new_min, Div factor, Sub 1, Mul deviation, Add mean, ending the graph.
bool ChainBuilder::FannScalingAt(int first, bool output) {
    const std::initializer_list<std::string_view> ops = {"Sub", "Div", output ? "Sub" : "Add", "Mul", "Add"};
    std::vector<int> nodes;
    std::vector<const std::vector<double>*> c;
    std::string value = current_;
    int k = first;
    for (const std::string_view op : ops) {
        std::string name;
        if (k == kNoNode || !ValueAndConstant(k, op, value, op == "Sub" || op == "Div", name)) return false;
        nodes.push_back(k);
        c.push_back(&Values(name));
        value = Out(k);
        k = SoleReader(value);
    }
    const std::size_t n = shape_.Count();
    const auto nonzero = [](const std::vector<double>* v) {
        return std::none_of(v->begin(), v->end(), [](double x) { return x == 0.0; });
    };
    if (!shape_.IsVector() || !SizesFit({c[0], c[1], c[3], c[4]}, n, {c[2]}) || *c[2] != std::vector<double>{1.0} ||
        !nonzero(c[1]) || !nonzero(c[3]) || (output && value != output_)) {
        return false;
    }
    // mean, deviation, new_min, factor
    if (output) {
        net_.output_scaling = FannScaling{*c[4], *c[3], *c[0], *c[1]};
    } else {
        net_.input_scaling = FannScaling{*c[0], *c[1], *c[4], *c[3]};
    }
    for (const int m : nodes) visited_[static_cast<std::size_t>(m)] = true;
    current_ = value;
    return true;
}

}  // namespace korvid2::detail::onnx_import
