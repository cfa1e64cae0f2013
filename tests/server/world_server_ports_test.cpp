#include "server/world_server.h"

#include <algorithm>
#include <chrono>
#include <type_traits>

#include <gtest/gtest.h>

#include "credentials/credentials.h"
#include "server/login_server.h"
#include "server/server_fixture.h"
#include "util/local_services.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace qro;
using qro::test::ServerPortsTest;

namespace {

// WorldServer can only be moved; a moved-from holder then reports its console as closed.
static_assert(!std::is_copy_constructible_v<server::WorldServer>, "one holder only");

// The waits these tests give the server: short polls, and a stop pause that is
// still long beside a poll.
constexpr auto kPoll = 50ms;
// stop_world_server waits at least this pause even for a server that ends at once, as the
// elapsed-time check in the stop test requires.
constexpr auto kStopPause = 300ms;

// The same text comes back for a limit that runs out, including a zero limit on an empty holder.
const std::string kTimeout = "le serveur de jeu ne répond pas dans le délai imparti";
// The stand-in's reason, printed last on standard error as the real server does
// (its configuration here names no DataDir: the server's own "./").
const std::string kEndedWhileLoading =
    "mangosd s'est arrêté pendant le chargement (code 1), voir Logs/server/mangosd.console.log : Correct *.map files "
    "not found in path './maps' or *.vmtree/*.vmtile files in './vmaps'. Please place *.map and vmap files in "
    "appropriate directories or correct the DataDir value in the mangosd.conf file.";

class WorldServer : public ServerPortsTest {
protected:
    fs::path exe() const { return test::mangosd_exe(root.path()); }
    fs::path console_log() const { return root / "Logs" / "server" / "mangosd.console.log"; }

    // On a failed start this records a non-fatal failure and returns an empty holder, so the
    // test's later checks still run and fail on it.
    server::WorldServer start(const util::Json& control = util::Json::object()) {
        test::write_standin_control(exe(), control);
        auto started = server::start_world_server(root.path(), sender);
        if (!started) {
            ADD_FAILURE() << started.error();
            return {};
        }
        return std::move(*started).take();
    }

    std::vector<std::string> drain() {
        std::vector<std::string> lines;
        while (auto line = receiver.try_recv()) lines.push_back(*line);
        return lines;
    }

    shared::LineSender sender;
    shared::LineReceiver receiver;

    void SetUp() override {
        ServerPortsTest::SetUp();
        std::tie(sender, receiver) = shared::make_line_channel();
    }
};

// The two output streams are read by separate readers, so their lines interleave in any order;
// sorting makes comparisons ignore that order.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Keeps only lines ended by a line feed: "a\nb" gives {"a"}, and an empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

TEST_F(WorldServer, LoadsTakesConsoleCommandsAndShutsDown) {
    auto started = start({{"equipment_cache", true}, {"loading_delay_ms", 300}});
    ASSERT_TRUE(is_world_server_running(started));
    server::WorldServer world = std::move(started);  // the one holder now
    // Arguments: a 10s limit polled every kPoll; the loading delay of 300 ms lies well inside it.
    ASSERT_TRUE(server::wait_world_server_ready(world, 10s, kPoll, 5s)) << "stand-in should load";
    EXPECT_TRUE(platform::probe_local_port(qro::WORLD_SERVER_PORT));

    auto calls = test::read_standin_calls(exe());
    ASSERT_EQ(calls.size(), 1u);
    const fs::path config = root / "Server" / "Config";
    // The server gets its three configuration files with -c, -a and -p, all from Server/Config.
    EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-c", (config / "mangosd.conf").string(), "-a",
                                                       (config / "ahbot.conf").string(), "-p",
                                                       (config / "aiplayerbot.conf").string()}));
    EXPECT_EQ(fs::path(calls[0].cwd), root / "Server" / "mangos-tbc");
    // The recorded environment must be exactly these three variables, each set to "0".
    EXPECT_EQ(calls[0].env,
              (std::map<std::string, std::string>{
                  {"Anticheat_Antispam_Enable", "0"}, {"Anticheat_Enable", "0"}, {"Anticheat_Warden_Enable", "0"}}));

    // Console: one line per command; a line break inside a command is refused.
    ASSERT_TRUE(server::write_world_console(world, "saveall"));
    // The moved-from holder kept no console, so writing to it fails with this text.
    EXPECT_EQ(server::write_world_console(started, "saveall").error(), "console fermée") << "moved-from holder";
    // Both a line feed and a carriage return are refused, so a command cannot smuggle in a second
    // line such as "server shutdown 0".
    for (const char* injected : {"compte\nserver shutdown 0", "compte\rsaveall"}) {
        auto refused = server::write_world_console(world, injected);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "commande refusée : elle contient un retour à la ligne");
    }
    EXPECT_TRUE(test::wait_until([&] { return test::read_standin_console(exe()) == "saveall\n"; }));
    EXPECT_TRUE(server::is_world_server_running(world));

    // Stop writes "server shutdown 0" to the console and returns true when the server ends by
    // itself within the limit.
    EXPECT_TRUE(server::stop_world_server(world, 10s, kStopPause, kPoll));
    EXPECT_FALSE(server::is_world_server_running(world));
    EXPECT_EQ(test::read_standin_console(exe()), "saveall\nserver shutdown 0\n");
    // After stop the holder's console is closed too.
    EXPECT_EQ(server::write_world_console(world, "saveall").error(), "console fermée");

    // The readers end with the streams; the last line had no line feed.
    const std::vector<std::string> out = {
        "CMaNGOS stand-in: chargement du monde",   "Caractère invalide ici",         std::string(20000, 'x'),
        "PlayerBots: Building equipment cache...", "World initialized in 1 seconds", "Halting process..."};
    const std::vector<std::string> err = {"Chargement des cartes"};
    std::vector<std::string> logged = out, sent;
    logged.insert(logged.end(), err.begin(), err.end());
    for (const auto& l : out) sent.push_back("[mangosd] " + l);
    for (const auto& l : err) sent.push_back("[mangosd!] " + l);
    // The readers may still be writing after stop returns, so the log is awaited until it holds
    // every expected line.
    ASSERT_TRUE(test::wait_until([&] { return lines_of(test::read_file(console_log())).size() == logged.size(); }));
    EXPECT_EQ(sorted(lines_of(test::read_file(console_log()))), sorted(logged));
    EXPECT_EQ(sorted(drain()), sorted(sent));
}

// Ready needs both the flag, set by "World initialized" on either stream, and the port answering;
// each case lacks one of them or ends the process.
TEST_F(WorldServer, ReadyNeedsTheLineAndThePort) {
    struct Case {
        util::Json control;
        std::optional<std::string> error;  // none: ready
        bool flag_set, port_open, running;
    } cases[] = {
        {{{"ready_stream", "stderr"}}, std::nullopt, true, true, true},
        {{{"fault", "never_ready"}}, kTimeout, false, true, true},
        {{{"fault", "never_listen"}}, kTimeout, true, false, true},
        {{{"fault", "exit_while_loading"}, {"exit_code", 1}}, kEndedWhileLoading, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control.dump());
        auto world = start(c.control);
        // Long enough for a loaded machine to start the server and let it end.
        auto ready = server::wait_world_server_ready(world, test::scaled(2s), kPoll, 5s);
        if (c.error) {
            ASSERT_FALSE(ready);
            EXPECT_EQ(ready.error(), *c.error);
        } else {
            EXPECT_TRUE(ready) << ready.error();
        }
        EXPECT_EQ(world.world_ready->load(), c.flag_set);
        EXPECT_EQ(platform::probe_local_port(qro::WORLD_SERVER_PORT), c.port_open);
        EXPECT_EQ(server::is_world_server_running(world), c.running) << "a time-out leaves the server running";
        // An ended server still gets its pause, then counts as ended by itself.
        EXPECT_TRUE(server::stop_world_server(world, 5s, kStopPause, kPoll));
        EXPECT_TRUE(test::running_pids_of(exe()).empty());
    }
    {
        // Ended within a single slice: still the end, not the time-out.
        auto world = start({{"fault", "exit_while_loading"}, {"exit_code", 1}, {"exit_delay_ms", 100}});
        // One slice as long as the limit, long enough for a loaded machine to start the server.
        const auto slice = test::scaled(2s);
        // Limit and poll interval are equal, so all the waiting happens in one slice; an exit
        // during that slice must still be reported as the end, not as a time-out.
        auto ready = server::wait_world_server_ready(world, slice, slice, 5s);
        ASSERT_FALSE(ready);
        EXPECT_EQ(ready.error(), kEndedWhileLoading);
        EXPECT_TRUE(server::stop_world_server(world, 5s, kStopPause, kPoll));
    }
    server::WorldServer none;
    // An empty holder with a zero limit fails at once with the time-out text, not with an error
    // about having no process.
    EXPECT_EQ(server::wait_world_server_ready(none, 0ms, 500ms, 5s).error(), kTimeout) << "a zero limit fails at once";
}

// As the real server writes them: a connection text with its password, a data
// folder named twice in one line.
TEST_F(WorldServer, TheEndShowsNoPasswordAndTheWholeDataFolder) {
    const fs::path conf = root / "Server" / "Config" / "mangosd.conf";
    // A 120-character folder name makes the data path long; the error below must carry it whole,
    // both times the line names it.
    const std::string data = (root / std::string(120, 'd') / "Server" / "Data").generic_string();
    test::write_file(conf, test::read_file(conf) + "DataDir = \"" + data +
                               "\"\nWorldDatabaseInfo = \"127.0.0.1;3317;mangos;app-Pw-42;tbcmangos\"\n");
    const std::string ended =
        "mangosd s'est arrêté pendant le chargement (code 1), voir Logs/server/mangosd.console.log : ";

    auto world = start({{"fault", "database_unreachable"}});
    auto ready = server::wait_world_server_ready(world, 10s, kPoll, 5s);
    ASSERT_FALSE(ready);
    const std::string masked = "Cannot connect to world database 127.0.0.1;3317;mangos;<masqué>;tbcmangos";
    // The reason joins the line before with the masked connection line, as the output test shows
    // for the pump.
    EXPECT_EQ(ready.error(),
              ended +
                  "Could not connect to MySQL database at 127.0.0.1: Can't connect to server on '127.0.0.1' (111) " +
                  masked);
    // The two readers share the console log: its lines of both streams come in either order.
    EXPECT_TRUE(
        test::wait_until([&] { return test::read_file(console_log()).find(masked + "\n") != std::string::npos; }));
    const auto sent = drain();
    EXPECT_NE(std::ranges::find(sent, "[mangosd!] " + masked), sent.end());
    // No channel line and nothing in the console log may keep the password, in any position.
    for (const auto& line : sent) EXPECT_EQ(line.find("app-Pw-42"), std::string::npos) << line;
    EXPECT_EQ(test::read_file(console_log()).find("app-Pw-42"), std::string::npos);
    EXPECT_TRUE(server::stop_world_server(world, 5s, kStopPause, kPoll));

    // Assigning a new holder replaces the stopped one; the second start uses the data folder from
    // the same configuration.
    world = start({{"fault", "exit_while_loading"}});
    ready = server::wait_world_server_ready(world, 10s, kPoll, 5s);
    ASSERT_FALSE(ready);
    EXPECT_EQ(ready.error(), ended + "Correct *.map files not found in path '" + data +
                                 "/maps' or *.vmtree/*.vmtile files in '" + data +
                                 "/vmaps'. Please place *.map and vmap files in appropriate directories or correct "
                                 "the DataDir value in the mangosd.conf file.");
    EXPECT_TRUE(server::stop_world_server(world, 5s, kStopPause, kPoll));
}

// The installation's own password is masked where no server line's form is
// known to hold it.
TEST_F(WorldServer, TheInstallationsPasswordShowsInNoForm) {
    // The credentials file gives the installation's password, which reaches the readers as a known
    // password to mask.
    test::write_file(root / "UserData" / "db-credentials.json",
                     credentials::serialize_credentials({"mangos", "Pw42 avec espace", "Racine-7"}));
    const fs::path conf = root / "Server" / "Config" / "mangosd.conf";
    test::write_file(
        conf, test::read_file(conf) + "WorldDatabaseInfo = \"x;127.0.0.1;3317;mangos;Pw42 avec espace;tbcmangos\"\n");
    auto world = start({{"fault", "database_unreachable"}});
    auto ready = server::wait_world_server_ready(world, 10s, kPoll, 5s);
    ASSERT_FALSE(ready);
    EXPECT_NE(ready.error().find("Cannot connect to world database x;127.0.0.1;3317;"), std::string::npos)
        << ready.error();
    EXPECT_TRUE(server::stop_world_server(world, 5s, kStopPause, kPoll));
    EXPECT_EQ(ready.error().find("Pw42"), std::string::npos) << ready.error();
    for (const auto& line : drain()) EXPECT_EQ(line.find("Pw42"), std::string::npos) << line;
    EXPECT_EQ(test::read_file(console_log()).find("Pw42"), std::string::npos);
}

// A server not ended within the limit after its pause is killed and stop returns false; one that
// ends in time makes it return true.
TEST_F(WorldServer, StopKillsAServerThatDoesNotEndInTime) {
    struct Case {
        util::Json control;
        std::chrono::milliseconds limit;
        bool ended_by_itself;
    } cases[] = {
        {{{"fault", "ignore_shutdown"}}, 500ms, false},
        {{{"fault", "slow_shutdown"}, {"shutdown_delay_ms", 2500}}, 300ms, false},
        {{{"fault", "slow_shutdown"}, {"shutdown_delay_ms", 800}}, 10s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control.dump());
        auto world = start(c.control);
        ASSERT_TRUE(server::wait_world_server_ready(world, 10s, kPoll, 5s));
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(server::stop_world_server(world, c.limit, kStopPause, kPoll), c.ended_by_itself);
        // Lower bound on elapsed time: the pause alone for a server that ended itself, the pause
        // plus the limit for one that was killed.
        EXPECT_GE(std::chrono::steady_clock::now() - begin, kStopPause + (c.ended_by_itself ? 0ms : c.limit));
        EXPECT_TRUE(test::running_pids_of(exe()).empty());
        EXPECT_FALSE(server::is_world_server_running(world));
    }
}

TEST_F(WorldServer, BusyPortStartsNothingAndCreatesNoConsoleLog) {
    auto foreign_server = start_foreign_listener("mangosd.exe");
    auto world = server::start_world_server(root.path(), sender);
    ASSERT_FALSE(world);
    EXPECT_EQ(world.error(), "le port 8087 est déjà utilisé par un autre programme");
    EXPECT_FALSE(fs::exists(console_log()));
    EXPECT_TRUE(test::read_standin_calls(exe()).empty());
    server::kill_child_process(foreign_server);
}

TEST_F(WorldServer, ConsoleInputIsNotHeldOpenByALaterChild) {
    auto world = start();
    ASSERT_TRUE(server::wait_world_server_ready(world, 10s, kPoll, 5s));
    // Started after the world server, so this child must not inherit the world server's console
    // pipe.
    auto login = server::start_login_server(root.path(), 10s, kPoll);
    ASSERT_TRUE(login) << login.error();

    world.console.close();  // the server's input ends only if no other process holds it
    EXPECT_TRUE(test::wait_until([&] { return !server::is_world_server_running(world); }));
    EXPECT_EQ(test::read_standin_console(exe()), "<fin de l'entrée>\n");
    server::kill_child_process(*login);
}

}  // namespace
