/*
 * Gives the text of an AddOn's folder name, or its name when the path has no filename.
 */
#include "addons/addon_names.h"

#include "platform/utf8.h"

namespace qro::addons {

std::string addon_folder_name(const AddonInfo& addon) {
    if (!addon.path.has_filename()) return addon.name;
    return platform::path_text(addon.path.filename());
}

}  // namespace qro::addons
