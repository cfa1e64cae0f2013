#pragma once
// The installation root and the fixed layout of folders and files under it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/system.h"
#include "shared/records.h"

namespace qro::paths {

inline constexpr const char* kRootVariable = "QUILLMERE_ORVANE_ROOT";

// The root from the environment variable, else the nearest folder at or above
// the executable's folder that holds `Server` and `Tools` folders, else the
// current folder. Always absolute (links are not resolved).
std::filesystem::path find_install_root();

// The same rules over given inputs.
struct RootInputs {
    std::optional<platform::EnvValue> variable;
    std::optional<std::filesystem::path> executable;
    std::function<std::optional<std::filesystem::path>()> current_dir;
};
std::filesystem::path find_install_root_from(const RootInputs& inputs);

std::filesystem::path resolve_mangos_dir(const std::filesystem::path& root);
std::filesystem::path resolve_extractors_dir(const std::filesystem::path& root);
std::filesystem::path resolve_mariadb_dir(const std::filesystem::path& root);
std::filesystem::path resolve_sql_dump_dir(const std::filesystem::path& root);
std::filesystem::path resolve_config_dir(const std::filesystem::path& root);
std::filesystem::path resolve_server_data_dir(const std::filesystem::path& root);
std::filesystem::path resolve_heidisql_exe(const std::filesystem::path& root);
std::filesystem::path resolve_settings_path(const std::filesystem::path& root);
std::filesystem::path resolve_credentials_path(const std::filesystem::path& root);
// The file whose lock a launcher holds for its whole life: one per installation.
std::filesystem::path resolve_instance_lock_path(const std::filesystem::path& root);

// Why no file can be written in the folder (created first when missing):
// "{folder} : {system text}"; none when a probe file could be written there.
[[nodiscard]] std::optional<std::string> folder_write_error(const std::filesystem::path& folder);

// True when a file could be written under root/UserData (created if missing).
bool probe_root_writable(const std::filesystem::path& root);

// The nine files a working installation needs, in a fixed order.
std::vector<InstallComponent> list_install_components(const std::filesystem::path& root);

// The folder holds Server and Tools, as the installation the program finds
// above itself does.
bool is_installation(const std::filesystem::path& root);

// The path as text with every backslash turned into a slash (for configuration files).
std::string to_forward_slashes(const std::filesystem::path& path);

}  // namespace qro::paths
