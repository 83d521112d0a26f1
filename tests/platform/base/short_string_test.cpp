// SPDX-License-Identifier: MIT
#include "platform/short_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Both max_bytes and expected count bytes, not characters.
struct CutCase {
    const char* label;
    std::string text;
    std::size_t max_bytes;
    std::size_t expected;
};

class Utf8Cut : public testing::TestWithParam<CutCase> {};

// The cut length is the largest one within max_bytes that leaves no character half in, so it can
// be up to three bytes below the limit.
TEST_P(Utf8Cut, NeverEndsInsideACharacter) {
    const CutCase& c = GetParam();
    EXPECT_EQ(Utf8CutLength(c.text, c.max_bytes), c.expected);
}

const std::string kEuro = "\xE2\x82\xAC";          // 3 bytes
const std::string kClef = "\xF0\x9D\x84\x9E";      // 4 bytes
const std::string kEAcute = "\xC3\xA9";            // 2 bytes

// Two clefs take 8 bytes; a limit of 7 falls inside the second, so the cut goes back to 4. The
// last case has continuation bytes with no lead byte before them: there is no character to keep
// whole, and the cut stays at the limit of 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Cut,
    testing::Values(CutCase{"short_text_whole", "abc", 5, 3},
                    CutCase{"ascii_cut", "abcdef", 4, 4},
                    CutCase{"after_two_byte_char", "a" + kEAcute + "b", 3, 3},
                    CutCase{"inside_two_byte_char", "a" + kEAcute, 2, 1},
                    CutCase{"inside_three_byte_char_first", "ab" + kEuro, 3, 2},
                    CutCase{"inside_three_byte_char_second", "ab" + kEuro, 4, 2},
                    CutCase{"inside_four_byte_char_third", kClef + kClef, 7, 4},
                    CutCase{"exactly_at_boundary", kEuro + kEuro, 6, 6},
                    CutCase{"zero_bytes", kEuro, 0, 0},
                    CutCase{"stray_continuation_run_cut_as_is", "a\x80\x80\x80\x80\x80", 4, 4}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ShortString, ConstructionCutsAt255BytesOnACharacterBoundary) {
    const std::string ascii(300, 'x');
    EXPECT_EQ(ShortString(ascii).Str(), std::string(255, 'x'));

    // 254 ASCII bytes then a 2-byte character: the character would end at
    // byte 256, so it is dropped whole.
    const std::string split = std::string(254, 'a') + kEAcute + "tail";
    EXPECT_EQ(ShortString(split).Str(), std::string(254, 'a'));

    // 85 three-byte characters fill exactly 255 bytes.
    std::string euros;
    // 86 characters make 258 bytes, so the last one lies wholly beyond the limit and the first 85
    // stay.
    for (int i = 0; i < 86; ++i) euros += kEuro;
    const ShortString cut(euros);
    EXPECT_EQ(cut.Length(), 255u);
    EXPECT_EQ(cut.Str(), euros.substr(0, 255));
}

// Text that does not fit is dropped, but the room left stays usable. 253 + 3 bytes would be 256,
// so the euro sign goes whole; "ab" then fills the string to 255, and "c" finds no room.
TEST(ShortString, ConcatenationCutsAt255WithoutSplitting) {
    ShortString s(std::string(253, 'p'));
    s += kEuro;  // would end at byte 256
    EXPECT_EQ(s.Str(), std::string(253, 'p'));
    s += "ab";
    EXPECT_EQ(s.Str(), std::string(253, 'p') + "ab");
    s += "c";
    EXPECT_EQ(s.Length(), 255u);

    const ShortString joined = ShortString("c:\\temp") + "\\" + "netfile1.def";
    EXPECT_EQ(joined.Str(), "c:\\temp\\netfile1.def");
    // ASCII can be cut at any byte: of 200 + 100 bytes, all of the first part and 55 of the second
    // remain.
    EXPECT_EQ((ShortString(std::string(200, 'a')) + std::string(100, 'b')).Str(),
              std::string(200, 'a') + std::string(55, 'b'));
}

// A null pointer must be taken as an empty text and not be read.
TEST(ShortString, NullPointerIsEmpty) {
    const char* none = nullptr;
    EXPECT_TRUE(ShortString(none).Empty());
}

TEST(IntToStr, PlainDecimalWithMinus) {
    // INT64_MIN is the hard case: its magnitude does not fit in a long long, so negating it before
    // printing would overflow.
    const std::pair<long long, const char*> cases[] = {
        {0, "0"}, {7, "7"}, {-992, "-992"}, {32767, "32767"}, {-32768, "-32768"},
        {INT64_MIN, "-9223372036854775808"}, {INT64_MAX, "9223372036854775807"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(IntToStr(value).Str(), text) << value;
}

}  // namespace
