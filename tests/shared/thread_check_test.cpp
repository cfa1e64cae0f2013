#include "shared/thread_check.h"

#include <gtest/gtest.h>

#include <thread>

namespace qro::shared {
namespace {

// A call from the thread a record is bound to passes; from another one, it ends
// the program and names the caller and the thread it belongs to.
TEST(ThreadCheckDeathTest, OnlyTheBoundThreadPassesAndBindHereHandsTheRecordOver) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ThreadCheck check(ThreadRole::Explorer);
    check.check();
    EXPECT_DEATH(std::thread([&] { check.check(); }).join(), "TestBody.* : appel.* hors du thread explorateur");

    std::thread([&] {
        check.bind_here();
        check.check();
    }).join();
    EXPECT_DEATH(check.check(), "hors du thread explorateur");
}

}  // namespace
}  // namespace qro::shared
