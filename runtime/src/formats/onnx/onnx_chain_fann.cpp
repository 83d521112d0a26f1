// SPDX-License-Identifier: MIT
// FANN's neurons as this runtime's ONNX writer gives them (see
// onnx_fann_nodes.cpp): the steepness with its limit on the sum, and each
// of FANN's functions in the nodes that compute it. Every constant must be
// the one the writer writes (rounded to float in a FLOAT file), so that
// nothing else is taken for one of FANN's functions.
#include "formats/onnx/onnx_chain_builder.h"

#include <cmath>
#include <limits>

#include "model/fann_stepwise.h"

namespace korvid2::detail::onnx_import {

double ChainBuilder::Stored(double value) const {
    return float_graph_ ? static_cast<double>(static_cast<float>(value)) : value;
}

bool ChainBuilder::IsScalar(const std::string& name, double expected) const {
    const auto found = constants_.find(name);
    return found != constants_.end() && !found->second.integer && found->second.values.size() == 1 &&
           (found->second.values.front() == expected || found->second.values.front() == Stored(expected));
}

// The reader of `x` among `readers` that is Less(x, bound), or kNoNode.
int ChainBuilder::LessThan(const std::string& x, const std::vector<int>& readers, double bound) const {
    for (const int k : readers) {
        if (Plain(k, "Less", 2) && graph_.node(k).input(0) == x && IsScalar(graph_.node(k).input(1), bound)) return k;
    }
    return kNoNode;
}

// Where(Out(less), a, b), the only reader of the comparison.
int ChainBuilder::WhereOf(int less) const {
    const int where = SoleReader(Out(less));
    return Plain(where, "Where", 3) && graph_.node(where).input(0) == Out(less) ? where : kNoNode;
}

// The constant that op(value, c) or op(c, value) reads besides `value`,
// finite or not; its name through `name`.
const OnnxConstant* ChainBuilder::LimitOperand(int k, std::string_view op, const std::string& value,
                                               std::string& name) const {
    if (!Plain(k, op, 2)) return nullptr;
    const onnx::NodeProto& node = graph_.node(k);
    const int side = node.input(0) == value ? 1 : node.input(1) == value ? 0 : -1;
    if (side < 0) return nullptr;
    name = node.input(side);
    const OnnxConstant* constant = nullptr;
    if (const auto finite = constants_.find(name); finite != constants_.end()) constant = &finite->second;
    if (const auto infinite = infinite_.find(name); infinite != infinite_.end()) constant = &infinite->second;
    return constant != nullptr && !constant->integer ? constant : nullptr;
}

// Mul(sum, steepness), Min(·, 150 / steepness), Max(·, -150 / steepness):
// kept as the layer's steepness, its limit computed as firing computes
// it. A steepness of 0 has no limit, which the file gives as the largest
// double (an infinity in FLOAT, where the limit of a tiny steepness is
// one too). In a FLOAT file the limits are rounded to float apart from
// the steepness, so they may differ from 150 / steepness by that rounding.
std::optional<Error> ChainBuilder::Steepness(int k, const std::string& input) {
    std::string name, high_name, low_name;
    if (!ValueAndConstant(k, "Mul", input, false, name)) return std::nullopt;
    const int min = SoleReader(Out(k));
    const OnnxConstant* high = LimitOperand(min, "Min", Out(k), high_name);
    if (high == nullptr) return std::nullopt;
    const int max = SoleReader(Out(min));
    const OnnxConstant* low = LimitOperand(max, "Max", Out(min), low_name);
    const std::size_t n = shape_.Count();
    const std::vector<double>& s = Values(name);
    if (low == nullptr || s.size() != n || high->values.size() != n || low->values.size() != n || !shape_.IsVector()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double h = high->values[i];
        const double limit = s[i] == 0.0 ? std::numeric_limits<double>::max() : 150 / s[i];
        const bool rounded = float_graph_ && (std::isinf(h) ? limit > std::numeric_limits<float>::max()
                                                            : std::fabs(h - limit) <= 0x1p-23 * limit);
        if (!(s[i] >= 0.0) || (h != limit && !rounded) || low->values[i] != -h) return std::nullopt;
    }
    LayerRef open = OpenLayer(k);
    if (open.error) return open.error;
    open.layer->steepness = s;
    for (const int m : {min, max}) visited_[static_cast<std::size_t>(m)] = true;
    infinite_used_.insert({high_name, low_name});
    current_ = Out(max);
    layer_open_ = false;  // no bias may be added after the steepness,
    awaiting_function_ = true;  // but its function follows
    return Error{};
}

// Where(Less(x, 0), a, b): the thresholds (a and b constants), and the
// rectifier (0, x) or FANN's leaky one (Mul(x, 0.01), x).
std::optional<ChainBuilder::Match> ChainBuilder::MatchFannThreshold(const std::string& x,
                                                                    const std::vector<int>& readers) const {
    const int less = LessThan(x, readers, 0.0);
    const int where = less == kNoNode ? kNoNode : WhereOf(less);
    if (where == kNoNode) return std::nullopt;
    const onnx::NodeProto& node = graph_.node(where);
    const std::string& a = node.input(1);
    const std::string& b = node.input(2);
    if (IsScalar(b, 1.0) && SameNodes(readers, {less})) {
        if (IsScalar(a, 0.0)) return Match{{less, where}, Activation::FannThreshold, {}};
        if (IsScalar(a, -1.0)) return Match{{less, where}, Activation::FannThresholdSymmetric, {}};
        return std::nullopt;
    }
    if (b != x) return std::nullopt;
    if (IsScalar(a, 0.0) && SameNodes(readers, {less, where})) {
        return Match{{less, where}, Activation::FannLinearPieceRect, {}};
    }
    for (const int k : readers) {
        if (k != less && k != where && WithScalar(k, "Mul", x, 0.01) && a == Out(k) && SameNodes(readers, {k, less, where})) {
            return Match{{k, less, where}, Activation::FannLinearPieceRectLeaky, {}};
        }
    }
    return std::nullopt;
}

// Mul(-2, x), Exp, Add 1, Div(1, ·) and, symmetric, Div(2, ·), Sub 1.
std::optional<ChainBuilder::Match> ChainBuilder::MatchFannSigmoid(const std::string& x,
                                                                  const std::vector<int>& readers) const {
    if (readers.size() != 1 || !WithScalar(readers[0], "Mul", x, -2.0)) return std::nullopt;
    const int mul = readers[0];
    const int exp = SoleReader(Out(mul));
    if (!Unary(exp, "Exp", Out(mul))) return std::nullopt;
    const int add = SoleReader(Out(exp));
    if (!WithScalar(add, "Add", Out(exp), 1.0)) return std::nullopt;
    const int div = SoleReader(Out(add));
    if (!Plain(div, "Div", 2) || graph_.node(div).input(1) != Out(add)) return std::nullopt;
    if (IsScalar(graph_.node(div).input(0), 1.0)) return Match{{mul, exp, add, div}, Activation::FannSigmoid, {}};
    const int sub = SoleReader(Out(div));
    if (!IsScalar(graph_.node(div).input(0), 2.0) || !Plain(sub, "Sub", 2) || graph_.node(sub).input(0) != Out(div) ||
        !IsScalar(graph_.node(sub).input(1), 1.0)) {
        return std::nullopt;
    }
    return Match{{mul, exp, add, div, sub}, Activation::FannSigmoidSymmetric, {}};
}

// The stepwise sigmoids: below the first knot `low`; then, knot after
// knot, Where(Less(x, knot), line, the rest), each line
// Add(Div(Mul(rise, Sub(x, v)), run), r); from the last knot on `high`.
std::optional<ChainBuilder::Match> ChainBuilder::MatchFannStepwise(const std::string& x,
                                                                   const std::vector<int>& readers) const {
    if (readers.size() != 11) return std::nullopt;
    for (const auto& [knots, activation] : {std::pair{&kSigmoidStepwiseKnots, Activation::FannSigmoidStepwise},
                                            std::pair{&kSigmoidSymmetricStepwiseKnots,
                                                      Activation::FannSigmoidSymmetricStepwise}}) {
        const StepwiseKnots& k = *knots;
        const int less = LessThan(x, readers, k.v[0]);
        int where = less == kNoNode ? kNoNode : WhereOf(less);
        if (where == kNoNode || !IsScalar(graph_.node(where).input(1), k.low)) continue;
        Match match{{}, activation, {}};
        std::vector<int> x_readers = {less};
        bool fits = true;
        // The nodes from the outside in; the match lists them inside out.
        std::vector<int> outside_in = {where, less};
        for (int piece = 0; piece < 5 && fits; ++piece) {
            const std::string rest = graph_.node(where).input(2);
            const int inner = ProducerOf(rest);
            const int cut = Plain(inner, "Where", 3) ? ProducerOf(graph_.node(inner).input(0)) : kNoNode;
            fits = SoleReader(rest) == where && Plain(cut, "Less", 2) && graph_.node(cut).input(0) == x &&
                   IsScalar(graph_.node(cut).input(1), k.v[piece + 1]) && SoleReader(Out(cut)) == inner;
            if (!fits) break;
            // line = Add(Div(Mul(rise, Sub(x, v1)), run), r1)
            const int add = ProducerOf(graph_.node(inner).input(1));
            const int div = add == kNoNode ? kNoNode : ProducerOf(graph_.node(add).input(0));
            const int mul = div == kNoNode ? kNoNode : ProducerOf(graph_.node(div).input(0));
            const int sub = mul == kNoNode ? kNoNode : ProducerOf(graph_.node(mul).input(1));
            fits = Plain(add, "Add", 2) && IsScalar(graph_.node(add).input(1), k.r[piece]) && SoleReader(Out(add)) == inner &&
                   Plain(div, "Div", 2) && IsScalar(graph_.node(div).input(1), k.v[piece + 1] - k.v[piece]) &&
                   SoleReader(Out(div)) == add && Plain(mul, "Mul", 2) &&
                   IsScalar(graph_.node(mul).input(0), k.r[piece + 1] - k.r[piece]) && SoleReader(Out(mul)) == div &&
                   Plain(sub, "Sub", 2) && graph_.node(sub).input(0) == x &&
                   IsScalar(graph_.node(sub).input(1), k.v[piece]) && SoleReader(Out(sub)) == mul;
            if (!fits) break;
            outside_in.insert(outside_in.end(), {inner, cut, add, div, mul, sub});
            x_readers.insert(x_readers.end(), {cut, sub});
            where = inner;
        }
        if (!fits || !IsScalar(graph_.node(where).input(2), k.high) || !SameNodes(readers, x_readers)) continue;
        match.nodes.assign(outside_in.rbegin(), outside_in.rend());
        return match;
    }
    return std::nullopt;
}

// Mul(x, x), Neg, Exp and, symmetric, Mul 2, Sub 1.
std::optional<ChainBuilder::Match> ChainBuilder::MatchFannGaussian(const std::string& x,
                                                                   const std::vector<int>& readers) const {
    if (readers.size() != 1 || !Reads(readers[0], "Mul", x, x)) return std::nullopt;
    const int square = readers[0];
    const int neg = SoleReader(Out(square));
    if (!Unary(neg, "Neg", Out(square))) return std::nullopt;
    const int exp = SoleReader(Out(neg));
    if (!Unary(exp, "Exp", Out(neg))) return std::nullopt;
    const int twice = SoleReader(Out(exp));
    const int sub = twice == kNoNode ? kNoNode : SoleReader(Out(twice));
    if (WithScalar(twice, "Mul", Out(exp), 2.0) && Plain(sub, "Sub", 2) && graph_.node(sub).input(0) == Out(twice) &&
        IsScalar(graph_.node(sub).input(1), 1.0)) {
        return Match{{square, neg, exp, twice, sub}, Activation::FannGaussianSymmetric, {}};
    }
    return Match{{square, neg, exp}, Activation::FannGaussian, {}};
}

// Shape(x), ConstantOfShape 0: FANN's stepwise gaussian, which is 0.
std::optional<ChainBuilder::Match> ChainBuilder::MatchFannGaussianStepwise(const std::string& x,
                                                                           const std::vector<int>& readers) const {
    if (readers.size() != 1 || !Unary(readers[0], "Shape", x)) return std::nullopt;
    const int zeros = SoleReader(Out(readers[0]));
    if (!Is(zeros, "ConstantOfShape")) return std::nullopt;
    const onnx::NodeProto& node = graph_.node(zeros);
    if (node.input_size() != 1 || node.output_size() != 1 || node.attribute_size() != 1) return std::nullopt;
    const onnx::AttributeProto& value = node.attribute(0);
    OnnxConstant zero;
    if (value.name() != "value" || value.type() != onnx::AttributeProto_AttributeType_TENSOR ||
        ReadOnnxTensor(value.t(), NodeText(zeros), zero) || zero.integer || zero.values != std::vector<double>{0.0}) {
        return std::nullopt;
    }
    return Match{{readers[0], zeros}, Activation::FannGaussianStepwise, {}};
}

// Abs(x), Add(1, ·), Div(x, 2), Div(x / 2, 1 + |x|), Add 0.5. The
// symmetric one, x / (1 + |x|), is Softsign's pattern (the same arithmetic).
std::optional<ChainBuilder::Match> ChainBuilder::MatchFannElliot(const std::string& x,
                                                                 const std::vector<int>& readers) const {
    if (readers.size() != 2) return std::nullopt;
    const int abs = Is(readers[0], "Abs") ? readers[0] : readers[1];
    const int half = OtherOf(readers, abs);
    if (!Unary(abs, "Abs", x) || !Plain(half, "Div", 2) || graph_.node(half).input(0) != x ||
        !IsScalar(graph_.node(half).input(1), 2.0)) {
        return std::nullopt;
    }
    const int add = SoleReader(Out(abs));
    const int div = SoleReader(Out(half));
    if (!WithScalar(add, "Add", Out(abs), 1.0) || !ReadsInOrder(div, "Div", Out(half), Out(add)) ||
        SoleReader(Out(add)) != div) {
        return std::nullopt;
    }
    const int shift = SoleReader(Out(div));
    if (!WithScalar(shift, "Add", Out(div), 0.5)) return std::nullopt;
    return Match{{abs, add, half, div, shift}, Activation::FannElliot, {}};
}

// x < low ? low : Where(Greater(x, 1), 1, x), low 0 or -1.
std::optional<ChainBuilder::Match> ChainBuilder::MatchFannLinearPiece(const std::string& x,
                                                                      const std::vector<int>& readers) const {
    if (readers.size() != 3) return std::nullopt;
    for (const auto& [low, activation] : {std::pair{0.0, Activation::FannLinearPiece},
                                          std::pair{-1.0, Activation::FannLinearPieceSymmetric}}) {
        const int less = LessThan(x, readers, low);
        const int where = less == kNoNode ? kNoNode : WhereOf(less);
        if (where == kNoNode || !IsScalar(graph_.node(where).input(1), low)) continue;
        const int above = ProducerOf(graph_.node(where).input(2));
        const int greater = above == kNoNode ? kNoNode : ProducerOf(graph_.node(above).input(0));
        if (!Plain(above, "Where", 3) || graph_.node(above).input(2) != x || !IsScalar(graph_.node(above).input(1), 1.0) ||
            SoleReader(Out(above)) != where || !Plain(greater, "Greater", 2) || graph_.node(greater).input(0) != x ||
            !IsScalar(graph_.node(greater).input(1), 1.0) || SoleReader(Out(greater)) != above ||
            !SameNodes(readers, {greater, above, less})) {
            continue;
        }
        return Match{{greater, above, less, where}, activation, {}};
    }
    return std::nullopt;
}

// Sin(x) or Cos(x), then Div 2, Add 0.5.
std::optional<ChainBuilder::Match> ChainBuilder::MatchFannSinCos(const std::string& x,
                                                                 const std::vector<int>& readers) const {
    if (readers.size() != 1) return std::nullopt;
    const int f = readers[0];
    const bool sin = Unary(f, "Sin", x);
    if (!sin && !Unary(f, "Cos", x)) return std::nullopt;
    const int div = SoleReader(Out(f));
    const int add = div == kNoNode ? kNoNode : SoleReader(Out(div));
    if (!Plain(div, "Div", 2) || graph_.node(div).input(0) != Out(f) || !IsScalar(graph_.node(div).input(1), 2.0) ||
        !WithScalar(add, "Add", Out(div), 0.5)) {
        return std::nullopt;
    }
    return Match{{f, div, add}, sin ? Activation::FannSin : Activation::FannCos, {}};
}

}  // namespace korvid2::detail::onnx_import
