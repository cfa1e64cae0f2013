#include "orchestrator/console.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "server/world_server.h"
#include "util/text.h"

namespace qro::orchestrator {
namespace {

constexpr std::string_view kMask = "********";

// The console reads its input 255 bytes at a time: the rest of a longer line
// is read as a command of its own.
constexpr std::size_t kConsoleRead = 255;

// A word the server would read as `name`: a non-empty prefix of it, any case.
bool abbreviates(std::string_view word, std::string_view name) {
    return !word.empty() && word.size() <= name.size() &&
           util::equals_ignoring_ascii_case(word, name.substr(0, word.size()));
}

// The server splits command words at spaces and arguments at any white space;
// splitting both at any white space finds every account command it would run.
bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

struct Word {
    std::size_t begin;
    std::size_t end;
};

std::vector<Word> split_words(std::string_view text, std::size_t begin, std::size_t end) {
    std::vector<Word> words;
    std::size_t i = begin;
    while (i < end) {
        while (i < end && white(text[i])) ++i;
        const std::size_t first = i;
        while (i < end && !white(text[i])) ++i;
        if (i > first) words.push_back({first, i});
    }
    return words;
}

// Marks what follows the account name in an account command carrying
// passwords: "account create", "account set password" and the player's own
// "account password", with or without the chat's leading "." or "!". Quoted
// words may hold spaces, so the whole rest is secret.
void mark_command(std::string_view text, std::size_t begin, std::size_t end, std::vector<bool>& secret) {
    const auto words = split_words(text, begin, end);
    auto word = [&](std::size_t i) {
        if (i >= words.size()) return std::string_view();
        std::string_view w = text.substr(words[i].begin, words[i].end - words[i].begin);
        if (i == 0) w.remove_prefix(std::min(w.find_first_not_of(".!"), w.size()));
        return w;
    };
    if (!abbreviates(word(0), "account")) return;
    std::size_t first_secret = words.size();
    if (abbreviates(word(1), "create")) first_secret = 3;
    else if (abbreviates(word(1), "set") && abbreviates(word(2), "password")) first_secret = 4;
    else if (abbreviates(word(1), "password")) first_secret = 2;
    if (first_secret >= words.size()) return;
    std::fill(secret.begin() + static_cast<std::ptrdiff_t>(words[first_secret].begin),
              secret.begin() + static_cast<std::ptrdiff_t>(words.back().end), true);
}

// A carriage return ends what the console takes of the bytes it read.
void mark_pieces(std::string_view text, std::size_t begin, std::size_t end, std::vector<bool>& secret) {
    while (begin <= end) {
        const std::size_t cut = std::min(text.find('\r', begin), end);
        mark_command(text, begin, cut, secret);
        begin = cut + 1;
    }
}

}  // namespace

std::string mask_console_passwords(std::string_view line) {
    std::vector<bool> secret(line.size(), false);
    for (std::size_t begin = 0; begin <= line.size();) {
        const std::size_t end = std::min(line.find('\n', begin), line.size());
        mark_pieces(line, begin, end, secret);
        if (end - begin > kConsoleRead)
            for (std::size_t piece = begin; piece < end; piece += kConsoleRead)
                mark_pieces(line, piece, std::min(piece + kConsoleRead, end), secret);
        begin = end + 1;
    }
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (!secret[i]) out.push_back(line[i]);
        else if (i == 0 || !secret[i - 1]) out.append(kMask);
    }
    return out;
}

bool send_console_command(Orchestrator& o, std::string_view line) {
    assert_on_orchestrator_thread(o);
    log_line(o, fmt::format("console> {}", mask_console_passwords(line)));
    if (!o.services.world_server) {
        log_line(o,
                 "Le serveur de jeu doit être opérationnel pour créer un compte (création par la console du "
                 "serveur).");
        return false;
    }
    auto written = server::write_world_console(*o.services.world_server, line);
    if (!written) log_line(o, fmt::format("console : {}", written.error()));
    return written.has_value();
}

}  // namespace qro::orchestrator
