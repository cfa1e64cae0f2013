#include "support/mariadb_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "database/databases.h"
#include "database/mariadb.h"
#include "paths/paths.h"
#include "platform/net.h"

namespace fs = std::filesystem;

namespace qro::test {
namespace {

const fs::path kSupportDir = QRO_TEST_SUPPORT_DIR;

constexpr std::pair<std::string_view, std::string_view> kPrograms[] = {
    {"mariadbd.exe", "mariadbd.sh"},
    {"mariadb-install-db.exe", "mariadb-install-db.sh"},
    {"mariadb.exe", "mariadb.sh"},
    {"mariadb-dump.exe", "mariadb-dump.sh"},
};

void make_executable(const fs::path& file) {
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

// Build folder when run by CTest, else the system's temporary folder.
fs::path cache_dir() {
    if (const char* bin = std::getenv("QRO_TEST_BIN_DIR"); bin && *bin) return bin;
    return fs::temp_directory_path();
}

class FileLock {
public:
    explicit FileLock(const fs::path& file) {
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

// The initialised data folder every server test starts from, made once.
fs::path datadir_template() {
    const fs::path base = cache_dir();
    const fs::path ready = base / "mariadb-datadir-template";
    FileLock lock(base / "mariadb-datadir-template.lock");
    if (fs::is_directory(ready / "mysql") && fs::exists(ready / ".complete")) return ready;
    fs::remove_all(ready);
    DatabaseRoot work;
    auto ctx = work.context();
    if (auto r = database::init_mariadb_datadir(ctx); !r)
        throw std::runtime_error("initialising the shared MariaDB data folder: " + r.error());
    fs::copy(database::mariadb_datadir(work.root()), ready, fs::copy_options::recursive);
    write_file(ready / ".complete", "");
    return ready;
}

std::string read_cmdline(const fs::path& proc_entry) {
    std::string text = read_file(proc_entry / "cmdline");
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
}

}  // namespace

// Ours whatever their name: the command line names this root's option file.
std::vector<int> server_pids_of_root(const fs::path& root) {
    const std::string marker = "--defaults-file=" + database::my_ini_path(root).string();
    std::vector<int> pids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid == ::getpid()) continue;
        std::string cmdline = read_cmdline(entry.path());
        if (cmdline.find(marker) != std::string::npos &&
            read_file(entry.path() / "stat").find(") Z") == std::string::npos)
            pids.push_back(pid);
    }
    return pids;
}

credentials::DbCredentials test_credentials() { return {"mangos", "app-Pw-42", "root-Pw-4242"}; }

void install_database_files(const fs::path& root) {
    const fs::path bin = database::mariadb_bin_dir(root);
    fs::create_directories(bin);
    for (auto [program, script] : kPrograms) {
        fs::copy_file(kSupportDir / "mariadb" / script, bin / program);
        make_executable(bin / program);
    }
    fs::create_directories(paths::resolve_config_dir(root));
    fs::create_directories(paths::resolve_sql_dump_dir(root));
    for (const auto& db : database::kServerDatabases)
        fs::copy_file(kSupportDir / "sql" / db.dump_file, paths::resolve_sql_dump_dir(root) / db.dump_file);
}

DatabaseRoot::DatabaseRoot(std::string_view folder_name) : root_(scratch_.path() / folder_name) {
    install_database_files(root_);
    write_file(paths::resolve_credentials_path(root_), credentials::serialize_credentials(test_credentials()));
}

database::DbContext DatabaseRoot::context() const { return {root_, test_credentials()}; }

void DatabaseRoot::replace_program(std::string_view program, std::string_view script_body) const {
    const fs::path file = database::mariadb_bin_dir(root_) / program;
    write_file(file, "#!/bin/sh\n" + std::string(script_body) + "\n");
    make_executable(file);
}

void copy_initialized_datadir(const fs::path& root) {
    const fs::path target = database::mariadb_datadir(root);
    fs::create_directories(target.parent_path());
    fs::copy(datadir_template(), target, fs::copy_options::recursive);
    fs::remove(target / ".complete");
}

bool stop_servers_of_root(const database::DbContext& ctx) {
    auto pids = server_pids_of_root(ctx.root);
    if (pids.empty()) return true;
    // A server still starting gets the time to open its port, then the polite stop.
    wait_until([&] { return platform::probe_local_port(MARIADB_TCP_PORT); }, std::chrono::seconds(10));
    (void)database::stop_mariadb(ctx, std::chrono::seconds(30), std::chrono::milliseconds(300));
    if (wait_until([&] { return server_pids_of_root(ctx.root).empty(); }, std::chrono::seconds(10))) return true;
    for (pid_t pid : server_pids_of_root(ctx.root)) ::kill(pid, SIGKILL);
    return wait_until([&] { return server_pids_of_root(ctx.root).empty(); }, std::chrono::seconds(10));
}

std::string mariadb_client_output(const database::DbContext& ctx, std::string_view database,
                                  std::string_view statements) {
    auto options = database::ClientOptionFile::create(ctx);
    if (!options) throw std::runtime_error(options.error());
    std::vector<std::string> args = database::build_mariadb_client_args(*options);
    for (std::string a : {"--batch", "--skip-column-names", "--raw"}) args.push_back(a);
    args.push_back("--database=" + std::string(database));
    args.push_back("--execute=" + std::string(statements));
    auto run = program_output(database::mariadb_bin_dir(ctx.root) / "mariadb.exe", args);
    if (run.exit_code != 0) throw std::runtime_error("mariadb.exe failed on: " + std::string(statements));
    return run.out;
}

void expect_port_free(std::uint16_t port) {
    if (platform::probe_local_port(port))
        ADD_FAILURE() << "port " << port << " is held by a program these tests did not start; stop it and run "
                      << "the tests again";
}

void MariadbTest::SetUp() {
    lock_.emplace();
    if (platform::probe_local_port(MARIADB_TCP_PORT)) {
        expect_port_free(MARIADB_TCP_PORT);
        FAIL() << "cannot run a MariaDB server for this test";
    }
    root_ = std::make_unique<DatabaseRoot>();
    ctx_ = root_->context();
    copy_initialized_datadir(root_->root());
    ASSERT_TRUE(database::write_my_ini(ctx_));
    auto started = database::start_mariadb(ctx_, std::chrono::seconds(60), std::chrono::milliseconds(500));
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(started->started);
}

void MariadbTest::TearDown() {
    if (root_) {
        EXPECT_TRUE(stop_servers_of_root(ctx_)) << "a MariaDB server of this test is still running";
        EXPECT_FALSE(platform::probe_local_port(MARIADB_TCP_PORT)) << "port 3317 is still held";
    }
    root_.reset();
    lock_.reset();
}

void MariadbTest::install_sample_databases() {
    std::vector<std::string> all;
    for (const auto& db : database::kServerDatabases) all.emplace_back(db.name);
    auto r = database::install_databases(ctx_, all, [](std::string_view) {});
    ASSERT_TRUE(r) << r.error();
}

database::QueryResult MariadbTest::sql(std::string_view statement) {
    auto conn = database::connect_root(ctx_);
    if (!conn) {
        ADD_FAILURE() << conn.error();
        return {};
    }
    auto result = conn->query(statement);
    if (!result) {
        ADD_FAILURE() << statement << ": " << result.error().text;
        return {};
    }
    return std::move(*result);
}

std::vector<std::string> MariadbTest::column(std::string_view statement) {
    std::vector<std::string> values;
    for (auto& row : sql(statement).rows) values.push_back(row.empty() ? "" : row.front().value_or("NULL"));
    return values;
}

}  // namespace qro::test
