#include "orchestrator/console.h"

#include <gtest/gtest.h>

#include <string>

namespace qro::orchestrator {
namespace {

TEST(Console, PasswordsOfAccountCommandsAreMaskedInTheLogLine) {
    struct Case {
        std::string_view line;
        std::string_view logged;
    } cases[] = {
        {"account create BOB s3cret", "account create BOB ********"},
        // Everything after the name: the expansion too, as a password word may run into it.
        {"account create BOB s3cret 1", "account create BOB ********"},
        {"account set password BOB s3cret s3cret", "account set password BOB ********"},
        // The player's own change, old and new passwords.
        {"account password old new new", "account password ********"},
        // The server takes any case and any prefix of its command words.
        {"ACC cr BOB s3cret", "ACC cr BOB ********"},
        {"a s p BOB s3cret s3cret", "a s p BOB ********"},
        {"acc p old new new", "acc p ********"},
        {"  account   create  BOB   s3cret  ", "  account   create  BOB   ********  "},
        // A leading "." or "!" is the chat form, which the console accepts too.
        {".account create BOB Secret99", ".account create BOB ********"},
        {"!account set password BOB Secret99 Secret99", "!account set password BOB ********"},
        {".acc cr BOB Secret99", ".acc cr BOB ********"},
        // Quoted passwords may hold spaces.
        {"account set password BOB \"my secret\" \"my secret\"", "account set password BOB ********"},
        {"account create BOB 'my secret'", "account create BOB ********"},
        {"account create BOB [my secret]", "account create BOB ********"},
        {"account create \"BOB\" s3cret", "account create \"BOB\" ********"},
        // Tabs, and any other white space, between the words.
        {"account\tcreate\tBOB\tSecret99", "account\tcreate\tBOB\t********"},
        {"account create BOB \tSecret99", "account create BOB \t********"},
        {"account create BOB\vSecret99", "account create BOB\v********"},
        {"\t.account create BOB Secret99", "\t.account create BOB ********"},
        // Each line the console reads is a command of its own.
        {"help\naccount create BOB Secret99", "help\naccount create BOB ********"},
        {"help\raccount create BOB Secret99", "help\raccount create BOB ********"},
        // Other commands, and account commands without a password, go as they are.
        {"account set gmlevel BOB 3", "account set gmlevel BOB 3"},
        {"account set addon BOB 1", "account set addon BOB 1"},
        {"account delete BOB", "account delete BOB"},
        {"account create BOB", "account create BOB"},
        {"accounts create BOB s3cret", "accounts create BOB s3cret"},
        {"announce account create BOB s3cret", "announce account create BOB s3cret"},
        {"saveall", "saveall"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_console_passwords(c.line), c.logged) << c.line;
}

TEST(Console, ALineLongerThanTheConsoleReadsAtOnceIsMaskedPieceByPiece) {
    // The server reads 255 bytes at a time: the rest of a longer line is a command of its own.
    const std::string head = "announce " + std::string(246, 'x');
    ASSERT_EQ(head.size(), 255u);
    EXPECT_EQ(mask_console_passwords(head + "account create BOB Secret99"), head + "account create BOB ********");
    const std::string long_password = "account create BOB " + std::string(300, 'p');
    EXPECT_EQ(mask_console_passwords(long_password), "account create BOB ********");
}

}  // namespace
}  // namespace qro::orchestrator
