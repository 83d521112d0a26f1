// SPDX-License-Identifier: MIT
// The operators that change only the shape or pass values on: Flatten,
// Reshape, Squeeze, Unsqueeze, the view of a dynamic batch, Dropout.
#include "formats/onnx/onnx_chain_builder.h"

#include <algorithm>

namespace korvid2::detail::onnx_import {

// Follows the shape of the one value that runs through the chain across operators that compute
// nothing new. shape_.features holds the dims of one sample and shape_.batch tells whether a batch
// dim stands before them, so handlers put that dim back while they work on ONNX axes and strip it
// at the end. Reshape reads its constant target and leaves the arithmetic to ReshapeTo; BatchView
// recognises a longer pattern and returns a target in the same form. Handlers return nullopt on
// success, and write shape_ only after their last check, so a refused node leaves it as it was.
Error ChainBuilder::Flatten(int k, const std::string& input) {
    if (Error e = OnlyOperand(k, input)) return e;
    std::int64_t axis = 1;
    if (Error e = IntAttribute(k, "axis", 1, axis)) return e;
    const auto rank = static_cast<std::int64_t>(shape_.Rank());
    // A negative axis counts from the end: with a rank of 2, -1 becomes 1 and is accepted.
    if (axis < 0) axis += rank;
    if (!shape_.batch || axis != 1) {
        return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "only a flatten that keeps the batch (axis 1) is supported");
    }
    shape_.features = {static_cast<std::int64_t>(shape_.Count())};
    return std::nullopt;
}

Error ChainBuilder::Reshape(int k, const std::string& input) {
    if (Error e = OnlyOperand(k, input)) return e;
    const onnx::NodeProto& node = graph_.node(k);
    std::int64_t allow_zero = 0;
    if (Error e = IntAttribute(k, "allowzero", 0, allow_zero)) return e;
    if (node.input_size() != 2 || node.input(1).empty()) return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "needs a shape");
    const auto found = constants_.find(node.input(1));
    // A target computed at run time has no entry in constants_, so the shape after this node could
    // not be known at import.
    if (found == constants_.end() || !found->second.integer || found->second.dims.size() != 1) {
        return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "the shape must be a constant vector of INT64");
    }
    return ReshapeTo(k, found->second.integers, allow_zero != 0);
}

// Reshape to `target` (0 copies the dim, unless allow_zero; -1 is inferred).
Error ChainBuilder::ReshapeTo(int k, std::vector<std::int64_t> target, bool allow_zero) {
    // The batch stands as 1 here, so a 0 at the front of the target copies 1 and later passes as
    // keeping the batch.
    std::vector<std::int64_t> dims = shape_.features;
    if (shape_.batch) dims.insert(dims.begin(), 1);
    auto refuse = [&] {
        return NodeError(KORVID2_E_ONNX_SHAPE, k, "only a reshape that keeps the batch and the number of values "
                                                  "of each sample is supported");
    };
    // With a batch the target needs the batch dim and at least one more.
    if (target.size() < (shape_.batch ? 2u : 1u) || target.size() > 8) return refuse();
    int inferred = -1;
    std::size_t known = 1;
    for (std::size_t i = 0; i < target.size(); ++i) {
        std::int64_t& d = target[i];
        if (d == 0 && !allow_zero) {
            // A 0 copies the dim at its own position, so there must be one there.
            if (i >= dims.size()) return refuse();
            d = dims[i];
        }
        // Only the first -1 is taken as inferred; a second one falls through to the range check
        // below and is refused.
        if (d == -1 && inferred < 0) {
            inferred = static_cast<int>(i);
            continue;
        }
        // A 0 under allow_zero is refused here too. The batch dim is spared the size limit and
        // left out of known, which counts the values of one sample.
        if (d < 1 || (d > static_cast<std::int64_t>(kMaxLayerSize) && !(shape_.batch && i == 0))) return refuse();
        if (!(shape_.batch && i == 0)) known *= static_cast<std::size_t>(d);
    }
    // The batch may be written as 1 or as the model's own fixed batch; a -1 in front is let
    // through by the next line.
    const bool keeps_batch = target[0] == 1 || (shape_.fixed_batch != 0 && target[0] == shape_.fixed_batch);
    if (shape_.batch && !keeps_batch && inferred != 0) return refuse();
    // With 12 values in a sample and a target of {1, 3, -1}, known is 3, the inferred dim becomes
    // 12 / 3 = 4 and the features end as {3, 4}. A remainder means that no whole dim fits.
    if (inferred > 0) {
        if (known == 0 || shape_.Count() % known != 0) return refuse();
        target[static_cast<std::size_t>(inferred)] = static_cast<std::int64_t>(shape_.Count() / known);
        known *= static_cast<std::size_t>(target[static_cast<std::size_t>(inferred)]);
    }
    if (known != shape_.Count()) return refuse();
    shape_.features.assign(target.begin() + (shape_.batch ? 1 : 0), target.end());
    return std::nullopt;
}

// Dropout passes its input in inference; a model exported in training
// mode (training_mode true) would drop values at random.
Error ChainBuilder::Dropout(int k, const std::string& input) {
    if (Error e = OnlyOperand(k, input)) return e;
    const onnx::NodeProto& node = graph_.node(k);
    if (node.input_size() >= 3 && !node.input(2).empty()) {
        const auto found = constants_.find(node.input(2));
        // A flag that is not a single constant counts as training, since its value cannot be ruled
        // out here.
        const bool training = found == constants_.end() || found->second.Count() != 1 ||
                              (found->second.integer ? found->second.integers[0] : found->second.values[0]) != 0;
        if (training) {
            return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "drops values in training mode; export the model in "
                             "inference mode (model.eval(), training=torch.onnx.TrainingMode.EVAL)");
        }
    }
    // The mask may be declared as an output as long as no node reads it: the chain carries one
    // value only.
    if (node.output_size() == 2 && !node.output(1).empty() && !ReadersOf(node.output(1)).empty()) {
        return NodeError(KORVID2_E_ONNX_NOT_A_CHAIN, k, "its mask is read by another node");
    }
    return std::nullopt;
}

// Dims of 1 put in or taken out, never the batch's.
Error ChainBuilder::SqueezeOrUnsqueeze(int k, const std::string& input, bool unsqueeze) {
    if (Error e = OnlyOperand(k, input)) return e;
    const onnx::NodeProto& node = graph_.node(k);
    std::vector<std::int64_t> axes;
    // Older opsets keep the axes in an attribute, newer ones in a second input.
    if (const onnx::AttributeProto* attribute = FindAttribute(node, "axes")) {
        axes.assign(attribute->ints().begin(), attribute->ints().end());
    } else if (node.input_size() == 2 && !node.input(1).empty()) {
        const auto found = constants_.find(node.input(1));
        if (found == constants_.end() || !found->second.integer) {
            return NodeError(KORVID2_E_ONNX_ATTRIBUTE, k, "the axes must be a constant of INT64");
        }
        axes = found->second.integers;
    }
    const std::int64_t first = shape_.batch ? 1 : 0;
    const auto refuse = [&] {
        return NodeError(KORVID2_E_ONNX_SHAPE, k, std::string(unsqueeze ? "only dims of 1 after the batch can be "
                         "put in" : "only dims of 1 after the batch can be taken out") + " (of " + ShapeText() +
                         "); name the axes");
    };
    // A Squeeze without axes takes out all dims of 1, which could include the batch, so the axes
    // have to be named.
    if (axes.empty()) return refuse();
    std::vector<std::int64_t> dims = shape_.features;
    dims.insert(dims.begin(), first, 0);  // the batch's place
    // Unsqueeze counts its axes in the output's rank, Squeeze in the input's. With a batch and
    // features {6}, Unsqueeze of -1 has rank 3, so the axis is 2 and the features become {6, 1}.
    const auto rank = static_cast<std::int64_t>(dims.size() + (unsqueeze ? axes.size() : 0));
    for (std::int64_t& axis : axes) {
        if (axis < -rank || axis >= rank) return refuse();
        if (axis < 0) axis += rank;
        if (axis < first) return refuse();
    }
    std::sort(axes.begin(), axes.end());
    // Duplicates are looked for after negative axes are resolved, so that 1 and -1 naming the same
    // dim are caught. Distinct sorted axes also keep each insert below within the end of dims.
    if (std::adjacent_find(axes.begin(), axes.end()) != axes.end()) return refuse();
    if (unsqueeze) {
        // Axes are positions in the output, so they go in ascending order: each insert finds the
        // dims before it already in place.
        for (const std::int64_t axis : axes) dims.insert(dims.begin() + axis, 1);
    } else {
        // Taken out from the back, so that an erase does not shift the dims still to be erased.
        for (auto axis = axes.rbegin(); axis != axes.rend(); ++axis) {
            if (*axis >= static_cast<std::int64_t>(dims.size()) || dims[static_cast<std::size_t>(*axis)] != 1) {
                return refuse();
            }
            dims.erase(dims.begin() + *axis);
        }
    }
    // At least one dim must remain besides the batch.
    if (dims.size() == static_cast<std::size_t>(first) || dims.size() > 8) return refuse();
    shape_.features.assign(dims.begin() + first, dims.end());
    return std::nullopt;
}

// Shape(x), Gather 0, Unsqueeze 0, Concat with constant dims, and
// Reshape(x, that): PyTorch's x.view(x.size(0), ...) of a dynamic batch.
std::optional<std::vector<std::int64_t>> ChainBuilder::BatchView(const std::string& x, const std::vector<int>& readers,
                                                   int& reshape, std::vector<int>& nodes) const {
    if (readers.size() != 2) return std::nullopt;
    const int shape = Is(readers[0], "Shape") ? readers[0] : readers[1];
    // This is written before the pattern is confirmed, so the caller can use it only when a target
    // is returned; nodes is filled only then.
    reshape = OtherOf(readers, shape);
    // A start or end attribute would make Shape return a part of the dims, and index 0 might no
    // longer be the batch.
    if (!Is(shape, "Shape") || graph_.node(shape).attribute_size() != 0 || !Is(reshape, "Reshape")) return std::nullopt;
    const int gather = SoleReader(Out(shape));
    const auto integer_constant = [&](const std::string& name) -> const OnnxConstant* {
        const auto found = constants_.find(name);
        return found != constants_.end() && found->second.integer ? &found->second : nullptr;
    };
    // Being the reader is not enough: Gather could take the shape as its indices instead of its
    // data.
    if (!Is(gather, "Gather") || graph_.node(gather).input_size() != 2 || graph_.node(gather).input(0) != Out(shape)) {
        return std::nullopt;
    }
    std::int64_t axis = 0;
    const OnnxConstant* index = integer_constant(graph_.node(gather).input(1));
    // The index must be a scalar 0, not a vector {0}: Gather then gives a scalar, which Unsqueeze
    // turns into the one-element vector that Concat needs.
    if (IntAttribute(gather, "axis", 0, axis) || axis != 0 || index == nullptr || index->Count() != 1 ||
        index->integers[0] != 0 || !index->dims.empty()) {
        return std::nullopt;
    }
    const int unsqueeze = SoleReader(Out(gather));
    if (!Is(unsqueeze, "Unsqueeze") || graph_.node(unsqueeze).input(0) != Out(gather)) return std::nullopt;
    const int concat = SoleReader(Out(unsqueeze));
    if (!Is(concat, "Concat") || IntAttribute(concat, "axis", 0, axis) || axis != 0) return std::nullopt;
    const onnx::NodeProto& parts = graph_.node(concat);
    // The batch size has to come first, since the target below starts with the batch.
    if (parts.input_size() < 2 || parts.input(0) != Out(unsqueeze)) return std::nullopt;
    std::vector<std::int64_t> target = {1};  // the batch, a row at a time
    // Constants {3} and {-1} after the batch give the target {1, 3, -1}.
    for (int i = 1; i < parts.input_size(); ++i) {
        const OnnxConstant* dims = integer_constant(parts.input(i));
        if (dims == nullptr) return std::nullopt;
        target.insert(target.end(), dims->integers.begin(), dims->integers.end());
    }
    const onnx::NodeProto& node = graph_.node(reshape);
    if (node.input_size() != 2 || node.input(0) != x || node.input(1) != Out(concat)) return std::nullopt;
    nodes = {shape, gather, unsqueeze, concat, reshape};
    return target;
}

}  // namespace korvid2::detail::onnx_import
