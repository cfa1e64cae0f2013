/*
 * Tests a channel between threads. make_channel and make_line_channel return a sender and receiver
 * pair, senders can be copied and moved into other threads, and the receiver takes values with
 * try_recv or recv_timeout. Receiving reports Empty while any sender remains and Disconnected once
 * all senders are gone and the queue is drained. A send made after the receiver is gone hands the
 * value back in its error. When a bound is given, values past it are dropped and counted for
 * take_dropped.
 */
#include "shared/channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qro::shared {
namespace {

using namespace std::chrono_literals;

TEST(Channel, KeepsEachSendersOrderAcrossThreads) {
    auto [sender, receiver] = make_line_channel();
    constexpr int kPerThread = 2000;
    auto produce = [](LineSender tx, std::string prefix) {
        // An ASSERT inside this void lambda returns from the lambda only, ending that thread's
        // loop on failure.
        for (int i = 0; i < kPerThread; ++i) ASSERT_TRUE(tx.send(prefix + std::to_string(i)));
    };
    std::thread a(produce, sender, "a");
    std::thread b(produce, sender, "b");
    // Dropping the original leaves only the threads' copies, so the channel disconnects once both
    // threads finish, which ends the loop below.
    sender = LineSender();  // only the threads' clones remain

    std::vector<int> next(2, 0);
    for (;;) {
        // Five seconds is only a guard; the loop normally ends on Disconnected after both
        // producers finish.
        auto line = receiver.recv_timeout(5s);
        if (!line) {
            ASSERT_EQ(line.error(), RecvError::Disconnected);
            break;
        }
        // Values from one sender must arrive in the order sent, though lines from a and b may
        // interleave.
        int which = line->front() == 'a' ? 0 : 1;
        ASSERT_EQ(line->substr(1), std::to_string(next[which])) << *line;
        ++next[which];
    }
    a.join();
    b.join();
    EXPECT_EQ(next[0], kPerThread);
    EXPECT_EQ(next[1], kPerThread);
}

// The receiving thread looks ahead for a value without taking it: what it
// finds is still delivered in its turn.
TEST(Channel, LookingAheadTakesNothing) {
    auto [sender, receiver] = make_line_channel();
    const auto is_stop = [](const std::string& line) { return line == "stop"; };
    EXPECT_FALSE(receiver.any_waiting(is_stop));
    ASSERT_TRUE(sender.send("page"));
    ASSERT_TRUE(sender.send("stop"));
    EXPECT_TRUE(receiver.any_waiting(is_stop));
    EXPECT_EQ(receiver.try_recv(), "page");
    EXPECT_TRUE(receiver.any_waiting(is_stop));
    EXPECT_EQ(receiver.try_recv(), "stop");
    EXPECT_FALSE(receiver.any_waiting(is_stop));
}

// Past its bound a channel counts what it drops, never waits, and gives the
// count once; taking values makes room again.
TEST(Channel, ABoundedChannelCountsWhatItDropsPastItsBound) {
    // Bound of 2: a and b are queued, while c, d and e are dropped, yet every send still reports
    // success.
    auto [sender, receiver] = make_line_channel(2);
    for (const char* line : {"a", "b", "c", "d", "e"}) ASSERT_TRUE(sender.send(line));
    EXPECT_EQ(receiver.try_recv(), "a");
    EXPECT_EQ(receiver.try_recv(), "b");
    EXPECT_EQ(receiver.try_recv(), std::unexpected(RecvError::Empty));
    // take_dropped resets the count, so the second call gives 0.
    EXPECT_EQ(receiver.take_dropped(), 3u);
    EXPECT_EQ(receiver.take_dropped(), 0u);
    ASSERT_TRUE(sender.send("f"));
    EXPECT_EQ(receiver.try_recv(), "f");
    EXPECT_EQ(receiver.take_dropped(), 0u);
}

TEST(Channel, ReceiveTimesOutAfterItsLimit) {
    auto [sender, receiver] = make_channel<int>();
    auto start = std::chrono::steady_clock::now();
    auto got = receiver.recv_timeout(150ms);
    auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), RecvError::Empty);
    // The wait lasts at least the timeout; the 3 s upper bound leaves room for slow machines.
    EXPECT_GE(waited, 150ms);
    EXPECT_LT(waited, 3s);

    EXPECT_EQ(receiver.try_recv().error(), RecvError::Empty);
    ASSERT_TRUE(sender.send(7));
    // A zero timeout still returns a value that is already queued.
    EXPECT_EQ(receiver.recv_timeout(0ms).value(), 7);
}

TEST(Channel, ReportsWhenEverySenderIsGoneAfterDeliveringWhatWasQueued) {
    auto [sender, receiver] = make_channel<int>();
    {
        Sender<int> clone = sender;
        ASSERT_TRUE(clone.send(1));
        ASSERT_TRUE(sender.send(2));
        sender = Sender<int>();
        // The clone still holds the channel open.
        EXPECT_EQ(receiver.try_recv().value(), 1);
        EXPECT_EQ(receiver.try_recv().value(), 2);
        EXPECT_EQ(receiver.try_recv().error(), RecvError::Empty);
        ASSERT_TRUE(clone.send(3));
    }
    EXPECT_EQ(receiver.recv_timeout(1s).value(), 3);
    // Disconnected is reported only after the last queued value, 3, has been taken.
    EXPECT_EQ(receiver.try_recv().error(), RecvError::Disconnected);
    EXPECT_EQ(receiver.recv_timeout(1s).error(), RecvError::Disconnected);
}

TEST(Channel, BlockedReceiveWakesWhenTheLastSenderGoes) {
    auto [sender, receiver] = make_channel<int>();
    std::thread dropper([tx = std::move(sender)]() mutable {
        std::this_thread::sleep_for(50ms);
        // Replacing tx with an empty sender drops the last sender, which must wake the receiver
        // long before its 30 s limit.
        tx = Sender<int>();
    });
    auto start = std::chrono::steady_clock::now();
    auto got = receiver.recv_timeout(30s);
    auto waited = std::chrono::steady_clock::now() - start;
    dropper.join();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), RecvError::Disconnected);
    EXPECT_LT(waited, 10s);
}

TEST(Channel, SendAfterTheReceiverIsGoneHandsTheValueBack) {
    auto [sender, receiver] = make_channel<std::unique_ptr<int>>();
    ASSERT_TRUE(sender.send(std::make_unique<int>(1)));
    receiver = Receiver<std::unique_ptr<int>>();
    auto result = sender.send(std::make_unique<int>(42));
    ASSERT_FALSE(result);
    // The failed send returns the pointer that was moved in, so the value is not lost.
    ASSERT_NE(result.error(), nullptr);
    EXPECT_EQ(*result.error(), 42);

    Sender<std::unique_ptr<int>> unattached;
    // A default-constructed sender is attached to no channel, so its send fails.
    EXPECT_FALSE(unattached.send(std::make_unique<int>(5)));
}

}  // namespace
}  // namespace qro::shared
