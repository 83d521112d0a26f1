// SPDX-License-Identifier: MIT
#include "korvid2/messages.h"

#include <array>
#include <cstring>

#include "korvid2.h"

namespace korvid2 {
namespace {

// Turns result codes into fixed English texts and read failures into one full line for the last
// error. A constant table pairs codes with string literals; Message searches it, and
// DescribeReadError falls back on Message when a failure brings no text of its own, then adds the
// system's reason and the position. Nothing here changes after compilation, so the look-up needs
// no lock and no set-up call.
struct CodeText {
    std::int16_t code;
    // Points at a string literal, which lives as long as the library is loaded: korvid2_message
    // hands this pointer straight to C callers, who free nothing.
    const char* text;
};

// The array's length is deduced from the entries, so a new code needs just a line here. Order
// carries no meaning as long as each code appears once; of two entries with the same code, the
// later would never be found.
constexpr std::array kTexts{
    CodeText{KORVID2_OK, "success"},
    CodeText{KORVID2_E_NULL_ARGUMENT, "null argument"},
    CodeText{KORVID2_E_BAD_NAME, "bad file name"},
    CodeText{KORVID2_E_NO_DRIVE, "drive not mapped"},
    CodeText{KORVID2_E_NOT_FOUND, "file not found"},
    CodeText{KORVID2_E_UNREADABLE, "file cannot be read"},
    CodeText{KORVID2_E_IS_DIRECTORY, "the name is a directory"},
    CodeText{KORVID2_E_BUFFER_TOO_SMALL, "buffer too small"},
    CodeText{KORVID2_E_EMPTY, "the file is empty"},
    CodeText{KORVID2_E_BAD_MAGIC, "not a network definition file"},
    CodeText{KORVID2_E_BAD_VERSION, "unsupported format version"},
    CodeText{KORVID2_E_SYNTAX, "syntax error"},
    CodeText{KORVID2_E_NOT_A_NUMBER, "not a number"},
    CodeText{KORVID2_E_NOT_FINITE, "number not finite"},
    CodeText{KORVID2_E_TOO_FEW_VALUES, "too few values"},
    CodeText{KORVID2_E_TOO_MANY_VALUES, "too many values"},
    CodeText{KORVID2_E_TRAILING, "text after end"},
    CodeText{KORVID2_E_BAD_ACTIVATION, "unknown activation"},
    CodeText{KORVID2_E_TOO_MANY_IO, "too many inputs or outputs"},
    CodeText{KORVID2_E_TOO_BIG, "network too large"},
    CodeText{KORVID2_E_BAD_COUNT, "bad count"},
    CodeText{KORVID2_E_BAD_SCALING, "bad scaling"},
    CodeText{KORVID2_E_DUPLICATE, "section given twice"},
    CodeText{KORVID2_E_BAD_PARAMETER, "bad activation parameter"},
    CodeText{KORVID2_E_BAD_STEEPNESS, "bad steepness"},
    CodeText{KORVID2_E_FIXED_POINT, "fixed-point network not supported"},
    CodeText{KORVID2_E_BAD_CONNECTION, "bad connection"},
    CodeText{KORVID2_E_BAD_LAYOUT, "bad network layout"},
    CodeText{KORVID2_E_TABLE_FULL, "too many networks open"},
    CodeText{KORVID2_E_NOT_OPEN, "network not open"},
    CodeText{KORVID2_E_NO_MEMORY, "out of memory"},
    CodeText{KORVID2_E_INTERNAL, "internal error"},
    CodeText{KORVID2_E_BAD_FLAGS, "unknown flags"},
    CodeText{KORVID2_E_BAD_STRIDE, "bad stride"},
    CodeText{KORVID2_E_BAD_INDEX, "index out of range"},
    CodeText{KORVID2_E_ONNX_MALFORMED, "malformed ONNX file"},
    CodeText{KORVID2_E_ONNX_OPERATOR, "ONNX operator not supported"},
    CodeText{KORVID2_E_ONNX_DOMAIN, "ONNX operator domain not supported"},
    CodeText{KORVID2_E_ONNX_ATTRIBUTE, "ONNX attribute not supported"},
    CodeText{KORVID2_E_ONNX_EXTERNAL_DATA, "ONNX external data not supported"},
    CodeText{KORVID2_E_ONNX_SPARSE, "ONNX sparse initializer not supported"},
    CodeText{KORVID2_E_ONNX_ELEMENT_TYPE, "ONNX element type not supported"},
    CodeText{KORVID2_E_ONNX_WEIGHTS_AS_INPUTS, "ONNX weights given as graph inputs"},
    CodeText{KORVID2_E_ONNX_NOT_A_CHAIN, "ONNX graph is no graph of layers"},
    CodeText{KORVID2_E_ONNX_BATCH, "ONNX batch of no rows"},
    CodeText{KORVID2_E_ONNX_SHAPE, "ONNX shapes do not fit"},
    CodeText{KORVID2_E_ONNX_OPSET, "ONNX operator set not supported"},
    CodeText{KORVID2_E_ONNX_UNDEFINED, "ONNX value not defined"},
    CodeText{KORVID2_E_ONNX_TENSOR_DATA, "ONNX tensor data does not match its dims"},
    CodeText{KORVID2_E_ONNX_INEXPRESSIBLE, "network not expressible in ONNX"},
};

}  // namespace

const char* Message(std::int16_t code) {
    for (const CodeText& entry : kTexts) {
        if (entry.code == code) return entry.text;
    }
    // A code without an entry still gets a text, so callers can use the result as a C string
    // without a null check.
    return "unknown result code";
}

std::string DescribeReadError(const std::string& shown_name, const ReadError& error) {
    // The conditional yields a std::string copy either way, so appending below leaves `error`
    // untouched.
    std::string message = error.message.empty() ? Message(error.code) : error.message;
    if (error.system_error != 0) message += std::string(": ") + std::strerror(error.system_error);
    if (error.line == 0) return shown_name + ": " + message;
    return shown_name + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) + ": " + message;
}

}  // namespace korvid2
