// The Play road end to end, in process: the orchestrator thread against a real
// MariaDB and the stand-in servers, extractors, game client and wine.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "backup/backup.h"
#include "database/connection.h"
#include "database/mariadb.h"
#include "orchestrator/main_loop.h"
#include "orchestrator/services_fixture.h"
#include "paths/paths.h"
#include "platform/net.h"
#include "platform/utf8.h"
#include "support/interruption.h"
#include "support/zip_fixture.h"
#include "util/zip_reader.h"

namespace qro::orchestrator {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::wait_until;
using test::write_file;

using PlayRoad = test::ServicesTest;
using test::count_lines_with;
using test::kill_all;
using test::kPorts;

BackupManifest old_manifest(std::string created, std::string label) {
    BackupManifest manifest;
    manifest.created = std::move(created);
    manifest.label = std::move(label);
    return manifest;
}

void write_old_backup(const fs::path& root, const std::string& stamp, const BackupManifest& manifest) {
    fs::create_directories(backup::backups_dir(root));
    test::write_test_zip(backup::backups_dir(root) / ("sauvegarde-" + stamp + ".zip"),
                         {{std::string(backup::kManifestEntry), backup::write_backup_manifest(manifest)}});
}

TEST_F(PlayRoad, FirstPlayInstallsStartsLaunchesThenBacksUpAtGameExitAndStops) {
    settings_.auto_backup = true;
    settings_.auto_backup_keep = 2;
    const std::string automatic(backup::kGameExitLabel);
    write_old_backup(root(), "20200101-000000", old_manifest("2020-01-01 00:00:00", automatic));
    write_old_backup(root(), "20200102-000000", old_manifest("2020-01-02 00:00:00", automatic));
    write_old_backup(root(), "20200103-000000", old_manifest("2020-01-03 00:00:00", automatic));
    write_old_backup(root(), "20190101-000000", old_manifest("2019-01-01 00:00:00", "manuelle"));
    start();
    EXPECT_TRUE(reaches(Phase::Installed));
    // The list comes last in the first pass, after the line start() waits for.
    EXPECT_TRUE(wait_until([&] { return status().backup_list.size() == 4u; }));

    // What the explorer showed before the start is read again after it.
    handle_->status.with_lock([](SharedStatus& st) { st.table_list = {"tbccharacters", {"gone"}}; });
    send(Command{Command::Play{}});
    ASSERT_TRUE(reaches(Phase::GameRunning, 240s));
    auto s = status();
    EXPECT_EQ(s.explorer_revision, 1u);
    EXPECT_EQ(s.table_list, TableList{});
    EXPECT_EQ(s.message, "Le jeu est lancé. Le serveur reste actif tant que cette fenêtre est ouverte.");
    EXPECT_EQ(s.progress, 1.0f);
    EXPECT_TRUE(s.db_ok && s.auth_ok && s.world_ok);
    EXPECT_TRUE(logged_in_order({
        "vérification : composants OK, client 2.4.3.8606 (" + client_dir().string() + "), MPQ manquants : 0",
        "première initialisation du datadir MariaDB",
        "MariaDB opérationnelle sur 127.0.0.1:3317",
        "import : ",
        "bases importées : tbcrealmd, tbccharacters, tbcmangos, tbclogs",
        "[ad] Extraction des DBC et des cartes",
        "données du client extraites",
        "realmd opérationnel sur 127.0.0.1:3726",
        "[mangosd] CMaNGOS stand-in: chargement du monde",
        "monde opérationnel sur 127.0.0.1:8087",
        "jeu lancé",
    }));
    // The reader may raise the ready flag just before it hands over that line.
    EXPECT_TRUE(wait_until([&] { return count_lines_with(log(), "[mangosd] World initialized") == 1; }));
    EXPECT_EQ(count_lines_with(log(), "(déjà en service"), 0u);
    EXPECT_TRUE(std::holds_alternative<MmapsState::Present>(s.mmaps_state.value));

    // The realm row, the four configuration files and the client's files.
    auto conn = database::connect_root(db_.context());
    ASSERT_TRUE(conn) << conn.error();
    auto realm = conn->query("SELECT name, address, port, realmbuilds FROM tbcrealmd.realmlist WHERE id=1");
    ASSERT_TRUE(realm) << realm.error().text;
    ASSERT_EQ(realm->rows.size(), 1u);
    EXPECT_EQ(realm->rows[0],
              (std::vector<std::optional<std::string>>{"Quillmere Orvane", "127.0.0.1", "8087", "8606"}));
    const fs::path config = paths::resolve_config_dir(root());
    EXPECT_NE(
        read_file(config / "realmd.conf").find("LoginDatabaseInfo = \"127.0.0.1;3317;mangos;app-Pw-42;tbcrealmd\""),
        std::string::npos);
    EXPECT_NE(
        read_file(config / "mangosd.conf").find("WorldDatabaseInfo = \"127.0.0.1;3317;mangos;app-Pw-42;tbcmangos\""),
        std::string::npos);
    for (const char* name : {"aiplayerbot.conf", "ahbot.conf"})
        EXPECT_EQ(read_file(config / name).find("fichier de test"), std::string::npos) << name << " not generated";
    const std::string wtf = read_file(client_dir() / "WTF/Config.wtf");
    for (const char* line : {"SET realmList \"127.0.0.1:3726\"\r\n", "SET realmName \"Quillmere Orvane\"\r\n",
                             "SET locale \"frFR\"\r\n", "SET gxWindow \"1\"\r\n"})
        EXPECT_NE(wtf.find(line), std::string::npos) << line << " in\n" << wtf;
    EXPECT_EQ(read_file(client_dir() / "realmlist.wtf"), "set realmlist 127.0.0.1:3726\r\nset patchlist 127.0.0.1\r\n");
    EXPECT_EQ(read_file(client_dir() / "realmlist.wtf.orig"), "set realmlist logon.example.org\r\n");
    EXPECT_TRUE(wait_until([&] { return test::read_standin_calls(game()).size() == 1; })) << "WoW.exe through wine";

    // The player closes the game: Ready, a new automatic backup, the rotation.
#ifdef _WIN32
    // Started directly, ended as the system's tools end a program.
    kill_all(test::running_pids_of(game()), SIGTERM);
    const std::string game_end = "jeu terminé (code 1)";
#else
    kill_all(test::running_pids_of(wine()), SIGTERM);
    const std::string game_end = "jeu terminé (signal SIGTERM)";
#endif
    ASSERT_TRUE(wait_until([&] { return count_lines_with(log(), "rotation des sauvegardes") > 0; }, 60s))
        << "no rotation";
    ASSERT_TRUE(wait_until([&] { return status().message == "Serveur opérationnel. Vous pouvez jouer."; }));
    s = status();
    EXPECT_EQ(s.phase, Phase::Ready);
    EXPECT_TRUE(logged_in_order({game_end, "sauvegarde créée : " + backup::backups_dir(root()).string(),
                                 "rotation des sauvegardes automatiques : 2 supprimées, 2 conservées"}));
    ASSERT_EQ(s.backup_list.size(), 3u);
    EXPECT_EQ(s.backup_list[0].manifest.label, automatic);
    EXPECT_NE(s.backup_list[0].manifest.created, "2020-01-03 00:00:00");
    EXPECT_EQ(s.backup_list[1].manifest.created, "2020-01-03 00:00:00");
    EXPECT_EQ(s.backup_list[2].manifest.label, "manuelle");
    EXPECT_FALSE(s.notice.has_value());
    EXPECT_TRUE(services_up()) << "the services stay up after the game";

    send(Command{Command::StopServer{}});
    ASSERT_TRUE(reaches(Phase::Installed));
    EXPECT_EQ(status().message, "Services arrêtés.");
    // The world server's last line comes before what follows its end.
    EXPECT_TRUE(logged_in_order(
        {"[mangosd] Halting process...", "mangosd arrêté proprement", "realmd arrêté", "MariaDB arrêtée"}));
    EXPECT_TRUE(services_down());
    auto after = status();
    EXPECT_FALSE(after.db_ok || after.auth_ok || after.world_ok);

    // The exit after a stop stops nothing more and verifies nothing again.
    const std::size_t verifications = count_lines_with(log(), "vérification : ");
    send(Command{Command::Quit{}});
    EXPECT_TRUE(wait_for_orchestrator_end(*handle_, test::scaled(60s)));
    EXPECT_EQ(count_lines_with(log(), "vérification : "), verifications);
    handle_.reset();
}

#ifndef _WIN32  // a launcher killed part-way runs in a forked child
// The launcher killed while the game runs leaves MariaDB and the login server
// up (the world server ends with its console). The next start knows them as
// this installation's from its own pid files and their program, stops them
// cleanly, and plays; its exit then leaves nothing running.
TEST_F(PlayRoad, ServersLeftByAKilledLauncherAreStoppedAtTheNextStartWhichPlays) {
    prepare_with_databases();
    const int ended = test::run_in_child([&] {
        auto killed = start_orchestrator(root(), settings_, {1920, 1080}, test::test_limits());
        (void)killed.command_sender.send(Command{Command::Play{}});
        if (!wait_until([&] { return killed.status.snapshot_status().phase == Phase::GameRunning; }, 240s)) return 1;
        ::kill(::getpid(), SIGKILL);
        return 2;
    });
    ASSERT_EQ(ended, -SIGKILL) << "the launcher did not reach the game";
    ASSERT_TRUE(platform::probe_local_port(MARIADB_TCP_PORT) && platform::probe_local_port(LOGIN_SERVER_PORT))
        << "the killed launcher's servers are still up";
    const auto left_realmd = test::running_pids_of(test::realmd_exe(root()));
    ASSERT_EQ(left_realmd.size(), 1u);
    // Not this installation's, though of the same name: never touched.
    const fs::path other_realmd = bin_ / "autre" / "realmd.exe";
    test::install_standin(other_realmd);
    test::write_standin_control(other_realmd, {{"fault", "never_listen"}});
    platform::SpawnRequest launch;
    launch.program = other_realmd;
    auto other = platform::spawn(launch);
    ASSERT_TRUE(other) << other.error();
    struct EndedWithTheTest {
        platform::Child& child;
        ~EndedWithTheTest() {
            (void)child.kill();  // the wait below reaps it
            (void)child.wait();
        }
    } other_ends{*other};

    start();
    ASSERT_TRUE(reaches(Phase::Installed));
    EXPECT_TRUE(logged_in_order({
        "exécution précédente du launcher interrompue : realmd encore en service (pid " +
            std::to_string(left_realmd[0]) + "), arrêt",
        "realmd arrêté",
        "exécution précédente du launcher interrompue : MariaDB encore en service (pid ",
        "MariaDB arrêtée",
        "vérification : ",
    }));
    EXPECT_EQ(count_lines_with(log(), "MariaDB déjà en service"), 0u) << "stopped, not adopted";
    EXPECT_TRUE(test::running_pids_of(test::realmd_exe(root())).empty());
    EXPECT_TRUE(test::server_pids_of_root(root()).empty());

    send(Command{Command::Play{}});
    ASSERT_TRUE(reaches(Phase::GameRunning));
    send(Command{Command::Quit{}});
    EXPECT_TRUE(wait_for_orchestrator_end(*handle_, test::scaled(200s)));
    handle_.reset();
    EXPECT_TRUE(services_down());
    EXPECT_FALSE(other->try_wait()) << "the other installation's server still runs";
}
#endif

TEST_F(PlayRoad, LoginServerKilledWhileReadyStopsEverything) {
    prepare_installed();
    start();
    send(Command{Command::StartServer{}});
    ASSERT_TRUE(reaches(Phase::Ready));
    EXPECT_EQ(status().message, "Serveur opérationnel. Vous pouvez jouer.");
    EXPECT_EQ(count_lines_with(log(), "bases importées"), 1u);
    EXPECT_EQ(count_lines_with(log(), "données du client extraites"), 0u) << "nothing to extract";

    kill_all(test::running_pids_of(test::realmd_exe(root())), SIGKILL);
    ASSERT_TRUE(reaches(Phase::InError, 30s));
    EXPECT_EQ(status().last_error, "Service interrompu : serveur d'authentification ne répond plus");
    EXPECT_TRUE(services_down());
    EXPECT_TRUE(logged_in_order({"ERREUR service interrompu : serveur d'authentification ne répond plus",
                                 "mangosd arrêté", "realmd arrêté", "MariaDB arrêtée"}));
}

#ifndef _WIN32  // a server is frozen with SIGSTOP
// A statement of a tick is under way when the server stops answering (SIGSTOP):
// it fails at its limit, and the stop goes through within its own.
TEST_F(PlayRoad, AStuckDatabaseHoldsNeitherTheProbesNorTheStop) {
    prepare_with_databases();
    OrchestratorLimits limits = test::test_limits();
    limits.database_io = test::scaled(1s);
    limits.mariadb_stop = test::scaled(5s);
    start(limits);
    send(Command{Command::StartServer{}});
    ASSERT_TRUE(reaches(Phase::Ready));

    // The tick's count of online characters waits on a table lock.
    const auto ctx = db_.context();
    auto locker = database::Connection::open(database::build_connection_opts(ctx, true));
    auto watcher = database::Connection::open(database::build_connection_opts(ctx, true));
    ASSERT_TRUE(locker && watcher);
    ASSERT_TRUE(locker->execute("LOCK TABLES tbccharacters.characters WRITE"));
    ASSERT_TRUE(wait_until([&] {
        auto waiting = watcher->query_count(
            "SELECT COUNT(*) FROM information_schema.processlist WHERE state LIKE 'Waiting for table%'");
        return waiting && waiting->value_or(0) > 0;
    }));
    const auto servers = test::server_pids_of_root(root());
    ASSERT_FALSE(servers.empty());
    for (int pid : servers) ::kill(pid, SIGSTOP);
    struct Resumed {
        const std::vector<int>& pids;
        ~Resumed() {
            for (int pid : pids) ::kill(pid, SIGCONT);
        }
    } resumed{servers};

    send(Command{Command::StopServer{}});
    EXPECT_TRUE(wait_until(
        [&] {
            const auto s = status();
            return (s.phase == Phase::Installed || s.phase == Phase::InError) && !s.db_ok && !s.auth_ok && !s.world_ok;
        },
        30s));
    EXPECT_TRUE(logged_in_order({"mangosd arrêté", "realmd arrêté", "MariaDB : "}));
    EXPECT_TRUE(test::running_pids_of(test::realmd_exe(root())).empty());
    EXPECT_TRUE(test::running_pids_of(test::mangosd_exe(root())).empty());
}
#endif

// Another program locks the characters table while the services start: the
// start ends as soon as the world is up, the account list gives up at its one
// limit, and a close asked while it waits ends at once.
TEST_F(PlayRoad, ATableLockedByAnotherProgramHoldsNeitherTheStartNorTheClose) {
    prepare_with_databases();
    // The world loads long enough for the lock to come first.
    test::write_standin_control(test::mangosd_exe(root()), {{"loading_delay_ms", 1500}});
    const OrchestratorLimits limits = test::test_limits();  // the program's read limit
    start(limits);
    send(Command{Command::StartServer{}});
    const auto ctx = db_.context();
    std::optional<database::Connection> locker;
    ASSERT_TRUE(wait_until(
        [&] {
            auto conn = database::Connection::open(database::build_connection_opts(ctx, true));
            if (conn) locker = std::move(*conn);
            return locker.has_value();
        },
        60s));
    auto watcher = database::Connection::open(database::build_connection_opts(ctx, true));
    ASSERT_TRUE(watcher);
    ASSERT_TRUE(locker->execute("LOCK TABLES tbccharacters.characters WRITE"));
    ASSERT_EQ(count_lines_with(log(), "monde opérationnel"), 0u) << "the lock came after the world";

    using Clock = std::chrono::steady_clock;
    ASSERT_TRUE(wait_until([&] { return count_lines_with(log(), "monde opérationnel") == 1; }, 60s));
    const auto world_up = Clock::now();
    ASSERT_TRUE(reaches(Phase::Ready, 30s));
    const auto ready = Clock::now();
    ASSERT_TRUE(wait_until([&] { return count_lines_with(log(), "comptes : ") == 1; }, 30s));
    const auto gave_up = Clock::now();
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    std::printf("beside a held lock: ready %.1f s after the world, accounts given up %.1f s after\n",
                seconds(ready - world_up), seconds(gave_up - ready));
    EXPECT_LT(ready - world_up, test::scaled(2s));
    EXPECT_LT(gave_up - ready, limits.status_read + test::scaled(2s)) << "one limit, once";
    EXPECT_TRUE(logged_in_order({"comptes : pas de réponse de la base de données dans le délai (5 s)"}));

    // A read waits on the lock again (the list or the characters online): the close cuts it.
    send(Command{Command::RefreshAccounts{}});
    ASSERT_TRUE(wait_until([&] {
        auto waiting = watcher->query_count(
            "SELECT COUNT(*) FROM information_schema.processlist WHERE state LIKE 'Waiting for table%'");
        return waiting && waiting->value_or(0) > 0;
    }));
    const auto asked = Clock::now();
    send(Command{Command::StopServer{true}});
    send(Command{Command::Quit{}});
    ASSERT_TRUE(wait_for_orchestrator_end(*handle_, 60s));
    std::printf("close beside a held lock: %.1f s\n", seconds(Clock::now() - asked));
    EXPECT_LT(Clock::now() - asked, test::scaled(4s));
    EXPECT_EQ(count_lines_with(log(), "comptes : "), 1u) << "a read a close cut says nothing";
    EXPECT_TRUE(services_down());
}

// The reads that fill the status (the account list once the services are up,
// the characters online) wait on a table another program keeps locked: they run
// beside the commands, so JOUER launches the game at once, and no second count
// is started while the first still waits.
TEST_F(PlayRoad, ACountWaitingOnALockDelaysNoCommand) {
    prepare_with_databases();
    start();
    send(Command{Command::StartServer{}});
    ASSERT_TRUE(reaches(Phase::Ready));
    const auto ctx = db_.context();
    auto locker = database::Connection::open(database::build_connection_opts(ctx, true));
    auto watcher = database::Connection::open(database::build_connection_opts(ctx, true));
    ASSERT_TRUE(locker && watcher);
    ASSERT_TRUE(locker->execute("LOCK TABLES tbccharacters.characters WRITE"));
    const auto waiting = [&] {
        auto count = watcher->query_count(
            "SELECT COUNT(*) FROM information_schema.processlist WHERE state LIKE 'Waiting for table%'");
        return count ? count->value_or(0) : 0;
    };
    ASSERT_TRUE(wait_until([&] { return waiting() > 0; }));

    using Clock = std::chrono::steady_clock;
    const auto asked = Clock::now();
    send(Command{Command::Play{}});
    ASSERT_TRUE(reaches(Phase::GameRunning, 30s));
    const auto took = Clock::now() - asked;
    std::printf("JOUER beside a held lock: game launched after %.2f s\n", std::chrono::duration<double>(took).count());
    EXPECT_LT(took, test::scaled(2s));
    const auto counts_waiting = [&] {
        auto count = watcher->query_count(
            "SELECT COUNT(*) FROM information_schema.processlist WHERE state LIKE 'Waiting for table%' AND info LIKE "
            "'%online=1%'");
        return count ? count->value_or(0) : 0;
    };
    EXPECT_TRUE(test::holds_for([&] { return counts_waiting() <= 1; }, 3s)) << "one count at a time";
    ASSERT_TRUE(locker->execute("UNLOCK TABLES"));
}

TEST_F(PlayRoad, MariadbAlreadyAnsweringIsUsedAndLeftRunning) {
    prepare_with_databases();
    const auto ctx = db_.context();
    ASSERT_TRUE(database::write_my_ini(ctx));
    auto started = database::start_mariadb(ctx, 60s, 100ms);
    ASSERT_TRUE(started && started->started);
    start();
    EXPECT_TRUE(logged_in_order({"MariaDB déjà en service : utilisée telle quelle (non gérée par ce launcher)"}));
    EXPECT_TRUE(status().db_ok);

    // A first PlayerBots start announces its equipment cache while the world loads.
    test::write_standin_control(test::mangosd_exe(root()), {{"equipment_cache", true}, {"loading_delay_ms", 1500}});
    send(Command{Command::StartServer{}});
    EXPECT_TRUE(wait_until(
        [&] {
            const auto s = status();
            return s.phase == Phase::StartingWorld && s.progress == 0.75f &&
                   s.message ==
                       "Première initialisation des PlayerBots : construction du cache d'équipement des bots "
                       "(une seule fois, plusieurs dizaines de minutes). Ne fermez pas le launcher…";
        },
        60s));
    ASSERT_TRUE(reaches(Phase::Ready));
    EXPECT_TRUE(
        logged_in_order({"MariaDB opérationnelle sur 127.0.0.1:3317 (déjà en service, non gérée par ce launcher)",
                         "[mangosd] PlayerBots: Building equipment cache...", "monde opérationnel"}));

    send(Command{Command::StopServer{}});
    ASSERT_TRUE(reaches(Phase::Installed));
    EXPECT_TRUE(logged_in_order({"MariaDB laissée en service (non démarrée par ce launcher)"}));
    EXPECT_EQ(count_lines_with(log(), "MariaDB arrêtée"), 0u);
    EXPECT_TRUE(database::probe_mariadb(ctx)) << "a server the launcher did not start keeps running";
}

TEST_F(PlayRoad, WorldServerEndingWhileLoadingIsReportedWithItsExitCode) {
    prepare_with_databases();
    // The end falls inside a readiness slice, not at its start.
    test::write_standin_control(test::mangosd_exe(root()),
                                {{"fault", "exit_while_loading"}, {"exit_code", 1}, {"exit_delay_ms", 100}});
    start();
    send(Command{Command::Play{}});
    ASSERT_TRUE(reaches(Phase::InError));
    // The whole line, with the data folder the server looked in, twice.
    // As mangosd.conf names it, in the generic form on Windows too.
    const std::string data = (root() / "Server" / "Data").generic_string();
    const std::string error =
        "chargement du monde : mangosd s'est arrêté pendant le chargement (code 1), voir " +
        platform::shown_path_text("Logs/server/mangosd.console.log") + " : Correct *.map files not found in path '" +
        data + "/maps' or *.vmtree/*.vmtile files in '" + data +
        "/vmaps'. Please place *.map and vmap files in appropriate directories or correct the DataDir value in the "
        "mangosd.conf file.";
    // Shown as a sentence; the log keeps the step as it is named.
    EXPECT_EQ(status().last_error, "C" + error.substr(1));
    EXPECT_TRUE(services_down());
    EXPECT_TRUE(logged_in_order({"ERREUR " + error, "realmd arrêté", "MariaDB arrêtée"}));
    EXPECT_EQ(count_lines_with(log(), "mangosd arrêté"), 0u) << "an ended server is not stopped again";
    EXPECT_TRUE(test::read_standin_calls(wine()).empty()) << "no game after a failed start";
}

// A world server that cannot reach its database prints the connection text,
// password included: the failure says why without it, and neither the log nor
// the diagnostic archive made after holds it.
TEST_F(PlayRoad, AWorldServerThatCannotConnectShowsNoPassword) {
    prepare_with_databases();
    test::write_standin_control(test::mangosd_exe(root()), {{"fault", "database_unreachable"}});
    start();
    send(Command{Command::Play{}});
    ASSERT_TRUE(reaches(Phase::InError));
    const std::string password = test::test_credentials().password;
    EXPECT_EQ(status().last_error,
              "Chargement du monde : mangosd s'est arrêté pendant le chargement (code 1), voir " +
                  platform::shown_path_text("Logs/server/mangosd.console.log") +
                  " : Could not connect to MySQL database at 127.0.0.1: Can't connect to server on '127.0.0.1' (111) "
                  "Cannot connect to world database 127.0.0.1;3317;mangos;<masqué>;tbcmangos");
    EXPECT_NE(read_file(root() / "Logs" / "server" / "Server.log").find(password), std::string::npos)
        << "the server's own log holds it";

    send(Command{Command::ExportDiagnostic{}});
    ASSERT_TRUE(logged_in_order({"ERREUR chargement du monde", "diagnostic exporté : "}));
    const auto s = status();
    EXPECT_EQ(s.message.find(password), std::string::npos);
    for (const auto& line : log()) EXPECT_EQ(line.find(password), std::string::npos) << line;
    EXPECT_EQ(read_file(root() / "Logs" / "launcher.log").find(password), std::string::npos);
    std::optional<fs::path> archive;
    for (const auto& entry : fs::directory_iterator(root() / "UserData"))
        if (entry.path().filename().string().starts_with("diagnostic-")) archive = entry.path();
    ASSERT_TRUE(archive);
    auto zip = util::ZipReader::open(*archive);
    ASSERT_TRUE(zip) << zip.error().text;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < zip->entries().size(); ++i) {
        names.push_back(zip->entries()[i].name);
        EXPECT_EQ(zip->read(i)->find(password), std::string::npos) << zip->entries()[i].name;
    }
    for (const char* name : {"launcher.log", "mangosd.console.log", "Server.log", "mangosd.conf"})
        EXPECT_NE(std::ranges::find(names, name), names.end()) << name;
}

// The first start extracts the client data, then the login server ends at
// once: the home page shows the movement maps that start made, and the failure
// says why the server ended, as it wrote on its standard error.
TEST_F(PlayRoad, AStartFailingAfterTheExtractionShowsTheMapsItMadeAndTheLoginServersReason) {
    test::copy_initialized_datadir(root());
    test::write_standin_control(test::realmd_exe(root()), {{"fault", "exit_before_listening"}, {"exit_code", 1}});
    start();
    // The first pass's verification, which may come after its first log line.
    EXPECT_TRUE(wait_until([&] { return std::holds_alternative<MmapsState::Missing>(status().mmaps_state.value); }));
    send(Command{Command::Play{}});
    ASSERT_TRUE(reaches(Phase::InError));
    const auto s = status();
    EXPECT_EQ(s.last_error,
              "Démarrage realmd : realmd s'est arrêté (code 1), voir " +
                  platform::shown_path_text("Logs/server/realmd.stderr.log") +
                  " : The table `realmd_db_version` in your [REALMD] database indicates that this database is out of "
                  "date! [A] You have: --> `s2440_01_realmd.sql` [B] You need: --> `s2459_01_realmd.sql`");
    EXPECT_TRUE(logged_in_order({"données du client extraites", "ERREUR démarrage realmd : "}));
    EXPECT_TRUE(std::holds_alternative<MmapsState::Present>(s.mmaps_state.value));
    EXPECT_TRUE(services_down());
}

TEST_F(PlayRoad, FailedGameLaunchKeepsTheServicesAndAnotherPlayWorks) {
    prepare_with_databases();
    start();
    send(Command{Command::StartServer{}});
    ASSERT_TRUE(reaches(Phase::Ready));

    // A client missing an archive: the launch fails, the services stay.
    const fs::path archive = client_dir() / "Data/common.MPQ";
    fs::rename(archive, archive.string() + ".moved");
    send(Command{Command::Play{}});
    ASSERT_TRUE(reaches(Phase::InError));
    EXPECT_EQ(status().last_error, "Client : client non valide dans " + platform::shown_path(client_dir()) +
                                       " (attendu 2.4.3.8606, archives Data et " +
                                       platform::shown_path_text("Data/frFR") + ")");
    // A quick verification does not call an installation with running services idle.
    send(Command{Command::ApplySettings{settings_, settings_}});
    send(Command{Command::LogLine{"après l'enregistrement"}});
    ASSERT_TRUE(wait_until([&] { return count_lines_with(log(), "après l'enregistrement") == 1; }));
    EXPECT_EQ(count_lines_with(log(), "MPQ manquants : 1"), 1u) << "the save's verification ran";
    // Ticks in InError fail nothing (ten of them).
    const auto ten_ticks = 10 * test::test_limits().command_wait;
    EXPECT_TRUE(test::holds_for([&] { return status().phase == Phase::InError; }, ten_ticks));
    EXPECT_TRUE(services_up());

    // Fixed client, Play again: the running services are used as they are.
    fs::rename(archive.string() + ".moved", archive);
    send(Command{Command::Play{}});
    ASSERT_TRUE(reaches(Phase::GameRunning));
    EXPECT_EQ(count_lines_with(log(), "MariaDB opérationnelle"), 1u);
    EXPECT_EQ(count_lines_with(log(), "realmd opérationnel"), 1u);

    // StartServer queued behind the game keeps it watched.
    send(Command{Command::StartServer{}});
    send(Command{Command::RefreshBackups{}});
    EXPECT_TRUE(test::holds_for([&] { return status().phase == Phase::GameRunning; }, ten_ticks));
    kill_all(game_pids(), SIGTERM);
    ASSERT_TRUE(wait_until([&] { return count_lines_with(log(), "jeu terminé") == 1; }, 30s));
    // The line comes before the status says so.
    EXPECT_TRUE(reaches(Phase::Ready));
    EXPECT_TRUE(status().backup_list.empty()) << "automatic backup off";

    // A failed launch, then the login server dies while nothing is watched:
    // the next Play starts again, and the MariaDB it started stays its own.
    fs::rename(archive, archive.string() + ".moved");
    send(Command{Command::Play{}});
    ASSERT_TRUE(reaches(Phase::InError));
    kill_all(test::running_pids_of(test::realmd_exe(root())), SIGKILL);
    ASSERT_TRUE(wait_until([&] { return !platform::probe_local_port(LOGIN_SERVER_PORT); }));
    fs::rename(archive.string() + ".moved", archive);
    send(Command{Command::Play{}});
    ASSERT_TRUE(reaches(Phase::GameRunning));
    const auto lines = log();
    EXPECT_EQ(count_lines_with(lines, "MariaDB opérationnelle sur 127.0.0.1:3317"), 2u);
    EXPECT_EQ(count_lines_with(lines, "(déjà en service"), 0u);
    EXPECT_EQ(count_lines_with(lines, "realmd opérationnel"), 2u);

    send(Command{Command::StopServer{}});
    ASSERT_TRUE(reaches(Phase::Installed));
    EXPECT_TRUE(logged_in_order({"le jeu est encore ouvert : les services s'arrêtent, le client sera déconnecté",
                                 "mangosd arrêté proprement", "realmd arrêté", "MariaDB arrêtée"}));
    EXPECT_TRUE(services_down());
    const auto game = game_pids();
    EXPECT_FALSE(game.empty()) << "the game is let go, not ended";
    kill_all(game, SIGTERM);
#ifndef _WIN32  // a zombie is a Linux process's state, seen in /proc
    // Let go, it is still reaped when it ends: no zombie stays until the launcher's exit.
    for (const auto pid : game)
        EXPECT_TRUE(wait_until([&] { return !fs::exists("/proc/" + std::to_string(pid)); }, 10s)) << pid;
#endif
}

}  // namespace
}  // namespace qro::orchestrator
