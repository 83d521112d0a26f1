// SPDX-License-Identifier: MIT
// A file reads the same under a locale whose decimal separator is a comma.
#include <clocale>
#include <locale>

#include <gtest/gtest.h>

#include "korvid2.h"
#include "korvid2/fire.h"
#include "korvid2/reader.h"
#include "support/test_support.h"

namespace korvid2 {
namespace {

// Reads one network text under the current locale and again under a comma-decimal one, and expects
// identical weights and outputs. CommaLocale switches the C and C++ locales for the whole process
// while it lives, so the expected values must be computed before it is made.
const char* const kScaledNetwork =
    "KORVID2-DEF 1\ninputs 2\ninput_scaling minmax -1 1  0.5 12.25  -3.75 4.125\n"
    "layer 3 tanh\n weights 0.125 -1.5 2.25e-1  0.75 1.0e1 -0.5\n biases 0.5 -0.25 1.5\n"
    "layer 1 linear\n weights 0.3 0.6 -0.9\n biases 0.05\n"
    "output_scaling standard 2.5 0.75\nend\n";

// Sets a comma-decimal locale, C and C++ alike, and puts back the old one.
class CommaLocale {
public:
    // The C locale's name is copied into a string, because later setlocale calls may overwrite
    // what the pointer shows.
    CommaLocale() : old_cpp_(std::locale()), old_c_(std::setlocale(LC_ALL, nullptr)) {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "de_DE"}) {
            if (std::setlocale(LC_ALL, name) == nullptr) continue;
            // A locale may be installed under the name and still use another separator, so the
            // separator itself is checked.
            if (std::localeconv()->decimal_point[0] != ',') continue;
            try {
                // std::locale throws when the C++ library does not know the name; the next name is
                // then tried.
                std::locale::global(std::locale(name));
            } catch (const std::runtime_error&) {
                continue;
            }
            name_ = name;
            return;
        }
        // A name tried above may have left its C locale set. name_ stays empty, which tells the
        // test to skip.
        std::setlocale(LC_ALL, old_c_.c_str());
    }
    ~CommaLocale() {
        // Setting a named C++ locale also sets the C one, so the C locale is put back last.
        std::locale::global(old_cpp_);
        std::setlocale(LC_ALL, old_c_.c_str());
    }
    const std::string& Name() const { return name_; }

private:
    std::locale old_cpp_;
    std::string old_c_;
    std::string name_;
};

std::vector<double> FireOnce(const ReadResult& read) {
    std::vector<double> in = {3.5, -1.25}, out(1);
    EXPECT_TRUE(Fire(read.Value(), in, out));
    return out;
}

TEST(Locale, CommaDecimalLocaleReadsTheSame) {
    const ReadResult in_c = ReadNetwork(kScaledNetwork);
    ASSERT_TRUE(in_c.Ok()) << in_c.Error().message;
    const std::vector<double> expected = FireOnce(in_c);

    const CommaLocale comma;
    if (comma.Name().empty()) GTEST_SKIP() << "no comma-decimal locale installed (scripts/deps.sh generates de_DE.UTF-8)";
    const ReadResult in_comma = ReadNetwork(kScaledNetwork);
    ASSERT_TRUE(in_comma.Ok()) << in_comma.Error().message;
    EXPECT_EQ(in_comma.Value().layers[0].weights, in_c.Value().layers[0].weights);
    // Compared exactly, without a tolerance: the same weights must give the same result.
    EXPECT_EQ(FireOnce(in_comma), expected);
    // And a comma is no decimal separator in a file, whatever the locale.
    const ReadResult with_comma = ReadNetwork("KORVID2-DEF 1\ninputs 1\nlayer 1 linear\n weights 0,5\n biases 0\nend\n");
    ASSERT_FALSE(with_comma.Ok());
    EXPECT_EQ(with_comma.Error().code, KORVID2_E_NOT_A_NUMBER);
}

}  // namespace
}  // namespace korvid2
