// SPDX-License-Identifier: MIT
#include "parallel/sharing.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>

namespace korvid2::detail {

// Turns a load reading into a count of idle CPUs and, from that, into thread counts for jobs. The
// caller supplies the text and the CPU count, and both thread counts include the calling thread,
// so 1 means the job is not shared.
std::optional<MachineRoom> RoomFromLoad(std::string_view loadavg, unsigned cpus, unsigned own_awake) {
    // "0.50 0.40 0.30 RUNNING/TOTAL LAST": tasks running now, the caller among them.
    const std::size_t slash = loadavg.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::size_t start = slash;
    while (start > 0 && loadavg[start - 1] != ' ') --start;
    unsigned long running = 0;
    const auto [end, error] = std::from_chars(loadavg.data() + start, loadavg.data() + slash, running);
    if (error != std::errc{} || end != loadavg.data() + slash) return std::nullopt;
    // The test keeps the unsigned subtraction from wrapping. With 8 CPUs, 5 tasks running and 2
    // own workers awake, 2 others remain and 5 CPUs are idle.
    const unsigned long besides = running > 1 + own_awake ? running - 1 - own_awake : 0;
    const unsigned others = static_cast<unsigned>(std::min<unsigned long>(besides, UINT32_MAX));
    return MachineRoom{cpus > others + 1 ? cpus - others - 1 : 0u, others};
}

unsigned ThreadsForLayer(std::size_t products, unsigned workers, const MachineRoom& room) {
    if (products < kLayerSharedFrom) return 1;
    const std::size_t by_size = std::max<std::size_t>(products / kLayerProductsPerThread, 1);
    const std::size_t fits = std::size_t{1} + room.FairShare();
    // 2^20 products allow 8 threads by size, but 5 idle CPUs and 2 other tasks allow only 1 + 5 /
    // 3 = 2.
    return static_cast<unsigned>(std::min({by_size, fits, static_cast<std::size_t>(std::max(workers, 1u))}));
}

unsigned ThreadsForBulkJob(unsigned workers, const MachineRoom& room) {
    if (workers < 2 || room.idle_cpus < std::min(workers / 2, kBulkSharedFromIdle)) return 1;
    return 1 + std::min(workers - 1, room.idle_cpus);
}

}  // namespace korvid2::detail
