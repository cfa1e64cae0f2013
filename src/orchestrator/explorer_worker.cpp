#include "orchestrator/explorer_worker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "database/explorer.h"
#include "orchestrator/explorer_commands.h"
#include "platform/thread.h"
#include "shared/caught.h"
#include "shared/thread_check.h"

namespace qro::orchestrator {

// Shared by the worker's thread and its owner; the thread is detached and holds
// its own reference, so that an owner gone first leaves nothing dangling.
struct ExplorerWorker::State {
    explicit State(ExplorerReports r) : reports(std::move(r)) {}

    ExplorerReports reports;
    // The worker's thread once it runs (the posting one while none could start).
    shared::ThreadCheck thread{shared::ThreadRole::Explorer};
    database::StatementWatch watch;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<ExplorerRequest> queue;
    bool started = false;
    bool busy = false;
    bool held = false;
    bool closing = false;
    bool ended = false;
};

ExplorerWorker::ExplorerWorker(ExplorerReports reports) : state_(std::make_shared<State>(std::move(reports))) {}

ExplorerWorker& ExplorerWorker::operator=(ExplorerWorker&& other) noexcept {
    if (this != &other) {
        (void)stop(std::chrono::milliseconds(0));
        state_ = std::move(other.state_);
    }
    return *this;
}

ExplorerWorker::~ExplorerWorker() { (void)stop(std::chrono::milliseconds(0)); }

void ExplorerWorker::post(ExplorerRequest request) {
    if (!state_) return;
    std::unique_lock lock(state_->mutex);
    if (state_->closing) return;
    state_->queue.push_back(std::move(request));
    if (state_->started) {
        state_->changed.notify_all();
        return;
    }
    state_->started = true;
    try {
        std::thread([state = state_] {
            platform::set_current_thread_name("explorateur");
            state->thread.bind_here();
            std::unique_lock lock(state->mutex);
            while (true) {
                state->changed.wait(lock, [&] { return state->closing || (!state->held && !state->queue.empty()); });
                if (state->closing) break;
                ExplorerRequest next = std::move(state->queue.front());
                state->queue.pop_front();
                state->busy = true;
                lock.unlock();
                run_one(*state, next);
                lock.lock();
                state->busy = false;
                state->changed.notify_all();
            }
            state->queue.clear();
            state->ended = true;
            state->changed.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the requests run here, as they did before the worker.
        state_->started = false;
        std::deque<ExplorerRequest> queued = std::exchange(state_->queue, {});
        state_->thread.bind_here();
        lock.unlock();
        for (ExplorerRequest& r : queued) run_one(*state_, r);
    }
}

void ExplorerWorker::cancel_running() {
    if (state_) state_->watch.cancel();
}

bool ExplorerWorker::stop(std::chrono::milliseconds limit) {
    if (!state_) return true;
    {
        std::lock_guard lock(state_->mutex);
        state_->closing = true;
        state_->queue.clear();
        if (!state_->started) return true;
    }
    state_->changed.notify_all();
    state_->watch.refuse();
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [&] { return state_->ended; });
}

bool ExplorerWorker::hold(std::chrono::milliseconds limit) {
    if (!state_) return true;
    {
        std::lock_guard lock(state_->mutex);
        state_->held = true;
        for (ExplorerRequest& queued : state_->queue)
            if (queued.context) queued.context = std::unexpected(std::string(kExplorerRequestDropped));
        if (!state_->started) return true;
    }
    // Refused rather than cancelled: a request the thread has just taken, its
    // statement not yet begun, is stopped too.
    state_->watch.refuse();
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [&] { return state_->ended || !state_->busy; });
}

void ExplorerWorker::resume() {
    if (!state_) return;
    // The databases it was held for may have changed: what the explorer read
    // of them goes before anything runs again.
    state_->reports.status.with_lock([](DirectFields& s) { forget_explorer_data(s); });
    // Accepted first: a request taken once the hold is lifted begins clean.
    state_->watch.accept();
    {
        std::lock_guard lock(state_->mutex);
        state_->held = false;
    }
    state_->changed.notify_all();
}

bool ExplorerWorker::wait_idle(std::chrono::milliseconds limit) {
    if (!state_) return true;
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit,
                                    [&] { return state_->ended || (state_->queue.empty() && !state_->busy); });
}

void ExplorerWorker::run_one(State& state, ExplorerRequest& request) {
    state.thread.check();
    state.watch.begin();
    try {
        run_explorer_request(request, state.reports, {state.reports.read_limit, &state.watch});
    } catch (...) {
        // The request fails with the text; the worker goes on with the next.
        try {
            fail_explorer_request(request, state.reports,
                                  fmt::format("erreur interne : {}", shared::caught_exception_text()));
        } catch (...) {
        }
    }
    state.watch.end();
}

}  // namespace qro::orchestrator
