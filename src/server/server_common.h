#pragma once
// What the login and world server starts share: the busy-port check and the
// output files under Logs/server.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "shared/result.h"

namespace qro::server {

// Fails with the launcher's text when something already answers on the port.
Result<void> refuse_busy_port(std::uint16_t port);

// A file created or truncated for writing, shared by whoever holds a copy; the
// error is the system's text alone.
using SharedFile = std::shared_ptr<std::FILE>;
Result<SharedFile> create_output_file(const std::filesystem::path& file);

// Logs/server under the installation root.
std::filesystem::path server_logs_dir(const std::filesystem::path& root);

// A configuration file's path as the servers are given it: by a name their
// code page holds (see platform::narrow_path).
std::string config_file_argument(const std::filesystem::path& root, const char* name);

// Why the servers cannot be given the installation's folders: their code page
// lacks characters of the installation folder's name, which has no short form
// either. Nothing when they can.
[[nodiscard]] std::optional<std::string> unreadable_root_text(const std::filesystem::path& root);
// The text of that refusal, naming the installation folder.
std::string unreadable_root_refusal(const std::filesystem::path& root);

}  // namespace qro::server
