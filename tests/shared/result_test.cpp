/*
 * Checks the QRO_TRY and QRO_TRY_ASSIGN macros on Result. Each case runs once failing and once
 * succeeding. It compares the error text passed up and the value returned, and counts how often
 * the context callable ran. Two helpers give a fixed failure or value: one with a text error, one
 * with an int code.
 */
#include "shared/result.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qro {
namespace {

// Gives 2 on success and "illisible" on failure; every expected failure text is built around that
// word.
Result<int> parsed(bool ok) {
    if (ok) return 2;
    return std::unexpected(std::string("illisible"));
}

// An int error, so the case using it must turn 1062 into text with a callable.
Result<int, int> counted(bool ok) {
    if (ok) return 3;
    return std::unexpected(1062);
}

// The text a failure is passed up with, by each form a caller writes, and the
// value taken on success; a context is evaluated on failure only.
TEST(Result, TriedWithOrWithoutContext) {
    // Reset before each case so the success run can be compared with the failure run's count.
    int contexts_evaluated = 0;
    const auto prefix = [&] {
        ++contexts_evaluated;
        return std::string("réglages.json");
    };
    struct Case {
        const char* name;
        Result<int> (*run)(bool ok, const std::function<std::string()>& prefix);
        std::string failure;
        int value;
    };
    const Case cases[] = {
        {"as it is",
         [](bool ok, const std::function<std::string()>&) -> Result<int> {
             QRO_TRY(parsed(ok));
             return 1;
         },
         "illisible", 1},
        {"a text in front",
         [](bool ok, const std::function<std::string()>& p) -> Result<int> {
             QRO_TRY(parsed(ok), p());
             return 1;
         },
         "réglages.json : illisible", 1},
        {"a literal in front, the value taken",
         [](bool ok, const std::function<std::string()>&) -> Result<int> {
             QRO_TRY_ASSIGN(const int v, parsed(ok), "lecture");
             return v;
         },
         "lecture : illisible", 2},
        {"told by a callable",
         [](bool ok, const std::function<std::string()>& p) -> Result<int> {
             auto r = parsed(ok);
             // The callable gets the error and returns the whole new text, so the prefix lands
             // after it: "illisible (réglages.json)".
             QRO_TRY(r, [&](const std::string& e) { return e + " (" + p() + ")"; });
             return *r;
         },
         "illisible (réglages.json)", 2},
        {"a typed error made a text",
         [](bool ok, const std::function<std::string()>&) -> Result<int> {
             QRO_TRY_ASSIGN(const int v, counted(ok), [](int code) { return "erreur " + std::to_string(code); });
             return v;
         },
         "erreur 1062", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        contexts_evaluated = 0;
        const Result<int> failed = c.run(false, prefix);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), c.failure);
        // Taken after the failing run, so any context evaluated on success shows as a change.
        const int on_failure = contexts_evaluated;
        const Result<int> succeeded = c.run(true, prefix);
        EXPECT_EQ(succeeded, c.value);
        EXPECT_EQ(contexts_evaluated, on_failure) << "a context evaluated on success";
    }
}

}  // namespace
}  // namespace qro
