#include "support/ui_wine.h"

#include <fstream>

#include "credentials/credentials.h"
#include "database/mariadb_paths.h"
#include "paths/paths.h"
#include "platform/net.h"
#include "support/mariadb_fixture.h"
#include "support/scratch.h"
#include "support/standin.h"
#include "util/local_services.h"

namespace fs = std::filesystem;

namespace qro::test {
namespace {

const fs::path kWineDir = "/usr/lib/wine";

// A short-lived run of a wine tool in the prefix; whether it ended with 0.
bool run_wine_tool(const fs::path& program, std::vector<std::string> args,
                   const std::vector<std::pair<std::string, std::string>>& env) {
    platform::SpawnRequest launch;
    launch.program = program;
    launch.args = std::move(args);
    launch.env = env;
    auto child = platform::spawn(launch);
    if (!child) return false;
    auto end = child->wait_for(scaled(std::chrono::seconds(120)));
    if (!end || !*end) {
        (void)child->kill();  // the wait below reaps it
        (void)child->wait();  // killed: only reaped
        return false;
    }
    return **end == 0;
}

}  // namespace

fs::path wine_loader() { return kWineDir / "wine64"; }

std::string windows_path(const fs::path& path) {
    std::string text = "Z:" + fs::absolute(path).lexically_normal().string();
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

WinePrefix::WinePrefix(const fs::path& folder, const std::string& display) : folder_(folder), display_(display) {
    fs::create_directories(folder_);
    // The server waits a minute for a next program (the test's next run); one
    // a failed test leaves ends then. The prefix is made before the first.
    // Made once more when the first try fails: wine's first start of a prefix
    // has failed now and then beside other prefixes being made.
    for (int attempt = 0; attempt < 2 && !ok_; ++attempt) {
        if (attempt > 0) (void)run_wine_tool(kWineDir / "wineserver", {"-k"}, environment());
        ok_ = run_wine_tool(kWineDir / "wineserver", {"-p60"}, environment()) &&
              run_wine_tool(wine_loader(), {"wineboot", "--init"}, environment());
    }
}

WinePrefix::~WinePrefix() {
    // The server and whatever still runs in it.
    (void)run_wine_tool(kWineDir / "wineserver", {"-k"}, environment());
}

std::vector<std::pair<std::string, std::string>> WinePrefix::environment() const {
    // No Mono or Gecko to install: the program needs neither.
    return {{"WINEPREFIX", folder_.string()},
            {"DISPLAY", display_},
            {"WINEDEBUG", "-all"},
            {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
}

namespace {

// Whether the process maps that file (wine maps a program's image from its file).
bool maps_file(const fs::path& process, const fs::path& file) {
    std::ifstream maps(process / "maps");
    const std::string wanted = " " + file.string();
    for (std::string line; std::getline(maps, line);)
        if (line.ends_with(wanted)) return true;
    return false;
}

}  // namespace

std::vector<std::int64_t> running_windows_pids_of(const fs::path& exe) {
    const fs::path target = fs::absolute(exe).lexically_normal();
    std::vector<std::int64_t> pids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string first;
        if (!std::getline(in, first, '\0')) continue;
        const bool windows_name = first.size() > 2 && first[1] == ':';
        if (first.size() > 2 && (first[0] == 'Z' || first[0] == 'z') && first[1] == ':') {
            first.erase(0, 2);
            for (char& c : first)
                if (c == '\\') c = '/';
        }
        if (fs::path(first).lexically_normal() != target && !(windows_name && maps_file(entry.path(), target)))
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        if (line.find(") Z") != std::string::npos) continue;
        pids.push_back(std::stoll(name));
    }
    return pids;
}

void WindowsProgramOnDemo::SetUp() {
    if (!fs::is_regular_file(windows_build_dir() / kWindowsPackage))
        GTEST_SKIP() << "no " << kWindowsPackage << " in " << windows_build_dir();
    ASSERT_TRUE(display_.ok()) << "Xvfb did not start";
    wine_ = std::make_unique<WinePrefix>(scratch_ / "wine", display_.name());
    ASSERT_TRUE(wine_->ok()) << "the wine prefix could not be made";
    fs::path folder = scratch_ / "demo";
    // Long names, the last one cut to the length.
    const auto root_length = [&] { return windows_path(folder / "installation").size(); };
    while (root_length_ > 0 && root_length() < root_length_) {
        const std::string name = "Quillmere Rizavad Orvane - un dossier au nom bien long";
        folder /= name.substr(0, std::min(name.size(), root_length_ - root_length() - 1));
    }
    demo_ = lay_out_windows_demo_installation(folder, windows_build_dir());
}

void WindowsProgramWithServices::SetUp() {
    for (auto port : {MARIADB_TCP_PORT, LOGIN_SERVER_PORT, WORLD_SERVER_PORT}) expect_port_free(port);
    WindowsProgramOnDemo::SetUp();
}

void WindowsProgramWithServices::TearDown() {
    if (demo_.root.empty()) return;
    // The prefix's end ends its programs; Debian's server behind the hand-over is stopped here.
    wine_.reset();
    stop_servers_of_root({demo_.root, {}});
}

std::string WindowsProgramWithServices::log(std::size_t from) const {
    std::error_code ec;
    const fs::path file = demo_.root / "Logs" / "launcher.log";
    const std::string all = fs::exists(file, ec) ? read_file(file) : std::string();
    return from < all.size() ? all.substr(from) : std::string();
}

std::size_t WindowsProgramWithServices::log_count(std::string_view text, std::size_t from) const {
    const std::string all = log(from);
    std::size_t count = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
    return count;
}

void WindowsProgramWithServices::install_databases_beforehand() {
    write_file(paths::resolve_credentials_path(demo_.root), credentials::serialize_credentials(test_credentials()));
    copy_installed_datadir(demo_.root);
}

void WindowsProgramWithServices::expect_everything_stopped() {
    EXPECT_TRUE(running_windows_pids_of(mangosd_exe(demo_.root)).empty());
    EXPECT_TRUE(running_windows_pids_of(realmd_exe(demo_.root)).empty());
    // MariaDB closes its port first, then ends.
    EXPECT_TRUE(wait_until(
        [&] {
            return server_pids_of_root(demo_.root).empty() &&
                   running_windows_pids_of(database::mariadb_bin_dir(demo_.root) / "mariadbd.exe").empty();
        },
        std::chrono::seconds(30)));
    for (auto port : {MARIADB_TCP_PORT, LOGIN_SERVER_PORT, WORLD_SERVER_PORT})
        EXPECT_FALSE(platform::probe_local_port(port)) << port;
}

}  // namespace qro::test
