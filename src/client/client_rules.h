#pragma once
// Whether a checked client can play, and how its version reads.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "shared/records.h"

namespace qro::client {

inline constexpr std::array<std::uint16_t, 4> EXPECTED_CLIENT_VERSION = {2, 4, 3, 8606};

// WoW.exe present, of the expected version, and no required archive missing.
bool is_valid_client(const ClientInfo& info);

// What keeps the client from playing, as the player reads it (where WoW.exe
// or the archives are missing, which version was found); none for a valid client.
[[nodiscard]] std::optional<std::string> client_problem(const ClientInfo& info);

// "2.4.3.8606", or "?" without a version.
std::string format_client_version(const ClientInfo& info);

}  // namespace qro::client
