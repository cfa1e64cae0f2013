#include "addons/addons.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "util/files.h"
#include "util/text.h"
#include "util/zip_reader.h"

namespace fs = std::filesystem;

namespace qro::addons {
namespace {

constexpr std::string_view kOff = ".off";

fs::path addons_folder(const fs::path& client_folder) { return client_folder / "Interface" / "AddOns"; }

bool occupied(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

std::size_t utf8_length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

void read_toc(const fs::path& toc, AddonInfo& info) {
    auto bytes = util::read_whole_file(toc);
    if (!bytes) return;
    const std::string text = util::utf8_lossy(*bytes);
    std::string_view rest = text;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = util::trim(util::skip_byte_order_marks(line));
        if (line.starts_with("## Title:"))
            info.title = util::trim(remove_colour_codes(util::trim(line.substr(9))));
        else if (line.starts_with("## Version:"))
            info.version = util::trim(line.substr(11));
        else if (line.starts_with("## Interface:"))
            info.interface_version = util::trim(line.substr(13));
    }
}

// One component of a path written below an AddOn's folder: it can neither climb
// out (".."), restart from the root (empty), name a drive or a stream (":"), nor
// be cut short by a NUL.
bool is_plain_component(std::string_view name) {
    constexpr std::string_view kRefused(":\\\0", 3);
    return !name.empty() && name != "." && name != ".." && name.find_first_of(kRefused) == std::string_view::npos;
}

// A name that can be a folder of its own on every system the client runs on.
bool is_folder_name(std::string_view name) {
    if (!is_plain_component(name)) return false;
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (std::string_view("<>\"/|?*").find(c) != std::string_view::npos) return false;
    }
    return true;
}

std::string last_component(std::string_view folder) {
    while (folder.ends_with('/')) folder.remove_suffix(1);
    auto slash = folder.rfind('/');
    return std::string(slash == std::string_view::npos ? folder : folder.substr(slash + 1));
}

// The part of an entry below its AddOn's folder, when every component is a plain
// name; a folder entry keeps one trailing "/".
bool is_safe_remainder(std::string_view remainder) {
    if (remainder.empty() || remainder.find("..") != std::string_view::npos) return false;
    if (remainder.ends_with('/')) remainder.remove_suffix(1);
    while (true) {
        auto slash = remainder.find('/');
        if (!is_plain_component(remainder.substr(0, slash))) return false;
        if (slash == std::string_view::npos) return true;
        remainder.remove_prefix(slash + 1);
    }
}

bool lies_inside(const fs::path& target, const fs::path& folder) {
    auto relative = target.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != ".." && !relative.is_absolute();
}

// Removes an installed copy: a folder with everything in it, or a link; a file
// of that name is an error.
std::expected<void, std::string> remove_folder(const fs::path& folder) {
    std::error_code ec;
    auto status = fs::symlink_status(folder, ec);
    if (fs::is_symlink(status)) fs::remove(folder, ec);
    else if (fs::is_directory(status)) fs::remove_all(folder, ec);
    else ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) return std::unexpected(ec.message());
    return {};
}

std::expected<void, std::string> install_one(util::ZipReader& zip, const std::vector<std::string>& names,
                                             const AddonCandidate& candidate, const fs::path& destination) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string_view name = names[i];
        if (!name.starts_with(candidate.folder)) continue;
        std::string_view remainder = name.substr(candidate.folder.size());
        if (!is_safe_remainder(remainder)) continue;
        const fs::path target = destination / std::string(remainder);
        if (!lies_inside(target, destination)) continue;
        std::error_code ec;
        if (remainder.ends_with('/')) {
            fs::create_directories(target, ec);
            if (ec) return std::unexpected(ec.message());
            continue;
        }
        fs::create_directories(target.parent_path(), ec);
        if (ec) return std::unexpected(ec.message());
        if (auto r = zip.extract_to_file(i, target); !r) return r;
    }
    return {};
}

}  // namespace

std::string remove_colour_codes(std::string_view title) {
    std::string out;
    std::size_t i = 0;
    auto next = [&](std::size_t at) { return at + std::min(utf8_length(static_cast<unsigned char>(title[at])), title.size() - at); };
    while (i < title.size()) {
        if (title[i] != '|' || i + 1 == title.size()) {
            std::size_t j = next(i);
            out.append(title.substr(i, j - i));
            i = j;
        } else if (title[i + 1] == 'r') {
            i += 2;
        } else if (title[i + 1] == 'c') {
            i += 2;
            for (int n = 0; n < 8 && i < title.size(); ++n) i = next(i);
        } else {
            out.push_back('|');
            ++i;
        }
    }
    return out;
}

std::vector<AddonInfo> list_addons(const fs::path& client_folder) {
    std::vector<AddonInfo> list;
    std::error_code ec;
    fs::directory_iterator it(addons_folder(client_folder), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        if (!fs::is_directory(it->path(), e)) continue;
        std::string raw = it->path().filename().string();
        AddonInfo info;
        info.path = it->path();
        info.enabled = !std::string_view(raw).ends_with(kOff);
        if (!info.enabled) raw.resize(raw.size() - kOff.size());
        info.name = util::utf8_lossy(raw);
        const fs::path toc = it->path() / (raw + ".toc");
        info.has_toc = fs::is_regular_file(toc, e);
        if (info.has_toc) read_toc(toc, info);
        list.push_back(std::move(info));
    }
    std::stable_sort(list.begin(), list.end(), [](const AddonInfo& a, const AddonInfo& b) {
        return util::to_lower_ascii(a.name) < util::to_lower_ascii(b.name);
    });
    return list;
}

std::vector<AddonCandidate> choose_addon_candidates(const std::vector<std::string>& entry_names) {
    std::vector<AddonCandidate> candidates;
    for (const auto& name : entry_names) {
        if (!util::to_lower_ascii(name).ends_with(".toc")) continue;
        auto slash = name.rfind('/');
        std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
        std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
        std::string toc_name = file.substr(0, file.size() - 4);
        // It names the folder that the installation removes and refills.
        if (!is_folder_name(toc_name)) continue;
        candidates.push_back(AddonCandidate{std::move(folder), std::move(toc_name)});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const AddonCandidate& a, const AddonCandidate& b) {
        return std::count(a.folder.begin(), a.folder.end(), '/') < std::count(b.folder.begin(), b.folder.end(), '/');
    });

    std::vector<AddonCandidate> accepted;
    for (auto& c : candidates) {
        bool inside_another = std::any_of(accepted.begin(), accepted.end(), [&](const AddonCandidate& a) {
            return !a.folder.empty() && c.folder.starts_with(a.folder) && c.folder != a.folder;
        });
        if (inside_another) continue;
        auto same = std::find_if(accepted.begin(), accepted.end(), [&](const AddonCandidate& a) { return a.folder == c.folder; });
        if (same != accepted.end()) {
            // The .toc named after its folder is the AddOn's own: it takes the place of
            // a companion .toc met earlier in the same folder.
            const std::string folder_name = last_component(c.folder);
            if (util::equals_ignoring_ascii_case(c.toc_name, folder_name) &&
                !util::equals_ignoring_ascii_case(same->toc_name, folder_name))
                *same = std::move(c);
            continue;
        }
        accepted.push_back(std::move(c));
    }
    return accepted;
}

std::expected<std::vector<std::string>, std::string> install_addons_from_zip(const fs::path& archive,
                                                                             const fs::path& client_folder,
                                                                             const AddonText& progress) {
    auto zip = util::ZipReader::open(archive);
    if (!zip) {
        if (zip.error().kind == util::ZipOpenError::Kind::File)
            return std::unexpected(fmt::format("{} : {}", archive.string(), zip.error().text));
        return std::unexpected(fmt::format("archive illisible : {}", zip.error().text));
    }
    std::vector<std::string> names;
    for (const auto& e : zip->entries()) {
        std::string n = e.name;
        std::replace(n.begin(), n.end(), '\\', '/');
        names.push_back(std::move(n));
    }
    const auto accepted = choose_addon_candidates(names);
    if (accepted.empty()) return std::unexpected(std::string("aucun fichier .toc trouvé : ce n'est pas une archive d'AddOn"));

    const fs::path addons = addons_folder(client_folder);
    std::error_code ec;
    fs::create_directories(addons, ec);
    if (ec) return std::unexpected(ec.message());

    std::vector<std::string> installed;
    for (const auto& candidate : accepted) {
        const std::string shown = util::utf8_lossy(candidate.toc_name);
        const fs::path destination = addons / candidate.toc_name;
        if (progress) progress(fmt::format("installation de {}", shown));
        if (occupied(destination))
            if (auto r = remove_folder(destination); !r) return std::unexpected(fmt::format("{} : {}", shown, r.error()));
        const fs::path disabled = addons / (candidate.toc_name + std::string(kOff));
        if (fs::is_directory(fs::symlink_status(disabled, ec))) fs::remove_all(disabled, ec);
        if (auto r = install_one(*zip, names, candidate, destination); !r) return std::unexpected(r.error());
        installed.push_back(shown);
    }
    return installed;
}

std::expected<void, std::string> set_addon_enabled(const AddonInfo& addon, bool enabled) {
    if (enabled == addon.enabled) return {};
    const fs::path folder = addon.path.parent_path();
    if (folder.empty()) return std::unexpected(std::string("dossier inconnu"));
    const fs::path target = folder / (enabled ? addon.name : addon.name + std::string(kOff));
    if (occupied(target)) return std::unexpected(fmt::format("{} existe déjà", target.string()));
    std::error_code ec;
    fs::rename(addon.path, target, ec);
    if (ec) return std::unexpected(fmt::format("{} : {}", addon.name, ec.message()));
    return {};
}

std::expected<void, std::string> delete_addon(const AddonInfo& addon) {
    std::error_code ec;
    if (fs::remove_all(addon.path, ec) == 0 && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (ec) return std::unexpected(fmt::format("{} : {}", addon.name, ec.message()));
    return {};
}

}  // namespace qro::addons
