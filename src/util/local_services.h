#pragma once
// Where the local services listen: fixed, on the loopback address only.

#include <cstdint>
#include <string_view>

namespace qro {

inline constexpr std::string_view kLoopbackAddress = "127.0.0.1";
// The MariaDB client headers define macros named MARIADB_PORT (3306) and
// LOCAL_HOST ("localhost"): these names must not meet them.
inline constexpr std::uint16_t MARIADB_TCP_PORT = 3317;
inline constexpr std::uint16_t LOGIN_SERVER_PORT = 3726;
inline constexpr std::uint16_t WORLD_SERVER_PORT = 8087;

// The realm as the login server lists it and as the game client names it.
inline constexpr std::string_view kRealmName = "Quillmere Orvane";

}  // namespace qro
