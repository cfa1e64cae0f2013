#pragma once
// What a game account's name and password may hold. Both travel as words of a
// world-server console line, so anything beyond the server's own rules (white
// space, line breaks, other scripts) would change the command that is typed.
// The window's account form and the orchestrator check with the same rule.

#include <cstddef>
#include <optional>
#include <string_view>

namespace qro::database {

// The world server's longest account name and password, in characters, and
// the shortest password the launcher takes.
inline constexpr std::size_t kAccountNameMax = 16;
inline constexpr std::size_t kAccountPasswordMin = 4;
inline constexpr std::size_t kAccountPasswordMax = 16;

// 1 to 16 ASCII letters or digits; otherwise the refusal text.
std::optional<std::string_view> account_name_refusal(std::string_view name);
// 4 to 16 printable ASCII characters, none of them a space nor one the console
// reads as quoting (' " [ ] |); otherwise the refusal text.
std::optional<std::string_view> account_password_refusal(std::string_view password);

inline bool is_valid_account_name(std::string_view name) { return !account_name_refusal(name); }
inline bool is_valid_account_password(std::string_view password) { return !account_password_refusal(password); }

}  // namespace qro::database
