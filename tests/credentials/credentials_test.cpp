#include "credentials/credentials.h"

#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>
// The old method interface is the one way to make the system's source fail.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rand.h>

#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace qro::credentials;
using qro::test::read_file;
using qro::test::ScratchDir;
using qro::test::write_file;

namespace {

bool from_alphabet(const std::string& s) { return s.find_first_not_of(kPasswordAlphabet) == std::string::npos; }

// While alive, every draw from the system's random source fails.
class FailingRandomSource {
public:
    FailingRandomSource() { RAND_set_rand_method(&failing_); }
    ~FailingRandomSource() { RAND_set_rand_method(nullptr); }

private:
    static int fail(unsigned char*, int) { return 0; }
    RAND_METHOD failing_{nullptr, fail, nullptr, nullptr, fail, nullptr};
};

}  // namespace

TEST(Credentials, CreatedOnceThenReadBack) {
    ScratchDir dir;
    const fs::path file = dir / "UserData" / "db-credentials.json";
    auto first = load_or_create_credentials(file);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->user, "mangos");
    EXPECT_EQ(first->password.size(), 32u);
    EXPECT_EQ(first->rootPassword.size(), 22u);
    EXPECT_TRUE(from_alphabet(first->password) && from_alphabet(first->rootPassword));
    EXPECT_EQ(read_file(file), "{\n  \"user\": \"mangos\",\n  \"password\": \"" + first->password +
                                   "\",\n  \"rootPassword\": \"" + first->rootPassword + "\"\n}");
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "holds the database root password";

    auto second = load_or_create_credentials(file);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);

    fs::remove(file);
    auto third = load_or_create_credentials(file);
    ASSERT_TRUE(third);
    EXPECT_NE(third->password, first->password);
}

TEST(Credentials, ReadingExistingFiles) {
    ScratchDir dir;
    const fs::path file = dir / "db-credentials.json";
    const std::string extra = R"({"user": "u", "password": "p", "rootPassword": "r", "note": 1})";
    write_file(file, extra);
    auto c = load_or_create_credentials(file);
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(*c, (DbCredentials{"u", "p", "r"}));
    EXPECT_EQ(read_file(file), extra);

    write_file(file, "\xEF\xBB\xBF{\"user\": \"u\", \"password\": \"p\", \"rootPassword\": \"r\"}");
    c = load_or_create_credentials(file);
    ASSERT_TRUE(c) << "a byte-order mark is skipped, the passwords stay";
    EXPECT_EQ(c->rootPassword, "r");
}

TEST(Credentials, BrokenFilesAreReportedAndNeverReplaced) {
    ScratchDir dir;
    const fs::path file = dir / "db-credentials.json";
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
        EXPECT_EQ(c.error().rfind("format " + file.string() + " : ", 0), 0u) << c.error();
        EXPECT_EQ(read_file(file), text);
    }
    write_file(file, "{\"user\": \"\xFF\"}");
    auto c = load_or_create_credentials(file);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().rfind("lecture " + file.string() + " : ", 0), 0u) << c.error();

    // A read error is a read error, not an empty file.
    fs::remove(file);
    fs::create_symlink("/proc/self/mem", file);
    EXPECT_EQ(load_or_create_credentials(file), std::unexpected("lecture " + file.string() + " : Input/output error"));
}

TEST(Credentials, CreationFailures) {
    ScratchDir dir;
    fs::create_directories(dir / "db-credentials.json");
    auto c = load_or_create_credentials(dir / "db-credentials.json");
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), "écriture " + (dir / "db-credentials.json").string() + " : Is a directory");

    write_file(dir / "UserData", "a file where the folder goes");
    c = load_or_create_credentials(dir / "UserData" / "db-credentials.json");
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().rfind("création " + (dir / "UserData").string() + " : ", 0), 0u) << c.error();
}

TEST(Credentials, PasswordDraws) {
    const std::pair<std::size_t, int> cases[] = {{0, 0}, {10, 1}, {11, 2}, {22, 3}, {32, 4}};
    for (const auto& [length, draws] : cases) {
        int n = 0;
        auto pw = generate_random_password(length, [&] { return ++n, std::uint64_t{0}; });
        EXPECT_EQ(pw, std::string(length, 'A'));
        EXPECT_EQ(n, draws) << length;
    }
    // Ten base-62 digits per draw, least significant first.
    std::uint64_t v = 25 + 62 * (26 + 62 * 61);
    EXPECT_EQ(generate_random_password(3, [&] { return v; }), "Za9");
}

TEST(Credentials, AFailingRandomSourceIsAnErrorAndWritesNothing) {
    ScratchDir dir;
    const fs::path file = dir / "UserData" / "db-credentials.json";
    {
        FailingRandomSource failing;
        auto pw = generate_random_password(16);
        ASSERT_FALSE(pw);
        EXPECT_FALSE(pw.error().empty());
        auto c = load_or_create_credentials(file);
        ASSERT_FALSE(c);
        EXPECT_TRUE(c.error().starts_with("génération du mot de passe : ")) << c.error();
        EXPECT_FALSE(fs::exists(file));
    }
    auto c = load_or_create_credentials(file);
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->password.size(), 32u);
}
