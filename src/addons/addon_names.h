#pragma once
// The name that tells an AddOn's folder apart.

#include <string>

#include "shared/records.h"

namespace qro::addons {

// The folder's own name as text ("X" or "X.off"): what tells an AddOn and its
// disabled copy apart. The name when the path is unknown.
std::string addon_folder_name(const AddonInfo& addon);

}  // namespace qro::addons
