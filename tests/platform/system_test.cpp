#include "platform/system.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/net.h"
#include "platform/utf8.h"
#include "support/scratch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qro::platform;

TEST(System, ExecutablePathNamesThisProgram) {
    auto p = executable_path();
    ASSERT_TRUE(p) << p.error();
    EXPECT_TRUE(p->is_absolute());
    EXPECT_EQ(p->filename(), "test_platform");
}

TEST(System, ConsoleTextThatIsNotUtf8IsReadInWindows1252) {
    struct Case {
        std::string_view bytes;
        std::string_view text;
    } cases[] = {
        {"Français déjà €", "Français déjà €"},  // valid UTF-8 stays as it is
        {"", ""},
        {"Fran\xE7"
         "ais",
         "Français"},
        {"\x80 \x85 \x8C\x9C \x99 \x9F", "€ … Œœ ™ Ÿ"},
        {"\xA0\xFF", "\u00A0ÿ"},
        // Bytes the code page leaves unassigned keep their own number, as Windows does.
        {"\x81\x8D\x8F\x90\x9D", "\u0081\u008D\u008F\u0090\u009D"},
        // One invalid byte: the whole line is in the code page.
        {"d\xC3\xA9j\xE0", "dÃ©jà"},
        {std::string_view("a\0\xE9", 3), std::string_view("a\0é", 4)},
    };
    for (const Case& c : cases) EXPECT_EQ(console_text_to_utf8(c.bytes), c.text) << c.bytes;
}

TEST(System, EnvironmentTextIsLossyUtf8) {
    qro::test::EnvOverride good("QRO_TEST_VALUE", "Orvane é");
    auto v = get_env("QRO_TEST_VALUE");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->text, "Orvane é");
    EXPECT_TRUE(v->valid_unicode);

    qro::test::EnvOverride bad("QRO_TEST_VALUE",
                               "a\xFF"
                               "b");
    v = get_env("QRO_TEST_VALUE");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->text,
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_FALSE(v->valid_unicode);

    qro::test::EnvOverride gone("QRO_TEST_VALUE", std::nullopt);
    EXPECT_FALSE(get_env("QRO_TEST_VALUE"));
}

// A name read from the disk that is not UTF-8 shows with U+FFFD and has no exact text.
TEST(System, PathTextNeverFailsAndIsExactOnlyWhenItCanBe) {
    const std::string accented =
        "/jeux/Donn\xC3\xA9"
        "es/caf\xC3\xA9.txt";
    EXPECT_EQ(path_text(utf8_path(accented)), accented);
    EXPECT_EQ(exact_path_text(utf8_path(accented)), accented);

    qro::test::ScratchDir dir;
    ASSERT_TRUE(qro::test::write_file_named(dir / qro::test::name_without_text("caf", ".txt"), "x"));
    const std::filesystem::path listed = std::filesystem::directory_iterator(dir.path())->path();
    EXPECT_EQ(path_text(listed.filename()), "caf\uFFFD.txt");
    EXPECT_EQ(path_text(listed), path_text(dir.path()) + "/caf\uFFFD.txt");
    EXPECT_FALSE(exact_path_text(listed));
    EXPECT_FALSE(exact_path_text(listed.filename()));
}

// "/" is the separator here: a backslash is part of a name.
TEST(System, APathIsShownAsItIsWritten) {
    for (const std::string text : {"/jeux/Client/Data/frFR/patch-frFR-3.MPQ", "UserData/Sauvegardes", "a\\b"}) {
        EXPECT_EQ(shown_path(utf8_path(text)), text);
        EXPECT_EQ(shown_path_text(text), text);
    }
}

// The C library's texts are English: the common ones are said in French, by the
// library's code as by the system's (the same codes here); the others as they are.
TEST(System, CommonErrorsAreSaidInFrench) {
    const std::pair<int, const char*> cases[] = {
        {ENOENT, "Fichier ou dossier introuvable"},
        {EISDIR, "C'est un dossier"},
        {ENOTDIR, "Ce n'est pas un dossier"},
        {EINVAL, "Argument invalide"},
        {EACCES, "Accès refusé"},
        {EEXIST, "Le fichier existe déjà"},
        {ENOTEMPTY, "Le dossier n'est pas vide"},
        {ENOSPC, "Plus de place sur le disque"},
        {EXDEV, "Lien impossible entre deux volumes"},
        {EIO, "Erreur d'entrée-sortie"},
    };
    for (const auto& [code, words] : cases) {
        EXPECT_EQ(error_text(std::error_code(code, std::generic_category())), words) << code;
        EXPECT_EQ(error_text(std::error_code(code, std::system_category())), words) << code;
        EXPECT_EQ(errno_text(code), words) << code;
    }
    EXPECT_EQ(errno_text(EDOM), std::strerror(EDOM));
    // A file call's failure reaches the caller in the same words.
    qro::test::ScratchDir dir;
    qro::test::write_file(dir / "fichier", "");
    EXPECT_EQ(create_folders(dir / "fichier" / "dossier"), std::unexpected(std::string("Ce n'est pas un dossier")));
}

TEST(System, ProcessorCount) {
    auto n = processor_count();
    ASSERT_TRUE(n.has_value()) << "this machine says how many it has";
    EXPECT_GE(*n, 1u);
}

TEST(System, TimeZoneBiasFollowsTheZoneAndDaylightTime) {
    qro::test::EnvOverride tz("TZ", "America/New_York");
    EXPECT_EQ(local_time_bias_minutes(1736942400), 300);  // 2025-01-15, standard time
    EXPECT_EQ(local_time_bias_minutes(1752580800), 240);  // 2025-07-15, daylight time
    qro::test::EnvOverride paris("TZ", "Europe/Paris");
    EXPECT_EQ(local_time_bias_minutes(1736942400), -60);
    qro::test::EnvOverride utc("TZ", "UTC");
    EXPECT_EQ(local_time_bias_minutes(1736942400), 0);
}

TEST(Net, ProbeAnswersForAListeningPortOnly) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const auto port = ntohs(addr.sin_port);
    EXPECT_TRUE(probe_local_port(port));
    ::close(fd);

    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(probe_local_port(port));
    EXPECT_LE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));
}
