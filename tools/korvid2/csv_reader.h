// SPDX-License-Identifier: MIT
// Records of a batch input, CSV as RFC 4180 has it: fields separated by
// commas, records by line ends (LF or CRLF); a field in double quotes may
// hold commas, line ends and doubled quotes (""), a field without quotes
// loses the blanks (spaces, tabs) around it. A UTF-8 byte-order mark at the
// very start is skipped, and lines holding only blanks are no record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korvid2/limits.h"

namespace cli {

// A source of bytes: fills up to `capacity` bytes of `buffer`. A result
// of size 0 is the end of the input, or a read failure when `error` (an
// errno) is set.
struct ReadChunk {
    std::size_t size = 0;
    int error = 0;
};
using ByteSource = std::function<ReadChunk(char* buffer, std::size_t capacity)>;

// Reads the file descriptor, retrying reads that a signal interrupted.
ByteSource DescriptorSource(int fd);

struct CsvRecord {
    std::vector<std::string> fields;
    std::size_t line = 0;  // the line it begins on, counting from 1
};

struct CsvError {
    enum class Kind { TooLong, UnterminatedQuote, TextAfterQuote, ReadFailed };
    Kind kind = Kind::ReadFailed;
    std::size_t line = 0;  // where the record in question begins
    int system_error = 0;  // for ReadFailed
};

class CsvReader {
public:
    // No sample needs more (64 bytes for each of the most inputs a
    // network may have, quotes and blanks included); input without line
    // breaks must not make the tool take all the memory there is.
    static constexpr std::size_t kMaxRecordBytes = 64 * korvid2::kMaxInputs;

    explicit CsvReader(ByteSource source);

    // Reads the next record into `record` (its fields replaced); false at
    // the end of the input and on an error (see Failed()). Blank lines are
    // skipped unless `keep_blank`, which gives a blank line as one empty
    // field (for a header line, which is skipped whatever it holds).
    bool Next(CsvRecord& record, bool keep_blank = false);

    bool Failed() const { return failed_; }
    const CsvError& Error() const { return error_; }
    // The bytes taken from the source so far that Next has gone through.
    std::uint64_t BytesDone() const { return bytes_done_; }

private:
    enum class Peeked { Byte, End, Failed };
    enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted, AfterQuoted };
    struct RecordState {
        State state = State::FieldStart;
        std::size_t fields = 1;  // begun so far
        bool quoted = false;     // whether a field was in quotes
    };

    bool Fill();
    Peeked Peek(char& c);
    bool Fail(CsvError::Kind kind, std::size_t line, int system_error = 0);
    static bool Take(char c, RecordState& at, CsvRecord& record);
    bool ReadRecord(CsvRecord& record, bool& blank);

    ByteSource source_;
    std::unique_ptr<char[]> chunk_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool at_end_ = false;
    int read_error_ = 0;
    bool started_ = false;
    std::size_t line_ = 1;
    std::uint64_t bytes_done_ = 0;
    bool failed_ = false;
    CsvError error_;
};

// The text of a reading error, such as "line 7: a quoted field does not end".
std::string CsvErrorText(const CsvError& error);

}  // namespace cli
