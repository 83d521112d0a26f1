// SPDX-License-Identifier: MIT
// The English texts of the result codes.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "korvid2.h"

namespace {

TEST(Messages, EveryCodeHasItsOwnText) {
    // Kept by hand: a new result code is covered only once it is added here.
    const std::int16_t codes[] = {
        KORVID2_OK, KORVID2_E_NULL_ARGUMENT, KORVID2_E_BAD_NAME, KORVID2_E_NO_DRIVE, KORVID2_E_NOT_FOUND,
        KORVID2_E_UNREADABLE, KORVID2_E_IS_DIRECTORY, KORVID2_E_BUFFER_TOO_SMALL, KORVID2_E_EMPTY, KORVID2_E_BAD_MAGIC, KORVID2_E_BAD_VERSION,
        KORVID2_E_SYNTAX, KORVID2_E_NOT_A_NUMBER, KORVID2_E_NOT_FINITE, KORVID2_E_TOO_FEW_VALUES,
        KORVID2_E_TOO_MANY_VALUES, KORVID2_E_TRAILING, KORVID2_E_BAD_ACTIVATION, KORVID2_E_TOO_MANY_IO,
        KORVID2_E_TOO_BIG, KORVID2_E_BAD_COUNT, KORVID2_E_BAD_SCALING, KORVID2_E_DUPLICATE,
        KORVID2_E_BAD_PARAMETER, KORVID2_E_BAD_STEEPNESS, KORVID2_E_FIXED_POINT, KORVID2_E_BAD_CONNECTION,
        KORVID2_E_BAD_LAYOUT, KORVID2_E_TABLE_FULL, KORVID2_E_NOT_OPEN, KORVID2_E_NO_MEMORY, KORVID2_E_INTERNAL,
        KORVID2_E_BAD_FLAGS, KORVID2_E_BAD_STRIDE, KORVID2_E_BAD_INDEX,
        KORVID2_E_ONNX_MALFORMED, KORVID2_E_ONNX_OPERATOR, KORVID2_E_ONNX_DOMAIN, KORVID2_E_ONNX_ATTRIBUTE,
        KORVID2_E_ONNX_EXTERNAL_DATA, KORVID2_E_ONNX_SPARSE, KORVID2_E_ONNX_ELEMENT_TYPE,
        KORVID2_E_ONNX_WEIGHTS_AS_INPUTS, KORVID2_E_ONNX_NOT_A_CHAIN, KORVID2_E_ONNX_BATCH, KORVID2_E_ONNX_SHAPE,
        KORVID2_E_ONNX_OPSET, KORVID2_E_ONNX_UNDEFINED, KORVID2_E_ONNX_TENSOR_DATA, KORVID2_E_ONNX_INEXPRESSIBLE};
    std::set<std::string> texts;
    // Each text is copied into a string, so the set compares characters, not addresses. Two checks
    // are needed: a single code without a text of its own would still be unique in the set, and is
    // caught only by comparison with the fallback text.
    for (const std::int16_t code : codes) {
        const std::string text = korvid2_message(code);
        EXPECT_NE(text, "unknown result code") << code;
        // insert reports false in second when the text is already there, which names the second
        // code's text as the duplicate.
        EXPECT_TRUE(texts.insert(text).second) << "text used twice: " << text;
    }
}

TEST(Messages, KnownTextsAndUnknownCodes) {
    EXPECT_STREQ(korvid2_message(KORVID2_E_NOT_FOUND), "file not found");
    EXPECT_STREQ(korvid2_message(KORVID2_E_NOT_OPEN), "network not open");
    EXPECT_STREQ(korvid2_message(KORVID2_E_TABLE_FULL), "too many networks open");
    // Small numbers on both sides of zero and the two ends of the 16-bit range: a lookup that used
    // the code as an index without checking its bounds would go wrong here.
    for (const std::int16_t code : {1, -8, -9, -34, 32767, -32768}) {
        EXPECT_STREQ(korvid2_message(static_cast<std::int16_t>(code)), "unknown result code") << code;
    }
}

}  // namespace
