/*
 * Builds MariaDB test installations: a scratch root gets wrapper programs, sample dumps and
 * credentials, and its data folder is filled from one of two cached template folders. Each
 * template is made at most once at a time, under a file lock, and is copied with its zero blocks
 * left as holes. The installed template is made again when the dumps' hash differs from the key in
 * its .complete marker, or when the test program is newer than that marker. MariadbTest takes the
 * ports lock, copies the chosen template, writes my.ini and starts the server in SetUp. TearDown
 * stops every server whose command line (on Windows, program path) belongs to the root, first with
 * the regular stop and then by killing it.
 */
#include "support/mariadb_fixture.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <vector>

#include "database/databases.h"
#include "database/mariadb.h"
#include "paths/paths.h"
#include "platform/net.h"
#include "platform/process_list.h"
#include "platform/system.h"
#include "support/standin.h"

namespace fs = std::filesystem;

namespace qro::test {
namespace {

// Support folder given at build time: the wrappers are read from its mariadb subfolder and the
// dumps from its sql subfolder.
const fs::path kSupportDir = QRO_TEST_SUPPORT_DIR;

// On Windows each is the hand-over program (support/mariadb/handover.cpp) under
// that name, which runs the Linux wrapper of the same name under wine.
constexpr std::pair<std::string_view, std::string_view> kPrograms[] = {
    {"mariadbd.exe", "mariadbd.sh"},
    {"mariadb-install-db.exe", "mariadb-install-db.sh"},
    {"mariadb.exe", "mariadb.sh"},
    {"mariadb-dump.exe", "mariadb-dump.sh"},
};

void make_executable(const fs::path& file) {
    // Mode 0755, so the shell can run the copied wrapper scripts under their .exe names.
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

// Build folder when run by CTest, else the system's temporary folder.
fs::path cache_dir() {
    // An empty variable counts as unset, so the temporary folder is used.
    if (const char* bin = std::getenv("QRO_TEST_BIN_DIR"); bin && *bin) return bin;
    return fs::temp_directory_path();
}

#ifdef _WIN32
// Serialises template making across concurrently running test processes; the lock is released when
// the handle is closed in the destructor.
class FileLock {
public:
    explicit FileLock(const fs::path& file) {
        handle_ =
            ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, 0, nullptr);
        OVERLAPPED whole{};
        // The zeroed OVERLAPPED puts the locked range at offset 0 and the lengths lock one byte;
        // without LOCKFILE_FAIL_IMMEDIATELY the call waits for other holders.
        if (handle_ != INVALID_HANDLE_VALUE) ::LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole);
    }
    ~FileLock() {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The server's 100 MB redo log is mostly zeros: its zero blocks are skipped,
// which leaves holes where the system makes them.
void copy_keeping_holes(const fs::path& from, const fs::path& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + from.string());
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + to.string());
    std::vector<char> block(1 << 16);
    std::uint64_t at = 0;
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n == 0) break;
        // Only non-zero blocks are written, at their own offset. Example: with three 64 KiB blocks
        // and data only in the second, bytes 65536..131071 are written, the file is 131072 long,
        // and resize_file at the end makes it 196608.
        if (!std::all_of(block.begin(), block.begin() + n, [](char c) { return c == 0; })) {
            out.seekp(static_cast<std::streamoff>(at));
            out.write(block.data(), static_cast<std::streamsize>(n));
        }
        at += n;
    }
    out.close();
    // Only bad() counts for the input, because a short last read sets eof and fail by design.
    if (!out || in.bad()) throw std::runtime_error("copying " + from.string() + " to " + to.string());
    fs::resize_file(to, at);
}
#else
class FileLock {
public:
    explicit FileLock(const fs::path& file) {
        // O_CLOEXEC keeps the descriptor, and so the flock, out of child processes such as the
        // server started while the lock is held.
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

// Copies the file's bytes and leaves its zero runs as holes, which read back as
// the same zeros: the server's redo log is 100 MB of mostly zeros, and every
// server test starts from a copy of the folder holding it.
void copy_keeping_holes(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw std::runtime_error("cannot read " + from.string());
    // O_EXCL needs a target that does not exist yet; callers copy into a removed or fresh folder.
    // The final mode is set by fchmod below.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        throw std::runtime_error("cannot create " + to.string());
    }
    struct stat info {};
    bool ok = ::fstat(in, &info) == 0;
    std::vector<char> block(1 << 16);
    // Only the extents holding data are read (SEEK_DATA), then written block by block, zeros skipped.
    for (off_t at = 0; ok && at < info.st_size;) {
        // On file systems without hole support, SEEK_DATA returns `at` and SEEK_HOLE returns the
        // end of the file, so the whole file is read as data.
        const off_t data = ::lseek(in, at, SEEK_DATA);
        if (data < 0) break;  // only a hole left
        // The end of the file counts as a hole, so `hole` never goes past st_size.
        const off_t hole = ::lseek(in, data, SEEK_HOLE);
        for (at = data; ok && at < hole;) {
            // At most one block is read, stopping at the hole. Example: an extent 0..100000 is
            // read as 65536 and then 34464 bytes.
            const ssize_t n = ::pread(in, block.data(), std::min<off_t>(block.size(), hole - at), at);
            if (n <= 0) {
                // A zero-byte read means the file ended early and still counts as success; a
                // negative one is an error.
                ok = n == 0;
                at = hole;
                break;
            }
            const bool zeros = std::all_of(block.begin(), block.begin() + n, [](char c) { return c == 0; });
            if (!zeros) ok = ::pwrite(out, block.data(), static_cast<std::size_t>(n), at) == n;
            at += n;
        }
    }
    // ftruncate gives the copy the full length, so trailing holes and skipped zero blocks read
    // back as zeros.
    ok = ok && ::ftruncate(out, info.st_size) == 0 && ::fchmod(out, info.st_mode & 07777) == 0;
    ::close(in);
    if (::close(out) != 0 || !ok) throw std::runtime_error("copying " + from.string() + " to " + to.string());
}
#endif

// A folder of folders and regular files, each file copied with its holes.
void copy_tree_keeping_holes(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    // Recreates the folder structure without files, so every file's parent exists before
    // copy_keeping_holes opens it.
    fs::copy(from, to, fs::copy_options::directories_only | fs::copy_options::recursive);
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        if (entry.is_directory()) continue;
        // Symlinks are followed by is_regular_file; sockets, fifos and the like stop the copy.
        if (!entry.is_regular_file()) throw std::runtime_error("not a regular file: " + entry.path().string());
        copy_keeping_holes(entry.path(), to / entry.path().lexically_relative(from));
    }
}

// The initialised data folder every server test starts from, made once.
fs::path datadir_template() {
    const fs::path base = cache_dir();
    const fs::path ready = base / "mariadb-datadir-template";
    // The lock is held across the check and the build, so a waiting process finds the finished
    // folder instead of building it again.
    FileLock lock(base / "mariadb-datadir-template.lock");
    // .complete is written last, so a folder left half-copied by an interrupted run is removed and
    // made again.
    if (fs::is_directory(ready / "mysql") && fs::exists(ready / ".complete")) return ready;
    fs::remove_all(ready);
    DatabaseRoot work;
    auto ctx = work.context();
    // Runs the root's mariadb-install-db wrapper in a scratch root, which is copied out below.
    if (auto r = database::init_mariadb_datadir(ctx); !r)
        throw std::runtime_error("initialising the shared MariaDB data folder: " + r.error());
    copy_tree_keeping_holes(database::mariadb_datadir(work.root()), ready);
    write_file(ready / ".complete", "");
    return ready;
}

// The initialised data folder with the sample databases installed, made as the
// tests' program would install them: again when that program is newer, or when
// the dumps differ from the ones it was made from.
fs::path installed_datadir_template() {
    const fs::path base = cache_dir();
    const fs::path ready = base / "mariadb-datadir-installed";
    FileLock lock(base / "mariadb-datadir-installed.lock");
    const fs::path complete = ready / ".complete";
    std::string dumps;
    for (const auto& db : database::kServerDatabases) dumps += read_file(kSupportDir / "sql" / db.dump_file);
    // std::hash output is implementation-defined, so the key is only comparable within the same
    // build and platform.
    const std::string key = std::to_string(std::hash<std::string>{}(dumps));
    std::error_code ec, program_ec;
    const auto made = fs::last_write_time(complete, ec);
    // With no executable path, last_write_time fails, program_ec is set and the folder is remade
    // on every run.
    const fs::path program = platform::executable_path().value_or(fs::path());
    const bool current = !ec && fs::is_directory(ready / "mysql") && read_file(complete) == key &&
                         fs::last_write_time(program, program_ec) < made && !program_ec;
    if (current) return ready;
    fs::remove_all(ready);
    DatabaseRoot work;
    const auto ctx = work.context();
    // Starts from the initialised template, which takes its own lock file, not this one.
    copy_initialized_datadir(work.root());
    std::string error;
    if (auto ini = database::write_my_ini(ctx); !ini) throw std::runtime_error("my.ini: " + ini.error());
    auto started = database::start_mariadb(ctx, std::chrono::seconds(60), std::chrono::milliseconds(100));
    if (!started) {
        std::error_code ec;
        const fs::path log = work.root() / "Logs" / "mariadb-error.log";
        throw std::runtime_error("starting MariaDB for the installed data folder: " + started.error() +
                                 (fs::exists(log, ec) ? "\n" + read_file(log) : ""));
    }
    std::vector<std::string> all;
    for (const auto& db : database::kServerDatabases) all.emplace_back(db.name);
    // Errors are collected instead of thrown so the server is still stopped; only the first error
    // is kept.
    if (auto installed = database::install_databases(ctx, all, {}); !installed) error = installed.error();
    if (auto stopped =
            database::stop_mariadb(ctx, std::chrono::seconds(60), std::chrono::milliseconds(50), started->process);
        !stopped && error.empty())
        error = stopped.error();
    // Also kills servers that ignored the stop, so the copy below reads files no process still
    // writes.
    if (!stop_servers_of_root(ctx) && error.empty()) error = "the server did not stop";
    if (!error.empty()) throw std::runtime_error("installing the sample databases: " + error);
    copy_tree_keeping_holes(database::mariadb_datadir(work.root()), ready);
    // The dumps' key goes into the marker, for the check above on the next run.
    write_file(complete, key);
    return ready;
}

#ifndef _WIN32
std::string read_cmdline(const fs::path& proc_entry) {
    // /proc/<pid>/cmdline separates arguments with NUL bytes; turning them into spaces lets the
    // marker be found as one substring, even when the path holds spaces.
    std::string text = read_file(proc_entry / "cmdline");
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
}

#endif

}  // namespace

#ifdef _WIN32
// The root's own server program: each root has its own.
std::vector<int> server_pids_of_root(const fs::path& root) {
    std::vector<int> pids;
    // On Windows a root's servers are found by the path of its own mariadbd.exe.
    for (auto pid : running_pids_of(database::mariadb_bin_dir(root) / "mariadbd.exe"))
        pids.push_back(static_cast<int>(pid));
    return pids;
}
#else
// Ours whatever their name: the command line names this root's option file.
std::vector<int> server_pids_of_root(const fs::path& root) {
    const std::string marker = "--defaults-file=" + database::my_ini_path(root).string();
    std::vector<int> pids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only the numeric entries of /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid == ::getpid()) continue;
        std::string cmdline = read_cmdline(entry.path());
        // A zombie's stat reads like "1234 (mariadbd) Z ...": it has already ended and cannot be
        // killed, so it is not counted.
        if (cmdline.find(marker) != std::string::npos &&
            read_file(entry.path() / "stat").find(") Z") == std::string::npos)
            pids.push_back(pid);
    }
    return pids;
}
#endif

credentials::DbCredentials test_credentials() { return {"mangos", "app-Pw-42", "root-Pw-4242"}; }

void install_database_files(const fs::path& root) {
    const fs::path bin = database::mariadb_bin_dir(root);
    fs::create_directories(bin);
    // On Windows each name gets the same hand-over program; on Linux the wrapper script of the
    // pair is copied under the .exe name.
    for (auto [program, script] : kPrograms) {
#ifdef _WIN32
        // copy_file without options fails when the target exists, so this only fills a fresh root.
        fs::copy_file(QRO_MARIADB_HANDOVER_PATH, bin / program);
#else
        fs::copy_file(kSupportDir / "mariadb" / script, bin / program);
        make_executable(bin / program);
#endif
    }
    fs::create_directories(paths::resolve_config_dir(root));
    fs::create_directories(paths::resolve_sql_dump_dir(root));
    for (const auto& db : database::kServerDatabases)
        fs::copy_file(kSupportDir / "sql" / db.dump_file, paths::resolve_sql_dump_dir(root) / db.dump_file);
}

// scratch_ is declared before root_, so it is constructed first and its path is valid here.
DatabaseRoot::DatabaseRoot(std::string_view folder_name) : root_(scratch_.path() / folder_name) {
    install_database_files(root_);
    write_file(paths::resolve_credentials_path(root_), credentials::serialize_credentials(test_credentials()));
}

database::DbContext DatabaseRoot::context() const {
    database::DbContext ctx{root_, test_credentials()};
    ctx.connect_limit = std::chrono::seconds(3);
    ctx.dump_follow_pause = std::chrono::milliseconds(2);
    return ctx;
}

void install_script_program(const fs::path& program, std::string_view script_body) {
    fs::path file = program;
#ifdef _WIN32
    fs::create_directories(program.parent_path());
    // A running program cannot be overwritten on Windows; the hand-over already
    // there is kept, and the script beside it is what changes.
    std::error_code ec;
    // The hand-over is copied only when absent or different by content, since a running copy
    // cannot be replaced.
    if (!fs::exists(program, ec) || read_file(program) != read_file(QRO_MARIADB_HANDOVER_PATH))
        fs::copy_file(QRO_MARIADB_HANDOVER_PATH, program, fs::copy_options::overwrite_existing);
    // Example: bin/mariadb.exe gets its script at bin/mariadb.sh, which the hand-over runs.
    file.replace_extension(".sh");
#endif
    write_file(file, "#!/bin/sh\n" + std::string(script_body) + "\n");
    make_executable(file);
}

void DatabaseRoot::replace_program(std::string_view program, std::string_view script_body) const {
    install_script_program(database::mariadb_bin_dir(root_) / program, script_body);
}

void copy_initialized_datadir(const fs::path& root) {
    const fs::path target = database::mariadb_datadir(root);
    copy_tree_keeping_holes(datadir_template(), target);
    // The template's marker is not carried into a test's data folder.
    fs::remove(target / ".complete");
}

void copy_installed_datadir(const fs::path& root) {
    const fs::path target = database::mariadb_datadir(root);
    copy_tree_keeping_holes(installed_datadir_template(), target);
    fs::remove(target / ".complete");
}

bool stop_servers_of_root(const database::DbContext& ctx) {
    auto pids = server_pids_of_root(ctx.root);
    // No processes means there is nothing to stop.
    if (pids.empty()) return true;
    // A server still starting gets the time to open its port, then the polite stop.
    wait_until([&] { return platform::probe_local_port(MARIADB_TCP_PORT); }, std::chrono::seconds(10));
    (void)database::stop_mariadb(ctx, std::chrono::seconds(30), std::chrono::milliseconds(50));
    if (wait_until([&] { return server_pids_of_root(ctx.root).empty(); }, std::chrono::seconds(10))) return true;
#ifdef _WIN32
    // The hand-over's end ends the Linux server a moment later.
    platform::kill_processes_of_image(database::mariadb_bin_dir(ctx.root) / "mariadbd.exe");
    // Both the processes and the port must be gone, since the Linux server can outlive the
    // hand-over briefly.
    return wait_until([&] { return server_pids_of_root(ctx.root).empty(); }, std::chrono::seconds(10)) &&
           wait_until([] { return !platform::probe_local_port(MARIADB_TCP_PORT); }, std::chrono::seconds(10));
#else
    // SIGKILL cannot be caught, so only zombies (not counted) or slow exits remain for the final
    // wait.
    for (pid_t pid : server_pids_of_root(ctx.root)) ::kill(pid, SIGKILL);
    return wait_until([&] { return server_pids_of_root(ctx.root).empty(); }, std::chrono::seconds(10));
#endif
}

std::string mariadb_client_output(const database::DbContext& ctx, std::string_view database,
                                  std::string_view statements) {
    auto options = database::ClientOptionFile::create(ctx);
    if (!options) throw std::runtime_error(options.error());
    std::vector<std::string> args = database::build_mariadb_client_args(*options);
    // Tab-separated rows with no header and no escaping, as mariadb_client_output's callers parse
    // them.
    for (std::string a : {"--batch", "--skip-column-names", "--raw"}) args.push_back(a);
    args.push_back("--database=" + std::string(database));
    args.push_back("--execute=" + std::string(statements));
    auto run = program_output(database::mariadb_bin_dir(ctx.root) / "mariadb.exe", args);
    // A non-zero exit throws with the statements only; the client's output is not included.
    if (run.exit_code != 0) throw std::runtime_error("mariadb.exe failed on: " + std::string(statements));
    return run.out;
}

void expect_port_free(std::uint16_t port) {
    // ADD_FAILURE is not fatal, so the caller carries on and decides whether to stop.
    if (platform::probe_local_port(port))
        ADD_FAILURE() << "port " << port << " is held by a program these tests did not start; stop it and run "
                      << "the tests again";
}

void MariadbTest::SetUp() {
    // The ports lock is taken before anything else and held for the whole test, including any
    // template making that runs a server.
    lock_.emplace();
    if (platform::probe_local_port(MARIADB_TCP_PORT)) {
        expect_port_free(MARIADB_TCP_PORT);
        // FAIL returns from SetUp with root_ still null, so TearDown stops nothing it did not
        // start.
        FAIL() << "cannot run a MariaDB server for this test";
    }
    root_ = std::make_unique<DatabaseRoot>();
    ctx_ = root_->context();
    if (data_ == StartingData::SampleDatabases) copy_installed_datadir(root_->root());
    else copy_initialized_datadir(root_->root());
    ASSERT_TRUE(database::write_my_ini(ctx_));
    auto started = database::start_mariadb(ctx_, std::chrono::seconds(60), std::chrono::milliseconds(100));
    ASSERT_TRUE(started) << started.error();
    // A successful result can still report that no server was started, so both are checked.
    ASSERT_TRUE(started->started);
}

void MariadbTest::TearDown() {
    if (root_) {
        EXPECT_TRUE(stop_servers_of_root(ctx_)) << "a MariaDB server of this test is still running";
        EXPECT_FALSE(platform::probe_local_port(MARIADB_TCP_PORT)) << "port 3317 is still held";
    }
    // The root is destroyed while the ports lock is still held, before the next test can take the
    // port.
    root_.reset();
    lock_.reset();
}

void MariadbTest::install_sample_databases() {
    std::vector<std::string> all;
    for (const auto& db : database::kServerDatabases) all.emplace_back(db.name);
    // The progress callback is given and ignored.
    auto r = database::install_databases(ctx_, all, [](std::string_view) {});
    ASSERT_TRUE(r) << r.error();
}

database::QueryResult MariadbTest::sql(std::string_view statement) {
    // A new connection is opened for each statement; on failure an empty result lets the test go
    // on with no rows.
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
    // An empty row gives "" and a NULL first cell gives "NULL".
    for (auto& row : sql(statement).rows) values.push_back(row.empty() ? "" : row.front().value_or("NULL"));
    return values;
}

}  // namespace qro::test
