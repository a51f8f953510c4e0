// Tracks are analysed on several threads but reported in input order, so the
// output is the same whatever the number of threads. A worker starts a track
// only while it is fewer than `2 * jobs` places ahead of the next one to be
// reported, so one slow track holds back a bounded number of finished records.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tonarium {

// Calls work(index, worker) for every index below `count` that needs it on
// `jobs` threads (worker is 0..jobs-1, for per-thread state) and emit(index,
// result) on the calling thread in index order; idle() runs on the calling
// thread about ten times a second while it waits. Before any index of a
// stretch [first, last) may start, settle(first, last, ready) runs on the
// calling thread and may fill ready[index - first] with a result that needs
// no work (read back from the results store): that result goes to emit
// without passing through a job. Stretches are settled a little ahead of the
// jobs, never more than `settle_stretch` places beyond their window.
//
// work must not throw; it returns nothing for a track it gave up because
// `stop` was raised. Once `stop` is raised no track is started, and only
// results that come in order before the first missing one are emitted.
// Returns how many results were emitted.
//
// A job may take several indices at once: extent(index) says how many
// places from `index` on belong together (an album image and its tracks,
// read in one decode). Those of them that still need work when the first
// is started go to one call work(index, taken, worker), which returns a
// result for each of the `taken` places in order. A stretch is never
// settled between the places of one group.
constexpr std::size_t settle_stretch = 256;

template <class Result, class Settle, class Extent, class Work, class Emit, class Idle>
std::size_t run_groups_in_order(std::size_t count, unsigned jobs, const std::atomic<bool>& stop,
                                Settle settle, Extent extent, Work work, Emit emit, Idle idle)
{
    const std::size_t window = 2 * static_cast<std::size_t>(std::max(1u, jobs));
    std::mutex mutex;
    std::condition_variable may_start;
    std::condition_variable finished_one;
    std::map<std::size_t, std::optional<Result>> finished;
    std::deque<std::size_t> waiting;  // settled, needing work, not started
    std::size_t settled = 0;
    std::size_t emitted = 0;
    bool halt = false;

    auto worker = [&](std::size_t id) {
        std::unique_lock lock(mutex);
        for (;;) {
            may_start.wait(lock, [&] {
                return halt || (!waiting.empty() && waiting.front() < emitted + window) ||
                       (waiting.empty() && settled >= count);
            });
            if (halt || waiting.empty() || stop.load())
                return;
            const std::size_t index = waiting.front();
            waiting.pop_front();
            const std::size_t places = std::max<std::size_t>(1, extent(index));
            std::size_t taken = 1;
            while (taken < places && !waiting.empty() && waiting.front() == index + taken) {
                waiting.pop_front();
                ++taken;
            }
            lock.unlock();
            std::vector<std::optional<Result>> results = work(index, taken, id);
            results.resize(taken);
            lock.lock();
            for (std::size_t place = 0; place < taken; ++place)
                finished.emplace(index + place, std::move(results[place]));
            finished_one.notify_one();
        }
    };
    std::vector<std::thread> threads;
    const std::size_t thread_count = std::min<std::size_t>(std::max(1u, jobs), count);
    for (std::size_t id = 0; id < thread_count; ++id)
        threads.emplace_back(worker, id);

    // Hands over the result due next if it is there; false when it is not.
    auto emit_next = [&](std::unique_lock<std::mutex>& lock) {
        const auto due = finished.find(emitted);
        if (due == finished.end() || !due->second)
            return false;
        Result result = std::move(*due->second);
        finished.erase(due);
        const std::size_t index = emitted++;
        // Only a place opening in the window for a track that waits, or the
        // end, is worth waking the jobs for.
        if (!waiting.empty() && waiting.front() < emitted + window)
            may_start.notify_all();
        lock.unlock();
        emit(index, std::move(result));
        lock.lock();
        return true;
    };

    std::vector<std::optional<Result>> ready;
    {
        std::unique_lock lock(mutex);
        while (emitted < count && !stop.load()) {
            if (emit_next(lock))
                continue;
            if (settled < count && settled < emitted + window + settle_stretch) {
                const std::size_t first = settled;
                std::size_t last = std::min(count, first + settle_stretch);
                for (std::size_t index = first; index < last; ++index)
                    last = std::min(count, std::max(last, index + extent(index)));
                ready.clear();
                ready.resize(last - first);
                lock.unlock();
                settle(first, last, ready);
                lock.lock();
                for (std::size_t index = first; index < last; ++index) {
                    if (ready[index - first])
                        finished.emplace(index, std::move(ready[index - first]));
                    else
                        waiting.push_back(index);
                }
                settled = last;
                if (!waiting.empty() || settled >= count)
                    may_start.notify_all();
                continue;
            }
            finished_one.wait_for(lock, std::chrono::milliseconds(100));
            lock.unlock();
            idle();
            lock.lock();
        }
        halt = true;
        may_start.notify_all();
    }
    for (std::thread& thread : threads)
        thread.join();
    std::unique_lock lock(mutex);
    while (emitted < count && emit_next(lock)) {
    }
    return emitted;
}

// As above, every job taking one index: work(index, worker) returns its
// result.
template <class Result, class Settle, class Work, class Emit, class Idle>
std::size_t run_in_order(std::size_t count, unsigned jobs, const std::atomic<bool>& stop,
                         Settle settle, Work work, Emit emit, Idle idle)
{
    auto one = [](std::size_t) -> std::size_t { return 1; };
    auto each = [&](std::size_t index, std::size_t, std::size_t worker) {
        std::vector<std::optional<Result>> results;
        results.push_back(work(index, worker));
        return results;
    };
    return run_groups_in_order<Result>(count, jobs, stop, settle, one, each, emit, idle);
}

// As above, with every index needing work.
template <class Result, class Work, class Emit, class Idle>
std::size_t run_in_order(std::size_t count, unsigned jobs, const std::atomic<bool>& stop, Work work,
                         Emit emit, Idle idle)
{
    auto nothing_settled = [](std::size_t, std::size_t, std::vector<std::optional<Result>>&) {};
    return run_in_order<Result>(count, jobs, stop, nothing_settled, work, emit, idle);
}

}  // namespace tonarium
