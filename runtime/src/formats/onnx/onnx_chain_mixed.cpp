// SPDX-License-Identifier: MIT
// A layer whose neurons have functions of their own, as this runtime's
// ONNX writer gives it: every function computed over the whole layer,
// then a chain of Where(mask, f_k(x), the rest), each mask a BOOL constant
// of one value per neuron naming the neurons that take f_k; the first
// function is the rest of the first Where.
#include "formats/onnx/onnx_chain_builder.h"

#include <algorithm>
#include <set>

namespace korvid2::detail::onnx_import {

int ChainBuilder::ProducerOf(const std::string& value) const {
    const auto found = producers_.find(value);
    return found == producers_.end() ? kNoNode : found->second;
}

// Where(mask, a, b) with a BOOL mask of `count` values.
bool ChainBuilder::IsMaskWhere(int k, std::size_t count) const {
    if (!Plain(k, "Where", 3)) return false;
    const auto mask = constants_.find(graph_.node(k).input(0));
    return mask != constants_.end() && mask->second.boolean && mask->second.integers.size() == count;
}

// The nodes between x and `value`: those `value` depends on that are not
// x, constants or visited; nullopt where it depends on any other value, or
// where one of them is read from outside (only `value` may be).
std::optional<std::vector<int>> ChainBuilder::Cone(const std::string& x, const std::string& value) const {
    constexpr std::size_t kMostNodes = 64;  // more than any function's pattern
    std::set<int> nodes;
    std::vector<std::string> pending = {value};
    while (!pending.empty()) {
        const std::string v = std::move(pending.back());
        pending.pop_back();
        if (v == x || v.empty() || constants_.count(v)) continue;
        const int k = ProducerOf(v);
        if (k == kNoNode || visited_[static_cast<std::size_t>(k)] || nodes.size() >= kMostNodes) return std::nullopt;
        if (!nodes.insert(k).second) continue;
        for (const std::string& input : graph_.node(k).input()) pending.push_back(input);
    }
    for (const int k : nodes) {
        if (Out(k) == value) continue;
        for (const int reader : ReadersOf(Out(k))) {
            if (!nodes.count(reader)) return std::nullopt;
        }
    }
    return std::vector<int>(nodes.begin(), nodes.end());
}

// Parameterless functions of one node.
std::optional<ChainBuilder::Match> ChainBuilder::MatchUnaryFunction(const std::string& x,
                                                                    const std::vector<int>& readers) const {
    if (readers.size() != 1) return std::nullopt;
    const int k = readers[0];
    for (const auto& [op, activation] : {std::pair{"Relu", Activation::Relu}, std::pair{"Sigmoid", Activation::Logistic},
                                         std::pair{"Tanh", Activation::Tanh}, std::pair{"Softplus", Activation::Softplus},
                                         std::pair{"Softsign", Activation::Softsign},
                                         std::pair{"Sin", Activation::FannSinSymmetric},
                                         std::pair{"Cos", Activation::FannCosSymmetric}}) {
        if (Unary(k, op, x)) return Match{{k}, activation, {}};
    }
    return std::nullopt;
}

// The function the cone between x and `value` computes, found by the
// patterns that match exactly its nodes.
std::optional<ChainBuilder::Match> ChainBuilder::FunctionOf(const std::string& x, const std::vector<int>& cone,
                                                            const std::string& value) const {
    if (value == x) return Match{{}, Activation::Linear, {}};
    std::vector<int> x_readers;
    for (const int k : cone) {
        const auto& inputs = graph_.node(k).input();
        if (std::find(inputs.begin(), inputs.end(), x) != inputs.end()) x_readers.push_back(k);
    }
    for (const Matcher matcher : FunctionMatchers()) {
        std::optional<Match> match = (this->*matcher)(x, x_readers);
        if (match && SameNodes(match->nodes, cone) && Out(match->nodes.back()) == value) return match;
    }
    return std::nullopt;
}

std::optional<Error> ChainBuilder::Mixed(const std::string& x, const std::vector<int>& readers) {
    const std::size_t n = shape_.Count();
    // The last Where of a chain: a mask Where that no mask Where reads,
    // whose chain starts from a function of x.
    int last = kNoNode;
    std::vector<int> wheres;
    for (const int candidate : mask_wheres_) {
        if (visited_[static_cast<std::size_t>(candidate)] || !IsMaskWhere(candidate, n)) continue;
        const int reader = SoleReader(Out(candidate));
        if (reader != kNoNode && IsMaskWhere(reader, n) && graph_.node(reader).input(2) == Out(candidate)) continue;
        std::vector<int> chain = {candidate};
        for (;;) {
            const int inner = ProducerOf(graph_.node(chain.front()).input(2));
            if (inner == kNoNode || !IsMaskWhere(inner, n) || SoleReader(Out(inner)) != chain.front()) break;
            chain.insert(chain.begin(), inner);
        }
        const std::string& first = graph_.node(chain.front()).input(2);
        const std::optional<std::vector<int>> cone = Cone(x, first);
        if (cone && FunctionOf(x, *cone, first)) {
            last = candidate;
            wheres = std::move(chain);
            break;
        }
    }
    if (last == kNoNode) return std::nullopt;
    std::vector<std::string> values = {graph_.node(wheres.front()).input(2)};
    for (const int k : wheres) values.push_back(graph_.node(k).input(1));
    std::vector<Activation> functions;
    std::set<int> taken(wheres.begin(), wheres.end());
    std::set<int> x_readers;
    for (const std::string& value : values) {
        const std::optional<std::vector<int>> cone = Cone(x, value);
        const std::optional<Match> match = cone ? FunctionOf(x, *cone, value) : std::nullopt;
        if (!match) {
            return NodeError(KORVID2_E_ONNX_NOT_A_CHAIN, last, "chooses per neuron between functions of " + Quote(x) +
                             ", but " + Quote(value) + " is none of the functions a neuron may have");
        }
        const Activation a = match->activation;
        if (ParameterCountOf(a) != 0 || IsLayerWide(a) || a == Activation::Prelu) {
            return NodeError(KORVID2_E_ONNX_NOT_A_CHAIN, last, "chooses per neuron between functions, but " +
                             std::string(ActivationName(a)) + " takes parameters or works on the whole layer");
        }
        functions.push_back(a);
        for (const int k : match->nodes) {
            if (!taken.insert(k).second) return NodeError(KORVID2_E_ONNX_NOT_A_CHAIN, k, "is shared by two functions");
            const auto& inputs = graph_.node(k).input();
            if (std::find(inputs.begin(), inputs.end(), x) != inputs.end()) x_readers.insert(k);
        }
    }
    for (const int k : wheres) {
        if (std::find(graph_.node(k).input().begin(), graph_.node(k).input().end(), x) != graph_.node(k).input().end()) {
            x_readers.insert(k);  // a Linear function reads x in its Where
        }
    }
    if (x_readers != std::set<int>(readers.begin(), readers.end())) {
        return NodeError(KORVID2_E_ONNX_NOT_A_CHAIN, last, "chooses per neuron between functions of " + Quote(x) +
                         ", but other nodes read " + Quote(x) + " as well");
    }
    std::vector<Activation> per_neuron(n, functions.front());
    for (std::size_t f = 1; f < functions.size(); ++f) {
        const std::vector<std::int64_t>& mask = constants_.at(graph_.node(wheres[f - 1]).input(0)).integers;
        for (std::size_t i = 0; i < n; ++i) {
            if (mask[i] != 0) per_neuron[i] = functions[f];
        }
    }
    for (const int k : taken) visited_[static_cast<std::size_t>(k)] = true;
    current_ = Out(last);
    if (Error e = Activate(last, Activation::Mixed, {})) return e;
    net_.layers.back().neuron_activations = std::move(per_neuron);
    return Error{};
}

}  // namespace korvid2::detail::onnx_import
