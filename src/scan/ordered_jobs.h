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
#include <utility>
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

// What the jobs and the calling thread share, under `mutex`.
template <class Result>
struct OrderedRun {
    std::size_t count = 0;
    std::size_t window = 0;
    std::mutex mutex;
    std::condition_variable may_start;
    std::condition_variable finished_one;
    std::map<std::size_t, std::optional<Result>> finished;
    std::deque<std::size_t> waiting;  // settled, needing work, not started
    std::size_t settled = 0;
    std::size_t emitted = 0;
    bool halt = false;
};

// The next group to start, taken off the waiting places: its first place
// and how many after it go with it.
template <class Result, class Extent>
std::pair<std::size_t, std::size_t> take_group(OrderedRun<Result>& run, Extent& extent)
{
    const std::size_t index = run.waiting.front();
    run.waiting.pop_front();
    const std::size_t places = std::max<std::size_t>(1, extent(index));
    std::size_t taken = 1;
    while (taken < places && !run.waiting.empty() && run.waiting.front() == index + taken) {
        run.waiting.pop_front();
        ++taken;
    }
    return {index, taken};
}

// Settles the next stretch (whole groups) on the calling thread, `lock`
// held on entry and on return.
template <class Result, class Settle, class Extent>
void settle_next(OrderedRun<Result>& run, std::unique_lock<std::mutex>& lock, Settle& settle,
                 Extent& extent, std::vector<std::optional<Result>>& ready)
{
    const std::size_t first = run.settled;
    std::size_t last = std::min(run.count, first + settle_stretch);
    for (std::size_t index = first; index < last; ++index)
        last = std::min(run.count, std::max(last, index + extent(index)));
    ready.clear();
    ready.resize(last - first);
    lock.unlock();
    settle(first, last, ready);
    lock.lock();
    for (std::size_t index = first; index < last; ++index) {
        if (ready[index - first])
            run.finished.emplace(index, std::move(ready[index - first]));
        else
            run.waiting.push_back(index);
    }
    run.settled = last;
    if (!run.waiting.empty() || run.settled >= run.count)
        run.may_start.notify_all();
}

// Hands over the result due next if it is there; false when it is not.
template <class Result, class Emit>
bool emit_next(OrderedRun<Result>& run, std::unique_lock<std::mutex>& lock, Emit& emit)
{
    const auto due = run.finished.find(run.emitted);
    if (due == run.finished.end() || !due->second)
        return false;
    Result result = std::move(*due->second);
    run.finished.erase(due);
    const std::size_t index = run.emitted++;
    // Only a place opening in the window for a track that waits, or the
    // end, is worth waking the jobs for.
    if (!run.waiting.empty() && run.waiting.front() < run.emitted + run.window)
        run.may_start.notify_all();
    lock.unlock();
    emit(index, std::move(result));
    lock.lock();
    return true;
}

template <class Result, class Settle, class Extent, class Work, class Emit, class Idle>
std::size_t run_groups_in_order(std::size_t count, unsigned jobs, const std::atomic<bool>& stop,
                                Settle settle, Extent extent, Work work, Emit emit, Idle idle)
{
    OrderedRun<Result> run;
    run.count = count;
    run.window = 2 * static_cast<std::size_t>(std::max(1u, jobs));
    auto worker = [&](std::size_t id) {
        std::unique_lock lock(run.mutex);
        for (;;) {
            run.may_start.wait(lock, [&] {
                return run.halt ||
                       (!run.waiting.empty() && run.waiting.front() < run.emitted + run.window) ||
                       (run.waiting.empty() && run.settled >= count);
            });
            if (run.halt || run.waiting.empty() || stop.load())
                return;
            const auto [index, taken] = take_group(run, extent);
            lock.unlock();
            std::vector<std::optional<Result>> results = work(index, taken, id);
            results.resize(taken);
            lock.lock();
            for (std::size_t place = 0; place < taken; ++place)
                run.finished.emplace(index + place, std::move(results[place]));
            run.finished_one.notify_one();
        }
    };
    std::vector<std::thread> threads;
    const std::size_t thread_count = std::min<std::size_t>(std::max(1u, jobs), count);
    for (std::size_t id = 0; id < thread_count; ++id)
        threads.emplace_back(worker, id);

    std::vector<std::optional<Result>> ready;
    {
        std::unique_lock lock(run.mutex);
        while (run.emitted < count && !stop.load()) {
            if (emit_next(run, lock, emit))
                continue;
            if (run.settled < count && run.settled < run.emitted + run.window + settle_stretch) {
                settle_next(run, lock, settle, extent, ready);
                continue;
            }
            run.finished_one.wait_for(lock, std::chrono::milliseconds(100));
            lock.unlock();
            idle();
            lock.lock();
        }
        run.halt = true;
        run.may_start.notify_all();
    }
    for (std::thread& thread : threads)
        thread.join();
    std::unique_lock lock(run.mutex);
    while (run.emitted < count && emit_next(run, lock, emit)) {
    }
    return run.emitted;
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
