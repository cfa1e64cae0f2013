// Times create_backup on a characters database shaped like a real one against
// mariadb-dump of the same two databases piped into `zip -6`, at a quarter of
// the size and at the full size, so that the peak memory shows it does not grow
// with the database.
//
//   bench_backup [megabytes=200] [runs=3]

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "backup/backup.h"
#include "bench_common.h"
#include "characters_data.h"
#include "database/databases.h"
#include "database/mariadb.h"

namespace fs = std::filesystem;
using namespace qro;

namespace {

void backup_once(const bench::CharactersServer& server) {
    auto b = backup::create_backup(server.root(), server.context(), "bench", [](std::string_view) {});
    if (!b) bench::die(b.error());
    fs::remove(b->path);
}

// What a user would otherwise run: both dumps through one pipe into zip.
std::string pipe_command(const bench::CharactersServer& server, const database::ClientOptionFile& options) {
    std::string dump = bench::shell_quote((database::mariadb_bin_dir(server.root()) / "mariadb-dump.exe").string());
    for (const auto& a : database::build_mariadb_client_args(options)) dump += " " + bench::shell_quote(a);
    dump += " --lock-tables --add-drop-table --routines --triggers --skip-dump-date";
    const fs::path out = server.root() / "pipe.zip";
    return fmt::format("rm -f {1}; ({0} tbccharacters; {0} tbcrealmd) | zip -q -6 {1} -", dump,
                       bench::shell_quote(out.string()));
}

void run(double megabytes, int runs) {
    bench::CharactersServer server;
    auto options = database::ClientOptionFile::create(server.context());
    if (!options) bench::die(options.error());
    const std::string pipe = pipe_command(server, *options);
    double peaks[2] = {};
    for (int step = 0; step < 2; ++step) {
        const double mb = step == 0 ? megabytes / 4 : megabytes;
        const auto bytes = server.grow_to(mb);
        std::printf("characters database: %llu characters, dump of %.0f MB\n",
                    static_cast<unsigned long long>(server.characters()), static_cast<double>(bytes) / 1e6);
        // Where the reference's time goes: the dump tool alone, then zip alone.
        const fs::path alone = server.root() / "alone.sql";
        const double t_dump = bench::time_call([&] {
            if (auto r = database::dump_database(server.context(), "tbccharacters", alone); !r) bench::die(r.error());
        });
        const double t_zip = bench::time_call([&] {
            bench::run_shell(fmt::format("zip -q -6 -j {0}.zip {0} && rm {0}.zip", bench::shell_quote(alone.string())));
        });
        fs::remove(alone);
        std::printf("  mariadb-dump tbccharacters alone %.2f s, zip -6 of its dump alone %.2f s\n", t_dump, t_zip);
        const auto series = bench::alternate(
            runs, [&] { backup_once(server); }, [&] { bench::run_shell(pipe); });
        bench::report(
            fmt::format("create_backup vs mariadb-dump | zip -6, {:.0f} MB", static_cast<double>(bytes) / 1e6), series,
            0.8);
        peaks[step] = *std::max_element(series.peaks.begin(), series.peaks.end());
    }
    std::printf("peak memory: %.1f MiB at a quarter of the size, %.1f MiB at the full size\n", peaks[0], peaks[1]);
}

}  // namespace

int main(int argc, char** argv) {
    return bench::run_main("bench_backup",
                           [&] { run(argc > 1 ? std::atof(argv[1]) : 200.0, argc > 2 ? std::atoi(argv[2]) : 3); });
}
