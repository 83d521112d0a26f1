// SPDX-License-Identifier: MIT
#include "io/number_block.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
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

// The word at the start of `rest` (at p, the number `parsed` of the
// run) as a number: its value and length, by the fast path where it
// takes the word, else by Classify; or why it is none.
inline BlockResult ConvertWord(std::string_view rest, std::size_t p, std::size_t parsed, bool to_nearest,
                               KeywordTest is_keyword, double& value, std::size_t& length) {
    length = FastNumber(rest, true, to_nearest, value);
    if (length != 0) return {};
    length = WordLength(rest);
    if (length > kMaxWordLength) return LongWord(p, parsed);
    return Classify(rest.substr(0, length), p, parsed, value, is_keyword);
}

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
        std::size_t length = 0;
        if (const BlockResult word = ConvertWord(rest, p, i, to_nearest, is_keyword, value, length); word.code != 0) {
            return word;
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
// The run's text is read in blocks, each in one pass shared among the
// threads: the block is split into parts at even byte offsets, and each
// part reads its own bytes (with the byte before it, which tells whether a
// word starts at its first, and enough after it to finish a word that
// starts in it) and converts every word that starts in it. A part whose
// place in the run is known as it starts converts straight into place, the
// others into scratch space of their own; how many numbers each part held
// then says where those go, and they are copied into place. No part waits
// for another. A part may start inside a comment only when an earlier one
// meets its "#": a comment met before the run's end sends the rest of the
// run to be read in sequence, as files with comments among their numbers
// are few.

// Below this many bytes a part is not worth a thread of its own.
constexpr std::size_t kPartBytes = std::size_t{64} << 10;
constexpr std::size_t kPartsPerThread = 4;
// What a part reads beyond its end: a word that starts in it is whole
// within this, or longer than any word may be.
constexpr std::size_t kPartOverlap = kMaxWordLength + 1;
// A part's scratch holds a number for every this many of its bytes (and a
// few more): numbers of 8 characters and longer, with their blank, fit;
// a part of shorter ones converts the rest in place once the parts before
// it are placed.
constexpr std::size_t kBytesPerScratchNumber = 8;

std::size_t ScratchNumbers(std::size_t part_bytes) { return part_bytes / kBytesPerScratchNumber + 16; }

// One part of a block: the text's bytes [from, from + bytes.size()), of
// which the words that start before `limit` (an offset in `bytes`) are its.
struct Part {
    std::size_t from = 0;
    std::string_view bytes;
    char* read_into = nullptr;  // where its bytes are read to, when the text is not in memory
    std::size_t limit = 0;
    std::size_t first = 0;  // where its first word starts, in `bytes`
    double* scratch = nullptr;  // room for ScratchNumbers(its bytes before `limit`)
    double* numbers = nullptr;  // where they went: the scratch, or their place in the run
    BlockResult result;  // offsets in `bytes`, `parsed` from its first word
};

// What ConvertPart returns on meeting a comment (the block is then read
// in sequence instead): no result code has this value.
constexpr std::int16_t kCommentMet = 1;

// Reads the words of `part` that start before its limit, at most `most`,
// into `numbers`, as ReadSequentialInMemory reads each word.
BlockResult ConvertPart(const Part& part, std::size_t most, double* numbers, KeywordTest is_keyword) {
    const std::string_view text = part.bytes;
    const bool to_nearest = RoundsToNearest();
    std::size_t p = part.first;
    std::size_t end = p;
    for (std::size_t i = 0; i < most; ++i) {
        while (p < text.size() && IsBlank(text[p])) ++p;
        if (p >= part.limit) return {0, p, i, end};
        if (text[p] == '#') return {kCommentMet, p, i, 0};
        const std::string_view rest = text.substr(p);
        double value = 0.0;
        std::size_t length = 0;
        if (const BlockResult word = ConvertWord(rest, p, i, to_nearest, is_keyword, value, length); word.code != 0) {
            return word;
        }
        numbers[i] = value;
        p += length;
        end = p;
    }
    return {0, p, most, end};
}

// Where the word of `bytes` at or after `p` ends that is the `words`-th
// from p (p itself when words is 0), in a text without comments.
std::size_t EndOfWords(std::string_view bytes, std::size_t p, std::size_t words) {
    for (std::size_t i = 0; i < words; ++i) {
        p = SkipSpaceIn(bytes, p);
        while (p < bytes.size() && !EndsWord(bytes[p])) ++p;
    }
    return p;
}

// Lays out the parts of the block [begin, begin + size) of the text, each
// but the first (whose numbers always go straight into place) with its
// scratch.
void PlanParts(TextSource& source, std::size_t begin, std::size_t size, std::vector<Part>& parts) {
    const std::size_t count = std::clamp<std::size_t>(size / kPartBytes, 1, kPartsPerThread * WorkerCount());
    std::size_t bytes_needed = 0;
    std::size_t numbers_needed = 0;
    parts.assign(count, Part{});
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t start = begin + size * k / count;
        const std::size_t stop = begin + size * (k + 1) / count;
        Part& part = parts[k];
        part.from = k == 0 ? start : start - 1;  // the byte before tells whether a word starts at `start`
        part.bytes = std::string_view(nullptr, std::min(stop + kPartOverlap, source.Size()) - part.from);
        part.limit = stop - part.from;
        part.first = start - part.from;
        bytes_needed += part.bytes.size();
        if (k > 0) numbers_needed += ScratchNumbers(stop - start);
    }
    char* const bytes = source.Memory() == nullptr ? source.RunBytes(bytes_needed) : nullptr;
    double* const numbers = numbers_needed > 0 ? source.RunNumbers(numbers_needed) : nullptr;
    std::size_t byte_at = 0;
    std::size_t number_at = 0;
    for (std::size_t k = 0; k < count; ++k) {
        Part& part = parts[k];
        part.read_into = bytes != nullptr ? bytes + byte_at : nullptr;
        part.bytes = std::string_view(bytes != nullptr ? bytes + byte_at : source.Memory() + part.from, part.bytes.size());
        byte_at += part.bytes.size();
        if (k > 0) {
            part.scratch = numbers + number_at;
            number_at += ScratchNumbers(part.limit - part.first);
        }
    }
}

// Reads part `part`'s bytes when they are not in memory (false when the
// read came up short) and finds where its first word may start.
bool PreparePart(const TextSource& source, Part& part) {
    if (source.Memory() == nullptr &&
        source.ReadInto(part.from, part.read_into, part.bytes.size()) < part.bytes.size()) {
        return false;
    }
    // A word that runs into the part from before belongs to the part before.
    std::size_t p = part.first;
    if (p > 0 && !EndsWord(part.bytes[p - 1])) {
        while (p < part.bytes.size() && !EndsWord(part.bytes[p])) ++p;
    }
    part.first = p;
    return true;
}

// What a block gave: like BlockResult, with whether it was split at all.
struct BlockStep {
    BlockResult result;  // offsets in the text, `parsed` from the block's first number
    bool split = true;   // false: a comment came before the run's end; nothing of the block counts
};

// Converts the block [begin, begin + size) of the text into out[0..left),
// or as many numbers as start in it when they are fewer. A part's place is
// known as it starts for the first, and for any whose predecessors have
// all finished (every part, on one thread).
BlockStep ReadBlock(TextSource& source, std::size_t begin, std::size_t size, std::size_t left, double* out,
                    std::vector<Part>& parts, KeywordTest is_keyword) {
    PlanParts(source, begin, size, parts);
    constexpr std::size_t kUnknown = std::numeric_limits<std::size_t>::max();
    // place[k]: where part k's first number goes, once every part before it has finished.
    std::unique_ptr<std::atomic<std::size_t>[]> place(new std::atomic<std::size_t>[parts.size() + 1]);
    for (std::size_t k = 0; k <= parts.size(); ++k) place[k].store(k == 0 ? 0 : kUnknown, std::memory_order_relaxed);
    std::atomic<bool> short_read{false};
    RunInParallel(parts.size(), [&](std::size_t k) {
        Part& part = parts[k];
        if (!PreparePart(source, part)) {
            short_read.store(true, std::memory_order_relaxed);
            return;
        }
        const std::size_t at = place[k].load(std::memory_order_acquire);
        part.numbers = at != kUnknown ? out + at : part.scratch;
        const std::size_t room = at != kUnknown ? left - at : std::min(left, ScratchNumbers(part.limit - part.first));
        part.result = ConvertPart(part, room, part.numbers, is_keyword);
        if (at != kUnknown && part.result.code == 0 && at + part.result.parsed < left) {
            place[k + 1].store(at + part.result.parsed, std::memory_order_release);
        }
    });
    // A short read: what was read is not the file (Failed() tells).
    if (short_read.load(std::memory_order_relaxed)) return {{KORVID2_E_TOO_FEW_VALUES, source.Size(), 0, 0}, true};
    std::size_t total = 0;
    std::size_t end = begin;
    for (Part& part : parts) {
        BlockResult r = part.result;
        if (r.code == kCommentMet && total + r.parsed < left) return {{}, false};
        if (r.code != 0 && total + r.parsed < left) return {{r.code, part.from + r.offset, total + r.parsed, 0}, true};
        const std::size_t take = std::min(r.parsed, left - total);
        if (part.numbers != out + total) std::copy_n(part.numbers, take, out + total);
        total += take;
        if (r.code == 0 && total < left && r.offset < part.limit && part.numbers == part.scratch) {
            // The scratch filled up before the part's end: the rest of
            // the part, now that its place is known, straight into place.
            Part rest = part;
            rest.first = r.offset;
            const BlockResult more = ConvertPart(rest, left - total, out + total, is_keyword);
            if (more.code == kCommentMet && total + more.parsed < left) return {{}, false};
            if (more.code != 0 && total + more.parsed < left) {
                return {{more.code, part.from + more.offset, total + more.parsed, 0}, true};
            }
            total += more.parsed;
            r = {more.code, more.offset, r.parsed + more.parsed, more.parsed > 0 ? more.end : r.end};
            if (total == left) {
                const std::size_t last = part.from + EndOfWords(part.bytes, rest.first, more.parsed);
                return {{0, last, left, last}, true};
            }
        } else if (total == left) {
            // The run ends in this part: after its `take`-th word.
            const std::size_t last = part.from + EndOfWords(part.bytes, part.first, take);
            return {{0, last, left, last}, true};
        }
        if (r.parsed > 0) end = part.from + r.end;
    }
    return {{0, end, total, end}, true};
}

// Reads a long run: a first stretch in sequence, which also shows how many
// bytes a number takes, then the rest a block at a time, each block as
// long as the rest of the run should take (within the block size below).
BlockResult ReadParallel(TextSource& source, std::size_t p, std::size_t count, double* out, KeywordTest is_keyword) {
    constexpr std::size_t kSample = 4096;
    BlockResult result = ReadSequential(source, p, kSample, out, is_keyword);
    if (result.code != 0) return result;
    const double bytes_per_number = static_cast<double>(result.end - p) / kSample;
    // A block's bytes and the scratch of its numbers (8 bytes for each of
    // about 20 in the text) take about what one block of the source's size
    // would: the blocks are three quarters of that.
    const std::size_t block = std::max<std::size_t>(source.BlockSize() / 4 * 3, 1);
    std::vector<Part> parts;
    while (result.parsed < count) {
        const std::size_t begin = SkipSpace(source, result.end);
        if (begin >= source.Size()) return {KORVID2_E_TOO_FEW_VALUES, source.Size(), result.parsed, 0};
        const double left = static_cast<double>(count - result.parsed);
        const auto guess = static_cast<std::size_t>(left * bytes_per_number * 1.1) + 256;
        const std::size_t size = std::min({guess, block, source.Size() - begin});
        const BlockStep step = ReadBlock(source, begin, size, count - result.parsed, out + result.parsed, parts,
                                         is_keyword);
        if (!step.split) {
            BlockResult rest = ReadSequential(source, begin, count - result.parsed, out + result.parsed, is_keyword);
            rest.parsed += result.parsed;
            return rest;
        }
        const BlockResult& r = step.result;
        result = {r.code, r.code != 0 ? r.offset : r.end, result.parsed + r.parsed, r.end};
        if (r.code != 0) return result;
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
