/*
 * Exercises the Windows side of the platform layer against the system's own calls: the executable
 * path and environment, UTF-8 text for wide paths holding unpaired surrogates, console and error
 * text conversion, time zone bias, screen size, loopback port probing, SHA-256 and random bytes,
 * ending processes by program file, and the session-end watch. Most tests build their expectation
 * from the matching Win32 call or standard library result, so they hold whatever code page or
 * language the machine uses; the error tests also pin fixed French wording. The process tests copy
 * a helper child program into scratch folders and reap every child they start. The session test
 * polls for the watch's hidden window before sending it messages.
 */
#include "platform/system.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

// Winsock before <windows.h>, which would bring in the older one.
#include <winsock2.h>

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/crypto.h"
#include "platform/display.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/process_list.h"
#include "platform/session_end.h"
#include "platform/utf8.h"
#include "platform/win32/text.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace qro::platform;

TEST(WindowsSystem, OwnPathEnvironmentAndProcessors) {
    auto own = executable_path();
    // executable_path returns an expected value, so a failure prints the error text before the
    // test stops.
    ASSERT_TRUE(own) << own.error();
    EXPECT_EQ(own->filename(), "test_platform.exe");

    ::SetEnvironmentVariableW(L"QRO_TEST_VALUE", L"\u00e9t\u00e9");
    auto value = get_env("QRO_TEST_VALUE");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->text, "été");
    EXPECT_TRUE(value->valid_unicode);
    // A lone high surrogate (0xD800) between two letters has no UTF-8 form: get_env must still
    // return text, and must report that it is not valid Unicode.
    const wchar_t unpaired[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
    ::SetEnvironmentVariableW(L"QRO_TEST_VALUE", unpaired);
    value = get_env("QRO_TEST_VALUE");
    ASSERT_TRUE(value);
    // The literal is split so that the hex escape ends before 'b'; written as one literal, "\xBDb"
    // would be read as a single escape taking in the b.
    EXPECT_EQ(value->text,
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_FALSE(value->valid_unicode);
    ::SetEnvironmentVariableW(L"QRO_TEST_VALUE", L"");
    // A variable set to empty text is still present, which is unlike the deleted one below.
    EXPECT_EQ(get_env("QRO_TEST_VALUE")->text, "");
    ::SetEnvironmentVariableW(L"QRO_TEST_VALUE", nullptr);
    EXPECT_FALSE(get_env("QRO_TEST_VALUE"));

    // ALL_PROCESSOR_GROUPS counts the processors in every group, not only in the caller's group.
    EXPECT_EQ(processor_count(), ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
}

// Windows names may hold unpaired surrogates, which no UTF-8 text carries (the
// standard library's path::string() throws for them).
TEST(WindowsSystem, PathTextNeverFailsAndIsExactOnlyWhenItCanBe) {
    // One wide file name, the UTF-8 text path_text must give for it, and whether exact_path_text
    // may succeed (only when no character had to be replaced).
    struct Case {
        std::wstring name;
        std::string text;
        bool exact;
    } cases[] = {
        {L"caf\u00e9.txt", "caf\u00e9.txt", true},
        {L"\U0001F600.txt", "\U0001F600.txt", true},  // a surrogate pair
        {std::wstring(L"a") + L'\xD800' + L"b", "a\uFFFDb", false},
        {std::wstring(L"a") + L'\xDC00', "a\uFFFD", false},
        {std::wstring(1, L'\xDC00') + L'\xD800', "\uFFFD\uFFFD", false},  // a pair in the wrong order
        {std::wstring(1, L'\xD800') + L'\xD800' + L'\xDC00', "\uFFFD\U00010000", false},
    };
    // Trace of the last case: the first 0xD800 is followed by another high surrogate, so it stands
    // alone and becomes U+FFFD; the second pairs with 0xDC00 and gives U+10000.
    for (const Case& c : cases) {
        const fs::path path = fs::path(L"C:\\Jeux") / c.name;
        EXPECT_EQ(path_text(path), "C:\\Jeux\\" + c.text);
        // An empty result tells the caller that the text is lossy and would not name the same
        // file.
        const auto exact = exact_path_text(path);
        EXPECT_EQ(exact.has_value(), c.exact) << c.text;
        if (exact) {
            EXPECT_EQ(*exact, "C:\\Jeux\\" + c.text);
            // Exact text must convert back to the very same path.
            EXPECT_EQ(utf8_path(*exact), path);
        }
    }
}

// The player reads a path with the system's separator, whichever one it was written with.
TEST(WindowsSystem, APathIsShownWithBackslashes) {
    // Forward slashes, a mix of both separators with accents, and a UNC name whose leading double
    // separator and trailing separator both survive.
    const std::pair<std::string, std::string> cases[] = {
        {"C:/Jeux/Client/Data/frFR/patch-frFR-3.MPQ", "C:\\Jeux\\Client\\Data\\frFR\\patch-frFR-3.MPQ"},
        {"C:\\Jeux/Donn\u00e9es\\caf\u00e9.txt", "C:\\Jeux\\Donn\u00e9es\\caf\u00e9.txt"},
        {"\\\\serveur/partage/", "\\\\serveur\\partage\\"},
    };
    for (const auto& [written, read] : cases) {
        // The path overload and the UTF-8 text overload must agree.
        EXPECT_EQ(shown_path(utf8_path(written)), read);
        EXPECT_EQ(shown_path_text(written), read);
    }
    // A name that has no exact text is still shown, with the replacement character, as path_text
    // does.
    EXPECT_EQ(shown_path(fs::path(L"C:/Jeux") / (std::wstring(L"a") + L'\xD800')), "C:\\Jeux\\a\uFFFD");
}

TEST(WindowsSystem, AFileNameWithAnUnpairedSurrogateHasNoExactText) {
    qro::test::ScratchDir dir;
    const fs::path name = qro::test::name_without_text("caf", ".txt");
    // Creating the file may be refused only when under_wine() holds; on Windows proper a refusal
    // fails the test and shows the system error code.
    if (!qro::test::write_file_named(dir / name, "x")) {
        ASSERT_TRUE(qro::test::under_wine()) << "refused: " << ::GetLastError();
        GTEST_SKIP() << "wine has no file names with an unpaired surrogate";
    }
    // The name is read back from the folder listing rather than reused, so the checks apply to
    // what the file system actually stored.
    const fs::path listed = fs::directory_iterator(dir.path())->path();
    EXPECT_EQ(listed.filename(), name);
    EXPECT_EQ(path_text(listed.filename()), "caf\uFFFD.txt");
    // The listed path cannot be turned into exact text, so nothing may treat it as a UTF-8 name.
    EXPECT_FALSE(exact_path_text(listed));
}

TEST(WindowsSystem, ConsoleTextInTheOemCodePage) {
    // Text that is already valid UTF-8 must not be run through the OEM code page, which would
    // garble it.
    EXPECT_EQ(console_text_to_utf8("d\xC3\xA9j\xC3\xA0"), "déjà") << "UTF-8 stays as it is";
    // What the system's own conversion makes of the OEM bytes.
    const std::string oem = "Caract\x8Are";
    wchar_t wide[16] = {};
    // The expectation comes from the system's two conversions (OEM code page to UTF-16, UTF-16 to
    // UTF-8), so it matches whichever OEM code page the machine uses; 16 wide characters are
    // enough for these 9 bytes.
    const int n = ::MultiByteToWideChar(::GetOEMCP(), 0, oem.data(), static_cast<int>(oem.size()), wide, 16);
    ASSERT_GT(n, 0);
    char utf8[64] = {};
    const int m = ::WideCharToMultiByte(CP_UTF8, 0, wide, n, utf8, sizeof utf8, nullptr, nullptr);
    EXPECT_EQ(console_text_to_utf8(oem), std::string(utf8, static_cast<std::size_t>(m)));
    // The ASCII prefix reads the same in every OEM code page.
    EXPECT_NE(console_text_to_utf8(oem).find("Caract"), std::string::npos);
}

// The standard library words the system's errors in the ANSI code page
// (FormatMessageA): the program's error texts are the system's own words as UTF-8
// text whatever that code page (French, Russian or Japanese in the code-page runs).
TEST(WindowsSystem, ErrorTextsAreUtf8InEveryCodePage) {
    for (const DWORD code : {DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_SHARING_VIOLATION}}) {
        const std::string text = error_text(std::error_code(static_cast<int>(code), std::system_category()));
        // The system's ANSI-page wording must come back as valid UTF-8, and it must equal the text
        // of the Win32-level function.
        EXPECT_TRUE(is_valid_utf8(text)) << code;
        EXPECT_EQ(text, win32::error_text(code));
    }
    // A failure of the standard library's own calls, and one of the C runtime's.
    qro::test::ScratchDir dir;
    std::error_code failed;
    // The link source does not exist, so the library's failure carries the system code for a
    // missing file, which must be worded the same way.
    fs::create_hard_link(dir / "absent", dir / "lien", failed);
    ASSERT_TRUE(failed);
    EXPECT_EQ(error_text(failed), win32::error_text(ERROR_FILE_NOT_FOUND));
    // A generic errc value (not a system code) is worded in French as well.
    EXPECT_EQ(error_text(std::make_error_code(std::errc::not_a_directory)), "Ce n'est pas un dossier");
    // The ANSI conversion follows the same rule as the console one: input that is already UTF-8
    // passes through unchanged.
    EXPECT_EQ(ansi_text_to_utf8("d\xC3\xA9j\xC3\xA0"), "déjà") << "UTF-8 stays as it is";
}

// The common errors are said in French whatever the system's language (English
// under wine), by the system's code as by the C runtime's; the others in the
// system's own words.
TEST(WindowsSystem, CommonErrorsAreSaidInFrench) {
    const std::pair<DWORD, const char*> cases[] = {
        {ERROR_FILE_NOT_FOUND, "Fichier introuvable"},
        {ERROR_PATH_NOT_FOUND, "Chemin introuvable"},
        {ERROR_ACCESS_DENIED, "Accès refusé"},
        {ERROR_SHARING_VIOLATION, "Fichier utilisé par un autre programme"},
        {ERROR_ALREADY_EXISTS, "Le fichier existe déjà"},
        {ERROR_DIR_NOT_EMPTY, "Le dossier n'est pas vide"},
        {ERROR_DISK_FULL, "Plus de place sur le disque"},
        {ERROR_NOT_SAME_DEVICE, "Lien impossible entre deux volumes"},
        {ERROR_DIRECTORY, "Nom de dossier invalide"},
    };
    for (const auto& [code, words] : cases) {
        // The Win32 code and the same code wrapped in std::system_category must give the same
        // French words.
        EXPECT_EQ(win32::error_text(code), words) << code;
        EXPECT_EQ(error_text(std::error_code(static_cast<int>(code), std::system_category())), words) << code;
    }
    // Generic-category codes and raw errno values have French words of their own; the ENOENT
    // wording differs from the one for ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(error_text(std::make_error_code(std::errc::is_a_directory)), "C'est un dossier");
    EXPECT_EQ(errno_text(ENOENT), "Fichier ou dossier introuvable");
    // A code outside the French table must fall back to the system's message, not to the numbered
    // "erreur système" form.
    const std::string other = win32::error_text(ERROR_BAD_NETPATH);
    EXPECT_FALSE(other.empty());
    EXPECT_NE(other, "erreur système " + std::to_string(ERROR_BAD_NETPATH)) << "the system's own words";
}

// The test runs with TZ=America/New_York (the zone wine gives the program).
TEST(WindowsSystem, TimeZoneBiasAtAnInstant) {
    // The bias is UTC minus local time in minutes, taken at the given instant rather than now: New
    // York is five hours behind in standard time (300) and four hours behind in daylight time
    // (240).
    EXPECT_EQ(local_time_bias_minutes(1736942400), 300);  // 2025-01-15, standard time
    EXPECT_EQ(local_time_bias_minutes(1752580800), 240);  // 2025-07-15, daylight time
    // Time zero falls in standard time as well.
    EXPECT_EQ(local_time_bias_minutes(0), 300);
}

TEST(WindowsSystem, ScreenSizeIsWholeOrNothing) {
    const ScreenSize size = primary_screen_size();
    // Width and height are both zero or both set; no half-known size is returned.
    EXPECT_EQ(size.width == 0, size.height == 0);
}

TEST(WindowsSystem, PortProbes) {
    WSADATA data{};
    // Winsock must be started before the socket calls below; WSACleanup at the end balances it.
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
    SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    // The address keeps port 0 from its zeroing, so the system picks a free loopback port;
    // getsockname then reads that port back.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    int len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    const auto port = ::ntohs(addr.sin_port);
    // While the listener accepts connections, the probe must report the port as in use.
    EXPECT_TRUE(probe_local_port(port));
    ::closesocket(listener);
    const auto start = std::chrono::steady_clock::now();
    // Once the socket is closed the probe must say no within 1.5 s, which rules out waiting out a
    // long connect timeout.
    EXPECT_FALSE(probe_local_port(port));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    ::WSACleanup();
}

TEST(WindowsSystem, Sha256AndRandomBytes) {
    Sha256Digest digest;
    // ok() reports whether the hashing state could be set up; update and finish are only used
    // after it holds.
    ASSERT_TRUE(digest.ok());
    auto hex = [](const std::array<std::uint8_t, 32>& d) {
        std::string out;
        // Two hex digits per byte, high nibble first, in lowercase.
        for (auto b : d) out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
        return out;
    };
    // Feeding the bytes in two updates must give the same digest as one update over all three.
    digest.update("ab", 2);
    digest.update("c", 1);
    EXPECT_EQ(hex(digest.finish().value()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // finish resets the state, so finishing again with no input gives the digest of empty input.
    EXPECT_EQ(hex(digest.finish().value()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")
        << "starts over after a finish";

    std::array<std::uint64_t, 4> draws{};
    // 32 bytes are read as four 64-bit words; if the call left the zeroed array untouched the
    // pairs would compare equal, while two real draws match only with chance 2^-64.
    ASSERT_TRUE(random_bytes(draws.data(), sizeof draws));
    EXPECT_NE(draws[0], draws[1]);
    EXPECT_NE(draws[2], draws[3]);
}

namespace {

// The test child, waiting a minute, started as `program`.
Child start_waiting(const fs::path& program) {
    // The helper child asked to sleep 60000 ms; EXPECT_TRUE is used because ASSERT_* macros only
    // work in functions returning void.
    SpawnRequest launch;
    launch.program = program;
    launch.args = {"sleep", "60000"};
    auto child = spawn(launch);
    EXPECT_TRUE(child) << child.error();
    return std::move(*child);
}

}  // namespace

TEST(WindowsSystem, KillingTheProcessesOfAnImage) {
    qro::test::ScratchDir dir;
    // The same program under the same file name in two folders, so the test can tell matching by
    // full path from matching by name.
    fs::copy_file(QRO_WIN32_CHILD_PATH, dir / "WoW.exe");
    fs::create_directory(dir / "autre");
    fs::copy_file(QRO_WIN32_CHILD_PATH, dir / "autre" / "WoW.exe");
    Child first = start_waiting(dir / "WoW.exe"), second = start_waiting(dir / "WoW.exe"),
          other = start_waiting(dir / "autre" / "WoW.exe");
    // The "." step must be normalised away; only the two children started from dir itself match,
    // so the count returned is 2.
    EXPECT_EQ(kill_processes_of_image(dir / "." / "WoW.exe"), 2u);
    // A value from wait_for means the child has exited within the time allowed.
    EXPECT_TRUE(first.wait_for(std::chrono::seconds(10)).has_value());
    EXPECT_TRUE(second.wait_for(std::chrono::seconds(10)).has_value());
    // An empty try_wait result means the other child is still running.
    EXPECT_FALSE(other.try_wait().has_value()) << "the same name elsewhere is left alone";
    (void)other.kill();  // the wait below reaps it
    (void)other.wait();  // killed: only reaped
}

TEST(WindowsSystem, OneProcessIsRecognisedByItsProgramFileAndOnlyThatOneIsEnded) {
    qro::test::ScratchDir dir;
    fs::copy_file(QRO_WIN32_CHILD_PATH, dir / "realmd.exe");
    fs::create_directory(dir / "autre");
    fs::copy_file(QRO_WIN32_CHILD_PATH, dir / "autre" / "realmd.exe");
    const fs::path image = dir / "realmd.exe";
    Child ours = start_waiting(image), other = start_waiting(dir / "autre" / "realmd.exe");
    // The "." step is normalised before the comparison, as in the kill test above.
    EXPECT_TRUE(process_runs_image(ours.id(), dir / "." / "realmd.exe"));
    // Same file name in another folder: not the same program file.
    EXPECT_FALSE(process_runs_image(other.id(), image));
    // The test process itself runs a different program file.
    EXPECT_FALSE(process_runs_image(static_cast<std::int64_t>(::GetCurrentProcessId()), image));
    // Process id 0 (the system idle process) never matches any image.
    EXPECT_FALSE(process_runs_image(0, image));
    // The image is checked before anything is ended, so a mismatched id ends nothing and returns
    // false.
    EXPECT_FALSE(kill_process_of_image(other.id(), image));
    EXPECT_TRUE(kill_process_of_image(ours.id(), image));
    EXPECT_TRUE(ours.wait_for(std::chrono::seconds(10)).has_value());
    // Once the child is gone, its id no longer matches the image.
    EXPECT_FALSE(process_runs_image(ours.id(), image)) << "ended";
    EXPECT_FALSE(other.try_wait().has_value()) << "the same name elsewhere is left alone";
    (void)other.kill();  // the wait below reaps it
    (void)other.wait();  // killed: only reaped
}

// The end of the session reaches the hidden window of the watch: the program
// closes before the session is let end.
TEST(WindowsSystem, TheEndOfTheSessionRunsTheProgramsCloseFirst) {
    std::atomic<bool> closed = false;
    // The callback sleeps 200 ms before it sets the flag, so if the messages returned before the
    // callback finished, the flag would still be false when it is checked below.
    ASSERT_TRUE(watch_session_end([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        closed = true;
    }));
    HWND window = nullptr;
    // The hidden window is created asynchronously by the watch, so its class name is polled until
    // FindWindowW finds it.
    ASSERT_TRUE(qro::test::wait_until([&] {
        window = ::FindWindowW(L"QuillmereOrvaneFinDeSession", nullptr);
        return window != nullptr;
    }));
    // SendMessageW waits for the window procedure to return; a TRUE reply to the query lets the
    // session end.
    EXPECT_TRUE(::SendMessageW(window, WM_QUERYENDSESSION, 0, 0));
    ::SendMessageW(window, WM_ENDSESSION, TRUE, 0);
    EXPECT_TRUE(closed) << "the session would end before the program closed";
}
