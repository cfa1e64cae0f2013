/*
 * Lists, names, adds, enables or disables, and deletes the client's patch archives in Data and
 * Data/frFR. list_patches reads both folders into PatchInfo entries named relative to Data; a
 * trailing .off marks a disabled archive. next_free_patch_name and add_patch_file build on that
 * list and on is_loadable_patch_name to choose a name the client will load. set_patch_enabled and
 * delete_patch act on one listed entry by its path and refuse official archives. No function keeps
 * state between calls, so each works from the folders as they stand.
 */
#include "patches/patches.h"

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include "client/archives.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "shared/result.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace qro::patches {
namespace {

// Something, even a dangling link, is at the path.
bool occupied(const fs::path& p) {
    std::error_code ec;
    // On error symlink_status gives an unknown status, which exists reads as false, so a path that
    // cannot be read counts as free.
    return fs::exists(fs::symlink_status(p, ec));
}

std::string file_name_text(const fs::path& p) { return platform::path_text(p.filename()); }

// A patch's name (relative to Data) as the player reads it.
std::string shown(std::string_view name) { return platform::shown_path_text(name); }

struct PatchFolder {
    const char* sub;     // below the client folder
    const char* prefix;  // of the names of its archives
};
// The prefix is put before each file name, so archives read from Data/frFR are named "frFR/…"
// relative to Data.
constexpr std::array<PatchFolder, 2> kFolders = {{{"Data", ""}, {"Data/frFR", "frFR/"}}};

// Tried in this order by next_free_patch_name: digits 3 to 9, then capitals. Each one, once
// lowercased, passes is_loadable_patch_name's one-character rule.
constexpr std::string_view kFreeNameCharacters = "3456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace

bool is_loadable_patch_name(std::string_view name) {
    // Matching ignores case and accepts either separator. "frFR\patch-frFR-4.MPQ" folds to
    // "frfr/patch-frfr-4.mpq" and passes. "patch-10.mpq" fails because its middle, "10", is two
    // characters.
    std::string n = util::to_lower_ascii(name);
    std::replace(n.begin(), n.end(), '\\', '/');
    auto one_character = [](std::string_view rest) {
        if (rest.size() != 1) return false;
        char c = rest[0];
        return (c >= 'a' && c <= 'z') || (c >= '3' && c <= '9');
    };
    auto matches = [&](std::string_view head) {
        std::string_view s = n;
        if (!s.starts_with(head) || !s.ends_with(".mpq")) return false;
        // Keeps the middle substring below from starting before the head ends. "patch-.mpq" passes
        // this test but leaves an empty middle, which one_character refuses.
        if (s.size() < head.size() + 4) return false;
        return one_character(s.substr(head.size(), s.size() - head.size() - 4));
    };
    // A name under frfr/ must also carry the locale in its file name, and it is never tried
    // against the plain form.
    if (n.starts_with("frfr/")) return matches("frfr/patch-frfr-");
    return matches("patch-");
}

std::vector<PatchInfo> list_patches(const fs::path& client_folder) {
    std::vector<PatchInfo> list;
    for (const auto& folder : kFolders) {
        // A folder that cannot be read adds no entries rather than failing the whole list.
        for (const fs::path& entry :
             platform::read_folder(client_folder / folder.sub).value_or(std::vector<fs::path>{})) {
            std::error_code e;
            // is_regular_file follows links, and an error reads as false, so entries that cannot
            // be read are skipped.
            if (!fs::is_regular_file(entry, e)) continue;
            // Commands name a patch by its text: a name that no text carries
            // exactly could not be named, nor renamed under its own name.
            const auto exact = platform::exact_path_text(entry.filename());
            if (!exact) continue;
            const std::string& read = *exact;
            // The naming rules read a backslash as a folder separator, and the
            // client's system allows none in a name: such a file is no patch.
            if (read.find('\\') != std::string::npos) continue;
            const std::string folded = util::to_lower_ascii(read);
            PatchInfo info;
            std::string file_name;
            if (folded.ends_with(".off")) {
                // At least eight characters are needed to hold ".mpq.off". For example,
                // "a.mpq.off" gives the disabled name "a.mpq". Only folded is compared, while read
                // keeps the file's own case.
                if (folded.size() <= 7 || folded.substr(folded.size() - 8, 4) != ".mpq") continue;
                file_name = read.substr(0, read.size() - 4);
                info.enabled = false;
            } else if (folded.ends_with(".mpq")) {
                file_name = read;
                info.enabled = true;
            } else {
                continue;
            }
            info.name = folder.prefix + file_name;
            info.path = entry;
            auto size = fs::file_size(entry, e);
            // A size that cannot be read shows as 0.
            info.size = e ? 0 : size;
            info.official = client::is_official_archive(info.name);
            info.loaded_by_client = info.official || is_loadable_patch_name(info.name);
            list.push_back(std::move(info));
        }
    }
    // Player archives come before official ones, and each group is ordered by case-folded name.
    // The stable sort keeps folder order when an enabled and a disabled copy share a name.
    std::stable_sort(list.begin(), list.end(), [](const PatchInfo& a, const PatchInfo& b) {
        if (a.official != b.official) return !a.official;
        return util::to_lower_ascii(a.name) < util::to_lower_ascii(b.name);
    });
    return list;
}

std::optional<std::string> next_free_patch_name(const fs::path& client_folder) {
    std::vector<std::string> taken;
    // Names are folded and include disabled archives, so patch-3.mpq.off still takes the 3. With
    // patch-3.MPQ and patch-4.mpq present, the result is patch-5.MPQ. Names under frFR carry
    // "frfr/" and so never collide with these candidates.
    for (const auto& p : list_patches(client_folder)) taken.push_back(util::to_lower_ascii(p.name));
    for (char c : kFreeNameCharacters) {
        std::string candidate = fmt::format("patch-{}.MPQ", c);
        if (std::find(taken.begin(), taken.end(), util::to_lower_ascii(candidate)) == taken.end()) return candidate;
    }
    // Every one of the 33 characters is taken.
    return std::nullopt;
}

Result<fs::path> set_patch_enabled(const PatchInfo& patch, bool enabled) {
    if (patch.official) return std::unexpected(std::string("archive officielle : non modifiable"));
    // Already in the wanted state: nothing is renamed, and the current path is returned.
    if (enabled == patch.enabled) return patch.path;
    const fs::path folder = patch.path.parent_path();
    if (folder.empty()) return std::unexpected(std::string("dossier inconnu"));
    std::string_view base = patch.name;
    // Keeps only the file name, e.g. "frFR/patch-frFR-a.MPQ" gives "patch-frFR-a.MPQ", so the
    // target stays in the archive's own folder.
    if (auto slash = base.find_last_of("/\\"); slash != std::string_view::npos) base.remove_prefix(slash + 1);
    const fs::path target = folder / platform::utf8_path(enabled ? std::string(base) : fmt::format("{}.off", base));
    // Anything already at the target, even a dangling link, stops the rename, so nothing is
    // overwritten.
    if (occupied(target)) return std::unexpected(fmt::format("{} existe déjà", platform::shown_path(target)));
    QRO_TRY(platform::rename_path(patch.path, target), shown(patch.name));
    return target;
}

Result<std::string> add_patch_file(const fs::path& source, const fs::path& client_folder, const PatchText& progress) {
    if (source.filename().empty()) return std::unexpected(std::string("fichier sans nom"));
    const std::string file_name = file_name_text(source);
    if (file_name.find('\\') != std::string::npos)
        return std::unexpected(fmt::format("{} : nom de fichier invalide", file_name));
    if (!util::to_lower_ascii(file_name).ends_with(".mpq"))
        return std::unexpected(std::string("seuls les fichiers .MPQ sont acceptés"));
    const std::string locale_form = fmt::format("frFR/{}", file_name);
    if (client::is_official_archive(file_name) || client::is_official_archive(locale_form))
        return std::unexpected(std::string("ce nom est celui d'une archive officielle du client"));

    std::string target;
    // Preference order: a loadable name under frFR, then a loadable name in Data, then the first
    // free patch-X name. So "patch-frFR-b.mpq" lands in Data/frFR, "patch-c.mpq" keeps its name,
    // and "mymod.mpq" becomes, for example, patch-3.MPQ.
    if (is_loadable_patch_name(locale_form)) {
        target = locale_form;
    } else if (is_loadable_patch_name(file_name)) {
        target = file_name;
    } else if (auto free = next_free_patch_name(client_folder)) {
        target = *free;
    } else {
        return std::unexpected(std::string("plus aucun nom patch-X disponible"));
    }

    const fs::path destination = client_folder / "Data" / platform::utf8_path(target);
    // The disabled form is checked too, so a new archive never lands beside a disabled one of the
    // same name. The += works on a copy and leaves destination unchanged.
    if (occupied(destination) || occupied(fs::path(destination) += ".off"))
        return std::unexpected(fmt::format("{} existe déjà dans Data", shown(target)));
    if (progress) progress(fmt::format("copie de {} vers {}", file_name, shown(target)));

    // The copy is made under a name the client does not load, so a copy cut short
    // never becomes a patch.
    auto failed = [&](const std::string& text) { return std::unexpected(fmt::format("{} : {}", file_name, text)); };
    auto partial = platform::PendingFile::create(destination);
    if (!partial) return failed(partial.error());
    if (auto c = platform::copy_file_replacing(source, partial->path()); !c) return failed(c.error());
    if (auto c = partial->commit(); !c) return failed(c.error());
    return target;
}

Result<void> delete_patch(const PatchInfo& patch) {
    if (patch.official) return std::unexpected(std::string("archive officielle : suppression refusée"));
    auto removed = platform::remove_file(patch.path);
    QRO_TRY(removed, shown(patch.name));
    // remove_file reported no error yet removed nothing, which is reported as a missing file.
    if (!*removed)
        return std::unexpected(
            fmt::format("{} : {}", shown(patch.name),
                        platform::error_text(std::make_error_code(std::errc::no_such_file_or_directory))));
    return {};
}

}  // namespace qro::patches
