// SPDX-License-Identifier: MIT
#include "io/number_block.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include <fast_float/fast_float.h>

#include "korvid2.h"
#include "korvid2/limits.h"
#include "korvid2/numbers.h"
#include "parallel/parallel.h"
#include "io/place_chain.h"
#include "io/plain_decimal.h"
#include "io/text_scanner.h"

namespace korvid2::detail {
namespace {

// Below this many numbers, sharing the work out costs more than it saves.
constexpr std::size_t kParallelMinimum = std::size_t{1} << 14;

// Why `word` (at p; empty at the end of the text) is not a number where
// one should stand, or Ok with its value for the rare words the fast path
// declines (underflows).
BlockResult Classify(std::string_view word, std::size_t p, std::size_t parsed, double& value,
                     KeywordTest is_keyword) {
    BlockResult result{KORVID2_E_TOO_FEW_VALUES, p, parsed, 0};
    if (word.empty() || is_keyword(word)) return result;
    switch (ParseNumber(word, value)) {
        case NumberStatus::Ok: result.code = 0; result.end = p + word.size(); break;
        case NumberStatus::NotANumber: result.code = KORVID2_E_NOT_A_NUMBER; break;
        case NumberStatus::NotFinite: result.code = KORVID2_E_NOT_FINITE; break;
    }
    return result;
}

// The length of the word at the start of `bytes`, or kMaxWordLength + 1
// for a longer one.
std::size_t WordLength(std::string_view bytes) {
    const std::size_t limit = std::min(bytes.size(), kMaxWordLength + 1);
    std::size_t n = 0;
    while (n < limit && !EndsWord(bytes[n])) ++n;
    return n;
}

BlockResult LongWord(std::size_t p, std::size_t parsed) { return {KORVID2_E_TOO_BIG, p, parsed, 0}; }

// The number at the start of `bytes` by the fast path: its length, or 0
// when the word is not plainly a finite number. `whole` says whether the
// bytes run to the end of the text (else a number that reaches their end
// may go on beyond it). The slow path (ParseNumber, in Classify) gives the
// same value to every word taken here. With the rounding mode to nearest
// (as programs have it), a plain decimal takes the quick way, and any
// other word fast_float's converter, which differs from the standard
// library's only in how it reports a value beyond the range: an infinity
// (declined here) for an overflow, and a zero of the word's sign for an
// underflow, which is what ParseNumber makes of one too. Those two
// implement no other rounding mode; in another the standard library's
// converter reads every word, as it always did.
std::size_t FastNumber(std::string_view bytes, bool whole, bool to_nearest, double& value) {
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    if (to_nearest && bytes.size() >= static_cast<std::size_t>(kPlainDecimalReach)) {
        if (const char* const stop = ReadPlainDecimal(begin, value)) return static_cast<std::size_t>(stop - begin);
    }
    const char* ptr = nullptr;
    std::errc ec{};
    if (to_nearest) {
        const fast_float::from_chars_result read =
            fast_float::from_chars(begin, end, value, fast_float::chars_format::general);
        ptr = read.ptr;
        ec = read.ec;
    } else {
        const std::from_chars_result read = std::from_chars(begin, end, value, std::chars_format::general);
        ptr = read.ptr;
        ec = read.ec;
    }
    if (ec != std::errc() || ptr == begin || !(ptr < end ? EndsWord(*ptr) : whole) || !std::isfinite(value)) return 0;
    // A longer number is refused as any longer word is (by the slow path).
    if (static_cast<std::size_t>(ptr - begin) > kMaxWordLength) return 0;
    return static_cast<std::size_t>(ptr - begin);
}

bool RoundsToNearest() { return std::fegetround() == FE_TONEAREST; }

// The word at the start of `rest` (at p, the number `parsed` of the
// run) as a number: its value and length, by the fast path where it
// takes the word, else by Classify; or why it is none.
inline BlockResult ConvertWord(std::string_view rest, std::size_t p, std::size_t parsed, bool to_nearest,
                               KeywordTest is_keyword, double& value, std::size_t& length) {
    length = FastNumber(rest, true, to_nearest, value);
    if (length != 0) return {};
    length = WordLength(rest);
    if (length > kMaxWordLength) return LongWord(p, parsed);
    return Classify(rest.substr(0, length), p, parsed, value, is_keyword);
}

// ReadSequential for a text held whole in memory (every small file, and
// every block of a long run): the same steps straight on its bytes, without
// asking the source for a view at every number.
BlockResult ReadSequentialInMemory(std::string_view text, std::size_t p, std::size_t count, double* out,
                                   KeywordTest is_keyword) {
    const bool to_nearest = RoundsToNearest();
    for (std::size_t i = 0; i < count; ++i) {
        p = SkipSpaceIn(text, p);
        const std::string_view rest = text.substr(std::min(p, text.size()));
        double value = 0.0;
        std::size_t length = 0;
        if (const BlockResult word = ConvertWord(rest, p, i, to_nearest, is_keyword, value, length); word.code != 0) {
            return word;
        }
        if (out != nullptr) out[i] = value;
        p += length;
    }
    return {0, p, count, p};
}

// The numbers that lie wholly within the window's `view` of the text from
// p on (`whole`: the view runs to the text's end), read straight on its
// bytes, from number `i` on, until one the quick way does not take or one
// whose blanks or comment reach the view's end: the new i, p advanced past
// the last number read.
std::size_t ReadWithinView(std::string_view view, bool whole, std::size_t& p, std::size_t i, std::size_t count,
                           double* out, bool to_nearest) {
    std::size_t q = 0;
    while (i < count) {
        const std::size_t start = SkipSpaceIn(view, q);
        if (start >= view.size()) break;
        double value = 0.0;
        const std::size_t length = FastNumber(view.substr(start), whole, to_nearest, value);
        if (length == 0) break;
        if (out != nullptr) out[i] = value;
        ++i;
        q = start + length;
    }
    p += q;
    return i;
}

// Reads through the source's window: the numbers within each view at once
// (ReadWithinView), any other number (a long word, one that is not a
// number, one cut by the view's end, blanks or a comment that run past
// it) by itself, the window growing to hold the whole word.
BlockResult ReadSequential(TextSource& source, std::size_t p, std::size_t count, double* out,
                           KeywordTest is_keyword) {
    if (source.Memory() != nullptr) {
        return ReadSequentialInMemory({source.Memory(), source.Size()}, p, count, out, is_keyword);
    }
    const bool to_nearest = RoundsToNearest();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view view = source.View(p);
        i = ReadWithinView(view, p + view.size() >= source.Size(), p, i, count, out, to_nearest);
        if (i == count) break;
        p = SkipSpace(source, p);
        std::size_t want = 1;
        for (;;) {
            const std::string_view bytes = source.View(p, want);
            const bool whole = p + bytes.size() >= source.Size();
            double value = 0.0;
            std::size_t length = FastNumber(bytes, whole, to_nearest, value);
            if (length == 0) {
                // The slow path looks at the whole word: the window first
                // grows to hold it.
                length = WordLength(bytes);
                if (length > kMaxWordLength) return LongWord(p, i);
                if (length == bytes.size() && !whole) {
                    want = std::min(2 * length + 1, kMaxWordLength + 1);
                    continue;
                }
                const BlockResult slow = Classify(bytes.substr(0, length), p, i, value, is_keyword);
                if (slow.code != 0) return slow;
            }
            if (out != nullptr) out[i] = value;
            p += length;
            break;
        }
    }
    return {0, p, count, p};
}

// ---- A long run, a block (one job of the pool) at a time ----
//
// The run's text is read in blocks, each in one job shared among the
// threads (most runs in one): the block is split into parts at even byte
// offsets, and each
// part reads its own bytes (with the byte before it, which tells whether a
// word starts at its first, and enough after it to finish a word that
// starts in it) and converts every word that starts in it. A part whose
// place in the run is known as it starts converts straight into place, the
// others into scratch regions taken in turn, and each is copied into place
// by whichever thread finishes the last of it and the parts before it
// (place_chain.h), while the other threads go on converting. A part whose
// region still holds an unplaced part is converted by whoever places it.
// No part waits for another. A part may start inside a comment only when an earlier one
// meets its "#": a comment met before the run's end sends the rest of the
// run to be read in sequence, as files with comments among their numbers
// are few.

// Below this many bytes a part is not worth a thread of its own.
constexpr std::size_t kPartBytes = std::size_t{64} << 10;
// Scratch for this many parts per thread: a part whose region still holds
// an unplaced part's numbers is converted later, straight into place.
constexpr std::size_t kScratchPerThread = 4;
// What a part reads beyond its end: a word that starts in it is whole
// within this, or longer than any word may be.
constexpr std::size_t kPartOverlap = kMaxWordLength + 1;
// A part's scratch holds a number for every this many of its bytes (and a
// few more): numbers of 8 characters and longer, with their blank, fit;
// a part of shorter ones converts the rest in place once the parts before
// it are placed.
constexpr std::size_t kBytesPerScratchNumber = 8;

std::size_t ScratchNumbers(std::size_t part_bytes) { return part_bytes / kBytesPerScratchNumber + 16; }

// Every this many numbers a part notes where the last one ends, so that
// where a run ends inside it is found from the mark before, without the
// part's bytes.
constexpr std::size_t kMarkEvery = 64;

// The most marks a part of `bytes` bytes may note (a number takes a byte
// and a blank).
std::size_t MarksFor(std::size_t bytes) { return (bytes / 2 + 1) / kMarkEvery + 1; }

// One part of a block: the text's bytes [from, from + length), of which
// the words that start before `limit` (an offset from `from`) are its.
struct Part {
    std::size_t from = 0;
    std::size_t length = 0;
    std::size_t limit = 0;
    std::size_t first = 0;      // where its first word starts, from `from`
    std::string_view bytes;     // while it is converted: its bytes (the text, or the thread's buffer)
    double* scratch = nullptr;  // room for ScratchNumbers(its bytes before `limit`)
    double* numbers = nullptr;  // where they went: the scratch, or their place in the run
    std::size_t* marks = nullptr;  // marks[j]: in the text, just after its number kMarkEvery * (j + 1)
    bool deferred = false;  // its scratch was in use: converted by whoever places it
    BlockResult result;  // offsets from `from`, `parsed` from its first word
};

// What ConvertPart returns on meeting a comment (the block is then read
// in sequence instead): no result code has this value.
constexpr std::int16_t kCommentMet = 1;

// Reads the words of `part` that start before its limit, at most `most`,
// into `numbers`, as ReadSequentialInMemory reads each word; `before` of
// the part's numbers came before these (for its marks).
BlockResult ConvertPart(const Part& part, std::size_t most, double* numbers, std::size_t before,
                        KeywordTest is_keyword) {
    const std::string_view text = part.bytes;
    const bool to_nearest = RoundsToNearest();
    std::size_t p = part.first;
    std::size_t end = p;
    for (std::size_t i = 0; i < most; ++i) {
        while (p < text.size() && IsBlank(text[p])) ++p;
        if (p >= part.limit) return {0, p, i, end};
        if (text[p] == '#') return {kCommentMet, p, i, 0};
        const std::string_view rest = text.substr(p);
        double value = 0.0;
        std::size_t length = 0;
        if (const BlockResult word = ConvertWord(rest, p, i, to_nearest, is_keyword, value, length); word.code != 0) {
            return word;
        }
        numbers[i] = value;
        p += length;
        end = p;
        if ((before + i + 1) % kMarkEvery == 0) part.marks[(before + i + 1) / kMarkEvery - 1] = part.from + p;
    }
    return {0, p, most, end};
}

// Lays out the parts of the stretch [begin, begin + size) of the text and
// the scratch regions they take in turn (part k region k % regions), each
// with room for the numbers and the marks of any part. Returns the number
// of regions.
std::size_t PlanParts(TextSource& source, std::size_t begin, std::size_t size, std::vector<Part>& parts,
                      std::vector<std::size_t>& marks) {
    const std::size_t count = std::max<std::size_t>(size / kPartBytes, 1);
    const std::size_t regions = std::min(count, kScratchPerThread * WorkerCount());
    const std::size_t longest = size / count + 2 + kPartOverlap;
    const std::size_t numbers_each = ScratchNumbers(longest);
    const std::size_t marks_each = MarksFor(longest);
    double* const numbers = source.RunNumbers(numbers_each * regions);
    marks.resize(std::max(marks.size(), marks_each * regions));
    parts.assign(count, Part{});
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t start = begin + size * k / count;
        const std::size_t stop = begin + size * (k + 1) / count;
        Part& part = parts[k];
        part.from = k == 0 ? start : start - 1;  // the byte before tells whether a word starts at `start`
        part.length = std::min(stop + kPartOverlap, source.Size()) - part.from;
        part.limit = stop - part.from;
        part.first = start - part.from;
        part.scratch = numbers + numbers_each * (k % regions);
        part.marks = marks.data() + marks_each * (k % regions);
    }
    return regions;
}

// Room for `bytes` bytes of a part in a buffer this thread keeps for all
// the parts it reads, so that a block's bytes are never all held at once:
// a part needs its bytes only while it is converted. Throws std::bad_alloc.
char* ThreadPartBuffer(std::size_t bytes) {
    thread_local std::unique_ptr<char[]> buffer;
    thread_local std::size_t capacity = 0;
    if (capacity < bytes) {
        buffer.reset();
        buffer.reset(new char[bytes]);
        capacity = bytes;
    }
    return buffer.get();
}

// Makes `part`'s bytes at hand for this thread (false when the read came
// up short) and finds where its first word may start.
bool PreparePart(const TextSource& source, Part& part) {
    if (source.Memory() != nullptr) {
        part.bytes = {source.Memory() + part.from, part.length};
    } else {
        char* const buffer = ThreadPartBuffer(part.length);
        if (source.ReadInto(part.from, buffer, part.length) < part.length) return false;
        part.bytes = {buffer, part.length};
    }
    // A word that runs into the part from before belongs to the part before.
    std::size_t p = part.first;
    if (p > 0 && !EndsWord(part.bytes[p - 1])) {
        while (p < part.bytes.size() && !EndsWord(part.bytes[p])) ++p;
    }
    part.first = p;
    return true;
}

// What a block gave: like BlockResult, with whether it was split at all.
struct BlockStep {
    BlockResult result;  // offsets in the text, `parsed` from the block's first number
    bool split = true;   // false: a comment came before the run's end; nothing of the block counts
};

// Places `part` at out[at..): copies its numbers there from its scratch
// (unless they went straight into place), and when the scratch filled up
// before the part's end, reads the rest of its bytes again and converts
// them straight into place. Its result then covers all its numbers. False
// when nothing after it is to be placed: it failed, or the run of `left`
// numbers ends in it. Throws std::bad_alloc.
bool PlacePart(const TextSource& source, Part& part, std::size_t at, std::size_t left, double* out,
               KeywordTest is_keyword) {
    BlockResult& r = part.result;
    if (part.deferred) {
        if (!PreparePart(source, part)) {
            r = {KORVID2_E_TOO_FEW_VALUES, part.length, 0, 0};  // a short read: the job fails
            return false;
        }
        part.numbers = out + at;
        r = ConvertPart(part, left - at, part.numbers, 0, is_keyword);
        return r.code == 0 && at + r.parsed < left;
    }
    if (part.numbers != out + at) std::copy_n(part.numbers, std::min(r.parsed, left - at), out + at);
    if (r.code == 0 && at + r.parsed < left && r.offset < part.limit && part.numbers == part.scratch) {
        Part rest = part;
        rest.from = part.from + r.offset;
        rest.length = part.length - r.offset;
        rest.limit = part.limit - r.offset;
        rest.first = 0;  // just after a word
        if (!PreparePart(source, rest)) {
            r = {KORVID2_E_TOO_FEW_VALUES, part.length, r.parsed, 0};  // a short read: the block fails
            return false;
        }
        const BlockResult more = ConvertPart(rest, left - at - r.parsed, out + at + r.parsed, r.parsed, is_keyword);
        r = {more.code, r.offset + more.offset, r.parsed + more.parsed, more.parsed > 0 ? r.offset + more.end : r.end};
    }
    return r.code == 0 && at + r.parsed < left;
}

// Where a part's `take`-th number ends in the text: from the mark before
// it, through the source's window.
std::size_t EndOfNumber(TextSource& source, const Part& part, std::size_t take) {
    const std::size_t marked = take / kMarkEvery;
    std::size_t p = marked == 0 ? part.from + part.first : part.marks[marked - 1];
    for (std::size_t i = marked * kMarkEvery; i < take; ++i) {
        p = SkipSpace(source, p);
        p += WordFrom(source, p).size();
    }
    return p;
}

// The outcome of a block whose parts are all converted and, up to the
// first that failed or ended the run, placed: read in order, as a
// sequential read would have met them.
BlockStep BlockOutcome(TextSource& source, const std::vector<Part>& parts, std::size_t begin, std::size_t left) {
    std::size_t total = 0;
    std::size_t end = begin;
    for (const Part& part : parts) {
        const BlockResult& r = part.result;
        if (r.code == kCommentMet && total + r.parsed < left) return {{}, false};
        if (r.code != 0 && total + r.parsed < left) return {{r.code, part.from + r.offset, total + r.parsed, 0}, true};
        const std::size_t take = std::min(r.parsed, left - total);
        total += take;
        if (total == left) {
            const std::size_t last = EndOfNumber(source, part, take);
            return {{0, last, left, last}, true};
        }
        if (r.parsed > 0) end = part.from + r.end;
    }
    return {{0, end, total, end}, true};
}

// Sizes the storage of a run whose first numbers were read before it was
// sized, so that the zeroing this does on one thread overlaps the other
// threads' conversion, and copies those first numbers in.
struct Sizing {
    std::vector<double>* values = nullptr;  // its capacity reserved already, so that it stays where it is
    std::size_t count = 0;
    const std::vector<double>* first = nullptr;

    void Run() const {
        values->resize(count);
        std::copy(first->begin(), first->end(), values->begin());
    }
};

// The job of one block: converts the block [begin, begin + size) of the
// text into out[0..left), or as many numbers as start in it when they are
// fewer. Each part is placed by whichever thread completes it and its
// predecessors (PlaceChain); one whose place is known as it starts (the
// first, and every part on one thread) converts straight into place.
// With `sizing`, the job sizes the run's storage too (its part 0), and
// nothing is placed before that.
class BlockJob {
public:
    BlockJob(TextSource& source, std::vector<Part>& parts, std::size_t regions, std::size_t left, double* out,
             KeywordTest is_keyword, const Sizing* sizing)
        : source_(source), parts_(parts), regions_(regions), left_(left), out_(out), is_keyword_(is_keyword),
          sizing_(sizing), chain_(parts.size(), sizing != nullptr) {}

    std::size_t JobParts() const { return parts_.size() + FirstPart(); }

    // A task of the pool's job; catches what it throws, for Finish.
    void Run(std::size_t job_part) {
        try {
            if (job_part < FirstPart()) {
                sizing_->Run();
                if (chain_.Open()) PlaceOnFrom(0);
                return;
            }
            const std::size_t k = job_part - FirstPart();
            // Past the part the chain stopped in (the run ended, or failed): not needed.
            if (k > stopped_.load(std::memory_order_relaxed)) return;
            Part& part = parts_[k];
            const bool known = chain_.Known(k);
            // Its scratch region is free once the part before that took it is placed.
            if (!known && k >= regions_ && placed_.load(std::memory_order_acquire) <= k - regions_) {
                part.deferred = true;
                if (chain_.Done(k)) PlaceOnFrom(k);
                return;
            }
            if (!PreparePart(source_, part)) {
                // Never done: the chain stops before it, and the block fails.
                short_read_.store(true, std::memory_order_relaxed);
                return;
            }
            const std::size_t at = known ? chain_.At(k) : 0;
            part.numbers = known ? out_ + at : part.scratch;
            const std::size_t room = known ? left_ - at : std::min(left_, ScratchNumbers(part.limit - part.first));
            part.result = ConvertPart(part, room, part.numbers, 0, is_keyword_);
            if (chain_.Done(k)) PlaceOnFrom(k);
        } catch (const std::bad_alloc&) {
            out_of_memory_.store(true, std::memory_order_relaxed);
        }
    }

    // The block's outcome, on the calling thread once the job is done.
    BlockStep Finish(std::size_t begin) {
        if (out_of_memory_.load(std::memory_order_relaxed)) throw std::bad_alloc();
        // A short read: what was read is not the file (Failed() tells).
        if (short_read_.load(std::memory_order_relaxed) || source_.Failed()) {
            return {{KORVID2_E_TOO_FEW_VALUES, source_.Size(), 0, 0}, true};
        }
        return BlockOutcome(source_, parts_, begin, left_);
    }

private:
    std::size_t FirstPart() const { return sizing_ != nullptr ? 1 : 0; }

    void PlaceOnFrom(std::size_t k) {
        for (;; ++k) {
            const std::size_t at = chain_.At(k);
            if (!PlacePart(source_, parts_[k], at, left_, out_, is_keyword_)) {
                stopped_.store(k, std::memory_order_relaxed);
                return;
            }
            // Its scratch is free for the part `regions_` after it (parts are placed in order, one at a time).
            placed_.store(k + 1, std::memory_order_release);
            if (!chain_.Placed(k, at + parts_[k].result.parsed)) return;
        }
    }

    TextSource& source_;
    std::vector<Part>& parts_;
    const std::size_t regions_;
    const std::size_t left_;
    double* const out_;
    const KeywordTest is_keyword_;
    const Sizing* const sizing_;
    PlaceChain chain_;
    std::atomic<bool> short_read_{false};
    std::atomic<bool> out_of_memory_{false};
    std::atomic<std::size_t> placed_{0};  // parts placed, in order
    std::atomic<std::size_t> stopped_{std::numeric_limits<std::size_t>::max()};  // where the chain stopped
};

BlockStep ReadBlock(TextSource& source, std::size_t begin, std::size_t size, std::size_t left, double* out,
                    std::vector<Part>& parts, std::vector<std::size_t>& marks, KeywordTest is_keyword,
                    const Sizing* sizing) {
    const std::size_t regions = PlanParts(source, begin, size, parts, marks);
    BlockJob job(source, parts, regions, left, out, is_keyword, sizing);
    RunInParallel(job.JobParts(), [&](std::size_t k) { job.Run(k); });
    return job.Finish(begin);
}

// Reads a long run: a first stretch in sequence, which also shows how many
// bytes a number takes, then the rest a block at a time, each block as
// long as the rest of the run should take (within the reach below).
// When `sized_later` is given, it is the run's storage (`out`), its
// capacity reserved but not yet sized: the first block's job sizes it.
BlockResult ReadParallel(TextSource& source, std::size_t p, std::size_t count, double* out, KeywordTest is_keyword,
                         std::vector<double>* sized_later) {
    constexpr std::size_t kSample = 4096;
    std::vector<double> sample(sized_later != nullptr ? kSample : 0);
    BlockResult result = ReadSequential(source, p, kSample, sized_later != nullptr ? sample.data() : out, is_keyword);
    if (result.code != 0) return result;
    const Sizing sizing{sized_later, count, &sample};
    const Sizing* pending = sized_later != nullptr ? &sizing : nullptr;  // done by the first block's job
    const double bytes_per_number = static_cast<double>(result.end - p) / kSample;
    // How far one job reaches: the pool's room is judged again for each, so
    // that a run that starts on a busy machine is not left on one thread.
    const std::size_t block = std::max<std::size_t>(source.BlockSize() * 16, 1);
    std::vector<Part> parts;
    std::vector<std::size_t> marks;
    while (result.parsed < count) {
        const std::size_t begin = SkipSpace(source, result.end);
        if (begin >= source.Size()) return {KORVID2_E_TOO_FEW_VALUES, source.Size(), result.parsed, 0};
        const double left = static_cast<double>(count - result.parsed);
        // A little beyond where the run should end (the parts past its end
        // are wasted); when it ends further on, another job reads the rest.
        const auto guess = static_cast<std::size_t>(left * bytes_per_number * 1.02) + 4096;
        // While the first job sizes the storage, nothing is placed: that job
        // reaches only as far as the scratch holds, so that no part of it
        // is left to be converted after the sizing, on one thread.
        const std::size_t reach = pending != nullptr ? kScratchPerThread * WorkerCount() * kPartBytes : block;
        const std::size_t size = std::min({guess, reach, source.Size() - begin});
        const BlockStep step =
            ReadBlock(source, begin, size, count - result.parsed, out + result.parsed, parts, marks, is_keyword, pending);
        pending = nullptr;
        if (!step.split) {
            BlockResult rest = ReadSequential(source, begin, count - result.parsed, out + result.parsed, is_keyword);
            rest.parsed += result.parsed;
            return rest;
        }
        const BlockResult& r = step.result;
        result = {r.code, r.code != 0 ? r.offset : r.end, result.parsed + r.parsed, r.end};
        if (r.code != 0) return result;
    }
    return result;
}

bool ReadsInParallel(const double* out, std::size_t count) {
    return out != nullptr && count >= kParallelMinimum && WorkerCount() >= 2;
}

// Reserves room for `count` numbers in `values`. The pages of a large
// array are touched first by all threads at once, so that the page faults
// of a fresh array are shared out.
void ReserveForNumbers(std::vector<double>& values, std::size_t count) {
    constexpr std::size_t kPart = std::size_t{256} << 10;
    constexpr std::size_t kPage = 4096;
    const std::size_t bytes = count * sizeof(double);
    if (bytes >= 2 * kPart && values.capacity() < count && WorkerCount() > 1) {
        values.clear();
        values.shrink_to_fit();
        values.reserve(count);
        // The pages' first touch by all threads at once, each populating
        // its part's pages with one madvise (MADV_POPULATE_WRITE, Linux
        // 5.14 on), which spares the fault of every page, or, where the
        // kernel has none, by writing a double in each page. Storage that an
        // allocator handed out holds doubles already (C++20 creates such
        // objects implicitly), so it may be written before the vector is
        // resized over it.
        double* const storage = values.data();
        const std::size_t parts = std::min<std::size_t>(WorkerCount() * 2, bytes / kPart);
        const std::size_t step = kPage / sizeof(double);
        const auto page_of = [](const double* p) { return reinterpret_cast<std::uintptr_t>(p) & ~(kPage - 1); };
        RunInParallel(
            parts,
            [&](std::size_t k) {
                const std::size_t from = count * k / parts;
                const std::size_t to = count * (k + 1) / parts;
                // Whole pages, each in one part: the last part's end rounded up.
                const std::uintptr_t first = page_of(storage + from);
                const std::uintptr_t last = k + 1 == parts ? page_of(storage + to - 1) + kPage : page_of(storage + to);
                if (last <= first ||
                    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE) == 0) {
                    return;
                }
                for (std::size_t i = from; i < to; i += step) storage[i] = 0.0;
            });
    }
    values.reserve(count);
}

}  // namespace

void SizeForNumbers(std::vector<double>& values, std::size_t count) {
    ReserveForNumbers(values, count);
    values.resize(count);
}

bool CouldHold(const TextSource& source, std::size_t position, std::size_t count) {
    const std::size_t left = position < source.Size() ? source.Size() - position : 0;
    return count == 0 || (left + 1) / 2 >= count;
}

BlockResult ReadNumberBlock(TextSource& source, std::size_t position, std::size_t count, double* out,
                            KeywordTest is_keyword) {
    if (!ReadsInParallel(out, count)) return ReadSequential(source, position, count, out, is_keyword);
    return ReadParallel(source, position, count, out, is_keyword, nullptr);
}

BlockResult ReadNumbersInto(TextSource& source, std::size_t position, std::size_t count, std::vector<double>& values,
                            KeywordTest is_keyword) {
    ReserveForNumbers(values, count);
    if (!ReadsInParallel(values.data(), count)) {
        values.resize(count);
        return ReadSequential(source, position, count, values.data(), is_keyword);
    }
    return ReadParallel(source, position, count, values.data(), is_keyword, &values);
}

}  // namespace korvid2::detail
