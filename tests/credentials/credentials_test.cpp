/*
 * Tests load_or_create_credentials and generate_random_password in a scratch folder. A first call
 * creates the file with a fixed user and two random passwords, and later calls read it back
 * unchanged. Broken, unreadable or unwritable files give an error whose first word names the
 * failing step, and the file is never replaced. On Windows the file's access list is read back
 * through the Win32 security calls; elsewhere its mode bits are checked. Passwords are drawn both
 * through an injected draw function, to pin down digit order and draw counts, and, outside
 * Windows, with OpenSSL's random method swapped for one that always fails.
 */
#include "credentials/credentials.h"

#include <filesystem>
#ifdef _WIN32
// <windows.h> first: the other Windows headers need its types.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>
#ifndef _WIN32
// The old method interface is the one way to make the system's source fail.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rand.h>
#endif

#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace qro::credentials;
using qro::test::read_file;
using qro::test::ScratchDir;
using qro::test::write_file;

namespace {

// True when every character of s is in kPasswordAlphabet; find_first_not_of then gives npos, which
// also lets an empty string pass.
bool from_alphabet(const std::string& s) { return s.find_first_not_of(kPasswordAlphabet) == std::string::npos; }

#ifdef _WIN32
// The SIDs the file's access list grants anything to, and whether it is protected
// from the folder's inherited entries.
struct FileAccessList {
    // Set from SE_DACL_PROTECTED; stays false when the security info cannot be read.
    bool protected_list = false;
    // SIDs in string form, in the order their allow entries appear; deny entries and other entry
    // types are left out.
    std::vector<std::string> granted;
};

// Reads the file's DACL with GetNamedSecurityInfoW; on failure it returns the default unprotected,
// empty list, so the test's checks fail rather than pass.
FileAccessList access_list(const fs::path& file) {
    FileAccessList out;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    // dacl points inside sd, so sd is freed only after the loop has finished with the entries.
    if (::GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                nullptr, &sd) != ERROR_SUCCESS)
        return out;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(sd, &control, &revision);
    out.protected_list = (control & SE_DACL_PROTECTED) != 0;
    // A null DACL leaves granted empty.
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        // Only ACCESS_ALLOWED_ACE_TYPE entries have the ACCESS_ALLOWED_ACE layout, so other types
        // are skipped before SidStart is read.
        if (!::GetAce(dacl, i, reinterpret_cast<void**>(&ace)) || ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        wchar_t* text = nullptr;
        if (::ConvertSidToStringSidW(&ace->SidStart, &text)) {
            // fs::path converts the wide SID text to a narrow std::string, the form
            // current_user_sid returns.
            out.granted.push_back(fs::path(text).string());
            ::LocalFree(text);
        }
    }
    ::LocalFree(sd);
    return out;
}

// SID string of the user the test process runs as, or empty if the token cannot be opened or read.
std::string current_user_sid() {
    HANDLE token = nullptr;
    std::string out;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return out;
    // Aligned for the TOKEN_USER read through reinterpret_cast below; if 512 bytes were too few,
    // GetTokenInformation would fail and the result would stay empty.
    alignas(TOKEN_USER) unsigned char buffer[512];
    DWORD size = 0;
    wchar_t* text = nullptr;
    if (::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
        out = fs::path(text).string();
        ::LocalFree(text);
    }
    ::CloseHandle(token);
    return out;
}
#else
// While alive, every draw from the system's random source fails.
class FailingRandomSource {
public:
    // Installs failing_ as OpenSSL's process-wide method for as long as the object lives.
    FailingRandomSource() { RAND_set_rand_method(&failing_); }
    // With nullptr OpenSSL goes back to its default method, which the last call of the test after
    // the scope relies on.
    ~FailingRandomSource() { RAND_set_rand_method(nullptr); }

private:
    // 0 is OpenSSL's failure result for a byte draw.
    static int fail(unsigned char*, int) { return 0; }
    // Puts fail in the bytes and pseudorand slots and leaves seed, cleanup, add and status empty.
    RAND_METHOD failing_{nullptr, fail, nullptr, nullptr, fail, nullptr};
};
#endif

}  // namespace

// Covers creation in a folder that does not exist yet, the exact bytes written, the file's
// protection, reading back, and a fresh draw once the file is gone.
TEST(Credentials, CreatedOnceThenReadBack) {
    ScratchDir dir;
    const fs::path file = dir / "UserData" / "db-credentials.json";
    auto first = load_or_create_credentials(file);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->user, "mangos");
    // 32 characters for the application password and 22 for root: at ten digits per draw, four
    // draws and three.
    EXPECT_EQ(first->password.size(), 32u);
    EXPECT_EQ(first->rootPassword.size(), 22u);
    EXPECT_TRUE(from_alphabet(first->password) && from_alphabet(first->rootPassword));
    // Two-space indentation, keys in this order, and no final newline.
    EXPECT_EQ(read_file(file), "{\n  \"user\": \"mangos\",\n  \"password\": \"" + first->password +
                                   "\",\n  \"rootPassword\": \"" + first->rootPassword + "\"\n}");
#ifdef _WIN32
    if (!qro::test::under_wine()) {  // wine keeps no access list on files
        const FileAccessList list = access_list(file);
        EXPECT_TRUE(list.protected_list) << "holds the database root password";
        // Exactly one allow entry, for the current user; any other SID in the list fails the
        // check.
        EXPECT_EQ(list.granted, std::vector<std::string>{current_user_sid()});
    }
#else
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Only the permission bits are compared: owner read and write, nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "holds the database root password";
#endif

    auto second = load_or_create_credentials(file);
    ASSERT_TRUE(second);
    // The second call reads the file and draws no new passwords.
    EXPECT_EQ(*second, *first);

    fs::remove(file);
    auto third = load_or_create_credentials(file);
    ASSERT_TRUE(third);
    // With the file gone, a new one is created from fresh draws.
    EXPECT_NE(third->password, first->password);
}

TEST(Credentials, ReadingExistingFiles) {
    ScratchDir dir;
    const fs::path file = dir / "db-credentials.json";
    // An unknown key ("note") is ignored, not refused.
    const std::string extra = R"({"user": "u", "password": "p", "rootPassword": "r", "note": 1})";
    write_file(file, extra);
    auto c = load_or_create_credentials(file);
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(*c, (DbCredentials{"u", "p", "r"}));
    // The file keeps its exact bytes, extra key included: a read never rewrites it.
    EXPECT_EQ(read_file(file), extra);

    // The three leading bytes are the UTF-8 byte-order mark.
    write_file(file, "\xEF\xBB\xBF{\"user\": \"u\", \"password\": \"p\", \"rootPassword\": \"r\"}");
    c = load_or_create_credentials(file);
    ASSERT_TRUE(c) << "a byte-order mark is skipped, the passwords stay";
    EXPECT_EQ(c->rootPassword, "r");
}

// Each text must fail with a "format" error and leave the file byte for byte as it was, so a
// broken file is never overwritten with new passwords.
TEST(Credentials, BrokenFilesAreReportedAndNeverReplaced) {
    ScratchDir dir;
    const fs::path file = dir / "db-credentials.json";
    // A missing key, a non-string value, a repeated key, text after the object, and an empty file.
    const std::string broken[] = {
        R"({"user": "u", "password": "p"})",
        R"({"user": "u", "password": "p", "rootPassword": 5})",
        R"({"user": "u", "user": "v", "password": "p", "rootPassword": "r"})",
        R"({"user": "u", "password": "p", "rootPassword": "r"} trailing)",
        "",
    };
    for (const auto& text : broken) {
        write_file(file, text);
        auto c = load_or_create_credentials(file);
        ASSERT_FALSE(c) << text;
        // rfind at position 0 returning 0 means the error starts with "format <path> : ".
        EXPECT_EQ(c.error().rfind("format " + file.string() + " : ", 0), 0u) << c.error();
        EXPECT_EQ(read_file(file), text);
    }
    // 0xFF cannot occur in UTF-8, so this text is refused at reading, under the "lecture" prefix,
    // and not as a format error.
    write_file(file, "{\"user\": \"\xFF\"}");
    auto c = load_or_create_credentials(file);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().rfind("lecture " + file.string() + " : ", 0), 0u) << c.error();

    // A read error is a read error, not an empty file.
    fs::remove(file);
#ifdef _WIN32
    // Held open by another program that shares nothing.
    write_file(file, R"({"user": "u", "password": "p", "rootPassword": "r"})");
    // Share mode 0 makes every other open of the file fail while held stays open.
    HANDLE held = ::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    c = load_or_create_credentials(file);
    ::CloseHandle(held);
    // The handle is closed before ASSERT_FALSE, so it does not stay open if the assertion returns
    // early.
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().rfind("lecture " + file.string() + " : ", 0), 0u) << c.error();
    // The message must carry a reason after the prefix, not end at the colon.
    EXPECT_GT(c.error().size(), ("lecture " + file.string() + " : ").size());
#else
    // The link exists, so the loader reads through it instead of creating the file; reading
    // /proc/self/mem from offset 0 fails with an I/O error because that address is not mapped.
    fs::create_symlink("/proc/self/mem", file);
    // The whole error is compared, reason text included.
    EXPECT_EQ(load_or_create_credentials(file),
              std::unexpected("lecture " + file.string() + " : Erreur d'entrée-sortie"));
#endif
}

// A path that cannot be written gives an "écriture" error; a parent folder that cannot be made
// gives a "création" error naming that folder.
TEST(Credentials, CreationFailures) {
    ScratchDir dir;
    // A folder takes the file's name, so writing the file fails.
    fs::create_directories(dir / "db-credentials.json");
    auto c = load_or_create_credentials(dir / "db-credentials.json");
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), "écriture " + (dir / "db-credentials.json").string() + " : C'est un dossier");

    // A plain file named UserData blocks the creation of the parent folder.
    write_file(dir / "UserData", "a file where the folder goes");
    c = load_or_create_credentials(dir / "UserData" / "db-credentials.json");
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().rfind("création " + (dir / "UserData").string() + " : ", 0), 0u) << c.error();
}

// Each pair is a length and the draws it needs, ceil(length / 10): 11 characters need a second
// draw for their last digit, and 32 need four.
TEST(Credentials, PasswordDraws) {
    const std::pair<std::size_t, int> cases[] = {{0, 0}, {10, 1}, {11, 2}, {22, 3}, {32, 4}};
    for (const auto& [length, draws] : cases) {
        int n = 0;
        // The draw counts its calls and always returns 0, and digit 0 gives 'A'.
        auto pw = generate_random_password(length, [&] { return ++n, std::uint64_t{0}; });
        EXPECT_EQ(pw, std::string(length, 'A'));
        EXPECT_EQ(n, draws) << length;
    }
    // Ten base-62 digits per draw, least significant first.
    std::uint64_t v = 25 + 62 * (26 + 62 * 61);
    EXPECT_EQ(generate_random_password(3, [&] { return v; }), "Za9");
}

#ifndef _WIN32  // only OpenSSL's source can be made to fail from outside
// While FailingRandomSource lives, both the bare generator and the loader fail, and the loader
// creates no file.
TEST(Credentials, AFailingRandomSourceIsAnErrorAndWritesNothing) {
    ScratchDir dir;
    const fs::path file = dir / "UserData" / "db-credentials.json";
    {
        FailingRandomSource failing;
        // Without a draw function the generator takes from the system source, here OpenSSL's.
        auto pw = generate_random_password(16);
        ASSERT_FALSE(pw);
        EXPECT_FALSE(pw.error().empty());
        auto c = load_or_create_credentials(file);
        ASSERT_FALSE(c);
        // The loader puts its own step name before the generator's reason.
        EXPECT_TRUE(c.error().starts_with("génération du mot de passe : ")) << c.error();
        EXPECT_FALSE(fs::exists(file));
    }
    // Once the scope is left the default method is back, and the same path gets a full
    // 32-character password.
    auto c = load_or_create_credentials(file);
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->password.size(), 32u);
}
#endif
