/*
 * Judges a ClientInfo against the expected 2.4.3.8606 client and turns its faults into one French
 * message for the player. A missing WoW.exe is reported alone. Otherwise the version fault comes
 * first, followed by the list of missing archives.
 */
#include "client/client_rules.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/utf8.h"

namespace qro::client {

bool is_valid_client(const ClientInfo& info) {
    return info.exe_present && info.version == EXPECTED_CLIENT_VERSION && info.missing_archives.empty();
}

std::optional<std::string> client_problem(const ClientInfo& info) {
    if (is_valid_client(info)) return std::nullopt;
    const std::string folder = platform::shown_path(info.folder);
    // Without WoW.exe, neither the version nor the archives are reported; only the folder is
    // named.
    if (!info.exe_present)
        return fmt::format(
            "WoW.exe introuvable dans {} : indiquez le dossier de votre client 2.4.3 (build 8606) dans "
            "Paramètres.",
            folder);
    // The text stays empty when the version matches, so that case yields the archive sentence
    // alone. It is never empty at return, since a valid client left earlier.
    std::string text;
    if (!info.version)
        text = fmt::format("WoW.exe de {} n'a pas de version lisible : il faut la version 2.4.3.8606.", folder);
    else if (*info.version != EXPECTED_CLIENT_VERSION)
        text = fmt::format("WoW.exe de {} est en version {} : il faut la version 2.4.3.8606.", folder,
                           format_client_version(info));
    if (!info.missing_archives.empty()) {
        // A space separates the version sentence from the archive sentence when both apply.
        if (!text.empty()) text += " ";
        std::vector<std::string> names;
        // Names are passed through shown_path_text, the same treatment as the folders in the
        // message.
        for (const std::string& name : info.missing_archives) names.push_back(platform::shown_path_text(name));
        text += fmt::format("Archives absentes de {} : {}.", platform::shown_path(info.folder / "Data"),
                            fmt::join(names, ", "));
    }
    return text;
}

std::string format_client_version(const ClientInfo& info) {
    // A version of {2, 4, 3, 8606} prints as "2.4.3.8606".
    if (!info.version) return "?";
    const auto& v = *info.version;
    return fmt::format("{}.{}.{}.{}", v[0], v[1], v[2], v[3]);
}

}  // namespace qro::client
