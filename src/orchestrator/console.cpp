#include "orchestrator/console.h"

#include <vector>

#include <fmt/format.h>

#include "server/world_server.h"
#include "util/text.h"

namespace qro::orchestrator {
namespace {

constexpr std::string_view kMask = "********";

// A word the server would read as `name`: a non-empty prefix of it, any case.
bool abbreviates(std::string_view word, std::string_view name) {
    return !word.empty() && word.size() <= name.size() && util::equals_ignoring_ascii_case(word, name.substr(0, word.size()));
}

struct Word {
    std::size_t begin;
    std::size_t size;
};

std::vector<Word> split_words(std::string_view line) {
    std::vector<Word> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t begin = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > begin) words.push_back({begin, i - begin});
    }
    return words;
}

}  // namespace

std::string mask_console_passwords(std::string_view line) {
    const auto words = split_words(line);
    auto word = [&](std::size_t i) { return i < words.size() ? line.substr(words[i].begin, words[i].size) : ""; };
    std::vector<std::size_t> masked;
    if (abbreviates(word(0), "account")) {
        if (abbreviates(word(1), "create")) masked = {3};
        else if (abbreviates(word(1), "set") && abbreviates(word(2), "password")) masked = {4, 5};
    }
    std::string out;
    std::size_t copied = 0;
    for (std::size_t i : masked) {
        if (i >= words.size()) break;
        out.append(line.substr(copied, words[i].begin - copied));
        out.append(kMask);
        copied = words[i].begin + words[i].size;
    }
    out.append(line.substr(copied));
    return out;
}

void send_console_command(Orchestrator& o, std::string_view line) {
    log_line(o, fmt::format("console> {}", mask_console_passwords(line)));
    if (!o.world_server) {
        log_line(o, "Le serveur de jeu doit être opérationnel pour créer un compte (création par la console du "
                    "serveur).");
        return;
    }
    if (auto written = server::write_world_console(*o.world_server, line); !written)
        log_line(o, fmt::format("console : {}", written.error()));
}

}  // namespace qro::orchestrator
