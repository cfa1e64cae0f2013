#include "client/archives.h"

namespace qro::client {
namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_archive_name(std::string_view name, std::string_view official) {
    if (name.size() != official.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char a = name[i] == '\\' ? '/' : name[i];
        if (fold(a) != fold(official[i])) return false;
    }
    return true;
}

}  // namespace

bool is_official_archive(std::string_view name) {
    for (auto official : REQUIRED_ARCHIVES)
        if (same_archive_name(name, official)) return true;
    for (auto official : OPTIONAL_ARCHIVES)
        if (same_archive_name(name, official)) return true;
    return false;
}

}  // namespace qro::client
