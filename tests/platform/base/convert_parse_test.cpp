// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <string>

#include "platform/convert.h"
#include "platform/exceptions.h"
#include "separator_guard.h"

namespace {

// Checks how text becomes an extended-precision number, and how that number is narrowed to a
// double. One table lists texts with the long double they must give, the other texts that must be
// refused, where StrToFloat throws EConvertError and TryStrToFloat returns an empty optional. The
// remaining tests cover the length limit of the error message, the comma as separator, rounding
// and overflow in ExtendedToDouble, and independence from the C library's locale. The expected
// values count on long double being wider than double, as in the x87 80-bit format.
struct NumberCase {
    const char* label;
    std::string text;
    long double value;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class TextThatIsANumber : public testing::TestWithParam<NumberCase> {};

TEST_P(TextThatIsANumber, ConvertsToTheExtendedValue) {
    const NumberCase& c = GetParam();
    SeparatorGuard dot('.');
    const long double value = StrToFloat(c.text);
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    // 0.0 and -0.0 compare equal, so the sign needs its own check: "-." must give negative zero.
    EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << '"' << c.text << '"';
}

// Reading stops after 63 characters, so 62 blanks followed by "-5" leave a lone minus sign, which
// is no number.
const std::string kSixtyTwoSpaces(62, ' ');

// Missing exponent digits count as zero, and a separator alone is zero. Texts are cut at 63
// characters: after 60 blanks, "1E25" keeps just "1E2" and gives 100, while 63 nines hide the "x"
// behind them and round to 1E63. Values too small for the extended range become zero instead of
// being refused, as 1E-4999 does.
INSTANTIATE_TEST_SUITE_P(
    Inputs, TextThatIsANumber,
    testing::Values(
        NumberCase{"plain", "1.5", 1.5L},
        NumberCase{"blanks_around", "   1.5   ", 1.5L},
        NumberCase{"plus_sign", "+2", 2.0L},
        NumberCase{"minus_sign", "-2.25", -2.25L},
        NumberCase{"small_e", "1e3", 1000.0L},
        NumberCase{"negative_exponent", "1.5E-3", 1.5E-3L},
        NumberCase{"explicit_plus_exponent", "2E+2", 200.0L},
        NumberCase{"separator_alone", ".", 0.0L},
        NumberCase{"minus_separator", "-.", -0.0L},
        NumberCase{"exponent_without_digits", "1E", 1.0L},
        NumberCase{"exponent_sign_without_digits", "1e-", 1.0L},
        NumberCase{"leading_separator", ".25", 0.25L},
        NumberCase{"trailing_separator", "5.", 5.0L},
        NumberCase{"leading_zeros", "007", 7.0L},
        NumberCase{"zero", "0", 0.0L},
        NumberCase{"separator_then_exponent", ".E5", 0.0L},
        // Extended precision, not double: 0.1 differs from the double 0.1.
        NumberCase{"extended_precision", "0.1", 0.1L},
        NumberCase{"many_digits", "123456789012345678901234567890", 123456789012345678901234567890.0L},
        NumberCase{"exponent_500", "1E500", 1E500L},
        NumberCase{"exponent_leading_zeros", "1E0000000000000000000002", 100.0L},
        NumberCase{"near_extended_max", "1E4932", 1E4932L},
        NumberCase{"extended_subnormal", "1E-4940", 1E-4940L},
        NumberCase{"below_extended_range", "1E-4999", 0.0L},
        NumberCase{"zero_with_huge_exponent", "0E4999", 0.0L},
        NumberCase{"cut_at_63_ignores_rest", "1.5" + std::string(60, ' ') + "abc", 1.5L},
        NumberCase{"sixty_three_digits_then_junk", std::string(63, '9') + "x", 1E63L},
        NumberCase{"cut_inside_exponent", std::string(60, ' ') + "1E25", 1E2L}),
    [](const auto& info) { return std::string(info.param.label); });

struct NotANumberCase {
    const char* label;
    std::string text;
};

void PrintTo(const NotANumberCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class TextThatIsNotANumber : public testing::TestWithParam<NotANumberCase> {};

TEST_P(TextThatIsNotANumber, RaisesTheConversionErrorWithTheText) {
    const NotANumberCase& c = GetParam();
    SeparatorGuard dot('.');
    try {
        StrToFloat(c.text);
        ADD_FAILURE() << '"' << c.text << "\" was taken as a number";
    } catch (const EConvertError& e) {
        // The message quotes the whole text, including what lies past the 63 characters that are
        // read.
        EXPECT_EQ(e.Message().Str(), "'" + c.text + "' is not a valid floating point value");
    }
    EXPECT_FALSE(TryStrToFloat(c.text).has_value());
}

// Spaces are allowed around a number, but not tabs, and no blank may stand inside it. An exponent
// of 5000 is refused with either sign, whereas 4999 passes as form: 1E4999 fails for its size,
// while 0E4999 in the table above is zero. 1E4932 still fits, but 1.2E4932 is just past the
// largest extended value.
INSTANTIATE_TEST_SUITE_P(
    Inputs, TextThatIsNotANumber,
    testing::Values(NotANumberCase{"empty", ""}, NotANumberCase{"blanks_only", "   "},
                    NotANumberCase{"minus_alone", "-"}, NotANumberCase{"plus_alone", "+"},
                    NotANumberCase{"comma_while_dot", "1,5"}, NotANumberCase{"inner_blank", "1 000"},
                    NotANumberCase{"hexadecimal", "0x10"}, NotANumberCase{"two_separators", "1.2.3"},
                    NotANumberCase{"exponent_5000", "1E5000"}, NotANumberCase{"exponent_minus_5000", "1E-5000"},
                    NotANumberCase{"letters", "abc"}, NotANumberCase{"leading_tab", "\t1"},
                    NotANumberCase{"trailing_tab", "1\t"}, NotANumberCase{"two_signs", "+-1"},
                    NotANumberCase{"double_minus", "--1"}, NotANumberCase{"exponent_two_signs", "1E+-2"},
                    NotANumberCase{"exponent_alone", "e5"}, NotANumberCase{"second_exponent", "1e5e"},
                    NotANumberCase{"suffix", "1.5f"}, NotANumberCase{"infinity_word", "inf"},
                    NotANumberCase{"nan_word", "nan"}, NotANumberCase{"blank_before_exponent", "1 e5"},
                    NotANumberCase{"sign_after_blanks_cut", kSixtyTwoSpaces + "-5"},
                    NotANumberCase{"beyond_extended_range", "1.2E4932"},
                    NotANumberCase{"exponent_4999_overflows", "1E4999"},
                    NotANumberCase{"non_ascii_digit", "\xD9\xA1"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ConversionError, MessageIsCutTo255Characters) {
    const std::string text(255, 'x');
    try {
        StrToFloat(text);
        FAIL() << "taken as a number";
    } catch (const EConvertError& e) {
        // The opening quote takes one of the 255 places, so 254 of the 255 letters remain, and the
        // closing quote and the explanation are lost.
        EXPECT_EQ(e.Message().Str(), "'" + std::string(254, 'x'));
        EXPECT_STREQ(e.what(), e.Message().CStr());
    }
}

TEST(CommaSeparator, ReplacesTheDotInInput) {
    SeparatorGuard comma(',');
    const std::pair<const char*, long double> numbers[] = {{"1,5", 1.5L}, {",", 0.0L}, {"-0,25E1", -2.5L}};
    for (const auto& [text, value] : numbers) EXPECT_EQ(StrToFloat(text), value) << text;
    for (const char* text : {"1.5", "1,5,0", "."}) {
        EXPECT_THROW(StrToFloat(text), EConvertError) << text;
    }
}

TEST(ExtendedToDouble, RoundsToNearestAndReportsOverflow) {
    struct Case {
        long double in;
        double out;
    };
    // An extended significand has 64 bits, so 2^-60 added to 1 survives and breaks the tie; a
    // double would lose it.
    const Case cases[] = {
        {0.1L, 0.1},
        {1.5L, 1.5},
        {-2.25L, -2.25},
        // Halfway between 1 and the next double, plus a little: rounds up.
        {1.0L + 0x1p-53L + 0x1p-60L, 1.0 + 0x1p-52},
        {1.0L + 0x1p-53L, 1.0},  // exact tie: to even
        {static_cast<long double>(DBL_MAX), DBL_MAX},
        {1E-310L, 1E-310},      // subnormal double, nearest
        {1E-330L, 0.0},         // below the smallest subnormal
        {1E-4940L, 0.0},
    };
    for (const Case& c : cases) EXPECT_EQ(ExtendedToDouble(c.in), c.out) << static_cast<double>(c.in);

    // A finite value past DBL_MAX raises EOverflow with either sign; the factor 1.0000001 is far
    // more than rounding could pull back.
    for (long double big : {1E400L, -1E400L, static_cast<long double>(DBL_MAX) * 1.0000001L}) {
        try {
            ExtendedToDouble(big);
            ADD_FAILURE() << "no overflow";
        } catch (const EOverflow& e) {
            EXPECT_EQ(e.Message().Str(), "Floating point overflow");
        }
    }
    // Infinity and NaN pass through as they are, without the exception.
    EXPECT_TRUE(std::isinf(ExtendedToDouble(HUGE_VALL)));
    EXPECT_TRUE(std::isnan(ExtendedToDouble(NAN)));
}

TEST(StrToFloat, IgnoresTheProcessLocale) {
    // QApplication has taken the environment's locale; force a comma one
    // for the C library if it is present, which strtod would follow.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because the next setlocale call may overwrite the string the pointer refers to.
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    SeparatorGuard dot('.');
    EXPECT_EQ(StrToFloat("1.5"), 1.5L);
    EXPECT_EQ(FloatToStr(1.5).Str(), "1.5");
    // The locale belongs to the whole process and would otherwise stay set for later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
