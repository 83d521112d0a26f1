// SPDX-License-Identifier: MIT
#include "drawing.h"

#include <algorithm>

#include "info.h"
#include "korvid2/quote.h"

namespace cli {

namespace {

// Lines are kept to this many characters: parts of a line, names and
// scaling are wrapped at their separators.
constexpr std::size_t kLineWidth = 64;
// A box shows at most this many lines of names.
constexpr std::size_t kNameLines = 3;

// `parts` joined with `separator`, broken into lines of at most kLineWidth
// characters between parts (a longer part has a line of its own).
std::vector<std::string> Wrapped(const std::vector<std::string>& parts, const std::string& separator) {
    std::vector<std::string> lines;
    std::string line;
    for (const std::string& part : parts) {
        if (!line.empty() && line.size() + separator.size() + part.size() > kLineWidth) {
            lines.push_back(line + separator.substr(0, separator.find_last_not_of(' ') + 1));
            line.clear();
        }
        if (!line.empty()) line += separator;
        line += part;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string Count(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Names, comma-separated, in at most kNameLines lines; what does not fit
// is counted at the end ("... (40 more)").
std::vector<std::string> NameLines(const std::vector<std::string>& names) {
    std::vector<std::string> lines{""};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string name = names[i] + (i + 1 < names.size() ? "," : "");
        if (!lines.back().empty() && lines.back().size() + 1 + name.size() > kLineWidth) {
            if (lines.size() == kNameLines) {
                lines.back() += " ... (" + std::to_string(names.size() - i) + " more)";
                return lines;
            }
            lines.emplace_back();
        }
        if (!lines.back().empty()) lines.back() += ' ';
        lines.back() += name;
    }
    return lines;
}

// The inputs' or outputs' box: how many, their names (the first lines of
// them), their scaling.
DrawingBox ValuesBox(const char* id, std::size_t count, const std::vector<std::string>& names,
                     const korvid2::Scaling& scaling, bool input_side) {
    DrawingBox box{id, input_side ? Count(count, "input", "inputs") : Count(count, "output", "outputs"), {}};
    if (!names.empty()) box.lines = NameLines(names);
    const std::string scaled = ScalingSummary(scaling, input_side);
    if (scaled != "none") box.lines.push_back("scaling: " + scaled);
    return box;
}

DrawingBox LayerBox(std::size_t index, const korvid2::Layer& layer) {
    std::vector<std::string> parts = LayerParts(layer);
    DrawingBox box{"layer" + std::to_string(index + 1), "layer " + std::to_string(index + 1) + ": " + parts.front(),
                   {}};
    parts.erase(parts.begin());
    if (layer.HasWeights()) {
        parts.push_back(Count(layer.weights.size() + layer.biases.size(), "weight or bias", "weights and biases"));
    }
    box.lines = Wrapped(parts, ", ");
    return box;
}

// Text made safe for XML: no control bytes or broken UTF-8 (shown as \xHH),
// the five special characters as entities.
std::string XmlText(const std::string& text) {
    std::string out;
    for (const char c : korvid2::Printable(text)) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

// Text inside a DOT string: no control bytes, quotes and backslashes escaped.
std::string DotString(const std::string& text) {
    std::string out;
    for (const char c : korvid2::Printable(text)) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// SVG geometry, in pixels, for a 12 px monospace font.
constexpr double kCharWidth = 7.3;
constexpr int kLineHeight = 16;
constexpr int kPadding = 10;
constexpr int kGap = 34;  // between boxes, for the arrows
constexpr int kMargin = 20;
constexpr int kSkipStep = 24;  // how far each further skip arrow bows out

std::size_t Characters(const std::string& text) {
    // Characters, not bytes: a UTF-8 continuation byte starts none.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The boxes (0 the inputs, l + 1 layer l) whose values layer l reads.
std::vector<korvid2::Source> ReadBoxes(const korvid2::Layer& layer, std::size_t l) {
    if (layer.reads == korvid2::LayerInputs::Listed) return layer.sources;
    if (layer.reads == korvid2::LayerInputs::Previous) return {static_cast<korvid2::Source>(l)};
    // The previous layer first: its arrow is the straight one.
    std::vector<korvid2::Source> all{static_cast<korvid2::Source>(l)};
    for (std::size_t box = 0; box < l; ++box) all.push_back(static_cast<korvid2::Source>(box));
    return all;
}

// One arrow from each source to box `to` (a source named twice, once).
void AddArrows(Drawing& drawing, const std::vector<korvid2::Source>& sources, std::size_t to, bool added) {
    for (const korvid2::Source from : sources) {
        const DrawingArrow arrow{from, to, from + 1 != to, added};
        const bool known = std::any_of(drawing.arrows.begin(), drawing.arrows.end(), [&](const DrawingArrow& a) {
            return a.from == arrow.from && a.to == arrow.to && a.added == arrow.added;
        });
        if (!known) drawing.arrows.push_back(arrow);
    }
}

}  // namespace

Drawing DrawingOf(const std::string& file, const korvid2::Network& network) {
    Drawing drawing;
    drawing.caption = file;
    if (!network.source_format.empty()) drawing.caption += " (" + std::string(network.source_format) + ")";
    drawing.boxes.push_back(ValuesBox("inputs", network.inputs, network.input_names, network.input_scaling, true));
    for (std::size_t l = 0; l < network.layers.size(); ++l) {
        drawing.boxes.push_back(LayerBox(l, network.layers[l]));
        AddArrows(drawing, ReadBoxes(network.layers[l], l), l + 1, false);
        AddArrows(drawing, network.layers[l].adds, l + 1, true);
    }
    drawing.boxes.push_back(ValuesBox("outputs", network.Outputs(), network.output_names, network.output_scaling,
                                      false));
    const std::size_t outputs = drawing.boxes.size() - 1;
    if (!network.outputs_from.empty()) {
        drawing.boxes.back().lines.insert(drawing.boxes.back().lines.begin(),
                                          "from " + SourcesText(network.outputs_from));
    }
    AddArrows(drawing, network.outputs_from.empty()
                           ? std::vector<korvid2::Source>{static_cast<korvid2::Source>(network.layers.size())}
                           : network.outputs_from,
              outputs, false);
    return drawing;
}

std::string DotText(const Drawing& drawing) {
    std::string out = "digraph network {\n";
    out += "  label=\"" + DotString(drawing.caption) + "\";\n  labelloc=t;\n  rankdir=TB;\n";
    out += "  node [shape=box, style=rounded, fontname=\"monospace\", fontsize=12];\n";
    for (const DrawingBox& box : drawing.boxes) {
        // \l ends a line flush left.
        std::string label = DotString(box.title) + "\\l";
        for (const std::string& line : box.lines) label += DotString(line) + "\\l";
        out += "  " + box.id + " [label=\"" + label + "\"];\n";
    }
    for (const DrawingArrow& arrow : drawing.arrows) {
        out += "  " + drawing.boxes[arrow.from].id + " -> " + drawing.boxes[arrow.to].id;
        std::string style = arrow.skip ? "style=dashed, constraint=false" : "";
        if (arrow.added) style += std::string(style.empty() ? "" : ", ") + "label=\"+\"";
        out += style.empty() ? ";\n" : " [" + style + "];\n";
    }
    return out + "}\n";
}

std::string SvgText(const Drawing& drawing) {
    std::size_t widest = Characters(drawing.caption);
    for (const DrawingBox& box : drawing.boxes) {
        widest = std::max(widest, Characters(box.title));
        for (const std::string& line : box.lines) widest = std::max(widest, Characters(line));
    }
    const int box_width = static_cast<int>(static_cast<double>(widest) * kCharWidth) + 2 * kPadding;
    const std::size_t skips =
        static_cast<std::size_t>(std::count_if(drawing.arrows.begin(), drawing.arrows.end(), [](const DrawingArrow& a) {
            return a.skip;
        }));
    const int width = 2 * kMargin + box_width + static_cast<int>(skips) * kSkipStep + (skips ? kMargin : 0);

    // Each box's top and height, from the caption down.
    std::vector<int> top, height;
    int y = kMargin + kLineHeight + kPadding;
    for (const DrawingBox& box : drawing.boxes) {
        top.push_back(y);
        height.push_back(static_cast<int>(box.lines.size() + 1) * kLineHeight + 2 * kPadding);
        y += height.back() + kGap;
    }
    const int total_height = y - kGap + kMargin;

    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(total_height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
           std::to_string(total_height) + "\" font-family=\"monospace\" font-size=\"12\">\n";
    out += "<title>" + XmlText(drawing.caption) + "</title>\n";
    out += "<defs><marker id=\"arrow\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" markerWidth=\"7\" "
           "markerHeight=\"7\" orient=\"auto\"><path d=\"M0,0 L10,5 L0,10 z\" fill=\"#444\"/></marker></defs>\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    out += "<text x=\"" + std::to_string(kMargin) + "\" y=\"" + std::to_string(kMargin + 12) +
           "\" font-weight=\"bold\">" + XmlText(drawing.caption) + "</text>\n";
    const int left = kMargin;
    const int right = kMargin + box_width;
    const int middle = left + box_width / 2;
    for (std::size_t b = 0; b < drawing.boxes.size(); ++b) {
        const DrawingBox& box = drawing.boxes[b];
        const bool values = box.id == "inputs" || box.id == "outputs";
        out += "<g id=\"" + box.id + "\">\n";
        out += "  <rect x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(top[b]) + "\" width=\"" +
               std::to_string(box_width) + "\" height=\"" + std::to_string(height[b]) +
               "\" rx=\"6\" fill=\"" + (values ? "#eef4fb" : "#f7f7f2") + "\" stroke=\"#444\"/>\n";
        int line_y = top[b] + kPadding + 12;
        out += "  <text x=\"" + std::to_string(left + kPadding) + "\" y=\"" + std::to_string(line_y) +
               "\" font-weight=\"bold\">" + XmlText(box.title) + "</text>\n";
        for (const std::string& line : box.lines) {
            line_y += kLineHeight;
            out += "  <text x=\"" + std::to_string(left + kPadding) + "\" y=\"" + std::to_string(line_y) + "\">" +
                   XmlText(line) + "</text>\n";
        }
        out += "</g>\n";
    }
    int bow = right;
    for (const DrawingArrow& arrow : drawing.arrows) {
        if (arrow.added) {  // a "+" where the added values arrive
            const int x = arrow.skip ? right + 4 : middle + 6;
            const int y = arrow.skip ? top[arrow.to] + height[arrow.to] / 2 - 4 : top[arrow.to] - 6;
            out += "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" font-weight=\"bold\">+</text>\n";
        }
        if (!arrow.skip) {
            out += "<line x1=\"" + std::to_string(middle) + "\" y1=\"" +
                   std::to_string(top[arrow.from] + height[arrow.from]) + "\" x2=\"" + std::to_string(middle) +
                   "\" y2=\"" + std::to_string(top[arrow.to]) + "\" stroke=\"#444\" marker-end=\"url(#arrow)\"/>\n";
            continue;
        }
        // From the right side of one box out and down to the right side of a later one.
        bow += kSkipStep;
        const int from_y = top[arrow.from] + height[arrow.from] / 2;
        const int to_y = top[arrow.to] + height[arrow.to] / 2;
        out += "<path d=\"M" + std::to_string(right) + "," + std::to_string(from_y) + " C" + std::to_string(bow) +
               "," + std::to_string(from_y) + " " + std::to_string(bow) + "," + std::to_string(to_y) + " " +
               std::to_string(right) + "," + std::to_string(to_y) +
               "\" fill=\"none\" stroke=\"#444\" stroke-dasharray=\"4 3\" marker-end=\"url(#arrow)\"/>\n";
    }
    return out + "</svg>\n";
}

}  // namespace cli
