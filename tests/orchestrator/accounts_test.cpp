// Account and bot commands that need no database: the console lines without a
// world server, the refusals of names and passwords, the random-bot count.

#include "orchestrator/accounts.h"

#include <gtest/gtest.h>

#include "database/realm.h"
#include "orchestrator/dispatch.h"
#include "orchestrator/state_fixture.h"
#include "paths/paths.h"

namespace qro::orchestrator {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qro::test::StateFixture;

// The refusal that both the page notice and the log carry when no world server runs. Three
// different commands below all end on it, so a change to its wording must hold for each of them.
constexpr std::string_view kNoWorld =
    "Le serveur de jeu doit être opérationnel pour créer un compte (création par la console du serveur).";

// Without a world server a creation cannot happen: its line is logged, masked,
// with why it went nowhere, nothing follows it, and the page says why.
TEST(AccountCommands, CreateWithoutWorldServerLogsItsMaskedLineAndSaysWhy) {
    // Each test gets a fresh fixture whose log starts empty, so the exact two-line comparison
    // below counts only this command's lines.
    StateFixture f;
    dispatch_command(f.o, Command{Command::CreateAccount{"Bob", "s3cret!", 2}});
    // The password is masked as eight asterisks whatever its length: "s3cret!" has seven
    // characters, so the mask does not reveal its size.
    const std::vector<std::string> expected = {"console> account create Bob ********", std::string(kNoWorld)};
    EXPECT_EQ(f.log(), expected);
    EXPECT_EQ(f.status().notice, (Notice{std::string(kNoWorld), NoticePage::Accounts, NoticeKind::Refused}));
    // The launcher log on disk is checked as well as the in-memory log, since the password must
    // reach neither.
    EXPECT_EQ(test::read_file(f.root / "Logs/launcher.log").find("s3cret"), std::string::npos);

    dispatch_command(f.o, Command{Command::SetAccountPassword{"Bob", "n0uveau"}});
    EXPECT_TRUE(f.logged("console> account set password Bob ********"));
    EXPECT_EQ(f.status().notice, (Notice{std::string(kNoWorld), NoticePage::Accounts, NoticeKind::Refused}));
    dispatch_command(f.o, Command{Command::ConsoleCommand{".server info"}});
    // A raw console line is logged unmasked and is followed by the same refusal, which puts it
    // just before the last line.
    EXPECT_EQ(f.log().at(f.log().size() - 2), "console> .server info");
    EXPECT_EQ(f.log().back(), kNoWorld);
    EXPECT_EQ(test::read_file(f.root / "Logs/launcher.log").find("n0uveau"), std::string::npos);
}

// Name rule: 1 to 16 ASCII letters or digits, so "Zoé" fails on the accent, "Bob 1" on the space
// and "" on length. Password rule: 4 to 16 printable characters, so "pw1" (3) and
// "motdepassebientroplong" (22) fail on length.
TEST(AccountCommands, NamesAndPasswordsThatWouldChangeTheConsoleLineAreRefusedBeforeAnyLine) {
    const std::string name_refusal =
        "Identifiant invalide : de 1 à 16 lettres ASCII ou chiffres, sans espace ni accent.";
    const std::string password_refusal =
        "Mot de passe invalide : de 4 à 16 caractères ASCII imprimables, sans espace, accent, apostrophe, "
        "guillemet, crochet ni barre verticale.";
    struct Case {
        Command command;
        std::string notice;
    } cases[] = {
        {{Command::CreateAccount{"Bob\nserver shutdown 0", "pw12", 0}}, name_refusal},
        {{Command::CreateAccount{"Zoé", "pw12", 0}}, name_refusal},
        {{Command::CreateAccount{"Bob", "pw 12", 0}}, password_refusal},
        {{Command::CreateAccount{"Bob", "", 0}}, password_refusal},
        {{Command::SetAccountPassword{"Bob", "pw1"}}, password_refusal},
        {{Command::SetAccountPassword{"Bob", "motdepassebientroplong"}}, password_refusal},
        {{Command::SetAccountPassword{"Bob 1", "pw12"}}, name_refusal},
        {{Command::SetAccountGmLevel{"", 3}}, name_refusal},
        // The console would read these as quoted words or links.
        {{Command::CreateAccount{"Bob", "'pass'", 0}}, password_refusal},
        {{Command::CreateAccount{"Bob", "[pass", 0}}, password_refusal},
        {{Command::SetAccountPassword{"Bob", "||pass"}}, password_refusal},
        {{Command::SetAccountPassword{"Bob", "\"pass\""}}, password_refusal},
        {{Command::CreateAccount{"'Bob'", "pass", 0}}, name_refusal},
    };
    for (auto& c : cases) {
        // A fixture per case keeps one refusal's notice and log from being seen by the next.
        StateFixture f;
        dispatch_command(f.o, c.command);
        // The streamed variant index tells which kind of command failed, since the cases carry no
        // labels.
        EXPECT_EQ(f.status().notice, (Notice{c.notice, NoticePage::Accounts, NoticeKind::Refused}))
            << c.command.value.index();
        // An empty log proves the check runs before the console line is written, so a refused name
        // never reaches the log masked or not.
        EXPECT_TRUE(f.log().empty()) << c.command.value.index();
    }
}

// A purge that cannot reach the database says why on the PlayerBots page, not
// only in the log.
TEST(AccountCommands, ARandomBotPurgeThatFailsSaysWhyOnItsPage) {
    StateFixture f;
    dispatch_command(f.o, Command{Command::DeleteRandomBots{}});
    const auto notice = f.status().notice;
    // Without a database the purge must fail, so a missing notice means the error was swallowed.
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->page, NoticePage::PlayerBots);
    EXPECT_EQ(notice->kind, NoticeKind::Failed);
    EXPECT_TRUE(notice->text.starts_with("Suppression des bots impossible : ")) << notice->text;
    EXPECT_TRUE(f.logged("ERREUR suppression des bots : "));
}

TEST(AccountCommands, RandomBotCountIsSavedAndPublishedToTheWindow) {
    struct Case {
        std::uint32_t count;
        std::string notice, logged;
    } cases[] = {
        {0, "0 bot aléatoire demandé : appliqué au prochain démarrage du serveur.",
         "bots aléatoires : 0 demandé (appliqué au prochain démarrage du serveur)"},
        {1, "1 bot aléatoire demandé : appliqué au prochain démarrage du serveur.",
         "bots aléatoires : 1 demandé (appliqué au prochain démarrage du serveur)"},
        {120, "120 bots aléatoires demandés : appliqué au prochain démarrage du serveur.",
         "bots aléatoires : 120 demandés (appliqué au prochain démarrage du serveur)"},
    };
    // Cases 0, 1 and 120 cover the French agreement: 0 and 1 take the singular ("bot aléatoire
    // demandé"), 120 the plural.
    for (const auto& [count, notice, logged] : cases) {
        settings::Settings settings;
        settings.conf["AiPlayerbot.MinRandomBots"] = "7";
        // A key unrelated to the count must come through the save unchanged.
        settings.conf["Ra.Enable"] = "1";
        StateFixture f(settings);
        const auto revision = f.status().settings_revision;
        dispatch_command(f.o, Command{Command::SetRandomBotCount{count}});

        // Reading the file back proves the save reached the disk, and comparing it with
        // f.o.settings proves the file and memory agree.
        const auto saved = settings::load_settings(paths::resolve_settings_path(f.root.path()));
        EXPECT_EQ(saved, f.o.settings);
        EXPECT_EQ(saved.conf.at("Ra.Enable"), "1");
        for (const auto& [key, value] : database::make_random_bot_count_overrides(count))
            EXPECT_EQ(saved.conf.at(key), value) << key;
        const auto s = f.status();
        EXPECT_EQ(s.notice, (Notice{notice, NoticePage::PlayerBots, NoticeKind::Done}));
        EXPECT_TRUE(f.logged(logged)) << logged;
        // Exactly one revision step per saved change, which is what tells the window to take
        // published_settings again.
        EXPECT_EQ(s.settings_revision, revision + 1);
        EXPECT_EQ(s.published_settings, f.o.settings);
    }
}

TEST(AccountCommands, RandomBotCountThatCannotBeSavedKeepsTheNewValuesInMemory) {
    StateFixture f;
    // With a directory at the file's path the save fails, while the change in memory still
    // happens.
    fs::create_directories(paths::resolve_settings_path(f.root.path()));  // a folder where the file goes
    dispatch_command(f.o, Command{Command::SetRandomBotCount{40}});
    const auto s = f.status();
    ASSERT_TRUE(s.notice);
    EXPECT_TRUE(s.notice->text.starts_with("Enregistrement impossible : ")) << s.notice->text;
    EXPECT_EQ(s.notice->kind, NoticeKind::Failed);
    for (const auto& [key, value] : database::make_random_bot_count_overrides(40))
        EXPECT_EQ(f.o.settings.conf.at(key), value);
    EXPECT_EQ(s.published_settings, f.o.settings);
    // The success line is logged only after a save that worked.
    EXPECT_FALSE(f.logged("bots aléatoires"));
}

}  // namespace
}  // namespace qro::orchestrator
