#include "database/mariadb_paths.h"

#include <algorithm>

#include "paths/paths.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "util/local_services.h"

namespace fs = std::filesystem;

namespace qro::database {
namespace {

// Forward slashes where the system takes "\" for a separator: a backslash path
// would otherwise need every separator escaped. Elsewhere "\" is part of a name
// and stays, escaped.
std::string quoted_option_path(const fs::path& path) {
    if constexpr (fs::path::preferred_separator == '/') return quoted_option_value(platform::path_text(path));
    if (auto narrow = platform::narrow_path(path)) return quoted_option_value(narrow->text);
    return quoted_option_value(paths::to_forward_slashes(path));
}

}  // namespace

fs::path mariadb_bin_dir(const fs::path& root) { return paths::resolve_mariadb_dir(root) / "bin"; }
fs::path mariadb_datadir(const fs::path& root) { return root / "UserData" / "Database"; }
fs::path my_ini_path(const fs::path& root) { return paths::resolve_config_dir(root) / "my.ini"; }

std::string mariadb_path_argument(const fs::path& path) {
    if (auto narrow = platform::narrow_path(path)) return platform::path_text(narrow->path);
    return platform::path_text(path);
}

// Inside double quotes the option-file reader still treats backslashes as
// escapes; quoting also keeps a " #" in a folder name from starting a comment.
std::string quoted_option_value(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    out += '"';
    return out;
}

std::string render_my_ini(const fs::path& root) {
    const std::string port = std::to_string(MARIADB_TCP_PORT);
    const fs::path datadir = mariadb_datadir(root);
    std::string text;
    auto line = [&](std::string_view l) {
        text += l;
        text += '\n';
    };
    line("[mysqld]");
    line("basedir=" + quoted_option_path(paths::resolve_mariadb_dir(root)));
    line("datadir=" + quoted_option_path(datadir));
    line("port=" + port);
    line("bind-address=127.0.0.1");
    line("skip-name-resolve");
    line("max_allowed_packet=128M");
    line("character-set-server=utf8mb3");
    line("collation-server=utf8mb3_general_ci");
    line("innodb_buffer_pool_size=256M");
    line("innodb_flush_log_at_trx_commit=2");
    line("log_error=" + quoted_option_path(root / "Logs" / "mariadb-error.log"));
    line("pid-file=" + quoted_option_path(datadir / "mariadb.pid"));
    line("");
    line("[client]");
    line("port=" + port);
    line("default-character-set=utf8mb3");
    return text;
}

}  // namespace qro::database
