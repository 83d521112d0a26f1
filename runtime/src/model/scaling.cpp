// SPDX-License-Identifier: MIT
#include "model/scaling.h"

#include <variant>

namespace korvid2::detail {
namespace {

// Merges the call operators of its lambda bases into one overload set, from which std::visit picks
// the one for the alternative held; an alternative that no lambda accepts stops compilation.
template <class... Kinds>
struct Visitor : Kinds... {
    using Kinds::operator()...;
};
template <class... Kinds>
Visitor(Kinds...) -> Visitor<Kinds...>;

}  // namespace

// Overwrites x in place, so a second call would scale values already scaled. Per-input arrays are
// indexed up to count - 1, and with std::monostate held x stays as it is.
void ScaleInputs(const Scaling& scaling, double* x, std::size_t count) {
    std::visit(Visitor{
                   [](std::monostate) {},
                   [&](const MinMaxScaling& s) {
                       for (std::size_t i = 0; i < count; ++i) {
                           // With low -1, high 1, min 0 and max 10, an input of 5 becomes -1 + 5 *
                           // 2 / 10 = 0.
                           x[i] = s.low + (x[i] - s.min[i]) * (s.high - s.low) / (s.max[i] - s.min[i]);
                       }
                   },
                   [&](const StandardScaling& s) {
                       for (std::size_t i = 0; i < count; ++i) x[i] = (x[i] - s.mean[i]) / s.sd[i];
                   },
                   // As fann_scale_input writes it.
                   [&](const FannScaling& s) {
                       for (std::size_t i = 0; i < count; ++i) {
                           x[i] = ((x[i] - s.mean[i]) / s.deviation[i] - (-1.0)) * s.factor[i] + s.new_min[i];
                       }
                   },
               },
               scaling);
}

void UnscaleOutputs(const Scaling& scaling, double* y, std::size_t count) {
    std::visit(Visitor{
                   [](std::monostate) {},
                   [&](const MinMaxScaling& s) {
                       for (std::size_t i = 0; i < count; ++i) {
                           y[i] = s.min[i] + (y[i] - s.low) * (s.max[i] - s.min[i]) / (s.high - s.low);
                       }
                   },
                   [&](const StandardScaling& s) {
                       for (std::size_t i = 0; i < count; ++i) y[i] = y[i] * s.sd[i] + s.mean[i];
                   },
                   // As fann_descale_output writes it.
                   [&](const FannScaling& s) {
                       for (std::size_t i = 0; i < count; ++i) {
                           // Undoes the input formula step by step in reverse: with mean 10,
                           // deviation 2, factor 0.5 and new_min 0, 12 scales to (1 + 1) * 0.5 =
                           // 1, and 1 comes back as (2 - 1) * 2 + 10 = 12.
                           y[i] = ((y[i] - s.new_min[i]) / s.factor[i] + (-1.0)) * s.deviation[i] + s.mean[i];
                       }
                   },
               },
               scaling);
}

}  // namespace korvid2::detail
