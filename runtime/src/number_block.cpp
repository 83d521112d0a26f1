#include "number_block.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "korvid2.h"
#include "korvid2/numbers.h"
#include "parallel.h"
#include "text_scanner.h"

namespace korvid2::detail {
namespace {

// Below this many numbers, starting threads costs more than it saves.
constexpr std::size_t kParallelMinimum = std::size_t{1} << 16;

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

// Where the line that holds `p` ends: the next line start, or the end.
std::size_t LineStartFrom(std::string_view text, std::size_t p) {
    if (p == 0 || p >= text.size() || text[p - 1] == '\n') return std::min(p, text.size());
    const std::size_t line_end = text.find('\n', p);
    return line_end == std::string_view::npos ? text.size() : line_end + 1;
}

// A piece of text that begins outside any word or comment and ends at a
// line start, so that its words can be counted and read on their own.
struct Stretch {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t words = 0;
    std::size_t first = 0;  // index within the run of its first word
};

std::size_t CountWords(std::string_view text, std::size_t p, std::size_t end) {
    std::size_t words = 0;
    while ((p = SkipSpace(text, p)) < end) {
        ++words;
        p = WordEnd(text, p);
    }
    return words;
}

std::vector<Stretch> Split(std::string_view text, std::size_t begin, std::size_t end, unsigned parts) {
    std::vector<Stretch> stretches;
    std::size_t from = begin;
    for (unsigned k = 1; k <= parts && from < end; ++k) {
        const std::size_t to = k == parts ? end : std::min(end, LineStartFrom(text, begin + (end - begin) * k / parts));
        if (to > from) stretches.push_back({from, to, 0, 0});
        from = std::max(from, to);
    }
    return stretches;
}

// Reads the part of the run that lies in [begin, end): counts the words
// of each stretch at once, then converts them at once, each straight to
// its place in `out`. `done` numbers of the run are already read.
BlockResult ReadRegion(std::string_view text, std::size_t begin, std::size_t end, std::size_t done,
                       std::size_t count, double* out, KeywordTest is_keyword) {
    std::vector<Stretch> stretches = Split(text, begin, end, WorkerCount());
    RunInParallel(stretches.size(), [&](std::size_t k) {
        stretches[k].words = CountWords(text, stretches[k].begin, stretches[k].end);
    });
    std::size_t total = done;
    for (Stretch& stretch : stretches) {
        stretch.first = total;
        total += stretch.words;
    }
    std::vector<BlockResult> results(stretches.size());
    RunInParallel(stretches.size(), [&](std::size_t k) {
        const Stretch& stretch = stretches[k];
        if (stretch.first >= count) return;
        const std::size_t n = std::min(stretch.words, count - stretch.first);
        results[k] = ReadSequential(text, stretch.begin, n, out + stretch.first, is_keyword);
        results[k].parsed += stretch.first;
    });
    BlockResult last{0, end, std::min(total, count), end};
    for (std::size_t k = 0; k < stretches.size() && stretches[k].first < count; ++k) {
        if (results[k].code != 0) return results[k];
        last = results[k];
    }
    if (total < count) last.end = end;  // every word up to `end` is read
    return last;
}

// Reads a long run: a first stretch in sequence, which also shows how many
// bytes a number takes, then regions of about the right size in parallel.
BlockResult ReadParallel(std::string_view text, std::size_t p, std::size_t count, double* out,
                         KeywordTest is_keyword) {
    constexpr std::size_t kSample = 4096;
    BlockResult result = ReadSequential(text, p, kSample, out, is_keyword);
    if (result.code != 0) return result;
    const double bytes_per_number = static_cast<double>(result.end - p) / kSample;
    while (result.parsed < count) {
        const std::size_t begin = result.end;
        const double left = static_cast<double>(count - result.parsed);
        const auto guess = static_cast<std::size_t>(left * bytes_per_number * 1.1);
        const std::size_t end = LineStartFrom(text, std::min(text.size(), begin + guess + 256));
        result = ReadRegion(text, begin, end, result.parsed, count, out, is_keyword);
        if (result.code != 0) return result;
        if (result.parsed < count && end == text.size()) {
            return {KORVID2_E_TOO_FEW_VALUES, text.size(), result.parsed, 0};
        }
    }
    return result;
}

}  // namespace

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
