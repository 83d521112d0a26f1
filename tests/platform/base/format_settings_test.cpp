#include "platform/format_settings.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "separator_guard.h"

namespace {

TEST(DecimalSeparator, AcceptsOnlyCharactersThatCannotBePartOfANumber) {
    SeparatorGuard start('.');
    const std::pair<char, bool> cases[] = {{',', true}, {'.', true}, {'\'', true}, {'5', false}, {'-', false},
                                           {'+', false}, {'e', false}, {'E', false}, {' ', false}, {'\t', false},
                                           {'\0', false}, {'\xC2', false}};
    for (const auto& [c, accepted] : cases) {
        SetDecimalSeparator('.');
        EXPECT_EQ(SetDecimalSeparator(c), accepted) << static_cast<int>(c);
        EXPECT_EQ(DecimalSeparator(), accepted ? c : '.') << static_cast<int>(c);
    }
}

// Runs the helper with only the given locale variables set; returns what it printed.
std::string SeparatorUnder(const std::string& assignments) {
    const std::string command = "env -u LC_ALL -u LC_NUMERIC -u LANG -u LANGUAGE " + assignments + " " +
                                PRINT_DECIMAL_SEPARATOR + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "popen failed";
    std::array<char, 64> buffer{};
    std::string out;
    while (std::fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
    const int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "helper failed: " + out;
    return out;
}

TEST(InitFormatSettings, TakesTheSeparatorFromTheLocale) {
    struct Case {
        const char* environment;
        const char* separator;
    };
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
    for (const Case& c : cases) EXPECT_EQ(SeparatorUnder(c.environment), c.separator) << c.environment;
}

}  // namespace
