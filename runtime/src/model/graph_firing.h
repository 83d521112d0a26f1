// SPDX-License-Identifier: MIT
// Firing a network that is not a chain of layers: one vector holds the
// network's inputs and then every layer's values, one run after another,
// so that a source's values are one run of it. Each layer reads its
// sources there (directly when they stand side by side in it, as FANN's
// "all earlier" do, else gathered into a second vector), writes its own
// run, adds its adds in order and applies its functions. The double and
// the float firings share this walk and differ only in how they sum and
// how they apply the functions.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "korvid2/network.h"

namespace korvid2::detail {

// Where a firing keeps a graph's values: `all` (Network::AllValues),
// `gathered` (GatheredValues) and `starts` (layers + 2, PlaceSources).
template <class T>
struct GraphBuffers {
    T* all;
    T* gathered;
    std::size_t* starts;
};

// The widest list of sources a firing may gather: a listed layer's
// inputs, or the outputs.
inline std::size_t GatheredValues(const Network& network) {
    std::size_t widest = network.outputs_from.empty() ? 0 : network.Outputs();
    for (const Layer& layer : network.layers) {
        if (layer.reads == LayerInputs::Listed) widest = std::max(widest, layer.inputs);
    }
    return widest;
}

// starts[s]: where source s's run starts in `all`; starts[layers + 1]:
// the end.
inline void PlaceSources(const Network& network, std::size_t* starts) {
    starts[0] = 0;
    starts[1] = network.inputs;
    for (std::size_t l = 0; l < network.layers.size(); ++l) starts[l + 2] = starts[l + 1] + network.layers[l].size;
}

// Buffers kept per thread that grow only, so that a thread's firings
// allocate nothing once they are large enough.
template <class T>
struct GraphScratch {
    std::vector<T> all;
    std::vector<T> gathered;
    std::vector<std::size_t> starts;

    GraphBuffers<T> For(const Network& network) {
        if (all.size() < network.AllValues()) all.resize(network.AllValues());
        if (gathered.size() < GatheredValues(network)) gathered.resize(GatheredValues(network));
        if (starts.size() < network.layers.size() + 2) starts.resize(network.layers.size() + 2);
        PlaceSources(network, starts.data());
        return {all.data(), gathered.data(), starts.data()};
    }
};

// The values of `sources` concatenated: a run of `all` when each source
// follows the one before it there, else a copy in `gathered`.
template <class T>
T* Concatenated(const Network& network, std::span<const Source> sources, const GraphBuffers<T>& buffers) {
    bool side_by_side = true;
    for (std::size_t k = 1; k < sources.size() && side_by_side; ++k) side_by_side = sources[k] == sources[k - 1] + 1;
    if (side_by_side) return buffers.all + buffers.starts[sources[0]];
    T* out = buffers.gathered;
    for (const Source s : sources) out = std::copy_n(buffers.all + buffers.starts[s], network.SizeOf(s), out);
    return buffers.gathered;
}

// Fires every layer; buffers.all[0, inputs) holds the scaled inputs on
// entry. sums(l, x, y) writes layer l's sums of x into y; activate(l, y)
// applies its functions in place. Returns the outputs' values, in the
// buffers (the caller may change them in place).
template <class T, class Sums, class Activate>
T* FireGraph(const Network& network, const GraphBuffers<T>& buffers, Sums sums, Activate activate) {
    T* all = buffers.all;
    const std::size_t* starts = buffers.starts;
    for (std::size_t l = 0; l < network.layers.size(); ++l) {
        const Layer& layer = network.layers[l];
        T* y = all + starts[l + 1];
        std::size_t next_add = 0;
        if (layer.HasWeights()) {
            const T* x = layer.reads == LayerInputs::Previous     ? all + starts[l]
                         : layer.reads == LayerInputs::AllEarlier ? all
                                                                  : Concatenated<T>(network, layer.sources, buffers);
            sums(l, x, y);
        } else {
            std::copy_n(all + starts[layer.adds[0]], layer.size, y);
            next_add = 1;
        }
        for (; next_add < layer.adds.size(); ++next_add) {
            const T* add = all + starts[layer.adds[next_add]];
            for (std::size_t i = 0; i < layer.size; ++i) y[i] += add[i];
        }
        activate(l, y);
    }
    if (network.outputs_from.empty()) return all + starts[network.layers.size()];
    return Concatenated<T>(network, network.outputs_from, buffers);
}

}  // namespace korvid2::detail
