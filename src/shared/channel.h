#pragma once
// A channel with many senders and one receiver, carrying values between
// threads of the process. The receiver learns when every sender is gone; a
// sender learns when the receiver is gone and gets its value back. A channel
// made with a bound holds at most that many values: past it, values are
// counted and dropped, never waited for, and the receiver takes the count.
// Header-only, needing only the result type, so that process readers and tool
// runners can send lines without pulling in the orchestrator.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "shared/result.h"

namespace qro::shared {

enum class RecvError {
    Empty,         // nothing waiting (or nothing arrived within the limit)
    Disconnected,  // nothing waiting and every sender is gone
};

namespace detail {

template <typename T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<T> queue;
    std::size_t bound = std::numeric_limits<std::size_t>::max();
    std::size_t dropped = 0;  // past the bound, since the receiver last took the count
    std::size_t senders = 0;
    bool receiver_alive = true;
};

}  // namespace detail

template <typename T>
class Sender;
template <typename T>
class Receiver;
template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t bound = std::numeric_limits<std::size_t>::max());

template <typename T>
class Sender {
public:
    // A sender tied to no channel: every send fails.
    Sender() = default;

    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(const Sender& other) {
        if (this != &other) {
            Sender copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            detach();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Sender() { detach(); }

    // Queues the value, or counts it as dropped when the channel is full. Once
    // the receiver is gone the value comes back as the error.
    Result<void, T> send(T value) const {
        if (!state_) return std::unexpected(std::move(value));
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return std::unexpected(std::move(value));
            if (state_->queue.size() >= state_->bound) {
                ++state_->dropped;
                return {};
            }
            state_->queue.push_back(std::move(value));
        }
        state_->arrived.notify_one();
        return {};
    }

private:
    friend std::pair<Sender<T>, Receiver<T>> make_channel<T>(std::size_t);

    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { attach(); }

    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    void detach() {
        if (!state_) return;
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        // Wake a receiver blocked in a wait so that it sees the disconnection.
        if (last) state_->arrived.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
public:
    Receiver() = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { close(); }

    // Takes the oldest waiting value without blocking.
    Result<T, RecvError> try_recv() {
        if (!state_) return std::unexpected(RecvError::Disconnected);
        std::lock_guard lock(state_->mutex);
        return take_locked();
    }

    // Takes every value waiting now, oldest first, without blocking: what
    // waits when the call begins, however fast the senders write meanwhile.
    std::deque<T> take_waiting() {
        if (!state_) return {};
        std::lock_guard lock(state_->mutex);
        return std::exchange(state_->queue, {});
    }

    // How many values were dropped past the bound since the last call.
    std::size_t take_dropped() {
        if (!state_) return 0;
        std::lock_guard lock(state_->mutex);
        return std::exchange(state_->dropped, 0);
    }

    // Whether a value waiting in the channel satisfies `test`, without taking
    // it: the receiving thread looks ahead between the steps of a long task.
    template <typename Test>
    bool any_waiting(Test test) {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return std::ranges::any_of(state_->queue, test);
    }

    // Waits up to the limit for a value. Values already queued are still
    // delivered after the last sender has gone.
    template <typename Rep, typename Period>
    Result<T, RecvError> recv_timeout(std::chrono::duration<Rep, Period> limit) {
        if (!state_) return std::unexpected(RecvError::Disconnected);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::unique_lock lock(state_->mutex);
        state_->arrived.wait_until(lock, deadline, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return take_locked();
    }

private:
    friend std::pair<Sender<T>, Receiver<T>> make_channel<T>(std::size_t);

    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    Result<T, RecvError> take_locked() {
        if (state_->queue.empty()) {
            return std::unexpected(state_->senders == 0 ? RecvError::Disconnected : RecvError::Empty);
        }
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        return value;
    }

    void close() {
        if (!state_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
        }
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t bound) {
    auto state = std::make_shared<detail::ChannelState<T>>();
    state->bound = bound;
    Receiver<T> receiver(state);
    Sender<T> sender(std::move(state));
    return {std::move(sender), std::move(receiver)};
}

// The output line channel: world-server readers, tool runners and import
// reporters send text lines that the orchestrator moves into its log. The
// orchestrator's is bounded (OrchestratorLimits::output_lines): the world
// server can write faster than a long command lets the log take its lines.
using LineSender = Sender<std::string>;
using LineReceiver = Receiver<std::string>;

inline std::pair<LineSender, LineReceiver> make_line_channel(
    std::size_t bound = std::numeric_limits<std::size_t>::max()) {
    return make_channel<std::string>(bound);
}

}  // namespace qro::shared
