// SPDX-License-Identifier: MIT
// The fast exp, tanh, logistic, ELU, SELU, softplus, GELU and log-softmax
// against the C library in extended precision over their whole range, the
// special values FIRENET relies on (NaN must come through, so that an
// overflow is reported), and the same bits from every build and every
// vector width of their source.
#include <math.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernels/fast_math.h"

namespace korvid2::detail {
namespace {
// The functions' source, built here for this file's (baseline) target at
// every width.
#include "kernels/fast_math_rows.inc"
}  // namespace

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();

long double LogisticReference(long double x) { return 1.0L / (1.0L + ::expl(-x)); }

// ELU with an alpha whose products round, SELU with its usual constants.
constexpr double kEluAlpha = 1.3;
constexpr double kSeluAlpha = 1.6732632423543772;
constexpr double kSeluGamma = 1.0507009873554805;

void Elu(double* values, std::size_t count) { EluInPlace(values, count, kEluAlpha); }
void Selu(double* values, std::size_t count) { SeluInPlace(values, count, kSeluAlpha, kSeluGamma); }

long double EluReference(long double x) { return x < 0 ? kEluAlpha * ::expm1l(x) : x; }
long double SeluReference(long double x) {
    return x <= 0 ? kSeluGamma * (kSeluAlpha * ::expm1l(x)) : kSeluGamma * x;
}
long double SoftplusReference(long double x) { return x > 0 ? x + ::log1pl(::expl(-x)) : ::log1pl(::expl(x)); }
long double GeluReference(long double x) { return 0.5L * x * ::erfcl(-x / ::sqrtl(2.0L)); }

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
    // Subnormal results in units of the smallest subnormal (their ulp).
    {"elu", &Elu, &EluReference, kEluMaxUlp, -45.0, 5.0, 0.0, 0.0},
    {"selu", &Selu, &SeluReference, kSeluMaxUlp, -45.0, 5.0, 0.0, 0.0},
    {"softplus", &SoftplusInPlace, &SoftplusReference, kSoftplusMaxUlp, -750.0, 50.0, 0.0, 0.0},
    {"gelu", &GeluInPlace, &GeluReference, kGeluMaxUlp, -40.0, 10.0, 0.0, 0.0},
};

void PrintTo(const Function& f, std::ostream* os) { *os << f.name; }

// Units in the last place of the double nearest `exact`.
long double UlpOf(long double exact) {
    const double nearest = std::fabs(static_cast<double>(exact));
    if (nearest == 0.0 || nearest < std::numeric_limits<double>::min()) return kTiny;
    int exponent = 0;
    std::frexp(nearest, &exponent);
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
                              20.0, 0x1p-27, 0.6, 0.34657359027997264, 0.0, 0.5, 40.0, 38.5, 37.5, 60.0,
                              0.881373587019543}) {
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

TEST_P(FastMath, IsWithinItsBoundOfTheExtendedPrecisionResultEverywhere) {
    const Function& f = GetParam();
    const std::vector<double> x = Inputs(f);
    std::vector<double> y = x;
    f.fast(y.data(), y.size());
    long double worst = 0.0L;
    double worst_at = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const long double exact = f.reference(x[i]);
        if (!std::isfinite(static_cast<double>(exact))) {  // beyond the doubles: infinite
            ASSERT_EQ(y[i], static_cast<double>(exact)) << f.name << "(" << x[i] << ")";
            continue;
        }
        ASSERT_TRUE(std::isfinite(y[i])) << f.name << "(" << x[i] << ") = " << y[i];
        const long double error = std::fabs(static_cast<long double>(y[i]) - exact);
        if (std::fabs(exact) < f.small) {
            ASSERT_LE(error, static_cast<long double>(f.small_error)) << f.name << "(" << x[i] << ") = " << y[i];
            continue;
        }
        const long double ulps = error / UlpOf(exact);
        if (ulps > worst) {
            worst = ulps;
            worst_at = x[i];
        }
    }
    RecordProperty("max_ulp", std::to_string(static_cast<double>(worst)));
    EXPECT_LE(static_cast<double>(worst), f.max_ulp) << f.name << ", worst at " << worst_at;
    std::cout << f.name << ": largest error " << static_cast<double>(worst) << " ulp at " << worst_at << "\n";
}

INSTANTIATE_TEST_SUITE_P(Functions, FastMath, ::testing::ValuesIn(kFunctions),
                         [](const ::testing::TestParamInfo<Function>& info) { return info.param.name; });

bool SameBits(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

// Log-softmax over layers of several sizes and spreads: its error is
// absolute (the result is 0 at the largest value), within
// kLogSoftmaxUlpsOfTerms units of 2^-53 of |x - max| + log(sum) plus
// kLogSoftmaxUlpsPerValue for each value summed.
struct Layer {
    const char* name;
    std::size_t count;
    double low, high;
};

TEST(FastMath, LogSoftmaxIsWithinItsBoundOfTheExtendedPrecisionResult) {
    const Layer layers[] = {{"one value", 1, -5.0, 5.0},         {"two close", 2, -1.0, 1.0},
                            {"narrow", 300, -3.0, 3.0},          {"wide", 1000, -700.0, 700.0},
                            {"far from 0", 64, 1e5, 1e5 + 20.0}, {"very wide", 50, -1e300, 1e300},
                            {"many equal-ish", 4096, -0.5, 0.5}};
    std::mt19937_64 random(11);
    double worst = 0.0;
    for (const Layer& layer : layers) {
        std::uniform_real_distribution<double> draw(layer.low, layer.high);
        std::vector<double> x(layer.count);
        for (double& v : x) v = draw(random);
        std::vector<double> y = x;
        LogSoftmaxInPlace(y.data(), y.size());
        const long double largest = *std::max_element(x.begin(), x.end());
        long double sum = 0.0L;
        for (const double v : x) sum += ::expl(v - largest);
        const long double log_sum = ::logl(sum);
        for (std::size_t i = 0; i < x.size(); ++i) {
            const long double exact = (x[i] - largest) - log_sum;
            const long double unit = std::ldexp(1.0L, -53);
            const long double allowed = unit * (kLogSoftmaxUlpsOfTerms * (std::fabs(x[i] - largest) + log_sum) +
                                                kLogSoftmaxUlpsPerValue * static_cast<long double>(layer.count));
            const long double error = std::fabs(static_cast<long double>(y[i]) - exact);
            ASSERT_LE(error, allowed) << layer.name << ", x = " << x[i] << ", got " << y[i];
            worst = std::max(worst, static_cast<double>(error / allowed));
        }
    }
    std::cout << "log-softmax: largest error " << worst << " of its bound\n";
}

TEST(FastMath, LogSoftmaxPassesNonFiniteValuesOn) {
    struct Case {
        std::vector<double> x;
        std::vector<double> expected;  // NaN: any NaN
    };
    const double log2 = 0x1.62e42fefa39efp-1;
    const Case cases[] = {
        {{1.0, kInf, 2.0}, {kNaN, kNaN, kNaN}},
        {{1.0, kNaN, 2.0}, {kNaN, kNaN, kNaN}},
        {{-kInf, 3.0, 3.0}, {-kInf, -log2, -log2}},
        {{-kInf, -kInf}, {kNaN, kNaN}},
        {{}, {}},
        // A largest value of -0: -0 - -0 - log(1) = +0.
        {{-0.0, -1000.0}, {0.0, -1000.0}},
    };
    for (const Case& c : cases) {
        std::vector<double> y = c.x;
        LogSoftmaxInPlace(y.data(), y.size());
        for (std::size_t i = 0; i < y.size(); ++i) {
            if (std::isnan(c.expected[i])) {
                EXPECT_TRUE(std::isnan(y[i])) << i << ": " << y[i];
            } else {
                EXPECT_EQ(y[i], c.expected[i]) << i;
                EXPECT_EQ(std::signbit(y[i]), std::signbit(c.expected[i])) << i;
            }
        }
    }
}

TEST(FastMath, LargestOfIsWhatMaxElementFinds) {
    std::mt19937_64 random(5);
    const double pool[] = {0.0, -0.0, 1.0, -1.0, 2.5, kNaN, kInf, -kInf, -7.0, 1e300};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pool) - 1);
    for (std::size_t length = 1; length <= 40; ++length) {
        for (int trial = 0; trial < 50; ++trial) {
            std::vector<double> x(length);
            for (double& v : x) v = pool[pick(random)];
            const double expected = *std::max_element(x.begin(), x.end());
            ASSERT_TRUE(SameBits(LargestOf(x.data(), x.size()), expected)) << "length " << length;
            if (!std::isnan(expected)) {
                ASSERT_EQ(std::signbit(LargestOf(x.data(), x.size())), std::signbit(expected));
            }
        }
    }
}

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
        {&Elu, "elu", 0.0, 0.0},                  {&Elu, "elu", -0.0, -0.0},
        {&Elu, "elu", kInf, kInf},                {&Elu, "elu", -kInf, -kEluAlpha},
        {&Elu, "elu", -1e300, -kEluAlpha},        {&Elu, "elu", kNaN, kNaN},
        {&Elu, "elu", -kNaN, kNaN},               {&Elu, "elu", -kTiny, -kTiny},
        {&Selu, "selu", -0.0, -0.0},              {&Selu, "selu", kInf, kInf},
        {&Selu, "selu", -kInf, kSeluGamma * (kSeluAlpha * -1.0)}, {&Selu, "selu", kNaN, kNaN},
        {&SoftplusInPlace, "softplus", 0.0, 0x1.62e42fefa39efp-1}, {&SoftplusInPlace, "softplus", -0.0, 0x1.62e42fefa39efp-1},
        {&SoftplusInPlace, "softplus", kInf, kInf}, {&SoftplusInPlace, "softplus", -kInf, 0.0},
        {&SoftplusInPlace, "softplus", 1e300, 1e300}, {&SoftplusInPlace, "softplus", -1000.0, 0.0},
        {&SoftplusInPlace, "softplus", kNaN, kNaN}, {&SoftplusInPlace, "softplus", -kNaN, kNaN},
        {&GeluInPlace, "gelu", 0.0, 0.0},         {&GeluInPlace, "gelu", -0.0, -0.0},
        {&GeluInPlace, "gelu", kInf, kInf},       {&GeluInPlace, "gelu", 1e300, 1e300},
        {&GeluInPlace, "gelu", -1e300, -0.0},     {&GeluInPlace, "gelu", -50.0, -0.0},
        // x / 2 (1 + erf(x / sqrt 2)) at -inf is -inf * 0: NaN, so that an
        // overflow to -inf before GELU is still reported.
        {&GeluInPlace, "gelu", -kInf, kNaN},      {&GeluInPlace, "gelu", kNaN, kNaN},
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
    std::uniform_real_distribution<double> middle(-45.0, 45.0);
    std::vector<double> x{0.0, -0.0, kInf, -kInf, kNaN, kTiny, -kTiny, 1e-20, 709.9, -745.5, 19.5, -20.5, 0.5, -40.5};
    for (int i = 0; i < 3000; ++i) x.push_back(i % 3 == 0 ? wide(random) : i % 3 == 1 ? narrow(random) : middle(random));
    return x;
}


using Apply = std::function<void(double*, std::size_t)>;

// The functions of one build in a fixed order, the parameters of ELU and
// SELU bound as in the tables above.
std::vector<Apply> Functions(const FastMathBuild& b) {
    return {b.exp, b.tanh, b.logistic, [f = b.elu](double* v, std::size_t n) { f(v, n, kEluAlpha); },
            [f = b.selu](double* v, std::size_t n) { f(v, n, kSeluAlpha, kSeluGamma); }, b.softplus, b.gelu};
}

template <int W>
std::vector<Apply> FunctionsAtWidth() {
    return {&ExpOfWidth<W>, &TanhOfWidth<W>, &LogisticOfWidth<W>,
            [](double* v, std::size_t n) { EluOfWidth<W>(v, n, kEluAlpha); },
            [](double* v, std::size_t n) { SeluOfWidth<W>(v, n, kSeluAlpha, kSeluGamma); }, &SoftplusOfWidth<W>,
            &GeluOfWidth<W>};
}

TEST(FastMath, EveryBuildAndEveryWidthGivesTheSameBits) {
    const std::vector<double> x = MixedInputs();
    const std::vector<Apply> baseline = Functions(FastMathBuilds().front());
    std::vector<std::pair<std::string, std::vector<Apply>>> variants{
        {"source at width 2", FunctionsAtWidth<2>()},
        {"source at width 4", FunctionsAtWidth<4>()},
        {"source at width 8", FunctionsAtWidth<8>()},
    };
    for (const FastMathBuild& build : FastMathBuilds()) {
        if (build.supported()) variants.push_back({std::string("build ") + build.name, Functions(build)});
    }
    for (const auto& [name, functions] : variants) {
        ASSERT_EQ(functions.size(), baseline.size());
        for (std::size_t length : {std::size_t{1}, std::size_t{3}, std::size_t{9}, std::size_t{17}, x.size()}) {
            for (std::size_t f = 0; f < functions.size(); ++f) {
                std::vector<double> a(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(length));
                std::vector<double> b = a;
                functions[f](a.data(), a.size());
                baseline[f](b.data(), b.size());
                for (std::size_t i = 0; i < length; ++i) {
                    ASSERT_TRUE(SameBits(a[i], b[i])) << name << ", function " << f << ", length " << length
                                                      << ", x = " << x[i];
                }
            }
        }
    }
}

// A vector of tanh's inputs computes only the form its lanes need, so a
// lane's result must not depend on which forms its neighbours take: every
// arrangement of eight lanes on either side of the switch at 0.6 (and of
// NaN, which takes the larger form), each lane against the value alone,
// in every build.
TEST(FastMath, TanhOfALaneDoesNotDependOnItsNeighbours) {
    const double kSmallSide[] = {0.3, -0.59999999999999998, 1e-3};
    const double kLargeSide[] = {0.6, -2.5, kNaN};
    std::vector<std::pair<std::string, ArrayFunction>> forms{{"source at width 8", &TanhOfWidth<8>}};
    for (const FastMathBuild& build : FastMathBuilds()) {
        if (build.supported()) forms.push_back({std::string("build ") + build.name, build.tanh});
    }
    for (const auto& [name, tanh] : forms) {
        for (unsigned pattern = 0; pattern < 256; ++pattern) {
            double x[8];
            for (unsigned lane = 0; lane < 8; ++lane) {
                x[lane] = (pattern >> lane) & 1 ? kLargeSide[(pattern + lane) % 3] : kSmallSide[(pattern + lane) % 3];
            }
            double y[8];
            std::memcpy(y, x, sizeof y);
            tanh(y, 8);
            for (unsigned lane = 0; lane < 8; ++lane) {
                double alone = x[lane];
                tanh(&alone, 1);
                ASSERT_TRUE(SameBits(y[lane], alone)) << name << ", pattern " << pattern << ", lane " << lane;
            }
        }
    }
}

// The float forms give, for every value, the bits of widening it, the
// double function of the baseline build and rounding to float: in every
// build and at every width of the source, for every length up to a few
// vectors (the tails taken by narrower vectors and the padded last one).
TEST(FastMath, FloatFormsGiveTheRoundedDoubleFunction) {
    std::vector<float> x;
    for (const double v : MixedInputs()) x.push_back(static_cast<float>(v));
    x.insert(x.begin(), {std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::max(), 1e-30f});
    using ApplyToFloats = std::function<void(float*, std::size_t)>;
    struct Form {
        std::string name;
        ApplyToFloats tanh, logistic;
    };
    std::vector<Form> forms{{"source at width 2", &TanhOfFloatsOfWidth<2>, &LogisticOfFloatsOfWidth<2>},
                            {"source at width 4", &TanhOfFloatsOfWidth<4>, &LogisticOfFloatsOfWidth<4>},
                            {"source at width 8", &TanhOfFloatsOfWidth<8>, &LogisticOfFloatsOfWidth<8>},
                            {"chosen", &TanhOfFloatsInPlace, &LogisticOfFloatsInPlace}};
    for (const FastMathBuild& build : FastMathBuilds()) {
        if (build.supported()) forms.push_back({std::string("build ") + build.name, build.tanh_of_floats, build.logistic_of_floats});
    }
    const FastMathBuild& baseline = FastMathBuilds().front();
    for (const Form& form : forms) {
        for (const auto& [function, in_double] : {std::pair{form.tanh, baseline.tanh}, std::pair{form.logistic, baseline.logistic}}) {
            for (std::size_t length = 0; length <= 40; ++length) {
                const std::size_t start = length * 37 % (x.size() - length);
                std::vector<float> got(x.begin() + static_cast<std::ptrdiff_t>(start),
                                       x.begin() + static_cast<std::ptrdiff_t>(start + length));
                std::vector<double> wide(got.begin(), got.end());
                function(got.data(), got.size());
                in_double(wide.data(), wide.size());
                for (std::size_t i = 0; i < length; ++i) {
                    const float expected = static_cast<float>(wide[i]);
                    ASSERT_EQ(std::memcmp(&got[i], &expected, sizeof expected), 0)
                        << form.name << ", length " << length << ", x = " << x[start + i] << ": " << got[i]
                        << " against " << expected;
                }
            }
        }
    }
}

}  // namespace
}  // namespace korvid2::detail
