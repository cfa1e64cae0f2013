#include "client/client_check.h"

namespace fs = std::filesystem;

namespace qro::client {
namespace {

bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

ClientInfo inspect_client(const fs::path& client_folder) {
    ClientInfo info;
    info.folder = client_folder;
    const fs::path exe = client_folder / "WoW.exe";
    info.exe_present = is_regular(exe);
    if (info.exe_present) {
        info.version = read_file_version(exe);
    }
    const fs::path data = client_folder / "Data";
    for (auto name : REQUIRED_ARCHIVES) {
        if (!is_regular(data / fs::path(std::string(name)))) info.missing_archives.emplace_back(name);
    }
    return info;
}

}  // namespace qro::client
