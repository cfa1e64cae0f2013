/*
 * Holds the helpers that the login and world server starts share. They refuse a start when the
 * port is already in use and open output files that several holders share. They also turn
 * installation paths into the text placed on a server's command line, preferring a name the
 * servers' code page can hold. unreadable_root_text flags the root whose folder name has no such
 * form before anything is started.
 */
#include "server/server_common.h"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "paths/paths.h"
#include "platform/files.h"
#include "platform/net.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "shared/result.h"

namespace fs = std::filesystem;

namespace qro::server {

Result<void> refuse_busy_port(std::uint16_t port) {
    // A successful probe means something already answers locally on the port, so the start is
    // refused before any process is spawned.
    if (platform::probe_local_port(port))
        return std::unexpected(fmt::format("le port {} est déjà utilisé par un autre programme", port));
    return {};
}

Result<SharedFile> create_output_file(const fs::path& file) {
    std::FILE* f = platform::create_file_stream(file);
    if (!f) return std::unexpected(platform::errno_text(errno));
    // The deleter closes the stream once the last copy of the shared pointer is gone, so readers
    // on several threads can each hold it.
    return SharedFile(f, [](std::FILE* p) { std::fclose(p); });
}

fs::path server_logs_dir(const fs::path& root) { return root / "Logs" / "server"; }

std::string config_file_argument(const fs::path& root, const char* name) {
    // make_preferred switches separators to the platform's own before the path is narrowed or
    // turned into text.
    const fs::path file = (paths::resolve_config_dir(root) / name).make_preferred();
    // Without such a name the server cannot open it; the verification says why.
    if (auto narrow = platform::narrow_path(file)) return platform::path_text(narrow->path);
    return platform::path_text(file);
}

std::string unreadable_root_refusal(const fs::path& root) {
    return fmt::format("Le nom du dossier d'installation ne peut pas être lu par les serveurs : {}",
                       platform::path_text(root));
}

std::optional<std::string> unreadable_root_text(const fs::path& root) {
    // A root that has a narrow form yields nothing, meaning no refusal.
    if (platform::narrow_path(root)) return std::nullopt;
    return unreadable_root_refusal(root);
}

}  // namespace qro::server
