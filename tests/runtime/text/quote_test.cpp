// SPDX-License-Identifier: MIT
// Words quoted for messages: printable, whole characters, cut at 40 bytes.
#include <gtest/gtest.h>

#include <string>

#include "korvid2/quote.h"

namespace korvid2 {
namespace {

TEST(Quote, ShowsControlAndStrayBytesEscapedAndCharactersWhole) {
    struct Case {
        std::string text;
        std::string printable;
    };
    for (const Case& c : {
             Case{"plain c:\\dos\\name.def", "plain c:\\dos\\name.def"},
             Case{"tab\tnewline\nescape\x1B[2J", "tab\\x09newline\\x0Aescape\\x1B[2J"},
             Case{std::string("nul\0end", 7), "nul\\x00end"},
             Case{"del\x7F", "del\\x7F"},
             Case{"C1 \xC2\x9B", "C1 \\xC2\\x9B"},
             Case{"stray \xF6 and cut \xE2\x82", "stray \\xF6 and cut \\xE2\\x82"},
             Case{"overlong \xC0\xAF", "overlong \\xC0\\xAF"},
             Case{"\xC3\xB6, \xE2\x82\xAC, \xF0\x9F\x98\x80", "\xC3\xB6, \xE2\x82\xAC, \xF0\x9F\x98\x80"},
         }) {
        SCOPED_TRACE(c.printable);
        EXPECT_EQ(Printable(c.text), c.printable);
        if (c.text.size() <= 40) {
            EXPECT_EQ(Quote(c.text), "\"" + c.printable + "\"");
        }
    }
}

TEST(Quote, CutsLongWordsBetweenCharacters) {
    const std::string forty(40, 'a');
    EXPECT_EQ(Quote(forty), "\"" + forty + "\"");
    EXPECT_EQ(Quote(forty + "b"), "\"" + forty + "...\"");
    // A two-byte character that would end at byte 41 is left out whole.
    EXPECT_EQ(Quote(std::string(39, 'a') + "\xC3\xB6"), "\"" + std::string(39, 'a') + "...\"");
    // Escaped bytes count as the one byte they stand for.
    EXPECT_EQ(Quote(std::string(39, 'a') + "\x01\x02"), "\"" + std::string(39, 'a') + "\\x01...\"");
}

}  // namespace
}  // namespace korvid2
