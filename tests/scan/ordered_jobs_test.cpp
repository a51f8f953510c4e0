// Tracks finish in any order on several threads; their records come out in
// input order, with a bounded number held back, and a stop keeps only what
// came in order before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "scan/ordered_jobs.h"

namespace tonarium {
namespace {

TEST(ScanOrderedJobs, EmitsInInputOrderWithABoundedLead)
{
    for (const unsigned jobs : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE(jobs);
        const std::size_t count = 60;
        std::atomic<bool> stop{false};
        std::atomic<std::size_t> emitted{0};
        std::atomic<std::size_t> largest_lead{0};
        std::vector<std::size_t> order;
        const std::size_t done = run_in_order<std::size_t>(
            count, jobs, stop,
            [&](std::size_t index, std::size_t worker) -> std::optional<std::size_t> {
                EXPECT_LT(worker, jobs);
                const std::size_t lead = index - emitted.load();
                std::size_t seen = largest_lead.load();
                while (lead > seen && !largest_lead.compare_exchange_weak(seen, lead)) {
                }
                // Early tracks take longest, so later ones finish first.
                std::this_thread::sleep_for(std::chrono::microseconds((count - index) * 50));
                return index * 10;
            },
            [&](std::size_t index, std::size_t&& value) {
                EXPECT_EQ(value, index * 10);
                order.push_back(index);
                emitted.store(index + 1);
            },
            [] {});
        EXPECT_EQ(done, count);
        ASSERT_EQ(order.size(), count);
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(order[i], i);
        // The runner counts a result as handed over just before emit sees it,
        // so from here the lead can look one larger than the runner's bound.
        EXPECT_LE(largest_lead.load(), 2 * jobs);
    }
}

TEST(ScanOrderedJobs, AStopKeepsTheResultsBeforeTheFirstOneGivenUp)
{
    for (const unsigned jobs : {1u, 3u}) {
        SCOPED_TRACE(jobs);
        std::atomic<bool> stop{false};
        std::vector<std::size_t> order;
        const std::size_t done = run_in_order<std::size_t>(
            100, jobs, stop,
            [&](std::size_t index, std::size_t) -> std::optional<std::size_t> {
                if (index == 5)
                    stop.store(true);
                if (index >= 5 && stop.load())
                    return std::nullopt;
                return index;
            },
            [&](std::size_t index, std::size_t&&) { order.push_back(index); }, [] {});
        EXPECT_EQ(done, 5u);
        EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    }
}

// Groups of places taken by one job (an album image and its tracks): a
// group's first place and those after it that need work go to one call, up
// to one the store settled (those after that go on their own), a group
// across the end of a settled stretch is settled whole first, and every
// result comes out in order.
TEST(ScanOrderedJobs, AGroupOfPlacesGoesToOneJob)
{
    const std::size_t count = settle_stretch + 40;
    // Groups start at 3 (5 places), 20 (3 places) and settle_stretch - 2 (6 places).
    auto extent = [](std::size_t index) -> std::size_t {
        return index == 3 ? 5 : index == 20 ? 3 : index == settle_stretch - 2 ? 6 : 1;
    };
    for (const unsigned jobs : {1u, 4u}) {
        SCOPED_TRACE(jobs);
        std::atomic<bool> stop{false};
        std::mutex calls_mutex;
        std::vector<std::pair<std::size_t, std::size_t>> calls;  // (first, taken) of groups
        std::vector<std::size_t> order;
        const std::size_t done = run_groups_in_order<std::size_t>(
            count, jobs, stop,
            [](std::size_t first, std::size_t last,
               std::vector<std::optional<std::size_t>>& ready) {
                // The store knows place 5, inside the first group.
                EXPECT_LE(last - first, settle_stretch + 6);
                if (first <= 5 && 5 < last)
                    ready[5 - first] = 5 * 10;
            },
            extent,
            [&](std::size_t index, std::size_t taken, std::size_t) {
                if (taken > 1) {
                    std::lock_guard lock(calls_mutex);
                    calls.emplace_back(index, taken);
                }
                std::vector<std::optional<std::size_t>> results;
                for (std::size_t place = 0; place < taken; ++place)
                    results.push_back((index + place) * 10);
                return results;
            },
            [&](std::size_t index, std::size_t&& value) {
                EXPECT_EQ(value, index * 10);
                order.push_back(index);
            },
            [] {});
        EXPECT_EQ(done, count);
        ASSERT_EQ(order.size(), count);
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(order[i], i);
        std::sort(calls.begin(), calls.end());
        const std::vector<std::pair<std::size_t, std::size_t>> expected{
            {3, 2}, {20, 3}, {settle_stretch - 2, 6}};
        EXPECT_EQ(calls, expected);
    }
}

TEST(ScanOrderedJobs, NothingToDo)
{
    std::atomic<bool> stop{false};
    int calls = 0;
    EXPECT_EQ(run_in_order<int>(
                  0, 4, stop, [&](std::size_t, std::size_t) -> std::optional<int> { return 1; },
                  [&](std::size_t, int&&) { ++calls; }, [] {}),
              0u);
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace tonarium
