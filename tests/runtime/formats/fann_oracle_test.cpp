// SPDX-License-Identifier: MIT
// FANN's own library is the oracle: networks built and saved by libfann's
// double build (every activation function, random steepness, layered,
// sparse and shortcut, with and without scaling) are opened through OPENNET
// and fired through FIRENET, and must give what libfann gives for the same
// raw inputs: fann_scale_input, fann_run, fann_descale_output; and so must
// the definition text each converts to. Networks trained by libfann, wider
// or deeper than the classic calls take, run through the native calls.
#include <doublefann.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvid2.h"
#include "korvid2/def_writer.h"
#include "korvid2/reader.h"
#include "support/random_network.h"
#include "support/test_support.h"

namespace {

struct FannDeleter {
    void operator()(fann* ann) const { fann_destroy(ann); }
    void operator()(fann_train_data* data) const { fann_destroy_train(data); }
};
using FannPtr = std::unique_ptr<fann, FannDeleter>;
using TrainPtr = std::unique_ptr<fann_train_data, FannDeleter>;

enum class Kind { Standard, Sparse, Shortcut };

struct OracleCase {
    const char* name;
    Kind kind;
    std::vector<unsigned> layers;
    float connection_rate = 1.0f;
    bool scaled = false;
    double weight_range = 1.0;  // weights uniform in +-range; large ones reach FANN's limit on s * sum
    bool mixed = true;          // every neuron its own random function; else one per layer
};

void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.name; }

// libfann 2.2 implements ids 0 to 17.
constexpr unsigned kFannFunctions = 18;

FannPtr Create(const OracleCase& c) {
    const auto count = static_cast<unsigned>(c.layers.size());
    switch (c.kind) {
        case Kind::Standard: return FannPtr(fann_create_standard_array(count, c.layers.data()));
        case Kind::Sparse: return FannPtr(fann_create_sparse_array(c.connection_rate, count, c.layers.data()));
        case Kind::Shortcut: return FannPtr(fann_create_shortcut_array(count, c.layers.data()));
    }
    return nullptr;
}

// Random functions and steepness on every computing neuron; the ids go
// round so that each network uses all of them.
void Randomise(fann* ann, const OracleCase& c, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> steepness(0.05, 2.0);
    unsigned id = static_cast<unsigned>(rng() % kFannFunctions);
    const unsigned layers = fann_get_num_layers(ann);
    std::vector<unsigned> sizes(layers);
    fann_get_layer_array(ann, sizes.data());
    for (unsigned l = 1; l < layers; ++l) {
        const unsigned layer_id = id++ % kFannFunctions;
        for (unsigned n = 0; n < sizes[l]; ++n) {
            const auto function = static_cast<fann_activationfunc_enum>(c.mixed ? id++ % kFannFunctions : layer_id);
            fann_set_activation_function(ann, function, static_cast<int>(l), static_cast<int>(n));
            fann_set_activation_steepness(ann, steepness(rng), static_cast<int>(l), static_cast<int>(n));
        }
    }
    std::srand(static_cast<unsigned>(rng()));
    fann_randomize_weights(ann, static_cast<fann_type>(-c.weight_range), static_cast<fann_type>(c.weight_range));
}

// Scaling learnt from random data, as a program that trained on it has.
void AddScaling(fann* ann, std::mt19937_64& rng) {
    const unsigned rows = 40;
    TrainPtr data(fann_create_train(rows, fann_get_num_input(ann), fann_get_num_output(ann)));
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned i = 0; i < data->num_input; ++i) data->input[r][i] = 3.0 * i + 10.0 * u(rng);
        for (unsigned o = 0; o < data->num_output; ++o) data->output[r][o] = -2.0 * o + 50.0 * u(rng);
    }
    ASSERT_EQ(fann_set_scaling_params(ann, data.get(), -1.0f, 1.0f, -0.8f, 0.8f), 0);
}

std::vector<double> FannOutputs(fann* ann, std::vector<double> x, bool scaled) {
    if (scaled) fann_scale_input(ann, x.data());
    const fann_type* y = fann_run(ann, x.data());
    std::vector<double> out(y, y + fann_get_num_output(ann));
    if (scaled) fann_descale_output(ann, out.data());
    return out;
}

// |ours - theirs| relative to |theirs|, or absolute below 1e-300.
double RelativeError(double ours, double theirs) {
    if (ours == theirs) return 0.0;
    return std::abs(ours - theirs) / std::max(std::abs(theirs), 1e-300);
}

class OpenNet {
public:
    explicit OpenNet(const std::string& path) { code_ = OPENNET(path.c_str(), &number_, &inputs_, &outputs_); }
    ~OpenNet() {
        if (code_ == KORVID2_OK) CLOSENET(&number_);
    }
    OpenNet(const OpenNet&) = delete;
    OpenNet& operator=(const OpenNet&) = delete;

    std::int16_t Code() const { return code_; }
    std::int16_t Inputs() const { return inputs_; }
    std::int16_t Outputs() const { return outputs_; }
    std::int16_t Fire(const std::vector<double>& x, std::vector<double>& y) {
        std::array<double, KORVID2_SLOTS> in{}, out{};
        std::copy(x.begin(), x.end(), in.begin());
        const std::int16_t code = FIRENET(&number_, in.data(), out.data());
        y.assign(out.begin(), out.begin() + outputs_);
        return code;
    }

private:
    std::int16_t code_ = 0;
    std::int16_t number_ = 0;
    std::int16_t inputs_ = 0;
    std::int16_t outputs_ = 0;
};

// The largest relative error over many random inputs, and how many
// outputs were compared (an overflow in libfann must be one for us too).
struct Agreement {
    double worst = 0.0;
    std::size_t compared = 0;
};

Agreement Compare(fann* ann, const std::string& path, bool scaled, std::mt19937_64& rng) {
    OpenNet net(path);
    EXPECT_EQ(net.Code(), KORVID2_OK) << korvid2_message(net.Code());
    if (net.Code() != KORVID2_OK) return {};
    EXPECT_EQ(static_cast<unsigned>(net.Inputs()), fann_get_num_input(ann));
    EXPECT_EQ(static_cast<unsigned>(net.Outputs()), fann_get_num_output(ann));
    std::uniform_real_distribution<double> u(-4.0, 4.0);
    Agreement agreement;
    for (int sample = 0; sample < 200; ++sample) {
        std::vector<double> x(fann_get_num_input(ann));
        for (double& v : x) v = u(rng) * (scaled ? 10.0 : 1.0);
        const std::vector<double> theirs = FannOutputs(ann, x, scaled);
        std::vector<double> ours;
        const std::int16_t code = net.Fire(x, ours);
        const bool finite = std::all_of(theirs.begin(), theirs.end(), [](double v) { return std::isfinite(v); });
        if (!finite) {
            EXPECT_EQ(code, KORVID2_E_NOT_FINITE);
            continue;
        }
        EXPECT_EQ(code, KORVID2_OK) << korvid2_message(code);
        if (code != KORVID2_OK) continue;
        for (std::size_t o = 0; o < theirs.size(); ++o) {
            agreement.worst = std::max(agreement.worst, RelativeError(ours[o], theirs[o]));
            ++agreement.compared;
        }
    }
    return agreement;
}

class FannOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(FannOracle, OutputsEqualFannRun) {
    const OracleCase& c = GetParam();
    std::mt19937_64 rng(std::hash<std::string>{}(c.name));
    FannPtr ann = Create(c);
    ASSERT_TRUE(ann);
    Randomise(ann.get(), c, rng);
    if (c.scaled) AddScaling(ann.get(), rng);
    const korvid2::test::TempDir dir;
    const std::string path = (dir.Path() / "net.net").string();
    ASSERT_EQ(fann_save(ann.get(), path.c_str()), 0);
    // Read back by libfann, so that both sides fire what the file holds.
    FannPtr loaded(fann_create_from_file(path.c_str()));
    ASSERT_TRUE(loaded);
    const Agreement agreement = Compare(loaded.get(), path, c.scaled, rng);
    EXPECT_GT(agreement.compared, 0u);
    EXPECT_EQ(agreement.worst, 0.0) << "largest relative error";

    // Converted to a definition text and opened from it, the same outputs.
    const korvid2::ReadResult read = korvid2::ReadNetworkFile(path);
    ASSERT_TRUE(read.Ok()) << read.Error().message;
    std::string problem;
    const std::string def = (dir.Path() / "net.def").string();
    ASSERT_TRUE(korvid2::WriteDefFile(read.Value(), def, {}, &problem)) << problem;
    const korvid2::ReadResult back = korvid2::ReadNetworkFile(def);
    ASSERT_TRUE(back.Ok()) << back.Error().message;
    EXPECT_TRUE(korvid2::test::SameNetwork(read.Value(), back.Value(), &problem)) << problem;
    const Agreement converted = Compare(loaded.get(), def, c.scaled, rng);
    EXPECT_GT(converted.compared, 0u);
    EXPECT_EQ(converted.worst, 0.0) << "largest relative error after conversion";
}

INSTANTIATE_TEST_SUITE_P(
    Networks, FannOracle,
    ::testing::Values(OracleCase{"standard_one_function_per_layer", Kind::Standard, {3, 5, 2}, 1.0f, false, 1.0, false},
                      OracleCase{"standard_mixed", Kind::Standard, {4, 7, 6, 3}},
                      OracleCase{"standard_scaled", Kind::Standard, {5, 8, 2}, 1.0f, true},
                      OracleCase{"standard_limited_sums", Kind::Standard, {6, 9, 4}, 1.0f, false, 200.0},
                      OracleCase{"sparse_half", Kind::Sparse, {6, 10, 8, 3}, 0.5f},
                      OracleCase{"sparse_thin_scaled", Kind::Sparse, {8, 12, 2}, 0.2f, true},
                      OracleCase{"shortcut", Kind::Shortcut, {3, 4, 3, 2}},
                      OracleCase{"shortcut_scaled_limited", Kind::Shortcut, {4, 6, 2}, 1.0f, true, 50.0},
                      OracleCase{"wide", Kind::Standard, {101, 64, 101}, 1.0f, true},
                      // Files of some megabytes, whose connections several threads read.
                      OracleCase{"large_standard", Kind::Standard, {101, 300, 101}, 1.0f, false, 1.0, false},
                      OracleCase{"large_sparse", Kind::Sparse, {101, 400, 101}, 0.7f, true, 1.0, false}),
    [](const ::testing::TestParamInfo<OracleCase>& info) { return info.param.name; });

// Random training data of a shape: inputs 0 or 1 (one-hot columns, as in
// FANN's gene and mushroom examples), outputs 0 or 1, one class each.
TrainPtr RandomTrainingData(unsigned rows, unsigned inputs, unsigned outputs, std::mt19937_64& rng) {
    TrainPtr data(fann_create_train(rows, inputs, outputs));
    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned i = 0; i < inputs; ++i) data->input[r][i] = static_cast<double>(rng() % 2);
        for (unsigned o = 0; o < outputs; ++o) data->output[r][o] = o == r % outputs ? 1.0 : 0.0;
    }
    return data;
}

// Runs `rows` random rows through the native calls at once and through
// fann_run one by one: the same bits, row for row.
void ExpectNativeRunsEqualFannRun(fann* ann, const std::string& path, std::mt19937_64& rng) {
    korvid2_net* net = nullptr;
    ASSERT_EQ(korvid2_open(path.c_str(), 0, &net), KORVID2_OK) << korvid2_last_error();
    const std::unique_ptr<korvid2_net, void (*)(korvid2_net*)> closing(net, &korvid2_close);
    const std::size_t inputs = fann_get_num_input(ann), outputs = fann_get_num_output(ann);
    ASSERT_EQ(static_cast<std::size_t>(korvid2_inputs(net)), inputs);
    ASSERT_EQ(static_cast<std::size_t>(korvid2_outputs(net)), outputs);
    const std::size_t rows = 300;
    std::uniform_real_distribution<double> u(-1.0, 2.0);
    std::vector<double> in(rows * inputs), out(rows * outputs);
    for (double& v : in) v = u(rng);
    ASSERT_EQ(korvid2_run(net, rows, in.data(), inputs, out.data(), outputs), KORVID2_OK) << korvid2_last_error();
    for (std::size_t r = 0; r < rows; ++r) {
        const std::vector<double> theirs =
            FannOutputs(ann, std::vector<double>(in.begin() + r * inputs, in.begin() + (r + 1) * inputs), false);
        for (std::size_t o = 0; o < outputs; ++o) ASSERT_EQ(out[r * outputs + o], theirs[o]) << "row " << r;
    }
}

struct TrainedCase {
    const char* name;
    std::vector<unsigned> layers;  // of the network before training
    bool cascade = false;          // grown by fann_cascadetrain_on_data to `neurons`
    unsigned neurons = 0;
};

void PrintTo(const TrainedCase& c, std::ostream* os) { *os << c.name; }

class FannTrained : public ::testing::TestWithParam<TrainedCase> {};

// Networks as libfann's own training leaves them, of the shapes of FANN's
// examples, and a cascade net grown to more than a hundred hidden neurons
// (a layer each), all past the classic calls' 101 slots or 64 layers.
TEST_P(FannTrained, NativeRunsEqualFannRun) {
    const TrainedCase& c = GetParam();
    std::mt19937_64 rng(std::hash<std::string>{}(c.name));
    const TrainPtr data = RandomTrainingData(60, c.layers.front(), c.layers.back(), rng);
    std::srand(static_cast<unsigned>(rng()));
    FannPtr ann(c.cascade ? fann_create_shortcut_array(static_cast<unsigned>(c.layers.size()), c.layers.data())
                          : fann_create_standard_array(static_cast<unsigned>(c.layers.size()), c.layers.data()));
    ASSERT_TRUE(ann);
    fann_set_activation_function_hidden(ann.get(), FANN_SIGMOID_SYMMETRIC);
    fann_set_activation_function_output(ann.get(), FANN_SIGMOID);
    if (c.cascade) {
        // One candidate, few epochs and an error that is never reached:
        // the net grows to `neurons` quickly.
        fann_activationfunc_enum functions[] = {FANN_SIGMOID_SYMMETRIC, FANN_GAUSSIAN, FANN_ELLIOT};
        fann_type steepness[] = {0.5};
        fann_set_cascade_activation_functions(ann.get(), functions, 3);
        fann_set_cascade_activation_steepnesses(ann.get(), steepness, 1);
        fann_set_cascade_num_candidate_groups(ann.get(), 1);
        fann_set_cascade_max_cand_epochs(ann.get(), 5);
        fann_set_cascade_max_out_epochs(ann.get(), 5);
        fann_cascadetrain_on_data(ann.get(), data.get(), c.neurons, 0, 0.0f);
    } else {
        fann_train_on_data(ann.get(), data.get(), 30, 0, 0.0f);
    }
    const korvid2::test::TempDir dir;
    const std::string path = (dir.Path() / "trained.net").string();
    ASSERT_EQ(fann_save(ann.get(), path.c_str()), 0);
    FannPtr loaded(fann_create_from_file(path.c_str()));
    ASSERT_TRUE(loaded);
    if (c.cascade) {
        ASSERT_GE(fann_get_total_neurons(loaded.get()) - fann_get_num_input(loaded.get()), c.neurons);
        ASSERT_GT(fann_get_num_layers(loaded.get()), 101u);
    }
    ExpectNativeRunsEqualFannRun(loaded.get(), path, rng);
}

INSTANTIATE_TEST_SUITE_P(Networks, FannTrained,
                         ::testing::Values(TrainedCase{"gene", {120, 30, 3}}, TrainedCase{"mushroom", {125, 32, 2}},
                                           TrainedCase{"cascade_110", {8, 2}, true, 110}),
                         [](const ::testing::TestParamInfo<TrainedCase>& info) { return info.param.name; });

// A fault near the end of a large file, where a thread other than the
// first reads, is reported where it is.
TEST(FannFiles, AFaultLateInALargeFileIsFoundWhereItIs) {
    const OracleCase c{"late_fault", Kind::Standard, {101, 400, 101}, 1.0f, false, 1.0, false};
    std::mt19937_64 rng(5);
    FannPtr ann = Create(c);
    ASSERT_TRUE(ann);
    Randomise(ann.get(), c, rng);
    const korvid2::test::TempDir dir;
    const std::string path = (dir.Path() / "net.net").string();
    ASSERT_EQ(fann_save(ann.get(), path.c_str()), 0);
    std::string text = korvid2::test::ReadWholeFile(path);
    ASSERT_GT(text.size(), std::size_t{2} << 20);
    // The second last connection names the neuron before the one it must.
    const std::size_t last = text.rfind('(');
    const std::size_t second_last = text.rfind('(', last - 1) + 1;
    const std::size_t comma = text.find(',', second_last);
    const unsigned long source = std::stoul(text.substr(second_last, comma - second_last));
    text.replace(second_last, comma - second_last, std::to_string(source - 1));
    const korvid2::ReadResult read = korvid2::ReadNetwork(text);
    ASSERT_FALSE(read.Ok());
    EXPECT_EQ(read.Error().code, KORVID2_E_BAD_CONNECTION) << read.Error().message;
    const std::size_t line_start = text.rfind('\n', second_last) + 1;
    const auto lines = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(second_last), '\n');
    EXPECT_EQ(read.Error().line, static_cast<std::size_t>(lines) + 1);
    EXPECT_EQ(read.Error().column, second_last - line_start + 1);
}

// Files of FANN's float build hold float numbers in the same text form;
// libfann's double build reads them, and so must we, to the same outputs.
TEST(FannFiles, FromTheFloatBuildFireAsTheDoubleBuildReadsThem) {
    const korvid2::test::TempDir dir;
    const std::string command = std::string(KORVID2_FANN_FLOAT_WRITER) + " " + dir.Path().string() + " 17";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::mt19937_64 rng(3);
    for (const char* name : {"float_standard.net", "float_sparse.net", "float_shortcut.net"}) {
        SCOPED_TRACE(name);
        const std::string path = (dir.Path() / name).string();
        FannPtr loaded(fann_create_from_file(path.c_str()));
        ASSERT_TRUE(loaded);
        const Agreement agreement = Compare(loaded.get(), path, false, rng);
        EXPECT_GT(agreement.compared, 0u);
        EXPECT_EQ(agreement.worst, 0.0) << "largest relative error";
    }
}

// Restores the C library's numeric locale on leaving.
class NumericLocale {
public:
    explicit NumericLocale(const char* name) : old_(std::setlocale(LC_NUMERIC, nullptr)) {
        ok_ = std::setlocale(LC_NUMERIC, name) != nullptr && std::localeconv()->decimal_point[0] == ',';
    }
    ~NumericLocale() { std::setlocale(LC_NUMERIC, old_.c_str()); }
    NumericLocale(const NumericLocale&) = delete;
    NumericLocale& operator=(const NumericLocale&) = delete;
    bool Ok() const { return ok_; }

private:
    std::string old_;
    bool ok_ = false;
};

// A program that set a comma-decimal locale saves "learning_rate=0,700000";
// such a file opens to the same network as one saved in the C locale.
TEST(FannFiles, SavedUnderACommaLocaleReadTheSame) {
    const OracleCase c{"comma", Kind::Sparse, {4, 6, 3}, 0.6f, true};
    std::mt19937_64 rng(11);
    FannPtr ann = Create(c);
    ASSERT_TRUE(ann);
    Randomise(ann.get(), c, rng);
    AddScaling(ann.get(), rng);
    const korvid2::test::TempDir dir;
    const std::string plain = (dir.Path() / "point.net").string();
    const std::string comma = (dir.Path() / "comma.net").string();
    ASSERT_EQ(fann_save(ann.get(), plain.c_str()), 0);
    {
        const NumericLocale locale("de_DE.UTF-8");
        if (!locale.Ok()) GTEST_SKIP() << "no comma-decimal locale installed (scripts/deps.sh generates de_DE.UTF-8)";
        ASSERT_EQ(fann_save(ann.get(), comma.c_str()), 0);
    }
    ASSERT_NE(korvid2::test::ReadWholeFile(comma).find("learning_rate=0,7"), std::string::npos);
    // The file holds the scaling to 6 decimals: libfann's reading of it is the oracle.
    FannPtr loaded(fann_create_from_file(plain.c_str()));
    ASSERT_TRUE(loaded);
    OpenNet from_point(plain);
    OpenNet from_comma(comma);
    ASSERT_EQ(from_point.Code(), KORVID2_OK);
    ASSERT_EQ(from_comma.Code(), KORVID2_OK) << korvid2_message(from_comma.Code());
    std::uniform_real_distribution<double> u(-20.0, 20.0);
    for (int sample = 0; sample < 50; ++sample) {
        std::vector<double> x(4), a, b;
        for (double& v : x) v = u(rng);
        ASSERT_EQ(from_point.Fire(x, a), KORVID2_OK);
        ASSERT_EQ(from_comma.Fire(x, b), KORVID2_OK);
        EXPECT_EQ(a, b);
        EXPECT_EQ(a, FannOutputs(loaded.get(), x, true));
    }
}

}  // namespace
