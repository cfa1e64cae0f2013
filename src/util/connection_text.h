#pragma once
// The servers' database connection texts ("host;port;user;password;database")
// as they may appear in the servers' output and logs: their password is never
// shown, logged or exported.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qro::util {

// What a connection text shows in place of its password.
inline constexpr std::string_view kMaskedPassword = "<masqué>";

// Masks a text given in pieces as it would mask the whole, in two ways:
// - the installation's own passwords, wherever they appear: a run of them
//   becomes one `kMaskedPassword`;
// - the connection text the servers print after a database's name ("Cannot
//   connect to world database h;p;u;pw;db", "World Database: …",
//   `WorldDatabaseInfo = "…"`): after the word "database" (any case, "Info"
//   after it allowed) and the blanks, ':', '=' or quote that follow it, three
//   fields without a blank, then the password up to the next ';', the closing
//   quote or the end of the line, blanks included.
// Its cost is in proportion to the text, and it holds back only what may be
// the start of a password: a log of any size streams through it. A masked text
// is masked again unchanged.
class ConnectionTextMask {
public:
    ConnectionTextMask() = default;
    explicit ConnectionTextMask(const std::vector<std::string>& passwords);

    std::string pass(std::string_view bytes);
    // The text's end: what was held back in case a password went on.
    std::string finish();

private:
    struct Password {
        std::string text;
        std::vector<std::size_t> fallback;  // longest proper prefix that is also a suffix, per length
        std::size_t matched = 0;
    };
    enum class Phase { Scan, AfterKey, Lead, Fields, Password };

    void take(char c);
    void emit(std::size_t index, std::string& out);
    void form(char c, std::string& out);

    std::vector<Password> passwords_;
    std::string held_;               // bytes that may still belong to a password
    std::vector<char> held_masked_;  // per held byte: part of a password found
    std::size_t held_base_ = 0;      // the position of held_[0] in the whole text
    std::size_t masked_end_ = 0;     // the position after the last byte found masked
    bool last_emitted_masked_ = false;

    Phase phase_ = Phase::Scan;
    std::size_t key_ = 0;    // letters of "database" matched
    std::size_t after_ = 0;  // letters of "info" matched after it
    char quote_ = 0;         // the quote the connection text opened with
    int fields_ = 0;         // separators seen in the connection text
};

// The whole text at once.
std::string mask_connection_passwords(std::string_view text, const std::vector<std::string>& passwords = {});

}  // namespace qro::util
