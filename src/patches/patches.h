#pragma once
// The client's patch archives in Data and Data/frFR: listing, the client's
// loading rule, enabling and disabling by a ".off" suffix, adding and deleting.
// Official archives are listed but never changed.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/records.h"
#include "shared/result.h"

namespace qro::patches {

// Both folders' archives: user patches first, then official ones, each group by
// lower-cased name. Unreadable folders and entries are left out, and so are
// files whose name holds a backslash.
std::vector<PatchInfo> list_patches(const std::filesystem::path& client_folder);

// Whether the client loads an extra archive of this name (relative to Data):
// "patch-X.MPQ", or "frFR/patch-frFR-X.MPQ", X a letter or a digit from 3 to 9.
bool is_loadable_patch_name(std::string_view name);

// The first of patch-3.MPQ … patch-9.MPQ, patch-A.MPQ … patch-Z.MPQ that no archive
// of Data uses (disabled ones included); none when all 33 are taken.
std::optional<std::string> next_free_patch_name(const std::filesystem::path& client_folder);

// Renames the archive to or from its ".off" name; returns its path afterwards.
Result<std::filesystem::path> set_patch_enabled(const PatchInfo& patch, bool enabled);

using PatchText = std::function<void(const std::string&)>;

// Copies an .MPQ file into the client under a name the client loads; returns that
// name. An existing archive is never replaced; a source whose name holds a
// backslash, or that is not a regular file, is refused.
Result<std::string> add_patch_file(const std::filesystem::path& source, const std::filesystem::path& client_folder,
                                   const PatchText& progress);

Result<void> delete_patch(const PatchInfo& patch);

}  // namespace qro::patches
