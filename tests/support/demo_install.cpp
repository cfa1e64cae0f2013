#include "support/demo_install.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "database/mariadb_paths.h"
#include "paths/paths.h"
#include "support/installation.h"
#include "support/mariadb_fixture.h"
#include "support/scratch.h"
#include "support/standin.h"
#include "util/json.h"
#include "util/zip_reader.h"

namespace fs = std::filesystem;

namespace qro::test {

DemoInstallation lay_out_demo_installation(const fs::path& folder, const DemoOptions& options) {
    DemoInstallation demo{folder / "installation", folder / "bin"};
    // create_directories also makes every missing parent, so this creates the installation root
    // itself.
    fs::create_directories(demo.root / "Tools");
    install_database_files(demo.root);
    install_play_fixture(demo.root, demo.bin);
    if (options.slow) {
        // Time to watch each step: the world loads for a while, the tools talk.
        write_standin_control(mangosd_exe(demo.root), util::Json{{"loading_delay_ms", 4000}});
        const fs::path tools = paths::resolve_extractors_dir(demo.root);
        // The create counts are the ones install_play_fixture gives each tool; only the printed
        // lines and their 700 ms interval are added.
        const std::pair<const char*, util::Json> creates[] = {{"ad.exe", {{"dbc", 180}, {"maps", 3000}}},
                                                              {"vmap_extractor.exe", {{"Buildings", 2}}},
                                                              {"vmap_assembler.exe", {{"vmaps", 5000}}},
                                                              {"MoveMapGen.exe", {{"mmaps", 1000}}}};
        for (const auto& [tool, create] : creates)
            write_standin_control(tools / tool, {{"create", create},
                                                 {"print", {"Lecture des archives…", "Traitement…", "Terminé."}},
                                                 {"print_interval_ms", 700}});
    }
    return demo;
}

#ifndef _WIN32

DemoInstallation lay_out_windows_demo_installation(const fs::path& folder, const fs::path& windows_build,
                                                   const DemoOptions& options) {
    // Checked before anything is laid out, so a missing program throws before the folder is
    // filled.
    for (const char* program : {kWindowsPackage, kWindowsStandin, kWindowsGameStandin, kWindowsMariadbHandOver})
        if (!fs::is_regular_file(windows_build / program))
            throw std::runtime_error((windows_build / program).string() + " manque : construisez l'arbre Windows");
    DemoInstallation demo = lay_out_demo_installation(folder, options);
    const auto put = [](const fs::path& program, const fs::path& as) {
        // overwrite_existing because the targets already exist from the layout above.
        fs::copy_file(program, as, fs::copy_options::overwrite_existing);
    };
    // The control files beside each copy stay: the stand-in reads them on Windows too.
    const fs::path tools = paths::resolve_extractors_dir(demo.root);
    for (const fs::path& exe : {realmd_exe(demo.root), mangosd_exe(demo.root), tools / "ad.exe",
                                tools / "vmap_extractor.exe", tools / "vmap_assembler.exe", tools / "MoveMapGen.exe"})
        put(windows_build / kWindowsStandin, exe);
    put(windows_build / kWindowsGameStandin, demo.root / "Client" / "WoW.exe");
    const fs::path mariadb = database::mariadb_bin_dir(demo.root);
    // One hand-over program under four names; it picks its role from its own file name.
    for (const char* program : {"mariadbd.exe", "mariadb-install-db.exe", "mariadb.exe", "mariadb-dump.exe"})
        put(windows_build / kWindowsMariadbHandOver, mariadb / program);
    // The Linux program's `wine` has nothing to do here.
    fs::remove_all(demo.bin);

    auto package = util::ZipReader::open(windows_build / kWindowsPackage);
    if (!package) throw std::runtime_error(package.error().text);
    const auto& entries = package->entries();
    // Exact name match; the entry's position in entries is the index read takes.
    const auto program = std::ranges::find(entries, std::string(kWindowsProgram), &util::ZipEntry::name);
    if (program == entries.end()) throw std::runtime_error(std::string(kWindowsPackage) + " sans " + kWindowsProgram);
    auto bytes = package->read(static_cast<std::size_t>(program - entries.begin()));
    if (!bytes) throw std::runtime_error(bytes.error());
    // Placed in the installation root, not under bin.
    write_file(demo.root / kWindowsProgram, *bytes);
    return demo;
}

fs::path windows_build_dir() {
    // An empty variable counts as unset, so the path compiled in is used.
    if (const char* dir = std::getenv("QRO_WINDOWS_BUILD_DIR"); dir && *dir) return dir;
    return QRO_WINDOWS_BUILD_DIR;
}

#endif

}  // namespace qro::test
