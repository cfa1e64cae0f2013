// The real program on the demo installation, ended as a crashing machine ends
// it: killed at each step of a first start, then started again, it reaches the
// game with nothing running beside it and nothing half made. Ended by the
// system (a logout, a shutdown), it runs its close sequence.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/extraction.h"
#include "credentials/credentials.h"
#include "database/connection.h"
#include "database/databases.h"
#include "database/mariadb.h"
#include "main/launcher.h"
#include "paths/paths.h"
#include "support/installation.h"
#include "support/interruption.h"
#include "support/mariadb_fixture.h"
#include "support/scratch.h"
#include "support/standin.h"
#include "support/ui_program.h"
#include "util/json.h"

namespace qro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kTools[] = {"ad.exe", "vmap_extractor.exe", "vmap_assembler.exe", "MoveMapGen.exe"};

fs::path tool(const fs::path& root, std::string_view name) { return paths::resolve_extractors_dir(root) / name; }

std::string read_control(const fs::path& exe) {
    std::ifstream in(exe.string() + ".control.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether a process of this user runs with all these arguments, `last` last.
bool process_with_arguments(std::string_view one, std::string_view last) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        // Not through a stream iterator: the read of a process that ends meanwhile throws there.
        std::string bytes = read_file(entry.path() / "cmdline");
        if (bytes.find(one) == std::string::npos) continue;
        if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
        const auto start = bytes.rfind('\0');
        if (bytes.substr(start == std::string::npos ? 0 : start + 1) == last) return true;
    }
    return false;
}

// Whether one of the processes has run for a second at least: the launcher is
// in its wait for it, as a crash in the middle of a start would find it.
bool one_runs_for_a_second(const std::vector<std::int64_t>& pids) {
    std::ifstream uptime("/proc/uptime");
    double now = 0;
    if (!(uptime >> now)) return false;
    for (auto pid : pids) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The 22nd field, its start in clock ticks since the boot, counted after the name.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 22 && fields >> field; ++i) {
        }
        const double started = std::stod(field) / static_cast<double>(::sysconf(_SC_CLK_TCK));
        if (now - started >= 1.0) return true;
    }
    return false;
}

// One step of a first start at which the launcher is killed: how the demo is
// made to stay in it (returning how to put it back), and how the test sees it there.
using PutBack = std::function<void()>;
struct CrashCase {
    const char* name;
    std::function<PutBack(const fs::path& root, const fs::path& work)> stall;
    std::function<bool(const fs::path& root, const fs::path& work)> reached;
    // The database the kill leaves half imported, if any.
    const char* half_imported = nullptr;
};

void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.name; }

// The file's text put back.
PutBack put_back(const fs::path& file) {
    return [file, text = read_file(file)] {
        write_file(file, text);
        fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    };
}

bool noted_pid_runs(const fs::path& work) {
    if (!fs::exists(work / "pid")) return false;
    const std::string text = read_file(work / "pid");
    return !text.empty() && text.back() == '\n' && process_is_running(std::stoll(text));
}

// A step of the demo's tools or servers held by its stand-in's switches.
CrashCase held_peer(const char* name, std::function<fs::path(const fs::path&)> exe, util::Json switches) {
    return {name,
            [exe, switches](const fs::path& root, const fs::path&) -> PutBack {
                const fs::path program = exe(root);
                const std::string before = read_control(program);
                util::Json control = before.empty() ? util::Json::object() : util::Json::parse(before);
                control.update(switches);
                write_standin_control(program, control);
                return [program, before] {
                    write_standin_control(program, before.empty() ? util::Json::object() : util::Json::parse(before));
                };
            },
            [exe](const fs::path& root, const fs::path&) { return one_runs_for_a_second(running_pids_of(exe(root))); }};
}

// Whether the import of `database` sleeps in its dump now.
bool import_sleeps(const fs::path& root, const char* database) {
    // Its import running, the credentials it was started with exist.
    if (!process_with_arguments("--max_allowed_packet=268435456", database)) return false;
    auto credentials = credentials::load_or_create_credentials(paths::resolve_credentials_path(root));
    if (!credentials) return false;
    auto conn = database::Connection::open(database::build_connection_opts({root, *credentials}, true));
    if (!conn) return false;
    auto sleeping = conn->query_count(
        "SELECT COUNT(*) FROM information_schema.processlist WHERE info LIKE 'SELECT SLEEP(600)%' AND db = '" +
        std::string(database) + "'");
    return sleeping && sleeping->value_or(0) == 1;
}

// The import of one database held in the middle of its dump, its first table
// made: a kill leaves the database half made, its version table there.
CrashCase held_import(const char* name, const char* database) {
    return {name,
            [database](const fs::path& root, const fs::path&) {
                const fs::path dump = paths::resolve_sql_dump_dir(root) / (std::string(database) + ".sql");
                PutBack back = put_back(dump);
                std::string text = read_file(dump);
                const auto second = text.find("DROP TABLE IF EXISTS", text.find("DROP TABLE IF EXISTS") + 1);
                text.insert(second == std::string::npos ? text.size() : second, "\nSELECT SLEEP(600);\n");
                write_file(dump, text);
                return back;
            },
            [database](const fs::path& root, const fs::path&) { return import_sleeps(root, database); }, database};
}

std::vector<CrashCase> crash_cases() {
    return {
        // The initialisation's tool, held before it writes anything.
        {"Initialisation",
         [](const fs::path& root, const fs::path& work) {
             const fs::path file = database::mariadb_bin_dir(root) / "mariadb-install-db.exe";
             PutBack back = put_back(file);
             write_file(file, "#!/bin/sh\necho $$ > '" + (work / "pid").string() + "'\nexec sleep 600\n");
             return back;
         },
         [](const fs::path&, const fs::path& work) { return noted_pid_runs(work); }},
        // The initialisation cut short once it has begun to write.
        {"InitialisationHalfDone", [](const fs::path&, const fs::path&) { return PutBack([] {}); },
         [](const fs::path& root, const fs::path&) {
             std::error_code ec;
             for (const auto& entry : fs::directory_iterator(root / "UserData", ec))
                 if (entry.path().filename().string().starts_with(".Database.tmp-") &&
                     fs::exists(entry.path() / "mysql" / "db.frm"))
                     return true;
             return false;
         }},
        // A server that takes its time to answer, as during a crash recovery: it
        // keeps the server's program name and arguments, and ends when asked to.
        {"MariadbStart",
         [](const fs::path& root, const fs::path&) {
             const fs::path file = database::mariadb_bin_dir(root) / "mariadbd.exe";
             PutBack back = put_back(file);
             write_file(file,
                        "#!/bin/bash\nexec -a \"$0\" /bin/bash -c 'trap \"exit 0\" TERM; while :; do sleep 0.1; done' "
                        "\"$0\" \"$@\"\n");
             return back;
         },
         [](const fs::path& root, const fs::path&) {
             const auto servers = server_pids_of_root(root);
             return one_runs_for_a_second(std::vector<std::int64_t>(servers.begin(), servers.end()));
         }},
        held_import("ImportRealm", "tbcrealmd"),
        held_import("ImportCharacters", "tbccharacters"),
        held_import("ImportWorld", "tbcmangos"),
        held_import("ImportLogs", "tbclogs"),
        held_peer("Extractor", [](const fs::path& root) { return tool(root, "ad.exe"); }, {{"run_ms", 600'000}}),
        held_peer("VmapExtractor", [](const fs::path& root) { return tool(root, "vmap_extractor.exe"); },
                  {{"run_ms", 600'000}}),
        held_peer("VmapAssembler", [](const fs::path& root) { return tool(root, "vmap_assembler.exe"); },
                  {{"run_ms", 600'000}}),
        held_peer("MovementMaps", [](const fs::path& root) { return tool(root, "MoveMapGen.exe"); },
                  {{"run_ms", 600'000}}),
        held_peer("LoginServer", [](const fs::path& root) { return realmd_exe(root); }, {{"listen_delay_ms", 600'000}}),
        held_peer("WorldLoad", [](const fs::path& root) { return mangosd_exe(root); }, {{"fault", "never_ready"}}),
    };
}

class CrashAtEachStep : public ProgramWithServices, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashAtEachStep, ANewStartReachesTheGameWithNothingBesideIt) {
    const CrashCase& step = GetParam();
    const fs::path work = scratch_ / "étape";
    fs::create_directories(work);
    const PutBack back = step.stall(demo_.root, work);
    {
        ProgramRun first(display_, scratch_ / "premier",
                         {.root = demo_.root, .args = {"--start"}, .path_first = demo_.bin});
        ASSERT_TRUE(first.started());
        ASSERT_TRUE(wait_until([&] { return step.reached(demo_.root, work); }, 180s)) << log() << first.error_output();
        ASSERT_TRUE(first.signal(SIGKILL));
        EXPECT_EQ(first.wait(30s), -SIGKILL);
    }
    back();
    if (step.half_imported) {
        // The next launcher stops the server the killed one left, then verifies
        // with it stopped: the half-made database is named all the same.
        const std::size_t checked = log().size();
        ProgramRun check(display_, scratch_ / "vérification",
                         {.root = demo_.root, .args = {"--do", "verify"}, .path_first = demo_.bin});
        ASSERT_TRUE(check.started());
        const std::string named =
            fmt::format("Bases de données absentes ou incomplètes : {} (import interrompu)", step.half_imported);
        ASSERT_TRUE(wait_until([&] { return log().find(named, checked) != std::string::npos; }, 120s))
            << log().substr(checked) << check.error_output();
        ASSERT_TRUE(wait_until([&] { return display_.has_window(kProgramWindowTitle); }));
        ASSERT_TRUE(display_.request_close(kProgramWindowTitle));
        EXPECT_EQ(check.wait(120s), 0) << log().substr(checked) << check.error_output();
        EXPECT_TRUE(server_pids_of_root(demo_.root).empty());
    }
    const std::size_t before = log().size();

    ProgramRun second(display_, scratch_ / "second",
                      {.root = demo_.root, .args = {"--start"}, .path_first = demo_.bin});
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(wait_until([&] { return log().find("monde opérationnel", before) != std::string::npos; }, 240s))
        << log().substr(before) << second.error_output();
    EXPECT_EQ(running_pids_of(mangosd_exe(demo_.root)).size(), 1u);
    EXPECT_EQ(running_pids_of(realmd_exe(demo_.root)).size(), 1u);
    EXPECT_EQ(server_pids_of_root(demo_.root).size(), 1u);
    for (const char* name : kTools) EXPECT_TRUE(running_pids_of(tool(demo_.root, name)).empty()) << name;
    EXPECT_FALSE(noted_pid_runs(work)) << "the stalled tool runs on";
    for (const auto& set : client::check_client_data(demo_.root)) EXPECT_TRUE(set.present) << set.name;
    auto credentials = credentials::load_or_create_credentials(paths::resolve_credentials_path(demo_.root));
    ASSERT_TRUE(credentials) << credentials.error();
    auto incomplete = database::find_incomplete_databases({demo_.root, *credentials});
    ASSERT_TRUE(incomplete) << incomplete.error();
    EXPECT_TRUE(incomplete->empty()) << incomplete->front();

    ASSERT_TRUE(wait_until([&] { return display_.has_window(kProgramWindowTitle); }));
    ASSERT_TRUE(display_.request_close(kProgramWindowTitle));
    EXPECT_EQ(second.wait(180s), 0) << log().substr(before) << second.error_output();
    EXPECT_EQ(log().substr(before).find("ERREUR"), std::string::npos) << log().substr(before);
    expect_everything_stopped();
}

INSTANTIATE_TEST_SUITE_P(FirstStart, CrashAtEachStep, ::testing::ValuesIn(crash_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A logout or a shutdown sends SIGTERM or SIGHUP: the launcher closes as its
// window's close does, the world server first so that it saves, and ends.
class EndOfSession : public ProgramWithServices, public ::testing::WithParamInterface<int> {};

TEST_P(EndOfSession, RunsTheCloseSequence) {
    install_databases_beforehand();
    install_extracted_client_data(demo_.root);
    ProgramRun program(display_, scratch_ / "run", {.root = demo_.root, .args = {"--start"}, .path_first = demo_.bin});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(wait_until([&] { return log_count("monde opérationnel") == 1; }, 180s))
        << log() << program.error_output();
    ASSERT_TRUE(program.signal(GetParam()));
    EXPECT_EQ(program.wait(180s), 0) << log() << program.error_output();
    const std::string all = log();
    const auto session = all.find(std::string(entry::kSessionEndText));
    const auto world = all.find("mangosd arrêté proprement");
    const auto login = all.find("realmd arrêté");
    const auto database = all.find("MariaDB arrêtée");
    ASSERT_NE(session, std::string::npos) << all;
    EXPECT_TRUE(session < world && world < login && login < database) << all;
    EXPECT_EQ(log_count("ERREUR"), 0u) << all;
    expect_everything_stopped();
}

INSTANTIATE_TEST_SUITE_P(Signals, EndOfSession, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(info.param == SIGTERM ? "Term" : "HangUp"); });

}  // namespace
}  // namespace qro::test
