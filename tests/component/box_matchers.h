// SPDX-License-Identifier: MIT
// Expected message boxes, compared field by field with the boxes shown.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dialogs.h"
#include "platform_testing/recorded_message_boxes.h"

// Compares recorded message boxes with a list of expected ones. A test states just the text and
// type of each box; the type then decides, through the two lookups, which caption and icon the
// recorded box must carry. The counts are asserted before the loop because it reads both lists at
// the same index.
struct ExpectedBox {
    std::string text;
    TMsgDlgType type;
};

inline const char* CaptionOf(TMsgDlgType type) {
    switch (type) {
        case mtWarning: return "Warning";
        case mtError: return "Error";
        case mtInformation: return "Information";
        default: return "?";
    }
}

inline QMessageBox::Icon IconOf(TMsgDlgType type) {
    switch (type) {
        case mtWarning: return QMessageBox::Warning;
        case mtError: return QMessageBox::Critical;
        case mtInformation: return QMessageBox::Information;
        default: return QMessageBox::NoIcon;
    }
}

// Every box with a single "&OK" button, in the given order.
inline void ExpectBoxes(const std::vector<RecordedBox>& actual, const std::vector<ExpectedBox>& expected) {
    // A mismatch here leaves this helper and not the calling test, which runs on to its remaining
    // checks.
    ASSERT_EQ(actual.size(), expected.size()) << "number of boxes";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("box " + std::to_string(i + 1));
        EXPECT_EQ(actual[i].text, expected[i].text);
        EXPECT_EQ(actual[i].caption, CaptionOf(expected[i].type));
        EXPECT_EQ(actual[i].icon, IconOf(expected[i].type));
        EXPECT_EQ(actual[i].buttons, std::vector<std::string>{"&OK"});
    }
}
