// SPDX-License-Identifier: MIT
#include "number_block.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "korvid2.h"
#include "korvid2/numbers.h"
#include "parallel.h"
#include "text_scanner.h"

namespace korvid2::detail {
namespace {

// Below this many numbers, sharing the work out costs more than it saves.
constexpr std::size_t kParallelMinimum = std::size_t{1} << 14;

std::size_t SkipSpace(std::string_view text, std::size_t p) {
    const std::size_t size = text.size();
    while (p < size) {
        const char c = text[p];
        if (IsBlank(c)) {
            ++p;
        } else if (c == '#') {
            const void* line_end = std::memchr(text.data() + p, '\n', size - p);
            if (line_end == nullptr) return size;
            p = static_cast<std::size_t>(static_cast<const char*>(line_end) - text.data()) + 1;
        } else {
            break;
        }
    }
    return p;
}

std::size_t WordEnd(std::string_view text, std::size_t p) {
    while (p < text.size() && !EndsWord(text[p])) ++p;
    return p;
}

// Why the word at p is not a number where one should stand, or Ok with
// its value for the rare words the fast path declines (underflows).
BlockResult Classify(std::string_view text, std::size_t p, std::size_t parsed, double& value,
                     KeywordTest is_keyword) {
    BlockResult result{KORVID2_E_TOO_FEW_VALUES, p, parsed, 0};
    if (p >= text.size()) return result;
    const std::string_view word = text.substr(p, WordEnd(text, p) - p);
    if (is_keyword(word)) return result;
    switch (ParseNumber(word, value)) {
        case NumberStatus::Ok: result.code = 0; result.end = p + word.size(); break;
        case NumberStatus::NotANumber: result.code = KORVID2_E_NOT_A_NUMBER; break;
        case NumberStatus::NotFinite: result.code = KORVID2_E_NOT_FINITE; break;
    }
    return result;
}

BlockResult ReadSequential(std::string_view text, std::size_t p, std::size_t count, double* out,
                           KeywordTest is_keyword) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    for (std::size_t i = 0; i < count; ++i) {
        p = SkipSpace(text, p);
        double value = 0.0;
        const auto [ptr, ec] = std::from_chars(begin + p, end, value, std::chars_format::general);
        if (ec == std::errc() && (ptr == end || EndsWord(*ptr)) && std::isfinite(value) && ptr != begin + p) {
            if (out != nullptr) out[i] = value;
            p = static_cast<std::size_t>(ptr - begin);
            continue;
        }
        const BlockResult slow = Classify(text, p, i, value, is_keyword);
        if (slow.code != 0) return slow;
        if (out != nullptr) out[i] = value;
        p = slow.end;
    }
    return {0, p, count, p};
}

// The first line start in [from, limit), or npos.
std::size_t LineStartWithin(std::string_view text, std::size_t from, std::size_t limit) {
    if (from == 0) return 0;
    if (from >= limit) return std::string_view::npos;
    if (text[from - 1] == '\n') return from;
    const void* found = std::memchr(text.data() + from, '\n', limit - from);
    if (found == nullptr) return std::string_view::npos;
    return static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) + 1;
}

// A long run is read in regions, each cut into chunks that begin and end
// at line starts (so outside any word or comment). The chunks of a region
// are converted at once, each into a buffer of its own; then each buffer
// is copied to its place in the run, now that the counts before it are
// known. The text is read once; the buffers hold one region's numbers.
constexpr std::size_t kLargestChunk = std::size_t{256} << 10;
constexpr std::size_t kSmallestChunk = std::size_t{16} << 10;
constexpr std::size_t kChunksPerThread = 4;

struct Chunk {
    std::size_t begin = 0;  // where its words start; npos when the chunk is empty
    std::size_t end = 0;
    std::vector<double> values;  // its numbers, up to the first word that is not one
    BlockResult stop;            // that word, when code != 0
    bool out_of_memory = false;
};

// Reads the numbers of [begin, end) until a word is not one; a task of a
// parallel job, so it reports running out of memory instead of throwing.
void ConvertChunk(std::string_view text, Chunk& chunk, KeywordTest is_keyword) {
    chunk.values.clear();
    chunk.stop = BlockResult{};
    chunk.out_of_memory = false;
    if (chunk.begin == std::string_view::npos) return;
    const char* const base = text.data();
    const char* const text_end = base + text.size();
    std::size_t p = chunk.begin;
    try {
        for (;;) {
            p = SkipSpace(text, p);
            if (p >= chunk.end) break;
            double value = 0.0;
            const auto [ptr, ec] = std::from_chars(base + p, text_end, value, std::chars_format::general);
            if (ec == std::errc() && (ptr == text_end || EndsWord(*ptr)) && std::isfinite(value) && ptr != base + p) {
                chunk.values.push_back(value);
                p = static_cast<std::size_t>(ptr - base);
                continue;
            }
            const BlockResult slow = Classify(text, p, 0, value, is_keyword);
            if (slow.code != 0) {
                chunk.stop = slow;
                return;
            }
            chunk.values.push_back(value);
            p = slow.end;
        }
    } catch (const std::bad_alloc&) {
        chunk.out_of_memory = true;
    }
}

// Where chunk k of [begin, end) lies: from the first line start after
// begin + k * kChunkBytes to the first after the next such point that has
// one; a line longer than a chunk joins the chunk it begins in, and a
// chunk whose stretch holds no line start is empty.
void PlaceChunk(std::string_view text, std::size_t begin, std::size_t end, std::size_t bytes, std::size_t k,
                Chunk& chunk) {
    const std::size_t nominal = begin + k * bytes;
    chunk.begin = k == 0 ? begin : LineStartWithin(text, nominal, std::min(end, nominal + bytes));
    chunk.end = end;
    if (chunk.begin == std::string_view::npos) return;
    for (std::size_t next = nominal + bytes; next < end; next += bytes) {
        const std::size_t found = LineStartWithin(text, next, std::min(end, next + bytes));
        if (found != std::string_view::npos) {
            chunk.end = found;
            return;
        }
    }
}

// Reads the part of the run that lies in [begin, end) (end a line start or
// the end of the text); `done` numbers of the run are already in `out`.
BlockResult ReadRegion(std::string_view text, std::size_t begin, std::size_t end, std::size_t chunk_bytes,
                       std::size_t done, std::size_t count, double* out, KeywordTest is_keyword,
                       std::vector<Chunk>& chunks) {
    chunks.resize(std::max<std::size_t>((end - begin + chunk_bytes - 1) / chunk_bytes, 1));
    static Sharing converting;
    RunInParallel(
        chunks.size(),
        [&](std::size_t k) {
            PlaceChunk(text, begin, end, chunk_bytes, k, chunks[k]);
            ConvertChunk(text, chunks[k], is_keyword);
        },
        &converting, static_cast<double>(end - begin));
    // Where each chunk's numbers go, and where the run ends.
    std::vector<std::size_t> first(chunks.size(), count);
    std::size_t total = done;
    std::size_t used = 0;  // chunks whose numbers belong to the run
    for (; used < chunks.size(); ++used) {
        const Chunk& chunk = chunks[used];
        if (chunk.out_of_memory) throw std::bad_alloc();
        if (chunk.begin == std::string_view::npos) continue;
        if (total + chunk.values.size() >= count) break;  // the run ends in this chunk
        first[used] = total;
        total += chunk.values.size();
        if (chunk.stop.code != 0) {  // the run fails here (what `out` holds no longer matters)
            BlockResult failure = chunk.stop;
            failure.parsed = total;
            return failure;
        }
    }
    static Sharing copying;
    RunInParallel(
        used,
        [&](std::size_t k) {
            if (first[k] < count) std::copy(chunks[k].values.begin(), chunks[k].values.end(), out + first[k]);
        },
        &copying, static_cast<double>(total - done));
    if (used == chunks.size()) return {0, end, total, end};
    // The last chunk holds the end of the run: read its share again on its
    // own, which also finds where its last number ends.
    BlockResult last = ReadSequential(text, chunks[used].begin, count - total, out + total, is_keyword);
    last.parsed += total;
    return last;
}

// Reads a long run: a first stretch in sequence, which also shows how many
// bytes a number takes, then regions of a few chunks per thread.
BlockResult ReadParallel(std::string_view text, std::size_t p, std::size_t count, double* out,
                         KeywordTest is_keyword) {
    constexpr std::size_t kSample = 4096;
    BlockResult result = ReadSequential(text, p, kSample, out, is_keyword);
    if (result.code != 0) return result;
    const double bytes_per_number = static_cast<double>(result.end - p) / kSample;
    // Chunks of a size that gives each thread a few of them, within bounds.
    const auto expected = static_cast<std::size_t>(static_cast<double>(count - kSample) * bytes_per_number);
    const std::size_t chunk_bytes =
        std::clamp(std::bit_floor(std::max<std::size_t>(expected / (kChunksPerThread * WorkerCount()), 1)),
                   kSmallestChunk, kLargestChunk);
    const std::size_t region_bytes = chunk_bytes * kChunksPerThread * WorkerCount();
    std::vector<Chunk> chunks;
    while (result.parsed < count) {
        const std::size_t begin = result.end;
        // Up to about where the run should end, and a line start.
        const double left = static_cast<double>(count - result.parsed);
        const auto guess = static_cast<std::size_t>(left * bytes_per_number * 1.1) + 256;
        const std::size_t nominal = std::min(text.size(), begin + std::min(guess, region_bytes));
        std::size_t end = nominal == text.size() ? nominal : LineStartWithin(text, nominal, text.size());
        if (end == std::string_view::npos) end = text.size();
        result = ReadRegion(text, begin, end, chunk_bytes, result.parsed, count, out, is_keyword, chunks);
        if (result.code != 0) return result;
        if (result.parsed < count && end == text.size()) {
            return {KORVID2_E_TOO_FEW_VALUES, text.size(), result.parsed, 0};
        }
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
        // The pages' first touch by all threads at once. Storage that an
        // allocator handed out holds doubles already (C++20 creates such
        // objects implicitly), so it may be written before the vector is
        // resized over it.
        double* const storage = values.data();
        const std::size_t parts = std::min<std::size_t>(WorkerCount() * 2, bytes / kPart);
        const std::size_t step = kPage / sizeof(double);
        static Sharing touching;
        RunInParallel(
            parts,
            [&](std::size_t k) {
                const std::size_t to = count * (k + 1) / parts;
                for (std::size_t i = count * k / parts; i < to; i += step) storage[i] = 0.0;
            },
            &touching, static_cast<double>(bytes));
    }
    values.resize(count);
}

bool CouldHold(std::string_view text, std::size_t position, std::size_t count) {
    const std::size_t left = position < text.size() ? text.size() - position : 0;
    return count == 0 || (left + 1) / 2 >= count;
}

BlockResult ReadNumberBlock(std::string_view text, std::size_t position, std::size_t count,
                            double* out, KeywordTest is_keyword) {
    if (out == nullptr || count < kParallelMinimum || WorkerCount() < 2) {
        return ReadSequential(text, position, count, out, is_keyword);
    }
    return ReadParallel(text, position, count, out, is_keyword);
}

}  // namespace korvid2::detail
