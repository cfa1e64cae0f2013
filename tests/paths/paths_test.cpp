/*
 * Tests how the install root is found: from the root variable, else from the folder above the
 * executable that holds both Server and Tools, else from the current folder. It also tests the
 * fixed layout of paths under a root, including the Windows join by components and forward
 * slashes. The last tests cover the writable probe with its error text, and the list of install
 * components with their presence. RootInputs lets the rules be checked without touching the real
 * environment.
 */
#include "paths/paths.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace qro::paths;
using qro::test::ScratchDir;

namespace {

#ifdef _WIN32
// An absolute path that is never created, so no folder check could accept it.
constexpr const char* kAbsoluteElsewhere = "D:\\nulle\\part";
#else
constexpr const char* kAbsoluteElsewhere = "/nowhere/at/all";
#endif

// A given variable is marked as valid Unicode; the current folder comes from a function that
// always returns cwd.
RootInputs inputs(std::optional<std::string> variable, std::optional<fs::path> exe, fs::path cwd) {
    RootInputs in;
    if (variable) in.variable = qro::platform::EnvValue{*variable, true};
    in.executable = std::move(exe);
    in.current_dir = [cwd] { return std::optional<fs::path>(cwd); };
    return in;
}

}  // namespace

TEST(InstallRoot, Rules) {
    ScratchDir dir;
    const fs::path install = dir / "Jeux" / "Orvane";
    fs::create_directories(install / "Server");
    fs::create_directories(install / "Tools");
    fs::create_directories(install / "bin" / "x64");
    fs::create_directories(dir / "half" / "Server");
    qro::test::write_file(dir / "half" / "Tools", "a file, not a folder");
    const fs::path cwd = dir / "cwd";

    // The variable wins, unchecked; relative values are taken from the current folder.
    EXPECT_EQ(find_install_root_from(inputs(kAbsoluteElsewhere, install / "launcher", cwd)), kAbsoluteElsewhere);
    EXPECT_EQ(find_install_root_from(inputs("rel", install / "launcher", cwd)), cwd / "rel");
    // An empty value is a relative value too, and gives the current folder itself.
    EXPECT_EQ(find_install_root_from(inputs("", install / "launcher", cwd)), cwd);
    // A value that is not valid Unicode is passed over.
    auto invalid = inputs(std::nullopt, install / "launcher", cwd);
    // The false second field marks the value as not valid Unicode, so the search goes on from the
    // executable.
    invalid.variable = qro::platform::EnvValue{"x\xEF\xBF\xBD", false};
    EXPECT_EQ(find_install_root_from(invalid), install);

    // The executable's folder holds Server and Tools, so it is the root.
    EXPECT_EQ(find_install_root_from(inputs(std::nullopt, install / "launcher", cwd)), install);
    // From bin/x64 the search climbs two folders to reach the one that holds both.
    EXPECT_EQ(find_install_root_from(inputs(std::nullopt, install / "bin" / "x64" / "launcher", cwd)), install);
    EXPECT_EQ(find_install_root_from(inputs(std::nullopt, dir / "half" / "launcher", cwd)), cwd)
        << "a Tools file does not count, and no folder above holds both";
    // Without an executable path only the current folder is left.
    EXPECT_EQ(find_install_root_from(inputs(std::nullopt, std::nullopt, cwd)), cwd);
}

TEST(InstallRoot, FromTheEnvironment) {
    // Each EnvOverride sets or unsets the variable for its lifetime; once the variable is unset,
    // the root is absolute.
    qro::test::EnvOverride root(kRootVariable, kAbsoluteElsewhere);
    EXPECT_EQ(find_install_root(), kAbsoluteElsewhere);
    qro::test::EnvOverride unset(kRootVariable, std::nullopt);
    EXPECT_TRUE(find_install_root().is_absolute());
}

// The variable is UTF-8 text: a root with accents names that very folder.
TEST(InstallRoot, AccentedRootFromTheEnvironment) {
    ScratchDir dir;
    const fs::path root = dir / u8"Données é";
    qro::test::EnvOverride variable(kRootVariable, root.string());
    EXPECT_EQ(find_install_root(), root);
    EXPECT_EQ(find_install_root().string(), root.string());
    // The probe creates UserData under the accented root.
    ASSERT_TRUE(probe_root_writable(find_install_root()));
    // The single entry must be, byte for byte, the UTF-8 spelling of the folder name that was set.
    EXPECT_EQ(qro::test::folder_entries(dir.path()), std::vector<std::string>{"Donn\xC3\xA9"
                                                                              "es \xC3\xA9"});
    EXPECT_TRUE(fs::is_directory(root / "UserData"));
}

TEST(Layout, Paths) {
    const fs::path r = "/r";
    EXPECT_EQ(resolve_mangos_dir(r), "/r/Server/mangos-tbc");
    EXPECT_EQ(resolve_extractors_dir(r), "/r/Server/mangos-tbc/Extractors");
    EXPECT_EQ(resolve_mariadb_dir(r), "/r/Server/Database/mariadb");
    EXPECT_EQ(resolve_sql_dump_dir(r), "/r/Server/Database/sql");
    EXPECT_EQ(resolve_config_dir(r), "/r/Server/Config");
    EXPECT_EQ(resolve_server_data_dir(r), "/r/Server/Data");
    EXPECT_EQ(resolve_heidisql_exe(r), "/r/Tools/HeidiSQL/heidisql.exe");
    EXPECT_EQ(resolve_settings_path(r), "/r/UserData/settings.json");
    EXPECT_EQ(resolve_credentials_path(r), "/r/UserData/db-credentials.json");
    // Only backslashes are replaced; a path already written with forward slashes is returned
    // unchanged.
    EXPECT_EQ(to_forward_slashes("C:\\Jeux\\Orvane\\Server\\Data"), "C:/Jeux/Orvane/Server/Data");
    EXPECT_EQ(to_forward_slashes("/already/plain/"), "/already/plain/");
}

#ifdef _WIN32
// Each path is the root joined one component at a time with the system's separator.
TEST(Layout, WindowsRootSplitIntoComponents) {
    const fs::path r = "C:\\Serveur";
    EXPECT_EQ(resolve_mangos_dir(r).native(), L"C:\\Serveur\\Server\\mangos-tbc");
    EXPECT_EQ(resolve_mariadb_dir(r).native(), L"C:\\Serveur\\Server\\Database\\mariadb");
    EXPECT_EQ(resolve_settings_path(r).native(), L"C:\\Serveur\\UserData\\settings.json");
    const fs::path heidisql = resolve_heidisql_exe(r);
    std::vector<std::string> parts;
    for (const auto& part : heidisql) parts.push_back(part.string());
    // Iterating the path gives the drive, the root separator, then one element per component.
    EXPECT_EQ(parts, (std::vector<std::string>{"C:", "\\", "Serveur", "Tools", "HeidiSQL", "heidisql.exe"}));
    EXPECT_EQ(heidisql.root_name(), "C:");
    EXPECT_EQ(heidisql.parent_path().parent_path(), "C:\\Serveur\\Tools");
    EXPECT_EQ(to_forward_slashes(resolve_server_data_dir(r)), "C:/Serveur/Server/Data");
}
#endif

TEST(Layout, WritableProbe) {
    ScratchDir dir;
    // The probe creates the missing root and its UserData folder.
    EXPECT_TRUE(probe_root_writable(dir / "root"));
    EXPECT_TRUE(fs::is_directory(dir / "root" / "UserData"));

    qro::test::write_file(dir / "blocked" / "UserData", "a file where the folder goes");
    // A file where UserData should be makes the probe fail.
    EXPECT_FALSE(probe_root_writable(dir / "blocked"));
    // The probe's own test file is removed after a successful probe.
    EXPECT_TRUE(fs::is_empty(dir / "root" / "UserData")) << "the probe file is gone";

    // The reason names the folder.
    EXPECT_EQ(folder_write_error(dir / "root"), std::nullopt);
    EXPECT_EQ(folder_write_error(dir / "blocked" / "UserData"),
              (dir / "blocked" / "UserData").string() + " : Ce n'est pas un dossier");
    // A folder asked for below a file gives the same reason, naming the full path that was asked
    // for.
    EXPECT_EQ(folder_write_error(dir / "blocked" / "UserData" / "Sauvegardes"),
              (dir / "blocked" / "UserData" / "Sauvegardes").string() + " : Ce n'est pas un dossier");
}

TEST(Layout, Components) {
    ScratchDir dir;
    auto empty = list_install_components(dir.path());
    // The nine components in their fixed order, each with its label.
    const char* labels[] = {"mangosd.exe",       "realmd.exe",       "mariadbd.exe",
                            "mangosd.conf.dist", "realmd.conf.dist", "aiplayerbot.conf.dist",
                            "ahbot.conf.dist",   "ad.exe",           "tbcmangos.sql"};
    ASSERT_EQ(empty.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(empty[i].label, labels[i]);
        EXPECT_FALSE(empty[i].present);
    }

    qro::test::write_file(dir / "Server/Database/mariadb/bin/mariadbd.exe", "x");
    qro::test::write_file(dir / "Server/Database/sql/tbcmangos.sql", "x");
    fs::create_directories(dir / "Server/mangos-tbc/Extractors/ad.exe");
    auto some = list_install_components(dir.path());
    // Index 2 is mariadbd.exe under mariadb/bin and index 8 is tbcmangos.sql under sql.
    EXPECT_TRUE(some[2].present);
    EXPECT_TRUE(some[8].present);
    EXPECT_FALSE(some[7].present) << "a folder named ad.exe is not the tool";
}
