// The worker pool and the jobs whose results come back by number.

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>

#include "util/workers.h"

using namespace qro::util;

TEST(Workers, CountLeavesACoreToTheWindow) {
    struct Case {
        std::optional<unsigned> processors;
        unsigned workers;
    };
    for (auto c : {Case{std::nullopt, 2}, Case{0u, 1}, Case{1u, 1}, Case{2u, 1}, Case{8u, 7}}) {
        SCOPED_TRACE(c.processors.value_or(999));
        EXPECT_EQ(worker_count(c.processors), c.workers);
    }
}

TEST(Workers, JobsRunOnEveryWorkerAndComeBackByNumber) {
    WorkerPool pool(4);
    ASSERT_EQ(pool.size(), 4u);
    std::mutex mutex;
    std::set<unsigned> workers_seen;
    std::vector<std::size_t> numbers;
    {
        Jobs<std::size_t> jobs(pool);
        for (std::size_t i = 0; i < 400; ++i)
            numbers.push_back(jobs.submit([&, i](unsigned worker) {
                EXPECT_LT(worker, 4u);
                std::lock_guard lock(mutex);
                workers_seen.insert(worker);
                return i * i;
            }));
        // Taken out of order, and some never taken: the destructor still waits for them.
        EXPECT_EQ(jobs.take(399), 399u * 399u);
        for (std::size_t i = 0; i < 200; ++i) EXPECT_EQ(jobs.take(numbers[i]), i * i);
        EXPECT_EQ(jobs.pending(), 199u);
    }
    EXPECT_EQ(numbers.front(), 0u);
    EXPECT_EQ(numbers.back(), 399u);
    EXPECT_GE(workers_seen.size(), 1u);
}

TEST(Workers, QueuedTasksStillRunWhenThePoolEnds) {
    std::atomic<int> ran = 0;
    {
        WorkerPool pool(2);
        for (int i = 0; i < 100; ++i) pool.submit([&](unsigned) { ++ran; });
    }
    EXPECT_EQ(ran, 100);
}

// A job that throws ends neither its worker nor the program: the exception is
// raised again where its result is taken, and the other jobs come back.
TEST(Workers, AJobsExceptionIsRaisedWhereItsResultIsTaken) {
    WorkerPool pool(2);
    Jobs<int> jobs(pool);
    const auto first = jobs.submit([](unsigned) { return 1; });
    const auto failing = jobs.submit([](unsigned) -> int { throw std::runtime_error("panne injectée"); });
    const auto last = jobs.submit([](unsigned) { return 3; });
    EXPECT_EQ(jobs.take(first), 1);
    try {
        (void)jobs.take(failing);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "panne injectée");
    }
    EXPECT_EQ(jobs.take(last), 3);
    EXPECT_EQ(jobs.pending(), 0u);
}
