#pragma once
// Work spread over the processors: a pool of worker threads owned by one
// operation, and jobs whose results the calling thread takes back by number.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace qro::util {

// Workers for the processors counted (nullopt when unknown): one core is left
// to the window, at least 1; 2 when the count is unknown.
unsigned worker_count(std::optional<unsigned> processors);
// The same for this machine.
unsigned default_worker_count();

// Threads that run tasks in the order given. Each task learns the number of the
// worker running it (0 .. size() - 1), so that it can use that worker's own
// buffers. Destroying the pool runs the tasks still queued, then joins.
class WorkerPool {
public:
    using Task = std::function<void(unsigned worker)>;

    explicit WorkerPool(unsigned workers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // At least 1: when no thread could be started, tasks run on the caller as worker 0.
    unsigned size() const { return threads_.empty() ? 1 : static_cast<unsigned>(threads_.size()); }
    void submit(Task task);

private:
    void run(unsigned worker);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Jobs run on a pool, numbered from 0 in submission order; the caller takes
// each result back by its number, waiting for it if need be. A job's exception
// is taken back in its place and raised again on the taking thread, whose own
// catch handles it. Destroying waits for the jobs still running, since they
// may use the caller's data.
template <typename Value>
class Jobs {
public:
    explicit Jobs(WorkerPool& pool) : pool_(pool) {}
    ~Jobs() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return running_ == 0; });
    }
    Jobs(const Jobs&) = delete;
    Jobs& operator=(const Jobs&) = delete;

    std::size_t submit(std::function<Value(unsigned worker)> job) {
        std::size_t number;
        {
            std::lock_guard lock(mutex_);
            number = next_++;
            ++running_;
        }
        pool_.submit([this, number, job = std::move(job)](unsigned worker) {
            std::optional<Value> result;
            std::exception_ptr fault;
            try {
                result.emplace(job(worker));
            } catch (...) {
                fault = std::current_exception();
            }
            std::lock_guard lock(mutex_);
            if (result) results_.emplace(number, std::move(*result));
            else faults_.emplace(number, fault);
            --running_;
            done_.notify_all();
        });
        return number;
    }

    // Each number is taken once.
    Value take(std::size_t number) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return results_.contains(number) || faults_.contains(number); });
        if (auto fault = faults_.extract(number)) std::rethrow_exception(fault.mapped());
        auto node = results_.extract(number);
        return std::move(node.mapped());
    }

    // Submitted and not taken yet.
    std::size_t pending() const {
        std::lock_guard lock(mutex_);
        return running_ + results_.size() + faults_.size();
    }

private:
    WorkerPool& pool_;
    mutable std::mutex mutex_;
    std::condition_variable done_;
    std::map<std::size_t, Value> results_;
    std::map<std::size_t, std::exception_ptr> faults_;
    std::size_t next_ = 0;
    std::size_t running_ = 0;
};

}  // namespace qro::util
