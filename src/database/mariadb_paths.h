#pragma once
// Where the installation's MariaDB server keeps its files, and how their paths
// are written for its programs. Needs nothing but the platform and the layout.

#include <filesystem>
#include <string>
#include <string_view>

namespace qro::database {

std::filesystem::path mariadb_bin_dir(const std::filesystem::path& root);
std::filesystem::path mariadb_datadir(const std::filesystem::path& root);
std::filesystem::path my_ini_path(const std::filesystem::path& root);

// A path as the MariaDB programs are given it on their command line. They read
// their arguments and option files through the ANSI code page, as the servers
// do: a path goes by a name every character of which that code page holds (see
// platform::narrow_path). Without one it goes as it is: the verification has
// refused such an installation folder.
std::string mariadb_path_argument(const std::filesystem::path& path);

// An option file's value in double quotes, escaped as its reader reads it.
std::string quoted_option_value(std::string_view text);

// The text of Server/Config/my.ini for the installation, its paths in the ANSI
// code page by the names above, with forward slashes.
std::string render_my_ini(const std::filesystem::path& root);

}  // namespace qro::database
