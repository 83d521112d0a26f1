#include "number_block.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "korvid2.h"
#include "numbers.h"
#include "text_scanner.h"

namespace korvid2::detail {
namespace {

// Below this many numbers, starting threads costs more than it saves.
constexpr std::size_t kParallelMinimum = std::size_t{1} << 16;
constexpr unsigned kMaxThreads = 8;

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
            out[i] = value;
            p = static_cast<std::size_t>(ptr - begin);
            continue;
        }
        const BlockResult slow = Classify(text, p, i, value, is_keyword);
        if (slow.code != 0) return slow;
        out[i] = value;
        p = slow.end;
    }
    return {0, p, count, p};
}

// Finds where words number 0, chunk, 2*chunk ... of the run start, and the
// end of the run's last word. Returns the number of words found (less
// than count when the text ends first).
std::size_t MarkChunks(std::string_view text, std::size_t p, std::size_t count, std::size_t chunk,
                       std::vector<std::size_t>& starts, std::size_t& run_end) {
    std::size_t words = 0;
    while (words < count) {
        p = SkipSpace(text, p);
        if (p >= text.size()) break;
        if (words % chunk == 0) starts.push_back(p);
        ++words;
        p = WordEnd(text, p);
    }
    run_end = p;
    return words;
}

BlockResult ReadParallel(std::string_view text, std::size_t p, std::size_t count, double* out,
                         KeywordTest is_keyword, unsigned threads) {
    const std::size_t chunk = (count + threads - 1) / threads;
    std::vector<std::size_t> starts;
    starts.reserve(threads);
    std::size_t run_end = 0;
    if (MarkChunks(text, p, count, chunk, starts, run_end) < count) {
        return ReadSequential(text, p, count, out, is_keyword);  // fails; let it say where
    }
    std::vector<BlockResult> results(starts.size());
    auto read_chunk = [&](std::size_t k) {
        const std::size_t first = k * chunk;
        const std::size_t n = std::min(chunk, count - first);
        results[k] = ReadSequential(text, starts[k], n, out + first, is_keyword);
        results[k].parsed += first;
    };
    std::vector<std::thread> workers;
    workers.reserve(starts.size());  // so that only thread creation can fail below
    std::size_t started = 1;
    try {
        for (; started < starts.size(); ++started) workers.emplace_back(read_chunk, started);
    } catch (const std::system_error&) {
        // No more threads to be had: read the rest here.
    }
    read_chunk(0);
    for (std::size_t k = started; k < starts.size(); ++k) read_chunk(k);
    for (std::thread& worker : workers) worker.join();
    for (const BlockResult& result : results) {
        if (result.code != 0) return result;
    }
    return {0, run_end, count, run_end};
}

}  // namespace

BlockResult ReadNumberBlock(std::string_view text, std::size_t position, std::size_t count,
                            double* out, KeywordTest is_keyword) {
    const unsigned threads = std::min(kMaxThreads, std::thread::hardware_concurrency());
    if (count < kParallelMinimum || threads < 2) {
        return ReadSequential(text, position, count, out, is_keyword);
    }
    return ReadParallel(text, position, count, out, is_keyword, threads);
}

}  // namespace korvid2::detail
