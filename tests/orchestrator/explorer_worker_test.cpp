// The explorer worker without a server: requests run on its thread in arrival
// order while another thread reads the status, and a stop drops what is queued.

#include "orchestrator/explorer_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "orchestrator/log.h"

namespace qro::orchestrator {
namespace {

using namespace std::chrono_literals;

ExplorerRequest refused(std::string database, std::string text) {
    return {Command::ExecuteStatement{std::move(database), "DELETE FROM t"}, std::unexpected(std::move(text))};
}

TEST(ExplorerWorker, RunsRequestsInArrivalOrderOnItsThread) {
    StatusHandle status(initial_status({}));
    auto [lines_tx, lines_rx] = shared::make_line_channel();
    ExplorerWorker worker(ExplorerReports{status, lines_tx, 1s});

    // A reader takes copies all along, as the window does.
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        while (reading) (void)status.snapshot_status();
    });
    for (int i = 0; i < 50; ++i) worker.post(refused("db" + std::to_string(i), "refus " + std::to_string(i)));
    worker.post({Command::LoadTablePage{"tbcmangos", "t", "", std::nullopt, 0}, std::unexpected("page refusée")});
    ASSERT_TRUE(worker.wait_idle(10s));
    reading = false;
    reader.join();

    const SharedStatus s = status.snapshot_status();
    EXPECT_EQ(s.sql_outcome, (SqlOutcome{SqlOutcome::Error{"refus 49"}}));
    EXPECT_EQ(s.browse_error, "page refusée");
    EXPECT_FALSE(s.sql_write_done) << "the page load came last";
    EXPECT_FALSE(s.sql_running_since);
    // The log lines come in order through the output line channel.
    for (int i = 0; i < 50; ++i) {
        auto line = lines_rx.try_recv();
        ASSERT_TRUE(line);
        EXPECT_EQ(*line, "SQL (db" + std::to_string(i) + ") ERREUR : refus " + std::to_string(i));
    }
    EXPECT_FALSE(lines_rx.try_recv());

    EXPECT_TRUE(worker.stop(10s));
    worker.post(refused("après", "trop tard"));
    EXPECT_TRUE(worker.wait_idle(1s));
    EXPECT_EQ(status.snapshot_status().sql_outcome, (SqlOutcome{SqlOutcome::Error{"refus 49"}}))
        << "nothing runs after the stop";
}

// A hold is made by the work that replaces databases: once it ends, what the
// explorer read of the old ones is gone from the record, and the revision the
// window reads again by has risen.
TEST(ExplorerWorker, TheEndOfAHoldForgetsWhatTheExplorerRead) {
    StatusHandle status(initial_status({}));
    auto [lines_tx, lines_rx] = shared::make_line_channel();
    ExplorerWorker worker(ExplorerReports{status, lines_tx, 1s});
    worker.post(refused("db", "refus"));
    ASSERT_TRUE(worker.wait_idle(10s));
    status.with_lock([](SharedStatus& s) {
        s.table_list = {"tbccharacters", {"characters"}};
        s.table_page = TablePage{};
        s.sql_outcome = SqlOutcome{SqlOutcome::Rows{}};
        s.browse_error = "erreur";
        s.sql_write_done = true;
    });
    {
        const ExplorerHold hold(worker, 10s);
        EXPECT_TRUE(hold.quiet());
        EXPECT_TRUE(status.snapshot_status().table_page) << "shown while the work runs";
    }
    const SharedStatus s = status.snapshot_status();
    EXPECT_EQ(s.explorer_revision, 1u);
    EXPECT_EQ(s.table_list, TableList{});
    EXPECT_FALSE(s.table_page || s.sql_outcome || s.browse_error || s.sql_write_done);
}

TEST(ExplorerWorker, AWorkerThatNeverRanStopsAtOnce) {
    StatusHandle status(initial_status({}));
    auto [lines_tx, lines_rx] = shared::make_line_channel();
    ExplorerWorker worker(ExplorerReports{status, lines_tx, 1s});
    EXPECT_TRUE(worker.wait_idle(0ms));
    EXPECT_TRUE(worker.stop(0ms));
    ExplorerWorker empty;
    empty.post(refused("db", "x"));
    EXPECT_TRUE(empty.stop(0ms));
    EXPECT_FALSE(status.snapshot_status().sql_outcome);
}

}  // namespace
}  // namespace qro::orchestrator
