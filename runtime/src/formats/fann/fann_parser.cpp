// SPDX-License-Identifier: MIT
// FANN's file: the version line, then "key=value" lines in a fixed order
// (libfann reads them with fscanf in that order), the neurons as
// "(num_inputs, activation_function, activation_steepness)" and the
// connections as "(connected_to_neuron, weight)", destination implied by
// the order. Numbers are in the C locale of the program that saved the
// file: a decimal comma is read like a point, but one file uses one.
#include "formats/fann/fann_parser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "formats/fann/fann_connections.h"
#include "korvid2.h"
#include "korvid2/numbers.h"
#include "korvid2/quote.h"
#include "io/text_scanner.h"
#include "io/text_source.h"

namespace korvid2::detail {
namespace {

// fann_activationfunc_enum, by id.
constexpr std::array kFannFunctions{
    Activation::Linear,
    Activation::FannThreshold,
    Activation::FannThresholdSymmetric,
    Activation::FannSigmoid,
    Activation::FannSigmoidStepwise,
    Activation::FannSigmoidSymmetric,
    Activation::FannSigmoidSymmetricStepwise,
    Activation::FannGaussian,
    Activation::FannGaussianSymmetric,
    Activation::FannGaussianStepwise,
    Activation::FannElliot,
    Activation::FannElliotSymmetric,
    Activation::FannLinearPiece,
    Activation::FannLinearPieceSymmetric,
    Activation::FannSinSymmetric,
    Activation::FannCosSymmetric,
    Activation::FannSin,
    Activation::FannCos,
    Activation::FannLinearPieceRect,
    Activation::FannLinearPieceRectLeaky,
};

enum class NetworkType { Layer = 0, Shortcut = 1 };

// How libfann reads a number with "%f": into a float, or into fann_type
// (a double in the double build).
enum class Precision { Float, Double };

// The keys before layer_sizes that only training uses: each is read and
// checked, then dropped. The first three matter and are read apart.
struct TrainingKey {
    std::string_view name;
    bool whole;  // "%u" rather than "%f"
};

constexpr std::array kTrainingKeys{
    TrainingKey{"learning_momentum", false},
    TrainingKey{"training_algorithm", true},
    TrainingKey{"train_error_function", true},
    TrainingKey{"train_stop_function", true},
    TrainingKey{"cascade_output_change_fraction", false},
    TrainingKey{"quickprop_decay", false},
    TrainingKey{"quickprop_mu", false},
    TrainingKey{"rprop_increase_factor", false},
    TrainingKey{"rprop_decrease_factor", false},
    TrainingKey{"rprop_delta_min", false},
    TrainingKey{"rprop_delta_max", false},
    TrainingKey{"rprop_delta_zero", false},
    TrainingKey{"cascade_output_stagnation_epochs", true},
    TrainingKey{"cascade_candidate_change_fraction", false},
    TrainingKey{"cascade_candidate_stagnation_epochs", true},
    TrainingKey{"cascade_max_out_epochs", true},
    TrainingKey{"cascade_min_out_epochs", true},
    TrainingKey{"cascade_max_cand_epochs", true},
    TrainingKey{"cascade_min_cand_epochs", true},
    TrainingKey{"cascade_num_candidate_groups", true},
    TrainingKey{"bit_fail_limit", false},
    TrainingKey{"cascade_candidate_limit", false},
    TrainingKey{"cascade_weight_multiplier", false},
};

constexpr std::string_view kNeuronsKey = "neurons (num_inputs, activation_function, activation_steepness)";
constexpr std::string_view kConnectionsKey = "connections (connected_to_neuron, weight)";

struct Failure {
    std::int16_t code;
    std::size_t offset;
    std::string message;
};

struct Neuron {
    std::uint32_t inputs = 0;
    std::uint32_t function = 0;
    double steepness = 0.0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string Count(std::size_t n, std::string_view noun) {
    return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

// A parse of the file's first bytes has its answer when it read the whole
// network, or when it failed this far before the end of the bytes it had:
// nothing after them could change the failure, since no word is longer
// than kMaxWordLength and a message quotes at most 64 bytes.
constexpr std::size_t kSettled = kMaxWordLength + 128;

// The answer of a parse, or the bytes it needs to find it.
struct Attempt {
    std::optional<ReadResult> result;
    std::size_t need = 0;
};

class FannParser {
public:
    // `text` is the first bytes of the file, all of them when `complete`.
    FannParser(std::string_view text, bool complete) : text_(text), complete_(complete) {}

    // The connections are read from `source` a block at a time; when that
    // fast path failed once (`fast_failed`), from the text held.
    Attempt Parse(TextSource& source, bool& fast_failed) {
        if (Header() && Settings() && LayerSizes() && ScaleBlock() && Neurons() && Connections(source, fast_failed) &&
            End()) {
            if (read_fast_ || complete_) return {std::move(network_)};
            return {std::nullopt, 2 * text_.size()};
        }
        if (!complete_ && failure_->offset + kSettled > text_.size()) {
            return {std::nullopt, std::max(2 * text_.size(), given_up_by_ + kSettled)};
        }
        const TextPosition at = PositionOf(text_, failure_->offset);
        return {ReadError{failure_->code, at.line, at.column, std::move(failure_->message)}};
    }

private:
    bool Fail(std::int16_t code, std::size_t offset, std::string message) {
        failure_ = Failure{code, offset, std::move(message)};
        return false;
    }

    // ---- Text ----

    void SkipSpace() {
        while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
    }

    void SkipBlanks() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    }

    bool AtEnd() const { return pos_ >= text_.size(); }

    // The word at p for a message: up to a blank, "=", "(" or ")". Quote
    // shows at most 40 bytes of it, so a longer word is not scanned to its end.
    std::string_view WordAt(std::size_t p) const {
        const std::size_t limit = std::min(text_.size(), p + 64);
        std::size_t end = p;
        while (end < limit && !IsSpace(text_[end]) && text_[end] != '=' && text_[end] != '(' &&
               text_[end] != ')') {
            ++end;
        }
        if (end == p && p < text_.size()) ++end;  // a lone "(" or ")"
        return text_.substr(p, end - p);
    }

    std::string Found(std::size_t p) const { return p >= text_.size() ? "the end" : Quote(WordAt(p)); }

    // Whether a key ("name=" or "name (") stands at p: where a list of
    // numbers meets one, the list is too short.
    bool KeyAt(std::size_t p) const {
        std::size_t end = p;
        const std::size_t limit = std::min(text_.size(), p + kMaxWordLength);
        while (end < limit && (text_[end] == '_' || (text_[end] >= 'a' && text_[end] <= 'z'))) ++end;
        if (end == p || end >= text_.size()) return false;
        return text_[end] == '=' || text_.substr(end).starts_with(" (");
    }

    // The end of a number's text from p: a decimal comma continues it, a
    // comma before a blank (the separator inside parentheses) does not.
    // It reads at most one byte past kMaxWordLength (see LongWord).
    std::size_t NumberEnd(std::size_t p) const {
        std::size_t end = p;
        const std::size_t limit = std::min(text_.size(), p + kMaxWordLength + 1);
        while (end < limit) {
            const char c = text_[end];
            const bool part =
                IsDigit(c) || c == '.' || c == '-' || c == '+' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            const bool decimal_comma = c == ',' && end + 1 < text_.size() && IsDigit(text_[end + 1]);
            if (!part && !decimal_comma) break;
            ++end;
        }
        return end;
    }

    bool LongWord(std::size_t at) {
        return Fail(KORVID2_E_TOO_BIG, at,
                    "a word longer than " + std::to_string(kMaxWordLength) + " bytes, more than any network holds");
    }

    // ---- Values ----

    // A whole number as "%u" writes it.
    bool Whole(std::uint32_t& value, const std::string& what) {
        SkipBlanks();
        const std::size_t start = value_at_ = pos_;
        std::size_t end = start;
        while (end < text_.size() && IsDigit(text_[end])) ++end;
        const std::size_t word_end = NumberEnd(start);
        if (word_end - start > kMaxWordLength) return LongWord(start);
        std::size_t parsed = 0;
        const bool digits = end > start && (word_end == end || text_[end] == ',');
        if (!digits || !ParseCount(text_.substr(start, end - start), parsed) ||
            parsed > std::numeric_limits<std::uint32_t>::max()) {
            return Fail(KORVID2_E_BAD_COUNT, start, what + " must be a whole number from 0 up, found " + Found(start));
        }
        value = static_cast<std::uint32_t>(parsed);
        pos_ = end;
        return true;
    }

    // A decimal number, read as libfann reads it into a float or a double.
    bool Decimal(double& value, Precision precision, const std::string& what) {
        SkipBlanks();
        const std::size_t start = value_at_ = pos_;
        const std::size_t end = NumberEnd(start);
        if (end - start > kMaxWordLength) return LongWord(start);
        std::string_view word = text_.substr(start, end - start);
        if (!UsesFileSeparator(word, start)) return false;
        std::array<char, 64> copy{};
        if (word.find(',') != std::string_view::npos && word.size() <= copy.size()) {
            std::copy(word.begin(), word.end(), copy.begin());
            for (char& c : copy) c = c == ',' ? '.' : c;
            word = std::string_view(copy.data(), word.size());
        }
        const NumberStatus status = precision == Precision::Float ? ParseFloat(word, value) : ParseNumber(word, value);
        if (status == NumberStatus::NotANumber) {
            return Fail(KORVID2_E_NOT_A_NUMBER, start, Found(start) + " is not a number (in " + what + ")");
        }
        if (status == NumberStatus::NotFinite) {
            return Fail(KORVID2_E_NOT_FINITE, start, Found(start) + " is not a finite number (in " + what + ")");
        }
        pos_ = end;
        return true;
    }

    // "%f" into a float: the nearest float to the decimal, not to a double.
    static NumberStatus ParseFloat(std::string_view word, double& value) {
        float parsed = 0.0f;
        const auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), parsed);
        if (word.empty() || ptr != word.data() + word.size()) return NumberStatus::NotANumber;
        if (ec == std::errc::result_out_of_range) {
            double wide = 0.0;
            const NumberStatus status = ParseNumber(word, wide);
            if (status != NumberStatus::Ok || std::abs(wide) >= 1.0) return NumberStatus::NotFinite;
            value = std::copysign(0.0, wide);  // below the smallest float
            return NumberStatus::Ok;
        }
        if (ec != std::errc() || !std::isfinite(parsed)) {
            return ec != std::errc() ? NumberStatus::NotANumber : NumberStatus::NotFinite;
        }
        value = parsed;
        return NumberStatus::Ok;
    }

    // The first number with a fraction fixes the file's decimal separator.
    bool UsesFileSeparator(std::string_view word, std::size_t start) {
        const bool point = word.find('.') != std::string_view::npos;
        const bool comma = word.find(',') != std::string_view::npos;
        if (point && comma) return Fail(KORVID2_E_NOT_A_NUMBER, start, Found(start) + " is not a number");
        if (!point && !comma) return true;
        const char separator = point ? '.' : ',';
        if (separator_ == 0) separator_ = separator;
        if (separator == separator_) return true;
        return Fail(KORVID2_E_NOT_A_NUMBER, start,
                    Found(start) + " has a decimal " + (point ? "point" : "comma") +
                        " where this file's numbers have a " + (point ? "comma" : "point"));
    }

    // The character `c` (blanks before it allowed).
    bool Expect(char c, const std::string& where) {
        SkipBlanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return Fail(KORVID2_E_SYNTAX, pos_, std::string("expected \"") + c + "\" " + where + ", found " + Found(pos_));
    }

    // "name=" at the start of the next line (libfann tolerates any blanks).
    bool Key(std::string_view name) {
        SkipSpace();
        if (text_.substr(pos_).starts_with(name) && pos_ + name.size() < text_.size() &&
            text_[pos_ + name.size()] == '=') {
            pos_ += name.size() + 1;
            return true;
        }
        return Fail(KORVID2_E_SYNTAX, pos_, "expected \"" + std::string(name) + "=\", found " + Found(pos_));
    }

    bool WholeKey(std::string_view name, std::uint32_t& value) { return Key(name) && Whole(value, std::string(name)); }

    bool DecimalKey(std::string_view name, double& value, Precision precision) {
        return Key(name) && Decimal(value, precision, std::string(name));
    }

    // After the numbers of a list: a number more is too many.
    bool ListEnds(const std::string& what, std::size_t count) {
        SkipSpace();
        if (AtEnd() || KeyAt(pos_) || text_[pos_] == '(') return true;
        return Fail(KORVID2_E_TOO_MANY_VALUES, pos_, "more values than the " + Count(count, "value") + " of " + what);
    }

    // Before each number of a list: a key or the end means too few.
    bool ListGoesOn(const std::string& what, std::size_t count, std::size_t read) {
        SkipSpace();
        if (!AtEnd() && !KeyAt(pos_)) return true;
        return Fail(KORVID2_E_TOO_FEW_VALUES, pos_,
                    "expected " + Count(count, "value") + " in " + what + ", found " + std::to_string(read));
    }

    // ---- Sections ----

    bool Header() {
        const std::size_t end = WordAt(0).size();
        const std::string_view version = text_.substr(0, end);
        if (version.starts_with("FANN_FIX_")) {
            return Fail(
                KORVID2_E_FIXED_POINT, 0,
                Quote(version) + " is a fixed-point network; save it with fann_save from FANN's float or double build");
        }
        if (version.ends_with("_1.1")) {
            return Fail(KORVID2_E_BAD_VERSION, 0,
                        "FANN 1.1 files are not read; load it with libfann 2 and save it again to convert it");
        }
        if (version != "FANN_FLO_2.0" && version != "FANN_FLO_2.1") {
            return Fail(
                KORVID2_E_BAD_VERSION, 0,
                "unsupported FANN version " + Quote(version) + "; this runtime reads FANN_FLO_2.0 and FANN_FLO_2.1");
        }
        pos_ = end;
        SkipBlanks();
        if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
        if (pos_ < text_.size() && text_[pos_] != '\n') {
            return Fail(KORVID2_E_SYNTAX, pos_, "unexpected " + Found(pos_) + " after the version");
        }
        return true;
    }

    bool Settings() {
        std::uint32_t type = 0;
        if (!WholeKey("num_layers", layer_count_)) return false;
        if (layer_count_ < 2) {
            return Fail(KORVID2_E_BAD_COUNT, value_at_, "num_layers must be at least 2: the inputs and the outputs");
        }
        if (layer_count_ - 1 > kMaxLayers) {
            return Fail(KORVID2_E_TOO_BIG, value_at_,
                        "too many layers: at most " + std::to_string(kMaxLayers) + " besides the inputs are allowed");
        }
        double ignored = 0.0;
        if (!DecimalKey("learning_rate", ignored, Precision::Float)) return false;
        if (!DecimalKey("connection_rate", connection_rate_, Precision::Float)) return false;
        if (!WholeKey("network_type", type)) return false;
        if (type > 1) {
            return Fail(KORVID2_E_BAD_LAYOUT, value_at_,
                        "unknown network_type " + std::to_string(type) + "; 0 (layers) or 1 (shortcut) expected");
        }
        type_ = static_cast<NetworkType>(type);
        for (const TrainingKey& key : kTrainingKeys) {
            std::uint32_t whole = 0;
            if (key.whole ? !WholeKey(key.name, whole) : !DecimalKey(key.name, ignored, Precision::Double)) {
                return false;
            }
        }
        return CascadeCandidates();
    }

    // The functions and steepnesses cascade training picks from.
    bool CascadeCandidates() {
        std::uint32_t count = 0;
        if (!WholeKey("cascade_activation_functions_count", count)) return false;
        if (!Key("cascade_activation_functions")) return false;
        const std::string functions = "cascade_activation_functions";
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t id = 0;
            if (!ListGoesOn(functions, count, i) || !Whole(id, functions)) return false;
            if (id >= kFannFunctions.size()) return UnknownFunction(value_at_, id);
        }
        if (!ListEnds(functions, count)) return false;
        if (!WholeKey("cascade_activation_steepnesses_count", count)) return false;
        if (!Key("cascade_activation_steepnesses")) return false;
        const std::string steepnesses = "cascade_activation_steepnesses";
        for (std::uint32_t i = 0; i < count; ++i) {
            double steepness = 0.0;
            if (!ListGoesOn(steepnesses, count, i) || !Decimal(steepness, Precision::Double, steepnesses)) {
                return false;
            }
        }
        return ListEnds(steepnesses, count);
    }

    bool UnknownFunction(std::size_t at, std::uint32_t id) {
        return Fail(KORVID2_E_BAD_ACTIVATION, at,
                    "unknown activation function " + std::to_string(id) + "; FANN's are 0 to " +
                        std::to_string(kFannFunctions.size() - 1));
    }

    bool LayerSizes() {
        if (!Key("layer_sizes")) return false;
        const std::string what = "layer_sizes";
        sizes_.reserve(layer_count_);
        std::vector<std::size_t> offsets;
        for (std::uint32_t l = 0; l < layer_count_; ++l) {
            std::uint32_t size = 0;
            if (!ListGoesOn(what, layer_count_, l) || !Whole(size, what)) return false;
            offsets.push_back(value_at_);
            sizes_.push_back(size);
        }
        if (!ListEnds(what, layer_count_)) return false;
        return SizesFit(offsets);
    }

    // Neurons of layer l that compute something: FANN's layered networks
    // end every layer with a bias neuron, shortcut networks only the first.
    std::size_t Computing(std::size_t l) const {
        const bool has_bias = l == 0 || type_ == NetworkType::Layer;
        return sizes_[l] - (has_bias ? 1 : 0);
    }

    bool SizesFit(const std::vector<std::size_t>& offsets) {
        std::size_t parameters = 0;
        std::size_t earlier = 0;  // values of the inputs and the layers so far
        for (std::size_t l = 0; l < sizes_.size(); ++l) {
            const bool has_bias = l == 0 || type_ == NetworkType::Layer;
            if (sizes_[l] < (has_bias ? 2u : 1u)) {
                return Fail(KORVID2_E_BAD_COUNT, offsets[l],
                            "layer " + std::to_string(l + 1) + " has no neurons" +
                                (has_bias ? " besides its bias (layer_sizes count the bias neurons)" : ""));
            }
            const std::size_t size = Computing(l);
            const bool io = l == 0 || l + 1 == sizes_.size();
            if (io && size > kMaxInputs) {
                return Fail(KORVID2_E_TOO_BIG, offsets[l],
                            std::string(l == 0 ? "too many inputs" : "too many outputs") + ": at most " +
                                std::to_string(kMaxInputs) + " are allowed");
            }
            if (size > kMaxLayerSize) {
                return Fail(KORVID2_E_TOO_BIG, offsets[l],
                            "layer too large: at most " + std::to_string(kMaxLayerSize) + " neurons are allowed");
            }
            if (l > 0) {
                const std::size_t inputs = type_ == NetworkType::Shortcut ? earlier : Computing(l - 1);
                parameters += size * (inputs + 1);
                if (parameters > kMaxParameters) {
                    return Fail(KORVID2_E_TOO_BIG, offsets[l],
                                "network too large: at most " + std::to_string(kMaxParameters) +
                                    " weights and biases are allowed in all");
                }
            }
            earlier += size;
        }
        first_.assign(sizes_.size() + 1, 0);
        for (std::size_t l = 0; l < sizes_.size(); ++l) first_[l + 1] = first_[l] + sizes_[l];
        return true;
    }

    bool ScaleBlock() {
        SkipSpace();
        if (!text_.substr(pos_).starts_with("scale_included=")) return true;  // FANN_FLO_2.0 has none
        std::uint32_t included = 0;
        if (!WholeKey("scale_included", included)) return false;
        if (included > 1) return Fail(KORVID2_E_SYNTAX, value_at_, "scale_included must be 0 or 1");
        if (included == 0) return true;
        const std::size_t inputs = Computing(0);
        const std::size_t outputs = Computing(sizes_.size() - 1);
        FannScaling in, out;
        if (!Scaling("in", inputs, in) || !Scaling("out", outputs, out)) return false;
        network_.input_scaling = std::move(in);
        network_.output_scaling = std::move(out);
        return true;
    }

    // Read as libfann reads them, into floats; kept in FANN's own terms.
    bool Scaling(std::string_view side, std::size_t count, FannScaling& scaling) {
        const std::array<std::pair<std::string_view, std::vector<double>*>, 4> lists{{
            {"scale_mean_", &scaling.mean},
            {"scale_deviation_", &scaling.deviation},
            {"scale_new_min_", &scaling.new_min},
            {"scale_factor_", &scaling.factor},
        }};
        for (const auto& [stem, list] : lists) {
            const std::string name = std::string(stem) + std::string(side);
            const bool divides = list == &scaling.deviation || list == &scaling.factor;
            if (!Key(name)) return false;
            for (std::size_t i = 0; i < count; ++i) {
                double value = 0.0;
                if (!ListGoesOn(name, count, i) || !Decimal(value, Precision::Float, name)) return false;
                if (divides && value == 0.0) {
                    return Fail(KORVID2_E_BAD_SCALING, value_at_,
                                name + " " + std::to_string(i + 1) + " is 0, which libfann would divide by");
                }
                list->push_back(value);
            }
            if (!ListEnds(name, count)) return false;
        }
        return true;
    }

    bool Neurons() {
        if (!Key(kNeuronsKey)) return false;
        const std::size_t total = first_.back();
        neurons_.reserve(total);
        std::size_t layer = 0;
        for (std::size_t g = 0; g < total; ++g) {
            while (g >= first_[layer + 1]) ++layer;
            SkipSpace();
            if (AtEnd() || text_[pos_] != '(') {
                if (AtEnd() || KeyAt(pos_)) {
                    return Fail(KORVID2_E_TOO_FEW_VALUES, pos_,
                                "expected " + Count(total, "neuron") + " (layer_sizes), found " + std::to_string(g));
                }
                return Expect('(', "before neuron " + std::to_string(g));
            }
            if (!NeuronTuple(g, layer)) return false;
        }
        SkipSpace();
        if (!AtEnd() && text_[pos_] == '(') {
            return Fail(KORVID2_E_TOO_MANY_VALUES, pos_,
                        "more neurons than the " + Count(total, "neuron") + " layer_sizes give");
        }
        return true;
    }

    bool NeuronTuple(std::size_t g, std::size_t layer) {
        const std::string what = "neuron " + std::to_string(g);
        Neuron neuron;
        ++pos_;  // "("
        if (!Whole(neuron.inputs, what + "'s num_inputs")) return false;
        const std::size_t inputs_at = value_at_;
        if (!Expect(',', "in " + what) || !Whole(neuron.function, what + "'s activation_function")) return false;
        if (neuron.function >= kFannFunctions.size()) return UnknownFunction(value_at_, neuron.function);
        if (!Expect(',', "in " + what) ||
            !Decimal(neuron.steepness, Precision::Double, what + "'s activation_steepness")) {
            return false;
        }
        if (neuron.steepness < 0.0) {
            return Fail(KORVID2_E_BAD_STEEPNESS, value_at_, "the steepness of " + what + " is negative");
        }
        if (!Expect(')', "after " + what)) return false;
        if (!InputsFit(neuron.inputs, g, layer, inputs_at)) return false;
        connections_ += neuron.inputs;
        neurons_.push_back(neuron);
        return true;
    }

    bool IsBias(std::size_t g, std::size_t layer) const {
        const bool has_bias = layer == 0 || type_ == NetworkType::Layer;
        return has_bias && g + 1 == first_[layer + 1];
    }

    // The neurons a neuron of `layer` may read: the previous layer (its
    // bias included), or in shortcut networks every earlier neuron.
    std::size_t Sources(std::size_t layer) const {
        return type_ == NetworkType::Shortcut ? first_[layer] : sizes_[layer - 1];
    }

    bool InputsFit(std::uint32_t inputs, std::size_t g, std::size_t layer, std::size_t at) {
        const std::string what = "neuron " + std::to_string(g);
        if (layer == 0 || IsBias(g, layer)) {
            if (inputs == 0) return true;
            return Fail(KORVID2_E_BAD_LAYOUT, at,
                        what + " is " + (layer == 0 ? "an input" : "a bias neuron") + " and cannot have connections");
        }
        if (inputs == 0) return Fail(KORVID2_E_BAD_LAYOUT, at, what + " has no connections");
        const std::size_t sources = Sources(layer);
        if (FullyConnected() && inputs != sources) {
            return Fail(KORVID2_E_BAD_LAYOUT, at,
                        what + " has " + Count(inputs, "connection") + "; in a fully connected network it reads " +
                            std::to_string(sources));
        }
        if (inputs > sources) {
            return Fail(KORVID2_E_BAD_LAYOUT, at,
                        what + " has " + Count(inputs, "connection") + " but may read only " + std::to_string(sources) +
                            " neurons");
        }
        return true;
    }

    // libfann ignores the stored sources when connection_rate >= 1 and
    // reads "the k-th neuron" of the previous layer (or of the network).
    bool FullyConnected() const { return connection_rate_ >= 1.0; }

    bool Connections(TextSource& source, bool& fast_failed) {
        if (!Key(kConnectionsKey)) return false;
        first_connection_.assign(neurons_.size() + 1, 0);
        for (std::size_t g = 0; g < neurons_.size(); ++g) {
            first_connection_[g + 1] = first_connection_[g] + neurons_[g].inputs;
        }
        BuildLayers();
        const FannConnectionPlan plan{type_ == NetworkType::Shortcut,
                                      FullyConnected(),
                                      separator_ == 0 ? '.' : separator_,
                                      Computing(0),
                                      first_,
                                      first_connection_};
        if (!fast_failed) {
            const FannConnectionsRead fast = ReadFannConnections(source, pos_, plan, network_);
            if (fast.ok) {
                pos_ = source.Size();
                read_fast_ = true;
                return true;
            }
            fast_failed = true;
            given_up_by_ = fast.given_up_by;
        }
        // Not as fann_save writes it: once more, one by one, from the text
        // held, for the first fault and its place.
        network_.layers.clear();
        BuildLayers();
        return ConnectionsOneByOne();
    }

    bool ConnectionsOneByOne() {
        std::vector<std::uint32_t> seen(first_.back(), 0);  // neuron g + 1 that last read each source
        std::size_t read = 0;
        std::size_t layer = 0;
        for (std::size_t g = first_[1]; g < first_.back(); ++g) {
            while (g >= first_[layer + 1]) ++layer;
            const Neuron& neuron = neurons_[g];
            for (std::uint32_t k = 0; k < neuron.inputs; ++k, ++read) {
                SkipSpace();
                if (AtEnd() || text_[pos_] != '(') {
                    if (AtEnd()) {
                        return Fail(KORVID2_E_TOO_FEW_VALUES, pos_,
                                    "expected " + Count(connections_, "connection") +
                                        " (the neurons' num_inputs), found " + std::to_string(read));
                    }
                    return Expect('(', "before connection " + std::to_string(read));
                }
                if (!Connection(g, layer, k, seen, read)) return false;
            }
        }
        return true;
    }

    bool Connection(std::size_t g, std::size_t layer, std::uint32_t k, std::vector<std::uint32_t>& seen,
                    std::size_t index) {
        ++pos_;  // "("
        std::uint32_t source = 0;
        double weight = 0.0;
        const std::string what = "a connection of neuron " + std::to_string(g);
        if (!Whole(source, what)) return false;
        const std::size_t source_at = value_at_;
        if (!Expect(',', "in " + what)) return false;
        if (!Decimal(weight, Precision::Double, what) || !Expect(')', "after " + what)) return false;
        const std::size_t low = type_ == NetworkType::Shortcut ? 0 : first_[layer - 1];
        const std::size_t high = first_[layer];  // sources lie before the neuron's layer
        if (FullyConnected() && source != low + k) {
            return Fail(KORVID2_E_BAD_CONNECTION, source_at,
                        "connection " + std::to_string(k + 1) + " of neuron " + std::to_string(g) + " names neuron " +
                            std::to_string(source) + "; a fully connected network has neuron " +
                            std::to_string(low + k) + " there");
        }
        if (source < low || source >= high) {
            return Fail(KORVID2_E_BAD_CONNECTION, source_at,
                        "neuron " + std::to_string(g) + " cannot read neuron " + std::to_string(source) +
                            ": it reads " + std::to_string(low) + " to " + std::to_string(high - 1));
        }
        if (seen[source] == g + 1) {
            return Fail(KORVID2_E_BAD_CONNECTION, source_at,
                        "neuron " + std::to_string(g) + " reads neuron " + std::to_string(source) + " twice");
        }
        seen[source] = static_cast<std::uint32_t>(g + 1);
        Place(g, layer, source, weight, index);
        return true;
    }

    // The weight's place in the model: a bias, or a column of the row.
    void Place(std::size_t g, std::size_t layer, std::size_t source, double weight, std::size_t index) {
        Layer& out = network_.layers[layer - 1];
        const std::size_t row = g - first_[layer];
        const std::size_t bias = type_ == NetworkType::Shortcut ? Computing(0) : first_[layer] - 1;
        std::size_t column = out.inputs;  // the bias, in a connection list
        if (source == bias) {
            out.biases[row] = weight;
        } else {
            column =
                type_ == NetworkType::Shortcut ? (source < bias ? source : source - 1) : source - first_[layer - 1];
            out.weights[row * out.inputs + column] = weight;
        }
        // The order counts where libfann follows the stored sources.
        if (!FullyConnected()) {
            out.connection_columns[index - first_connection_[first_[layer]]] = static_cast<std::uint32_t>(column);
        }
    }

    // Every layer's shape, functions and steepness from the neurons; the
    // weights start at 0 (a connection a sparse network lacks).
    void BuildLayers() {
        network_.inputs = Computing(0);
        std::size_t earlier = network_.inputs;
        for (std::size_t l = 1; l < sizes_.size(); ++l) {
            Layer layer;
            layer.size = Computing(l);
            layer.reads = type_ == NetworkType::Shortcut ? LayerInputs::AllEarlier : LayerInputs::Previous;
            layer.inputs = type_ == NetworkType::Shortcut ? earlier : Computing(l - 1);
            layer.weights.assign(layer.size * layer.inputs, 0.0);
            layer.biases.assign(layer.size, 0.0);
            std::vector<Activation> functions;
            for (std::size_t i = 0; i < layer.size; ++i) {
                const Neuron& neuron = neurons_[first_[l] + i];
                functions.push_back(kFannFunctions[neuron.function]);
                layer.steepness.push_back(neuron.steepness);
                if (!FullyConnected()) layer.connection_counts.push_back(neuron.inputs);
            }
            if (!FullyConnected()) {
                layer.connection_columns.assign(first_connection_[first_[l + 1]] - first_connection_[first_[l]], 0);
            }
            const bool one =
                std::all_of(functions.begin(), functions.end(), [&](Activation f) { return f == functions.front(); });
            layer.activation = one ? functions.front() : Activation::Mixed;
            if (!one) layer.neuron_activations = std::move(functions);
            earlier += layer.size;
            network_.layers.push_back(std::move(layer));
        }
    }

    bool End() {
        SkipSpace();
        if (AtEnd()) return true;
        if (text_[pos_] == '(') {
            return Fail(
                KORVID2_E_TOO_MANY_VALUES, pos_,
                "more connections than the " + Count(connections_, "connection") + " the neurons' num_inputs give");
        }
        return Fail(KORVID2_E_TRAILING, pos_, "unexpected " + Found(pos_) + " after the connections");
    }

    std::string_view text_;
    const bool complete_;
    bool read_fast_ = false;
    std::size_t given_up_by_ = 0;  // where the fast path gave up
    std::size_t pos_ = 0;
    std::size_t value_at_ = 0;  // where the last number read began
    std::optional<Failure> failure_;
    std::uint32_t layer_count_ = 0;
    double connection_rate_ = 1.0;
    NetworkType type_ = NetworkType::Layer;
    char separator_ = 0;  // '.' or ',' once a number has shown it
    std::vector<std::size_t> sizes_;
    std::vector<std::size_t> first_;  // the global number of each layer's first neuron; last: the total
    std::vector<Neuron> neurons_;
    std::vector<std::size_t> first_connection_;  // each neuron's first connection; last: all of them
    std::size_t connections_ = 0;
    Network network_;
};

}  // namespace

bool IsFannFirstWord(std::string_view first_word) { return first_word.starts_with("FANN_"); }

ReadResult ParseFann(TextSource& source) {
    // The head (all but the connections) is parsed from the file's first
    // bytes, a window's worth and then twice as many as often as the parse
    // needs; a text held in memory is all there at once.
    std::size_t want = source.Memory() != nullptr ? source.Size() : source.WindowSize();
    bool fast_failed = false;
    for (;;) {
        const std::string_view text = source.Prefix(want);
        if (source.Failed()) return ReadError{KORVID2_E_UNREADABLE, 0, 0, "file cannot be read"};
        Attempt attempt = FannParser(text, text.size() >= source.Size()).Parse(source, fast_failed);
        if (attempt.result) return std::move(*attempt.result);
        want = attempt.need;
    }
}

ReadResult ParseFann(std::string_view text) {
    TextSource source(text);
    return ParseFann(source);
}

}  // namespace korvid2::detail
