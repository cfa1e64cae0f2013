// Times create_backup on a characters database of a given dump size against
// mariadb-dump of the same databases piped into `zip -6`, and reports the peak
// memory of create_backup at two sizes (it must not grow with the database).
//
//   bench_backup [megabytes=200]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "backup/backup.h"
#include "database/databases.h"
#include "database/mariadb.h"
#include "platform/net.h"
#include "support/mariadb_fixture.h"
#include "support/ports_lock.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace qro;
using Clock = std::chrono::steady_clock;

namespace {

struct BenchFailure {
    std::string what;
};

[[noreturn]] void die(const std::string& what) { throw BenchFailure{what}; }

// Stops the server started from the root, whatever way the bench ends.
struct ServerStopper {
    database::DbContext ctx;
    ~ServerStopper() { test::stop_servers_of_root(ctx); }
};

void run_sql(const database::DbContext& ctx, const std::string& statement) {
    auto conn = database::connect_root(ctx);
    if (!conn) die(conn.error());
    if (auto r = conn->execute(statement); !r) die(statement + ": " + r.error());
}

// Peak resident memory since the last reset, in MiB.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peak_memory_mib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Item rows shaped like the world server's (a text of numbers per item); `first`
// numbers the rows.
void add_items(const database::DbContext& ctx, std::uint64_t first, std::uint64_t count) {
    constexpr std::uint64_t kBatch = 100000;
    for (std::uint64_t done = 0; done < count; done += kBatch) {
        const std::uint64_t n = std::min(kBatch, count - done);
        run_sql(ctx, fmt::format(
            "INSERT INTO tbccharacters.item_instance (guid, owner_guid, itemEntry, data) "
            "SELECT seq, seq % 5000, FLOOR(RAND()*30000), CONCAT_WS(' ', seq, 1073741824, 3, FLOOR(RAND()*30000), "
            "1065353216, 0, seq % 5000, 0, 1, 0, FLOOR(RAND()*100), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
            "FLOOR(RAND()*1000000), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, FLOOR(RAND()*100), "
            "FLOOR(RAND()*100), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, FLOOR(RAND()*4294967295)) "
            "FROM tbccharacters.seq_{}_to_{}",
            first + done, first + done + n - 1));
    }
}

std::uintmax_t dump_size(const database::DbContext& ctx, const fs::path& scratch) {
    const fs::path file = scratch / "probe.sql";
    if (auto r = database::dump_database(ctx, "tbccharacters", file); !r) die(r.error());
    const auto size = fs::file_size(file);
    fs::remove(file);
    return size;
}

double time_backup(const fs::path& root, const database::DbContext& ctx, double& peak_mib) {
    reset_peak_memory();
    const auto start = Clock::now();
    auto b = backup::create_backup(root, ctx, "bench", [](std::string_view) {});
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!b) die(b.error());
    peak_mib = peak_memory_mib();
    fs::remove(b->path);
    return seconds;
}

std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

double time_pipe(const database::DbContext& ctx, const fs::path& scratch) {
    auto options = database::ClientOptionFile::create(ctx);
    if (!options) die(options.error());
    std::string dump = shell_quote((database::mariadb_bin_dir(ctx.root) / "mariadb-dump.exe").string());
    for (const auto& a : database::build_mariadb_client_args(*options)) dump += " " + shell_quote(a);
    dump += " --lock-tables --add-drop-table --routines --triggers --skip-dump-date";
    const fs::path out = scratch / "pipe.zip";
    const std::string command = fmt::format("({0} tbccharacters; {0} tbcrealmd) | zip -q -6 {1} -", dump,
                                            shell_quote(out.string()));
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) die("the pipe into zip failed");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    fs::remove(out);
    return seconds;
}

void run(double target_mb) {
    test::PortsLock lock;
    if (platform::probe_local_port(MARIADB_TCP_PORT))
        die("port 3317 is held by a program this bench did not start");
    test::DatabaseRoot db;
    const auto ctx = db.context();
    ServerStopper stopper{ctx};
    test::copy_initialized_datadir(db.root());
    if (auto r = database::write_my_ini(ctx); !r) die(r.error());
    if (auto r = database::start_mariadb(ctx, std::chrono::seconds(60)); !r) die(r.error());
    std::vector<std::string> all;
    for (const auto& d : database::kServerDatabases) all.emplace_back(d.name);
    if (auto r = database::install_databases(ctx, all, [](std::string_view) {}); !r) die(r.error());

    // Two sizes: a quarter of the target, then the target.
    std::uint64_t rows = 0;
    double bytes_per_row = 185;  // measured again after the first step
    double peaks[2] = {};
    for (int step = 0; step < 2; ++step) {
        const double mb = step == 0 ? target_mb / 4 : target_mb;
        const auto wanted = std::max(rows, static_cast<std::uint64_t>(mb * 1e6 / bytes_per_row));
        add_items(ctx, rows + 1, wanted - rows);
        rows = wanted;
        const auto bytes = dump_size(ctx, db.root());
        bytes_per_row = static_cast<double>(bytes) / static_cast<double>(rows);
        const double dump_mb = static_cast<double>(bytes) / 1e6;
        double t_backup = 1e9, t_pipe = 1e9;
        for (int run = 0; run < 2; ++run) {
            double peak = 0;
            t_backup = std::min(t_backup, time_backup(db.root(), ctx, peak));
            peaks[step] = std::max(peaks[step], peak);
            t_pipe = std::min(t_pipe, time_pipe(ctx, db.root()));
        }
        std::printf("dump %.0f MB: create_backup %.2f s, mariadb-dump | zip -6 %.2f s, ratio %.2f, "
                    "peak memory %.1f MiB\n",
                    dump_mb, t_backup, t_pipe, t_backup / t_pipe, peaks[step]);
    }
    std::printf("peak memory grew by %.1f MiB from the small to the large database\n", peaks[1] - peaks[0]);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        run(argc > 1 ? std::atof(argv[1]) : 200.0);
    } catch (const BenchFailure& f) {
        std::fprintf(stderr, "bench_backup: %s\n", f.what.c_str());
        return 1;
    }
    return 0;
}
