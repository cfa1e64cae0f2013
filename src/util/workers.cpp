#include "util/workers.h"

#include <system_error>

#include "platform/system.h"

namespace qro::util {

unsigned worker_count(std::optional<unsigned> processors) {
    if (!processors) return 2;
    return *processors > 1 ? *processors - 1 : 1;
}

unsigned default_worker_count() { return worker_count(platform::processor_count()); }

WorkerPool::WorkerPool(unsigned workers) {
    if (workers == 0) workers = 1;
    threads_.reserve(workers);
    try {
        for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this, i] { run(i); });
    } catch (const std::system_error&) {
        // The threads started serve; with none, tasks run on the caller.
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void WorkerPool::submit(Task task) {
    if (threads_.empty()) return task(0);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void WorkerPool::run(unsigned worker) {
    while (true) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // Jobs hand a job's exception back to its taker; a bare task's is
        // dropped rather than end the program.
        try {
            task(worker);
        } catch (...) {
        }
    }
}

}  // namespace qro::util
