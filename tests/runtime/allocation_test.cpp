// A short file cannot make the reader allocate for the sizes it merely
// claims: the largest single allocation while reading is watched through
// a replaced global operator new.
#include <atomic>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "korvid2.h"
#include "korvid2/reader.h"

namespace {
std::atomic<std::size_t> largest_allocation{0};
}  // namespace

void* operator new(std::size_t size) {
    std::size_t seen = largest_allocation.load();
    while (size > seen && !largest_allocation.compare_exchange_weak(seen, size)) {
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace korvid2 {
namespace {

TEST(Allocation, ClaimedSizesAreNotAllocatedForAShortFile) {
    struct Case {
        const char* text;
        std::int16_t code;
    };
    for (const Case& c : {
             // 101 x 16384 weights claimed, three given.
             Case{"KORVID2-DEF 1\ninputs 101\nlayer 16384 relu\n weights 1 2 3\n biases 0\nend\n", KORVID2_E_TOO_FEW_VALUES},
             // Within the caps in all, but far beyond what the text holds.
             Case{"KORVID2-DEF 1\ninputs 1\nlayer 4096 relu\n weights", KORVID2_E_TOO_FEW_VALUES},
             // Beyond the caps: refused before anything is allocated.
             Case{"KORVID2-DEF 1\ninputs 101\nlayer 16385 relu\n", KORVID2_E_TOO_BIG},
         }) {
        largest_allocation = 0;
        const ReadResult read = ReadNetwork(c.text);
        ASSERT_FALSE(read.Ok());
        EXPECT_EQ(read.Error().code, c.code);
        EXPECT_LT(largest_allocation.load(), std::size_t{4096}) << c.text;
    }
}

TEST(Allocation, AWholeLayerIsAllocatedWhenItsNumbersAreThere) {
    std::string text = "KORVID2-DEF 1\ninputs 100\nlayer 100 linear\n weights";
    for (int i = 0; i < 100 * 100; ++i) text += " 1";
    text += "\n biases";
    for (int i = 0; i < 100; ++i) text += " 0";
    text += "\nend\n";
    largest_allocation = 0;
    const ReadResult read = ReadNetwork(text);
    ASSERT_TRUE(read.Ok()) << read.Error().message;
    EXPECT_GE(largest_allocation.load(), 100 * 100 * sizeof(double));  // the watch does see the reader
}

}  // namespace
}  // namespace korvid2
