// SPDX-License-Identifier: MIT
// Reading definition files: every malformed file in bad/ with its expected
// code and position, layouts that must read alike, and the model read.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "korvid2.h"
#include "korvid2/fire.h"
#include "korvid2/reader.h"
#include "support/test_support.h"

namespace korvid2 {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

// Feeds definition text to the reader and checks the error or model that comes back. Parameterised
// suites run over the rows of a table kept beside the malformed files, over rewritings of one toy
// network, and over generated chains of layers at the size limits; single tests cover names, tiny
// numbers, file problems and message wording. The table is loaded once and shared, and this map
// translates its code names to values. The map is also the list of codes the table must reach, so
// an entry added here needs a malformed file that provokes it.
const std::map<std::string, std::int16_t> kCodeNames = {
    {"KORVID2_E_EMPTY", KORVID2_E_EMPTY},
    {"KORVID2_E_BAD_MAGIC", KORVID2_E_BAD_MAGIC},
    {"KORVID2_E_BAD_VERSION", KORVID2_E_BAD_VERSION},
    {"KORVID2_E_SYNTAX", KORVID2_E_SYNTAX},
    {"KORVID2_E_NOT_A_NUMBER", KORVID2_E_NOT_A_NUMBER},
    {"KORVID2_E_NOT_FINITE", KORVID2_E_NOT_FINITE},
    {"KORVID2_E_TOO_FEW_VALUES", KORVID2_E_TOO_FEW_VALUES},
    {"KORVID2_E_TOO_MANY_VALUES", KORVID2_E_TOO_MANY_VALUES},
    {"KORVID2_E_TRAILING", KORVID2_E_TRAILING},
    {"KORVID2_E_BAD_ACTIVATION", KORVID2_E_BAD_ACTIVATION},
    {"KORVID2_E_TOO_BIG", KORVID2_E_TOO_BIG},
    {"KORVID2_E_BAD_COUNT", KORVID2_E_BAD_COUNT},
    {"KORVID2_E_BAD_SCALING", KORVID2_E_BAD_SCALING},
    {"KORVID2_E_DUPLICATE", KORVID2_E_DUPLICATE},
    {"KORVID2_E_BAD_PARAMETER", KORVID2_E_BAD_PARAMETER},
    {"KORVID2_E_BAD_STEEPNESS", KORVID2_E_BAD_STEEPNESS},
    {"KORVID2_E_FIXED_POINT", KORVID2_E_FIXED_POINT},
    {"KORVID2_E_BAD_CONNECTION", KORVID2_E_BAD_CONNECTION},
    {"KORVID2_E_BAD_LAYOUT", KORVID2_E_BAD_LAYOUT},
};

// One row of the table, its fields in the order of the row's columns. A row that stops early
// leaves the position at 0.
struct BadFile {
    std::string file;
    std::int16_t code = 0;
    std::size_t line = 0;
    std::size_t column = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadFile. A failing case is then shown by its file name.
void PrintTo(const BadFile& entry, std::ostream* os) { *os << entry.file; }

// A table that can't be opened gives no rows and no error here. The coverage test below then
// fails, because no code is reached.
std::vector<BadFile> LoadBadFiles() {
    std::vector<BadFile> cases;
    std::ifstream table(fs::path(KORVID2_TEST_BAD_DIR) / "expected.txt");
    std::string row;
    while (std::getline(table, row)) {
        // Only a # in the first column marks a comment; an indented one would be parsed as a row.
        if (row.empty() || row[0] == '#') continue;
        std::istringstream fields(row);
        BadFile entry;
        std::string code;
        fields >> entry.file >> code >> entry.line >> entry.column;
        // at() alone would throw on a misspelt name while the cases are still being gathered,
        // before a test could report it. The value 1 stands for "unknown name" instead, and the
        // test of that row checks for it first.
        entry.code = kCodeNames.count(code) ? kCodeNames.at(code) : std::int16_t{1};
        cases.push_back(entry);
    }
    return cases;
}

// The static is filled on the first call, so the suite's parameters and the coverage test see the
// same rows and the table is read once.
const std::vector<BadFile>& BadFiles() {
    static const std::vector<BadFile> cases = LoadBadFiles();
    return cases;
}

class BadFileTest : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadFileTest, GivesItsCodeAndPosition) {
    const BadFile& expected = GetParam();
    // Stops here, so that a typing error in the table isn't reported as a wrong code from the
    // reader.
    ASSERT_NE(expected.code, 1) << "unknown code name in expected.txt";
    const fs::path path = fs::path(KORVID2_TEST_BAD_DIR) / expected.file;
    const ReadResult from_file = ReadNetworkFile(path);
    ASSERT_FALSE(from_file.Ok());
    EXPECT_EQ(from_file.Error().code, expected.code) << from_file.Error().message;
    EXPECT_EQ(from_file.Error().line, expected.line) << from_file.Error().message;
    EXPECT_EQ(from_file.Error().column, expected.column) << from_file.Error().message;
    EXPECT_FALSE(from_file.Error().message.empty());

    // The same bytes read from memory are compared with the result from the file, not with the
    // table: both ways in must agree down to the wording of the message.
    const ReadResult from_memory = ReadNetwork(test::ReadWholeFile(path));
    ASSERT_FALSE(from_memory.Ok());
    EXPECT_EQ(from_memory.Error().code, from_file.Error().code);
    EXPECT_EQ(from_memory.Error().message, from_file.Error().message);
}

TEST_P(BadFileTest, OpenNetLeavesTheCellsAlone) {
    const fs::path path = fs::path(KORVID2_TEST_BAD_DIR) / GetParam().file;
    // Three different starting values, so that a cell that was cleared, overwritten or swapped
    // with another shows up.
    std::int16_t number = 1234, inputs = 5678, outputs = -77;
    EXPECT_EQ(OPENNET(path.c_str(), &number, &inputs, &outputs), GetParam().code);
    EXPECT_EQ(number, 1234);
    EXPECT_EQ(inputs, 5678);
    EXPECT_EQ(outputs, -77);
}

INSTANTIATE_TEST_SUITE_P(Table, BadFileTest, ::testing::ValuesIn(BadFiles()),
                         [](const ::testing::TestParamInfo<BadFile>& info) {
                             // bad_magic.def becomes the test name bad_magic. GoogleTest wants
                             // unique names of letters, digits and underscores, so two files that
                             // differ only in their extension, or a stem with a hyphen, can't both
                             // be listed as they are.
                             return fs::path(info.param.file).stem().string();
                         });

// A file of no known format is told which formats there are.
TEST(BadFiles, AFileOfNoKnownFormatIsToldEveryFormat) {
    const ReadResult read = ReadNetworkFile(fs::path(KORVID2_TEST_BAD_DIR) / "bad_magic.def");
    ASSERT_FALSE(read.Ok());
    for (const char* format : {"KORVID2-DEF", "FANN_FLO_2.1", "ONNX"}) {
        EXPECT_NE(read.Error().message.find(format), std::string::npos) << read.Error().message;
    }
}

// Checks completeness in two directions: each .def or .net file in the directory has a row, and
// each code in kCodeNames is expected by some row. Without the first, a file added but not listed
// would never be tested. Other extensions are passed over, which lets expected.txt live in the
// same directory.
TEST(BadFiles, TableListsEveryFileAndReachesEveryReadingCode) {
    std::set<std::string> listed;
    std::set<std::int16_t> codes;
    for (const BadFile& entry : BadFiles()) {
        listed.insert(entry.file);
        codes.insert(entry.code);
    }
    for (const auto& entry : fs::directory_iterator(KORVID2_TEST_BAD_DIR)) {
        if (entry.path().extension() == ".def" || entry.path().extension() == ".net") {
            EXPECT_TRUE(listed.count(entry.path().filename().string())) << entry.path();
        }
    }
    for (const auto& [name, code] : kCodeNames) EXPECT_TRUE(codes.count(code)) << name << " not reached";
}

// The toy network written in different but equivalent ways.
struct Layout {
    const char* name;
    std::string text;
};

void PrintTo(const Layout& layout, std::ostream* os) { *os << layout.name; }

// Replaces every occurrence from left to right and resumes the search behind the inserted text.
// Turning "\n" into "\r\n" depends on that, since a search from the same place would find the new
// "\n" again and never end. `from` must not be empty, for the same reason. Text without a match
// comes back unchanged, so patterns have to follow the toy network's exact spacing.
std::string Replace(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Joins everything after the header line with spaces; the header keeps its own line break.
std::string OneLine(std::string text) {
    const std::size_t first_break = text.find('\n');
    // The comment has to go before the lines are joined: a comment runs to the end of its line, so
    // it would swallow the rest of the network.
    std::string body = Replace(text.substr(first_break + 1), "# xor-ish toy\n", "");
    return text.substr(0, first_break + 1) + Replace(body, "\n", " ");
}

// Each entry changes spelling or spacing but no value, which is why one expected output serves
// them all. In other_number_spellings, for instance, 5e-1 is still 0.5 and -25e-2 is still -0.25,
// and a bias of -0 adds nothing. The entry names become test names, so they are limited to
// letters, digits and underscores.
std::vector<Layout> Layouts() {
    const std::string toy = test::kToyNetwork;
    return {
        {"as_written", toy},
        {"crlf", Replace(toy, "\n", "\r\n")},
        {"bom_and_crlf", "\xEF\xBB\xBF" + Replace(toy, "\n", "\r\n")},
        {"all_on_one_line", OneLine(toy)},
        {"tabs_and_comments", Replace(Replace(toy, "  ", "\t"), "\n", " # note\n")},
        {"header_comment", Replace(toy, "KORVID2-DEF 1\n", "KORVID2-DEF\t1# first\n")},
        {"no_final_line_break", toy.substr(0, toy.size() - 1)},
        {"comments_after_end", toy + "# trailer\n\n   # more\n"},
        {"comment_glued_to_number", Replace(toy, "biases 0.1\n", "biases 0.1#glued\n")},
        {"other_number_spellings", Replace(Replace(Replace(toy, "weights 1 1\n", "weights 1.0e0 1E0\n"),
                                                   "biases 0 0.5", "biases -0 5e-1"), "0.5 -0.25", ".5 -25e-2")},
        {"leading_zero_counts", Replace(toy, "inputs 2", "inputs 002")},
    };
}

class LayoutTest : public ::testing::TestWithParam<Layout> {};

TEST_P(LayoutTest, ReadsAsTheToyNetwork) {
    const ReadResult read = ReadNetwork(GetParam().text);
    ASSERT_TRUE(read.Ok()) << read.Error().line << ":" << read.Error().column << ": " << read.Error().message;
    const std::vector<double> in = {0.3, -1.7};
    std::vector<double> out(1);
    ASSERT_TRUE(Fire(read.Value(), in, out));
    // The toy network worked by hand: the hidden neurons see 0.3 - 1.7 = -1.4 and 0.3 + 1.7 + 0.5
    // = 2.5, so the output is 0.5 * tanh(-1.4) - 0.25 * tanh(2.5) + 0.1, about -0.589. Inputs of
    // different size and sign make swapped weights visible.
    const double h0 = std::tanh(1 * 0.3 + 1 * -1.7 + 0);
    const double h1 = std::tanh(1 * 0.3 - 1 * -1.7 + 0.5);
    EXPECT_DOUBLE_EQ(out[0], 0.5 * h0 - 0.25 * h1 + 0.1);
}

INSTANTIATE_TEST_SUITE_P(Toy, LayoutTest, ::testing::ValuesIn(Layouts()),
                         [](const ::testing::TestParamInfo<Layout>& info) { return info.param.name; });

TEST(Reader, KeepsNamesScalingAndLayers) {
    const ReadResult read = ReadNetwork(
        "KORVID2-DEF 1\ninputs 2\ninput_names age bmi\ninput_scaling minmax -1 1  18 80  10 50\n"
        "layer 3 relu\n weights 1 2 3 4 5 6\n biases 7 8 9\n"
        "layer 2 softmax\n weights 1 2 3 4 5 6\n biases 0 1\n"
        "output_names low high\noutput_scaling standard 10 2  -5 0.5\nend\n");
    ASSERT_TRUE(read.Ok()) << read.Error().message;
    const Network& net = read.Value();
    EXPECT_EQ(net.inputs, 2u);
    EXPECT_EQ(net.Outputs(), 2u);
    EXPECT_EQ(net.input_names, (std::vector<std::string>{"age", "bmi"}));
    EXPECT_EQ(net.output_names, (std::vector<std::string>{"low", "high"}));
    ASSERT_EQ(net.layers.size(), 2u);
    EXPECT_EQ(net.layers[0].size, 3u);
    EXPECT_EQ(net.layers[0].inputs, 2u);
    EXPECT_EQ(net.layers[0].activation, Activation::Relu);
    EXPECT_EQ(net.layers[0].weights, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(net.layers[0].biases, (std::vector<double>{7, 8, 9}));
    // The file never states this number; it follows from the size of the layer before.
    EXPECT_EQ(net.layers[1].inputs, 3u);
    EXPECT_EQ(net.layers[1].activation, Activation::Softmax);
    // Weights and biases of both layers: 3 * 2 + 3 = 9 and 2 * 3 + 2 = 8.
    EXPECT_EQ(net.ParameterCount(), 17u);
    // get_if gives null when the variant holds another kind of scaling, so the assertion must come
    // before the fields are used.
    const auto* in = std::get_if<MinMaxScaling>(&net.input_scaling);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->low, -1);
    EXPECT_EQ(in->high, 1);
    // The file gives one pair per input, 18 80 and then 10 50, while the model keeps all minima
    // together and all maxima together. Reading the four numbers straight through would give {18,
    // 80} here.
    EXPECT_EQ(in->min, (std::vector<double>{18, 10}));
    EXPECT_EQ(in->max, (std::vector<double>{80, 50}));
    const auto* out = std::get_if<StandardScaling>(&net.output_scaling);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->mean, (std::vector<double>{10, -5}));
    EXPECT_EQ(out->sd, (std::vector<double>{2, 0.5}));
}

// 1e-400 and -1e-336 lie below the smallest subnormal double, about 4.9e-324, and must be accepted
// as zero, not refused as out of range.
TEST(Reader, NumbersTooSmallForADoubleReadAsZero) {
    const ReadResult read = ReadNetwork(
        "KORVID2-DEF 1\ninputs 2\nlayer 1 linear\n weights 1e-400 -0.000001e-330\n biases 1e-310\nend\n");
    ASSERT_TRUE(read.Ok()) << read.Error().message;
    const Layer& layer = read.Value().layers[0];
    EXPECT_EQ(layer.weights[0], 0.0);
    // -0.0 compares equal to 0.0, so only signbit shows that the minus sign survived.
    EXPECT_TRUE(std::signbit(layer.weights[1]));
    EXPECT_EQ(layer.weights[1], 0.0);
    EXPECT_EQ(layer.biases[0], 1e-310);  // subnormal, but representable
}

// Names are shown as they stand, so they must be text a terminal shows:
// well-formed UTF-8 without control characters.
TEST(Reader, NamesArePrintableUtf8) {
    struct Case {
        const char* title;
        // A std::string and not a char pointer, because one case carries a NUL byte and needs its
        // length given.
        std::string name;
        bool accepted;
    };
    // The refused byte sequences each break one rule: C2 9B is the control U+009B, C0 80 and E0 80
    // AF spell U+0000 and U+002F in more bytes than needed, ED A0 80 is the surrogate U+D800, F4
    // 90 80 80 is U+110000, and E2 82 lacks its third byte. "temp\xB0" and "C" are separate
    // literals because C is a hex digit and would otherwise be taken into the escape.
    for (const Case& c : {
             Case{"ASCII", "bmi", true},
             Case{"two-byte letters", "temp\u00B0C_\u00E4", true},
             Case{"three-byte letters", "\u65E5\u672C", true},
             Case{"four-byte letters", "\U0001F600", true},
             Case{"escape character", "a\x1B[2J", false},
             Case{"NUL byte", std::string("a\0b", 3), false},
             Case{"DEL", "a\x7F", false},
             Case{"C1 control as UTF-8", "a\xC2\x9B", false},
             Case{"Latin-1 byte", "temp\xB0" "C", false},
             Case{"lone continuation byte", "\x80", false},
             Case{"overlong NUL", "\xC0\x80", false},
             Case{"overlong three-byte form", "\xE0\x80\xAF", false},
             Case{"surrogate", "\xED\xA0\x80", false},
             Case{"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
             Case{"cut short at the end", "ab\xE2\x82", false},
         }) {
        SCOPED_TRACE(c.title);
        const ReadResult read = ReadNetwork("KORVID2-DEF 1\ninputs 1\ninput_names " + c.name +
                                            "\nlayer 1 linear\n weights 1\n biases 0\nend\n");
        EXPECT_EQ(read.Ok(), c.accepted);
        if (read.Ok()) {
            EXPECT_EQ(read.Value().input_names, std::vector<std::string>{c.name});
        } else {
            EXPECT_EQ(read.Error().code, KORVID2_E_SYNTAX);
            EXPECT_EQ(read.Error().line, 3u);
            // "input_names " is 12 characters long, so the name starts in column 13. The error
            // points at the start of the word even when the offending byte comes later, as in
            // "ab\xE2\x82".
            EXPECT_EQ(read.Error().column, 13u);
        }
    }
}

// A chain of `layers` linear layers: `inputs` values in, the hidden layers
// of one neuron each, the last of `outputs`.
std::string ChainNetwork(std::size_t inputs, std::size_t layers, std::size_t outputs) {
    std::string text = "KORVID2-DEF 1\ninputs " + std::to_string(inputs) + "\n";
    std::size_t previous = inputs;
    for (std::size_t l = 0; l < layers; ++l) {
        // With a single layer the first is also the last, so it gets `outputs` neurons and size *
        // previous weights: 101 inputs and 101 outputs make 10201.
        const std::size_t size = l + 1 == layers ? outputs : 1;
        text += "layer " + std::to_string(size) + " linear\n weights";
        for (std::size_t i = 0; i < size * previous; ++i) text += " 0.5";
        text += "\n biases";
        for (std::size_t i = 0; i < size; ++i) text += " 1";
        text += "\n";
        previous = size;
    }
    return text + "end\n";
}

// code is 0 for a network that must be read; otherwise it is the expected error.
struct SizeCase {
    const char* name;
    std::size_t inputs, layers, outputs;
    std::int16_t code;
    std::size_t line;  // of the error, when code is not 0
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class SizeCapTest : public ::testing::TestWithParam<SizeCase> {};

// Every cap of korvid2/limits.h on sizes, at its value and one past it.
TEST_P(SizeCapTest, ReadsAtTheCapAndRefusesPastIt) {
    const SizeCase& c = GetParam();
    const ReadResult read = ReadNetwork(ChainNetwork(c.inputs, c.layers, c.outputs));
    // Success is folded into 0, so one assertion catches both a wrong refusal and a wrong
    // acceptance, and the branches below only check details.
    ASSERT_EQ(read.Ok() ? 0 : read.Error().code, c.code) << (read.Ok() ? "" : read.Error().message);
    if (read.Ok()) {
        EXPECT_EQ(read.Value().inputs, c.inputs);
        EXPECT_EQ(read.Value().layers.size(), c.layers);
        EXPECT_EQ(read.Value().Outputs(), c.outputs);
    } else {
        EXPECT_EQ(read.Error().line, c.line);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SizeCapTest,
    ::testing::Values(SizeCase{"classic_slots", 101, 1, 101, 0, 0}, SizeCase{"past_classic_slots", 102, 1, 102, 0, 0},
                      SizeCase{"mnist", 784, 2, 10, 0, 0}, SizeCase{"inputs_at_cap", kMaxInputs, 2, 1, 0, 0},
                      SizeCase{"inputs_past_cap", kMaxInputs + 1, 2, 1, KORVID2_E_TOO_BIG, 2},
                      SizeCase{"outputs_at_cap", 1, 1, kMaxOutputs, 0, 0},
                      SizeCase{"outputs_past_cap", 1, 1, kMaxOutputs + 1, KORVID2_E_TOO_BIG, 3},
                      SizeCase{"layers_at_cap", 2, kMaxLayers, 2, 0, 0},
                      SizeCase{"layers_past_cap", 2, kMaxLayers + 1, 2, KORVID2_E_TOO_BIG, 3 + 3 * kMaxLayers}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST(ReaderFiles, FileProblemsHaveTheirCodesAndNoPosition) {
    TempDir dir;
    fs::create_directory(dir.Path() / "folder");
    const fs::path fifo = dir.Path() / "pipe.def";
    // Nothing ever writes to this pipe, so a reader that opened it in the ordinary blocking way
    // would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Must exist before the loop: the second case uses this regular file as if it were a
    // directory, which is what yields ENOTDIR.
    dir.Write("ok.def", test::kToyNetwork);
    struct Case {
        fs::path path;
        std::int16_t code;
        int system_error;  // the errno the reader passes on, 0 for none
    };
    // The first three cases fail in the file system, and its errno has to be passed on; the
    // 300-character name exceeds the usual limit of 255. The directory and the pipe do exist and
    // are refused for their kind, so their system_error stays 0.
    for (const Case& c : {Case{dir.Path() / "missing.def", KORVID2_E_NOT_FOUND, ENOENT},
                          Case{dir.Path() / "ok.def" / "below", KORVID2_E_NOT_FOUND, ENOTDIR},
                          Case{dir.Path() / std::string(300, 'n'), KORVID2_E_BAD_NAME, ENAMETOOLONG},
                          Case{dir.Path() / "folder", KORVID2_E_IS_DIRECTORY, 0},
                          Case{fifo, KORVID2_E_UNREADABLE, 0}}) {
        SCOPED_TRACE(c.path);
        const ReadResult read = ReadNetworkFile(c.path);
        ASSERT_FALSE(read.Ok());
        EXPECT_EQ(read.Error().code, c.code);
        EXPECT_EQ(read.Error().system_error, c.system_error);
        EXPECT_EQ(read.Error().line, 0u);
        EXPECT_EQ(read.Error().column, 0u);
    }
    // The counterpart to the refusals: an ordinary file in the same directory is read.
    EXPECT_TRUE(ReadNetworkFile(dir.Path() / "ok.def").Ok());
}

TEST(ReaderMessages, SayWhatWentWrong) {
    const std::string toy = test::kToyNetwork;
    struct Case {
        std::string text;
        std::string says;
    };
    // Each text is the toy network with one fault, and only the quoted part of the message is
    // fixed, so the words around it may change. The weights case drops one of the 2 * 2 = 4 values
    // of layer 1. The last case is about shortening: 39 letters and a two-byte one make 41 bytes,
    // and the quotation must end after the 39th letter, leaving out the two-byte letter whole
    // instead of cutting it in half.
    for (const Case& c : {
             Case{Replace(toy, "tanh", "sigmoid"), "unknown activation \"sigmoid\""},
             Case{Replace(toy, "weights 1 1\n          1 -1", "weights 1 1 1"), "expected 4 weights in layer 1, found 3"},
             Case{Replace(toy, "KORVID2-DEF 1", "KORVID2-DEF 7"), "unsupported format version \"7\""},
             Case{Replace(toy, "biases 0.1", "biases 0.1 0.2"), "more values than 1 bias in layer 2"},
             Case{toy + "x", "unexpected \"x\" after \"end\""},
             // Words are quoted printable: no control character or stray byte reaches a terminal.
             Case{Replace(toy, "tanh", "\x1B[2J"), "unknown activation \"\\x1B[2J\""},
             Case{Replace(toy, "tanh", "\xC2\x9B" "2J"), "unknown activation \"\\xC2\\x9B2J\""},
             Case{Replace(toy, "tanh", "sigm\xF6id"), "unknown activation \"sigm\\xF6id\""},
             Case{Replace(toy, "tanh", "sigm\u00F6id"), "unknown activation \"sigm\u00F6id\""},
             Case{Replace(toy, "tanh", std::string(39, 'a') + "\u00F6"), std::string("\"").append(39, 'a') + "...\""},
         }) {
        const ReadResult read = ReadNetwork(c.text);
        ASSERT_FALSE(read.Ok());
        EXPECT_NE(read.Error().message.find(c.says), std::string::npos) << read.Error().message;
    }
}

}  // namespace
}  // namespace korvid2
