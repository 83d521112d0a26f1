// SPDX-License-Identifier: MIT
#include "io/number_block.h"

#include <sys/mman.h>

#include <algorithm>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include <fast_float/fast_float.h>

#include "korvid2.h"
#include "korvid2/limits.h"
#include "korvid2/numbers.h"
#include "parallel/parallel.h"
#include "io/plain_decimal.h"
#include "io/text_scanner.h"

namespace korvid2::detail {
namespace {

// Below this many numbers, sharing the work out costs more than it saves.
constexpr std::size_t kParallelMinimum = std::size_t{1} << 14;

// Why `word` (at p; empty at the end of the text) is not a number where
// one should stand, or Ok with its value for the rare words the fast path
// declines (underflows).
BlockResult Classify(std::string_view word, std::size_t p, std::size_t parsed, double& value,
                     KeywordTest is_keyword) {
    BlockResult result{KORVID2_E_TOO_FEW_VALUES, p, parsed, 0};
    if (word.empty() || is_keyword(word)) return result;
    switch (ParseNumber(word, value)) {
        case NumberStatus::Ok: result.code = 0; result.end = p + word.size(); break;
        case NumberStatus::NotANumber: result.code = KORVID2_E_NOT_A_NUMBER; break;
        case NumberStatus::NotFinite: result.code = KORVID2_E_NOT_FINITE; break;
    }
    return result;
}

// The length of the word at the start of `bytes`, or kMaxWordLength + 1
// for a longer one.
std::size_t WordLength(std::string_view bytes) {
    const std::size_t limit = std::min(bytes.size(), kMaxWordLength + 1);
    std::size_t n = 0;
    while (n < limit && !EndsWord(bytes[n])) ++n;
    return n;
}

BlockResult LongWord(std::size_t p, std::size_t parsed) { return {KORVID2_E_TOO_BIG, p, parsed, 0}; }

// The number at the start of `bytes` by the fast path: its length, or 0
// when the word is not plainly a finite number. `whole` says whether the
// bytes run to the end of the text (else a number that reaches their end
// may go on beyond it). The slow path (ParseNumber, in Classify) gives the
// same value to every word taken here. With the rounding mode to nearest
// (as programs have it), a plain decimal takes the quick way, and any
// other word fast_float's converter, which differs from the standard
// library's only in how it reports a value beyond the range: an infinity
// (declined here) for an overflow, and a zero of the word's sign for an
// underflow, which is what ParseNumber makes of one too. Those two
// implement no other rounding mode; in another the standard library's
// converter reads every word, as it always did.
std::size_t FastNumber(std::string_view bytes, bool whole, bool to_nearest, double& value) {
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    if (to_nearest && bytes.size() >= static_cast<std::size_t>(kPlainDecimalReach)) {
        if (const char* const stop = ReadPlainDecimal(begin, value)) return static_cast<std::size_t>(stop - begin);
    }
    const char* ptr = nullptr;
    std::errc ec{};
    if (to_nearest) {
        const fast_float::from_chars_result read =
            fast_float::from_chars(begin, end, value, fast_float::chars_format::general);
        ptr = read.ptr;
        ec = read.ec;
    } else {
        const std::from_chars_result read = std::from_chars(begin, end, value, std::chars_format::general);
        ptr = read.ptr;
        ec = read.ec;
    }
    if (ec != std::errc() || ptr == begin || !(ptr < end ? EndsWord(*ptr) : whole) || !std::isfinite(value)) return 0;
    // A longer number is refused as any longer word is (by the slow path).
    if (static_cast<std::size_t>(ptr - begin) > kMaxWordLength) return 0;
    return static_cast<std::size_t>(ptr - begin);
}

bool RoundsToNearest() { return std::fegetround() == FE_TONEAREST; }

// ReadSequential for a text held whole in memory (every small file, and
// every block of a long run): the same steps straight on its bytes, without
// asking the source for a view at every number.
BlockResult ReadSequentialInMemory(std::string_view text, std::size_t p, std::size_t count, double* out,
                                   KeywordTest is_keyword) {
    const bool to_nearest = RoundsToNearest();
    for (std::size_t i = 0; i < count; ++i) {
        p = SkipSpaceIn(text, p);
        const std::string_view rest = text.substr(std::min(p, text.size()));
        double value = 0.0;
        std::size_t length = FastNumber(rest, true, to_nearest, value);
        if (length == 0) {
            length = WordLength(rest);
            if (length > kMaxWordLength) return LongWord(p, i);
            const BlockResult slow = Classify(rest.substr(0, length), p, i, value, is_keyword);
            if (slow.code != 0) return slow;
        }
        if (out != nullptr) out[i] = value;
        p += length;
    }
    return {0, p, count, p};
}

BlockResult ReadSequential(TextSource& source, std::size_t p, std::size_t count, double* out,
                           KeywordTest is_keyword) {
    if (source.Memory() != nullptr) {
        return ReadSequentialInMemory({source.Memory(), source.Size()}, p, count, out, is_keyword);
    }
    const bool to_nearest = RoundsToNearest();
    for (std::size_t i = 0; i < count; ++i) {
        p = SkipSpace(source, p);
        std::size_t want = 1;
        for (;;) {
            const std::string_view bytes = source.View(p, want);
            const bool whole = p + bytes.size() >= source.Size();
            double value = 0.0;
            std::size_t length = FastNumber(bytes, whole, to_nearest, value);
            if (length == 0) {
                // The slow path looks at the whole word: the window first
                // grows to hold it.
                length = WordLength(bytes);
                if (length > kMaxWordLength) return LongWord(p, i);
                if (length == bytes.size() && !whole) {
                    want = std::min(2 * length + 1, kMaxWordLength + 1);
                    continue;
                }
                const BlockResult slow = Classify(bytes.substr(0, length), p, i, value, is_keyword);
                if (slow.code != 0) return slow;
            }
            if (out != nullptr) out[i] = value;
            p += length;
            break;
        }
    }
    return {0, p, count, p};
}

// ---- A long run, a block at a time ----
//
// The run's text is read in blocks of at most the source's block size.
// Each block is cut where no word or comment crosses its end, split into
// parts at the same kind of place, and then converted by all threads in
// two steps: each part's words are counted, which tells where its numbers
// go in the run, and each part converts its numbers into their place.

// Below this many bytes a part is not worth a thread of its own.
constexpr std::size_t kPartBytes = std::size_t{64} << 10;
constexpr std::size_t kPartsPerThread = 4;

// Where a block may end, and where its parts may start. A block starts at
// a word, outside any comment. With a line break in it, it ends after its
// last one and its parts start at line starts. Within one line (a line
// longer than the block), a "#" starts a comment that runs past the block,
// so the block ends there, or else after its last blank, and its parts
// start after blanks. A block that reaches the text's end ends there.
// `size` is 0 when the block is all one word.
struct Cut {
    std::size_t size = 0;
    bool at_lines = true;
};

Cut CutBlock(std::string_view block, bool at_text_end) {
    const std::size_t last_break = block.rfind('\n');
    if (last_break != std::string_view::npos) return {at_text_end ? block.size() : last_break + 1, true};
    const std::size_t comment = block.find('#');
    if (comment != std::string_view::npos) return {comment, false};
    if (at_text_end) return {block.size(), false};
    std::size_t end = block.size();
    while (end > 0 && !IsBlank(block[end - 1])) --end;
    return {end, false};
}

// The first place at or after `from` (from 1 up) where a part may start.
std::size_t PartStart(std::string_view block, bool at_lines, std::size_t from) {
    if (at_lines) {
        const void* line_end = std::memchr(block.data() + from - 1, '\n', block.size() - (from - 1));
        return line_end == nullptr ? block.size()
                                   : static_cast<std::size_t>(static_cast<const char*>(line_end) - block.data()) + 1;
    }
    while (from < block.size() && !IsBlank(block[from - 1])) ++from;
    return std::min(from, block.size());
}

// The words of a part, which starts outside any comment.
std::size_t CountWords(std::string_view text) {
    std::size_t words = 0;
    std::size_t p = SkipSpaceIn(text, 0);
    while (p < text.size()) {
        ++words;
        while (p < text.size() && !EndsWord(text[p])) ++p;
        p = SkipSpaceIn(text, p);
    }
    return words;
}

// CountWords for a part without comments, sixteen bytes at a time: the
// count takes a fifth of a number's conversion byte by byte, and this way
// a fiftieth. A word starts at each byte that is not blank after one that
// is (or at the part's start).
using Bytes16 = unsigned char __attribute__((vector_size(16)));
using Lanes16 = signed char __attribute__((vector_size(16)));

Lanes16 BlankLanes(Bytes16 v) {
    const Bytes16 tab_to_return = v - static_cast<unsigned char>('\t');
    return (v == static_cast<unsigned char>(' ')) | (tab_to_return < static_cast<unsigned char>(5));
}

std::size_t CountWordsWithoutComments(std::string_view text) {
    const char* const p = text.data();
    const std::size_t n = text.size();
    if (n == 0) return 0;
    std::size_t words = IsBlank(p[0]) ? 0 : 1;
    std::size_t i = 1;
    while (i + 16 <= n) {
        // Lanes of -1 add up without overflow for 127 steps.
        Lanes16 starts{};
        const std::size_t steps = std::min<std::size_t>(127, (n - i) / 16);
        for (std::size_t s = 0; s < steps; ++s, i += 16) {
            Bytes16 here;
            Bytes16 before;
            std::memcpy(&here, p + i, 16);
            std::memcpy(&before, p + i - 1, 16);
            starts += ~BlankLanes(here) & BlankLanes(before);
        }
        for (int lane = 0; lane < 16; ++lane) words += static_cast<std::size_t>(-starts[lane]);
    }
    for (; i < n; ++i) words += !IsBlank(p[i]) && IsBlank(p[i - 1]) ? 1 : 0;
    return words;
}

std::size_t CountPartWords(std::string_view text) {
    return std::memchr(text.data(), '#', text.size()) == nullptr ? CountWordsWithoutComments(text) : CountWords(text);
}

// Converts a cut block (at `base` in the text) into out[0..left), or as
// many numbers as it holds when they are fewer. The result's offsets are
// the text's, its `parsed` counts from the block's first number.
BlockResult ReadBlock(std::string_view block, bool at_lines, std::size_t base, std::size_t left, double* out,
                      KeywordTest is_keyword) {
    const std::size_t parts = std::clamp<std::size_t>(block.size() / kPartBytes, 1, kPartsPerThread * WorkerCount());
    std::vector<std::size_t> starts(parts + 1, block.size());
    starts[0] = 0;
    for (std::size_t k = 1; k < parts; ++k) {
        starts[k] = PartStart(block, at_lines, std::max(starts[k - 1], block.size() * k / parts) + 1);
    }
    std::vector<std::size_t> words(parts);
    RunInParallel(parts, [&](std::size_t k) { words[k] = CountPartWords(block.substr(starts[k], starts[k + 1] - starts[k])); });
    // Where each part's numbers go; the parts up to the one the run ends in.
    std::vector<std::size_t> first(parts);
    std::size_t total = 0;
    std::size_t used = 0;
    for (; used < parts && total < left; ++used) {
        first[used] = total;
        total += words[used];
    }
    std::vector<BlockResult> results(used);
    RunInParallel(used, [&](std::size_t k) {
        const std::size_t numbers = std::min(words[k], left - first[k]);
        results[k] = ReadSequentialInMemory(block, starts[k], numbers, out + first[k], is_keyword);
    });
    for (std::size_t k = 0; k < used; ++k) {
        const BlockResult& part = results[k];
        if (part.code != 0) return {part.code, base + part.offset, first[k] + part.parsed, 0};
    }
    if (total >= left) {
        const std::size_t end = base + results[used - 1].end;
        return {0, end, left, end};
    }
    return {0, base + block.size(), total, base + block.size()};
}

// Reads a long run: a first stretch in sequence, which also shows how many
// bytes a number takes, then the rest a block at a time, each block as
// long as the rest of the run should take (within the source's block size).
BlockResult ReadParallel(TextSource& source, std::size_t p, std::size_t count, double* out, KeywordTest is_keyword) {
    constexpr std::size_t kSample = 4096;
    BlockResult result = ReadSequential(source, p, kSample, out, is_keyword);
    if (result.code != 0) return result;
    const double bytes_per_number = static_cast<double>(result.end - p) / kSample;
    while (result.parsed < count) {
        const std::size_t begin = SkipSpace(source, result.end);
        const BlockResult too_few{KORVID2_E_TOO_FEW_VALUES, source.Size(), result.parsed, 0};
        if (begin >= source.Size()) return too_few;
        const double left = static_cast<double>(count - result.parsed);
        const auto guess = static_cast<std::size_t>(left * bytes_per_number * 1.1) + 256;
        const std::string_view block = source.Block(begin, std::min(guess, source.BlockSize()));
        // A short read: what was read is not the file (Failed() tells).
        if (block.empty()) return too_few;
        const Cut cut = CutBlock(block, begin + block.size() >= source.Size());
        BlockResult step{};
        if (cut.size == 0) {
            // One word as long as the block: it is read in sequence.
            step = ReadSequential(source, begin, 1, out + result.parsed, is_keyword);
            if (step.code != 0) step.parsed = 0;
        } else {
            step = ReadBlock(block.substr(0, cut.size), cut.at_lines, begin, count - result.parsed,
                             out + result.parsed, is_keyword);
        }
        result = {step.code, step.code != 0 ? step.offset : step.end, result.parsed + step.parsed, step.end};
        if (step.code != 0) return result;
    }
    return result;
}

}  // namespace

void SizeForNumbers(std::vector<double>& values, std::size_t count) {
    constexpr std::size_t kPart = std::size_t{256} << 10;
    constexpr std::size_t kPage = 4096;
    const std::size_t bytes = count * sizeof(double);
    if (bytes >= 2 * kPart && values.capacity() < count && WorkerCount() > 1) {
        values.clear();
        values.shrink_to_fit();
        values.reserve(count);
        // The pages' first touch by all threads at once, each populating
        // its part's pages with one madvise (MADV_POPULATE_WRITE, Linux
        // 5.14 on), which spares the fault of every page, or, where the
        // kernel has none, by writing a double in each page. Storage that an
        // allocator handed out holds doubles already (C++20 creates such
        // objects implicitly), so it may be written before the vector is
        // resized over it.
        double* const storage = values.data();
        const std::size_t parts = std::min<std::size_t>(WorkerCount() * 2, bytes / kPart);
        const std::size_t step = kPage / sizeof(double);
        const auto page_of = [](const double* p) { return reinterpret_cast<std::uintptr_t>(p) & ~(kPage - 1); };
        RunInParallel(
            parts,
            [&](std::size_t k) {
                const std::size_t from = count * k / parts;
                const std::size_t to = count * (k + 1) / parts;
                // Whole pages, each in one part: the last part's end rounded up.
                const std::uintptr_t first = page_of(storage + from);
                const std::uintptr_t last = k + 1 == parts ? page_of(storage + to - 1) + kPage : page_of(storage + to);
                if (last <= first ||
                    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE) == 0) {
                    return;
                }
                for (std::size_t i = from; i < to; i += step) storage[i] = 0.0;
            });
    }
    values.resize(count);
}

bool CouldHold(const TextSource& source, std::size_t position, std::size_t count) {
    const std::size_t left = position < source.Size() ? source.Size() - position : 0;
    return count == 0 || (left + 1) / 2 >= count;
}

BlockResult ReadNumberBlock(TextSource& source, std::size_t position, std::size_t count, double* out,
                            KeywordTest is_keyword) {
    if (out == nullptr || count < kParallelMinimum || WorkerCount() < 2) {
        return ReadSequential(source, position, count, out, is_keyword);
    }
    return ReadParallel(source, position, count, out, is_keyword);
}

BlockResult ReadNumbersInto(TextSource& source, std::size_t position, std::size_t count, std::vector<double>& values,
                            KeywordTest is_keyword) {
    SizeForNumbers(values, count);
    return ReadNumberBlock(source, position, count, values.data(), is_keyword);
}

}  // namespace korvid2::detail
