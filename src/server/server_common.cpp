#include "server/server_common.h"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "paths/paths.h"
#include "platform/files.h"
#include "platform/net.h"
#include "platform/utf8.h"
#include "shared/result.h"

namespace fs = std::filesystem;

namespace qro::server {

Result<void> refuse_busy_port(std::uint16_t port) {
    if (platform::probe_local_port(port))
        return std::unexpected(fmt::format("le port {} est déjà utilisé par un autre programme", port));
    return {};
}

Result<SharedFile> create_output_file(const fs::path& file) {
    std::FILE* f = platform::create_file_stream(file);
    if (!f) return std::unexpected(std::generic_category().message(errno));
    return SharedFile(f, [](std::FILE* p) { std::fclose(p); });
}

fs::path server_logs_dir(const fs::path& root) { return root / "Logs" / "server"; }

std::string config_file_argument(const fs::path& root, const char* name) {
    return platform::path_text((paths::resolve_config_dir(root) / name).make_preferred());
}

}  // namespace qro::server
