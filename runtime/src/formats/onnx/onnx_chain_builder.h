// SPDX-License-Identifier: MIT
// The reader of an ONNX graph as the runtime's chain of layers, shared by
// the files that each read one kind of node (the file names next to the
// declarations below): one class, because every part reads and moves on
// the same walk along the graph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "korvid2.h"
#include "korvid2/quote.h"
#include "korvid2/reader.h"
#include "formats/onnx/onnx_operators.h"
#include "formats/onnx/onnx_tensor.h"
#include "onnx/onnx.pb.h"

namespace korvid2::detail::onnx_import {

using Error = std::optional<ReadError>;

// A value's shape: an optional leading batch dim (dynamic or 1), then the
// dims of one sample.
struct Shape {
    bool batch = false;
    std::int64_t fixed_batch = 0;  // the batch's size where the input fixes it, else 0
    std::vector<std::int64_t> features;

    std::size_t Count() const {
        std::size_t count = 1;
        for (const std::int64_t d : features) count *= static_cast<std::size_t>(d);
        return count;
    }
    std::size_t Rank() const { return features.size() + (batch ? 1 : 0); }
    // One sample is a vector: one dim, or dims of 1 before the last.
    bool IsVector() const { return !features.empty() && Count() == static_cast<std::size_t>(features.back()); }
};

class ChainBuilder {
public:
    ChainBuilder(const onnx::GraphProto& graph, std::int64_t opset, const std::vector<std::size_t>& offsets)
        : graph_(graph), opset_(opset), offsets_(offsets) {}

    ReadResult Build();

private:
    ReadResult BuildNetwork();
    static constexpr int kNoNode = -1;

    struct LayerRef {
        Layer* layer = nullptr;
        Error error;
    };

    // A function written as several nodes.
    struct Match {
        std::vector<int> nodes;  // the whole pattern; the last gives its value
        Activation activation = Activation::Linear;
        ActivationParameters parameters;
    };

    using Matcher = std::optional<Match> (ChainBuilder::*)(const std::string&, const std::vector<int>&) const;

    const std::string& Out(int k) const { return graph_.node(k).output(0); }
    bool Is(int k, std::string_view op) const { return k != kNoNode && graph_.node(k).op_type() == op; }
    const std::vector<double>& Values(const std::string& name) const { return constants_.at(name).values; }
    // The one of two readers that is not k.
    static int OtherOf(const std::vector<int>& readers, int k) { return readers[0] == k ? readers[1] : readers[0]; }

    // onnx_chain.cpp
    std::string NodeText(int k) const;
    ReadError NodeError(std::int16_t code, int k, const std::string& what) const;
    Error CheckAllVisited() const;
    std::vector<int> ReadersOf(const std::string& value) const;
    Error Walk();
    Error Enter(int k);
    Error Step(int k);
    Error TakeMatch(const Match& match);

    std::optional<Error> Patterns(const std::vector<int>& readers);
    Error EndPath();
    ReadError Unjoined(int k) const;

    // onnx_chain_graph.cpp
    Source TipSource() const;
    void Settle(const std::string& value);
    int ComputedOperands(int k) const;
    bool IsJoin(int k) const;
    bool IsReady(int k) const;
    std::size_t SizeOfSources(const std::vector<Source>& sources) const;
    Error Join(int k);
    Error ConcatJoin(int k, const std::vector<Source>& operands);
    void ReadsOfNewLayer(Layer& layer);
    bool IsOutput(const std::string& value) const;
    void Fork(const std::vector<int>& later);
    bool Resume();
    Error Outputs();

    // onnx_chain_constants.cpp
    Error CollectConstants();
    Error CollectNode(int k);
    Error CheckSchema(int k) const;
    Error FoldConstant(int k);
    Error FoldDifference(int k);
    Error Fold(int k, std::optional<OnnxConstant> constant);
    std::optional<OnnxConstant> Transposed(int k, const OnnxConstant& source);
    Error ReadFlag(int k, const onnx::TensorProto& tensor, OnnxConstant& constant) const;
    Error ReadConstantNode(int k, OnnxConstant& constant);
    std::int32_t ConstantNodeType(const onnx::NodeProto& node) const;

    // onnx_chain_ends.cpp
    Error CheckOneElementType() const;
    const onnx::ValueInfoProto* InputOf(const std::string& name) const;
    Error FindInputAndOutput();
    Error CheckElementType(const onnx::ValueInfoProto& value, const std::string& what) const;
    Error InputShape(const onnx::ValueInfoProto& input);
    Error ColumnInput(const onnx::ValueInfoProto& input);

    // onnx_chain_operands.cpp
    Error OnlyOperand(int k, const std::string& input) const;
    Error ConstantOperand(int k, int i, bool optional, const OnnxConstant*& constant) const;
    Error IntAttribute(int k, std::string_view name, std::int64_t fallback, std::int64_t& value) const;
    Error FloatAttribute(int k, std::string_view name, double fallback, double& value) const;
    Error PerValue(int k, const OnnxConstant& constant, std::size_t count, std::vector<double>& values) const;
    std::string ShapeText() const;
    bool ValueAndConstant(int k, std::string_view op, const std::string& value, bool value_first,
                          std::string& constant) const;
    int SoleReader(const std::string& value) const;
    bool ReadsWithScalar(int k, const std::string& value, double& constant, bool value_first_only) const;
    bool Plain(int k, std::string_view op, int operands) const;
    bool Unary(int k, std::string_view op, const std::string& x) const;
    bool Reads(int k, std::string_view op, const std::string& a, const std::string& b) const;
    bool ReadsInOrder(int k, std::string_view op, const std::string& a, const std::string& b) const;
    bool WithScalar(int k, std::string_view op, const std::string& value, double expected) const;
    static bool SameNodes(std::vector<int> readers, std::vector<int> nodes);

    // onnx_chain_layers.cpp
    LayerRef OpenLayer(int k);
    Error CheckRoom(int k, std::size_t size, std::size_t inputs) const;
    Error PushLayer(int k, std::size_t size, std::size_t inputs, std::vector<double> weights, std::vector<double> biases);
    Error NeedVector(int k) const;
    Error Gemm(int k, const std::string& input);
    Error MatMul(int k, const std::string& input);
    Error WeightsFirst(int k, const OnnxConstant& w);
    Error Dense(int k, const OnnxConstant& w, bool transposed, double alpha, const OnnxConstant* c, double beta);
    Error Add(int k, const std::string& input);
    Error Activate(int k, Activation activation, ActivationParameters p);
    void SetScale(std::vector<double> scale, std::vector<double> shift);

    // onnx_chain_activations.cpp
    Error ElementwiseOrLayerWide(int k, const std::string& input, const std::string& op);
    Error ClipBounds(int k, ActivationParameters& p);
    Error LastAxis(int k);
    Error MaxAsRelu(int k, const std::string& input);
    Error Prelu(int k, const std::string& input);

    // onnx_chain_fann.cpp
    double Stored(double value) const;
    bool IsScalar(const std::string& name, double expected) const;
    int LessThan(const std::string& x, const std::vector<int>& readers, double bound) const;
    int WhereOf(int less) const;
    const OnnxConstant* LimitOperand(int k, std::string_view op, const std::string& value, std::string& name) const;
    std::optional<Error> Steepness(int k, const std::string& input);
    std::optional<Match> MatchFannThreshold(const std::string& x, const std::vector<int>& readers) const;
    std::optional<Match> MatchFannSigmoid(const std::string& x, const std::vector<int>& readers) const;
    std::optional<Match> MatchFannStepwise(const std::string& x, const std::vector<int>& readers) const;
    std::optional<Match> MatchFannGaussian(const std::string& x, const std::vector<int>& readers) const;
    std::optional<Match> MatchFannGaussianStepwise(const std::string& x, const std::vector<int>& readers) const;
    std::optional<Match> MatchFannElliot(const std::string& x, const std::vector<int>& readers) const;
    std::optional<Match> MatchFannLinearPiece(const std::string& x, const std::vector<int>& readers) const;
    std::optional<Match> MatchFannSinCos(const std::string& x, const std::vector<int>& readers) const;

    // onnx_chain_mixed.cpp
    int ProducerOf(const std::string& value) const;
    bool IsMaskWhere(int k, std::size_t count) const;
    std::optional<std::vector<int>> Cone(const std::string& x, const std::string& value) const;
    std::optional<Match> MatchUnaryFunction(const std::string& x, const std::vector<int>& readers) const;
    std::optional<Match> FunctionOf(const std::string& x, const std::vector<int>& cone, const std::string& value) const;
    std::optional<Error> Mixed(const std::string& x, const std::vector<int>& readers);

    // onnx_chain_patterns.cpp
    static const std::vector<Matcher>& PatternMatchers();
    static const std::vector<Matcher>& FannMatchers();
    static const std::vector<Matcher>& FunctionMatchers();
    std::optional<Match> MatchGeluErf(const std::string& x, const std::vector<int>& readers) const;
    std::optional<Match> MatchGeluTanh(const std::string& x, const std::vector<int>& readers) const;
    std::optional<int> TimesX(const std::string& x, const std::vector<int>& readers, int first, int last) const;
    std::optional<Match> MatchSilu(const std::string& x, const std::vector<int>& readers) const;
    std::optional<Match> MatchMish(const std::string& x, const std::vector<int>& readers) const;
    std::optional<Match> MatchHardSwish(const std::string& x, const std::vector<int>& readers) const;
    std::optional<Match> MatchTanhshrink(const std::string& x, const std::vector<int>& readers) const;
    std::optional<Match> MatchSoftsign(const std::string& x, const std::vector<int>& readers) const;
    std::optional<Match> MatchCelu(const std::string& x, const std::vector<int>& readers) const;
    std::optional<Match> MatchSoftplusBeta(int mul, const std::string& x) const;

    // onnx_chain_normalisation.cpp
    Error BatchNormalization(int k, const std::string& input);
    bool MeanOverSample(int k, const std::string& x) const;
    std::optional<Match> MatchLayerNorm(const std::string& x, const std::vector<int>& readers) const;
    Error TakeLayerNorm(const Match& match);
    Error LayerNormalization(int k, const std::string& input);

    // onnx_chain_scaling.cpp
    Error Scaling(int k, const std::string& input);
    std::optional<Error> LayerScale(int k);
    void Take(std::initializer_list<int> nodes);
    bool SizesFit(std::initializer_list<const std::vector<double>*> per_value, std::size_t n,
                  std::initializer_list<const std::vector<double>*> single) const;
    static std::optional<std::vector<double>> Broadcast(const std::vector<double>& values, std::size_t n);
    static bool Positive(const std::vector<double>& values);
    bool InputScaling(int sub);
    bool OutputScaling(int first);
    bool FannScalingAt(int first, bool output);

    // onnx_chain_shapes.cpp
    Error Flatten(int k, const std::string& input);
    Error Reshape(int k, const std::string& input);
    Error ReshapeTo(int k, std::vector<std::int64_t> target, bool allow_zero);
    Error Dropout(int k, const std::string& input);
    Error SqueezeOrUnsqueeze(int k, const std::string& input, bool unsqueeze);
    std::optional<std::vector<std::int64_t>> BatchView(const std::string& x, const std::vector<int>& readers,
                                                       int& reshape, std::vector<int>& nodes) const;
    const onnx::GraphProto& graph_;
    std::int64_t opset_;
    const std::vector<std::size_t>& offsets_;
    std::unordered_map<std::string, OnnxConstant> constants_;
    std::unordered_set<std::string> defined_;
    std::unordered_map<std::string, std::vector<int>> consumers_;
    std::unordered_map<std::string, int> producers_;
    // Constants that hold an infinity, which only a steepness's limit may.
    std::unordered_map<std::string, OnnxConstant> infinite_;
    std::vector<std::pair<std::string, ReadError>> infinite_errors_;  // in the file's order
    std::set<std::string> infinite_used_;  // of the values of nodes that are not folded
    std::vector<int> mask_wheres_;  // Where nodes that choose by a BOOL constant
    std::unordered_map<std::string, std::pair<std::string, std::string>> differences_;
    std::unordered_map<std::string, std::size_t> constant_uses_;  // by nodes that are not folded
    std::unordered_map<std::string, std::int32_t> element_types_;  // of the constants
    std::vector<bool> folded_;
    std::vector<bool> visited_;
    Error transpose_error_;
    std::string input_;
    std::string output_;
    std::set<std::string> extra_inputs_;
    std::string current_;
    Shape shape_;
    Network net_;
    bool layer_open_ = false;
    std::size_t parameters_ = 0;
    std::size_t pass_through_weights_ = 0;
    bool float_graph_ = false;  // the input (so every number) is FLOAT
    bool column_ = false;  // the input is one sample as a column, multiplied as W @ x
    // The layer has its steepness and awaits its function.
    bool awaiting_function_ = false;
    // The value the walk stands at before its current step.
    std::string position_;
    // The graph of layers (onnx_chain_graph.cpp): the values that are
    // sources, with their shapes; the source the walk's value holds until
    // a layer is made on this path; the sources a Concat joined, for the
    // next layer or the outputs; the readers left for later.
    std::unordered_map<std::string, Source> sources_;
    std::unordered_map<Source, Shape> source_shapes_;
    std::optional<Source> tip_alias_;
    std::vector<Source> pending_sources_;
    std::unordered_map<std::string, std::vector<Source>> concat_outputs_;
    std::vector<std::pair<std::string, int>> forks_;
    int resumed_reader_ = kNoNode;
    std::size_t input_count_ = 0;  // values of one sample of the graph's input
};

}  // namespace korvid2::detail::onnx_import
