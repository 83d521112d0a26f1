// SPDX-License-Identifier: MIT
#include "platform/resource_syntax.h"

#include <gtest/gtest.h>

#include <string>

#include "platform_testing/resource_writer.h"

namespace {

// Feeds small resource texts to ParseResource and checks the tree or the error that comes back.
// Parse and OnlyValue serve texts that should be well formed: the value tests wrap one value in an
// object with a single property and look at its kind and content. Other tests check nesting and
// line numbers, that PrintResource gives back text which parses to the same tree, and what
// SameTree counts as a difference. The remaining ones expect a refusal, with no root and an error
// that names its place.
ResourceObject Parse(const std::string& text) {
    ParsedResource parsed = ParseResource(text);
    // The streamed part is evaluated only when the expectation fails, that is when there is an
    // error, so the dereference never meets an empty one.
    EXPECT_FALSE(parsed.error) << parsed.error->Text();
    // After a failed parse the test goes on with an empty object and fails at its own checks,
    // instead of dereferencing a missing root.
    return parsed.root ? *parsed.root : ResourceObject{};
}

// The result refers into the object passed in, so the caller has to keep that object in a variable
// while using the value.
const ResourceValue& OnlyValue(const ResourceObject& object) {
    EXPECT_EQ(object.properties.size(), 1u);
    // Static, so that the reference returned for an object without properties stays valid after
    // the call.
    static const ResourceValue none;
    return object.properties.empty() ? none : object.properties.front().value;
}

TEST(ResourceSyntax, StringForms) {
    struct Case {
        const char* value;
        std::string text;
    };
    // Inside quotes a doubled quote stands for one, so '''' is a single quote character. A
    // backslash has no special meaning: the \t in c:\temp\tvantor stays two characters. Pieces
    // joined by '+' form one string, also across a line break. The C++ literals are split before
    // "e" because a hex escape would otherwise take it in as a further digit.
    const Case cases[] = {
        {"''", ""},
        {"'plain'", "plain"},
        {"'it''s'", "it's"},
        {"''''", "'"},
        {"'c:\\temp\\tvantor'", "c:\\temp\\tvantor"},
        {"'Gr\xC3\xBC\xC3\x9F" "e'", "Gr\xC3\xBC\xC3\x9F" "e"},
        {"'\xE2\x82\xAC \xF0\x9F\x98\x80'", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"'abc' +\n    'def'", "abcdef"},
        {"'a' + 'B' + 'c'", "aBc"},
    };
    for (const Case& c : cases) {
        const ResourceObject root = Parse(std::string("object A: TA\n  S = ") + c.value + "\nend\n");
        const ResourceValue& v = OnlyValue(root);
        EXPECT_EQ(v.kind, ResourceValue::Kind::String) << c.value;
        EXPECT_EQ(v.text, c.text) << c.value;
    }
}

TEST(ResourceSyntax, OtherValueForms) {
    using Kind = ResourceValue::Kind;
    struct Case {
        const char* value;
        Kind kind;
        std::int64_t integer;
        std::string text;
        std::vector<std::string> items;
    };
    // Members that do not belong to a kind keep their defaults, 0 or empty. '$' starts a
    // hexadecimal number and may follow a minus, so -$10 is -16. The magnitude of INT64_MIN is one
    // more than INT64_MAX, so it cannot be read as a positive 64-bit value and then negated. True
    // is a plain identifier here. List items are separated by white space alone, and 'b' + 'c'
    // makes the one item "bc".
    const Case cases[] = {
        {"0", Kind::Integer, 0, "", {}},
        {"-11", Kind::Integer, -11, "", {}},
        {"$00FF0000", Kind::Integer, 0xFF0000, "", {}},
        {"-$10", Kind::Integer, -16, "", {}},
        {"9223372036854775807", Kind::Integer, INT64_MAX, "", {}},
        {"-9223372036854775808", Kind::Integer, INT64_MIN, "", {}},
        {"True", Kind::Identifier, 0, "True", {}},
        {"clWindowText", Kind::Identifier, 0, "clWindowText", {}},
        {"[]", Kind::Set, 0, "", {}},
        {"[fsBold, fsItalic]", Kind::Set, 0, "", {"fsBold", "fsItalic"}},
        {"()", Kind::StringList, 0, "", {}},
        {"(\n 'a'\n 'b' + 'c'\n '')", Kind::StringList, 0, "", {"a", "bc", ""}},
    };
    for (const Case& c : cases) {
        const ResourceObject root = Parse(std::string("object A: TA\n  V = ") + c.value + "\nend\n");
        const ResourceValue& v = OnlyValue(root);
        EXPECT_EQ(v.kind, c.kind) << c.value;
        EXPECT_EQ(v.integer, c.integer) << c.value;
        EXPECT_EQ(v.text, c.text) << c.value;
        EXPECT_EQ(v.items, c.items) << c.value;
    }
}

TEST(ResourceSyntax, NestingNamesAndLines) {
    // "OBJECT" and "End" show that keywords are matched without regard to case. The empty third
    // line is there for the line numbers checked below.
    const ResourceObject root = Parse(
        "OBJECT Form1: TForm1\n"
        "  Caption = 'x'\n"
        "\n"
        "  object Panel1: TPanel\n"
        "    object Edit1: TEdit\n"
        "      Font.Height = -11\n"
        "    End\n"
        "  end\n"
        "  object TVantor\n"
        "  end\n"
        "end\n");
    EXPECT_EQ(root.name, "Form1");
    EXPECT_EQ(root.class_name, "TForm1");
    ASSERT_EQ(root.children.size(), 2u);
    const ResourceObject& panel = root.children[0];
    EXPECT_EQ(panel.line, 4);
    ASSERT_EQ(panel.children.size(), 1u);
    EXPECT_EQ(panel.children[0].name, "Edit1");
    ASSERT_EQ(panel.children[0].properties.size(), 1u);
    // A dotted property name is kept whole, not split into a nested object.
    EXPECT_EQ(panel.children[0].properties[0].name, "Font.Height");
    EXPECT_EQ(panel.children[0].properties[0].line, 6);
    // With a single word after "object", that word is the class and the name stays empty.
    EXPECT_EQ(root.children[1].name, "");
    EXPECT_EQ(root.children[1].class_name, "TVantor");
}

TEST(ResourceSyntax, PrintedTextReadsBackAsTheSameTree) {
    // Laid out exactly as the printer writes it, because the output is compared character for
    // character: two spaces per level, one list item per line, the closing parenthesis right after
    // the last item, and "()" for an empty list.
    const std::string text =
        "object Form1: TForm1\n"
        "  Caption = 'Don''t tab Caf\xC3\xA9'\n"
        "  Font.Style = [fsBold, fsUnderline]\n"
        "  Empty = ''\n"
        "  Number = -2147483640\n"
        "  Items.Strings = (\n"
        "    'c:\\temp\\a.def'\n"
        "    'b')\n"
        "  None.Strings = ()\n"
        "  object Panel1: TPanel\n"
        "    object Edit1: TEdit\n"
        "      Text = '0'\n"
        "    end\n"
        "  end\n"
        "end\n";
    const ResourceObject first = Parse(text);
    const std::optional<std::string> printed = PrintResource(first);
    // The printer returns an optional, so this has to stop the test before the text is
    // dereferenced.
    ASSERT_TRUE(printed);
    EXPECT_EQ(*printed, text);
    EXPECT_TRUE(SameTree(first, Parse(*printed)));
}

TEST(ResourceSyntax, SameTreeSeesEveryDifference) {
    const ResourceObject base = Parse("object A: TA\n  X = 1\n  object B: TB\n    S = 'x'\n  end\nend\n");
    // Each text departs from the base in one respect: a value, a property name, the case of a
    // string, a child's name, a missing property, a missing child, or the kind of a value ('1'
    // against 1).
    const char* different[] = {
        "object A: TA\n  X = 2\n  object B: TB\n    S = 'x'\n  end\nend\n",
        "object A: TA\n  Y = 1\n  object B: TB\n    S = 'x'\n  end\nend\n",
        "object A: TA\n  X = 1\n  object B: TB\n    S = 'X'\n  end\nend\n",
        "object A: TA\n  X = 1\n  object C: TB\n    S = 'x'\n  end\nend\n",
        "object A: TA\n  X = 1\n  object B: TB\n  end\nend\n",
        "object A: TA\n  X = 1\nend\n",
        "object A: TA\n  X = '1'\n  object B: TB\n    S = 'x'\n  end\nend\n",
    };
    for (const char* text : different) EXPECT_FALSE(SameTree(base, Parse(text))) << text;
    // Object, class and property names compare without regard to case, and indentation does not
    // count. The case of a string's content does, as the 'X' text above shows.
    EXPECT_TRUE(SameTree(base, Parse("object a: ta\n x = 1\n object b: tb\n s = 'x'\n end\n end")));
}

TEST(ResourceSyntax, ErrorsNameTheirLine) {
    struct Case {
        const char* text;
        int line;
        const char* message_part;
    };
    const Case cases[] = {
        {"", 1, "empty resource"},
        {"  \n\n", 3, "empty resource"},
        {"Caption = 'x'\n", 1, "'object' expected"},
        {"object A: TA\n  Caption 'x'\nend\n", 2, "'=' after 'Caption' expected"},
        {"object A: TA\n  Caption = 'x\nend\n", 2, "string not closed"},
        {"object A: TA\n  Caption = 'x'\n", 3, "found the end of the text"},
        {"object A: TA\nend\nend\n", 3, "text after the end"},
        {"object A: TA\n  X = 1.5\nend\n", 2, "fraction"},
        {"object A: TA\n  X = 99999999999999999999\nend\n", 2, "out of range"},
        {"object A: TA\n  X = 12abc\nend\n", 2, "invalid number"},
        {"object A: TA\n  X = $\nend\n", 2, "digits expected"},
        {"object A: TA\n  X = #65\nend\n", 2, "unexpected character '#'"},
        {"object A: TA\n  X = 'a'#65\nend\n", 2, "unexpected character '#'"},
        {"object A: TA\n  X = 'a' +\n\nend\n", 4, "a string after '+' expected"},
        {"object A: TA\n  X = [fsBold fsItalic]\nend\n", 2, "',' or ']' expected"},
        {"object A: TA\n  X = [1]\nend\n", 2, "a set element expected"},
        {"object A: TA\n  X = ('a' 1)\nend\n", 2, "a string or ')' expected"},
        {"object A: TA\n  X = \nend\n", 3, "a value expected"},
        {"object A: TA\n  X = @\nend\n", 2, "unexpected character '@'"},
        {"object A: TA\n  X = '\xC3'\nend\n", 2, "not valid UTF-8"},
        {"object A: TA\n  X = '\xC0\xAF'\nend\n", 2, "not valid UTF-8"},
        {"object A: TA\n  X = '\xE0\x80\xAF'\nend\n", 2, "not valid UTF-8"},
        {"object A: TA\n  X = 'a\x80'\nend\n", 2, "not valid UTF-8"},
        {"object A: TA\n  X = '\xED\xA0\x80'\nend\n", 2, "not valid UTF-8"},
        {"object A: TA\n  X = '\xF4\x90\x80\x80'\nend\n", 2, "not valid UTF-8"},
        {"object A: TA\n  X = '\xF5\x80\x80\x80'\nend\n", 2, "not valid UTF-8"},
        {"object A: TA\n  X = '\xE2\x82'\nend\n", 2, "not valid UTF-8"},
        {"object A: TA\n  object B:\n  end\nend\n", 3, "a class name expected, found 'end'"},
        {"object A: TA Caption = 'x'\nend\n", 1, "line break expected"},
        {"object A.B: TA\nend\n", 1, "cannot hold '.'"},
        {"object A: TA\n  Font..Name = 'x'\nend\n", 2, "invalid name"},
    };
    for (const Case& c : cases) {
        const ParsedResource parsed = ParseResource(c.text);
        // Has to stop the test, since the checks below dereference the error.
        ASSERT_TRUE(parsed.error) << c.text;
        EXPECT_FALSE(parsed.root);
        EXPECT_EQ(parsed.error->line, c.line) << c.text << " -> " << parsed.error->Text();
        EXPECT_NE(parsed.error->message.find(c.message_part), std::string::npos) << c.text << " -> " << parsed.error->Text();
    }
}

// A string cannot hold a control character, as no resource could write it
// back; the error says where it stands (columns count characters).
TEST(ResourceSyntax, ControlCharactersInStringsAreRefusedWhereTheyStand) {
    struct Case {
        // A std::string rather than a char pointer, because two of the values contain a NUL, which
        // would end a C string early.
        std::string value;
        int column;
        const char* message;
    };
    // The six characters "  S = " come first, so each value starts at column 7. In 'a\0b' the
    // quote is 7, the a is 8 and the NUL is 9. The two bytes of \xC3\xA9 are one character and
    // take only column 8, so the \x01 after them is at 9. Outside a string the message is a
    // different one.
    const Case cases[] = {
        {std::string("'a\0b'", 5), 9, "control character U+0000 in a string"},
        {"'\tb'", 8, "control character U+0009 in a string"},
        {"'\x1B[2J'", 8, "control character U+001B in a string"},
        {"'x\x7F'", 9, "control character U+007F in a string"},
        {"'\xC3\xA9\x01'", 9, "control character U+0001 in a string"},
        {"'ok' + '\x1F'", 15, "control character U+001F in a string"},
        {std::string("\0", 1), 7, "unexpected control character U+0000"},
    };
    for (const Case& c : cases) {
        const ParsedResource parsed = ParseResource("object A: TA\n  S = " + c.value + "\nend\n");
        ASSERT_TRUE(parsed.error) << c.message;
        EXPECT_FALSE(parsed.root);
        EXPECT_EQ(parsed.error->Text(), "line 2, column " + std::to_string(c.column) + ": " + c.message);
    }
}

TEST(ResourceSyntax, DeepNestingIsRefusedNotOverflowed) {
    std::string text;
    // None of the objects is closed, yet the depth must be reported before the missing "end".
    // Unlimited recursion over 10000 levels could exhaust the stack.
    for (int i = 0; i < 10000; ++i) text += "object A" + std::to_string(i) + ": TA\n";
    const ParsedResource parsed = ParseResource(text);
    ASSERT_TRUE(parsed.error);
    EXPECT_NE(parsed.error->message.find("nested too deeply"), std::string::npos);
}

}  // namespace
