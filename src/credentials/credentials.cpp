/*
 * Reads the database accounts file, or creates it with fresh random passwords when no regular file
 * is there. read_present reads the bytes, rejects invalid UTF-8, skips byte order marks and passes
 * the text to parse. parse needs a JSON object with three string members. Each failure gets a
 * prefix that names the step and the file. installation_passwords uses the same reader but turns
 * any failure into an empty list, and both password generators share one routine that turns 64-bit
 * draws into alphabet characters.
 */
#include "credentials/credentials.h"

#include <vector>

#include <fmt/format.h>
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "shared/result.h"
#include "util/files.h"
#include "util/json.h"
#include "util/text.h"

namespace fs = std::filesystem;
using qro::util::Json;

namespace qro::credentials {
namespace {

Result<DbCredentials> parse(std::string_view text) {
    auto parsed = util::parse_json_strict(text);
    QRO_TRY(parsed);
    const Json& j = *parsed;
    if (!j.is_object()) return std::unexpected(std::string("un objet JSON est attendu"));
    DbCredentials c;
    const std::pair<const char*, std::string*> members[] = {
        {"user", &c.user}, {"password", &c.password}, {"rootPassword", &c.rootPassword}};
    for (const auto& [key, field] : members) {
        auto it = j.find(key);
        // A missing member is an error rather than an empty string; members other than these three
        // are not looked at.
        if (it == j.end()) return std::unexpected(fmt::format("membre \"{}\" absent", key));
        if (!it->is_string()) return std::unexpected(fmt::format("membre \"{}\" : texte attendu", key));
        *field = it->get<std::string>();
    }
    return c;
}

Result<DbCredentials> read_present(const fs::path& file) {
    auto read = util::read_whole_file(file);
    QRO_TRY(read, "lecture " + platform::path_text(file));
    const std::string& bytes = *read;
    if (!util::is_valid_utf8(bytes))
        return std::unexpected(fmt::format("lecture {} : {}", platform::path_text(file), "UTF-8 invalide"));
    auto c = parse(util::skip_byte_order_marks(bytes));
    QRO_TRY(c, "format " + platform::path_text(file));
    return c;
}

}  // namespace

std::vector<std::string> installation_passwords(const fs::path& file) {
    std::error_code ec;
    // A missing path, a directory or a status error (held in ec, not thrown) all give no
    // passwords.
    if (!fs::is_regular_file(file, ec)) return {};
    auto c = read_present(file);
    if (!c) return {};
    std::vector<std::string> passwords;
    // Empty passwords are left out, and the user name is never added.
    for (const std::string* p : {&c->password, &c->rootPassword})
        if (!p->empty()) passwords.push_back(*p);
    return passwords;
}

std::string generate_random_password(std::size_t length, const RandomDraw& draw) {
    std::string out;
    out.reserve(length);
    while (out.size() < length) {
        std::uint64_t v = draw();
        // Each draw gives at most ten characters: each step takes v modulo 62 as the alphabet
        // index, then divides v by 62. The last draw is cut short, so length 32 uses four draws as
        // 10+10+10+2.
        for (int i = 0; i < 10 && out.size() < length; ++i) {
            out += kPasswordAlphabet[v % 62];
            v /= 62;
        }
    }
    return out;
}

Result<std::string> generate_random_password(std::size_t length) {
    // Every draw is made before any is used, so that a failure leaves nothing half made.
    std::vector<std::uint64_t> draws((length + 9) / 10);
    for (auto& draw : draws) QRO_TRY(platform::random_bytes(&draw, sizeof draw));
    std::size_t next = 0;
    return generate_random_password(length, [&] { return draws[next++]; });
}

std::string serialize_credentials(const DbCredentials& c) {
    Json j = Json::object();
    j["user"] = c.user;
    j["password"] = c.password;
    j["rootPassword"] = c.rootPassword;
    return util::dump_json_pretty(j);
}

Result<DbCredentials> load_or_create_credentials(const fs::path& file) {
    std::error_code ec;
    // A present file is only read, so a read or format error is returned and the file is never
    // overwritten.
    if (fs::is_regular_file(file, ec)) return read_present(file);

    auto password = generate_random_password(32);
    QRO_TRY(password, "génération du mot de passe");
    auto root_password = generate_random_password(22);
    QRO_TRY(root_password, "génération du mot de passe");
    DbCredentials c{"mangos", std::move(*password), std::move(*root_password)};
    // A bare file name has no parent folder to create.
    if (file.has_parent_path()) {
        QRO_TRY(platform::create_folders(file.parent_path()), "création " + platform::path_text(file.parent_path()));
    }
    QRO_TRY(platform::write_file_replacing(file, serialize_credentials(c), platform::FileAccess::OwnerOnly),
            "écriture " + platform::path_text(file));
    return c;
}

}  // namespace qro::credentials
