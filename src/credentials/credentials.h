#pragma once
// The database accounts file (db-credentials.json in UserData).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shared/result.h"

namespace qro::credentials {

struct DbCredentials {
    std::string user;  // application account, used by the servers
    std::string password;
    std::string rootPassword;  // the MariaDB root account
    friend bool operator==(const DbCredentials&, const DbCredentials&) = default;
};

// Reads the file, or creates it once with new passwords (readable by its owner
// only). A present file that cannot be read is reported, never replaced.
Result<DbCredentials> load_or_create_credentials(const std::filesystem::path& file);

// The passwords the file holds, to be masked wherever a server's text shows
// them; none when it is missing or cannot be read (it is never created here).
std::vector<std::string> installation_passwords(const std::filesystem::path& file);

inline constexpr std::string_view kPasswordAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// One 64-bit draw gives ten characters.
using RandomDraw = std::function<std::uint64_t()>;
std::string generate_random_password(std::size_t length, const RandomDraw& draw);
// From the system's cryptographically strong source; its failure is an error
// text, never a weaker password.
Result<std::string> generate_random_password(std::size_t length);

std::string serialize_credentials(const DbCredentials& credentials);

}  // namespace qro::credentials
