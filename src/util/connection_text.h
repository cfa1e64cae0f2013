#pragma once
// The servers' database connection texts ("host;port;user;password;database")
// as they may appear in the servers' output and logs: their password is never
// shown, logged or exported.

#include <string>
#include <string_view>

namespace qro::util {

// What a connection text shows in place of its password.
inline constexpr std::string_view kMaskedPassword = "<masqué>";

// Masks a text given in pieces as it would mask the whole: the field after the
// third ';' of a run of non-blank characters becomes `kMaskedPassword`, up to
// the next ';' or blank. The state is a count, so a log of any size streams
// through it; a masked text is masked again unchanged.
class ConnectionTextMask {
public:
    std::string pass(std::string_view bytes);

private:
    int separators_ = 0;  // in the current run of non-blank characters
};

std::string mask_connection_passwords(std::string_view text);

}  // namespace qro::util
