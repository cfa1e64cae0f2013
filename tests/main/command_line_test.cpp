// The command line: switches searched independently, first occurrences, the
// --do words and their arguments, the order of the commands sent.

#include <gtest/gtest.h>

#include <limits>

#include "main/command_line.h"
#ifdef _WIN32
#include "support/scratch.h"
#endif

namespace qro::entry {
namespace {

using orchestrator::Command;

CommandLine parse(std::vector<std::string> args) {
    args.insert(args.begin(), "/opt/qro/quillmere-orvane");
    return parse_command_line(args);
}

TEST(CommandLine, NoArgumentsSendNothingAndOpenHome) {
    const CommandLine line = parse({});
    EXPECT_FALSE(line.start);
    EXPECT_FALSE(line.quit_after);
    EXPECT_FALSE(line.tab);
    EXPECT_TRUE(startup_commands(line).empty());
}

TEST(CommandLine, QuitAfterSeconds) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::uint64_t> seconds;
    } cases[] = {
        {{"--quit-after", "30"}, 30},
        {{"--quit-after", "+30"}, 30},
        {{"--quit-after", "0"}, 0},
        {{"--quit-after", "18446744073709551615"}, std::numeric_limits<std::uint64_t>::max()},
        {{"--quit-after", "18446744073709551616"}, std::nullopt},  // overflow
        {{"--quit-after", "30s"}, std::nullopt},
        {{"--quit-after", "-5"}, std::nullopt},
        {{"--quit-after", "+"}, std::nullopt},
        {{"--quit-after", ""}, std::nullopt},
        {{"--quit-after", " 3"}, std::nullopt},
        {{"--quit-after"}, std::nullopt},                 // last argument: no effect
        {{"--quit-after", "5", "--quit-after", "9"}, 5},  // the first one counts
        {{"--quit-after", "x", "--quit-after", "9"}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.args).quit_after, c.seconds) << testing::PrintToString(c.args);
}

TEST(CommandLine, ParseUnsignedHoldsItsBoundForEveryMaximum) {
    struct Case {
        const char* text;
        std::uint64_t max;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"0", 0, 0},
        {"1", 0, std::nullopt},
        {"9", 0, std::nullopt},
        {"5", 5, 5},
        {"6", 5, std::nullopt},
        {"9", 8, std::nullopt},
        {"8", 8, 8},
        {"10", 9, std::nullopt},
        {"9", 9, 9},
        {"+3", 3, 3},
        {"12", 1, std::nullopt},
        {"255", 255, 255},
        {"256", 255, std::nullopt},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max()},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_unsigned(c.text, c.max), c.value) << c.text << " max " << c.max;
    // Every maximum below 100 against every value below 100.
    for (std::uint64_t max = 0; max < 100; ++max)
        for (std::uint64_t v = 0; v < 100; ++v) {
            const auto parsed = parse_unsigned(std::to_string(v), max);
            EXPECT_EQ(parsed, v <= max ? std::optional<std::uint64_t>(v) : std::nullopt) << v << " max " << max;
        }
}

TEST(CommandLine, TabWordIsTakenUnchanged) {
    EXPECT_EQ(parse({"--tab", "logs"}).tab, "logs");
    EXPECT_EQ(parse({"--tab", "Logs", "--tab", "accounts"}).tab, "Logs");
    EXPECT_EQ(parse({"--tab"}).tab, std::nullopt);
    // The value is the next argument whatever it is; --start still counts.
    const CommandLine line = parse({"--tab", "--start"});
    EXPECT_EQ(line.tab, "--start");
    EXPECT_TRUE(line.start);
}

TEST(CommandLine, DoWords) {
    struct Case {
        std::vector<std::string> args;
        std::optional<Command> command;
    } cases[] = {
        {{"--do", "verify"}, Command{Command::Verify{}}},
        {{"--do", "repair"}, Command{Command::Repair{}}},
        {{"--do", "mmaps", "extra"}, Command{Command::GenerateMmaps{}}},
        {{"--do", "backup"}, Command{Command::BackupNow{"test automatique"}}},
        {{"--do", "restore", "/b/x.zip"}, Command{Command::RestoreBackup{"/b/x.zip"}}},
        {{"--do", "restore"}, std::nullopt},
        {{"--do", "diagnostic"}, Command{Command::ExportDiagnostic{}}},
        {{"--do", "accdel", "ALICE"}, Command{Command::DeleteAccount{"ALICE"}}},
        {{"--do", "botgen", "50"}, Command{Command::SetRandomBotCount{50}}},
        {{"--do", "botgen", "+4294967295"}, Command{Command::SetRandomBotCount{4294967295u}}},
        {{"--do", "botgen"}, std::nullopt},
        {{"--do", "botgen", "-5"}, std::nullopt},
        {{"--do", "botgen", "5000000000"}, std::nullopt},
        {{"--do", "botgen", "12a"}, std::nullopt},
        {{"--do", "botdel"}, Command{Command::DeleteRandomBots{}}},
        {{"--do", "patchon", "patch-4.MPQ"}, Command{Command::SetPatchEnabled{"patch-4.MPQ", true}}},
        {{"--do", "patchoff", "frFR/patch-frFR-4.MPQ"},
         Command{Command::SetPatchEnabled{"frFR/patch-frFR-4.MPQ", false}}},
        {{"--do", "patchon"}, std::nullopt},
        {{"--do", "mpqbuild", "/src"}, Command{Command::BuildPatch{"/src"}}},
        {{"--do", "addonadd", "/a.zip"}, Command{Command::InstallAddOns{"/a.zip"}}},
        {{"--do", "addonon", "Atlas"}, Command{Command::SetAddOnEnabled{"Atlas", true}}},
        {{"--do", "addonoff", "Atlas"}, Command{Command::SetAddOnEnabled{"Atlas", false}}},
        {{"--do", "addondel", "Atlas"}, Command{Command::DeleteAddOn{"Atlas"}}},
        {{"--do", "reimportworld"}, Command{Command::ReimportWorld{}}},
        {{"--do", "Verify"}, std::nullopt},
        {{"--do"}, std::nullopt},
        {{"--do", "verify", "--do", "repair"}, Command{Command::Verify{}}},
        {{"--do", "nothing", "--do", "repair"}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.args).action, c.command) << testing::PrintToString(c.args);
}

TEST(CommandLine, CommandsLeaveInOrderStartDoInstall) {
    const CommandLine line = parse({"--install-to", "/mnt/jeux", "--do", "verify", "--start"});
    const std::vector<Command> expected = {Command{Command::StartServer{}}, Command{Command::Verify{}},
                                           Command{Command::InstallToFolder{"/mnt/jeux"}}};
    EXPECT_EQ(startup_commands(line), expected);
    EXPECT_FALSE(parse({"--install-to"}).install_to);
}

// --help anywhere asks for the options alone. An option nobody knows is named,
// wherever it stands, unless it is the value of the switch before it.
TEST(CommandLine, HelpAndUnknownOptions) {
    struct Case {
        std::vector<std::string> args;
        bool help;
        std::optional<std::string> unknown;
    } cases[] = {
        {{"--help"}, true, std::nullopt},
        {{"--start", "--help"}, true, std::nullopt},
        {{"--bogus"}, false, "--bogus"},
        {{"-h"}, false, "-h"},
        {{"--start", "--do", "verify", "--Start"}, false, "--Start"},
        {{"--do", "mmaps", "--bogus"}, false, "--bogus"},  // mmaps takes no argument
        {{"--do", "verify", "-x", "--y"}, false, "-x"},
        // Values, whatever they look like.
        {{"--tab", "--bogus"}, false, std::nullopt},
        {{"--quit-after", "-5"}, false, std::nullopt},
        {{"--install-to", "-dossier"}, false, std::nullopt},
        {{"--do", "accdel", "-Thrall"}, false, std::nullopt},
        {{"--do", "--bogus"}, false, std::nullopt},
        {{"--do", "mmaps", "suite", "-"}, false, std::nullopt},
        {{}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse(c.args);
        EXPECT_EQ(line.help, c.help) << testing::PrintToString(c.args);
        EXPECT_EQ(line.unknown_option, c.unknown) << testing::PrintToString(c.args);
    }
    // The program path is no option, whatever its name.
    const std::string only_path[] = {"--bogus"};
    EXPECT_FALSE(parse_command_line(only_path).unknown_option);
    EXPECT_FALSE(parse_command_line(only_path).help);
}

#ifdef _WIN32
// Windows gives `main` its arguments in the ANSI code page: a folder with accents
// or in another script reaches the entry as the player wrote it all the same.
TEST(CommandLine, ArgumentsReachTheEntryAsWritten) {
    const std::string folder = "D:\\Jeux vidéo\\Игры \"Orvane\"";
    const auto child = qro::test::program_output(
        QRO_WIN32_CHILD_PATH, {"arguments", "--do", "accdel", "Élodie", "--install-to", folder, "--tab", "журнал"});
    ASSERT_EQ(child.exit_code, 0);
    std::vector<std::string> args;
    for (std::size_t at = 0, end; (end = child.out.find('\n', at)) != std::string::npos; at = end + 1)
        args.push_back(child.out.substr(at, end - at));
    ASSERT_EQ(args.size(), 9u) << child.out;
    const CommandLine line = parse_command_line(args);
    EXPECT_EQ(line.install_to, folder);
    EXPECT_EQ(line.tab, "журнал");
    ASSERT_TRUE(line.action);
    ASSERT_TRUE(std::holds_alternative<Command::DeleteAccount>(line.action->value));
    EXPECT_EQ(std::get<Command::DeleteAccount>(line.action->value).username, "Élodie");
}
#endif

}  // namespace
}  // namespace qro::entry
