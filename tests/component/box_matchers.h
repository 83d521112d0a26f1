// Expected message boxes, compared field by field with what the platform's
// message dialog received.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dialogs.h"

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

inline MessageIcon IconOf(TMsgDlgType type) {
    switch (type) {
        case mtWarning: return MessageIcon::Warning;
        case mtError: return MessageIcon::Stop;
        case mtInformation: return MessageIcon::Information;
        default: return MessageIcon::None;
    }
}

// Every box a single "&OK" button with help context 0, in the given order.
inline void ExpectBoxes(const std::vector<MessageBoxRequest>& actual, const std::vector<ExpectedBox>& expected) {
    ASSERT_EQ(actual.size(), expected.size()) << "number of boxes";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("box " + std::to_string(i + 1));
        EXPECT_EQ(actual[i].text, expected[i].text);
        EXPECT_EQ(actual[i].caption, CaptionOf(expected[i].type));
        EXPECT_EQ(actual[i].icon, IconOf(expected[i].type));
        EXPECT_EQ(actual[i].buttons, std::vector<std::string>{"&OK"});
        EXPECT_EQ(actual[i].help_context, 0);
    }
}
