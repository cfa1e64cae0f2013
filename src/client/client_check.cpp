/*
 * Builds a ClientInfo by probing a client folder for WoW.exe, its version and each required
 * archive under Data.
 */
#include "client/client_check.h"

#include "util/files.h"

namespace fs = std::filesystem;

namespace qro::client {

ClientInfo inspect_client(const fs::path& client_folder) {
    ClientInfo info;
    info.folder = client_folder;
    const fs::path exe = client_folder / "WoW.exe";
    info.exe_present = util::is_regular(exe);
    // The version is read only from a WoW.exe that exists; otherwise it stays empty.
    if (info.exe_present) {
        info.version = read_file_version(exe);
    }
    const fs::path data = client_folder / "Data";
    // Optional archives are never checked. A missing required archive is recorded under its
    // Data-relative name.
    for (auto name : REQUIRED_ARCHIVES) {
        if (!util::is_regular(data / fs::path(std::string(name)))) info.missing_archives.emplace_back(name);
    }
    return info;
}

}  // namespace qro::client
