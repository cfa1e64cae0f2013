#pragma once
// The database explorer's requests run on a thread of their own
// ("explorateur"), one at a time in arrival order, so that a long statement
// holds back neither the orchestrator's other commands nor a stop. The
// orchestrator hands each request over with the database context it holds;
// the worker alone writes the explorer's status fields, and its log lines go
// through the output line channel. A stop or the exit cancels the statement it
// runs: KILL QUERY on that statement's connection, sent from another one.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "database/connection.h"
#include "orchestrator/command.h"
#include "orchestrator/status.h"
#include "shared/channel.h"
#include "shared/result.h"

namespace qro::orchestrator {

// A request queued before a hold: the databases it was asked of are being
// replaced, so it fails with this instead of running on the new rows.
inline constexpr std::string_view kExplorerRequestDropped =
    "Demande abandonnée : une restauration ou une réimportation des bases a commencé avant qu'elle ne s'exécute.";

// One explorer command as the orchestrator hands it over: with the database
// context held when it arrived, or with the text of its refusal without one.
using ExplorerCommand =
    std::variant<Command::ListTables, Command::RunQuery, Command::ExecuteStatement, Command::LoadTablePage,
                 Command::UpdateCell, Command::DeleteRow, Command::InsertRow>;

struct ExplorerRequest {
    ExplorerCommand command;
    Result<database::DbContext> context;
};

// Where the worker's results go, and the time limit of its reads.
struct ExplorerReports {
    DirectStatus status;
    shared::LineSender lines;
    std::chrono::milliseconds read_limit{0};
};

class ExplorerWorker {
public:
    // A worker that reports nowhere and never starts (a state built empty).
    ExplorerWorker() = default;
    explicit ExplorerWorker(ExplorerReports reports);
    ExplorerWorker(ExplorerWorker&&) noexcept = default;
    ExplorerWorker& operator=(ExplorerWorker&& other) noexcept;
    ExplorerWorker(const ExplorerWorker&) = delete;
    ExplorerWorker& operator=(const ExplorerWorker&) = delete;
    // Stops as stop() does, without waiting.
    ~ExplorerWorker();

    // Queues the request; the thread starts with the first one.
    void post(ExplorerRequest request);
    // Stops the statement running now, if any; the queued requests still run.
    // Blocks for the KILL's connection (at most the context's connect limit).
    void cancel_running();
    // Drops the queued requests, stops the running one and lets the thread end;
    // true once it has ended within `limit` (or never started).
    [[nodiscard]] bool stop(std::chrono::milliseconds limit);
    // True once nothing is queued or running, within `limit` (tests).
    [[nodiscard]] bool wait_idle(std::chrono::milliseconds limit);
    // Stops the statement running now, or about to begin, and holds the worker
    // until resume(); the requests queued meanwhile fail with
    // kExplorerRequestDropped once it resumes. True once nothing runs, within `limit`.
    [[nodiscard]] bool hold(std::chrono::milliseconds limit);
    // Lets the worker run again, once what the explorer read before is gone.
    void resume();

private:
    struct State;
    static void run_one(State& state, ExplorerRequest& request);
    std::shared_ptr<State> state_;
};

// While it lives the explorer runs nothing: made first by the sequences that
// replace databases (restore, world re-import, repair), which cancel the
// explorer's running statement as the stop does; the requests queued before
// them fail with kExplorerRequestDropped once they end, never run on the new
// rows, and what the explorer read before goes (forget_explorer_data).
class ExplorerHold {
public:
    ExplorerHold(ExplorerWorker& worker, std::chrono::milliseconds limit)
        : worker_(&worker), quiet_(worker.hold(limit)) {}
    ExplorerHold(const ExplorerHold&) = delete;
    ExplorerHold& operator=(const ExplorerHold&) = delete;
    ~ExplorerHold() { worker_->resume(); }
    // The statement it cancelled ended within the limit.
    bool quiet() const { return quiet_; }

private:
    ExplorerWorker* worker_;
    bool quiet_;
};

}  // namespace qro::orchestrator
