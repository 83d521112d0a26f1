// SPDX-License-Identifier: MIT
// The fast exp, tanh and logistic against the C library in extended
// precision over their whole range, the special values FIRENET relies on
// (NaN must come through, so that an overflow is reported), and the same
// bits from every build and every vector width of their source.
#include <math.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fast_math.h"

namespace korvid2::detail {
namespace {
// The functions' source, built here for this file's (baseline) target at
// every width.
#include "fast_math_rows.inc"
}  // namespace

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

// For x = -750 the inner e^750 is about 1e325, too large for a double but well within extended
// precision, so the quotient stays meaningful down to where a double result rounds to 0.
long double LogisticReference(long double x) { return 1.0L / (1.0L + ::expl(-x)); }

// One row per function under test. With small at 0 the absolute comparison is never taken, because
// no magnitude is below 0, and every finite result is judged in units of the last place.
struct Function {
    const char* name;
    ArrayFunction fast;
    long double (*reference)(long double);
    double max_ulp;
    double low, high;        // where uniform samples are drawn
    double small;            // exact results below this in magnitude are compared
    double small_error;      // in absolute terms, to within this
};

const Function kFunctions[] = {
    // Subnormal results: within one unit of the smallest subnormal.
    {"exp", &ExpInPlace, [](long double x) { return ::expl(x); }, kExpMaxUlp, -746.0, 710.0,
     std::numeric_limits<double>::min(), kTiny},
    {"tanh", &TanhInPlace, [](long double x) { return ::tanhl(x); }, kTanhMaxUlp, -25.0, 25.0, 0.0, 0.0},
    {"logistic", &LogisticInPlace, &LogisticReference, kLogisticMaxUlp, -750.0, 750.0,
     std::numeric_limits<double>::min(), kTiny},
};

// googletest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const Function& f, std::ostream* os) { *os << f.name; }

// Units in the last place of the double nearest `exact`.
long double UlpOf(long double exact) {
    const double nearest = std::fabs(static_cast<double>(exact));
    // Subnormals are evenly spaced, so the smallest one is the unit for all of them and for a
    // result that rounds to 0. This also keeps the later division by the unit away from 0.
    if (nearest == 0.0 || nearest < std::numeric_limits<double>::min()) return kTiny;
    int exponent = 0;
    std::frexp(nearest, &exponent);
    // frexp gives a fraction in [0.5, 1), so 1.0 has exponent 1 and its unit is 2^(1 - 53) =
    // 2^-52, the gap between 1.0 and the next double.
    return std::ldexp(1.0L, exponent - 53);
}

// Inputs over the whole range: uniform in [low, high], and magnitudes
// spread evenly over every binary exponent, both signs.
std::vector<double> Inputs(const Function& f) {
    std::mt19937_64 random(std::hash<std::string>{}(f.name));
    std::uniform_real_distribution<double> uniform(f.low, f.high);
    std::uniform_real_distribution<double> exponent(-1074.0, std::log2(std::max(-f.low, f.high)));
    std::vector<double> x;
    for (int i = 0; i < 200000; ++i) x.push_back(uniform(random));
    for (int i = 0; i < 200000; ++i) x.push_back((i % 2 ? -1.0 : 1.0) * std::exp2(exponent(random)));
    // Around the thresholds the functions' source switches at.
    for (const double edge : {709.782712893384, 710.0, -708.3964185322641, -745.1332191019411, -746.0, 19.0615474653985,
                              20.0, 0x1p-27, 0.34657359027997264, 0.0}) {
        double v = edge;
        for (int step = 0; step < 64; ++step) {
            x.push_back(v);
            x.push_back(-v);
            v = std::nextafter(v, kInf);
        }
    }
    return x;
}

class FastMath : public ::testing::TestWithParam<Function> {};

// Each input takes one of three paths: results infinite as doubles must match exactly, results
// below f.small are held to an absolute error, and the rest feed the worst error in ulps, which is
// checked once after the loop.
TEST_P(FastMath, IsWithinItsBoundOfTheExtendedPrecisionResultEverywhere) {
    const Function& f = GetParam();
    const std::vector<double> x = Inputs(f);
    std::vector<double> y = x;
    f.fast(y.data(), y.size());
    long double worst = 0.0L;
    double worst_at = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const long double exact = f.reference(x[i]);
        // The cast comes first because e^710 is finite in extended precision and becomes infinite
        // only as a double.
        if (!std::isfinite(static_cast<double>(exact))) {  // beyond the doubles: infinite
            ASSERT_EQ(y[i], static_cast<double>(exact)) << f.name << "(" << x[i] << ")";
            continue;
        }
        // Must come before the error is used: a NaN error would fail the ulps > worst comparison
        // and so pass unnoticed.
        ASSERT_TRUE(std::isfinite(y[i])) << f.name << "(" << x[i] << ") = " << y[i];
        const long double error = std::fabs(static_cast<long double>(y[i]) - exact);
        if (std::fabs(exact) < f.small) {
            ASSERT_LE(error, static_cast<long double>(f.small_error)) << f.name << "(" << x[i] << ") = " << y[i];
            continue;
        }
        // The error is measured from the unrounded exact value, so even a correctly rounded result
        // can show up to half a unit.
        const long double ulps = error / UlpOf(exact);
        if (ulps > worst) {
            worst = ulps;
            worst_at = x[i];
        }
    }
    // Goes into googletest's XML or JSON report, so the measured error is kept for passing runs
    // too.
    RecordProperty("max_ulp", std::to_string(static_cast<double>(worst)));
    EXPECT_LE(static_cast<double>(worst), f.max_ulp) << f.name << ", worst at " << worst_at;
    std::cout << f.name << ": largest error " << static_cast<double>(worst) << " ulp at " << worst_at << "\n";
}

// The row's name becomes the test's suffix, so it may hold only letters, digits and underscores
// and must be unique in the table.
INSTANTIATE_TEST_SUITE_P(Functions, FastMath, ::testing::ValuesIn(kFunctions),
                         [](const ::testing::TestParamInfo<Function>& info) { return info.param.name; });

struct Special {
    ArrayFunction function;
    const char* name;
    double x;
    double expected;  // NaN: any NaN
};

TEST(FastMath, SpecialValuesAreTheCLibrarys) {
    const Special cases[] = {
        {&ExpInPlace, "exp", 0.0, 1.0},           {&ExpInPlace, "exp", -0.0, 1.0},
        {&ExpInPlace, "exp", kInf, kInf},         {&ExpInPlace, "exp", -kInf, 0.0},
        {&ExpInPlace, "exp", kNaN, kNaN},         {&ExpInPlace, "exp", -kNaN, kNaN},
        {&ExpInPlace, "exp", 710.0, kInf},        {&ExpInPlace, "exp", 1e300, kInf},
        {&ExpInPlace, "exp", -746.0, 0.0},        {&ExpInPlace, "exp", -1e300, 0.0},
        {&ExpInPlace, "exp", -1000.0, 0.0},       {&ExpInPlace, "exp", kTiny, 1.0},
        {&TanhInPlace, "tanh", 0.0, 0.0},         {&TanhInPlace, "tanh", -0.0, -0.0},
        {&TanhInPlace, "tanh", kTiny, kTiny},     {&TanhInPlace, "tanh", -kTiny, -kTiny},
        {&TanhInPlace, "tanh", kInf, 1.0},        {&TanhInPlace, "tanh", -kInf, -1.0},
        {&TanhInPlace, "tanh", 1e300, 1.0},       {&TanhInPlace, "tanh", -20.5, -1.0},
        {&TanhInPlace, "tanh", kNaN, kNaN},       {&TanhInPlace, "tanh", -kNaN, kNaN},
        {&LogisticInPlace, "logistic", 0.0, 0.5}, {&LogisticInPlace, "logistic", kInf, 1.0},
        {&LogisticInPlace, "logistic", -kInf, 0.0}, {&LogisticInPlace, "logistic", kNaN, kNaN},
        {&LogisticInPlace, "logistic", -800.0, 0.0}, {&LogisticInPlace, "logistic", 40.0, 1.0},
    };
    for (const Special& c : cases) {
        double value = c.x;
        c.function(&value, 1);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(value)) << c.name << "(" << c.x << ") = " << value;
        } else {
            EXPECT_EQ(value, c.expected) << c.name << "(" << c.x << ")";
            EXPECT_EQ(std::signbit(value), std::signbit(c.expected)) << c.name << "(" << c.x << ")";
        }
    }
}

// A mix of ordinary, extreme and special inputs, in arrays of every length
// up to a few vectors, so that partial vectors are covered too.
std::vector<double> MixedInputs() {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> wide(-800.0, 800.0);
    std::uniform_real_distribution<double> narrow(-3.0, 3.0);
    std::vector<double> x{0.0, -0.0, kInf, -kInf, kNaN, kTiny, -kTiny, 1e-20, 709.9, -745.5, 19.5, -20.5};
    for (int i = 0; i < 3000; ++i) x.push_back(i % 2 ? wide(random) : narrow(random));
    return x;
}

// All NaNs count as equal whatever their sign or payload. Everything else is compared by bytes,
// which tells -0 from +0 where == would not.
bool SameBits(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

TEST(FastMath, EveryBuildAndEveryWidthGivesTheSameBits) {
    const std::vector<double> x = MixedInputs();
    const FastMathBuild& baseline = FastMathBuilds().front();
    struct Variant {
        std::string name;
        ArrayFunction exp, tanh, logistic;
    };
    std::vector<Variant> variants{
        {"source at width 2", &ExpOfWidth<2>, &TanhOfWidth<2>, &LogisticOfWidth<2>},
        {"source at width 4", &ExpOfWidth<4>, &TanhOfWidth<4>, &LogisticOfWidth<4>},
        {"source at width 8", &ExpOfWidth<8>, &TanhOfWidth<8>, &LogisticOfWidth<8>},
    };
    for (const FastMathBuild& build : FastMathBuilds()) {
        if (build.supported()) variants.push_back({std::string("build ") + build.name, build.exp, build.tanh, build.logistic});
    }
    for (const Variant& v : variants) {
        for (std::size_t length : {std::size_t{1}, std::size_t{3}, std::size_t{9}, std::size_t{17}, x.size()}) {
            for (const auto& [mine, theirs] : {std::pair{v.exp, baseline.exp}, std::pair{v.tanh, baseline.tanh},
                                               std::pair{v.logistic, baseline.logistic}}) {
                std::vector<double> a(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(length));
                std::vector<double> b = a;
                mine(a.data(), a.size());
                theirs(b.data(), b.size());
                for (std::size_t i = 0; i < length; ++i) {
                    ASSERT_TRUE(SameBits(a[i], b[i])) << v.name << ", length " << length << ", x = " << x[i];
                }
            }
        }
    }
}

}  // namespace
}  // namespace korvid2::detail
