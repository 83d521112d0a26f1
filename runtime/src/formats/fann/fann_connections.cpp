// SPDX-License-Identifier: MIT
#include "formats/fann/fann_connections.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "parallel/parallel.h"

namespace korvid2::detail {
namespace {

// Below this much text a part is not worth a thread of its own.
constexpr std::size_t kBytesPerPart = std::size_t{64} << 10;
constexpr std::size_t kPartsPerThread = 4;

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Where connection `index` (of neuron g in layer l) goes in the model.
class Placer {
public:
    Placer(const FannConnectionPlan& plan, Network& network) : plan_(plan), network_(network) {}

    // Starts at connection `index`: finds its neuron and layer.
    void Seek(std::size_t index) {
        const auto& starts = plan_.first_connection;
        neuron_ = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), index) - starts.begin()) - 1;
        layer_ = static_cast<std::size_t>(std::upper_bound(plan_.first.begin(), plan_.first.end(), neuron_) -
                                          plan_.first.begin()) -
                 1;
    }

    // Checks the source of connection `index` and stores its weight.
    bool Place(std::size_t index, std::uint32_t source, double weight) {
        while (index >= plan_.first_connection[neuron_ + 1]) ++neuron_;  // neurons without connections
        while (neuron_ >= plan_.first[layer_ + 1]) ++layer_;
        if (layer_ == 0) return false;
        const std::size_t low = plan_.shortcut ? 0 : plan_.first[layer_ - 1];
        const std::size_t high = plan_.first[layer_];
        const std::size_t k = index - plan_.first_connection[neuron_];
        if (plan_.fully_connected ? source != low + k : (source < low || source >= high)) return false;
        Layer& out = network_.layers[layer_ - 1];
        const std::size_t row = neuron_ - plan_.first[layer_];
        const std::size_t bias = plan_.shortcut ? plan_.inputs : high - 1;
        std::size_t column = out.inputs;
        if (source == bias) {
            out.biases[row] = weight;
        } else {
            column = plan_.shortcut ? (source < bias ? source : source - 1) : source - low;
            out.weights[row * out.inputs + column] = weight;
        }
        if (!plan_.fully_connected) {
            out.connection_columns[index - plan_.first_connection[plan_.first[layer_]]] =
                static_cast<std::uint32_t>(column);
        }
        return true;
    }

private:
    const FannConnectionPlan& plan_;
    Network& network_;
    std::size_t neuron_ = 0;
    std::size_t layer_ = 0;
};

// One "(SOURCE, WEIGHT)" at p, exactly as fann_save writes it.
bool Tuple(std::string_view text, std::size_t& p, char separator, std::uint32_t& source, double& weight) {
    const std::size_t size = text.size();
    if (p >= size || text[p] != '(') return false;
    ++p;
    std::uint64_t value = 0;
    const std::size_t digits = p;
    while (p < size && IsDigit(text[p]) && p - digits < 10) value = value * 10 + static_cast<unsigned>(text[p++] - '0');
    if (p == digits || value > UINT32_MAX || p + 2 > size || text[p] != ',' || text[p + 1] != ' ') return false;
    source = static_cast<std::uint32_t>(value);
    p += 2;
    const std::size_t start = p;
    bool separated = false;
    while (p < size) {
        const char c = text[p];
        if (c == separator && !separated && p + 1 < size && IsDigit(text[p + 1])) {
            separated = true;
        } else if (!IsDigit(c) && c != '-' && c != '+' && c != 'e' && c != 'E') {
            break;
        }
        ++p;
    }
    if (p >= size || text[p] != ')' || p - start > 48) return false;
    char copy[48];
    const char* number = text.data() + start;
    if (separator != '.') {
        std::memcpy(copy, number, p - start);
        std::replace(copy, copy + (p - start), separator, '.');
        number = copy;
    }
    const auto [end, error] = std::from_chars(number, number + (p - start), weight);
    if (error != std::errc() || end != number + (p - start) || !std::isfinite(weight)) return false;
    ++p;  // ")"
    return true;
}

struct Part {
    std::size_t begin = 0;  // bytes of the text this part starts tuples in
    std::size_t end = 0;
    std::size_t first = 0;  // the index of its first connection
    std::size_t count = 0;  // tuples that start in it
};

// The tuples that start in the part. `text` is a block that ends where
// the next tuple starts, or at the text's end (`at_text_end`).
bool ReadPart(std::string_view text, bool at_text_end, const Part& part, std::size_t total,
              const FannConnectionPlan& plan, Network& network) {
    if (part.count == 0) return true;
    std::size_t p = part.begin;
    while (text[p] != '(') ++p;  // the part holds at least one
    Placer placer(plan, network);
    placer.Seek(part.first);
    for (std::size_t i = 0; i < part.count; ++i) {
        std::uint32_t source = 0;
        double weight = 0.0;
        if (!Tuple(text, p, plan.separator, source, weight) || !placer.Place(part.first + i, source, weight)) {
            return false;
        }
        while (p < text.size() && IsSpace(text[p])) ++p;
        const bool last = part.first + i + 1 == total;
        // After the last tuple only blanks to the end; after any other the next.
        const bool ok = p == text.size() ? !at_text_end || last : text[p] == '(' && !last;
        if (!ok) return false;
    }
    return true;
}

// Reads the tuples of a block into place, the first of them connection
// `seen`, which then counts those read too.
bool ReadBlock(std::string_view text, bool at_text_end, std::size_t& seen, std::size_t total,
               const FannConnectionPlan& plan, Network& network) {
    const std::size_t bytes = text.size();
    const std::size_t parts = std::clamp<std::size_t>(bytes / kBytesPerPart, 1, kPartsPerThread * WorkerCount());
    std::vector<Part> split(parts);
    for (std::size_t k = 0; k < parts; ++k) {
        split[k].begin = bytes * k / parts;
        split[k].end = bytes * (k + 1) / parts;
    }
    // Every tuple begins with "(", and nothing else in the section does.
    RunInParallel(parts, [&](std::size_t k) {
        Part& part = split[k];
        part.count = static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(part.begin),
                                                         text.begin() + static_cast<std::ptrdiff_t>(part.end), '('));
    });
    for (Part& part : split) {
        part.first = seen;
        seen += part.count;
    }
    if (seen > total) return false;
    // Before the block's first tuple (after the key, or where none is left) only blanks.
    const std::size_t first_tuple = std::min(text.find('('), bytes);
    if (!std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(first_tuple), IsSpace)) return false;
    std::vector<char> ok(parts, 0);
    RunInParallel(parts, [&](std::size_t k) {
        ok[k] = ReadPart(text, at_text_end, split[k], total, plan, network) ? 1 : 0;
    });
    return std::all_of(ok.begin(), ok.end(), [](char good) { return good != 0; });
}

// In a sparse network no neuron may read one source twice.
bool NoSourceTwice(const Network& network) {
    for (const Layer& layer : network.layers) {
        if (layer.connection_counts.empty()) continue;
        std::vector<std::uint32_t> seen(layer.inputs + 1, 0);
        const std::uint32_t* column = layer.connection_columns.data();
        for (std::size_t i = 0; i < layer.size; ++i) {
            for (std::uint32_t k = 0; k < layer.connection_counts[i]; ++k, ++column) {
                if (seen[*column] == i + 1) return false;
                seen[*column] = static_cast<std::uint32_t>(i + 1);
            }
        }
    }
    return true;
}

}  // namespace

FannConnectionsRead ReadFannConnections(TextSource& source, std::size_t begin, const FannConnectionPlan& plan,
                                        Network& network) {
    const std::size_t total = plan.first_connection.back();
    const std::size_t size = source.Size();
    std::size_t seen = 0;
    for (std::size_t at = begin; at < size;) {
        const std::string_view block = source.Block(at, source.BlockSize());
        const std::size_t block_end = at + block.size();
        if (block.empty()) return {false, size};  // a short read (the source's Failed() tells)
        const bool at_text_end = block_end >= size;
        // A block ends where a tuple starts, so that each of its tuples is whole.
        const std::size_t cut = at_text_end ? block.size() : block.rfind('(');
        if (cut == 0 || cut == std::string_view::npos) return {false, block_end};
        if (!ReadBlock(block.substr(0, cut), at_text_end, seen, total, plan, network)) return {false, block_end};
        at += cut;
    }
    if (seen != total || !NoSourceTwice(network)) return {false, size};
    return {true, 0};
}

}  // namespace korvid2::detail
