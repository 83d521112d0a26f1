// SPDX-License-Identifier: MIT
#include "kernels/dense_float_layout.h"

#include <sys/mman.h>

#include <new>

namespace korvid2::detail {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::align_val_t AlignmentFor(std::size_t bytes) {
    return std::align_val_t{bytes >= kHugePagesFrom ? kHugePage : kFloatWidestLanes * sizeof(float)};
}

}  // namespace

void* AllocateFloatWeights(std::size_t bytes) {
    void* p = ::operator new(bytes, AlignmentFor(bytes));
    // Only a hint: where the system has no huge pages to give, or none
    // enabled, the array simply keeps small pages.
    if (bytes >= kHugePagesFrom) ::madvise(p, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
    return p;
}

void FreeFloatWeights(void* p, std::size_t bytes) { ::operator delete(p, AlignmentFor(bytes)); }

}  // namespace korvid2::detail
