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

// parse_command_line takes the program path as its first element, so the tests put one in front of
// their own arguments.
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

// A leading '+' is accepted, zero is a valid count and the largest 64-bit value is taken; of
// several --quit-after only the first is read, so a bad later value raises no error.
TEST(CommandLine, QuitAfterSeconds) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::uint64_t> seconds;
    } cases[] = {
        {{"--quit-after", "30"}, 30},
        {{"--quit-after", "+30"}, 30},
        {{"--quit-after", "0"}, 0},
        {{"--quit-after", "18446744073709551615"}, std::numeric_limits<std::uint64_t>::max()},
        {{"--quit-after", "5", "--quit-after", "9"}, 5},  // the first one counts
        {{"--quit-after", "5", "--quit-after", "x"}, 5},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse(c.args);
        EXPECT_EQ(line.quit_after, c.seconds) << testing::PrintToString(c.args);
        EXPECT_EQ(line.error, std::nullopt) << testing::PrintToString(c.args);
    }
}

// A switch without its value, or with one it cannot take, is refused whole:
// the program then starts nothing and says which.
TEST(CommandLine, AMissingOrInvalidValueIsAnError) {
    // An empty value counts as missing for a --do argument and for --install-to, but as a wrong
    // value for --quit-after and --tab; --tab takes the next argument as its value even when it
    // looks like an option, and tab names match case-sensitively.
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--quit-after"}, "--quit-after : nombre de secondes manquant"},
        {{"--quit-after", "abc"}, "--quit-after : « abc » n'est pas un nombre de secondes"},
        {{"--quit-after", "-5"}, "--quit-after : « -5 » n'est pas un nombre de secondes"},
        {{"--quit-after", "30s"}, "--quit-after : « 30s » n'est pas un nombre de secondes"},
        {{"--quit-after", ""}, "--quit-after : «  » n'est pas un nombre de secondes"},
        {{"--quit-after", "18446744073709551616"},
         "--quit-after : « 18446744073709551616 » n'est pas un nombre de secondes"},
        {{"--quit-after", "x", "--quit-after", "9"}, "--quit-after : « x » n'est pas un nombre de secondes"},
        {{"--tab"}, "--tab : onglet manquant"},
        {{"--tab", "nope"}, "--tab : onglet inconnu « nope »"},
        {{"--tab", "Logs"}, "--tab : onglet inconnu « Logs »"},
        {{"--tab", ""}, "--tab : onglet inconnu «  »"},
        {{"--tab", "--start"}, "--tab : onglet inconnu « --start »"},
        {{"--do"}, "--do : action manquante"},
        {{"--do", "nope"}, "--do : action inconnue « nope »"},
        {{"--do", "Verify"}, "--do : action inconnue « Verify »"},
        {{"--do", "restore"}, "--do restore : argument manquant (ARCHIVE)"},
        {{"--do", "accdel", ""}, "--do accdel : argument manquant (COMPTE)"},
        {{"--do", "patchon"}, "--do patchon : argument manquant (PATCH)"},
        {{"--do", "mpqbuild"}, "--do mpqbuild : argument manquant (DOSSIER)"},
        {{"--do", "addondel"}, "--do addondel : argument manquant (ADDON)"},
        {{"--do", "botgen"}, "--do botgen : argument manquant (NOMBRE)"},
        {{"--do", "botgen", "abc"}, "--do botgen : « abc » n'est pas un nombre de bots (de 0 à 4294967295)"},
        {{"--do", "botgen", "-5"}, "--do botgen : « -5 » n'est pas un nombre de bots (de 0 à 4294967295)"},
        {{"--do", "botgen", "5000000000"},
         "--do botgen : « 5000000000 » n'est pas un nombre de bots (de 0 à 4294967295)"},
        {{"--do", "nothing", "--do", "repair"}, "--do : action inconnue « nothing »"},
        {{"--install-to"}, "--install-to : dossier manquant"},
        {{"--install-to", ""}, "--install-to : dossier manquant"},
        // An unknown option is said first, then each switch in turn.
        {{"--tab", "nope", "--bogus"}, "option inconnue : --bogus"},
        {{"--do", "nope", "--tab", "nope", "--quit-after"}, "--quit-after : nombre de secondes manquant"},
    };
    // The last two cases fix the order of checks: an unknown option beats every switch error, and
    // --quit-after is checked before --tab and --do.
    for (const Case& c : cases) EXPECT_EQ(parse(c.args).error, c.error) << testing::PrintToString(c.args);
}

// parse_unsigned returns the value only when it is at most max; "+3" reads as 3, and the bound
// holds when value and maximum differ in digit count, as with "10" against 9.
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
            // All 10,000 pairs of maximum and value below 100 are checked, so a wrong answer at
            // any single boundary shows up.
            const auto parsed = parse_unsigned(std::to_string(v), max);
            EXPECT_EQ(parsed, v <= max ? std::optional<std::uint64_t>(v) : std::nullopt) << v << " max " << max;
        }
}

TEST(CommandLine, TabWordIsTakenUnchanged) {
    // The word keeps its case; only the eight names in the loop below are accepted without error.
    EXPECT_EQ(parse({"--tab", "logs"}).tab, "logs");
    // The first --tab wins, so the invalid "nope" after it is ignored.
    EXPECT_EQ(parse({"--tab", "accounts", "--tab", "nope"}).tab, "accounts");
    for (std::string_view word : {"accounts", "bots", "world", "patches", "database", "backups", "settings", "logs"})
        EXPECT_EQ(parse({"--tab", std::string(word)}).error, std::nullopt) << word;
}

// Each word yields a Command and a label made of "--do", the word and its argument as typed, so
// "+4294967295" keeps its '+'; words after mmaps are dropped, backup gets the note "test
// automatique", the on and off words share one command with a true or false flag, and a second
// --do is ignored.
TEST(CommandLine, DoWords) {
    struct Case {
        std::vector<std::string> args;
        Command command;
    } cases[] = {
        {{"--do", "verify"}, Command{Command::Verify{}, "--do verify"}},
        {{"--do", "repair"}, Command{Command::Repair{}, "--do repair"}},
        {{"--do", "mmaps", "extra"}, Command{Command::GenerateMmaps{}, "--do mmaps"}},
        {{"--do", "backup"}, Command{Command::BackupNow{"test automatique"}, "--do backup"}},
        {{"--do", "restore", "/b/x.zip"}, Command{Command::RestoreBackup{"/b/x.zip"}, "--do restore /b/x.zip"}},
        {{"--do", "diagnostic"}, Command{Command::ExportDiagnostic{}, "--do diagnostic"}},
        {{"--do", "accdel", "ALICE"}, Command{Command::DeleteAccount{"ALICE"}, "--do accdel ALICE"}},
        {{"--do", "botgen", "50"}, Command{Command::SetRandomBotCount{50}, "--do botgen 50"}},
        {{"--do", "botgen", "+4294967295"},
         Command{Command::SetRandomBotCount{4294967295u}, "--do botgen +4294967295"}},
        {{"--do", "botdel"}, Command{Command::DeleteRandomBots{}, "--do botdel"}},
        {{"--do", "patchon", "patch-4.MPQ"},
         Command{Command::SetPatchEnabled{"patch-4.MPQ", true}, "--do patchon patch-4.MPQ"}},
        {{"--do", "patchoff", "frFR/patch-frFR-4.MPQ"},
         Command{Command::SetPatchEnabled{"frFR/patch-frFR-4.MPQ", false}, "--do patchoff frFR/patch-frFR-4.MPQ"}},
        {{"--do", "mpqbuild", "/src"}, Command{Command::BuildPatch{"/src"}, "--do mpqbuild /src"}},
        {{"--do", "addonadd", "/a.zip"}, Command{Command::InstallAddOns{"/a.zip"}, "--do addonadd /a.zip"}},
        {{"--do", "addonon", "Atlas"}, Command{Command::SetAddOnEnabled{"Atlas", true}, "--do addonon Atlas"}},
        {{"--do", "addonoff", "Atlas"}, Command{Command::SetAddOnEnabled{"Atlas", false}, "--do addonoff Atlas"}},
        {{"--do", "addondel", "Atlas"}, Command{Command::DeleteAddOn{"Atlas"}, "--do addondel Atlas"}},
        {{"--do", "reimportworld"}, Command{Command::ReimportWorld{}, "--do reimportworld"}},
        {{"--do", "verify", "--do", "repair"}, Command{Command::Verify{}, "--do verify"}},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse(c.args);
        EXPECT_EQ(line.action, c.command) << testing::PrintToString(c.args);
        EXPECT_EQ(line.error, std::nullopt) << testing::PrintToString(c.args);
    }
}

// Commands go out as --start, then the --do action, then --install-to, whatever order the
// arguments came in.
TEST(CommandLine, CommandsLeaveInOrderStartDoInstall) {
    const CommandLine line = parse({"--install-to", "/mnt/jeux", "--do", "verify", "--start"});
    const std::vector<Command> expected = {Command{Command::StartServer{}, "--start"},
                                           Command{Command::Verify{}, "--do verify"},
                                           Command{Command::InstallToFolder{"/mnt/jeux"}, "--install-to /mnt/jeux"}};
    EXPECT_EQ(startup_commands(line), expected);
}

// --help anywhere asks for the options alone. An option nobody knows is named,
// wherever it stands, unless it is the value of the switch before it.
TEST(CommandLine, HelpAndUnknownOptions) {
    // Matching is exact, so "-h" and "--Start" are unknown; after a word that takes no argument,
    // an option-like word is reported, while the value of --tab, --install-to or accdel is taken
    // as a value even when it starts with '-', and a lone "-" is not reported.
    struct Case {
        std::vector<std::string> args;
        bool help;
        std::optional<std::string> error;
    } cases[] = {
        {{"--help"}, true, std::nullopt},
        {{"--start", "--help"}, true, std::nullopt},
        {{"--bogus"}, false, "option inconnue : --bogus"},
        {{"-h"}, false, "option inconnue : -h"},
        {{"--start", "--do", "verify", "--Start"}, false, "option inconnue : --Start"},
        {{"--do", "mmaps", "--bogus"}, false, "option inconnue : --bogus"},  // mmaps takes no argument
        {{"--do", "verify", "-x", "--y"}, false, "option inconnue : -x"},
        // Values, whatever they look like.
        {{"--tab", "--bogus"}, false, "--tab : onglet inconnu « --bogus »"},
        {{"--install-to", "-dossier"}, false, std::nullopt},
        {{"--do", "accdel", "-Thrall"}, false, std::nullopt},
        {{"--do", "--bogus"}, false, "--do : action inconnue « --bogus »"},
        {{"--do", "mmaps", "suite", "-"}, false, std::nullopt},
        {{}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse(c.args);
        EXPECT_EQ(line.help, c.help) << testing::PrintToString(c.args);
        EXPECT_EQ(line.error, c.error) << testing::PrintToString(c.args);
    }
    // The program path is no option, whatever its name.
    const std::string only_path[] = {"--bogus"};
    EXPECT_FALSE(parse_command_line(only_path).error);
    EXPECT_FALSE(parse_command_line(only_path).help);
}

#ifdef _WIN32
// Windows gives `main` its arguments in the ANSI code page: a folder with accents
// or in another script reaches the entry as the player wrote it all the same.
TEST(CommandLine, ArgumentsReachTheEntryAsWritten) {
    // The folder mixes accented letters, Cyrillic and double quotes in one argument.
    const std::string folder = "D:\\Jeux vidéo\\Игры \"Orvane\"";
    // The child prints each argument it received on its own line.
    const auto child = qro::test::program_output(
        QRO_WIN32_CHILD_PATH, {"arguments", "--do", "accdel", "Élodie", "--install-to", folder, "--tab", "журнал"});
    ASSERT_EQ(child.exit_code, 0);
    std::vector<std::string> args;
    // Splits the child's output on '\n'; a last piece without a newline would be dropped.
    for (std::size_t at = 0, end; (end = child.out.find('\n', at)) != std::string::npos; at = end + 1)
        args.push_back(child.out.substr(at, end - at));
    // Nine lines: the child's program path and the eight arguments passed to it.
    ASSERT_EQ(args.size(), 9u) << child.out;
    const CommandLine line = parse_command_line(args);
    EXPECT_EQ(line.install_to, folder);
    // The tab word is kept as given even though it is not a known tab.
    EXPECT_EQ(line.tab, "журнал");
    ASSERT_TRUE(line.action);
    ASSERT_TRUE(std::holds_alternative<Command::DeleteAccount>(line.action->value));
    // The accented account name arrives unchanged as the DeleteAccount username.
    EXPECT_EQ(std::get<Command::DeleteAccount>(line.action->value).username, "Élodie");
}
#endif

}  // namespace
}  // namespace qro::entry
