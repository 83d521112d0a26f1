// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "platform/convert.h"
#include "separator_guard.h"

namespace {

// Checks the exact text FloatToStr writes for a double. Most cases are table rows of a label, a
// value and the expected text, run through one parameterised body that sets the dot as separator;
// the tables cover the choice of notation, rounding at the 16th digit and the limits of the double
// range. FloatToStr takes no separator argument, so each test sets it with a SeparatorGuard before
// converting. Two plain tests then cover the comma and reading the text back.
struct FormatCase {
    const char* label;
    double value;
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FormatCase; without it a failure would show the struct's raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.label; }

class GeneralFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(GeneralFormat, Writes15SignificantDigits) {
    const FormatCase& c = GetParam();
    SeparatorGuard dot('.');
    EXPECT_EQ(FloatToStr(c.value).Str(), c.text);
}

// Fixed notation runs from 0.0001 up to 15 integer digits; 0.00001 and 1E15 already take an
// exponent. The choice follows the rounding: 999999999999999.5 has 16 digits, rounds up to
// 1000000000000000 and is therefore written as 1E15. Trailing zeros are dropped, and negative zero
// loses its sign.
INSTANTIATE_TEST_SUITE_P(
    Documented, GeneralFormat,
    testing::Values(FormatCase{"half", 0.5, "0.5"}, FormatCase{"one", 1.0, "1"},
                    FormatCase{"negative", -2.25, "-2.25"}, FormatCase{"third", 1.0 / 3.0, "0.333333333333333"},
                    FormatCase{"two_thirds", 2.0 / 3.0, "0.666666666666667"},
                    FormatCase{"fixed_lowest_exponent", 0.0001, "0.0001"},
                    FormatCase{"scientific_small", 0.00001, "1E-5"},
                    FormatCase{"fifteen_digit_integer", 123456789012345.0, "123456789012345"},
                    FormatCase{"ten_to_fifteen", 1E15, "1E15"},
                    FormatCase{"sixteen_digits_rounded", 1.234567890123456E15, "1.23456789012346E15"},
                    FormatCase{"negative_scientific", -1.5E-7, "-1.5E-7"},
                    FormatCase{"large_scientific", 1.5E20, "1.5E20"},
                    FormatCase{"carry_to_sixteen_digits", 999999999999999.5, "1E15"},
                    FormatCase{"positive_zero", 0.0, "0"}, FormatCase{"negative_zero", -0.0, "0"}),
    [](const auto& info) { return std::string(info.param.label); });

// The 16th digit decides, taken from the exact binary value: the shortest
// decimal form of a double and round-half-to-even both get these wrong.
INSTANTIATE_TEST_SUITE_P(
    Rounding, GeneralFormat,
    testing::Values(
        // Shortest form ends in 5 and the exact value lies above the tie.
        FormatCase{"above_tie_1", 0.1000000000000005, "0.100000000000001"},
        FormatCase{"above_tie_2", 0.1000000000000015, "0.100000000000002"},
        FormatCase{"above_tie_3", 0.1000000000000025, "0.100000000000003"},
        // Shortest form ends in 5 but the exact value (9.99999999999999467...) is below.
        FormatCase{"below_tie", 9.999999999999995, "9.99999999999999"},
        FormatCase{"carry_into_new_digit", 9.999999999999996, "10"},
        // Exact ties: half away from zero, where to-even would go down.
        FormatCase{"exact_tie_to_odd_integer", 1000000000000025.0, "1.00000000000003E15"},
        FormatCase{"exact_tie_fraction", 123456789012344.5, "123456789012345"},
        FormatCase{"exact_tie_up_to_even", 1000000000000005.0, "1.00000000000001E15"},
        FormatCase{"negative_exact_tie", -1000000000000025.0, "-1.00000000000003E15"},
        FormatCase{"negative_fraction_tie", -123456789012344.5, "-123456789012345"},
        FormatCase{"negative_below_tie", -9.999999999999995, "-9.99999999999999"},
        // Carries that move the exponent across the fixed/scientific limits.
        FormatCase{"carry_into_fixed", 9.999999999999999e-05, "0.0001"},
        FormatCase{"carry_power_of_ten", 1E23, "1E23"},
        FormatCase{"rounds_up_fraction", 123456789012345.6, "123456789012346"},
        FormatCase{"shortest_is_not_exact", 0.3, "0.3"}),
    [](const auto& info) { return std::string(info.param.label); });

// DBL_MAX, about 1.7976931348623157E308, is rounded up to a text slightly above the largest
// double, which cannot be narrowed back without overflow. DBL_MIN shows 14 digits because its 15th
// is a zero and is dropped. The subnormal 1E-310 has too few bits to hold 15 true digits, hence
// 9.99999999999997E-311. Infinity keeps its sign, NaN does not.
INSTANTIATE_TEST_SUITE_P(
    Range, GeneralFormat,
    testing::Values(FormatCase{"max_double", DBL_MAX, "1.79769313486232E308"},
                    FormatCase{"min_normal", DBL_MIN, "2.2250738585072E-308"},
                    FormatCase{"min_subnormal", std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
                    FormatCase{"subnormal", 1E-310, "9.99999999999997E-311"},
                    FormatCase{"fixed_three_zeros", 0.00012345, "0.00012345"},
                    FormatCase{"fixed_two_zeros", 0.001234, "0.001234"},
                    FormatCase{"fixed_integer_part", 123.456, "123.456"},
                    FormatCase{"fixed_padding_zeros", 1E14, "100000000000000"},
                    FormatCase{"scientific_many_digits", 12345678901234567890.0, "1.23456789012346E19"},
                    FormatCase{"scientific_negative_exponent", 1.25E-100, "1.25E-100"},
                    FormatCase{"infinity", HUGE_VAL, "INF"}, FormatCase{"negative_infinity", -HUGE_VAL, "-INF"},
                    FormatCase{"nan", std::numeric_limits<double>::quiet_NaN(), "NAN"},
                    FormatCase{"negative_nan", -std::numeric_limits<double>::quiet_NaN(), "NAN"}),
    [](const auto& info) { return std::string(info.param.label); });

// 1E15 and 42 have no fraction to separate, so they read the same as with the dot.
TEST(CommaSeparator, IsWrittenInOutput) {
    SeparatorGuard comma(',');
    const std::pair<double, const char*> cases[] = {
        {0.5, "0,5"}, {-2.25, "-2,25"}, {1.5E20, "1,5E20"}, {0.0001, "0,0001"}, {1E15, "1E15"}, {42.0, "42"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(FloatToStr(value).Str(), text) << value;
}

// These values have at most 15 significant digits, so the text loses nothing and exact equality is
// right; one third, written 0.333333333333333, would not come back.
TEST(RoundTrip, OutputReadsBackInBothSeparators) {
    for (char separator : {'.', ','}) {
        // Writing and reading both follow the current separator, so one guard per pass serves both
        // directions.
        SeparatorGuard guard(separator);
        for (double value : {0.5, -2.25, 1.5E20, 1E-5, 123456789012345.0, 0.0001}) {
            EXPECT_EQ(ExtendedToDouble(StrToFloat(FloatToStr(value))), value) << separator << ' ' << value;
        }
    }
}

}  // namespace
