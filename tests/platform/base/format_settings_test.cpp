// SPDX-License-Identifier: MIT
#include "platform/format_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "probe.h"
#include "separator_guard.h"

namespace {

TEST(DecimalSeparator, AcceptsOnlyCharactersThatCannotBePartOfANumber) {
    // The separator is state shared by the whole process, so the guard puts the old one back even
    // when an expectation fails.
    SeparatorGuard start('.');
    // '\xC2' is the first byte of a two-byte UTF-8 character, which a single char cannot hold
    // whole.
    const std::pair<char, bool> cases[] = {{',', true}, {'.', true}, {'\'', true}, {'5', false}, {'-', false},
                                           {'+', false}, {'e', false}, {'E', false}, {' ', false}, {'\t', false},
                                           {'\0', false}, {'\xC2', false}};
    for (const auto& [c, accepted] : cases) {
        // Resetting before each case shows that a refused character leaves '.' in place, not the
        // character accepted in an earlier case.
        SetDecimalSeparator('.');
        EXPECT_EQ(SetDecimalSeparator(c), accepted) << static_cast<int>(c);
        EXPECT_EQ(DecimalSeparator(), accepted ? c : '.') << static_cast<int>(c);
    }
}

TEST(InitFormatSettings, TakesTheSeparatorFromTheLocale) {
    struct Case {
        const char* environment;
        const char* separator;
    };
    // With both LANG and LC_ALL set, LC_ALL must win, and with no variable at all the separator is
    // a point.
    const Case cases[] = {
        {"LC_ALL=C", ".\n"},
        {"LC_ALL=de_DE.UTF-8", ",\n"},
        {"LC_ALL=en_US.UTF-8", ".\n"},
        {"LC_NUMERIC=de_DE.UTF-8", ",\n"},
        {"LANG=de_DE.UTF-8", ",\n"},
        {"LANG=de_DE.UTF-8 LC_ALL=C", ".\n"},
        {"LANG=fr_FR.UTF-8", ",\n"},
        {"", ".\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(RunProbe(c.environment, ProbePath(), "separator"), c.separator) << c.environment;
}

}  // namespace
