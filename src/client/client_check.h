#pragma once
// The player's game client: what a client folder holds.

#include <filesystem>
#include <optional>
#include <string>

#include "client/archives.h"
#include "client/client_rules.h"
#include "client/version_resource.h"
#include "shared/records.h"

namespace qro::client {

// Never fails: every problem shows in the fields. Changes nothing in the folder.
ClientInfo inspect_client(const std::filesystem::path& client_folder);

}  // namespace qro::client
