#pragma once
// The client's AddOns (Interface/AddOns): listing with their ".toc" tags,
// installing from a zip archive, enabling and disabling by a ".off" suffix,
// deleting.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "addons/addon_names.h"
#include "shared/records.h"
#include "shared/result.h"

namespace qro::addons {

// A ".toc" entry of an archive: an AddOn to install under `toc_name`.
struct AddonCandidate {
    std::string folder;    // the entry's folder with its trailing "/", empty at the archive's root
    std::string toc_name;  // the entry's file name without ".toc"
    friend bool operator==(const AddonCandidate&, const AddonCandidate&) = default;
};

// Every folder of Interface/AddOns, by lower-cased name; empty when unreadable.
std::vector<AddonInfo> list_addons(const std::filesystem::path& client_folder);

// A title without its colour codes ("|cAARRGGBB" and "|r").
std::string remove_colour_codes(std::string_view title);

// The AddOns that an archive of these entry names ("/" separators) holds, in
// installation order: shallowest ".toc" first, none inside another AddOn.
std::vector<AddonCandidate> choose_addon_candidates(const std::vector<std::string>& entry_names);

// One entry of the archive that an AddOn installs.
struct AddonFile {
    std::size_t entry = 0;  // index in the archive
    std::string target;     // below the AddOn's folder, "/" between components, none empty or "."
    bool folder = false;    // the entry's name ends with "/"
    friend bool operator==(const AddonFile&, const AddonFile&) = default;
};

// For each accepted AddOn, the entries it installs, in archive order: those whose
// name begins with its folder, without a remainder holding "..". An entry whose
// remainder holds a name that cannot be a file of its own on every system (a
// drive, a Windows device name, a character Windows refuses) refuses them all,
// with the entry named.
Result<std::vector<std::vector<AddonFile>>> addon_files(const std::vector<std::string>& entry_names,
                                                        const std::vector<AddonCandidate>& accepted);

using AddonText = std::function<void(const std::string&)>;

// Installs every AddOn of the archive, replacing an installed or disabled copy;
// returns the installed names. Entries that would land outside the AddOn's folder
// are not written. Each AddOn is written beside the installed copy and takes its
// place once whole, so that a failure leaves the installed copy as it was. The
// archive must be a regular file.
Result<std::vector<std::string>> install_addons_from_zip(const std::filesystem::path& archive,
                                                         const std::filesystem::path& client_folder,
                                                         const AddonText& progress);

Result<void> set_addon_enabled(const AddonInfo& addon, bool enabled);

Result<void> delete_addon(const AddonInfo& addon);

}  // namespace qro::addons
