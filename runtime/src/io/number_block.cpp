// SPDX-License-Identifier: MIT
#include "io/number_block.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <fast_float/fast_float.h>

#include "korvid2.h"
#include "korvid2/numbers.h"
#include "parallel/parallel.h"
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

std::size_t WordLength(std::string_view bytes) {
    std::size_t n = 0;
    while (n < bytes.size() && !EndsWord(bytes[n])) ++n;
    return n;
}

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
    return static_cast<std::size_t>(ptr - begin);
}

bool RoundsToNearest() { return std::fegetround() == FE_TONEAREST; }

std::size_t SkipSpaceIn(std::string_view text, std::size_t p) {
    const std::size_t size = text.size();
    while (p < size) {
        const char c = text[p];
        if (IsBlank(c)) {
            ++p;
        } else if (c == '#') {
            const void* line_end = std::memchr(text.data() + p, '\n', size - p);
            if (line_end == nullptr) return size;
            p = static_cast<std::size_t>(static_cast<const char*>(line_end) - text.data()) + 1;
        } else {
            break;
        }
    }
    return p;
}

// ReadSequential for a text held whole in memory (every small file): the
// same steps straight on its bytes, without asking the source for a view
// at every number, which took a tenth of the open of a small network.
BlockResult ReadSequentialInMemory(std::string_view text, std::size_t p, std::size_t count, double* out,
                                   KeywordTest is_keyword) {
    const bool to_nearest = RoundsToNearest();
    for (std::size_t i = 0; i < count; ++i) {
        p = SkipSpaceIn(text, p);
        const std::string_view rest = text.substr(std::min(p, text.size()));
        double value = 0.0;
        std::size_t length = FastNumber(rest, true, to_nearest, value);
        if (length == 0) {
            length = WordLength(rest);
            const BlockResult slow = Classify(rest.substr(0, length), p, i, value, is_keyword);
            if (slow.code != 0) return slow;
        }
        if (out != nullptr) out[i] = value;
        p += length;
    }
    return {0, p, count, p};
}

BlockResult ReadSequential(TextSource& source, std::size_t p, std::size_t count, double* out,
                           KeywordTest is_keyword) {
    if (source.Memory() != nullptr) {
        return ReadSequentialInMemory({source.Memory(), source.Size()}, p, count, out, is_keyword);
    }
    const bool to_nearest = RoundsToNearest();
    for (std::size_t i = 0; i < count; ++i) {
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
                if (length == bytes.size() && !whole) {
                    want = 2 * length + 1;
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

// A growable buffer for the bytes one task reads.
struct Buffer {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;

    // Room for `size` bytes, the first `keep` of them kept.
    void Reserve(std::size_t size, std::size_t keep) {
        if (size <= capacity) return;
        const std::size_t grown = size + size / 4;
        std::unique_ptr<char[]> larger(new char[grown]);
        if (keep != 0) std::memcpy(larger.get(), bytes.get(), keep);
        bytes = std::move(larger);
        capacity = grown;
    }
};

// The buffers of the tasks of one run, handed from task to task, so that
// there are only as many as tasks run at once.
class Buffers {
public:
    std::unique_ptr<Buffer> Take() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                std::unique_ptr<Buffer> buffer = std::move(free_.back());
                free_.pop_back();
                return buffer;
            }
        }
        return std::make_unique<Buffer>();
    }
    void Give(std::unique_ptr<Buffer> buffer) {
        const std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(std::move(buffer));
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<Buffer>> free_;
};

// The bytes [From(), To()) of the text, held in one piece for one task:
// the text itself when it is in memory, else read into a buffer.
class Piece {
public:
    Piece(const TextSource& source, Buffer& buffer) : source_(source), buffer_(buffer) {}

    void Load(std::size_t from, std::size_t to) {
        from_ = std::min(from, source_.Size());
        to_ = from_;
        ExtendTo(to);
    }

    void ExtendTo(std::size_t to) {
        to = std::min(to, source_.Size());
        if (to <= to_) return;
        if (source_.Memory() != nullptr) {
            to_ = to;
            return;
        }
        buffer_.Reserve(to - from_, to_ - from_);
        to_ += source_.ReadInto(to_, buffer_.bytes.get() + (to_ - from_), to - to_);
    }

    std::size_t From() const { return from_; }
    std::size_t To() const { return to_; }
    // Whether it runs to the end of the text.
    bool Whole() const { return to_ >= source_.Size(); }
    std::string_view Text() const {
        return {source_.Memory() != nullptr ? source_.Memory() + from_ : buffer_.bytes.get(), to_ - from_};
    }

private:
    const TextSource& source_;
    Buffer& buffer_;
    std::size_t from_ = 0;
    std::size_t to_ = 0;
};

// A long run is cut into chunks that begin and end at line starts (so
// outside any word or comment). Each chunk is converted by a task that
// reads its own bytes, into a buffer of its own (a slot, see Pipeline);
// then the buffer is copied to its place in the run, once the counts
// before it are known. The text is read once (and a little more, to find
// line ends); the slots hold a few chunks' numbers per thread.
constexpr std::size_t kLargestChunk = std::size_t{256} << 10;
constexpr std::size_t kSmallestChunk = std::size_t{16} << 10;
constexpr std::size_t kChunksPerThread = 4;
// Read at a time past a chunk's stretch, to find the end of its last line.
constexpr std::size_t kLineSearch = std::size_t{4} << 10;

// Every kMarkEvery numbers a chunk notes where the last one ends, so that
// where a run ends in a chunk is found from the mark before it.
constexpr std::size_t kMarkEvery = 64;

struct Chunk {
    std::size_t begin = 0;  // where its words start; npos when the chunk is empty
    std::size_t end = 0;    // a line start, or the end of the text
    std::vector<double> values;  // its numbers, up to the first word that is not one
    std::vector<std::size_t> marks;  // marks[j]: just after number kMarkEvery * (j + 1)
    BlockResult stop;            // that word, when code != 0
    bool out_of_memory = false;
};

// Chunk k of a region from `begin` has the stretch [begin + k * bytes,
// begin + (k + 1) * bytes) (the last one up to `nominal_end`). It starts at
// the first line start in its stretch (chunk 0 at `begin`) and ends at the
// first line start at or after the end of its stretch: the next chunk that
// is not empty starts there. A chunk whose stretch holds no line start is
// empty. Holds in `piece` the bytes from the start of the chunk to its end.
void PlaceChunk(std::size_t begin, std::size_t nominal_end, std::size_t bytes, std::size_t k, Piece& piece,
                Chunk& chunk) {
    const std::size_t nominal = begin + k * bytes;
    const std::size_t stretch_end = std::min(nominal + bytes, nominal_end);
    // The byte before the stretch too: whether the stretch starts a line.
    piece.Load(k == 0 ? begin : nominal - 1, stretch_end);
    std::string_view text = piece.Text();
    if (k == 0) {
        chunk.begin = begin;
    } else {
        const std::size_t from = nominal - 1 - piece.From();
        const std::size_t to = std::min(text.size(), stretch_end - 1 - piece.From());
        const void* line_end = from < to ? std::memchr(text.data() + from, '\n', to - from) : nullptr;
        if (line_end == nullptr) {
            chunk.begin = std::string_view::npos;
            return;
        }
        chunk.begin = piece.From() + static_cast<std::size_t>(static_cast<const char*>(line_end) - text.data()) + 1;
    }
    // The first "\n" from the last byte of the stretch on, reading on as far as it takes.
    std::size_t search = stretch_end - 1;
    for (std::size_t step = kLineSearch;; step *= 2) {
        text = piece.Text();
        const std::size_t from = search - piece.From();
        if (from < text.size()) {
            const void* line_end = std::memchr(text.data() + from, '\n', text.size() - from);
            if (line_end != nullptr) {
                chunk.end =
                    piece.From() + static_cast<std::size_t>(static_cast<const char*>(line_end) - text.data()) + 1;
                return;
            }
        }
        search = piece.To();
        if (piece.Whole()) break;
        piece.ExtendTo(search + step);
        if (piece.To() == search) break;  // nothing more could be read
    }
    chunk.end = piece.To();
}

// Reads the numbers of the chunk until a word is not one; a task of a
// parallel job, so it reports running out of memory instead of throwing.
void ConvertChunk(const Piece& piece, Chunk& chunk, KeywordTest is_keyword) {
    chunk.values.clear();
    chunk.marks.clear();
    chunk.stop = BlockResult{};
    if (chunk.begin == std::string_view::npos) return;
    const std::string_view text = piece.Text();
    const std::size_t base = piece.From();
    const std::size_t end = std::min(chunk.end, piece.To()) - base;
    std::size_t p = chunk.begin - base;
    const bool to_nearest = RoundsToNearest();
    for (;;) {
        p = SkipSpaceIn(text, p);
        if (p >= end) break;
        const std::string_view rest = text.substr(p);
        double value = 0.0;
        std::size_t length = FastNumber(rest, piece.Whole(), to_nearest, value);
        if (length == 0) {
            length = WordLength(rest);
            const BlockResult slow = Classify(rest.substr(0, length), base + p, 0, value, is_keyword);
            if (slow.code != 0) {
                chunk.stop = slow;
                return;
            }
        }
        chunk.values.push_back(value);
        p += length;
        if (chunk.values.size() % kMarkEvery == 0) chunk.marks.push_back(base + p);
    }
}

// Where the run ends in `chunk`, after its first `left` numbers: from the
// mark before the last of them, word by word.
std::size_t EndAfter(TextSource& source, const Chunk& chunk, std::size_t left) {
    const std::size_t marked = left / kMarkEvery;
    std::size_t p = marked == 0 ? chunk.begin : chunk.marks[marked - 1];
    for (std::size_t i = marked * kMarkEvery; i < left; ++i) {
        p = SkipSpace(source, p);
        p += WordFrom(source, p).size();
    }
    return p;
}

// The chunks of a stretch of the run, converted by the worker pool with no
// wait between them: chunk k is converted into slot k % slots, and the
// chunks are placed (their numbers copied to the run, now that the counts
// before them are known) in order, by whichever thread finds the next one
// converted, which then frees their slots. A chunk waits for its slot
// only when the chunk `slots` before it is not yet placed, so at most
// `slots` chunks' numbers are held at once. Parts are handed out in
// increasing order, so the chunks before one that waits are all being
// converted, and the wait ends.
class Pipeline {
public:
    Pipeline(TextSource& source, std::size_t begin, std::size_t nominal_end, std::size_t chunk_bytes,
             std::size_t done, std::size_t count, double* out, KeywordTest is_keyword, std::vector<Chunk>& slots,
             Buffers& buffers, std::vector<double>* sized_here = nullptr, const std::vector<double>* first = nullptr)
        : source_(source), begin_(begin), nominal_end_(nominal_end), chunk_bytes_(chunk_bytes), count_(count),
          out_(out), is_keyword_(is_keyword), slots_(slots), buffers_(buffers), sized_here_(sized_here),
          first_(first), total_(done), end_(begin), converted_(slots.size(), 0), ready_(sized_here == nullptr) {
        batch_.reserve(slots.size());  // no allocation in the tasks
    }

    std::size_t Chunks() const { return (nominal_end_ - begin_ + chunk_bytes_ - 1) / chunk_bytes_; }
    // The parts of the job: the chunks, and first the sizing of the run's
    // storage when it is sized here.
    std::size_t Parts() const { return Chunks() + (sized_here_ != nullptr ? 1 : 0); }

    void Part(std::size_t part) {
        if (sized_here_ == nullptr) return Convert(part);
        if (part == 0) return Size();
        Convert(part - 1);
    }

private:
    // Sizes the run's storage (its capacity reserved already, so it stays
    // where it is): the zeroing that sizing does runs on one thread while
    // the others convert the first chunks, which are placed only after it,
    // as are the numbers read before the job.
    void Size() {
        sized_here_->resize(count_);
        std::copy(first_->begin(), first_->end(), out_);
        std::unique_lock<std::mutex> lock(mutex_);
        ready_ = true;
        if (placing_) return;
        placing_ = true;
        PlaceConverted(lock);
        placing_ = false;
    }

    void Convert(std::size_t k) {
        Chunk& chunk = slots_[k % slots_.size()];
        {
            std::unique_lock<std::mutex> lock(mutex_);
            slot_free_.wait(lock, [&] { return stopped_ || k < placed_ + slots_.size(); });
            if (stopped_) return;
        }
        chunk.out_of_memory = false;
        try {
            std::unique_ptr<Buffer> buffer = source_.Memory() != nullptr ? nullptr : buffers_.Take();
            Buffer none;
            Piece piece(source_, buffer != nullptr ? *buffer : none);
            PlaceChunk(begin_, nominal_end_, chunk_bytes_, k, piece, chunk);
            ConvertChunk(piece, chunk, is_keyword_);
            if (buffer != nullptr) buffers_.Give(std::move(buffer));
        } catch (const std::bad_alloc&) {
            chunk.out_of_memory = true;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        converted_[k % slots_.size()] = 1;
        // The thread placing chunks comes to this one too; none are placed
        // before the storage is sized.
        if (placing_ || !ready_) return;
        placing_ = true;
        PlaceConverted(lock);
        placing_ = false;
    }

public:
    // The outcome once the job is done (on the calling thread).
    BlockResult Finish() {
        if (out_of_memory_) throw std::bad_alloc();
        // What was read is not the file: the caller gives the file's error.
        if (source_.Failed()) return {KORVID2_E_TOO_FEW_VALUES, source_.Size(), total_, 0};
        if (failure_.code != 0) return failure_;
        if (last_ != kNone) {
            const std::size_t p = EndAfter(source_, slots_[last_ % slots_.size()], count_ - total_);
            return {0, p, count_, p};
        }
        return {0, end_, total_, end_};
    }

private:
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

    // Places the converted chunks that are next in order, copying their
    // numbers with the lock let go.
    void PlaceConverted(std::unique_lock<std::mutex>& lock) {
        const std::size_t chunks = Chunks();
        for (;;) {
            // The run of converted chunks from the next to place: where
            // their numbers go.
            batch_.clear();
            std::size_t next = placed_;
            const std::size_t limit = std::min(chunks, placed_ + slots_.size());  // each slot once
            for (; next < limit && !stopped_ && converted_[next % slots_.size()] != 0; ++next) {
                const Chunk& chunk = slots_[next % slots_.size()];
                if (chunk.out_of_memory) {
                    out_of_memory_ = true;
                    stopped_ = true;
                    break;
                }
                if (chunk.begin == std::string_view::npos) continue;
                if (total_ + chunk.values.size() >= count_) {  // the run ends in this chunk
                    batch_.push_back({next, total_, count_ - total_});
                    last_ = next;
                    stopped_ = true;
                    break;
                }
                batch_.push_back({next, total_, chunk.values.size()});
                total_ += chunk.values.size();
                end_ = chunk.end;
                if (chunk.stop.code != 0) {  // the run fails here
                    failure_ = chunk.stop;
                    failure_.parsed = total_;
                    stopped_ = true;
                    break;
                }
            }
            if (batch_.empty() && next == placed_) {
                if (stopped_) slot_free_.notify_all();  // the chunks waiting for a slot give up
                return;
            }
            // Only the one thread placing uses the batch.
            lock.unlock();
            for (const Placement& place : batch_) {
                const std::vector<double>& values = slots_[place.chunk % slots_.size()].values;
                std::copy(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(place.numbers),
                          out_ + place.first);
            }
            lock.lock();
            // The slots are free again, but for the chunk the run ends in
            // (the calling thread finds its end).
            for (std::size_t k = placed_; k < next; ++k) converted_[k % slots_.size()] = 0;
            placed_ = next;
            slot_free_.notify_all();
            if (stopped_) return;
        }
    }

    struct Placement {
        std::size_t chunk;
        std::size_t first;    // where its numbers go in the run
        std::size_t numbers;  // how many of them
    };

    TextSource& source_;
    const std::size_t begin_;
    const std::size_t nominal_end_;
    const std::size_t chunk_bytes_;
    const std::size_t count_;
    double* const out_;
    const KeywordTest is_keyword_;
    std::vector<Chunk>& slots_;
    Buffers& buffers_;
    std::vector<double>* const sized_here_;  // the run's storage, when this job sizes it
    const std::vector<double>* const first_;  // then the numbers read before the job

    std::mutex mutex_;
    std::condition_variable slot_free_;
    std::size_t placed_ = 0;  // chunks placed (or empty), in order
    std::size_t total_;       // numbers of the run placed
    std::size_t end_;         // where the last placed chunk ends
    std::vector<char> converted_;  // per slot: holds a converted chunk not yet placed
    std::vector<Placement> batch_;
    bool placing_ = false;
    bool ready_;  // the storage is sized
    bool stopped_ = false;
    bool out_of_memory_ = false;
    BlockResult failure_;
    std::size_t last_ = kNone;  // the chunk the run ends in
};

// Reads a long run: a first stretch in sequence, which also shows how many
// bytes a number takes, then the rest of the run's text (as far as that
// suggests) in chunks on all threads, in jobs of a few tens of megabytes.
// When `sized_later` is given, it is the run's storage, its capacity
// reserved but not yet sized: the first job sizes it.
BlockResult ReadParallel(TextSource& source, std::size_t p, std::size_t count, double* out, KeywordTest is_keyword,
                         std::vector<double>* sized_later = nullptr) {
    constexpr std::size_t kSample = 4096;
    std::vector<double> sample(sized_later != nullptr ? kSample : 0);
    BlockResult result = ReadSequential(source, p, kSample, sized_later != nullptr ? sample.data() : out, is_keyword);
    if (result.code != 0) return result;
    const double bytes_per_number = static_cast<double>(result.end - p) / kSample;
    // Chunks of a size that gives each thread a few of them, within bounds.
    const auto expected = static_cast<std::size_t>(static_cast<double>(count - kSample) * bytes_per_number);
    const std::size_t chunk_bytes =
        std::clamp(std::bit_floor(std::max<std::size_t>(expected / (kChunksPerThread * WorkerCount()), 1)),
                   kSmallestChunk, kLargestChunk);
    std::vector<Chunk> slots(source.ChunkSlots() != 0 ? source.ChunkSlots() : kChunksPerThread * WorkerCount());
    // A job of at most four chunks per slot: whether the machine has room
    // for a job's workers is judged as each job starts, so a job that starts
    // alone on a busy machine is not left alone for all of a long run (a
    // job's last chunks cost a wait, of about one chunk).
    const std::size_t job_bytes = chunk_bytes * slots.size() * 4;
    Buffers buffers;
    while (result.parsed < count) {
        const std::size_t begin = result.end;
        if (begin >= source.Size()) return {KORVID2_E_TOO_FEW_VALUES, source.Size(), result.parsed, 0};
        // Up to about where the run should end, then on to a line start.
        const double left = static_cast<double>(count - result.parsed);
        const auto guess = static_cast<std::size_t>(left * bytes_per_number * 1.1) + 256;
        const std::size_t nominal_end = std::min(source.Size(), begin + std::min(guess, job_bytes));
        Pipeline pipeline(source, begin, nominal_end, chunk_bytes, result.parsed, count, out, is_keyword, slots,
                          buffers, sized_later, &sample);
        sized_later = nullptr;
        // Always offered to the pool, which wakes only as many workers as
        // the machine has room for: timing jobs this large both ways to
        // choose (as Sharing does) let one slow moment send the next opens'
        // runs to one thread, each some 140 ms for the 33.5 MB layer where
        // the pool takes 30.
        RunInParallel(pipeline.Parts(), [&](std::size_t k) { pipeline.Part(k); });
        result = pipeline.Finish();
        if (result.code != 0) return result;
        if (result.parsed < count && result.end >= source.Size()) {
            return {KORVID2_E_TOO_FEW_VALUES, source.Size(), result.parsed, 0};
        }
    }
    return result;
}

}  // namespace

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
        static Sharing touching;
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
            },
            &touching, static_cast<double>(bytes));
    }
    values.reserve(count);
}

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
    if (out == nullptr || count < kParallelMinimum || WorkerCount() < 2) {
        return ReadSequential(source, position, count, out, is_keyword);
    }
    return ReadParallel(source, position, count, out, is_keyword);
}

BlockResult ReadNumbersInto(TextSource& source, std::size_t position, std::size_t count, std::vector<double>& values,
                            KeywordTest is_keyword) {
    if (count < kParallelMinimum || WorkerCount() < 2) {
        SizeForNumbers(values, count);
        return ReadSequential(source, position, count, values.data(), is_keyword);
    }
    ReserveForNumbers(values, count);
    return ReadParallel(source, position, count, values.data(), is_keyword, &values);
}

}  // namespace korvid2::detail
