// The maintenance, restore and account commands end to end: the orchestrator
// thread against a real MariaDB and the stand-in servers.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include <fmt/format.h>

#include "backup/backup.h"
#include "database/connection.h"
#include "database/databases.h"
#include "database/mariadb.h"
#include "orchestrator/accounts.h"
#include "orchestrator/command_rules.h"
#include "orchestrator/services_fixture.h"
#include "paths/paths.h"
#include "settings/settings.h"
#include "support/standin.h"

namespace qro::orchestrator {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qro::test::read_file;
using qro::test::wait_until;

class Commands : public qro::test::ServicesTest {
protected:
    // Started with the databases imported and every service up.
    void start_ready(const OrchestratorLimits& limits = test::test_limits()) {
        prepare_with_databases();
        start(limits);
        send(Command{Command::StartServer{}});
        ASSERT_TRUE(reaches(Phase::Ready));
    }
    // Runs statements as root on the running MariaDB.
    database::QueryResult sql(std::string_view statement) {
        auto conn = database::connect_root(db_.context());
        EXPECT_TRUE(conn) << conn.error();
        if (!conn) return {};
        auto result = conn->query(statement);
        EXPECT_TRUE(result) << statement << ": " << result.error().text;
        return result ? std::move(*result) : database::QueryResult{};
    }
    std::string cell(std::string_view statement) {
        auto result = sql(statement);
        return result.rows.empty() || !result.rows[0][0] ? "" : *result.rows[0][0];
    }
    bool message_is(std::string_view message, std::chrono::milliseconds limit = 120s) {
        return wait_until([&] { return status().message == message; }, limit);
    }
};

TEST_F(Commands, RepairImportsOnlyWhatIsMissingAndTheWorldReimportKeepsTheCharacters) {
    start_ready();
    // Nothing to rebuild: the configurations are written again, the servers stay up.
    const auto world = test::running_pids_of(test::mangosd_exe(root()));
    send(Command{Command::Repair{}});
    ASSERT_TRUE(message_is("Réparation terminée : voir le rapport."));
    EXPECT_EQ(status().phase, Phase::Ready);
    ASSERT_TRUE(status().report);
    EXPECT_EQ(status().report->notes.back(), "configurations régénérées");
    EXPECT_EQ(test::running_pids_of(test::mangosd_exe(root())), world);
    EXPECT_TRUE(status().world_ok && status().auth_ok);
    EXPECT_EQ(test::count_lines_with(log(), "mangosd arrêté") + test::count_lines_with(log(), "realmd arrêté"), 0u);

    sql("DROP DATABASE tbclogs");
    sql("DROP TABLE tbccharacters.character_db_version");
    sql("INSERT INTO tbccharacters.characters (guid, account, name, level) VALUES (501, 4, 'Gardee', 12)");

    // Held game servers are stopped first, whatever the phase: a world server
    // running over re-imported databases would write its own state back.
    send(Command{Command::Repair{}});
    ASSERT_TRUE(wait_until([&] { return status().phase == Phase::Installed; }, 120s));
    ASSERT_TRUE(message_is("Réparation terminée : voir le rapport."));
    auto s = status();
    EXPECT_EQ(s.phase, Phase::Installed);
    EXPECT_GE(s.report_revision, 2u);
    ASSERT_TRUE(s.report);
    ASSERT_FALSE(s.report->notes.empty());
    EXPECT_EQ(s.report->notes.back(), "configurations régénérées");
    EXPECT_EQ(s.report->notes.at(s.report->notes.size() - 2), "bases réimportées : tbclogs");
    EXPECT_TRUE(logged_in_order({"mangosd arrêté proprement", "realmd arrêté", "bases à réimporter : tbclogs",
                                 "import : ", "réparation terminée : "}));
    EXPECT_TRUE(logged_in_order({"bases réimportées : tbclogs ; configurations régénérées"}));
    // Nothing is left running that the window could not stop: the MariaDB the
    // start brought up went with the game servers.
    EXPECT_FALSE(status().db_ok);
    EXPECT_TRUE(services_down());
    EXPECT_TRUE(logged_in_order({"realmd arrêté", "MariaDB arrêtée", "réparation terminée : "}));
    send(Command{Command::StartServer{}});
    ASSERT_TRUE(reaches(Phase::Ready));
    EXPECT_EQ(cell("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema='tbclogs'"), "1");
    EXPECT_EQ(cell("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema='tbccharacters' AND "
                   "table_name='character_db_version'"),
              "0")
        << "an incomplete characters database is never imported again";
    EXPECT_EQ(cell("SELECT level FROM tbccharacters.characters WHERE guid=501"), "12");

    // The world again, with MariaDB stopped: started for the import only.
    send(Command{Command::StopServer{}});
    ASSERT_TRUE(message_is("Services arrêtés."));
    send(Command{Command::ReimportWorld{}});
    ASSERT_TRUE(message_is("Base monde réimportée. Vous pouvez redémarrer le serveur."));
    EXPECT_EQ(status().phase, Phase::Installed);
    EXPECT_TRUE(logged_in_order({"MariaDB démarrée temporairement", "import : ", "MariaDB temporaire arrêtée",
                                 "base monde réimportée (personnages et comptes conservés)"}));
    EXPECT_TRUE(services_down());

    // From Ready: the game servers, then the MariaDB the start brought up.
    send(Command{Command::StartServer{}});
    ASSERT_TRUE(reaches(Phase::Ready));
    send(Command{Command::ReimportWorld{}});
    ASSERT_TRUE(reaches(Phase::Installed));
    EXPECT_FALSE(status().db_ok);
    EXPECT_TRUE(services_down());
    EXPECT_TRUE(logged_in_order({"realmd arrêté", "MariaDB arrêtée", "base monde réimportée"}));
}

// A world import cut short by a killed launcher, its version table already
// there: the verification names the world database and the repair imports it
// again, though by its tables alone it would look whole.
TEST_F(Commands, ADatabaseWhoseImportWasCutShortIsNamedThenImportedAgain) {
    start_ready();
    const fs::path mark = database::import_mark_path(root(), "tbcmangos");
    qro::test::write_file(mark, "tbcmangos");
    send(Command{Command::Verify{}});
    ASSERT_TRUE(wait_until([&] { return status().report && status().phase == Phase::Ready; }, 60s));
    auto report = *status().report;
    EXPECT_EQ(report.databases_complete, false);
    EXPECT_EQ(std::ranges::count(report.notes, "Bases de données absentes ou incomplètes : tbcmangos"), 1);

    send(Command{Command::Repair{}});
    ASSERT_TRUE(message_is("Réparation terminée : voir le rapport."));
    EXPECT_TRUE(logged_in_order({"bases à réimporter : tbcmangos", "réparation terminée : "}));
    report = *status().report;
    EXPECT_EQ(report.databases_complete, true);
    EXPECT_EQ(std::ranges::count(report.notes, "bases réimportées : tbcmangos"), 1);
    EXPECT_FALSE(fs::exists(mark));
}

TEST_F(Commands, RestoreBringsBackTheCharactersAfterASafetyBackupAndPublishesTheSettings) {
    settings::Settings saved = settings_;
    saved.auto_backup_keep = 3;
    ASSERT_TRUE(settings::save_settings(saved, paths::resolve_settings_path(root())));
    // A restore cut short before this run: shown until a new backup ends it.
    const fs::path marker = backup::backups_dir(root()) / ".restauration-en-cours.json";
    qro::test::write_file(marker, R"({"archive": "a.zip", "safety": "b.zip"})");
    start_ready();
    EXPECT_TRUE(logged_in_order({"restauration inachevée de a.zip"}));
    sql("INSERT INTO tbccharacters.characters (guid, account, name, level) VALUES (601, 4, 'Revenant', 10)");
    send(Command{Command::BackupNow{"avant le raid"}});
    // The list is refreshed just after the message.
    ASSERT_TRUE(wait_until(
        [&] {
            const auto s = status();
            return s.message.starts_with("Sauvegarde terminée.") && !s.backup_list.empty();
        },
        60s));
    ASSERT_EQ(status().backup_list.size(), 1u);
    const fs::path archive = status().backup_list[0].path;
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(logged_in_order({"restauration inachevée : la nouvelle sauvegarde conserve l'état actuel"}));

    sql("UPDATE tbccharacters.characters SET level=70 WHERE guid=601");
    saved.auto_backup_keep = 7;
    ASSERT_TRUE(settings::save_settings(saved, paths::resolve_settings_path(root())));
    const auto revision = status().settings_revision;

    send(Command{Command::RestoreBackup{archive.string()}});
    ASSERT_TRUE(message_is("Restauration terminée. Vous pouvez redémarrer le serveur."));
    auto s = status();
    EXPECT_EQ(s.phase, Phase::Installed);
    // Nothing is left running that the window could not stop: the MariaDB the
    // start brought up went with the game servers.
    EXPECT_FALSE(s.db_ok);
    EXPECT_TRUE(services_down());
    EXPECT_TRUE(logged_in_order({"realmd arrêté", "MariaDB arrêtée", "restauration terminée depuis "}));
    // Both backups may fall in one second, whose two the list keeps in the folder's order.
    ASSERT_EQ(s.backup_list.size(), 2u);
    const bool safety_first = s.backup_list[0].path != archive;
    EXPECT_EQ(s.backup_list[safety_first ? 0 : 1].manifest.label, backup::kBeforeRestoreLabel);
    EXPECT_EQ(s.backup_list[safety_first ? 1 : 0].path, archive);
    EXPECT_TRUE(logged_in_order({"mangosd arrêté proprement", "realmd arrêté",
                                 fmt::format("restauration terminée depuis {} (1 personnage, ", archive.string())}));
    // The restored file is what the orchestrator uses now, and the window is told.
    EXPECT_EQ(s.settings_revision, revision + 1);
    EXPECT_EQ(s.published_settings.auto_backup_keep, 3u);
    EXPECT_EQ(settings::load_settings(paths::resolve_settings_path(root())).auto_backup_keep, 3u);
    send(Command{Command::StartServer{}});
    ASSERT_TRUE(reaches(Phase::Ready));
    EXPECT_EQ(cell("SELECT level FROM tbccharacters.characters WHERE guid=601"), "10");

    // An archive that fails its check is refused before anything stops: the
    // servers stay up, the settings are left alone.
    qro::test::write_file(backup::backups_dir(root()) / "sauvegarde-20200101-000000.zip", "pas une archive");
    send(Command{Command::RestoreBackup{(backup::backups_dir(root()) / "sauvegarde-20200101-000000.zip").string()}});
    ASSERT_TRUE(wait_until([&] {
        const auto now = status();
        return now.notice && now.notice->text.starts_with("Restauration impossible : ");
    }));
    s = status();
    EXPECT_EQ(s.phase, Phase::Ready);
    EXPECT_EQ(s.notice->kind, NoticeKind::Refused);
    EXPECT_EQ(s.settings_revision, revision + 1);

    // Settings that cannot take the current file's place: the restore says so, and why.
    const fs::path settings_file = paths::resolve_settings_path(root());
    fs::remove(settings_file);
    qro::test::write_file(settings_file / "occupé", "un dossier à la place du fichier");
    send(Command{Command::RestoreBackup{archive.string()}});
    ASSERT_TRUE(reaches(Phase::Installed));
    const std::string why = settings_file.string() + " : C'est un dossier";
    EXPECT_EQ(status().message, "Restauration terminée, mais les paramètres n'ont pas été restaurés (" + why +
                                    "). Vous pouvez redémarrer le serveur.");
    EXPECT_TRUE(logged_in_order({"restauration terminée depuis " + archive.string() +
                                 " (1 personnage, 0 compte) ; "
                                 "paramètres non restaurés : " +
                                 why}));
    EXPECT_EQ(status().settings_revision, revision + 1) << "the settings in use stay";
    fs::remove_all(settings_file);

    // Nothing unfinished is shown any more once idle.
    send(Command{Command::StopServer{}});
    ASSERT_TRUE(reaches(Phase::Installed));
    EXPECT_TRUE(message_is(std::string(kStartMessage)));
    EXPECT_FALSE(status().last_error);
}

// Another program keeps the account table locked: each account command says so
// at once, naming the table, in the log too, and sends the world server
// nothing that would wait behind the lock.
TEST_F(Commands, AccountCommandsBesideALockedTableNameItAtOnceAndSendNothing) {
    start_ready();
    sql("INSERT INTO tbcrealmd.account (id, username, gmlevel, v, s) VALUES (12, 'ZOE', 0, '0', '0')");
    auto locker = database::connect_root(db_.context());
    ASSERT_TRUE(locker) << locker.error();
    ASSERT_TRUE(locker->execute("LOCK TABLES tbcrealmd.account WRITE"));
    const std::string why =
        "la table tbcrealmd.account est verrouillée par un autre programme (une session SQL : HeidiSQL, "
        "l'explorateur ou un autre outil) ; fermez cette session ou levez son verrou, puis recommencez";
    const struct Case {
        Command command;
        const char* name;
        const char* shown;
        const char* logged;
    } cases[] = {
        {Command{Command::CreateAccount{"ZORA", "secret123", 0}}, "ZORA", "Création", "création"},
        {Command{Command::SetAccountPassword{"ZOE", "n0uveau!"}}, "ZOE", "Changement", "changement"},
        {Command{Command::SetAccountGmLevel{"ZOE", 2}}, "ZOE", "Changement", "changement"},
        {Command{Command::DeleteAccount{"ZOE"}}, "ZOE", "Suppression", "suppression"},
    };
    using Clock = std::chrono::steady_clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        const auto asked = Clock::now();
        send(c.command);
        const Notice expected{fmt::format("{} impossible : {}", c.shown, why), NoticePage::Accounts,
                              NoticeKind::Failed};
        ASSERT_TRUE(comes_true([&] { return status().notice == expected; }, 90s));
        const auto took = Clock::now() - asked;
        std::printf("%s beside a held lock: said after %.2f s\n", c.logged,
                    std::chrono::duration<double>(took).count());
        EXPECT_LT(took, qro::test::scaled(3s));
        EXPECT_TRUE(logged_in_order({fmt::format("compte {} : {} impossible : {}", c.name, c.logged, why)}));
    }
    EXPECT_TRUE(test::read_standin_console_times(test::mangosd_exe(root())).empty()) << "nothing was sent";
    EXPECT_EQ(qro::test::count_lines_with(log(), "console> "), 0u);
    ASSERT_TRUE(locker->execute("UNLOCK TABLES"));
    EXPECT_EQ(cell("SELECT COUNT(*) FROM tbcrealmd.account WHERE username IN ('ZORA','ZOE')"), "1");
}

// A deletion by SQL that waits on rows another program keeps locked: the close
// ends it at once, and the transaction it began leaves nothing deleted.
TEST_F(Commands, ACloseEndsAnAccountDeletionWaitingOnALock) {
    prepare_with_databases();
    const auto ctx = db_.context();
    ASSERT_TRUE(database::write_my_ini(ctx));
    auto mariadb = database::start_mariadb(ctx, 60s, 100ms);
    ASSERT_TRUE(mariadb) << mariadb.error();
    sql("INSERT INTO tbcrealmd.account (id, username, v, s) VALUES (10, 'XAVIER', '0', '0')");
    sql("INSERT INTO tbccharacters.characters (guid, account, name) VALUES (701, 10, 'Xa')");
    // Found answering: the deletion goes by SQL, the world server being down.
    start();
    ASSERT_TRUE(wait_until([&] { return status().db_ok; }, 60s));
    auto locker = database::connect_root(ctx);
    ASSERT_TRUE(locker) << locker.error();
    ASSERT_TRUE(locker->execute("START TRANSACTION"));
    ASSERT_TRUE(locker->execute("UPDATE tbccharacters.characters SET level=level WHERE guid=701"));

    send(Command{Command::DeleteAccount{"Xavier"}});
    // Its delete of the character waits for the row the other transaction holds.
    ASSERT_TRUE(comes_true(
        [&] {
            return cell(
                       "SELECT COUNT(*) FROM information_schema.processlist WHERE STATE='Updating' AND INFO LIKE "
                       "'DELETE FROM tbccharacters.characters%'") == "1";
        },
        30s));
    using Clock = std::chrono::steady_clock;
    const auto asked = Clock::now();
    send(Command{Command::StopServer{true}});
    send(Command{Command::Quit{}});
    ASSERT_TRUE(wait_for_orchestrator_end(*handle_, 120s));
    const auto took = Clock::now() - asked;
    std::printf("close during a deletion waiting on a lock: %.2f s\n", std::chrono::duration<double>(took).count());
    EXPECT_LT(took, qro::test::scaled(3s));
    ASSERT_TRUE(locker->execute("COMMIT"));
    EXPECT_TRUE(
        wait_until([&] { return cell("SELECT COUNT(*) FROM tbccharacters.characters WHERE guid=701") == "1"; }));
    EXPECT_EQ(cell("SELECT COUNT(*) FROM tbcrealmd.account WHERE id=10"), "1");
    EXPECT_EQ(qro::test::count_lines_with(log(), "compte Xavier"), 0u) << "a deletion the close cut says nothing";
}

// A restore beside a table another program keeps locked, even by a lock a
// dump goes through, is refused at once; one under way ends on the player's
// stop, which the window offers, as on a close: before its first import
// without a failure, during one saying what each database is left as.
TEST_F(Commands, ARestoreBesideALockIsRefusedAndTheStopEndsOneUnderWay) {
    start_ready();
    send(Command{Command::BackupNow{"manuelle"}});
    ASSERT_TRUE(wait_until([&] { return status().backup_list.size() == 1; }, 60s));
    const fs::path archive = status().backup_list[0].path;
    sql("UPDATE tbcrealmd.realmlist SET name='Avant' WHERE id=1");

    auto locker = database::connect_root(db_.context());
    ASSERT_TRUE(locker) << locker.error();
    ASSERT_TRUE(locker->execute("LOCK TABLES tbcrealmd.account READ"));
    using Clock = std::chrono::steady_clock;
    auto asked = Clock::now();
    send(Command{Command::RestoreBackup{archive.string()}});
    ASSERT_TRUE(reaches(Phase::InError, 60s));
    std::printf("restore beside a READ lock: refused after %.2f s\n",
                std::chrono::duration<double>(Clock::now() - asked).count());
    EXPECT_EQ(status().last_error,
              "Restauration : la table tbcrealmd.account est verrouillée par un autre programme (une session SQL : "
              "HeidiSQL, l'explorateur ou un autre outil) : rien n'a été changé ; fermez cette session ou levez son "
              "verrou, puis recommencez");
    EXPECT_EQ(status().backup_list.size(), 1u) << "no safety backup";
    // The restore's end stopped the MariaDB it ran on, and the lock with it.
    EXPECT_TRUE(services_down());

    // Each tool of the restore waits for the test, as a long one would.
    const fs::path go = root() / "libéré";
    const auto held = [&](const char* program, const char* real, const char* when) {
        db_.replace_program(program, fmt::format("for a; do last=\"$a\"; done\n"
                                                 "if {}; then while [ ! -e '{}' ]; do sleep 0.05; done; fi\n"
                                                 "f=\"${{1#--defaults-extra-file=}}\"; shift\n"
                                                 "exec {} --defaults-file=\"$f\" \"$@\"",
                                                 when, go.string(), real));
    };
    const auto stop_while = [&](std::string_view step) {
        send(Command{Command::RestoreBackup{archive.string()}});
        EXPECT_TRUE(comes_true([&] { return status().message.contains(step); }, 120s));
        EXPECT_TRUE(allowed_in_status<Command::StopServer>(status())) << "ARRÊTER is offered";
        asked = Clock::now();
        send(Command{Command::StopServer{}});
        EXPECT_TRUE(reaches(Phase::Installed, 60s));
        std::printf("restore stopped during %s: %.2f s\n", std::string(step).c_str(),
                    std::chrono::duration<double>(Clock::now() - asked).count());
    };

    // Stopped in its safety backup: nothing changed, no failure.
    held("mariadb-dump.exe", "/usr/bin/mariadb-dump", "true");
    stop_while("export de tbccharacters");
    EXPECT_EQ(qro::test::count_lines_with(log(), "ERREUR restauration"), 1u) << "only the refusal";
    EXPECT_TRUE(logged_in_order({"restauration arrêtée : arrêt demandé, rien n'a été changé"}));
    EXPECT_FALSE(fs::exists(backup::backups_dir(root()) / ".restauration-en-cours.json"));
    db_.replace_program("mariadb-dump.exe",
                        "f=\"${1#--defaults-extra-file=}\"; shift\n"
                        "exec /usr/bin/mariadb-dump --defaults-file=\"$f\" \"$@\"");

    // Stopped in the realm's import: what each database is left as, and the way back.
    held("mariadb.exe", "/usr/bin/mariadb", "[ \"$last\" = tbcrealmd ]");
    stop_while("import de tbcrealmd");
    const auto lines = log();
    const auto said =
        std::ranges::find_if(lines, [](const auto& l) { return l.starts_with("ERREUR restauration : arrêtée"); });
    ASSERT_NE(said, lines.end());
    const auto backups = status().backup_list;
    const auto safety = std::ranges::find_if(
        backups, [](const BackupInfo& b) { return b.manifest.label == backup::kBeforeRestoreLabel; });
    ASSERT_NE(safety, backups.end());
    EXPECT_EQ(*said, fmt::format("ERREUR restauration : arrêtée pendant l'import de tbcrealmd ; la base tbccharacters "
                                 "est restaurée, la base tbcrealmd peut être incomplète ; la sauvegarde de sécurité {} "
                                 "remet l'état d'avant la restauration",
                                 safety->path.string()));
    const auto noted = backup::check_interrupted_restore(root());
    ASSERT_TRUE(noted);
    EXPECT_TRUE(noted->contains(safety->path.string())) << *noted;
    EXPECT_TRUE(message_is(*noted, 30s)) << "shown while idle";
    qro::test::write_file(go, "");
}

// A data folder without the databases (a first start cut short before their
// import): the backup says why it cannot be made, and the MariaDB it started
// to find out is stopped again.
TEST_F(Commands, ABackupBeforeTheDatabasesExistSaysWhy) {
    prepare_installed();
    start();
    send(Command{Command::BackupNow{"trop tôt"}});
    ASSERT_TRUE(wait_until([&] { return status().notice.has_value(); }, 60s));
    EXPECT_EQ(status().notice, (Notice{"Sauvegarde impossible : les bases n'existent pas encore : démarrez le serveur "
                                       "une première fois",
                                       NoticePage::Backups, NoticeKind::Failed}));
    EXPECT_TRUE(logged_in_order({"MariaDB démarrée temporairement", "ERREUR sauvegarde : les bases n'existent pas"}));
    EXPECT_TRUE(services_down());
    EXPECT_TRUE(status().backup_list.empty());
}

TEST_F(Commands, AccountsAreMadeThroughTheConsoleWithPausesAndNoPasswordIsLogged) {
    start_ready();
    const auto sent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    send(Command{Command::CreateAccount{"Bob", "s3cret!x", 2}});
    ASSERT_TRUE(wait_until([&] {
        const auto list = status().account_list;
        return std::ranges::any_of(list, [](const AccountRow& a) { return a.username == "BOB" && a.gm_level == 2; });
    }));
    const auto lines = test::read_standin_console_times(test::mangosd_exe(root()));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].second, "account create Bob s3cret!x");
    EXPECT_EQ(lines[1].second, "account set gmlevel Bob 2");
    EXPECT_EQ(lines[2].second, "account set addon Bob 1");
    // Line i cannot be read before i pauses have passed since the command (a
    // reader held up on a loaded machine may take two lines together).
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_GE(lines[i].first - sent, std::int64_t(i) * (test::test_limits().console_pause.count() - 20)) << i;
    EXPECT_TRUE(logged_in_order({"console> account create Bob ********", "console> account set gmlevel Bob 2",
                                 "console> account set addon Bob 1"}));
    EXPECT_TRUE(wait_until([&] {
        return status().notice == Notice{"Compte Bob créé.", NoticePage::Accounts, NoticeKind::Done};
    }));

    // A name already taken: the server would refuse the creation, and the level
    // and expansion lines after it would change the account that holds it.
    send(Command{Command::CreateAccount{"bOB", "autre!pw", 0}});
    ASSERT_TRUE(wait_until([&] {
        return status().notice == Notice{"Le compte bOB existe déjà : choisissez un autre identifiant.",
                                         NoticePage::Accounts, NoticeKind::Refused};
    }));
    EXPECT_EQ(cell("SELECT gmlevel FROM tbcrealmd.account WHERE username='BOB'"), "2");
    EXPECT_EQ(test::read_standin_console_times(test::mangosd_exe(root())).size(), 3u) << "nothing was sent";

    send(Command{Command::SetAccountPassword{"Bob", "n0uveau!"}});
    ASSERT_TRUE(wait_until([&] {
        return status().notice == Notice{"Mot de passe du compte Bob changé.", NoticePage::Accounts, NoticeKind::Done};
    }));
    send(Command{Command::SetAccountGmLevel{"Bob", 1}});
    ASSERT_TRUE(wait_until([&] {
        const auto list = status().account_list;
        return std::ranges::any_of(list, [](const AccountRow& a) { return a.username == "BOB" && a.gm_level == 1; });
    }));
    EXPECT_TRUE(wait_until([&] {
        return status().notice == Notice{"Niveau GM 1 appliqué au compte Bob.", NoticePage::Accounts, NoticeKind::Done};
    }));
    send(Command{Command::SetAccountGmLevel{"Nobody", 1}});
    EXPECT_TRUE(wait_until([&] {
        return status().notice == Notice{"Le compte Nobody n'existe pas.", NoticePage::Accounts, NoticeKind::Refused};
    }));
    EXPECT_NE(test::read_standin_console(test::mangosd_exe(root())).find("account set password Bob n0uveau! n0uveau!"),
              std::string::npos);

    // While the world server runs, a deletion goes through its console too.
    send(Command{Command::DeleteAccount{"Bob"}});
    ASSERT_TRUE(wait_until([&] {
        const auto list = status().account_list;
        return std::ranges::none_of(list, [](const AccountRow& a) { return a.username == "BOB"; });
    }));
    EXPECT_TRUE(logged_in_order({"console> account delete Bob", "compte Bob : suppression demandée au serveur"}));
    EXPECT_TRUE(wait_until([&] {
        return status().notice == Notice{"Compte supprimé : Bob", NoticePage::Accounts, NoticeKind::Done};
    }));
    // A name nobody holds is said so, and nothing goes to the console; asked
    // on the command line, the log says it under its switches.
    send(Command{Command::DeleteAccount{"NOBODY"}, "--do accdel NOBODY"});
    ASSERT_TRUE(wait_until([&] {
        return status().notice == Notice{"Le compte NOBODY n'existe pas.", NoticePage::Accounts, NoticeKind::Refused};
    }));
    EXPECT_TRUE(logged_in_order({"ligne de commande « --do accdel NOBODY » : Le compte NOBODY n'existe pas."}));
    EXPECT_EQ(test::read_standin_console(test::mangosd_exe(root())).find("account delete NOBODY"), std::string::npos);
    EXPECT_TRUE(status().command_line_failed);
    const std::string launcher_log = read_file(root() / "Logs/launcher.log");
    EXPECT_EQ(launcher_log.find("s3cret"), std::string::npos);
    EXPECT_EQ(launcher_log.find("n0uveau"), std::string::npos);
}

// The world server writes a GM level later than the console line: the table
// shows the level once the database holds it, not the level before.
TEST_F(Commands, AGmLevelChangeShowsOnceTheDatabaseHoldsIt) {
    test::write_standin_control(test::mangosd_exe(root()), {{"account_delay_ms", 600}});
    start_ready();
    sql("INSERT INTO tbcrealmd.account (id, username, gmlevel, v, s) VALUES (12, 'ZOE', 2, '0', '0')");
    send(Command{Command::RefreshAccounts{}});
    const auto level_shown = [&](std::uint8_t level) {
        const auto list = status().account_list;
        return std::ranges::any_of(list,
                                   [&](const AccountRow& a) { return a.username == "ZOE" && a.gm_level == level; });
    };
    ASSERT_TRUE(wait_until([&] { return level_shown(2); }));

    send(Command{Command::SetAccountGmLevel{"ZOE", 0}});
    ASSERT_TRUE(wait_until([&] { return cell("SELECT gmlevel FROM tbcrealmd.account WHERE id=12") == "0"; }));
    EXPECT_TRUE(wait_until([&] { return level_shown(0); }, 2s)) << "the table still shows the old level";
}

// The bot module makes its characters while the world runs, and another
// program may add an account: both show without a click on "Actualiser".
TEST_F(Commands, WhatIsMadeWhileTheServerRunsShowsWithoutARefresh) {
    auto limits = test::test_limits();
    limits.account_list_period = 300ms;
    start_ready(limits);
    ASSERT_TRUE(wait_until([&] { return status().accounts_read; }));
    sql("INSERT INTO tbcrealmd.account (id, username, v, s) VALUES (20, 'RNDBOT7', '0', '0'), (21, 'ZOE', '0', '0')");
    sql("INSERT INTO tbccharacters.characters (guid, account, name) VALUES (801, 20, 'Bota'), (802, 20, 'Botb')");
    EXPECT_TRUE(wait_until([&] {
        const auto s = status();
        return s.random_bot_characters == 2u &&
               std::ranges::any_of(s.account_list, [](const AccountRow& a) { return a.username == "ZOE"; });
    }));
}

TEST_F(Commands, DeletionsWithoutServicesStartMariadbForTheOperationOnly) {
    start_ready();
    sql("INSERT INTO tbcrealmd.account (id, username, v, s) VALUES (10, 'XAVIER', '0', '0'), (11, 'RNDBOT1', '0', '0')");
    sql("INSERT INTO tbccharacters.characters (guid, account, name) VALUES (701, 10, 'Xa'), (702, 10, 'Xb'), "
        "(703, 10, 'Xc'), (704, 11, 'Bota')");
    send(Command{Command::StopServer{}});
    ASSERT_TRUE(message_is("Services arrêtés."));
    ASSERT_TRUE(services_down());

    send(Command{Command::DeleteAccount{"Xavier"}});
    ASSERT_TRUE(wait_until(
        [&] { return status().notice && status().notice->text == "Compte supprimé : Xavier (3 personnages)"; }, 60s));
    EXPECT_TRUE(logged_in_order(
        {"MariaDB démarrée temporairement", "compte Xavier supprimé (3 personnages)", "MariaDB temporaire arrêtée"}));
    send(Command{Command::DeleteAccount{"Nobody"}, "--do accdel Nobody"});
    ASSERT_TRUE(wait_until(
        [&] {
            return test::count_lines_with(log(),
                                          "ligne de commande « --do accdel Nobody » : Suppression impossible : compte "
                                          "Nobody introuvable") == 1;
        },
        60s));

    send(Command{Command::DeleteRandomBots{}});
    ASSERT_TRUE(
        wait_until([&] { return status().notice && status().notice->text == "1 personnage bot supprimé."; }, 60s));
    EXPECT_TRUE(logged_in_order({"compte Xavier supprimé", "MariaDB démarrée temporairement",
                                 "1 personnage bot supprimé", "MariaDB temporaire arrêtée"}));
    EXPECT_TRUE(services_down());
    EXPECT_EQ(status().phase, Phase::Installed);
}

}  // namespace
}  // namespace qro::orchestrator
