// SPDX-License-Identifier: MIT
#include "platform/short_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks that text is measured and cut by UTF-8 characters rather than bytes, so a cut lands
// between characters. A parameterized suite covers the counting and prefix functions, malformed
// bytes included. The later tests apply the 255-character limit to ShortString when it is built
// and when it is joined, using units one to four bytes wide so that byte and character counts
// differ. Integer formatting is checked at the end.
const std::string kEuro = "\xE2\x82\xAC";      // 3 bytes
const std::string kClef = "\xF0\x9D\x84\x9E";  // 4 bytes
const std::string kEAcute = "\xC3\xA9";        // 2 bytes

std::string Times(int n, const std::string& text) {
    std::string all;
    for (int i = 0; i < n; ++i) all += text;
    return all;
}

struct CountCase {
    const char* label;
    std::string text;
    std::size_t characters;
    // When the text has fewer than two characters this is its whole size, so 0 for the empty text.
    std::size_t prefix_of_two;  // bytes of the first two characters
};

class Utf8Count : public testing::TestWithParam<CountCase> {};

TEST_P(Utf8Count, CountsCharactersAndCutsBetweenThem) {
    const CountCase& c = GetParam();
    EXPECT_EQ(Utf8Characters(c.text), c.characters);
    EXPECT_EQ(Utf8PrefixBytes(c.text, 2), c.prefix_of_two);
    EXPECT_EQ(Utf8PrefixBytes(c.text, c.characters), c.text.size());
    EXPECT_EQ(Utf8PrefixBytes(c.text, 0), 0u);
}

// The labels become part of the test names, so they must be unique and hold only letters, digits
// and underscores. Literals such as "\xE2\x82" "a" are split because a hex escape would otherwise
// take the following a as another digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Count,
    testing::Values(CountCase{"empty", "", 0, 0},
                    CountCase{"ascii", "abc", 3, 2},
                    CountCase{"two_byte", kEAcute + "a" + kEAcute, 3, 3},
                    CountCase{"three_byte", kEuro + kEuro + kEuro, 3, 6},
                    CountCase{"four_byte", kClef + "x" + kClef, 3, 5},
                    // Bytes that are not whole UTF-8: one character each.
                    CountCase{"stray_continuations", "a\x80\x80", 3, 2},
                    CountCase{"sequence_cut_short", "\xE2\x82" "a", 2, 3},
                    CountCase{"lead_then_lead", "\xC3\xC3\xA9", 2, 3},
                    CountCase{"byte_that_leads_nothing", "\xFF" "a", 2, 2}),
    [](const auto& info) { return std::string(info.param.label); });

// The cut comes after 255 characters however many bytes they take.
TEST(ShortString, ConstructionCutsAt255Characters) {
    struct Case {
        const char* label;
        std::string unit;  // one character
    };
    for (const Case& c : {Case{"ascii", "x"}, Case{"two bytes", kEAcute}, Case{"three bytes", kEuro},
                          Case{"four bytes", kClef}}) {
        SCOPED_TRACE(c.label);
        const ShortString whole(Times(255, c.unit));
        EXPECT_EQ(whole.Str(), Times(255, c.unit));
        EXPECT_EQ(whole.Length(), 255u);
        EXPECT_EQ(whole.Bytes(), 255 * c.unit.size());
        EXPECT_TRUE(ShortString::Fits(Times(255, c.unit)));
        EXPECT_FALSE(ShortString::Fits(Times(256, c.unit)));
        EXPECT_EQ(ShortString(Times(300, c.unit)).Str(), Times(255, c.unit));
    }
    // 255 characters of 4 bytes take 1020 bytes, so the byte capacity must be at least that.
    EXPECT_LE(ShortString(Times(300, kClef)).Bytes(), ShortString::kMaxBytes);
    // 254 ASCII bytes, then a two-byte character, then more.
    EXPECT_EQ(ShortString(std::string(254, 'a') + kEAcute + "tail").Str(), std::string(254, 'a') + kEAcute);
}

TEST(ShortString, ConcatenationCutsAt255Characters) {
    ShortString s(Times(253, kEAcute));
    // 253 + 2 characters fill the string exactly, so the "c" appended next is dropped whole.
    s += kEuro + kEuro;
    EXPECT_EQ(s.Str(), Times(253, kEAcute) + kEuro + kEuro);
    s += "c";
    EXPECT_EQ(s.Length(), 255u);
    EXPECT_EQ(s.Str(), Times(253, kEAcute) + kEuro + kEuro);

    const ShortString joined = ShortString("c:\\temp") + "\\" + "netfile1.def";
    EXPECT_EQ(joined.Str(), "c:\\temp\\netfile1.def");
    // Only 55 of the 100 appended characters fit after the first 200.
    EXPECT_EQ((ShortString(Times(200, kClef)) + Times(100, kEuro)).Str(), Times(200, kClef) + Times(55, kEuro));
    // A tail whose first byte finishes a character the head left cut short
    // makes one character with it.
    const ShortString head(std::string(254, 'a') + "\xC3");
    // The lone lead byte counts as the 255th character, so the string is already full by count.
    EXPECT_EQ(head.Length(), 255u);
    // \xA9 joins the trailing \xC3, which keeps the count at 255 and lets the byte in; "b" would
    // be the 256th character and is cut.
    EXPECT_EQ((head + "\xA9" "b").Str(), std::string(254, 'a') + kEAcute);
}

TEST(ShortString, NullPointerIsEmpty) {
    const char* none = nullptr;
    EXPECT_TRUE(ShortString(none).Empty());
}

TEST(IntToStr, PlainDecimalWithMinus) {
    // INT64_MIN has no positive counterpart in long long, so a conversion that negates first would
    // overflow on it.
    const std::pair<long long, const char*> cases[] = {
        {0, "0"}, {7, "7"}, {-992, "-992"}, {32767, "32767"}, {-32768, "-32768"},
        {INT64_MIN, "-9223372036854775808"}, {INT64_MAX, "9223372036854775807"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(IntToStr(value).Str(), text) << value;
}

}  // namespace
