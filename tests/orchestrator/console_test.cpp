#include "orchestrator/console.h"

#include <gtest/gtest.h>

namespace qro::orchestrator {
namespace {

TEST(Console, PasswordsOfAccountCommandsAreMaskedInTheLogLine) {
    struct Case {
        std::string_view line;
        std::string_view logged;
    } cases[] = {
        {"account create BOB s3cret", "account create BOB ********"},
        {"account create BOB s3cret 1", "account create BOB ******** 1"},
        {"account set password BOB s3cret s3cret", "account set password BOB ******** ********"},
        // The server takes any case and any prefix of its command words.
        {"ACC cr BOB s3cret", "ACC cr BOB ********"},
        {"a s p BOB s3cret s3cret", "a s p BOB ******** ********"},
        {"  account   create  BOB   s3cret  ", "  account   create  BOB   ********  "},
        // Other commands, and account commands without a password, go as they are.
        {"account set gmlevel BOB 3", "account set gmlevel BOB 3"},
        {"account set addon BOB 1", "account set addon BOB 1"},
        {"account delete BOB", "account delete BOB"},
        {"account create BOB", "account create BOB"},
        {"accounts create BOB s3cret", "accounts create BOB s3cret"},
        {"saveall", "saveall"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_console_passwords(c.line), c.logged) << c.line;
}

}  // namespace
}  // namespace qro::orchestrator
