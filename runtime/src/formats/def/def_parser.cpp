// SPDX-License-Identifier: MIT
#include "formats/def/def_parser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "korvid2.h"
#include "korvid2/numbers.h"
#include "korvid2/quote.h"
#include "io/number_block.h"
#include "io/text_scanner.h"
#include "text/utf8.h"

namespace korvid2::detail {
namespace {

// Top-level sections, in the order a file must give them.
enum class Section { Inputs, InputNames, InputScaling, Layer, Outputs, OutputNames, OutputScaling, End };

struct SectionName {
    std::string_view word;
    Section section;
};

// One entry per Section value: the size of this table is also the size of seen_, which is indexed
// by the enum, so a new section needs an entry here.
constexpr std::array kSections{
    SectionName{"inputs", Section::Inputs},
    SectionName{"input_names", Section::InputNames},
    SectionName{"input_scaling", Section::InputScaling},
    SectionName{"layer", Section::Layer},
    SectionName{"outputs", Section::Outputs},
    SectionName{"output_names", Section::OutputNames},
    SectionName{"output_scaling", Section::OutputScaling},
    SectionName{"end", Section::End},
};

// The first version that has the section: "outputs" came with version 4.
int SinceOf(Section section) { return section == Section::Outputs ? 4 : 1; }

// A section newer than the file's version is not found. In a version 3 file "outputs" is therefore
// no section word, and NotASection tells the user which version it needs.
std::optional<Section> SectionOf(std::string_view word, int version) {
    for (const SectionName& entry : kSections) {
        if (entry.word == word && SinceOf(entry.section) <= version) return entry.section;
    }
    return std::nullopt;
}

// The words that end a list of names or values in a version 1 file. "weights" and "biases" are
// added by hand because they stand inside a layer and so are not sections. Asking SectionOf for
// version 1 leaves "outputs" an ordinary word, which older files may use as a name.
bool IsKeyword(std::string_view word) {
    return SectionOf(word, 1).has_value() || word == "weights" || word == "biases";
}

// Version 2 adds the optional parts of a layer, which come before its
// weights in this order; version 3 the slopes and the scale; version 4
// the sources added.
enum class LayerPart { From, Add, Activations, Steepness, Connections, Slopes, Scale };

struct LayerPartName {
    std::string_view word;
    LayerPart part;
    int since;  // the first version that has it
};

// LayerParts checks the order of parts by the values of the LayerPart enum, not by the order of
// this table. This table only maps words to parts and says from which version on a word counts.
constexpr std::array kLayerParts{
    LayerPartName{"from", LayerPart::From, 2},
    LayerPartName{"add", LayerPart::Add, 4},
    LayerPartName{"activations", LayerPart::Activations, 2},
    LayerPartName{"steepness", LayerPart::Steepness, 2},
    LayerPartName{"connections", LayerPart::Connections, 2},
    LayerPartName{"slopes", LayerPart::Slopes, 3},
    LayerPartName{"scale", LayerPart::Scale, 3},
};

std::optional<LayerPart> LayerPartOf(std::string_view word, int version) {
    for (const LayerPartName& entry : kLayerParts) {
        if (entry.word == word && entry.since <= version) return entry.part;
    }
    return std::nullopt;
}

// Each version has its own test so that a new keyword does not break older files: "scale" can
// still name an input in a version 2 file, while from version 3 on it ends the list of names.
bool IsKeywordV2(std::string_view word) { return IsKeyword(word) || LayerPartOf(word, 2).has_value(); }
bool IsKeywordV3(std::string_view word) {
    return IsKeyword(word) || LayerPartOf(word, 3).has_value() || word == "shift";
}
// Builds on the version 3 test, which brings "shift" along; that word is neither a section nor a
// layer part and would otherwise be lost.
bool IsKeywordV4(std::string_view word) {
    return IsKeywordV3(word) || LayerPartOf(word, 4).has_value() || SectionOf(word, 4).has_value();
}

// The first version that has the activation.
int VersionOf(Activation activation) {
    // Relies on the order of the Activation enumerators: those up to Softmax belong to version 1,
    // those up to FannLinearPieceRectLeaky to version 2, later ones to version 3. Mixed is named
    // separately as it falls outside the second range. An enumerator inserted in the middle would
    // take the version of its neighbours.
    if (activation <= Activation::Softmax) return 1;
    if (activation <= Activation::FannLinearPieceRectLeaky || activation == Activation::Mixed) return 2;
    return 3;
}

// "1 weight", "2 weights"; nouns whose plural is not just an added "s"
// give it as `plural`.
std::string Plural(std::size_t n, std::string_view noun, std::string_view plural = {}) {
    // Only 1 takes the singular, so 0 gives "0 weights"; Plural(3, "bias", "biases") gives "3
    // biases".
    if (n == 1) return "1 " + std::string(noun);
    return std::to_string(n) + " " + (plural.empty() ? std::string(noun) + "s" : std::string(plural));
}

// Words for a message about a list of values or a count, made only when a
// message needs them: most files hold no error, so the opening of a small
// network does not pay for descriptions it never shows. (Kept small
// enough, two numbers, for std::function to hold without allocating.)
using Describe = std::function<std::string()>;

// A description made already, for the sections that are not worth the care.
Describe Described(std::string text) {
    // The text is moved into the closure, which then owns it. That matters because last_list_
    // keeps a description after the method that made it has returned.
    return [text = std::move(text)] { return text; };
}

// Why a parse stopped. It holds a byte offset; Parse turns that into a line and column once, when
// the error is handed out, so that parsing need not count lines.
struct Failure {
    std::int16_t code;
    std::size_t offset;
    std::string message;
};

// A recursive-descent parser over a TextSource it does not own, which must outlive it. Each method
// reads its part through scanner_ or a number block, stores it in network_ or the layer being
// built, and returns true; on an error it returns what Fail returns, false, and the callers pass
// that up unchanged. An object serves for one parse, since Parse moves the network or the error
// message out.
class DefParser {
public:
    explicit DefParser(TextSource& source) : source_(source), scanner_(source) {}

    ReadResult Parse() {
        // The steps run in file order and the first false stops the rest. A step that stops has
        // recorded its reason through Fail, so failure_ may be read below whenever read is false.
        const bool read = Header() && InputsSection() && Sections() && Trailing();
        // A word too long for any network, met before the parse ended,
        // is what the text is refused for.
        if (const std::optional<std::size_t> long_word = scanner_.LongWord();
            long_word && (read || *long_word <= failure_->offset)) {
            Fail(KORVID2_E_TOO_BIG, *long_word, LongWordMessage());
        } else if (read) {
            return std::move(network_);
        }
        const TextPosition at = PositionOf(source_, failure_->offset);
        return ReadError{failure_->code, at.line, at.column, std::move(failure_->message)};
    }

private:
    // Returns false so that a caller can report and leave in one statement. A later call replaces
    // the earlier failure, which Parse uses to put an overlong word in place of an error found at
    // or after it.
    bool Fail(std::int16_t code, std::size_t offset, std::string message) {
        failure_ = Failure{code, offset, std::move(message)};
        return false;
    }

    // The first line: the magic word, the version, and at most a comment.
    bool Header() {
        const Word magic = scanner_.Next();
        // The offset test refuses a text in which anything, even blanks, stands before the magic
        // word.
        if (magic.offset != 0 || !IsDefFirstWord(magic.text)) {
            return Fail(KORVID2_E_BAD_MAGIC, magic.offset, "expected the word KORVID2-DEF");
        }
        // From here to the end of the line the positions are moved by hand. SkipLineBlanks stops
        // at a newline, so a version written on the second line is reported as missing instead of
        // being picked up.
        std::size_t p = SkipLineBlanks(scanner_.Position());
        const std::string_view version = WordFrom(source_, p);
        const std::size_t version_end = p + version.size();
        if (version.empty()) {
            return Fail(KORVID2_E_BAD_VERSION, p, "expected the format version after KORVID2-DEF");
        }
        if (version != "1" && version != "2" && version != "3" && version != "4") {
            return Fail(KORVID2_E_BAD_VERSION, p,
                        "unsupported format version " + Quote(version) + "; this runtime reads versions 1 to 4");
        }
        // The test above leaves just the one-digit versions 1 to 4, so the digit converts directly
        // and the index into kKeywords is 0 to 3. The digit is taken before the next view of the
        // source, which may move the window that version points into.
        version_ = version[0] - '0';
        static constexpr std::array<KeywordTest, 4> kKeywords{&IsKeyword, &IsKeywordV2, &IsKeywordV3, &IsKeywordV4};
        is_keyword_ = kKeywords[static_cast<std::size_t>(version_ - 1)];
        p = SkipLineBlanks(version_end);
        const std::string_view rest = source_.View(p);
        if (!rest.empty() && rest[0] != '\n' && rest[0] != '#') {
            return Fail(KORVID2_E_SYNTAX, p, "unexpected " + Quote(WordAt(p)) + " on the first line");
        }
        // The scanner resumes at the newline, the comment sign or the end of the text, so the
        // comment itself is left for it to skip.
        scanner_.SetPosition(p);
        return true;
    }

    // Read apart from the loop in Sections because it must come first: the sizes of names,
    // scalings and the first layer follow from this count. Marking it as seen makes a second
    // "inputs" a duplicate instead of a section out of order.
    bool InputsSection() {
        const Word word = scanner_.Next();
        if (word.text != "inputs") return Unexpected(word, "\"inputs\"");
        std::size_t count = 0;
        // Peeked before Count consumes it, for its offset, where a number that is valid but too
        // large is reported.
        const Word count_word = scanner_.Peek();
        if (!Count(count, [] { return std::string("number of inputs"); })) return false;
        if (count > kMaxInputs) {
            return Fail(KORVID2_E_TOO_BIG, count_word.offset,
                        "too many inputs: at most " + std::to_string(kMaxInputs) + " are allowed");
        }
        network_.inputs = count;
        earlier_values_ = count;
        seen_[static_cast<std::size_t>(Section::Inputs)] = true;
        last_list_ = [] { return std::string("the number of inputs"); };
        return true;
    }

    // Reads sections until "end". Each keyword is checked against the one before it, then the
    // limits that can be judged only when the layers are complete are tested, and only then is the
    // body read.
    bool Sections() {
        Section current = Section::Inputs;
        for (;;) {
            const Word word = scanner_.Next();
            if (word.AtEnd()) return Fail(KORVID2_E_SYNTAX, word.offset, "the text ends before \"end\"");
            const std::optional<Section> section = SectionOf(word.text, version_);
            if (!section) return NotASection(word);
            if (!InOrder(*section, current, word)) return false;
            // Going from a layer straight to something past "outputs" means that section was left
            // out, so the cap applies to the last layer. When it is present, current is Outputs by
            // the time the next keyword comes, and OutputsSection has done its own check.
            if (*section > Section::Outputs && current == Section::Layer && !OutputCountFits()) return false;
            // This also runs on the way into "outputs", before its sources are known;
            // OutputsSection repeats the test once it has read them.
            if (*section > Section::Layer && current == Section::Layer && !KeptValuesFit()) return false;
            current = *section;
            if (!SectionBody(*section, word)) return false;
            if (*section == Section::End) return true;
        }
    }

    bool NeedsVersion4(const Word& word) {
        return Fail(KORVID2_E_SYNTAX, word.offset,
                    Quote(word.text) + " needs format version 4; this file is version " + std::to_string(version_));
    }

    bool NotASection(const Word& word) {
        // Sections has already looked the word up for the file's own version, so a match here
        // means the file is older than version 4.
        if (SectionOf(word.text, 4) == Section::Outputs) return NeedsVersion4(word);
        // LayerSection reads the weights and biases of a layer itself, so one of these words met
        // between sections, once there is a layer, is a repeat.
        if (word.text == "weights" || word.text == "biases") {
            if (network_.layers.empty()) {
                return Fail(KORVID2_E_SYNTAX, word.offset, Quote(word.text) + " outside a layer");
            }
            return Fail(KORVID2_E_DUPLICATE, word.offset,
                        Quote(word.text) + " given twice in layer " + std::to_string(network_.layers.size()));
        }
        return Unexpected(word, "a section keyword");
    }

    // A word where a keyword should stand: extra values if it could be
    // one more of the values just read, else a syntax error.
    bool Unexpected(const Word& word, std::string_view expected) {
        double ignored = 0.0;
        // After a list of names any word could be one more name. After numbers the word must at
        // least look like a number, and one that ParseNumber refuses for another reason, such as
        // its size, still counts. So a 3 after "inputs 2" gives "more values than the number of
        // inputs", while a stray "foo" there gives a syntax error.
        const bool value_like = last_list_is_names_ || ParseNumber(word.text, ignored) != NumberStatus::NotANumber;
        // An empty last_list_ turns this case off. Methods clear it where the next word does not
        // continue a list, as a number there would otherwise be blamed on a list read long before.
        if (last_list_ && !word.AtEnd() && value_like) {
            return Fail(KORVID2_E_TOO_MANY_VALUES, word.offset, "more values than " + last_list_());
        }
        if (word.AtEnd()) {
            return Fail(KORVID2_E_SYNTAX, word.offset, "expected " + std::string(expected) + ", found the end");
        }
        return Fail(KORVID2_E_SYNTAX, word.offset, "expected " + std::string(expected) + ", found " + Quote(word.text));
    }

    // Works by the order of the Section enum. "layer" may follow "layer"; another section that
    // repeats is a duplicate, whether it comes at once or later. An earlier section that was not
    // given before, such as "input_names" after a layer, is out of order instead, and so is a
    // layer after "outputs", because layers may repeat and a second one is no duplicate.
    bool InOrder(Section section, Section current, const Word& word) {
        const bool repeatable = section == Section::Layer;
        if (section == current && !repeatable) {
            return Fail(KORVID2_E_DUPLICATE, word.offset, Quote(word.text) + " given twice");
        }
        if (section < current) {
            const bool seen_before = section != Section::Layer && seen_[static_cast<std::size_t>(section)];
            if (seen_before) return Fail(KORVID2_E_DUPLICATE, word.offset, Quote(word.text) + " given twice");
            return Fail(KORVID2_E_SYNTAX, word.offset, Quote(word.text) + " is out of order");
        }
        // Sections after the layers take their size or their sources from them, so at least one
        // layer must exist.
        if (section > Section::Layer && network_.layers.empty()) {
            return Fail(KORVID2_E_SYNTAX, word.offset, "expected a layer before " + Quote(word.text));
        }
        seen_[static_cast<std::size_t>(section)] = true;
        return true;
    }

    // Blames the size word of the last layer, kept in last_layer_offset_, because the scanner has
    // by now moved on to the next section.
    bool OutputCountFits() {
        if (network_.Outputs() <= kMaxOutputs) return true;
        return Fail(KORVID2_E_TOO_BIG, last_layer_offset_,
                    "too many outputs: the last layer may have at most " + std::to_string(kMaxOutputs) + " neurons");
    }

    // A graph's firing keeps every value (korvid2/limits.h).
    bool KeptValuesFit() {
        if (network_.IsChain() || network_.AllValues() <= kMaxKeptValues) return true;
        return Fail(KORVID2_E_TOO_BIG, last_layer_offset_,
                    "network too large: a network that is not a chain of layers may have at most " +
                        std::to_string(kMaxKeptValues) + " inputs and neurons in all");
    }

    // The sources of the outputs, concatenated.
    bool OutputsSection() {
        const std::size_t first = scanner_.Peek().offset;
        // The outputs may read any layer, hence the bound of one past the last: with 3 layers,
        // before is 4 and the numbers 1 to 3 are accepted.
        if (!SourceList(network_.outputs_from, network_.layers.size() + 1, "\"outputs\"", "the outputs")) return false;
        if (network_.Outputs() <= kMaxOutputs) return KeptValuesFit();
        return Fail(KORVID2_E_TOO_BIG, first,
                    "too many outputs: at most " + std::to_string(kMaxOutputs) + " are allowed");
    }

    // Sources, each "inputs" or the number of a layer before layer
    // `before` (or, for the outputs, any layer): one at least, up to the
    // first other word.
    bool SourceList(std::vector<Source>& list, std::size_t before, std::string_view after, const std::string& reader) {
        // Words are peeked and consumed only once accepted, so the first word that is neither
        // "inputs" nor a whole number stays for the caller to read as the next keyword.
        for (;;) {
            const Word word = scanner_.Peek();
            std::size_t number = 0;
            const bool is_inputs = word.text == "inputs";
            if (!is_inputs && (word.AtEnd() || !ParseCount(word.text, number))) break;
            // Only earlier layers may be named, so a layer cannot read itself or a later one and
            // the layers can be computed in file order. For layer 3, before is 3: 1 and 2 pass, 0
            // and 3 are refused.
            if (!is_inputs && (number == 0 || number >= before)) {
                const std::string range = before == 1   ? "only \"inputs\""
                                          : before == 2 ? "\"inputs\" or layer 1"
                                                        : "\"inputs\" or layers 1 to " + std::to_string(before - 1);
                const std::string_view hint = number == 0 ? " (layers count from 1)" : "";
                return Fail(KORVID2_E_BAD_LAYOUT, word.offset,
                            reader + " can read " + range + ", not " + Quote(word.text) + std::string(hint));
            }
            if (list.size() == kMaxSources) {
                return Fail(KORVID2_E_TOO_BIG, word.offset,
                            "too many sources: at most " + std::to_string(kMaxSources) + " for " + reader);
            }
            list.push_back(is_inputs ? kNetworkInputs : static_cast<Source>(number));
            scanner_.Next();
        }
        // Cleared before the test for an empty list, so that a wrong word here is reported as a
        // missing source and not as one value too many of an older list. After a successful read
        // the sources become the last list.
        last_list_ = nullptr;
        if (list.empty()) return Unexpected(scanner_.Peek(), "\"inputs\" or a layer number after " + std::string(after));
        last_list_ = Described("the sources of " + reader);
        return true;
    }

    bool SectionBody(Section section, const Word& word) {
        // Left set from a list of names, this would make Unexpected take a keyword for one more
        // name: after "input_names", the text "layer 3 weights" would be called too many names
        // instead of a missing activation.
        last_list_is_names_ = false;
        switch (section) {
            case Section::InputNames: return Names(network_.inputs, network_.input_names, "input");
            case Section::InputScaling: return ScalingSection(network_.inputs, network_.input_scaling, "input");
            case Section::Layer: return LayerSection(word);
            case Section::Outputs: return OutputsSection();
            case Section::OutputNames: return Names(network_.Outputs(), network_.output_names, "output");
            case Section::OutputScaling: return ScalingSection(network_.Outputs(), network_.output_scaling, "output");
            case Section::End: return true;
            case Section::Inputs: break;
        }
        return Fail(KORVID2_E_DUPLICATE, word.offset, "\"inputs\" given twice");
    }

    bool Names(std::size_t count, std::vector<std::string>& names, std::string_view side) {
        names.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const Word word = scanner_.Next();
            // A keyword of the file's version ends the list early. Because of this a name cannot
            // be spelled like a keyword, and a list that is too short is noticed where the next
            // section starts.
            if (word.AtEnd() || is_keyword_(word.text)) {
                return Fail(KORVID2_E_TOO_FEW_VALUES, word.offset,
                            "expected " + Plural(count, std::string(side) + " name") + ", found " + std::to_string(i));
            }
            if (!IsPrintableUtf8(word.text)) {
                return Fail(KORVID2_E_SYNTAX, word.offset,
                            std::string(side) + " name " + std::to_string(i + 1) +
                                " is not printable UTF-8 text (a control character or a malformed byte)");
            }
            // Copies the text, since a word's view lasts only until the scanner moves on.
            names.emplace_back(word.text);
        }
        last_list_ = Described(Plural(count, std::string(side) + " name"));
        last_list_is_names_ = true;
        return true;
    }

    bool ScalingSection(std::size_t count, Scaling& scaling, std::string_view side) {
        const Word kind = scanner_.Next();
        if (kind.text == "minmax") return MinMax(count, scaling, side);
        if (kind.text == "standard") return Standard(count, scaling, side);
        // In a version 1 file "fann" falls through to the error, whose list of choices leaves it
        // out as well.
        if (kind.text == "fann" && version_ >= 2) return Fann(count, scaling, side);
        last_list_ = nullptr;
        return Unexpected(kind, version_ >= 2 ? "\"minmax\", \"standard\" or \"fann\"" : "\"minmax\" or \"standard\"");
    }

    // FANN's terms: mean, deviation, new_min and factor of each value.
    bool Fann(std::size_t count, Scaling& scaling, std::string_view side) {
        FannScaling fann;
        std::vector<double> numbers;
        // The offset of the first number is all that is kept; if a value turns out to be bad,
        // OffsetOfWord scans again from here to find its place.
        const std::size_t first = scanner_.Peek().offset;
        const std::string what = Plural(count, "mean/deviation/new_min/factor group");
        if (!Values(numbers, 4 * count, Described(what + " of " + std::string(side) + " scaling"))) return false;
        for (std::size_t i = 0; i < count; ++i) {
            // Each group has four numbers, with the deviation at place 1 and the factor at place
            // 3. For input 2 (i = 1) these are words 5 and 7 of the run, counted from 0. Only 0 is
            // refused, so negative values pass, unlike the deviation in Standard.
            for (const std::size_t k : {std::size_t{1}, std::size_t{3}}) {
                if (numbers[4 * i + k] == 0.0) {
                    return Fail(KORVID2_E_BAD_SCALING, OffsetOfWord(first, 4 * i + k),
                                std::string(side) + " " + std::to_string(i + 1) + ": the " +
                                    (k == 1 ? "deviation" : "factor") + " must not be 0");
                }
            }
            fann.mean.push_back(numbers[4 * i]);
            fann.deviation.push_back(numbers[4 * i + 1]);
            fann.new_min.push_back(numbers[4 * i + 2]);
            fann.factor.push_back(numbers[4 * i + 3]);
        }
        scaling = std::move(fann);
        return true;
    }

    bool MinMax(std::size_t count, Scaling& scaling, std::string_view side) {
        MinMaxScaling minmax;
        // The words as text: reading on may move the source's window.
        const std::string low_text = Quote(scanner_.Peek().text);
        if (!Number(minmax.low, "the low end of the " + std::string(side) + " range")) return false;
        const Word high_word = scanner_.Peek();
        const std::string high_text = Quote(high_word.text);
        if (!Number(minmax.high, "the high end of the " + std::string(side) + " range")) return false;
        // Both ends have been read by now, so the message can quote them as the file wrote them;
        // it points at the high end, the word that completes the bad range.
        if (!ValidSpan(minmax.low, minmax.high)) {
            return Fail(KORVID2_E_BAD_SCALING, high_word.offset,
                        std::string(side) + " scaling: the range from " + low_text + " to " + high_text +
                            " is empty or too wide");
        }
        std::vector<double> pairs;
        const std::size_t first = scanner_.Peek().offset;
        const std::string what = Plural(count, "min/max pair");
        if (!Values(pairs, 2 * count, Described(what + " of " + std::string(side) + " scaling"))) return false;
        for (std::size_t i = 0; i < count; ++i) {
            // Pair i stands at 2i and 2i + 1, and the error points at its max. For the second
            // input that is word 3 of the run, counted from 0.
            if (!ValidSpan(pairs[2 * i], pairs[2 * i + 1])) {
                return Fail(
                    KORVID2_E_BAD_SCALING, OffsetOfWord(first, 2 * i + 1),
                    std::string(side) + " " + std::to_string(i + 1) + ": min and max are equal or too far apart");
            }
            minmax.min.push_back(pairs[2 * i]);
            minmax.max.push_back(pairs[2 * i + 1]);
        }
        scaling = std::move(minmax);
        return true;
    }

    bool Standard(std::size_t count, Scaling& scaling, std::string_view side) {
        StandardScaling standard;
        std::vector<double> pairs;
        const std::size_t first = scanner_.Peek().offset;
        const std::string what = Plural(count, "mean/deviation pair");
        if (!Values(pairs, 2 * count, Described(what + " of " + std::string(side) + " scaling"))) return false;
        for (std::size_t i = 0; i < count; ++i) {
            // Negating the comparison, instead of testing for <= 0, also refuses a NaN, for which
            // every comparison is false.
            if (!(pairs[2 * i + 1] > 0.0)) {
                return Fail(KORVID2_E_BAD_SCALING, OffsetOfWord(first, 2 * i + 1),
                            std::string(side) + " " + std::to_string(i + 1) +
                                ": the standard deviation must be greater than 0");
            }
            standard.mean.push_back(pairs[2 * i]);
            standard.sd.push_back(pairs[2 * i + 1]);
        }
        scaling = std::move(standard);
        return true;
    }

    // The scaling formulas divide by such a span, so it must be neither 0 nor infinite. Two finite
    // ends are not enough: from -1e308 to 1e308 the difference overflows to infinity. A reversed
    // range, with b below a, gives a negative span and is accepted.
    static bool ValidSpan(double a, double b) {
        const double span = b - a;
        return span != 0.0 && std::isfinite(span);
    }

    // Reads one layer from its size to its biases. The layer is built in a local variable and
    // joins network_ only when complete, so while it is being read, network_.layers holds just the
    // earlier layers and the methods called here can use its size to limit what may be read.
    bool LayerSection(const Word& keyword) {
        const std::size_t index = network_.layers.size() + 1;
        if (index > kMaxLayers) {
            return Fail(KORVID2_E_TOO_BIG, keyword.offset,
                        "too many layers: at most " + std::to_string(kMaxLayers) + " are allowed");
        }
        Layer layer;
        // The default is to read the layer before, or the network's inputs for the first layer.
        // From replaces this count when the file names other sources.
        layer.inputs = network_.layers.empty() ? network_.inputs : network_.layers.back().size;
        const Word size_word = scanner_.Peek();
        if (!Count(layer.size, [index] { return "size of layer " + std::to_string(index); })) return false;
        if (layer.size > kMaxLayerSize) return LayerTooLarge(size_word.offset);
        const std::string name = "layer " + std::to_string(index);
        if (!ActivationWord(layer) || !Parameters(layer, name)) return false;
        if (version_ >= 2 && !LayerParts(layer, name)) return false;
        // Must come after LayerParts, which can change layer.inputs, and before the product below,
        // which could otherwise wrap around, and before any room is made for the weights.
        if (!WithinCaps(layer, size_word.offset)) return false;
        if (!layer.HasWeights()) return WeightlessLayer(std::move(layer), name, size_word);
        if (!Keyword("weights", name)) return false;
        const std::size_t weights = layer.size * layer.inputs;
        // This offset and that of the biases are kept for UnlistedAreZero, which can judge the
        // values only after both blocks have been read.
        const std::size_t weights_at = scanner_.Peek().offset;
        if (!Values(layer.weights, weights, [weights, index] {
                return Plural(weights, "weight") + " in layer " + std::to_string(index);
            })) {
            return false;
        }
        if (!Keyword("biases", name)) return false;
        const std::size_t biases_at = scanner_.Peek().offset;
        if (!Values(layer.biases, layer.size, [size = layer.size, index] {
                return Plural(size, "bias", "biases") + " in layer " + std::to_string(index);
            })) {
            return false;
        }
        if (!UnlistedAreZero(layer, name, weights_at, biases_at)) return false;
        // Counted only now, because WithinCaps adds the current layer to this total itself and
        // would otherwise count it twice.
        parameters_ += layer.weights.size() + layer.biases.size();
        AddLayer(std::move(layer), size_word);
        return true;
    }

    void AddLayer(Layer layer, const Word& size_word) {
        // Grows only when a layer is finished, so "from all" covers the values before a layer and
        // not its own. With 2 inputs and a first layer of 3 neurons, the second layer finds 5
        // here.
        earlier_values_ += layer.size;
        last_layer_offset_ = size_word.offset;
        // Room for a few layers at once: most networks have two or three.
        if (network_.layers.empty()) network_.layers.reserve(4);
        network_.layers.push_back(std::move(layer));
    }

    // "from none": the sum is what the layer adds; no weights follow.
    bool WeightlessLayer(Layer layer, const std::string& name, const Word& size_word) {
        // Only peeked: if the word is neither "weights" nor "biases", it is the next section's
        // keyword and Sections has to read it.
        const Word word = scanner_.Peek();
        if (layer.adds.empty()) {
            return Fail(KORVID2_E_SYNTAX, word.offset,
                        name + " reads nothing (\"from none\") and so needs \"add\" with what it adds");
        }
        if (word.text == "weights" || word.text == "biases") {
            return Fail(KORVID2_E_SYNTAX, word.offset,
                        name + " reads nothing (\"from none\") and has no " + std::string(word.text));
        }
        AddLayer(std::move(layer), size_word);
        return true;
    }

    // The numbers after an activation that takes some ("leaky_relu 0.01").
    bool Parameters(Layer& layer, const std::string& name) {
        const std::size_t count = ParameterCountOf(layer.activation);
        if (count == 0) return true;
        const std::string what = std::string(ActivationName(layer.activation)) + "'s " +
                                 (count == 1 ? "parameter" : "2 parameters") + " in " + name;
        // An activation with one parameter leaves the second at 0, as both are stored.
        double values[2] = {0.0, 0.0};
        const std::size_t first = scanner_.Peek().offset;
        const BlockResult result = ReadNumberBlock(source_, first, count, values, is_keyword_);
        if (result.code != 0) return BlockFailure(result, count, what);
        scanner_.SetPosition(result.end);
        layer.parameters = ActivationParameters{values[0], values[1]};
        last_list_ = Described(what);
        // Equal bounds are allowed. The error points at word 1 of the run, counted from 0, which
        // is the high bound.
        if (layer.activation == Activation::Clip && !(values[0] <= values[1])) {
            return Fail(KORVID2_E_BAD_PARAMETER, OffsetOfWord(first, 1),
                        "clip's high bound is below its low bound in " + name);
        }
        const std::string_view problem = ParameterRangeProblem(layer.activation, layer.parameters);
        if (!problem.empty()) return Fail(KORVID2_E_BAD_PARAMETER, first, std::string(problem) + " in " + name);
        return true;
    }

    // Version 2's optional parts of a layer, in their order.
    bool LayerParts(Layer& layer, const std::string& name) {
        // Every part is optional, but those given must come in strictly rising enum order. "from"
        // then "steepness" passes, the reverse is out of order, and the same word twice is a
        // duplicate. The first word that is no part ends the loop unread, and LayerSection goes on
        // from it.
        std::optional<LayerPart> last;
        for (;;) {
            const Word word = scanner_.Peek();
            const std::optional<LayerPart> part = LayerPartOf(word.text, version_);
            // Gives an older file that uses "add" a message about the version. Without it the loop
            // would end here and the word would be reported as a missing "weights".
            if (!part && version_ < 4 && LayerPartOf(word.text, 4) == LayerPart::Add) return NeedsVersion4(word);
            if (!part) break;
            if (last && *part <= *last) {
                const std::string problem = *part == *last ? " given twice in " : " is out of order in ";
                return Fail(*part == *last ? KORVID2_E_DUPLICATE : KORVID2_E_SYNTAX, word.offset,
                            Quote(word.text) + problem + name);
            }
            scanner_.Next();
            last = part;
            if (!LayerPartBody(*part, layer, name, word)) return false;
        }
        // Whether a required part is missing can be told only after the loop, since any part may
        // be the last. The error points at the word standing where the part was expected.
        if (layer.activation == Activation::Mixed && layer.neuron_activations.empty()) {
            return Fail(KORVID2_E_SYNTAX, scanner_.Peek().offset,
                        "expected \"activations\" with one activation per neuron of mixed " + name);
        }
        if (layer.activation == Activation::Prelu && layer.slopes.empty()) {
            return Fail(KORVID2_E_SYNTAX, scanner_.Peek().offset,
                        "expected \"slopes\" with one slope per neuron of prelu " + name);
        }
        // Tested after the loop, when the sources, the added values and the steepness are all
        // known. The scanner is past the keyword by then, so the error uses the offset saved in
        // steepness_at_.
        if (!layer.steepness.empty() && (layer.reads == LayerInputs::Listed || !layer.adds.empty())) {
            return Fail(KORVID2_E_BAD_LAYOUT, steepness_at_,
                        "a layer with a steepness (FANN's neurons) reads the previous layer or \"from all\" and "
                        "adds nothing; " + name + " " + (layer.adds.empty() ? "lists its sources" : "adds"));
        }
        return true;
    }

    bool LayerPartBody(LayerPart part, Layer& layer, const std::string& name, const Word& keyword) {
        switch (part) {
            case LayerPart::From: return From(layer, name);
            case LayerPart::Add: return Adds(layer, name);
            case LayerPart::Activations:
                if (layer.activation != Activation::Mixed) {
                    return Fail(KORVID2_E_SYNTAX, keyword.offset,
                                "\"activations\" belongs to a mixed layer; " + name + " is " +
                                    Quote(ActivationName(layer.activation)));
                }
                return NeuronActivations(layer, name);
            case LayerPart::Steepness: steepness_at_ = keyword.offset; return Steepness(layer, name);
            case LayerPart::Connections:
                // The order of parts puts "steepness" before "connections", so an empty list here
                // means that the layer has none, not that it is still to come.
                if (layer.steepness.empty()) {
                    return Fail(KORVID2_E_SYNTAX, keyword.offset,
                                "\"connections\" belongs to a layer with a steepness; " + name + " has none");
                }
                return Connections(layer, name);
            case LayerPart::Slopes:
                if (layer.activation != Activation::Prelu) {
                    return Fail(KORVID2_E_SYNTAX, keyword.offset,
                                "\"slopes\" belongs to a prelu layer; " + name + " is " +
                                    Quote(ActivationName(layer.activation)));
                }
                return Values(layer.slopes, layer.size, Described(Plural(layer.size, "slope") + " in " + name));
            case LayerPart::Scale: return ScaleAndShift(layer, name);
        }
        return false;
    }

    // One scale per neuron, then one shift per neuron.
    bool ScaleAndShift(Layer& layer, const std::string& name) {
        if (!Values(layer.scale, layer.size, Described(Plural(layer.size, "scale") + " in " + name))) return false;
        // A scale without a shift is refused. Because "shift" is a keyword from version 3 on, a
        // list of scales that is too short ends at it and is reported as having too few values.
        const Word word = scanner_.Next();
        if (word.text != "shift") return Unexpected(word, "\"shift\" after the scale of " + name);
        return Values(layer.shift, layer.size, Described(Plural(layer.size, "shift") + " in " + name));
    }

    // "from all" (version 2 on); "from none" or a list of sources (4 on).
    bool From(Layer& layer, const std::string& name) {
        // (A peeked word's text lasts until the scanner moves on.)
        const std::string_view peeked = scanner_.Peek().text;
        // Before version 4 "all" is the only choice, so any other word takes this branch too and
        // gets an error that names just "all".
        if (peeked == "all" || version_ < 4) {
            const Word word = scanner_.Next();
            if (word.text != "all") return Unexpected(word, "\"all\" after \"from\"");
            layer.reads = LayerInputs::AllEarlier;
            // With 2 inputs and earlier layers of 3 and 4 neurons, each neuron of this layer has 9
            // weights.
            layer.inputs = earlier_values_;
            last_list_ = nullptr;
            return true;
        }
        layer.reads = LayerInputs::Listed;
        layer.inputs = 0;
        if (peeked == "none") {
            scanner_.Next();
            last_list_ = nullptr;
            return true;
        }
        if (!SourceList(layer.sources, network_.layers.size() + 1, "\"from\" (or \"all\" or \"none\")", name)) {
            return false;
        }
        // The layer's inputs are its sources laid end to end: the inputs of a network with 4 of
        // them, followed by a layer of 3, give 7 columns. A source named twice is counted twice,
        // since SourceList does not refuse repeats.
        for (const Source source : layer.sources) layer.inputs += network_.SizeOf(source);
        return true;
    }

    // Sources of the layer's size, added to its sums.
    bool Adds(Layer& layer, const std::string& name) {
        const std::size_t first = scanner_.Peek().offset;
        if (!SourceList(layer.adds, network_.layers.size() + 1, "\"add\"", name)) return false;
        for (std::size_t k = 0; k < layer.adds.size(); ++k) {
            const std::size_t size = network_.SizeOf(layer.adds[k]);
            // Each added source must match the layer value for value, so its size must equal the
            // number of neurons. For the error, entry k of the list is word k of the run that
            // starts at first.
            if (size == layer.size) continue;
            return Fail(KORVID2_E_BAD_LAYOUT, OffsetOfWord(first, k),
                        name + " of " + Plural(layer.size, "neuron") + " cannot add " +
                            (layer.adds[k] == kNetworkInputs ? std::string("the inputs")
                                                             : "layer " + std::to_string(layer.adds[k])) +
                            ", of " + Plural(size, "value"));
        }
        return true;
    }

    bool NeuronActivations(Layer& layer, const std::string& name) {
        layer.neuron_activations.reserve(layer.size);
        for (std::size_t i = 0; i < layer.size; ++i) {
            const Word word = scanner_.Next();
            if (word.AtEnd() || is_keyword_(word.text)) {
                return Fail(
                    KORVID2_E_TOO_FEW_VALUES, word.offset,
                    "expected " + Plural(layer.size, "activation") + " in " + name + ", found " + std::to_string(i));
            }
            const std::optional<Activation> activation = ActivationFromName(word.text);
            if (!activation) {
                return Fail(KORVID2_E_BAD_ACTIVATION, word.offset, "unknown activation " + Quote(word.text));
            }
            // The layer itself is "mixed", which version 2 allows, so the activation of each
            // neuron needs its own version check: a version 2 file cannot bring in a version 3
            // activation this way.
            if (VersionOf(*activation) > version_) {
                return Fail(KORVID2_E_BAD_ACTIVATION, word.offset,
                            Quote(word.text) + " needs format version " + std::to_string(VersionOf(*activation)));
            }
            if (*activation == Activation::Prelu) {
                return Fail(KORVID2_E_BAD_ACTIVATION, word.offset,
                            "\"prelu\" takes the layer's slopes and cannot be one neuron's activation");
            }
            if (*activation == Activation::Mixed || IsLayerWide(*activation)) {
                return Fail(KORVID2_E_BAD_ACTIVATION, word.offset,
                            Quote(word.text) + " works on a whole layer and cannot be one neuron's activation");
            }
            // Parameters belong to a layer's one activation.
            if (ParameterCountOf(*activation) != 0) {
                return Fail(KORVID2_E_BAD_ACTIVATION, word.offset,
                            Quote(word.text) + " takes parameters and cannot be one neuron's activation");
            }
            layer.neuron_activations.push_back(*activation);
        }
        last_list_ = Described(Plural(layer.size, "activation") + " in " + name);
        last_list_is_names_ = true;
        return true;
    }

    bool Steepness(Layer& layer, const std::string& name) {
        const std::size_t first = scanner_.Peek().offset;
        const std::string what = Plural(layer.size, "steepness", "steepness values") + " in " + name;
        if (!Values(layer.steepness, layer.size, Described(what))) return false;
        for (std::size_t i = 0; i < layer.size; ++i) {
            // A steepness of 0 is accepted; only negative values are refused.
            if (layer.steepness[i] < 0.0) {
                return Fail(KORVID2_E_BAD_STEEPNESS, OffsetOfWord(first, i),
                            "the steepness of neuron " + std::to_string(i + 1) + " in " + name + " is negative");
            }
        }
        return true;
    }

    // For each neuron the number of its connections, then their columns:
    // 1 to PREV for the layer's inputs, 0 for the bias.
    bool Connections(Layer& layer, const std::string& name) {
        // Marks the columns one neuron has named so far, in the file's numbering with the bias at
        // 0, and is cleared for each neuron. With 3 inputs it has 4 places; file column 0 is
        // stored as 3, and file columns 1 to 3 as 0 to 2.
        std::vector<char> listed(layer.inputs + 1);
        layer.connection_counts.reserve(layer.size);
        for (std::size_t i = 0; i < layer.size; ++i) {
            std::fill(listed.begin(), listed.end(), 0);
            const std::string neuron = "neuron " + std::to_string(i + 1) + " of " + name;
            std::size_t count = 0;
            const Word count_word = scanner_.Peek();
            if (!ConnectionNumber(count, "the number of connections of " + neuron)) return false;
            // A neuron can name each input once and the bias once, so a larger count is refused
            // before its columns are read. A count of 0 is accepted and adds no columns.
            if (count > layer.inputs + 1) {
                return Fail(KORVID2_E_BAD_CONNECTION, count_word.offset,
                            neuron + " cannot have more connections than its " + std::to_string(layer.inputs) +
                                " inputs and its bias");
            }
            for (std::size_t k = 0; k < count; ++k) {
                std::size_t column = 0;
                const Word word = scanner_.Peek();
                if (!ConnectionNumber(column, "a connection column of " + neuron)) return false;
                // The range test comes first and keeps the lookup in listed within its bounds.
                if (column > layer.inputs || listed[column] != 0) {
                    return Fail(KORVID2_E_BAD_CONNECTION, word.offset,
                                column > layer.inputs ? "column " + std::to_string(column) + " of " + neuron +
                                                            " is beyond its " + std::to_string(layer.inputs) + " inputs"
                                                      : neuron + " reads column " + std::to_string(column) + " twice");
                }
                listed[column] = 1;
                // The model numbers the inputs from 0 and the bias last.
                layer.connection_columns.push_back(
                    static_cast<std::uint32_t>(column == 0 ? layer.inputs : column - 1));
            }
            layer.connection_counts.push_back(static_cast<std::uint32_t>(count));
        }
        last_list_ = Described("the connections of " + name);
        return true;
    }

    // Unlike Count, this accepts 0, which is a valid number of connections and also the column of
    // the bias.
    bool ConnectionNumber(std::size_t& value, const std::string& what) {
        const Word word = scanner_.Next();
        if (word.AtEnd() || is_keyword_(word.text)) {
            return Fail(KORVID2_E_TOO_FEW_VALUES, word.offset, "expected " + what + ", found " + Found(word));
        }
        if (!ParseCount(word.text, value)) {
            return Fail(KORVID2_E_BAD_COUNT, word.offset, what + " must be a whole number, found " + Quote(word.text));
        }
        return true;
    }

    static std::string Found(const Word& word) { return word.AtEnd() ? "the end" : Quote(word.text); }

    // A layer with a connection list reads nothing else.
    bool UnlistedAreZero(const Layer& layer, const std::string& name, std::size_t weights_at, std::size_t biases_at) {
        // No counts means that the layer has no connection list, and then its weights are free.
        if (layer.connection_counts.empty()) return true;
        std::vector<char> listed(layer.inputs + 1);
        // The columns of all neurons lie in one run, so this pointer moves on from neuron to
        // neuron and is not set back. The counts say where each neuron's share ends.
        const std::uint32_t* column = layer.connection_columns.data();
        for (std::size_t i = 0; i < layer.size; ++i) {
            std::fill(listed.begin(), listed.end(), 0);
            for (std::uint32_t k = 0; k < layer.connection_counts[i]; ++k) listed[*column++] = 1;
            // Goes one step past the weights to cover the bias, which has the number layer.inputs
            // in the model. With 3 inputs, j from 0 to 2 are weights and j = 3 is the bias. A
            // value of -0 passes, as it compares equal to 0.
            for (std::size_t j = 0; j <= layer.inputs; ++j) {
                const double value = j < layer.inputs ? layer.weights[i * layer.inputs + j] : layer.biases[i];
                if (listed[j] != 0 || value == 0.0) continue;
                const std::size_t at = j < layer.inputs ? OffsetOfWord(weights_at, i * layer.inputs + j)
                                                        : OffsetOfWord(biases_at, i);
                return Fail(KORVID2_E_BAD_CONNECTION, at,
                            std::string(j < layer.inputs ? "a weight" : "the bias") + " of neuron " +
                                std::to_string(i + 1) + " in " + name + " is not 0 but not among its connections");
            }
        }
        return true;
    }

    bool LayerTooLarge(std::size_t offset) {
        return Fail(KORVID2_E_TOO_BIG, offset,
                    "layer too large: at most " + std::to_string(kMaxLayerSize) + " neurons are allowed");
    }

    bool WithinCaps(const Layer& layer, std::size_t offset) {
        std::size_t weights = 0;
        std::size_t total = 0;
        // The checked arithmetic catches a product or sum that wraps around, which could otherwise
        // come out small and pass the cap. A layer of 3 neurons with 4 inputs counts 12 weights
        // and 3 biases, added to parameters_ from the layers before it.
        if (__builtin_mul_overflow(layer.size, layer.inputs, &weights) ||
            __builtin_add_overflow(weights, layer.size, &total) || __builtin_add_overflow(total, parameters_, &total) ||
            total > kMaxParameters) {
            return Fail(KORVID2_E_TOO_BIG, offset,
                        "network too large: at most " + std::to_string(kMaxParameters) +
                            " weights and biases are allowed in all");
        }
        return true;
    }

    bool ActivationWord(Layer& layer) {
        const Word word = scanner_.Next();
        if (word.AtEnd() || is_keyword_(word.text)) return Unexpected(word, "an activation");
        const std::optional<Activation> activation = ActivationFromName(word.text);
        // In a version 1 file a later activation is simply unknown, and the message lists the five
        // that version has. In versions 2 and 3 the test below names the version the activation
        // needs.
        if (!activation || (version_ == 1 && VersionOf(*activation) > 1)) {
            const std::string expected = version_ == 1 ? "; expected linear, logistic, tanh, relu or softmax"
                                                       : " (docs/def-format.md lists them)";
            return Fail(KORVID2_E_BAD_ACTIVATION, word.offset, "unknown activation " + Quote(word.text) + expected);
        }
        if (VersionOf(*activation) > version_) {
            return Fail(KORVID2_E_BAD_ACTIVATION, word.offset,
                        Quote(word.text) + " needs format version " + std::to_string(VersionOf(*activation)) +
                            "; this file is version " + std::to_string(version_));
        }
        layer.activation = *activation;
        last_list_ = nullptr;
        return true;
    }

    // The keyword that must come next inside a layer.
    bool Keyword(std::string_view expected, const std::string& layer_name) {
        const Word word = scanner_.Next();
        if (word.text == expected) return true;
        // LayerSection asks for "weights" first and then for "biases", so this point is reached
        // only while "biases" is expected, and the word is a repeat.
        if (word.text == "weights") {
            return Fail(KORVID2_E_DUPLICATE, word.offset, "\"weights\" given twice in " + layer_name);
        }
        return Unexpected(word, Quote(expected));
    }

    bool Count(std::size_t& value, const Describe& what) {
        const Word word = scanner_.Next();
        if (word.AtEnd()) {
            return Fail(KORVID2_E_SYNTAX, word.offset, "the text ends where the " + what() + " should stand");
        }
        // ParseCount accepts 0, so it is refused here: the number of inputs and the size of a
        // layer start at 1.
        if (!ParseCount(word.text, value) || value == 0) {
            return Fail(KORVID2_E_BAD_COUNT, word.offset,
                        "the " + what() + " must be a whole number from 1 up, found " + Quote(word.text));
        }
        return true;
    }

    bool Number(double& value, const std::string& what) {
        const BlockResult result = ReadNumberBlock(source_, scanner_.Position(), 1, &value, is_keyword_);
        if (result.code != 0) return BlockFailure(result, 1, what);
        scanner_.SetPosition(result.end);
        return true;
    }

    // Reads `count` numbers into `values`, which is sized for them only
    // when the rest of the text could hold them: a short file cannot make
    // the reader allocate for the counts it merely claims.
    bool Values(std::vector<double>& values, std::size_t count, const Describe& what) {
        const std::size_t start = scanner_.Position();
        // If the remaining text is too short for count numbers, they are still scanned, but with
        // no place to store them, so that the error names the exact word where the list breaks off
        // or goes wrong.
        const bool fits = CouldHold(source_, start, count);
        const BlockResult result = fits ? ReadNumbersInto(source_, start, count, values, is_keyword_)
                                        : ReadNumberBlock(source_, start, count, nullptr, is_keyword_);
        if (result.code != 0) return BlockFailure(result, count, what());
        scanner_.SetPosition(result.end);
        // Remembered for Unexpected: if one more number follows, the message can say which list it
        // is too many for.
        last_list_ = what;
        return true;
    }

    static std::string LongWordMessage() {
        return "a word longer than " + std::to_string(kMaxWordLength) + " bytes, more than any network holds";
    }

    bool BlockFailure(const BlockResult& result, std::size_t count, const std::string& what) {
        if (result.code == KORVID2_E_TOO_BIG) return Fail(result.code, result.offset, LongWordMessage() + " (in " + what + ")");
        if (result.code == KORVID2_E_TOO_FEW_VALUES) {
            // A single value needs no tally. For a list the result reads like "expected 6 weights
            // in layer 1, found 4".
            const std::string expected = count == 1 ? what : what + ", found " + std::to_string(result.parsed);
            return Fail(result.code, result.offset, "expected " + expected);
        }
        const std::string word = Quote(WordAt(result.offset));
        if (result.code == KORVID2_E_NOT_FINITE) {
            return Fail(result.code, result.offset, word + " is not a finite number (in " + what + ")");
        }
        return Fail(result.code, result.offset, word + " is not a number (in " + what + ")");
    }

    bool Trailing() {
        // Spaces may follow "end"; anything the scanner does not skip is an error.
        scanner_.SkipSpace();
        if (scanner_.Position() == source_.Size()) return true;
        const std::size_t at = scanner_.Position();
        return Fail(KORVID2_E_TRAILING, at, "unexpected " + Quote(WordAt(at)) + " after \"end\"");
    }

    std::size_t SkipLineBlanks(std::size_t p) {
        // A view may cover only part of the text. If all of it is blank, the next one is taken
        // from where it stopped; the loop ends at a byte that is not blank, at a newline, or at
        // the end of the text.
        for (std::string_view bytes = source_.View(p); !bytes.empty(); bytes = source_.View(p)) {
            std::size_t i = 0;
            while (i < bytes.size() && IsBlank(bytes[i]) && bytes[i] != '\n') ++i;
            p += i;
            if (i < bytes.size()) break;
        }
        return p;
    }

    // The word at p for a message. Quote shows at most 40 bytes of a word,
    // so a longer one (say a gibibyte of stray bytes) is not scanned to its end.
    std::string_view WordAt(std::size_t p) {
        // The view may be longer than the 64 bytes asked for, hence the cut. As 64 is above
        // Quote's limit, a long word still reaches it long enough to be shortened.
        const std::string_view bytes = source_.View(p, 64).substr(0, 64);
        std::size_t end = 0;
        while (end < bytes.size() && !EndsWord(bytes[end])) ++end;
        return bytes.substr(0, end);
    }

    // Where word number k (from 0) of a run starting at `start` begins.
    std::size_t OffsetOfWord(std::size_t start, std::size_t k) {
        // Scans again with a scanner of its own, so scanner_ keeps its place. The cost grows with
        // k, but the method is called only to report an error, which saves keeping an offset for
        // every number. With k = 0 it returns the first word's offset.
        TextScanner scanner(source_, start);
        Word word = scanner.Next();
        for (std::size_t i = 0; i < k; ++i) word = scanner.Next();
        return word.offset;
    }

    TextSource& source_;
    TextScanner scanner_;
    Network network_;
    std::optional<Failure> failure_;
    // Indexed by Section; lets InOrder tell a repeated section from one out of order.
    std::array<bool, kSections.size()> seen_{};
    int version_ = 1;
    // The keyword test for the file's version, set by Header before any list is read.
    KeywordTest is_keyword_ = &IsKeyword;
    // Weights and biases of the finished layers, for the cap on the whole network.
    std::size_t parameters_ = 0;
    std::size_t earlier_values_ = 0;  // the inputs and every layer's values so far
    std::size_t last_layer_offset_ = 0;
    std::size_t steepness_at_ = 0;  // where the current layer's "steepness" stands
    Describe last_list_;  // what the values just read were, for "more values than ...", or none
    bool last_list_is_names_ = false;
};

}  // namespace

bool IsDefFirstWord(std::string_view first_word) { return first_word == kDefMagic; }

ReadResult ParseDef(TextSource& source) { return DefParser(source).Parse(); }

}  // namespace korvid2::detail
