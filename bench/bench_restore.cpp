// Times restore_backup of a backup of a characters database shaped like a real
// one against importing the same two dumps with `mariadb db < dump`.
//
//   bench_restore [megabytes=200] [runs=3]

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "backup/backup.h"
#include "bench_common.h"
#include "characters_data.h"
#include "database/mariadb.h"

namespace fs = std::filesystem;
using namespace qro;

namespace {

// When each step began in the last restore, in seconds from its start.
std::vector<std::pair<double, std::string>> steps;

// Clears steps first, so that after a series it holds only the last restore's timings. Each
// progress text is stamped with the seconds since the start, measured on steady_clock.
void restore_once(const bench::CharactersServer& server, const fs::path& archive) {
    steps.clear();
    const auto start = std::chrono::steady_clock::now();
    auto r = backup::restore_backup(server.root(), server.context(), archive, [&](std::string_view text) {
        steps.emplace_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), text);
    });
    // A failed restore ends the bench, so a series never includes a run that did not complete.
    if (!r) bench::die(r.error());
    // The safety backups it made.
    for (const auto& e : fs::directory_iterator(backup::backups_dir(server.root())))
        if (e.path() != archive) fs::remove_all(e.path());
}

// Builds and grows the server, makes one backup, and extracts that backup's two dumps for the
// reference import. It then alternates restores with imports and reports both series. Sizes print
// in decimal megabytes, for example 200,000,000 bytes as 200 MB.
void run(double megabytes, int runs) {
    bench::CharactersServer server;
    const auto bytes = server.grow_to(megabytes);
    std::printf("characters database: %llu characters, dump of %.0f MB\n",
                static_cast<unsigned long long>(server.characters()), static_cast<double>(bytes) / 1e6);
    // The progress texts of the backup are discarded.
    auto made = backup::create_backup(server.root(), server.context(), "bench", [](std::string_view) {});
    if (!made) bench::die(made.error());
    const fs::path archive = made->path;

    // The reference imports the very dumps the archive holds.
    const fs::path dumps = server.root() / "reference";
    // Extracts only the two dumps, quietly, overwriting any earlier copies in the reference
    // folder.
    bench::run_shell(fmt::format("unzip -q -o {} tbccharacters.sql tbcrealmd.sql -d {}",
                                 bench::shell_quote(archive.string()), bench::shell_quote(dumps.string())));
    auto options = database::ClientOptionFile::create(server.context());
    if (!options) bench::die(options.error());
    // The client command is the quoted path of mariadb.exe followed by each argument built from
    // the option file, every one quoted.
    std::string client = bench::shell_quote((database::mariadb_bin_dir(server.root()) / "mariadb.exe").string());
    for (const auto& a : database::build_mariadb_client_args(*options)) client += " " + bench::shell_quote(a);
    // Lets the client send statements of up to 268435456 bytes (256 MiB), so large rows in the
    // dumps fit.
    client += " --max_allowed_packet=268435456";
    // The client command is used twice through {0}. The && runs the second import only if the
    // first one succeeds.
    const std::string reference = fmt::format("{0} tbccharacters < {1} && {0} tbcrealmd < {2}", client,
                                              bench::shell_quote((dumps / "tbccharacters.sql").string()),
                                              bench::shell_quote((dumps / "tbcrealmd.sql").string()));

    const auto series = bench::alternate(
        runs, [&] { restore_once(server, archive); }, [&] { bench::run_shell(reference); });
    std::printf("  steps of the last restore:");
    for (const auto& [at, text] : steps) std::printf(" %.2f s %s;", at, text.c_str());
    std::printf("\n");
    bench::report(fmt::format("restore_backup vs mariadb db < dump, {:.0f} MB", static_cast<double>(bytes) / 1e6),
                  series, 1.1);
}

}  // namespace

// The first argument is read with atof and the second with atoi; the defaults are 200 MB and 3
// runs. Text that is not a number reads as 0.
int main(int argc, char** argv) {
    return bench::run_main("bench_restore",
                           [&] { run(argc > 1 ? std::atof(argv[1]) : 200.0, argc > 2 ? std::atoi(argv[2]) : 3); });
}
