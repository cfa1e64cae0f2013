#include "addons/addons.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>

#include "platform/files.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "shared/result.h"
#include "util/files.h"
#include "util/text.h"
#include "util/zip_reader.h"

namespace fs = std::filesystem;

namespace qro::addons {
namespace {

constexpr std::string_view kOff = ".off";

fs::path addons_folder(const fs::path& client_folder) { return client_folder / "Interface" / "AddOns"; }

bool occupied(const fs::path& p) { return platform::entry_kind(p).has_value(); }

std::size_t utf8_length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// What is kept of one line of a .toc: far more than any tag needs.
constexpr std::size_t kTocLineBytes = 4096;

void read_toc_line(std::string_view raw, AddonInfo& info) {
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    const std::string text = util::utf8_lossy(raw);
    const std::string_view line = util::trim(util::skip_byte_order_marks(text));
    if (line.starts_with("## Title:")) info.title = util::trim(remove_colour_codes(util::trim(line.substr(9))));
    else if (line.starts_with("## Version:")) info.version = util::trim(line.substr(11));
    else if (line.starts_with("## Interface:")) info.interface_version = util::trim(line.substr(13));
}

// Line by line, so that a huge file costs no more memory than one kept line.
void read_toc(const fs::path& toc, AddonInfo& info) {
    auto in = platform::ReadOnlyFile::open(toc);
    if (!in) return;
    std::string line;
    char buffer[65536];
    while (true) {
        auto n = in->read(buffer, sizeof buffer);
        if (!n) {
            // An unreadable file yields no tags, even those read before the error.
            info.title.clear();
            info.version.clear();
            info.interface_version.clear();
            return;
        }
        if (*n == 0) break;
        std::string_view chunk(buffer, *n);
        while (!chunk.empty()) {
            const auto end = chunk.find('\n');
            const std::string_view piece = chunk.substr(0, end);
            line.append(piece.substr(0, kTocLineBytes - std::min(line.size(), kTocLineBytes)));
            if (end == std::string_view::npos) break;
            read_toc_line(line, info);
            line.clear();
            chunk.remove_prefix(end + 1);
        }
    }
    if (!line.empty()) read_toc_line(line, info);
}

// The launcher's work folders in the AddOns folder while it installs one:
// ".tmp-{tag}" holds the new copy until it is whole, ".old-{tag}" the copy it
// replaces until that is removed. Never AddOns of their own.
constexpr std::string_view kNewCopy = ".tmp-";
constexpr std::string_view kOldCopy = ".old-";

std::optional<std::string_view> work_folder_tag(std::string_view name) {
    for (auto mark : {kNewCopy, kOldCopy})
        if (name.starts_with(mark)) return name.substr(mark.size());
    return std::nullopt;
}

bool is_work_folder(std::string_view name) {
    const auto tag = work_folder_tag(name);
    return tag && platform::is_work_item_tag(*tag);
}

bool is_stale_work_folder(std::string_view name) {
    const auto tag = work_folder_tag(name);
    return tag && platform::is_tag_of_ended_process(*tag);
}

std::string last_component(std::string_view folder) {
    while (folder.ends_with('/')) folder.remove_suffix(1);
    auto slash = folder.rfind('/');
    return std::string(slash == std::string_view::npos ? folder : folder.substr(slash + 1));
}

// The part of an entry below its AddOn's folder, without its empty and "."
// components; empty when it is not written (".." anywhere, or nothing left).
// A component that cannot be a file of its own on every system (a drive, a
// device name, a character Windows refuses) refuses the whole archive.
Result<std::string> normalised_remainder(std::string_view remainder) {
    if (remainder.find("..") != std::string_view::npos) return std::string();
    std::string out;
    while (!remainder.empty()) {
        const auto slash = remainder.find('/');
        const std::string_view part = remainder.substr(0, slash);
        remainder = slash == std::string_view::npos ? std::string_view{} : remainder.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (!util::is_portable_file_name(part)) return std::unexpected(std::string());
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

// The folders of the accepted AddOns as a tree of their components, so that the
// AddOn holding an entry is found in one walk down the entry's own name.
class AddonFolders {
public:
    // The AddOn whose folder ("a/b/", never empty) is the given one.
    void add(std::string_view folder, std::size_t addon) { nodes_[descend(folder)].addon = addon; }

    struct Found {
        std::size_t addon;
        std::size_t folder_length;  // the folder's length in the name, its "/" included
    };
    // The first AddOn whose folder begins the name, among the folders that end
    // before `limit` bytes of it.
    std::optional<Found> owner(std::string_view name, std::size_t limit) const {
        std::size_t node = 0, start = 0;
        while (true) {
            const auto slash = name.find('/', start);
            if (slash == std::string_view::npos || slash + 1 > limit) return std::nullopt;
            auto it = children_.find(Key{node, std::string(name.substr(start, slash - start))});
            if (it == children_.end()) return std::nullopt;
            node = it->second;
            if (nodes_[node].addon) return Found{*nodes_[node].addon, slash + 1};
            start = slash + 1;
        }
    }

private:
    struct Key {
        std::size_t parent;
        std::string component;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<std::string>{}(k.component) * 31 + std::hash<std::size_t>{}(k.parent);
        }
    };
    struct Node {
        std::optional<std::size_t> addon;
    };

    std::size_t descend(std::string_view folder) {
        std::size_t node = 0, start = 0;
        for (auto slash = folder.find('/'); slash != std::string_view::npos; slash = folder.find('/', start)) {
            Key key{node, std::string(folder.substr(start, slash - start))};
            auto [it, added] = children_.try_emplace(std::move(key), nodes_.size());
            if (added) nodes_.emplace_back();
            node = it->second;
            start = slash + 1;
        }
        return node;
    }

    std::vector<Node> nodes_ = std::vector<Node>(1);
    std::unordered_map<Key, std::size_t, KeyHash> children_;
};

// Removes a copy set aside: a folder with everything in it, or a link (never
// followed). Failures are ignored: what is left is a work folder, removed later.
void remove_copy(const fs::path& copy) { (void)platform::remove_tree(copy); }

Result<void> install_one(util::ZipReader& zip, const std::vector<AddonFile>& files, const fs::path& destination) {
    for (const auto& file : files) {
        // Through the platform: in the work folder a path may pass the system's
        // limit where it fits in place.
        const fs::path target = destination / platform::utf8_path(file.target);
        QRO_TRY(platform::create_folders(file.folder ? target : target.parent_path()));
        if (file.folder) continue;
        if (auto r = zip.extract_to_file(file.entry, target); !r) return r;
    }
    return {};
}

}  // namespace

std::string remove_colour_codes(std::string_view title) {
    std::string out;
    std::size_t i = 0;
    auto next = [&](std::size_t at) {
        return at + std::min(utf8_length(static_cast<unsigned char>(title[at])), title.size() - at);
    };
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
    for (const fs::path& entry :
         platform::read_folder(addons_folder(client_folder)).value_or(std::vector<fs::path>{})) {
        std::error_code e;
        if (!fs::is_directory(entry, e)) continue;
        // Commands name an AddOn by its text: a name that no text carries exactly
        // could not be named, nor renamed under its own name.
        auto exact = platform::exact_path_text(entry.filename());
        if (!exact || is_work_folder(*exact)) continue;
        std::string raw = std::move(*exact);
        AddonInfo info;
        info.path = entry;
        info.enabled = !std::string_view(raw).ends_with(kOff);
        if (!info.enabled) raw.resize(raw.size() - kOff.size());
        info.name = raw;
        const fs::path toc = entry / platform::utf8_path(raw + ".toc");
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
        if (!util::is_portable_file_name(toc_name)) continue;
        candidates.push_back(AddonCandidate{std::move(folder), std::move(toc_name)});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const AddonCandidate& a, const AddonCandidate& b) {
        return std::count(a.folder.begin(), a.folder.end(), '/') < std::count(b.folder.begin(), b.folder.end(), '/');
    });

    std::vector<AddonCandidate> accepted;
    AddonFolders folders;
    std::unordered_map<std::string, std::size_t> by_folder;
    for (auto& c : candidates) {
        // Inside an AddOn accepted earlier (a shallower one): part of that AddOn.
        if (folders.owner(c.folder, c.folder.size() - std::min<std::size_t>(c.folder.size(), 1))) continue;
        auto same = by_folder.find(c.folder);
        if (same != by_folder.end()) {
            // The .toc named after its folder is the AddOn's own: it takes the place of
            // a companion .toc met earlier in the same folder.
            AddonCandidate& first = accepted[same->second];
            const std::string folder_name = last_component(c.folder);
            if (util::equals_ignoring_ascii_case(c.toc_name, folder_name) &&
                !util::equals_ignoring_ascii_case(first.toc_name, folder_name))
                first = std::move(c);
            continue;
        }
        by_folder.emplace(c.folder, accepted.size());
        if (!c.folder.empty()) folders.add(c.folder, accepted.size());
        accepted.push_back(std::move(c));
    }
    return accepted;
}

Result<std::vector<std::vector<AddonFile>>> addon_files(const std::vector<std::string>& entry_names,
                                                        const std::vector<AddonCandidate>& accepted) {
    std::vector<std::vector<AddonFile>> files(accepted.size());
    AddonFolders folders;
    std::optional<std::size_t> at_root;
    for (std::size_t i = 0; i < accepted.size(); ++i) {
        if (accepted[i].folder.empty()) at_root = i;
        else folders.add(accepted[i].folder, i);
    }
    auto add = [&](std::size_t addon, std::size_t entry, std::string_view remainder) -> Result<void> {
        auto target = normalised_remainder(remainder);
        if (!target) return std::unexpected(util::refused_entry_text(entry_names[entry]));
        if (!target->empty()) files[addon].push_back(AddonFile{entry, std::move(*target), remainder.ends_with('/')});
        return {};
    };
    for (std::size_t i = 0; i < entry_names.size(); ++i) {
        const std::string_view name = entry_names[i];
        // An AddOn at the archive's root takes every entry; the folders of the
        // others never nest, so at most one of them holds the entry.
        if (at_root) QRO_TRY(add(*at_root, i, name));
        if (auto owner = folders.owner(name, name.size()))
            QRO_TRY(add(owner->addon, i, name.substr(owner->folder_length)));
    }
    return files;
}

Result<std::vector<std::string>> install_addons_from_zip(const fs::path& archive, const fs::path& client_folder,
                                                         const AddonText& progress) {
    auto zip = util::ZipReader::open(archive);
    if (!zip) {
        if (zip.error().kind == util::ZipOpenError::Kind::File)
            return std::unexpected(fmt::format("{} : {}", platform::path_text(archive), zip.error().text));
        return std::unexpected(fmt::format("archive illisible : {}", zip.error().text));
    }
    std::vector<std::string> names;
    for (const auto& e : zip->entries()) {
        std::string n = e.name;
        std::replace(n.begin(), n.end(), '\\', '/');
        names.push_back(std::move(n));
    }
    const auto accepted = choose_addon_candidates(names);
    if (accepted.empty())
        return std::unexpected(std::string("aucun fichier .toc trouvé : ce n'est pas une archive d'AddOn"));

    // Every name is checked before anything changes.
    const auto files = addon_files(names, accepted);
    QRO_TRY(files);
    const fs::path addons = addons_folder(client_folder);
    QRO_TRY(platform::create_folders(addons));
    platform::remove_stale_entries(addons, is_stale_work_folder);

    std::vector<std::string> installed;
    for (std::size_t a = 0; a < accepted.size(); ++a) {
        const AddonCandidate& candidate = accepted[a];
        const std::string shown = util::utf8_lossy(candidate.toc_name);
        const fs::path destination = addons / platform::utf8_path(candidate.toc_name);
        if (progress) progress(fmt::format("installation de {}", shown));
        auto failed = [&](const std::string& why) { return std::unexpected(fmt::format("{} : {}", shown, why)); };
        const auto standing = platform::entry_kind(destination);
        const bool replacing = standing.has_value();
        if (replacing && standing != platform::EntryKind::Folder && standing != platform::EntryKind::Link)
            return failed(platform::error_text(std::make_error_code(std::errc::not_a_directory)));

        // Written beside the installed copy, which makes way only once the new one
        // is whole and comes back when it cannot take its place: a failure at any
        // point leaves the AddOn as it was.
        const std::string tag = platform::work_item_tag();
        const fs::path fresh = addons / platform::utf8_path(std::string(kNewCopy) + tag);
        util::TreeRemovedOnExit fresh_cleanup(fresh);
        auto made = platform::create_folder(fresh);
        if (!made) return failed(made.error());
        if (!*made) return failed("dossier de travail déjà présent");
        QRO_TRY(install_one(*zip, files->at(a), fresh));
        const fs::path old = addons / platform::utf8_path(std::string(kOldCopy) + tag);
        if (replacing)
            if (auto moved = platform::rename_path(destination, old); !moved) return failed(moved.error());
        if (auto placed = platform::rename_path(fresh, destination); !placed) {
            if (replacing) (void)platform::rename_path(old, destination);
            return failed(placed.error());
        }
        if (replacing) remove_copy(old);
        const fs::path disabled = addons / platform::utf8_path(candidate.toc_name + std::string(kOff));
        if (platform::entry_kind(disabled) == platform::EntryKind::Folder) (void)platform::remove_tree(disabled);
        installed.push_back(shown);
    }
    return installed;
}

Result<void> set_addon_enabled(const AddonInfo& addon, bool enabled) {
    if (enabled == addon.enabled) return {};
    const fs::path folder = addon.path.parent_path();
    if (folder.empty()) return std::unexpected(std::string("dossier inconnu"));
    const fs::path target = folder / platform::utf8_path(enabled ? addon.name : addon.name + std::string(kOff));
    if (occupied(target)) return std::unexpected(fmt::format("{} existe déjà", platform::path_text(target)));
    QRO_TRY(platform::rename_path(addon.path, target), addon.name);
    return {};
}

Result<void> delete_addon(const AddonInfo& addon) {
    if (!occupied(addon.path))
        return std::unexpected(fmt::format(
            "{} : {}", addon.name, platform::error_text(std::make_error_code(std::errc::no_such_file_or_directory))));
    // Read-only files too (an AddOn copied from a disc).
    QRO_TRY(platform::remove_tree(addon.path), addon.name);
    return {};
}

}  // namespace qro::addons
