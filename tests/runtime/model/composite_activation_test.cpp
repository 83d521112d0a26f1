// SPDX-License-Identifier: MIT
// The functions made of the fast ones (SiLU, Mish, tanh-GELU, CELU,
// softplus with beta, tanhshrink, softsign, hard sigmoid and swish, layer
// normalisation) against the C library in extended precision, within the
// bounds composite_activation.h states, and NaN passing through.
#include <math.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/composite_activation.h"

namespace korvid2::detail {
namespace {

// The parameters are doubles that the fast calls and the references share, so a constant's own
// rounding, as in 1/6, cancels out and does not count as error of the function under test.
constexpr double kCeluAlpha = 0.7;
constexpr double kBeta = 1.7;
constexpr double kGeluA = 0.044715;
const double kGeluB = std::sqrt(2.0 / 3.141592653589793);
constexpr double kSlope = 1.0 / 6.0;
// The gap between 1 and the next double; the hard sigmoid, hard swish and layer normalisation
// bounds are multiples of it.
constexpr long double kEpsilon = 0x1p-52L;

// Spacing of the doubles around the exact result, the unit of most bounds. frexp gives a mantissa
// in [0.5, 1), so a 53-bit number steps by 2^(exponent - 53): for 1.0 the exponent is 1 and the
// step 2^-52. Below the smallest normal double, zero included, the spacing stays at the smallest
// subnormal, so the result is never zero and can be divided by.
long double UlpOf(long double exact) {
    const double nearest = std::fabs(static_cast<double>(exact));
    if (nearest < std::numeric_limits<double>::min()) return std::numeric_limits<double>::denorm_min();
    int exponent = 0;
    std::frexp(nearest, &exponent);
    return std::ldexp(1.0L, exponent - 53);
}

long double Logistic(long double x) { return 1.0L / (1.0L + ::expl(-x)); }
// Both branches pass exp a non-positive argument, so it cannot overflow, and log1p keeps the small
// term that 1 + exp(x) would round away for very negative x.
long double Softplus(long double x) { return x > 0 ? x + ::log1pl(::expl(-x)) : ::log1pl(::expl(x)); }
// The argument of tanh in the GELU approximation. The table uses x * Logistic(2u), equal to x * (1
// + tanh(u)) / 2, because that form does not cancel when u is very negative.
long double GeluU(long double x) { return kGeluB * (x + kGeluA * x * x * x); }
long double Unit(long double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// One row of the table below. `fast` overwrites its array, and is a std::function so that lambdas
// can bind extra parameters; the other two are plain pointers, so their lambdas capture nothing
// and use the constants above. Inputs are drawn from [low, high].
struct Function {
    const char* name;
    std::function<void(double*, std::size_t)> fast;
    long double (*reference)(long double);
    // The absolute error allowed at x, whose exact result is `exact`.
    long double (*allowed)(double x, long double exact);
    double low, high;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, and so shows the
// name instead of raw bytes.
void PrintTo(const Function& f, std::ostream* os) { *os << f.name; }

// Most bounds are a few ulps of the result. GELU's and softplus's grow with the argument, since an
// error in an exponent's argument becomes a relative error that many times larger: at x = -2, 2u
// is about -3.76 and GELU is allowed some 26.6 ulps. Tanhshrink subtracts nearly equal numbers
// near zero, so it is measured in ulps of tanh(x). The hard functions can cancel near x = -3, so
// theirs is absolute. SiLU's range stops at -700 because exp(x) turns subnormal near -708.
const Function kFunctions[] = {
    {"silu", SiluInPlace, [](long double x) { return x * Logistic(x); },
     [](double, long double y) { return 3 * UlpOf(y); }, -700.0, 700.0},
    {"mish", MishInPlace, [](long double x) { return x * ::tanhl(Softplus(x)); },
     [](double, long double y) { return 6 * UlpOf(y); }, -700.0, 50.0},
    {"softsign", SoftsignInPlace, [](long double x) { return x / (1 + ::fabsl(x)); },
     [](double, long double y) { return 2 * UlpOf(y); }, -1e6, 1e6},
    {"celu", [](double* v, std::size_t n) { CeluInPlace(v, n, kCeluAlpha); },
     [](long double x) { return x > 0 ? x : kCeluAlpha * ::expm1l(x / kCeluAlpha); },
     [](double, long double y) { return 4 * UlpOf(y); }, -40.0, 10.0},
    {"gelu_tanh", [](double* v, std::size_t n) { GeluTanhInPlace(v, n, kGeluA, kGeluB); },
     [](long double x) { return x * Logistic(2 * GeluU(x)); },
     [](double x, long double y) { return (4 + 6 * ::fabsl(2 * GeluU(x))) * UlpOf(y); }, -20.0, 10.0},
    {"softplus_beta", [](double* v, std::size_t n) { SoftplusBetaInPlace(v, n, kBeta); },
     [](long double x) { return Softplus(kBeta * x) / kBeta; },
     [](double x, long double y) { return (3 + std::fabs(kBeta * x)) * UlpOf(y); }, -300.0, 50.0},
    {"tanhshrink", TanhshrinkInPlace, [](long double x) { return x - ::tanhl(x); },
     [](double x, long double y) { return 3 * UlpOf(::tanhl(x)) + UlpOf(y); }, -25.0, 25.0},
    {"hard_sigmoid", [](double* v, std::size_t n) { HardSigmoidInPlace(v, n, kSlope, 0.5); },
     [](long double x) { return Unit(kSlope * x + 0.5L); },
     [](double x, long double) { return 2 * kEpsilon * (std::fabs(kSlope * x) + 0.5); }, -5.0, 5.0},
    {"hard_swish", [](double* v, std::size_t n) { HardSwishInPlace(v, n, kSlope, 0.5); },
     [](long double x) { return x * Unit(kSlope * x + 0.5L); },
     [](double x, long double) { return 2 * kEpsilon * std::fabs(x) * (std::fabs(kSlope * x) + 1.5); }, -5.0, 5.0},
};

// Uniform in [low, high], and magnitudes spread over the binary exponents
// up to the range's, both signs.
std::vector<double> Inputs(const Function& f) {
    // Seeding from the name gives each function its own draws.
    std::mt19937_64 random(std::hash<std::string>{}(f.name));
    std::uniform_real_distribution<double> uniform(f.low, f.high);
    std::uniform_real_distribution<double> exponent(-60.0, std::log2(std::max(-f.low, f.high)));
    std::vector<double> x;
    for (int i = 0; i < 50000; ++i) x.push_back(uniform(random));
    // Uniform draws almost never come near zero, so these pick the exponent uniformly, from 2^-60
    // up to the larger end of the range; odd turns are negative.
    for (int i = 0; i < 50000; ++i) {
        const double v = std::exp2(exponent(random));
        const bool negative = i % 2 != 0;
        // With a lopsided range one sign can fall outside: for [-20, 10] a magnitude of 15 is kept
        // as -15 and dropped as +15, so the number of inputs varies.
        if ((negative ? -v : v) >= f.low && (negative ? -v : v) <= f.high) x.push_back(negative ? -v : v);
    }
    // The hard functions bend at -3 and 3, where x / 6 + 0.5 reaches 0 and 1.
    for (const double edge : {0.0, -3.0, 3.0, -0.0}) x.push_back(edge);
    return x;
}

class CompositeActivation : public ::testing::TestWithParam<Function> {};

TEST_P(CompositeActivation, IsWithinItsBoundOfTheExtendedPrecisionResult) {
    const Function& f = GetParam();
    const std::vector<double> x = Inputs(f);
    // The fast function works in place, so the inputs stay in x for the reference.
    std::vector<double> y = x;
    f.fast(y.data(), y.size());
    long double worst = 0.0L;  // as a share of what is allowed
    double worst_at = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const long double exact = f.reference(x[i]);
        // This has to come before the comparison below: a NaN error is never greater than `worst`
        // and would go unnoticed.
        ASSERT_TRUE(std::isfinite(y[i])) << f.name << "(" << x[i] << ") = " << y[i];
        const long double allowed = f.allowed(x[i], exact);
        const long double error = ::fabsl(static_cast<long double>(y[i]) - exact);
        // A share of the bound means nothing here: for hard swish at 0 the bound is itself 0.
        // Results such as hard sigmoid's at -4 must instead be within one smallest subnormal of
        // zero.
        if (exact == 0) {
            ASSERT_LE(error, UlpOf(0)) << f.name << "(" << x[i] << ")";
            continue;
        }
        if (error / allowed > worst) {
            worst = error / allowed;
            worst_at = x[i];
        }
    }
    // EXPECT rather than ASSERT, so the line with the largest error is printed on failure too.
    EXPECT_LE(static_cast<double>(worst), 1.0) << f.name << ", worst at " << worst_at;
    std::cout << f.name << ": largest error " << static_cast<double>(worst) << " of its bound, at " << worst_at << "\n";
}

TEST_P(CompositeActivation, NanPassesThrough) {
    const Function& f = GetParam();
    std::vector<double> y(300, std::numeric_limits<double>::quiet_NaN());
    y[0] = 0.5;  // runs that mix numbers and NaN, across the scratch's chunks
    f.fast(y.data(), y.size());
    // The one number must stay a number although its neighbours are NaN.
    EXPECT_FALSE(std::isnan(y[0])) << f.name;
    for (std::size_t i = 1; i < y.size(); ++i) ASSERT_TRUE(std::isnan(y[i])) << f.name << " at " << i;
}

// The names become test suffixes, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Functions, CompositeActivation, ::testing::ValuesIn(kFunctions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LayerNorm, IsWithinItsBoundOfTheExtendedPrecisionResult) {
    std::mt19937_64 random(5);
    std::normal_distribution<double> normal;
    // With offset 100 and a spread of 0.5 the mean is some 200 deviations from zero, so
    // subtracting it loses digits; offset 0 has little such loss.
    for (const double offset : {0.0, 100.0}) {
        for (const std::size_t n : {1u, 2u, 5u, 64u, 300u}) {
            std::vector<double> x(n);
            for (double& v : x) v = offset + 0.5 * normal(random);
            std::vector<double> y = x;
            LayerNormInPlace(y.data(), n, 0x1p-16);
            // The reference sums in extended precision and divides by n, not n - 1. With n = 1 the
            // squares are 0 and sd is 2^-8, from the added 2^-16 alone, so nothing divides by
            // zero.
            long double mean = 0, squares = 0;
            for (const double v : x) mean += v;
            mean /= n;
            for (const double v : x) squares += (v - mean) * (v - mean);
            const long double sd = ::sqrtl(squares / n + 0x1p-16L);
            for (std::size_t i = 0; i < n; ++i) {
                const long double exact = (x[i] - mean) / sd;
                // The bound grows with the number of terms summed and with |mean| / sd, the error
                // that rounding the mean carries into each result.
                const long double allowed = kEpsilon * (n + 4) * (::fabsl(exact) + ::fabsl(mean) / sd);
                ASSERT_LE(::fabsl(y[i] - exact), allowed) << "n " << n << ", offset " << offset << ", value " << i;
            }
        }
    }
}

}  // namespace
}  // namespace korvid2::detail
