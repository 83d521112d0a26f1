// SPDX-License-Identifier: MIT
#include "csv_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace cli {

namespace {

// Splits a byte stream into CSV records through one fixed buffer, whose unread bytes lie between
// begin_ and end_. Next calls ReadRecord, which gets each byte from Peek and hands it to Take, a
// state machine that builds the fields; Peek calls Fill when the buffer is used up. An error
// recorded by Fail is final: Next returns false from then on, and Failed() tells this from a
// normal end.
constexpr std::size_t kChunkBytes = std::size_t{1} << 16;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Counting '\r' as blank is what handles CRLF: in "a,b\r\n" the last field is first "b\r" and is
// then trimmed to "b".
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

void TrimBlankEnd(std::string& field) {
    while (!field.empty() && IsBlank(field.back())) field.pop_back();
}

}  // namespace

// The source only borrows `fd`: it does not close it, so the descriptor must stay open as long as
// the source is used.
ByteSource DescriptorSource(int fd) {
    return [fd](char* buffer, std::size_t capacity) -> ReadChunk {
        for (;;) {
            const ssize_t got = ::read(fd, buffer, capacity);
            if (got >= 0) return {static_cast<std::size_t>(got), 0};
            if (errno != EINTR) return {0, errno};
        }
    };
}

CsvReader::CsvReader(ByteSource source) : source_(std::move(source)), chunk_(new char[kChunkBytes]) {}

// Takes more bytes from the source after those still unread; false when
// it gave none (the end, or a failure, kept for Peek to report).
bool CsvReader::Fill() {
    if (at_end_) return false;
    // Once everything is read the buffer starts over, which keeps the capacity passed below above
    // zero; a capacity of zero would look like the end of the input.
    if (begin_ == end_) begin_ = end_ = 0;
    const ReadChunk got = source_(chunk_.get() + end_, kChunkBytes - end_);
    if (got.size == 0) {
        at_end_ = true;
        read_error_ = got.error;
        return false;
    }
    end_ += got.size;
    return true;
}

CsvReader::Peeked CsvReader::Peek(char& c) {
    while (begin_ == end_) {
        if (Fill()) continue;
        // A read failure surfaces only here, after the bytes that arrived before it have been
        // used.
        if (read_error_ != 0) {
            Fail(CsvError::Kind::ReadFailed, line_, read_error_);
            return Peeked::Failed;
        }
        return Peeked::End;
    }
    c = chunk_[begin_];
    return Peeked::Byte;
}

// Returns false so that callers can record the error and leave in one statement.
bool CsvReader::Fail(CsvError::Kind kind, std::size_t line, int system_error) {
    failed_ = true;
    error_ = CsvError{kind, line, system_error};
    return false;
}

// Takes one byte of a record (not the line end that closes it); false for
// text after a closing quote.
bool CsvReader::Take(char c, RecordState& at, CsvRecord& record) {
    std::string& field = record.fields[at.fields - 1];
    switch (at.state) {
        case State::Quoted:
            if (c == '"') {
                // This quote may close the field or be half of a doubled one; the next byte
                // decides. The input "a""b" with its outer quotes gives a"b.
                at.state = State::QuoteInQuoted;
            } else {
                field += c;
            }
            return true;
        case State::QuoteInQuoted:
            if (c == '"') {  // a doubled quote is one quote of the field
                field += '"';
                at.state = State::Quoted;
                return true;
            }
            at.state = State::AfterQuoted;
            [[fallthrough]];
        case State::AfterQuoted:
            // After a closing quote blanks are dropped, a comma ends the field and anything else
            // is an error.
            if (c != ',') return IsBlank(c);
            break;
        case State::FieldStart:
            if (IsBlank(c)) return true;
            if (c == '"') {
                at.state = State::Quoted;
                at.quoted = true;
                return true;
            }
            // Falls through so that a comma arriving first, as in ",b", ends an empty field.
            at.state = State::Unquoted;
            [[fallthrough]];
        case State::Unquoted:
            if (c != ',') {
                field += c;
                return true;
            }
            TrimBlankEnd(field);
            break;
    }
    // A comma: the next field begins.
    if (record.fields.size() == at.fields) record.fields.emplace_back();
    // The slot may still hold text from the previous record, since the strings are reused.
    record.fields[at.fields++].clear();
    at.state = State::FieldStart;
    return true;
}

// One record from the current position; `blank` tells a line of blanks.
bool CsvReader::ReadRecord(CsvRecord& record, bool& blank) {
    RecordState at;
    record.line = line_;
    if (record.fields.empty()) record.fields.emplace_back();
    record.fields[0].clear();
    std::size_t bytes = 0;
    for (char c = 0;;) {
        const Peeked peeked = Peek(c);
        if (peeked == Peeked::Failed) return false;
        if (peeked == Peeked::End) {
            // At the end of the input an open quote is an error, no bytes at all means no further
            // record, and anything else is a last record without a line end.
            if (at.state == State::Quoted) return Fail(CsvError::Kind::UnterminatedQuote, record.line);
            if (bytes == 0) return false;
            break;
        }
        ++begin_;
        ++bytes_done_;
        // Line ends inside quotes count too, so the line numbers of later records stay right.
        if (c == '\n') ++line_;
        if (c == '\n' && at.state != State::Quoted) break;
        // The limit is 1048576 bytes; the line end that closes a record is not counted.
        if (++bytes > kMaxRecordBytes) return Fail(CsvError::Kind::TooLong, record.line);
        if (!Take(c, at, record)) return Fail(CsvError::Kind::TextAfterQuote, record.line);
    }
    // No comma follows the last field, so Take has not trimmed it.
    if (at.state == State::Unquoted) TrimBlankEnd(record.fields[at.fields - 1]);
    // Drops slots left by a longer earlier record.
    record.fields.resize(at.fields);
    // A line holding only "" is a record with one empty field, not a blank line.
    blank = at.fields == 1 && !at.quoted && record.fields[0].empty();
    return true;
}

bool CsvReader::Next(CsvRecord& record, bool keep_blank) {
    if (failed_) return false;
    if (!started_) {
        started_ = true;
        // Enough of the input to see a byte-order mark, however the source
        // hands it over.
        while (end_ < kByteOrderMark.size() && Fill()) {
        }
        if (std::string_view(chunk_.get(), end_).starts_with(kByteOrderMark)) {
            // The mark is counted in bytes_done_ as well, so that BytesDone covers all the bytes
            // passed over.
            begin_ = kByteOrderMark.size();
            bytes_done_ = kByteOrderMark.size();
        }
    }
    for (;;) {
        bool blank = false;
        if (!ReadRecord(record, blank)) return false;
        if (!blank || keep_blank) return true;
    }
}

std::string CsvErrorText(const CsvError& error) {
    const std::string line = "line " + std::to_string(error.line) + ": ";
    switch (error.kind) {
        case CsvError::Kind::TooLong:
            return line + "longer than " + std::to_string(CsvReader::kMaxRecordBytes) + " bytes";
        case CsvError::Kind::UnterminatedQuote: return line + "a quoted field does not end before the input does";
        case CsvError::Kind::TextAfterQuote: return line + "text after the closing quote of a field";
        case CsvError::Kind::ReadFailed: break;
    }
    // Only ReadFailed gets here; its text names the system's reason and no line.
    return std::string("cannot be read: ") + std::strerror(error.system_error);
}

}  // namespace cli
