// SPDX-License-Identifier: MIT
// A picture of a network for `korvid2 draw`: a column of boxes (the inputs,
// each layer, the outputs) joined by an arrow from each box whose values a
// layer (or the outputs) reads or adds: to the next box, or a skip arrow
// past the boxes between (FANN's shortcut layers, graphs of layers).
// Written as Graphviz DOT or as SVG.
//
// The SVG is laid out here rather than by Graphviz: a column needs no graph
// layout, and so the tool needs nothing installed for it and writes the
// same bytes everywhere. Only PNG goes through Graphviz's dot.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "korvid2/network.h"

namespace cli {

struct DrawingBox {
    std::string id;                  // "inputs", "layer1", ..., "outputs"
    std::string title;               // its first line, such as "layer 2: 4 neurons"
    std::vector<std::string> lines;  // the lines below it
};

struct DrawingArrow {
    std::size_t from = 0;  // indexes into Drawing::boxes
    std::size_t to = 0;
    bool skip = false;   // passes over the boxes between
    bool added = false;  // the values are added to the sums, not read
};

struct Drawing {
    std::string caption;  // the file and its format
    std::vector<DrawingBox> boxes;
    std::vector<DrawingArrow> arrows;
};

// The drawing of `network`, read from the file shown as `file`.
Drawing DrawingOf(const std::string& file, const korvid2::Network& network);

std::string DotText(const Drawing& drawing);
std::string SvgText(const Drawing& drawing);

}  // namespace cli
