// SPDX-License-Identifier: MIT
// The batch input's CSV records, read in-process from text in memory: the
// same text handed over whole and byte by byte reads the same.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "csv_reader.h"

namespace cli {
namespace {

// Checks CsvReader by collecting all that a reader yields and comparing it with literal
// expectations. TextSource plays the input, cutting a text into small pieces and optionally ending
// with an errno; ReadAll drives the reader over it and packs the records, plus any error, into one
// Read. The table test runs each case with several piece sizes, so a result that depends on where
// a read happens to end shows up as a mismatch. Two further tests cover the header line and a
// failing source.
struct Read {
    std::vector<std::pair<std::size_t, std::vector<std::string>>> records;  // line, fields
    std::optional<CsvError> error;
};

// A source handing out `text` in pieces of `piece` bytes, then failing
// with `error` (0: ending normally).
ByteSource TextSource(std::string text, std::size_t piece, int error = 0) {
    // The lambda owns the text and its position `at`, so it is mutable: each call resumes where
    // the last one stopped.
    return [text = std::move(text), piece, error, at = std::size_t{0}](char* buffer, std::size_t capacity) mutable {
        // With piece 2, "1,2\n" comes out as "1,", then "2\n", then 0 bytes. The 0 marks the end,
        // and only that chunk carries `error`, so the text is handed over in full before the
        // failure.
        const std::size_t n = std::min({piece, capacity, text.size() - at});
        text.copy(buffer, n, at);
        at += n;
        return ReadChunk{n, n == 0 ? error : 0};
    };
}

Read ReadAll(const std::string& text, std::size_t piece, bool header = false, int error = 0) {
    CsvReader reader(TextSource(text, piece, error));
    Read read;
    CsvRecord record;
    bool first = true;
    // The header flag is passed for the first record only; later calls read ordinary records,
    // where blank lines are skipped.
    while (reader.Next(record, header && first)) {
        // The fields are copied, not moved, because the same `record` is passed to the next call.
        read.records.emplace_back(record.line, record.fields);
        first = false;
    }
    // Next() returns false both at the end of the input and on an error, so Failed() has to tell
    // them apart.
    if (reader.Failed()) read.error = reader.Error();
    return read;
}

struct Case {
    std::string title;
    std::string text;
    std::vector<std::pair<std::size_t, std::vector<std::string>>> records;
    std::optional<CsvError::Kind> error;
    // Compared only when `error` is set.
    std::size_t error_line = 0;
};

TEST(CsvReader, ReadsRecordsAsRfc4180HasThem) {
    const std::vector<Case> cases = {
        {"empty input", "", {}, {}},
        {"plain lines", "1,2\n3,4\n", {{1, {"1", "2"}}, {2, {"3", "4"}}}, {}},
        {"no line end at the end", "1,2\n3,4", {{1, {"1", "2"}}, {2, {"3", "4"}}}, {}},
        {"CRLF and blanks around fields", " 1 ,\t2\r\n3,4\r\n", {{1, {"1", "2"}}, {2, {"3", "4"}}}, {}},
        {"blank lines skipped, lines still counted", "\n \t\r\n1\n\n2\n", {{3, {"1"}}, {5, {"2"}}}, {}},
        {"empty fields", ",\n", {{1, {"", ""}}}, {}},
        {"quoted fields", "\"1\",\"2\"\n", {{1, {"1", "2"}}}, {}},
        {"quoted comma, quote and line end", "\"a,b\",\"say \"\"hi\"\"\",\"x\ny\"\n7\n",
         {{1, {"a,b", "say \"hi\"", "x\ny"}}, {3, {"7"}}}, {}},
        {"blanks around a quoted field", "  \"1\" ,\"2\"\t\r\n", {{1, {"1", "2"}}}, {}},
        {"blanks inside quotes kept", "\" 1 \"\n", {{1, {" 1 "}}}, {}},
        {"an empty quoted field is not a blank line", "\"\"\n", {{1, {""}}}, {}},
        {"a quote inside a plain field is text", "1\"2\n", {{1, {"1\"2"}}}, {}},
        {"byte-order mark skipped", "\xEF\xBB\xBF" "1,2\n", {{1, {"1", "2"}}}, {}},
        {"byte-order mark only at the start", "1\n\xEF\xBB\xBF" "2\n", {{1, {"1"}}, {2, {"\xEF\xBB\xBF" "2"}}}, {}},
        {"part of a byte-order mark is text", "\xEF\xBB" "1\n", {{1, {"\xEF\xBB" "1"}}}, {}},
        {"unterminated quote", "1\n\"2,3\n4\n", {{1, {"1"}}}, CsvError::Kind::UnterminatedQuote, 2},
        {"text after a closing quote", "1\n\"2\"x,3\n", {{1, {"1"}}}, CsvError::Kind::TextAfterQuote, 2},
        {"text after a closing quote and blank", "\"2\" x\n", {}, CsvError::Kind::TextAfterQuote, 1},
        {"too long", "1\n" + std::string(CsvReader::kMaxRecordBytes + 1, '1') + "\n2\n", {{1, {"1"}}},
         CsvError::Kind::TooLong, 2},
        {"longest record", std::string(CsvReader::kMaxRecordBytes - 1, '1') + "\r\n",
         {{1, {std::string(CsvReader::kMaxRecordBytes - 1, '1')}}}, {}},
    };
    for (const Case& c : cases) {
        // Pieces of one byte split every CRLF, doubled quote and byte-order mark; pieces of two
        // split them or not depending on their offset.
        for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{1}, std::size_t{2}}) {
            SCOPED_TRACE(c.title + ", pieces of " + std::to_string(piece));
            const Read read = ReadAll(c.text, piece);
            EXPECT_EQ(read.records, c.records);
            // Must be an ASSERT: the checks below dereference read.error, which would be undefined
            // if the reader had reported none.
            ASSERT_EQ(read.error.has_value(), c.error.has_value());
            if (c.error) {
                EXPECT_EQ(read.error->kind, *c.error);
                EXPECT_EQ(read.error->line, c.error_line);
            }
        }
    }
}

TEST(CsvReader, AHeaderLineIsTakenWhateverItHolds) {
    const Read read = ReadAll("\n1\n", 64, /*header=*/true);
    EXPECT_EQ(read.records, (std::vector<std::pair<std::size_t, std::vector<std::string>>>{{1, {""}}, {2, {"1"}}}));
}

TEST(CsvReader, AReadFailureKeepsItsErrnoAndTheRecordsBeforeIt) {
    const Read read = ReadAll("1\n2\n", 64, false, EIO);
    // The source gives all four bytes first and EIO on the following call, so both records are
    // complete by then.
    EXPECT_EQ(read.records.size(), 2u);
    ASSERT_TRUE(read.error.has_value());
    EXPECT_EQ(read.error->kind, CsvError::Kind::ReadFailed);
    EXPECT_EQ(read.error->system_error, EIO);
    EXPECT_EQ(CsvErrorText(*read.error), "cannot be read: Input/output error");
}

}  // namespace
}  // namespace cli
