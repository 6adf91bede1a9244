// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include <sched.h>

// The cores this process may run on: what taskset, cgroups' cpusets or a batch scheduler leave it,
// which hardware_concurrency does not see (it counts the machine's).
inline int UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// Calls work(i) for every i below count on up to `threads` threads (0 or less: one a core), the
// calling thread among them. Items are handed out one at a time, so a slow item does not leave the
// other threads idle. A set cancel flag stops each thread before its next item.
template<class Work>
void ForEachOnThreads(std::size_t count, int threads, const std::atomic<bool> *cancel, Work work)
{
    if (count == 0)
        return;
    if (threads <= 0)
        threads = UsableCores();
    threads = std::min<int>(threads, int(count));
    std::atomic<std::size_t> next {0};
    const auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            if (cancel && cancel->load(std::memory_order_relaxed))
                return;
            work(i);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t)
        pool.emplace_back(run);
    run();
    for (std::thread &thread : pool)
        thread.join();
}
