#pragma once
// What the login and world server starts share: the busy-port check and the
// output files under Logs/server.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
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

// A configuration file's path as the servers are given it.
std::string config_file_argument(const std::filesystem::path& root, const char* name);

}  // namespace qro::server
