// SPDX-License-Identifier: MIT
// Converting a run of numbers as the .def reader does (one thread, the
// text in memory), in nanoseconds a number: the shortest exact decimals
// the writer puts down, the same numbers with exponents, and short integers;
// beside them the plain-decimal converter alone (PlainDecimal), and
// fast_float's from_chars and the standard library's over the same words.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <fast_float/fast_float.h>

#include "io/number_block.h"
#include "io/plain_decimal.h"
#include "io/text_source.h"

namespace {

namespace detail = korvid2::detail;

// Under the size from which runs are shared among threads.
constexpr std::size_t kNumbers = 10'000;

enum class Form { Shortest, Exponent, Integer };

std::string Text(Form form) {
    std::mt19937_64 random(7);
    std::normal_distribution<double> weight(0.0, 0.3);
    std::string text;
    char word[64];
    for (std::size_t i = 0; i < kNumbers; ++i) {
        const double value = weight(random);
        if (form == Form::Integer) {
            text += std::to_string(static_cast<int>(value * 100));
        } else {
            const std::to_chars_result end =
                form == Form::Shortest ? std::to_chars(word, word + sizeof word, value)
                                       : std::to_chars(word, word + sizeof word, value, std::chars_format::scientific);
            text.append(word, end.ptr);
        }
        text += i % 16 == 15 ? '\n' : ' ';
    }
    return text;
}

bool NoKeywords(std::string_view) { return false; }

void ReadBlock(benchmark::State& state, Form form) {
    const std::string text = Text(form);
    std::vector<double> out(kNumbers);
    for (auto _ : state) {
        detail::TextSource source(text);
        const detail::BlockResult result = detail::ReadNumberBlock(source, 0, kNumbers, out.data(), &NoKeywords);
        if (result.code != 0) state.SkipWithError("the run did not read");
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ns/number"] = benchmark::Counter(static_cast<double>(kNumbers),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

template <bool kFastFloat>
void FromChars(benchmark::State& state, Form form) {
    const std::string text = Text(form);
    std::vector<double> out(kNumbers);
    for (auto _ : state) {
        const char* p = text.data();
        const char* const end = p + text.size();
        for (std::size_t i = 0; i < kNumbers; ++i) {
            if constexpr (kFastFloat) {
                p = fast_float::from_chars(p, end, out[i]).ptr + 1;
            } else {
                p = std::from_chars(p, end, out[i]).ptr + 1;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ns/number"] = benchmark::Counter(static_cast<double>(kNumbers),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// Word by word as FromChars goes, through ReadPlainDecimal, and through
// fast_float for the words it does not take (exponents).
void PlainDecimal(benchmark::State& state, Form form) {
    const std::string text = Text(form) + std::string(detail::kPlainDecimalReach, ' ');
    std::vector<double> out(kNumbers);
    for (auto _ : state) {
        const char* p = text.data();
        const char* const end = p + text.size();
        for (std::size_t i = 0; i < kNumbers; ++i) {
            const char* stop = detail::ReadPlainDecimal(p, out[i]);
            if (stop == nullptr) stop = fast_float::from_chars(p, end, out[i]).ptr;
            p = stop + 1;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["ns/number"] = benchmark::Counter(static_cast<double>(kNumbers),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

BENCHMARK_CAPTURE(ReadBlock, shortest, Form::Shortest);
BENCHMARK_CAPTURE(ReadBlock, exponent, Form::Exponent);
BENCHMARK_CAPTURE(ReadBlock, integer, Form::Integer);
void FastFloat(benchmark::State& state, Form form) { FromChars<true>(state, form); }
void StandardLibrary(benchmark::State& state, Form form) { FromChars<false>(state, form); }

BENCHMARK_CAPTURE(PlainDecimal, shortest, Form::Shortest);
BENCHMARK_CAPTURE(FastFloat, shortest, Form::Shortest);
BENCHMARK_CAPTURE(StandardLibrary, shortest, Form::Shortest);

}  // namespace

BENCHMARK_MAIN();
