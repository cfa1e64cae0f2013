// The server's option file, data-folder initialisation and the client tools'
// command lines, without a running server.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>

#include <fmt/format.h>

#include "database/databases.h"
#include "database/mariadb.h"
#include "database/realm.h"
#include "database/sql_text.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "support/fifo.h"
#include "support/interruption.h"
#include "support/mariadb_fixture.h"
#include "support/mounts.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace qro;
using namespace qro::database;

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

TEST(MyIni, QuotesPathsWithForwardSlashesAndEndsWithALineFeed) {
    test::DatabaseRoot db("Jeux #1");
    auto ctx = db.context();
    ASSERT_TRUE(write_my_ini(ctx));
    const std::string text = test::read_file(db.root() / "Server" / "Config" / "my.ini");
    const std::string r = db.root().generic_string();
    const std::vector<std::string> expected{
        "[mysqld]",
        "basedir=\"" + r + "/Server/Database/mariadb\"",
        "datadir=\"" + r + "/UserData/Database\"",
        "port=3317",
        "bind-address=127.0.0.1",
        "skip-name-resolve",
        "max_allowed_packet=128M",
        "character-set-server=utf8mb3",
        "collation-server=utf8mb3_general_ci",
        "innodb_buffer_pool_size=256M",
        "innodb_flush_log_at_trx_commit=2",
        "log_error=\"" + r + "/Logs/mariadb-error.log\"",
        "pid-file=\"" + r + "/UserData/Database/mariadb.pid\"",
        "",
        "[client]",
        "port=3317",
        "default-character-set=utf8mb3",
    };
    EXPECT_EQ(lines_of(text), expected);
    EXPECT_TRUE(text.ends_with("default-character-set=utf8mb3\n"));
    EXPECT_TRUE(fs::is_directory(db.root() / "UserData" / "Database"));
    EXPECT_TRUE(fs::is_directory(db.root() / "Logs"));
}

// Server/Config is the launcher's own working folder: made when missing. What
// cannot be made is named.
TEST(MyIni, CreatesTheConfigFolderAndNamesWhatCannotBeMade) {
    test::DatabaseRoot db;
    const fs::path config = db.root() / "Server" / "Config";
    fs::remove_all(config);
    ASSERT_TRUE(write_my_ini(db.context()));
    EXPECT_TRUE(fs::is_regular_file(config / "my.ini"));

    fs::remove_all(config);
    test::write_file(config, "un fichier à la place du dossier");
    auto r = write_my_ini(db.context());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), config.string() + " : Ce n'est pas un dossier");

    fs::remove(config);
    fs::remove_all(db.root() / "Logs");
    test::write_file(db.root() / "Logs", "un fichier à la place du dossier");
    r = write_my_ini(db.context());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (db.root() / "Logs").string() + " : Ce n'est pas un dossier");

    // A full disk is told as such.
    fs::remove(db.root() / "Logs");
    test::TmpfsMount volume(config, 1u << 20);
    if (volume.error() == std::strerror(EPERM)) GTEST_SKIP() << "mounting is not permitted here";
    ASSERT_EQ(volume.error(), "");
    test::fill_volume(config, 0);
    r = write_my_ini(db.context());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "disque plein : " + config.string());
}

TEST(Datadir, InitialisedOnlyWhenItsSystemSchemaIsAFolder) {
    test::DatabaseRoot db;
    auto ctx = db.context();
    EXPECT_FALSE(is_datadir_initialized(ctx));
    test::write_file(db.root() / "UserData" / "Database" / "mysql", "not a folder");
    EXPECT_FALSE(is_datadir_initialized(ctx));
    fs::remove(db.root() / "UserData" / "Database" / "mysql");
    fs::create_directories(db.root() / "UserData" / "Database" / "mysql");
    EXPECT_TRUE(is_datadir_initialized(ctx));
}

namespace {

// The entries of UserData an initialisation may leave.
std::vector<std::string> user_data_entries(const test::DatabaseRoot& db) {
    return test::folder_entries(db.root() / "UserData");
}

}  // namespace

TEST(Datadir, InitialisationCreatesTheSystemSchema) {
    test::DatabaseRoot db;
    auto ctx = db.context();
    // As write_my_ini leaves it: an empty folder, which the new one replaces.
    fs::create_directories(mariadb_datadir(db.root()));
    auto r = init_mariadb_datadir(ctx);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->set_aside);
    EXPECT_TRUE(is_datadir_initialized(ctx));
    EXPECT_EQ(user_data_entries(db), (std::vector<std::string>{"Database", "db-credentials.json"}));
}

#ifndef _WIN32  // a launcher killed part-way runs in a forked child
// The launcher and the tool killed part-way (a crash, a power cut): what they
// made is never taken for a data folder. The next initialisation makes it
// again and removes what the cut-short one left.
TEST(Datadir, AnInitialisationCutShortIsMadeAgain) {
    test::DatabaseRoot db;
    auto ctx = db.context();
    const fs::path tool = mariadb_bin_dir(db.root()) / "mariadb-install-db.exe";
    const fs::path real = db.root() / "mariadb-install-db.real";
    fs::copy_file(tool, real);
    // Half a system schema, then the launcher's end.
    db.replace_program("mariadb-install-db.exe",
                       "for a; do case \"$a\" in --datadir=*) d=\"${a#--datadir=}\";; esac; done\n"
                       "mkdir -p \"$d/mysql\" && : > \"$d/mysql/db.frm\" && kill -9 $PPID; sleep 5; exit 1");
    EXPECT_EQ(test::run_in_child([&] { return init_mariadb_datadir(ctx) ? 0 : 1; }), -SIGKILL);
    EXPECT_FALSE(is_datadir_initialized(ctx));
    ASSERT_EQ(user_data_entries(db).size(), 2u) << "a work folder beside the credentials";

    fs::copy_file(real, tool, fs::copy_options::overwrite_existing);
    auto r = init_mariadb_datadir(ctx);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->set_aside);
    EXPECT_TRUE(is_datadir_initialized(ctx));
    EXPECT_TRUE(fs::exists(mariadb_datadir(db.root()) / "mysql" / "global_priv.frm"));
    EXPECT_EQ(user_data_entries(db), (std::vector<std::string>{"Database", "db-credentials.json"}));
}
#endif

// A data folder without its system schema that holds anything else may hold
// the player's databases (its schema deleted by hand, a copy gone wrong): it is
// set aside under a name of its own, never deleted, and a new one made.
TEST(Datadir, AFolderWithoutItsSystemSchemaIsSetAsideNeverDeleted) {
    test::DatabaseRoot db;
    auto ctx = db.context();
    const fs::path datadir = mariadb_datadir(db.root());
    test::write_file(datadir / "tbccharacters" / "characters.ibd", "les personnages");
    auto r = init_mariadb_datadir(ctx);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(r->set_aside);
    EXPECT_EQ(r->set_aside->parent_path(), datadir.parent_path());
    EXPECT_TRUE(r->set_aside->filename().string().starts_with("Database.incomplet-")) << *r->set_aside;
    EXPECT_EQ(test::read_file(*r->set_aside / "tbccharacters" / "characters.ibd"), "les personnages");
    EXPECT_TRUE(is_datadir_initialized(ctx));
    EXPECT_FALSE(fs::exists(datadir / "tbccharacters"));
}

TEST(Datadir, InitialisationFailuresCarryTheExitCode) {
    {
        // The real tool, with a file where the folder of its work goes.
        test::DatabaseRoot db;
        fs::remove_all(db.root() / "UserData");
        test::write_file(db.root() / "UserData", "");
        auto r = init_mariadb_datadir(db.context());
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("mariadb-install-db a échoué (code ")) << r.error();
        EXPECT_NE(r.error(), "mariadb-install-db a échoué (code 0)");
    }
    struct Case {
        const char* script;
        const char* expected;
    };
    for (auto c : {Case{"exit 1", "mariadb-install-db a échoué (code 1)"},
#ifdef _WIN32  // the program under wine hands back the wrapper's end as its exit code
                   Case{"kill -9 $$", "mariadb-install-db a échoué (code -9)"},
#else
                   Case{"kill -9 $$", "mariadb-install-db a échoué (signal SIGKILL)"},
#endif
                   Case{"for a; do case \"$a\" in --datadir=*) mkdir -p \"${a#--datadir=}\";; esac; done",
                        "mariadb-install-db n'a pas créé le schéma système (mysql)"}}) {
        test::DatabaseRoot db;
        db.replace_program("mariadb-install-db.exe", c.script);
        auto r = init_mariadb_datadir(db.context());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.expected);
        EXPECT_FALSE(is_datadir_initialized(db.context()));
        EXPECT_EQ(user_data_entries(db), std::vector<std::string>{"db-credentials.json"}) << "no work folder left";
    }
    test::DatabaseRoot db;
    fs::remove(mariadb_bin_dir(db.root()) / "mariadb-install-db.exe");
    auto r = init_mariadb_datadir(db.context());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("mariadb-install-db : ")) << r.error();
}

#ifndef _WIN32  // the tools note their pid in a Linux path; a killed launcher runs in a forked child
namespace {

// The three tools the launcher waits for, each played by a script that notes
// its process id and waits a minute.
struct WaitedTool {
    const char* program;
    const char* stopped_text;
    // Runs it as the launcher does, waited for as `wait` says.
    std::function<Result<void>(const DbContext&, const shared::ToolWait&)> run;
};

std::vector<WaitedTool> waited_tools(const fs::path& work) {
    return {
        {"mariadb-install-db.exe", "mariadb-install-db interrompu",
         [](const DbContext& ctx, const shared::ToolWait& wait) -> Result<void> {
             QRO_TRY(init_mariadb_datadir(ctx, wait));
             return {};
         }},
        {"mariadb.exe", "mariadb.exe interrompu",
         [work](const DbContext& ctx, const shared::ToolWait& wait) {
             test::write_file(work / "import.sql", "SELECT 1;\n");
             return import_sql_file(ctx, "tbclogs", work / "import.sql", wait);
         }},
        {"mariadb-dump.exe", "mariadb-dump interrompu",
         [work](const DbContext& ctx, const shared::ToolWait& wait) {
             return dump_database(ctx, "tbclogs", work / "dump.sql", wait);
         }},
    };
}

std::optional<std::int64_t> noted_pid(const fs::path& file) {
    if (!fs::exists(file)) return std::nullopt;
    const std::string text = test::read_file(file);
    if (text.empty() || text.back() != '\n') return std::nullopt;
    return std::stoll(text);
}

// The tool replaced by one that notes its pid in `pid_file` and waits a minute.
void hold_tool(const test::DatabaseRoot& db, std::string_view program, const fs::path& pid_file) {
    fs::remove(pid_file);
    db.replace_program(program, fmt::format("echo $$ > '{}'\nexec sleep 60", pid_file.string()));
}

}  // namespace

// A stop asked while the launcher waits for a tool ends the tool there; those
// who hold it hear of its start and its end.
TEST(ClientTools, AStopEndsTheToolWaitedFor) {
    test::ScratchDir work;
    for (const auto& tool : waited_tools(work.path())) {
        SCOPED_TRACE(tool.program);
        test::DatabaseRoot db;
        const fs::path pid_file = work / "pid";
        hold_tool(db, tool.program, pid_file);
        std::vector<std::int64_t> heard;
        shared::ToolWait wait{[&] { return noted_pid(pid_file).has_value(); }, std::chrono::milliseconds(20),
                              [&](const fs::path&, std::int64_t pid) { heard.push_back(pid); },
                              [&](std::int64_t pid) { heard.push_back(-pid); }};
        auto r = tool.run(db.context(), wait);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), tool.stopped_text);
        const auto pid = noted_pid(pid_file);
        ASSERT_TRUE(pid);
        EXPECT_FALSE(test::process_is_running(*pid));
        EXPECT_EQ(heard, (std::vector<std::int64_t>{*pid, -*pid}));
    }
}

// A launcher killed while one of them runs takes it along.
TEST(ClientTools, ToolsEndWithAKilledLauncher) {
    test::ScratchDir work;
    for (const auto& tool : waited_tools(work.path())) {
        SCOPED_TRACE(tool.program);
        test::DatabaseRoot db;
        const fs::path pid_file = work / "pid";
        hold_tool(db, tool.program, pid_file);
        const auto ctx = db.context();
        const pid_t launcher = ::fork();
        ASSERT_GE(launcher, 0);
        if (launcher == 0) {
            (void)tool.run(ctx, {});
            ::_exit(0);
        }
        ASSERT_TRUE(test::wait_until([&] { return noted_pid(pid_file).has_value(); }));
        ::kill(launcher, SIGKILL);
        int status = 0;
        ::waitpid(launcher, &status, 0);
        const auto pid = *noted_pid(pid_file);
        EXPECT_TRUE(test::wait_until([&] { return !test::process_is_running(pid); }))
            << "the tool outlives the launcher";
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
}
#endif

#ifndef _WIN32  // the script sees wine's files from Linux: their modes and Linux paths
TEST(ClientTools, RootPasswordTravelsInAnOwnerOnlyFileNeverOnTheCommandLine) {
    test::DatabaseRoot db;
    auto ctx = db.context();
    ctx.credentials.rootPassword = "p\"a\\ss'w #d";
    const fs::path seen = db.root() / "seen";
    // Records the arguments, the option file's mode and content while the tool runs.
    const std::string recorder = fmt::format(
        "out='{0}'; : > \"$out.args\"; for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.args\"; done\n"
        "f=\"${{1#--defaults-extra-file=}}\"; stat -c %a \"$f\" > \"$out.mode\"; cat \"$f\" > \"$out.file\"\n"
        "echo \"$f\" > \"$out.path\"; cat > /dev/null",
        seen.string());
    db.replace_program("mariadb.exe", recorder);
    test::write_file(db.root() / "in.sql", "SELECT 1;\n");
    ASSERT_TRUE(import_sql_file(ctx, "tbcmangos", db.root() / "in.sql"));

    auto args = lines_of(test::read_file(seen.string() + ".args"));
    ASSERT_EQ(args.size(), 8u);
    EXPECT_TRUE(args[0].starts_with("--defaults-extra-file="));
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    EXPECT_EQ(rest, (std::vector<std::string>{"--host=127.0.0.1", "--port=3317", "--protocol=TCP", "--user=root",
                                              "--default-character-set=utf8mb3", "--max_allowed_packet=268435456",
                                              "tbcmangos"}));
    for (const auto& a : args) EXPECT_EQ(a.find("ss'w"), std::string::npos) << a;
    EXPECT_EQ(test::read_file(seen.string() + ".mode"), "600\n");
    EXPECT_EQ(test::read_file(seen.string() + ".file"), "[client]\npassword=\"p\\\"a\\\\ss'w #d\"\n");
    auto option_file = lines_of(test::read_file(seen.string() + ".path")).at(0);
    EXPECT_FALSE(fs::exists(option_file)) << "the option file must be removed afterwards";
}
#endif

#ifndef _WIN32  // the script sees wine's files from Linux: their modes and Linux paths
// The root password never lands in the system's shared temporary folder, and
// the option files of a launcher killed while a tool ran are removed next time.
TEST(ClientTools, OptionFilesStayInAnOwnerOnlyFolderOfTheInstallation) {
    test::DatabaseRoot db;
    auto ctx = db.context();
    const fs::path dir = client_options_dir(db.root());
    const std::string leftover = "client-" + test::ended_process_tag() + ".cnf";
    const std::string in_use = "client-" + platform::work_item_tag() + ".cnf";
    test::write_file(dir / leftover, "[client]\npassword=ancien\n");
    test::write_file(dir / in_use, "[client]\npassword=en cours\n");
    const fs::path seen = db.root() / "seen";
    db.replace_program(
        "mariadb-dump.exe",
        fmt::format("f=\"${{1#--defaults-extra-file=}}\"; echo \"$f\" > '{0}.path'; "
                    "stat -c %a \"$(dirname \"$f\")\" > '{0}.mode'; "
                    "for a; do case \"$a\" in --result-file=*) : > \"${{a#--result-file=}}\";; esac; done",
                    seen.string()));
    ASSERT_TRUE(dump_database(ctx, "tbcrealmd", db.root() / "out.sql"));
    EXPECT_EQ(fs::path(lines_of(test::read_file(seen.string() + ".path")).at(0)).parent_path(), dir);
    EXPECT_EQ(test::read_file(seen.string() + ".mode"), "700\n");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{in_use});
}
#endif

TEST(ClientTools, ImportAndDumpFailures) {
    test::DatabaseRoot db;
    auto ctx = db.context();
    const fs::path missing = db.root() / "absent.sql";
    auto r = import_sql_file(ctx, "tbcmangos", missing);
    ASSERT_FALSE(r);
#ifdef _WIN32
    const std::string not_found = platform::error_text(std::error_code(ERROR_FILE_NOT_FOUND, std::system_category()));
#else
    const std::string not_found = "Fichier ou dossier introuvable";
#endif
    EXPECT_EQ(r.error(), platform::path_text(missing) + " : " + not_found);
#ifdef _WIN32
    test::NamedPipe named_pipe("pipe.sql");
    const fs::path pipe = named_pipe.path();
    EXPECT_TRUE(test::ends_without_blocking(named_pipe, [&] { r = import_sql_file(ctx, "tbcmangos", pipe); }));
#else
    const fs::path pipe = db.root() / "pipe.sql";
    test::make_fifo(pipe);
    EXPECT_TRUE(test::ends_without_blocking(pipe, [&] { r = import_sql_file(ctx, "tbcmangos", pipe); }));
#endif
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), platform::path_text(pipe) + " : Argument invalide");

    db.replace_program("mariadb.exe", "cat > /dev/null; exit 1");
    test::write_file(db.root() / "in.sql", "SELECT 1;\n");
    r = import_sql_file(ctx, "tbcmangos", db.root() / "in.sql");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), fmt::format("import de {} échoué (code 1)", (db.root() / "in.sql").string()));

    // A tool that succeeds without writing the file has not dumped anything.
    db.replace_program("mariadb-dump.exe", "exit 0");
    r = dump_database(ctx, "tbccharacters", db.root() / "out.sql");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "export de tbccharacters échoué (code 0)");
    db.replace_program("mariadb-dump.exe", "exit 2");
    r = dump_database(ctx, "tbccharacters", db.root() / "out.sql");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "export de tbccharacters échoué (code 2)");
}

TEST(ConnectionRecipe, RootOrApplicationUserOverTcp) {
    // The context's connect limit, in the whole seconds the client takes.
    DbContext ctx{"/r", {"mangos", "app", "rootpw"}, {}, std::chrono::milliseconds(2500)};
    auto root = build_connection_opts(ctx, true);
    EXPECT_EQ(root, (ConnectionOpts{"127.0.0.1", 3317, "root", "rootpw", std::nullopt, std::chrono::seconds(3)}));
    auto app = build_connection_opts(ctx, false, "tbcmangos");
    EXPECT_EQ(app, (ConnectionOpts{"127.0.0.1", 3317, "mangos", "app", "tbcmangos", std::chrono::seconds(3)}));
    // The context's read and write limit, in the whole seconds the client takes.
    ctx.io_limit = std::chrono::milliseconds(1500);
    const auto limited = build_connection_opts(ctx, true);
    EXPECT_EQ(limited.read_timeout, std::chrono::seconds(2));
    EXPECT_EQ(limited.write_timeout, std::chrono::seconds(2));
    EXPECT_EQ(quote_identifier("a`b"), "`a``b`");
}

TEST(RandomBots, CountOverridesSetMinimumAndMaximum) {
    for (auto [count, text] : {std::pair<std::uint32_t, const char*>{0, "0"}, {4294967295u, "4294967295"}}) {
        auto o = make_random_bot_count_overrides(count);
        EXPECT_EQ(o[0], (SettingOverride{"AiPlayerbot.MinRandomBots", text}));
        EXPECT_EQ(o[1], (SettingOverride{"AiPlayerbot.MaxRandomBots", text}));
    }
}
