/*
 * Runs a network on one set of inputs. Fire copies the inputs into a per-thread buffer, scales
 * them there, lets each layer compute its sums from one buffer into the other and activate them in
 * place, then unscales and copies out the result. The buffers swap after each layer, so the newest
 * values are in front.
 */
#include "korvid2/fire.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "activation.h"
#include "dense.h"

namespace korvid2 {
namespace {

// Joins several lambdas into one overload set for std::visit; an alternative that none of them
// accepts is a compile error.
template <class... Kinds>
struct Visitor : Kinds... {
    using Kinds::operator()...;
};
template <class... Kinds>
Visitor(Kinds...) -> Visitor<Kinds...>;

void ScaleInputs(const Scaling& scaling, double* x, std::size_t count) {
    std::visit(Visitor{
                   [](std::monostate) {},
                   [&](const MinMaxScaling& s) {
                       for (std::size_t i = 0; i < count; ++i) {
                           // With min 0, max 10 and the range -1 to 1, an input of 7.5 becomes -1
                           // + 7.5 * 2 / 10 = 0.5.
                           x[i] = s.low + (x[i] - s.min[i]) * (s.high - s.low) / (s.max[i] - s.min[i]);
                       }
                   },
                   [&](const StandardScaling& s) {
                       for (std::size_t i = 0; i < count; ++i) x[i] = (x[i] - s.mean[i]) / s.sd[i];
                   },
               },
               scaling);
}

void UnscaleOutputs(const Scaling& scaling, double* y, std::size_t count) {
    std::visit(Visitor{
                   [](std::monostate) {},
                   [&](const MinMaxScaling& s) {
                       for (std::size_t i = 0; i < count; ++i) {
                           // The inverse of ScaleInputs: with the same numbers, 0.5 becomes 0 +
                           // 1.5 * 10 / 2 = 7.5.
                           y[i] = s.min[i] + (y[i] - s.low) * (s.max[i] - s.min[i]) / (s.high - s.low);
                       }
                   },
                   [&](const StandardScaling& s) {
                       for (std::size_t i = 0; i < count; ++i) y[i] = y[i] * s.sd[i] + s.mean[i];
                   },
               },
               scaling);
}

}  // namespace

bool Fire(const Network& network, std::span<const double> inputs, std::span<double> outputs) {
    const std::size_t outputs_count = network.Outputs();
    if (inputs.size() < network.inputs || outputs.size() < outputs_count) return false;
    // Two vectors that layers write into alternately; kept per thread so
    // that a firing allocates nothing once they are large enough.
    thread_local std::vector<double> front;
    thread_local std::vector<double> back;
    const std::size_t widest = network.WidestVector();
    // The buffers only grow, so they may be longer than this network needs and hold old values
    // past the counts passed on below.
    if (front.size() < widest) front.resize(widest);
    if (back.size() < widest) back.resize(widest);
    // The inputs are copied first, so the caller may pass one block as both.
    std::copy_n(inputs.begin(), network.inputs, front.begin());
    ScaleInputs(network.input_scaling, front.data(), network.inputs);
    for (const Layer& layer : network.layers) {
        detail::DenseForward(layer.weights.data(), layer.biases.data(), layer.size, layer.inputs, front.data(),
                             back.data());
        detail::Activate(layer.activation, back.data(), layer.size);
        front.swap(back);
    }
    UnscaleOutputs(network.output_scaling, front.data(), outputs_count);
    std::copy_n(front.begin(), outputs_count, outputs.begin());
    return true;
}

}  // namespace korvid2
