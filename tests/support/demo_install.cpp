#include "support/demo_install.h"

#include "client/archives.h"
#include "paths/paths.h"
#include "support/pe_image.h"
#include "support/scratch.h"
#include "support/standin.h"
#include "util/json.h"

namespace fs = std::filesystem;

namespace qro::test {
namespace {

const fs::path kSupportDir = QRO_TEST_SUPPORT_DIR;

void copy_executable(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

}  // namespace

DemoInstallation lay_out_demo_installation(const fs::path& folder, const DemoOptions& options) {
    DemoInstallation demo{folder / "installation", folder / "bin"};
    const fs::path& root = demo.root;
    fs::create_directories(root / "Tools");
    fs::create_directories(root / "Logs");

    // The database: Debian's MariaDB behind the installation's program names, and the dumps.
    const fs::path mariadb_bin = paths::resolve_mariadb_dir(root) / "bin";
    for (auto [program, script] : {std::pair{"mariadbd.exe", "mariadbd.sh"},
                                   {"mariadb-install-db.exe", "mariadb-install-db.sh"},
                                   {"mariadb.exe", "mariadb.sh"},
                                   {"mariadb-dump.exe", "mariadb-dump.sh"}})
        copy_executable(kSupportDir / "mariadb" / script, mariadb_bin / program);
    fs::create_directories(paths::resolve_sql_dump_dir(root));
    for (const auto& entry : fs::directory_iterator(kSupportDir / "sql"))
        fs::copy_file(entry.path(), paths::resolve_sql_dump_dir(root) / entry.path().filename());
    fs::create_directories(paths::resolve_config_dir(root));

    // The servers and their configuration templates.
    const fs::path mangos = paths::resolve_mangos_dir(root);
    install_standin(realmd_exe(root));
    install_standin(mangosd_exe(root));
    for (const auto& entry : fs::directory_iterator(kSupportDir.parent_path() / "server" / "templates"))
        if (entry.path().extension() == ".dist") fs::copy_file(entry.path(), mangos / entry.path().filename());
    if (options.slow) write_standin_control(mangosd_exe(root), util::Json{{"loading_delay_ms", 4000}});

    // The extraction tools, which leave enough files for each data set.
    const fs::path extractors = paths::resolve_extractors_dir(root);
    const util::Json creates[] = {
        {{"dbc", 180}, {"maps", 3000}}, util::Json::object(), {{"vmaps", 5000}}, {{"mmaps", 1000}}};
    const char* tools[] = {"ad.exe", "vmap_extractor.exe", "vmap_assembler.exe", "MoveMapGen.exe"};
    for (int i = 0; i < 4; ++i) {
        install_standin(extractors / tools[i]);
        util::Json control{{"create", creates[i]}};
        if (options.slow) {
            control["print"] = {"Lecture des archives…", "Traitement…", "Terminé."};
            control["print_interval_ms"] = 700;
        }
        write_standin_control(extractors / tools[i], control);
    }

    // The player's client: a WoW.exe of version 2.4.3.8606 and its archives.
    const fs::path client = root / "Client";
    write_file(client / "WoW.exe", make_pe_image(encode_version_block(make_version_info({}))).bytes);
    for (auto archive : client::REQUIRED_ARCHIVES) write_file(client / "Data" / fs::path(std::string(archive)), "");

    // `wine` plays the game until it is ended.
    install_standin(demo.bin / "wine");
    return demo;
}

}  // namespace qro::test
