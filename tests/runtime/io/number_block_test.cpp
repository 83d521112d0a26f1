// SPDX-License-Identifier: MIT
// The quick ways the reader takes through runs of numbers (plain decimals,
// then fast_float) must give what ParseNumber, the standard library's
// converter, gives for every word: the same bits, or the same refusal.
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvid2.h"
#include "korvid2/numbers.h"
#include "io/number_block.h"
#include "io/text_source.h"
#include "support/piece_reader.h"

namespace korvid2::detail {
namespace {

bool NoKeywords(std::string_view) { return false; }

std::uint64_t Bits(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::int16_t CodeOf(NumberStatus status) {
    switch (status) {
        case NumberStatus::Ok: return 0;
        case NumberStatus::NotANumber: return KORVID2_E_NOT_A_NUMBER;
        case NumberStatus::NotFinite: return KORVID2_E_NOT_FINITE;
    }
    return KORVID2_E_INTERNAL;
}

// Reads `words` as one run and checks each word against ParseNumber: the
// values of the words before the first refusal, and that refusal's code
// and place. `after` follows every word (a blank, or a comment). The text
// is held whole, and read through a window of `window` bytes as a file is.
void ExpectAsParseNumber(const std::vector<std::string>& words, const std::string& after = " ",
                         std::size_t window = 0) {
    std::string text;
    std::vector<std::size_t> offsets;
    for (const std::string& word : words) {
        offsets.push_back(text.size());
        text += word + after;
    }
    text += "end\n";
    if (window == 0) {
        for (const std::size_t through : {std::size_t{61}, std::size_t{4096}}) {
            SCOPED_TRACE("through a window of " + std::to_string(through) + " bytes");
            ExpectAsParseNumber(words, after, through);
        }
    }
    TextSource whole(text);
    const test::PieceReader pieces(text, 3);
    TextSource windowed(pieces, text.size(), ReadSizes{window == 0 ? 1 : window});
    std::vector<double> out(words.size());
    const BlockResult result =
        ReadNumberBlock(window == 0 ? whole : windowed, 0, words.size(), out.data(), &NoKeywords);
    for (std::size_t i = 0; i < words.size(); ++i) {
        double expected = 0.0;
        const std::int16_t code = CodeOf(ParseNumber(words[i], expected));
        if (code != 0) {
            EXPECT_EQ(result.code, code) << "word " << i << ": " << words[i];
            EXPECT_EQ(result.offset, offsets[i]) << words[i];
            EXPECT_EQ(result.parsed, i) << words[i];
            return;
        }
        ASSERT_LT(i, result.parsed) << "refused " << words[i] << " with code " << result.code;
        EXPECT_EQ(Bits(out[i]), Bits(expected)) << words[i] << " read as " << out[i] << ", not " << expected;
    }
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.end, text.size() - after.size() - 4);
}

// Each word alone, so that a refusal does not hide the words after it,
// both with text enough behind it for the quick ways and at the very end
// of the text (where they must not read past it).
void ExpectEachAsParseNumber(const std::vector<std::string>& words) {
    for (const std::string& word : words) {
        SCOPED_TRACE(word);
        ExpectAsParseNumber({word});
        double expected = 0.0;
        double value = 0.0;
        const std::int16_t code = CodeOf(ParseNumber(word, expected));
        TextSource source(word);
        const BlockResult result = ReadNumberBlock(source, 0, 1, &value, &NoKeywords);
        EXPECT_EQ(result.code, code);
        if (code == 0) {
            EXPECT_EQ(Bits(value), Bits(expected));
        }
    }
}

const std::vector<std::string> kEdgeWords = {
    // plain decimals of every length the quick way takes, and beyond it
    "0.1", "-0.1", "0.0", "-0.0", "00.5", "7.25", "12345678.5", "123456789.5",
    "0.1342881053490947", "-0.28169121795141405", "-0.026783605194824034", "0.0056789012345678901",
    "0.1234567890123456789", "0.12345678901234567891", "1234567.890123456789", "12345678.90123456789",
    "1.000000000000000000", "0.0000000000000000001", "0.00000000000000000012", "0.000000000000000000000000123",
    "9007199254740992.0", "9007199254740993.0", "9007199254740995.0", "0.30000000000000004",
    // exact ties between two doubles, and just above one
    "1.00000000000000011102230246251565404236316680908203125",
    "1.00000000000000011102230246251565404236316680908203125000001",
    "9007199254740993", "9007199254740993.00000000000000000000000000001",
    // other spellings
    ".5", "-.5", "5.", "-5.", "1", "-17", "1e5", "1E+5", "2.5e-3", "1e", "1e+", "1.5e", "00012",
    // the ends of the range: subnormals, underflow to zero, overflow
    "4.9406564584124654e-324", "2.4703282292062327e-324", "2.4703282292062328e-324",
    "2.2250738585072011e-308", "2.2250738585072014e-308", "1e-400", "-1e-400", "1e-99999999999",
    "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308", "1e309", "-1e309",
    "0e999999999", "0.000000000000000000000000000000000000000000000000000000000000001e-300",
    // no numbers at all
    "inf", "-inf", "nan", "infinity", "-", "+1", "+0.5", ".", "-.", "0x10", "1.2.3", "1..2", "--1", "1-",
    "0.5x", "0.5e3.5", "1,5", "\xc2\xbd", "0.12345678901234567\x80",
};

TEST(NumberBlock, EdgeWordsReadAsParseNumberReadsThem) {
    ExpectEachAsParseNumber(kEdgeWords);
}

TEST(NumberBlock, WordsBeforeACommentOrAtTheEndOfALine) {
    const std::vector<std::string> words = {"0.1342881053490947", "-0.28169121795141405", "12.5", "-0.0"};
    ExpectAsParseNumber(words, "#note\n");
    ExpectAsParseNumber(words, "\n");
    ExpectAsParseNumber(words, "\t\r\n");
}

// Plenty of numbers as the writer puts them down (shortest exact, which
// is mostly plain decimals), and digit strings of random shapes.
TEST(NumberBlock, RandomWordsReadAsParseNumberReadsThem) {
    std::mt19937_64 random(20261222);
    std::vector<std::string> written;
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-330, 310);
    for (int i = 0; i < 4000; ++i) {
        const double value = i % 2 == 0 ? unit(random) : std::ldexp(unit(random), exponent(random) * 3 / 4);
        char buffer[64];
        const auto shortest = std::to_chars(buffer, buffer + sizeof buffer, value);
        written.emplace_back(buffer, shortest.ptr);
        std::snprintf(buffer, sizeof buffer, "%.*f", i % 23, value);
        written.emplace_back(buffer);
    }
    ExpectAsParseNumber(written);

    std::vector<std::string> shapes;
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> length(0, 24);
    for (int i = 0; i < 8000; ++i) {
        std::string word = i % 3 == 0 ? "-" : "";
        const int integer = length(random) % 11;
        for (int k = 0; k < integer; ++k) word += static_cast<char>('0' + (k == 0 && i % 5 == 0 ? 0 : digit(random)));
        word += '.';
        const int fraction = length(random);
        for (int k = 0; k < fraction; ++k) word += static_cast<char>('0' + (i % 7 == 0 && k < 10 ? 0 : digit(random)));
        if (integer + fraction > 0) shapes.push_back(std::move(word));
    }
    ExpectAsParseNumber(shapes);
}

// The quick ways round to nearest only; in another rounding mode every
// word is read by the standard library's converter, as before.
TEST(NumberBlock, OtherRoundingModesReadAsParseNumberReadsThem) {
    const std::vector<std::string> words = {"0.1", "-0.1", "0.28169121795141405", "-0.1342881053490947", "1e-400",
                                            "2.5e-3", "123456.789"};
    for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        ExpectAsParseNumber(words);
        ASSERT_EQ(std::fesetround(FE_TONEAREST), 0);
    }
}

}  // namespace
}  // namespace korvid2::detail
