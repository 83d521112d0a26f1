// SPDX-License-Identifier: MIT
// The order the float kernel reads a layer's weights in, laid out once
// when a network is opened in float, for the build that will read them:
// rows in panels of four of that build's vectors (kFloatPanelVectors x
// `lanes` rows: 16 for SSE2, 32 for AVX2, 64 for AVX-512), and within a
// panel the weights of each column side by side, so that each step of the
// kernel is four plain aligned loads times one broadcast input, on one
// stream through memory. The last panel is cut to the rows left, rounded
// up to whole vectors with zero weights, so that its steps are whole
// vectors too. The weight (i, j) of a layer with `cols` columns is at
//     first cols + j height + (i - first),
// first = the panel's first row, height = its height; a panel's start is
// therefore its first row times cols, and a layer's rows from the start of
// a panel on are a layer in this layout themselves.
#pragma once

#include <cstddef>
#include <vector>

namespace korvid2::detail {

inline constexpr std::size_t kFloatPanelVectors = 4;
// The widest vector of any float build, in floats; the weights are
// aligned to it.
inline constexpr std::size_t kFloatWidestLanes = 16;

struct FloatPanels {
    std::size_t lanes;  // floats per vector of the build

    std::size_t PanelRows() const { return kFloatPanelVectors * lanes; }
    // The height of the panel that starts at row `first`.
    std::size_t HeightAt(std::size_t rows, std::size_t first) const {
        const std::size_t left = rows - first;
        return left >= PanelRows() ? PanelRows() : (left + lanes - 1) / lanes * lanes;
    }
    std::size_t Index(std::size_t rows, std::size_t cols, std::size_t i, std::size_t j) const {
        const std::size_t first = i / PanelRows() * PanelRows();
        return first * cols + j * HeightAt(rows, first) + (i - first);
    }
    // Floats in a layer of rows x cols (at least rows x cols).
    std::size_t Size(std::size_t rows, std::size_t cols) const {
        if (rows == 0) return 0;
        const std::size_t last = (rows - 1) / PanelRows() * PanelRows();
        return (last + HeightAt(rows, last)) * cols;
    }
};

// Storage whose first float sits at a multiple of the widest vector, so
// that no vector load of a panel straddles two cache lines. A large array
// (kHugePagesFrom on) starts on a 2 MiB boundary and asks the system for
// huge pages before it is first touched: the kernel reads every weight on
// each fire, and with 4 KiB pages the weights of a 2048-wide layer alone
// span more pages than the processor's TLB holds.
inline constexpr std::size_t kHugePagesFrom = std::size_t{4} << 20;
void* AllocateFloatWeights(std::size_t bytes);
void FreeFloatWeights(void* p, std::size_t bytes);

template <class T>
struct VectorAlignedAllocator {
    using value_type = T;
    VectorAlignedAllocator() = default;
    template <class U>
    VectorAlignedAllocator(const VectorAlignedAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateFloatWeights(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) { FreeFloatWeights(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const VectorAlignedAllocator<U>&) const { return true; }
};

using FloatWeights = std::vector<float, VectorAlignedAllocator<float>>;

// The weights of (i, j) at weight_at(i, j), rounded to float, in panels.
template <class WeightAt>
FloatWeights InFloatPanels(FloatPanels panels, std::size_t rows, std::size_t cols, const WeightAt& weight_at) {
    FloatWeights out(panels.Size(rows, cols), 0.0f);
    for (std::size_t first = 0; first < rows; first += panels.PanelRows()) {
        const std::size_t height = panels.HeightAt(rows, first);
        const std::size_t used = rows - first < height ? rows - first : height;
        float* panel = out.data() + first * cols;
        for (std::size_t j = 0; j < cols; ++j) {
            for (std::size_t r = 0; r < used; ++r) panel[j * height + r] = static_cast<float>(weight_at(first + r, j));
        }
    }
    return out;
}

}  // namespace korvid2::detail
