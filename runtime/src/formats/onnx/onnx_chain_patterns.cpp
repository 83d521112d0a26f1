// SPDX-License-Identifier: MIT
// The functions PyTorch writes as several nodes: GELU, SiLU, Mish,
// HardSwish, Tanhshrink, Softsign, CELU, Softplus with beta.
#include "formats/onnx/onnx_chain_builder.h"

#include <algorithm>
#include <cmath>

namespace korvid2::detail::onnx_import {

// The functions of several nodes that read their value more than once.
const std::vector<ChainBuilder::Matcher>& ChainBuilder::PatternMatchers() {
    // Built on the first call and then shared, so callers hold a reference to one list. A matcher
    // gets the value x and the nodes that read it, and returns nothing when they do not form its
    // function.
    static const std::vector<Matcher> matchers = {
        &ChainBuilder::MatchGeluErf,   &ChainBuilder::MatchGeluTanh,  &ChainBuilder::MatchSilu,
        &ChainBuilder::MatchHardSwish, &ChainBuilder::MatchMish,      &ChainBuilder::MatchTanhshrink,
        &ChainBuilder::MatchSoftsign,  &ChainBuilder::MatchCelu};
    return matchers;
}

// FANN's functions as the writer gives them (onnx_chain_fann.cpp).
const std::vector<ChainBuilder::Matcher>& ChainBuilder::FannMatchers() {
    static const std::vector<Matcher> matchers = {
        &ChainBuilder::MatchFannThreshold, &ChainBuilder::MatchFannSigmoid,         &ChainBuilder::MatchFannStepwise,
        &ChainBuilder::MatchFannGaussian,  &ChainBuilder::MatchFannGaussianStepwise, &ChainBuilder::MatchFannElliot,
        &ChainBuilder::MatchFannLinearPiece, &ChainBuilder::MatchFannSinCos};
    return matchers;
}

// Every function a neuron of a mixed layer may have, in the nodes that
// compute it (onnx_chain_mixed.cpp).
const std::vector<ChainBuilder::Matcher>& ChainBuilder::FunctionMatchers() {
    static const std::vector<Matcher> matchers = [] {
        // This copies the FANN list, which stays as it is, then appends the patterns and puts the
        // function of a single node last.
        std::vector<Matcher> all = FannMatchers();
        all.insert(all.end(), PatternMatchers().begin(), PatternMatchers().end());
        all.push_back(&ChainBuilder::MatchUnaryFunction);
        return all;
    }();
    return matchers;
}

// Div(x, sqrt 2), Erf, Add 1, Mul x, Mul 0.5.
std::optional<ChainBuilder::Match> ChainBuilder::MatchGeluErf(const std::string& x, const std::vector<int>& readers) const {
    // The whole is 0.5 * x * (1 + erf(x / sqrt 2)), in which x is read twice: by the Div and by
    // the Mul that closes over the sum. A third reader would need x for something else.
    if (readers.size() != 2) return std::nullopt;
    const int div = Is(readers[0], "Div") ? readers[0] : readers[1];
    double c = 0.0;
    // The value must be the dividend, as c / x is another function. The tolerance lets a rounded
    // constant pass: 1.4142135 is within 1e-6 of sqrt 2, while 1.414 is off by about 2e-4 and
    // fails.
    if (!Is(div, "Div") || !ReadsWithScalar(div, x, c, true) || std::fabs(c - std::sqrt(2.0)) >= 1e-6) {
        return std::nullopt;
    }
    const int erf = SoleReader(Out(div));
    if (!Unary(erf, "Erf", Out(div))) return std::nullopt;
    const int add = SoleReader(Out(erf));
    if (!WithScalar(add, "Add", Out(erf), 1.0)) return std::nullopt;
    const int mul = OtherOf(readers, div);
    if (!Reads(mul, "Mul", x, Out(add))) return std::nullopt;
    const int half = SoleReader(Out(mul));
    if (!WithScalar(half, "Mul", Out(mul), 0.5)) return std::nullopt;
    // The nodes are listed in the order they compute, with the one that gives the result last; the
    // other matchers here do the same.
    return Match{{div, erf, add, mul, half}, Activation::Gelu, {}};
}

// PyTorch's GELU(approximate='tanh'): Mul(x, x), Mul x, Mul a, Add x,
// Mul b, Tanh, Add 1, Mul x, Mul 0.5.
std::optional<ChainBuilder::Match> ChainBuilder::MatchGeluTanh(const std::string& x, const std::vector<int>& readers) const {
    // The whole is 0.5 * x * (1 + tanh(b * (x + a * x^3))). Four nodes read x: the square, the
    // cube, the Add and the later Mul; the square counts once although both its operands are x.
    if (readers.size() != 4) return std::nullopt;
    const auto square = std::find_if(readers.begin(), readers.end(), [&](int k) { return Reads(k, "Mul", x, x); });
    if (square == readers.end()) return std::nullopt;
    const int m1 = *square;
    const int m2 = SoleReader(Out(m1));
    if (!Reads(m2, "Mul", x, Out(m1))) return std::nullopt;
    double a = 0.0, b = 0.0;
    const int m3 = SoleReader(Out(m2));
    // The factors a and b are not compared with any expected number; they are returned as
    // parameters, so the function is computed with the file's own values. For x = 2 the steps give
    // 4, 8, 8a, 2 + 8a and b * (2 + 8a) before the Tanh.
    if (!Is(m3, "Mul") || !ReadsWithScalar(m3, Out(m2), a, false)) return std::nullopt;
    const int a1 = SoleReader(Out(m3));
    if (!Reads(a1, "Add", x, Out(m3))) return std::nullopt;
    const int m4 = SoleReader(Out(a1));
    if (!Is(m4, "Mul") || !ReadsWithScalar(m4, Out(a1), b, false)) return std::nullopt;
    const int tanh = SoleReader(Out(m4));
    if (!Unary(tanh, "Tanh", Out(m4))) return std::nullopt;
    const int a2 = SoleReader(Out(tanh));
    if (!WithScalar(a2, "Add", Out(tanh), 1.0)) return std::nullopt;
    const int m5 = SoleReader(Out(a2));
    if (!Reads(m5, "Mul", x, Out(a2))) return std::nullopt;
    const int half = SoleReader(Out(m5));
    // The walk went from output to output, so this confirms that the readers of x are exactly the
    // four nodes it met and that none is left over.
    if (!WithScalar(half, "Mul", Out(m5), 0.5) || !SameNodes(readers, {m1, m2, a1, m5})) return std::nullopt;
    return Match{{m1, m2, m3, a1, m4, tanh, a2, m5, half}, Activation::GeluTanh, {a, b}};
}

// f(x) then Mul(x, f(x)), f one node or a chain of them.
std::optional<int> ChainBuilder::TimesX(const std::string& x, const std::vector<int>& readers, int first, int last) const {
    // `first` is the node of f that reads x and `last` the one that gives f(x); they are the same
    // for a single node. With two readers, the one that is not `first` has to be the product.
    if (readers.size() != 2) return std::nullopt;
    const int mul = OtherOf(readers, first);
    if (!Reads(mul, "Mul", x, Out(last))) return std::nullopt;
    return mul;
}

std::optional<ChainBuilder::Match> ChainBuilder::MatchSilu(const std::string& x, const std::vector<int>& readers) const {
    // The readers come in no assumed order, so either may be the Sigmoid; the other must then be
    // the Mul of x * sigmoid(x).
    for (const int k : readers) {
        if (!Unary(k, "Sigmoid", x)) continue;
        if (std::optional<int> mul = TimesX(x, readers, k, k)) return Match{{k, *mul}, Activation::Silu, {}};
    }
    return std::nullopt;
}

std::optional<ChainBuilder::Match> ChainBuilder::MatchMish(const std::string& x, const std::vector<int>& readers) const {
    for (const int k : readers) {
        if (!Unary(k, "Softplus", x)) continue;
        // The function is x * tanh(softplus(x)), so f is a chain of two: TimesX gets the Softplus
        // as its start and the Tanh as its end.
        const int tanh = SoleReader(Out(k));
        if (!Unary(tanh, "Tanh", Out(k))) continue;
        if (std::optional<int> mul = TimesX(x, readers, k, tanh)) {
            return Match{{k, tanh, *mul}, Activation::Mish, {}};
        }
    }
    return std::nullopt;
}

// HardSigmoid (opset 14's default slope 1/6 as torch writes it) then Mul x.
std::optional<ChainBuilder::Match> ChainBuilder::MatchHardSwish(const std::string& x, const std::vector<int>& readers) const {
    for (const int k : readers) {
        const onnx::NodeProto& node = graph_.node(k);
        // Unary would refuse this node because it may carry attributes, so the operand and output
        // counts are tested by hand.
        if (!Is(k, "HardSigmoid") || node.input_size() != 1 || node.input(0) != x || node.output_size() != 1) continue;
        ActivationParameters p;
        // An error from FloatAttribute only means no match here, and its text is dropped. Absent
        // attributes take ONNX's defaults: with 0.2 and 0.5, x = 2 gives 2 * 0.9 = 1.8, and x = 3
        // reaches the clip at 1 and gives 3.
        if (FloatAttribute(k, "alpha", 0.2f, p.a) || FloatAttribute(k, "beta", 0.5f, p.b)) continue;
        // An attribute of another name could change the result in a way that p does not record, so
        // the node is left unmatched.
        const bool known = std::all_of(node.attribute().begin(), node.attribute().end(),
                                       [](const onnx::AttributeProto& a) { return a.name() == "alpha" || a.name() == "beta"; });
        if (!known) continue;
        if (std::optional<int> mul = TimesX(x, readers, k, k)) return Match{{k, *mul}, Activation::HardSwish, p};
    }
    return std::nullopt;
}

// Tanh, then Sub(x, tanh x).
std::optional<ChainBuilder::Match> ChainBuilder::MatchTanhshrink(const std::string& x, const std::vector<int>& readers) const {
    if (readers.size() != 2) return std::nullopt;
    for (const int k : readers) {
        const int sub = OtherOf(readers, k);
        // The order matters: Sub(tanh x, x) would be the negative of this function.
        if (Unary(k, "Tanh", x) && ReadsInOrder(sub, "Sub", x, Out(k))) {
            return Match{{k, sub}, Activation::Tanhshrink, {}};
        }
    }
    return std::nullopt;
}

// Abs, Add 1, then Div(x, 1 + |x|).
std::optional<ChainBuilder::Match> ChainBuilder::MatchSoftsign(const std::string& x, const std::vector<int>& readers) const {
    if (readers.size() != 2) return std::nullopt;
    for (const int k : readers) {
        if (!Unary(k, "Abs", x)) continue;
        const int add = SoleReader(Out(k));
        const int div = OtherOf(readers, k);
        // The Div must have x on top. For x = -3 the nodes give 3, 4 and -3 / 4 = -0.75.
        if (WithScalar(add, "Add", Out(k), 1.0) && ReadsInOrder(div, "Div", x, Out(add))) {
            return Match{{k, add, div}, Activation::Softsign, {}};
        }
    }
    return std::nullopt;
}

// Relu(x) + a * Elu(Min(x, 0) / a) with Elu's alpha 1: CELU as the
// writer gives it in DOUBLE (ONNX's Celu takes floats only).
std::optional<ChainBuilder::Match> ChainBuilder::MatchCelu(const std::string& x, const std::vector<int>& readers) const {
    if (readers.size() != 2) return std::nullopt;
    const int relu = Is(readers[0], "Relu") ? readers[0] : readers[1];
    const int min = OtherOf(readers, relu);
    double a = 0.0, divisor = 0.0, alpha = 0.0;
    // Relu carries the positive side and Min the negative one. For x = 3 Min gives 0, so the Elu
    // branch adds nothing; for x = -2 and a = 2 Relu gives 0 and the branch gives 2 * (e^-1 - 1),
    // about -1.26.
    if (!Unary(relu, "Relu", x) || !WithScalar(min, "Min", x, 0.0)) return std::nullopt;
    const int div = SoleReader(Out(min));
    // Written as a negated test so that a NaN divisor is refused along with zero and negative
    // ones.
    if (!Is(div, "Div") || !ReadsWithScalar(div, Out(min), divisor, true) || !(divisor > 0.0)) return std::nullopt;
    const int elu = SoleReader(Out(div));
    const onnx::NodeProto* node = elu == kNoNode ? nullptr : &graph_.node(elu);
    // Is comes first, so the null `node` of a missing reader is not dereferenced. Unary does not
    // serve here because Elu may state its alpha; an absent one counts as 1, and another value
    // would not give CELU.
    if (!Is(elu, "Elu") || node->input_size() != 1 || node->input(0) != Out(div) || node->output_size() != 1 ||
        node->attribute_size() > 1 || FloatAttribute(elu, "alpha", 1.0, alpha) || alpha != 1.0) {
        return std::nullopt;
    }
    const int mul = SoleReader(Out(elu));
    // The factor must undo the division exactly, since CELU has a single parameter for both.
    if (!Is(mul, "Mul") || !ReadsWithScalar(mul, Out(elu), a, false) || a != divisor) return std::nullopt;
    const int add = SoleReader(Out(mul));
    // The two branches have to meet in one Add, in either order, and Relu's output must have no
    // other reader.
    if (!Reads(add, "Add", Out(relu), Out(mul)) || SoleReader(Out(relu)) != add) return std::nullopt;
    return Match{{relu, min, div, elu, mul, add}, Activation::Celu, {a, 0.0}};
}

// Mul(x, beta), Softplus, Div beta: PyTorch's Softplus(beta).
std::optional<ChainBuilder::Match> ChainBuilder::MatchSoftplusBeta(int mul, const std::string& x) const {
    double beta = 0.0, divisor = 0.0;
    // This matcher starts from a node and not from a list of readers, as x is read just once, by
    // the Mul. The function is log(1 + exp(beta * x)) / beta: for beta = 2 and x = 0 that is 0.693
    // / 2, about 0.347.
    if (!Is(mul, "Mul") || !ReadsWithScalar(mul, x, beta, false) || !(beta > 0.0)) return std::nullopt;
    const int softplus = SoleReader(Out(mul));
    if (!Unary(softplus, "Softplus", Out(mul))) return std::nullopt;
    const int div = SoleReader(Out(softplus));
    // Softplus must be the dividend and the divisor the very same beta; with two different numbers
    // one parameter could not describe the function.
    if (!Is(div, "Div") || !ReadsWithScalar(div, Out(softplus), divisor, true) || divisor != beta) {
        return std::nullopt;
    }
    return Match{{mul, softplus, div}, Activation::SoftplusBeta, {beta, 0.0}};
}

}  // namespace korvid2::detail::onnx_import
