// SPDX-License-Identifier: MIT
#include "parallel/sharing.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace korvid2::detail {
namespace {

constexpr int kFirstLook = 16;
constexpr int kRarestLook = 1024;
constexpr int kAsksBeforeGivingUp = 3;  // a step the machine has no room for

}  // namespace

std::span<const unsigned> Sharing::StepsFor(Steps steps, unsigned most, std::array<unsigned, kMostSteps>& out) {
    std::size_t count = 0;
    out[count++] = 1;
    if (steps == Steps::Halving) {
        for (unsigned t = 2; t < most && count + 1 < kMostSteps; t *= 2) out[count++] = t;
    }
    if (most > 1) out[count++] = most;
    return {out.data(), count};
}

std::size_t Sharing::Cheapest(Steps steps, std::span<const unsigned> threads, std::span<const double> seconds) {
    std::size_t best = threads.size() - 1;
    double best_cost = 0.0;
    for (std::size_t k = 0; k < threads.size(); ++k) {
        if (seconds[k] <= 0.0) continue;
        const double penalty = threads[k] == 1          ? 1.0
                               : steps == Steps::AllOrOne ? kWorthwhileGain
                                                          : std::pow(kGainPerDoubling, std::log2(threads[k]));
        const double cost = seconds[k] * penalty;
        if (best_cost == 0.0 || cost < best_cost) {  // a tie goes to fewer threads
            best = k;
            best_cost = cost;
        }
    }
    return best;
}

double Sharing::Timings::Median() const {
    if (count == 0) return 0.0;
    // An insertion sort of the few kept.
    std::array<double, kKept> sorted{};
    for (std::size_t k = 0; k < count; ++k) {
        std::size_t at = k;
        for (; at > 0 && sorted[at - 1] > kept[k]; --at) sorted[at] = sorted[at - 1];
        sorted[at] = kept[k];
    }
    return count % 2 == 1 ? sorted[count / 2] : 0.5 * (sorted[count / 2 - 1] + sorted[count / 2]);
}

std::size_t Sharing::Step(unsigned threads, unsigned most) const {
    std::array<unsigned, kMostSteps> storage;
    const std::span<const unsigned> steps = StepsFor(steps_, most, storage);
    if (steps_ == Steps::AllOrOne) return threads > 1 ? steps.size() - 1 : 0;
    std::size_t step = 0;
    while (step + 1 < steps.size() && steps[step + 1] <= threads) ++step;
    return step;
}

unsigned Sharing::Fitting(unsigned threads, unsigned room, unsigned most) const {
    const unsigned wanted = std::clamp(threads, 1u, std::max(most, 1u));
    const unsigned fits = 1 + std::min(wanted - 1, room);
    if (steps_ == Steps::AllOrOne) return 2 * room + 1 >= most ? fits : 1;
    std::array<unsigned, kMostSteps> storage;
    return StepsFor(steps_, most, storage)[Step(fits, most)];
}

std::size_t Sharing::Choose(unsigned most) const {
    std::array<unsigned, kMostSteps> storage;
    const std::span<const unsigned> steps = StepsFor(steps_, most, storage);
    std::array<double, kMostSteps> seconds{};
    for (std::size_t k = 0; k < steps.size(); ++k) seconds[k] = timings_[k].Median();
    return Cheapest(steps_, steps, {seconds.data(), steps.size()});
}

unsigned Sharing::Threads(unsigned most) {
    std::unique_lock hold(lock_, std::try_to_lock);
    if (!hold.owns_lock()) return std::min(last_threads_.load(std::memory_order_relaxed), std::max(most, 1u));
    const unsigned threads = Decide(most);
    last_threads_.store(threads, std::memory_order_relaxed);
    return threads;
}

unsigned Sharing::Decide(unsigned most) {
    std::array<unsigned, kMostSteps> storage;
    const std::span<const unsigned> steps = StepsFor(steps_, most, storage);
    if (chosen_ >= steps.size()) {
        // Every step is timed once before one is chosen, all threads first.
        for (std::size_t k = steps.size(); k-- > 0;) {
            if (timings_[k].count == 0 && timings_[k].asked < kAsksBeforeGivingUp) {
                ++timings_[k].asked;
                return steps[k];
            }
        }
        chosen_ = Choose(most);
    }
    if (look_jobs_ > 0 && look_step_ < steps.size()) {
        --look_jobs_;
        return steps[look_step_];
    }
    if (steps.size() == 1 || --countdown_ > 0) return steps[chosen_];
    // Now and then a neighbouring step.
    countdown_ = interval_;
    if (!repeat_) look_up_ = !look_up_;
    repeat_ = false;
    const bool up = chosen_ == 0 || (look_up_ && chosen_ + 1 < steps.size());
    looking_ = true;
    look_step_ = up ? chosen_ + 1 : chosen_ - 1;
    look_jobs_ = 1;  // and one more: this first wakes workers that slept for long, and is left out
    return steps[look_step_];
}

void Sharing::Record(unsigned threads, unsigned most, double seconds_per_unit) {
    const std::size_t step = Step(threads, most);
    const std::unique_lock hold(lock_, std::try_to_lock);
    if (!hold.owns_lock()) return;  // another thread records: this timing is left out
    Timings& timings = timings_[step];
    if (!timings.seen) {
        timings.seen = true;  // cold caches, workers still starting
        return;
    }
    if (chosen_ < kMostSteps && looking_ && step != chosen_ && !look_warmed_) {
        look_warmed_ = true;  // the first job of a look
        return;
    }
    timings.kept[timings.next] = seconds_per_unit;
    timings.next = (timings.next + 1) % kKept;
    timings.count = std::min(timings.count + 1, kKept);
    if (chosen_ >= kMostSteps) return;  // still timing every step
    const std::size_t was = chosen_;
    chosen_ = Choose(most);
    if (chosen_ != was) {
        interval_ = kFirstLook;  // the choice changed: look again soon
        countdown_ = kFirstLook;
        looking_ = false;
        look_warmed_ = false;
        look_jobs_ = 0;
        repeat_ = false;
    } else if (looking_ && step != chosen_) {
        looking_ = false;
        look_warmed_ = false;
        std::array<unsigned, kMostSteps> storage;
        const std::span<const unsigned> steps = StepsFor(steps_, most, storage);
        std::array<double, kMostSteps> seconds{};
        for (std::size_t k = 0; k < steps.size(); ++k) seconds[k] = timings_[k].Median();
        seconds[step] = seconds_per_unit;
        if (Cheapest(steps_, steps, {seconds.data(), steps.size()}) == step) {
            countdown_ = 1;  // this look did better: look again at once, the same way
            repeat_ = true;
        } else {
            interval_ = std::min(2 * interval_, kRarestLook);  // it did not pay: look less often
        }
    }
}

}  // namespace korvid2::detail
