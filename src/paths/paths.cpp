/*
 * Finds the installation root and builds every fixed path below it by joining folder names onto
 * that root. The root search tries the environment variable first, then walks up from the
 * executable's folder testing each folder with is_installation, then falls back to the current
 * folder. find_install_root gathers those inputs from the system, and find_install_root_from
 * applies the rules to whatever inputs it is given. The writability probe creates the folder and a
 * pending file that is discarded unused, and the component list checks that each expected file is
 * a regular file.
 */
#include "paths/paths.h"

#include <algorithm>
#include <system_error>

#include "platform/files.h"
#include "platform/system.h"

#include "platform/utf8.h"
#include "util/files.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace qro::paths {
namespace {

// Relative roots would break the servers, which run from another working folder.
fs::path make_absolute(const fs::path& p, const RootInputs& inputs) {
    if (p.is_absolute()) return p;
    // With no current-folder source, or one that reports nothing, the path is kept as it stands,
    // and an empty one becomes "." so the root is never empty.
    auto cwd = inputs.current_dir ? inputs.current_dir() : std::nullopt;
    if (!cwd) return p.empty() ? fs::path(".") : p;
    // An empty path becomes the current folder itself, because joining an empty path onto a folder
    // would append a trailing separator.
    return p.empty() ? *cwd : *cwd / p;
}

}  // namespace

fs::path find_install_root_from(const RootInputs& inputs) {
    // A variable that is not valid Unicode is ignored, and the search goes on to the executable's
    // folders.
    if (inputs.variable && inputs.variable->valid_unicode)
        return make_absolute(platform::utf8_path(inputs.variable->text), inputs);
    if (inputs.executable && inputs.executable->has_parent_path()) {
        fs::path dir = inputs.executable->parent_path();
        while (true) {
            if (is_installation(dir)) return make_absolute(dir, inputs);
            // The walk stops at the top, where parent_path() gives back the same path; for example
            // /opt/q/bin is tested, then /opt/q, then /opt, then /, and then the loop ends.
            if (!dir.has_parent_path() || dir.parent_path() == dir) break;
            dir = dir.parent_path();
        }
    }
    // This is the fallback when no installation lies above the executable: the current folder, or
    // "." when it cannot be read.
    auto cwd = inputs.current_dir ? inputs.current_dir() : std::nullopt;
    return cwd ? *cwd : fs::path(".");
}

fs::path find_install_root() {
    RootInputs inputs;
    inputs.variable = platform::get_env(kRootVariable);
    // When the system cannot give the executable's path, the walk-up step is skipped.
    if (auto exe = platform::executable_path()) inputs.executable = *exe;
    inputs.current_dir = []() -> std::optional<fs::path> {
        std::error_code ec;
        // The error_code overload reports failure in ec instead of throwing, so a deleted or
        // unreadable current folder yields none rather than an exception.
        auto p = fs::current_path(ec);
        if (ec) return std::nullopt;
        return p;
    };
    return find_install_root_from(inputs);
}

fs::path resolve_mangos_dir(const fs::path& root) { return root / "Server" / "mangos-tbc"; }
fs::path resolve_extractors_dir(const fs::path& root) { return resolve_mangos_dir(root) / "Extractors"; }
fs::path resolve_mariadb_dir(const fs::path& root) { return root / "Server" / "Database" / "mariadb"; }
fs::path resolve_sql_dump_dir(const fs::path& root) { return root / "Server" / "Database" / "sql"; }
fs::path resolve_config_dir(const fs::path& root) { return root / "Server" / "Config"; }
fs::path resolve_server_data_dir(const fs::path& root) { return root / "Server" / "Data"; }
fs::path resolve_heidisql_exe(const fs::path& root) { return root / "Tools" / "HeidiSQL" / "heidisql.exe"; }
fs::path resolve_settings_path(const fs::path& root) { return root / "UserData" / "settings.json"; }
fs::path resolve_credentials_path(const fs::path& root) { return root / "UserData" / "db-credentials.json"; }
fs::path resolve_instance_lock_path(const fs::path& root) { return root / "UserData" / ".launcher-ouvert"; }

std::optional<std::string> folder_write_error(const fs::path& folder) {
    const std::string name = platform::path_text(folder);
    // The folder is made first, so a missing UserData does not count as unwritable; each failure
    // is prefixed with the folder's text.
    if (auto made = platform::create_folders(folder); !made) return name + " : " + made.error();
    // Created, then removed again when it goes out of scope uncommitted.
    if (auto probe = platform::PendingFile::create(folder / ".ecriture-test"); !probe)
        return name + " : " + probe.error();
    return std::nullopt;
}

bool is_installation(const fs::path& root) { return util::is_dir(root / "Server") && util::is_dir(root / "Tools"); }

bool probe_root_writable(const fs::path& root) { return !folder_write_error(root / "UserData"); }

std::vector<InstallComponent> list_install_components(const fs::path& root) {
    const fs::path mangos = resolve_mangos_dir(root);
    // Each label is paired with the place its file must be, and this order is the order of the
    // returned list.
    const std::pair<const char*, fs::path> expected[] = {
        {"mangosd.exe", mangos / "mangosd.exe"},
        {"realmd.exe", mangos / "realmd.exe"},
        {"mariadbd.exe", resolve_mariadb_dir(root) / "bin" / "mariadbd.exe"},
        {"mangosd.conf.dist", mangos / "mangosd.conf.dist"},
        {"realmd.conf.dist", mangos / "realmd.conf.dist"},
        {"aiplayerbot.conf.dist", mangos / "aiplayerbot.conf.dist"},
        {"ahbot.conf.dist", mangos / "ahbot.conf.dist"},
        {"ad.exe", resolve_extractors_dir(root) / "ad.exe"},
        {"tbcmangos.sql", resolve_sql_dump_dir(root) / "tbcmangos.sql"},
    };
    std::vector<InstallComponent> out;
    for (const auto& [label, path] : expected) {
        // Only a regular file counts as present; a folder or a missing entry gives false.
        out.push_back({label, util::is_regular(path)});
    }
    return out;
}

std::string to_forward_slashes(const fs::path& path) {
    std::string text = platform::path_text(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

}  // namespace qro::paths
