/*
 * Tells whether an archive name, relative to Data, is among the client's required or optional
 * official archives.
 */
#include "client/archives.h"

#include <algorithm>
#include <string>

#include "util/text.h"

namespace qro::client {

bool is_official_archive(std::string_view name) {
    std::string n(name);
    // "frFR\patch-frFR.MPQ" becomes "frFR/patch-frFR.MPQ" and so matches the list entry.
    std::replace(n.begin(), n.end(), '\\', '/');
    for (auto official : REQUIRED_ARCHIVES)
        if (util::equals_ignoring_ascii_case(n, official)) return true;
    for (auto official : OPTIONAL_ARCHIVES)
        if (util::equals_ignoring_ascii_case(n, official)) return true;
    return false;
}

}  // namespace qro::client
