#include "support/demo_install.h"

#include "paths/paths.h"
#include "support/installation.h"
#include "support/mariadb_fixture.h"
#include "support/standin.h"
#include "util/json.h"

namespace fs = std::filesystem;

namespace qro::test {

DemoInstallation lay_out_demo_installation(const fs::path& folder, const DemoOptions& options) {
    DemoInstallation demo{folder / "installation", folder / "bin"};
    fs::create_directories(demo.root / "Tools");
    install_database_files(demo.root);
    install_play_fixture(demo.root, demo.bin);
    if (options.slow) {
        // Time to watch each step: the world loads for a while, the tools talk.
        write_standin_control(mangosd_exe(demo.root), util::Json{{"loading_delay_ms", 4000}});
        const fs::path tools = paths::resolve_extractors_dir(demo.root);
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

}  // namespace qro::test
