#pragma once
// The player's game client: what a client folder holds.

#include <filesystem>
#include <optional>
#include <string>

#include "client/archives.h"
#include "client/version_resource.h"
#include "shared/records.h"

namespace qro::client {

inline constexpr FileVersion EXPECTED_CLIENT_VERSION = {2, 4, 3, 8606};

// Never fails: every problem shows in the fields. Changes nothing in the folder.
ClientInfo inspect_client(const std::filesystem::path& client_folder);

// WoW.exe present, of the expected version, and no required archive missing.
bool is_valid_client(const ClientInfo& info);

// What keeps the client from playing, as the player reads it (where WoW.exe
// or the archives are missing, which version was found); none for a valid client.
std::optional<std::string> client_problem(const ClientInfo& info);

// "2.4.3.8606", or "?" without a version.
std::string format_client_version(const ClientInfo& info);

}  // namespace qro::client
