// SPDX-License-Identifier: MIT
// The worker pool. One job at a time: its parts are claimed by compare-
// and-swap on one word (next part, part count), by the caller and by the
// workers alike, so a worker that wakes late finds the parts taken and
// costs the job nothing; on a loaded machine the caller simply does more
// of the parts itself. A job has as many seats as the rule gives it
// helpers: a worker takes a seat before it claims parts, so that no more
// workers than that join the job, however many are awake.
//
// A worker that took part in a job looks for the next one for kSpinSeconds
// (a pause instruction between looks), so that the caller's next layer or
// next fire finds it awake, and then sleeps on a futex until woken: an idle
// pool uses no CPU. The caller wakes sleepers only for the seats the awake
// workers will not fill. A job's caller keeps the pool while the job runs;
// another caller meanwhile does its own job alone rather than queue.
#include "parallel/parallel.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>

#include "korvid2/numbers.h"

namespace korvid2::detail {
namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "a futex word must be a plain 32-bit atomic");

std::uint32_t* FutexWord(std::atomic<std::uint32_t>& word) { return reinterpret_cast<std::uint32_t*>(&word); }

// Sleeps while `word` holds `expected` (returns at once if it does not).
void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected) {
    ::syscall(SYS_futex, FutexWord(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWake(std::atomic<std::uint32_t>& word, int count) {
    ::syscall(SYS_futex, FutexWord(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

double Seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

unsigned AffinityCpuCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
    // A machine with more CPUs than cpu_set_t holds: the online count.
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1u;
}

// How long a worker that took part in a job looks for the next one before
// it sleeps: a few times what a layer shared out takes, so that the layers
// between two shared ones and a loop's next fire find the workers awake;
// bounded, so that the pool of a program that stopped firing sleeps
// within it (docs/benchmarks.md, "Threads that stay awake").
constexpr double kSpinSeconds = 50e-6;

class Pool {
public:
    explicit Pool(unsigned threads) : wanted_workers_(threads - 1) {}

    // Starts the workers; those that cannot be started are done without.
    void Start() {
        // Workers take no signals meant for the program's own threads.
        sigset_t all;
        sigset_t old;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &old);
        pthread_attr_t attributes;
        const bool have_attributes = ::pthread_attr_init(&attributes) == 0;
        if (have_attributes) ::pthread_attr_setstacksize(&attributes, std::size_t{1} << 20);
        for (unsigned k = 0; k < wanted_workers_; ++k) {
            pthread_t thread;
            if (::pthread_create(&thread, have_attributes ? &attributes : nullptr, &Pool::WorkerMain, this) != 0) break;
            ::pthread_setname_np(thread, "korvid2-worker");
            ::pthread_detach(thread);
            workers_.fetch_add(1, std::memory_order_release);
        }
        if (have_attributes) ::pthread_attr_destroy(&attributes);
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }

    // Runs the job with up to `helpers` workers, or returns false at once
    // when another job holds the pool.
    bool TryRun(std::uint32_t count, const PartTask& task, unsigned helpers) {
        std::unique_lock lock(busy_, std::try_to_lock);
        if (!lock.owns_lock()) return false;
        const std::uint32_t job = generation_.load(std::memory_order_relaxed) + 1;  // only callers change it
        task_ = &task;
        finished_.store(0, std::memory_order_relaxed);
        claim_.store(ClaimWord(job, 0, count), std::memory_order_release);
        const unsigned seats = std::min({helpers, workers_.load(std::memory_order_acquire), count - 1});
        if (seats > 0) {
            seats_.store(std::uint64_t{job} << 32 | seats, std::memory_order_release);
            generation_.store(job, std::memory_order_seq_cst);
            // Sleepers look at the generation after counting themselves
            // asleep (both in one total order), so none is missed here.
            const unsigned asleep = sleeping_.load(std::memory_order_seq_cst);
            const unsigned spinning = Awake();
            const unsigned wake = std::min(asleep, seats > spinning ? seats - spinning : 0u);
            if (wake > 0) FutexWake(generation_, static_cast<int>(wake));
        }
        while (ClaimAndRun(job)) {
        }
        WaitUntilFinished(count);
        return true;
    }

    // The most parts a job may have on the pool (the width of a part
    // number in the claim word).
    static constexpr std::uint32_t kMostParts = (std::uint32_t{1} << 24) - 1;

    // Workers not asleep (or not yet known to have woken): some of the
    // tasks that the running count of /proc/loadavg holds are these.
    unsigned Awake() const { return awake_.load(std::memory_order_relaxed); }

private:
    static constexpr std::uint32_t kCallerWaits = std::uint32_t{1} << 31;

    // The claim word: the job's tag (its generation's low 16 bits), the
    // next part and the part count, 24 bits each. A worker claims only
    // parts of the job it took a seat in, so a worker late for one job
    // never joins the next without a seat of its own.
    static std::uint64_t ClaimWord(std::uint32_t job, std::uint32_t part, std::uint32_t count) {
        return std::uint64_t{job & 0xFFFFu} << 48 | std::uint64_t{part} << 24 | count;
    }

    static void* WorkerMain(void* self) {
        static_cast<Pool*>(self)->WorkerLoop();
        return nullptr;
    }

    [[noreturn]] void WorkerLoop() {
        awake_.fetch_add(1, std::memory_order_relaxed);
        std::uint32_t seen = generation_.load(std::memory_order_acquire);
        double spin_until = 0.0;
        for (;;) {
            const std::uint32_t now = LookForJob(seen, spin_until);
            if (now == seen) {
                Sleep(seen);
                continue;
            }
            seen = now;
            if (!TakeSeat(now)) continue;  // the job is full, or over
            while (ClaimAndRun(now)) {
            }
            spin_until = Seconds() + kSpinSeconds;
        }
    }

    // The generation once it differs from `seen`, or `seen` when it has not
    // changed by `spin_until`.
    std::uint32_t LookForJob(std::uint32_t seen, double spin_until) const {
        for (unsigned look = 0;; ++look) {
            const std::uint32_t now = generation_.load(std::memory_order_acquire);
            if (now != seen) return now;
            if (look % 16 == 0 && Seconds() >= spin_until) return seen;
            CpuRelax();
        }
    }

    void Sleep(std::uint32_t seen) {
        awake_.fetch_sub(1, std::memory_order_relaxed);
        sleeping_.fetch_add(1, std::memory_order_seq_cst);
        FutexWait(generation_, seen);
        sleeping_.fetch_sub(1, std::memory_order_relaxed);
        awake_.fetch_add(1, std::memory_order_relaxed);
    }

    // One of the seats of job `job`, if one is left.
    bool TakeSeat(std::uint32_t job) {
        std::uint64_t seats = seats_.load(std::memory_order_acquire);
        do {
            if (static_cast<std::uint32_t>(seats >> 32) != job || static_cast<std::uint32_t>(seats) == 0) return false;
        } while (!seats_.compare_exchange_weak(seats, seats - 1, std::memory_order_acq_rel, std::memory_order_acquire));
        return true;
    }

    // Takes the next part of job `job`, if it is the current one and a part
    // is left, and runs it.
    bool ClaimAndRun(std::uint32_t job) {
        std::uint64_t claim = claim_.load(std::memory_order_acquire);
        std::uint32_t part = 0;
        std::uint32_t count = 0;
        do {
            if (claim >> 48 != (job & 0xFFFFu)) return false;
            part = static_cast<std::uint32_t>(claim >> 24) & kMostParts;
            count = static_cast<std::uint32_t>(claim) & kMostParts;
            if (part >= count) return false;
        } while (!claim_.compare_exchange_weak(claim, claim + (std::uint64_t{1} << 24), std::memory_order_acq_rel,
                                               std::memory_order_acquire));
        (*task_)(part);
        const std::uint32_t before = finished_.fetch_add(1, std::memory_order_acq_rel);
        if ((before & ~kCallerWaits) + 1 == count && (before & kCallerWaits) != 0) FutexWake(finished_, 1);
        return true;
    }

    void WaitUntilFinished(std::uint32_t count) {
        // The parts still running were claimed about when the caller took
        // its last one: a short wait is usual, so look a few times first.
        for (int look = 0; look < 256; ++look) {
            if ((finished_.load(std::memory_order_acquire) & ~kCallerWaits) == count) return;
            CpuRelax();
        }
        for (;;) {
            std::uint32_t finished = finished_.load(std::memory_order_acquire);
            if ((finished & ~kCallerWaits) == count) return;
            if ((finished & kCallerWaits) == 0) {
                if (!finished_.compare_exchange_weak(finished, finished | kCallerWaits, std::memory_order_acq_rel)) {
                    continue;
                }
                finished |= kCallerWaits;
            }
            FutexWait(finished_, finished);
        }
    }

    const unsigned wanted_workers_;
    std::atomic<unsigned> workers_{0};
    std::atomic<unsigned> awake_{0};
    std::atomic<unsigned> sleeping_{0};
    std::atomic<std::uint64_t> seats_{0};         // the running job's generation << 32 | seats left
    std::mutex busy_;                             // held by the caller of the running job
    std::atomic<std::uint32_t> generation_{0};    // bumped per job; the workers sleep on it
    std::atomic<std::uint64_t> claim_{0};         // ClaimWord: job tag, next part, part count
    std::atomic<std::uint32_t> finished_{0};      // parts done, and kCallerWaits
    const PartTask* task_ = nullptr;              // the running job's; read only after a claim
};

struct ThreadSettings {
    unsigned cpus = 1;     // in this process's affinity mask
    unsigned threads = 1;  // a job's most, the caller among them
};

const ThreadSettings& Settings() {
    static const ThreadSettings settings = [] {
        const unsigned cpus = AffinityCpuCount();
        return ThreadSettings{cpus, ThreadCountFor(std::getenv("KORVID2_THREADS"), cpus)};
    }();
    return settings;
}

std::atomic<Pool*> the_pool{nullptr};

// The child of a fork() has none of the pool's workers: it forgets the
// parent's pool (whose memory it leaves as it is) and starts its own when
// it first needs one. Registered as the library is loaded, before any
// pool exists.
void ForgetPoolInChild() { the_pool.store(nullptr, std::memory_order_relaxed); }

// Settled before fork() so that a child never finds the settings half
// made by a thread it does not have.
void SettleBeforeFork() { Settings(); }

const bool pool_forgotten_in_children = ::pthread_atfork(&SettleBeforeFork, nullptr, &ForgetPoolInChild) == 0;

Pool* GetPool() {
    if (Pool* pool = the_pool.load(std::memory_order_acquire)) return pool;
    if (WorkerCount() < 2 || !pool_forgotten_in_children) return nullptr;
    Pool* fresh = nullptr;
    try {
        fresh = new Pool(WorkerCount());
    } catch (const std::bad_alloc&) {
        return nullptr;  // the job runs on its caller
    }
    Pool* existing = nullptr;
    if (!the_pool.compare_exchange_strong(existing, fresh, std::memory_order_acq_rel)) {
        delete fresh;
        return existing;
    }
    fresh->Start();  // until its workers run, the pool's jobs run on their callers
    return fresh;
}

// The last room read, and when to read it again.
std::atomic<double> next_room_look{0.0};
std::atomic<unsigned> last_idle_cpus{UINT32_MAX};
std::atomic<unsigned> last_other_tasks{0};
constexpr double kRoomLookSeconds = 0.02;

// The machine's room now (sharing.h), read from /proc/loadavg at most
// every kRoomLookSeconds; where it cannot be read, every CPU counts as idle.
MachineRoom RoomNow(const Pool& pool) {
    const auto last = [] {
        return MachineRoom{last_idle_cpus.load(std::memory_order_relaxed), last_other_tasks.load(std::memory_order_relaxed)};
    };
    const double now = Seconds();
    if (now < next_room_look.load(std::memory_order_relaxed)) return last();
    next_room_look.store(now + kRoomLookSeconds, std::memory_order_relaxed);
    const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return last();
    char text[128];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return last();
    const std::optional<MachineRoom> room =
        RoomFromLoad({text, static_cast<std::size_t>(got)}, Settings().cpus, pool.Awake());
    if (!room) return last();
    last_idle_cpus.store(room->idle_cpus, std::memory_order_relaxed);
    last_other_tasks.store(room->other_tasks, std::memory_order_relaxed);
    return *room;
}

void RunAlone(std::size_t count, const PartTask& task) {
    for (std::size_t part = 0; part < count; ++part) task(part);
}

// Runs the job on the threads `threads_for(workers, room)` gives.
template <class Rule>
void RunOnThreads(std::size_t count, const PartTask& task, Rule threads_for) {
    const unsigned workers = WorkerCount();
    if (count < 2 || count > Pool::kMostParts || workers < 2) return RunAlone(count, task);
    Pool* pool = GetPool();
    const unsigned threads = pool != nullptr ? threads_for(workers, RoomNow(*pool)) : 1;
    RunOnAtMost(count, task, threads);
}

}  // namespace

unsigned ThreadCountFor(const char* setting, unsigned cpus) {
    if (setting != nullptr) {
        std::size_t value = 0;
        if (ParseCount(setting, value) && value >= 1) return static_cast<unsigned>(std::min<std::size_t>(value, kMaxThreads));
    }
    return std::clamp(cpus, 1u, kMaxThreads);
}

unsigned WorkerCount() { return Settings().threads; }

void RunOnAtMost(std::size_t count, PartTask task, unsigned threads) {
    Pool* pool = threads >= 2 && count >= 2 && count <= Pool::kMostParts ? GetPool() : nullptr;
    if (pool == nullptr || !pool->TryRun(static_cast<std::uint32_t>(count), task, threads - 1)) RunAlone(count, task);
}

void RunInParallel(std::size_t count, PartTask task) {
    RunOnThreads(count, task, [](unsigned workers, const MachineRoom& room) { return ThreadsForBulkJob(workers, room); });
}

void RunLayerInParallel(std::size_t count, PartTask task, std::size_t products) {
    RunOnThreads(count, task, [products](unsigned workers, const MachineRoom& room) {
        return ThreadsForLayer(products, workers, room);
    });
}

}  // namespace korvid2::detail
