#include "support/installation.h"

#include <string>
#include <utility>

#include "client/archives.h"
#include "paths/paths.h"
#include "support/pe_image.h"
#include "support/scratch.h"
#include "support/standin.h"

namespace fs = std::filesystem;

namespace qro::test {
namespace {

// The templates sit in server/templates beside the support folder's parent.
const fs::path kTemplates = fs::path(QRO_TEST_SUPPORT_DIR).parent_path() / "server" / "templates";

// Each set as many files as the data-set check asks for.
constexpr std::pair<const char*, int> kDataSets[] = {{"dbc", 180}, {"maps", 3000}, {"vmaps", 5000}, {"mmaps", 1000}};

}  // namespace

void install_play_fixture(const fs::path& root, const fs::path& wine_dir) {
    install_standin_servers(root);
    for (const char* name : {"realmd", "mangosd", "aiplayerbot", "ahbot"}) {
        const std::string file = std::string(name) + ".conf.dist";
        // Copied unchanged from the template of the same name.
        write_file(paths::resolve_mangos_dir(root) / file, read_file(kTemplates / file));
    }
    const fs::path tools = paths::resolve_extractors_dir(root);
    for (const char* name : {"ad.exe", "vmap_extractor.exe", "vmap_assembler.exe", "MoveMapGen.exe"})
        install_standin(tools / name);
    // ad.exe makes the first two of kDataSets, with the same counts.
    write_standin_control(tools / "ad.exe", {{"create", {{"dbc", 180}, {"maps", 3000}}},
                                             {"print", {"Extraction des DBC et des cartes"}}});
    write_standin_control(tools / "vmap_extractor.exe", {{"create", {{"Buildings", 2}}}});
    write_standin_control(tools / "vmap_assembler.exe", {{"create", {{"vmaps", 5000}}}});
    write_standin_control(tools / "MoveMapGen.exe", {{"create", {{"mmaps", 1000}}}});

    const fs::path client = root / "Client";
#ifdef _WIN32
    // Started directly here: the stand-in built with the game's version resource, beside the other.
    fs::create_directories(client);
    fs::copy_file(standin_program().parent_path() / "qro_standin_game.exe", client / "WoW.exe",
                  fs::copy_options::overwrite_existing);
#else
    write_file(client / "WoW.exe", make_pe_image(encode_version_block(make_version_info({}))).bytes);
#endif
    // Each archive holds only a placeholder word.
    for (auto name : client::REQUIRED_ARCHIVES) write_file(client / "Data" / std::string(name), "mpq");
    // The realm list line ends with CR LF.
    write_file(client / "realmlist.wtf", "set realmlist logon.example.org\r\n");
    install_standin(wine_dir / "wine");
}

void install_extracted_client_data(const fs::path& root) {
    const fs::path data = paths::resolve_server_data_dir(root);
    std::string script = "set -e\n";
    for (auto [set, count] : kDataSets)
        script += std::string("mkdir -p \"$1/") + set + "\" && cd \"$1/" + set + "\" && seq -f 'f%.0f' 0 " +
                  std::to_string(count - 1) + " | xargs touch\n";
    fs::create_directories(data);
    // data is passed as $1. On failure, the slower loop below makes the same files.
    if (host_shell(script, {data})) {
        note_bulk_folder(data);
        return;
    }
    for (auto [set, count] : kDataSets) {
        fs::create_directories(data / set);
        // Empty files named f0 up to count minus one.
        for (int i = 0; i < count; ++i) write_file(data / set / ("f" + std::to_string(i)), "");
    }
}

}  // namespace qro::test
