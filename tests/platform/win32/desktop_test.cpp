#include "platform/desktop.h"
#include "platform/display.h"

#include <array>
#include <string>
#include <string_view>

#include <windows.h>

#include <gtest/gtest.h>

#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace qro::platform;
using namespace std::chrono_literals;

// The system's own dialogs; under wine they need an X display (scripts/test.sh
// runs the Windows tests under xvfb-run).
namespace {

bool dialogs_can_show() { return !qro::test::under_wine() || ::GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) > 0; }

HWND dialog_titled(const wchar_t* title) { return ::FindWindowW(nullptr, title); }

// The first control of that class in the dialog.
HWND control_of_class(HWND dialog, const wchar_t* wanted) {
    struct Search {
        const wchar_t* wanted;
        HWND found = nullptr;
    } search{wanted};
    ::EnumChildWindows(
        dialog,
        [](HWND control, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            wchar_t name[64] = {};
            ::GetClassNameW(control, name, 64);
            if (std::wstring_view(name) != s->wanted) return TRUE;
            s->found = control;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

TEST(WindowsDesktop, FolderPickerAnswersWithoutMakingItsCallerWait) {
    if (!dialogs_can_show()) GTEST_SKIP() << "no display for the dialogs";
    qro::test::ScratchDir dir;
    const fs::path chosen = dir / u8"Données é";
    fs::create_directories(chosen);
    auto picker = show_folder_picker("Choisir le dossier du client");
    ASSERT_TRUE(picker) << picker.error();
    // The dialog is up while this thread goes on asking.
    ASSERT_TRUE(qro::test::wait_until([] { return dialog_titled(L"Choisir le dossier du client") != nullptr; }));
    HWND dialog = dialog_titled(L"Choisir le dossier du client");
    EXPECT_FALSE(picker->poll());

    // The player types the folder and presses Open.
    HWND name = control_of_class(dialog, L"Edit");
    ASSERT_TRUE(name);
    ::SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(chosen.c_str()));
    ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(qro::test::wait_until([&] { return picker->poll().has_value(); }));
    const PickerAnswer answer = *picker->poll();
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(**answer, chosen);
    EXPECT_EQ((*answer)->string(), chosen.string()) << "the accented name as UTF-8 text";
    EXPECT_EQ(picker->poll(), answer) << "the answer stays";
}

TEST(WindowsDesktop, FilePickerOffersOneNamedFilterAndCanBeCancelled) {
    if (!dialogs_can_show()) GTEST_SKIP() << "no display for the dialogs";
    const std::array<std::string_view, 2> extensions = {"mpq", "MPQ"};
    auto picker = show_file_picker("Ajouter un patch", "Archives MPQ", extensions);
    ASSERT_TRUE(picker) << picker.error();
    ASSERT_TRUE(qro::test::wait_until([] { return dialog_titled(L"Ajouter un patch") != nullptr; }));
    HWND dialog = dialog_titled(L"Ajouter un patch");
    HWND types = control_of_class(dialog, L"ComboBox");
    ASSERT_TRUE(types);
    EXPECT_EQ(::SendMessageW(types, CB_GETCOUNT, 0, 0), 1);
    wchar_t filter[128] = {};
    ::SendMessageW(types, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(filter));
    EXPECT_TRUE(std::wstring_view(filter).starts_with(L"Archives MPQ")) << fs::path(filter).string();

    ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(qro::test::wait_until([&] { return picker->poll().has_value(); }));
    EXPECT_EQ(*picker->poll(), PickerAnswer(std::nullopt));
}

// Dropping the picker does not wait for the dialog, which may take its time to
// heed a close (seconds under wine): the dialog goes all the same.
TEST(WindowsDesktop, APickerDroppedWhileOpenIsClosedWithoutWaitingForIt) {
    if (!dialogs_can_show()) GTEST_SKIP() << "no display for the dialogs";
    auto picker = show_folder_picker("Dossier abandonné");
    ASSERT_TRUE(picker) << picker.error();
    ASSERT_TRUE(qro::test::wait_until([] { return dialog_titled(L"Dossier abandonné") != nullptr; }));
    const auto before = std::chrono::steady_clock::now();
    picker = std::unexpected(std::string("abandonné"));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s) << "the window's thread waited for the dialog";
    EXPECT_TRUE(qro::test::wait_until([] { return dialog_titled(L"Dossier abandonné") == nullptr; }));
}

// Opening a folder that exists starts the file manager, which stays: left to a
// Windows machine. What cannot be opened is said, once the shell has answered.
TEST(WindowsDesktop, OpenFolderSaysWhyItCannot) {
    qro::test::ScratchDir dir;
    auto opening = open_folder(dir / "absent");
    ASSERT_TRUE(opening) << opening.error();
    ASSERT_TRUE(qro::test::wait_until([&] { return opening->poll().has_value(); }));
    const auto outcome = *opening->poll();
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(outcome.error().starts_with("explorer.exe : ")) << outcome.error();
}

// The window system loads the game-controller library and unloads it at its
// end, which wine 8 cannot do while the library's thread runs (a fault at the
// program's close, in the library's code). Kept, the library is unloaded only
// with the program.
TEST(WindowsDisplay, TheGameControllerLibraryStaysLoadedOnceKept) {
    HMODULE loaded = ::LoadLibraryW(L"xinput1_4.dll");
    if (!loaded) GTEST_SKIP() << "no xinput1_4.dll on this system";
    // Its first question starts its thread (under wine).
    using GetCapabilities = DWORD(WINAPI*)(DWORD, DWORD, void*);
    const auto ask =
        reinterpret_cast<GetCapabilities>(reinterpret_cast<void*>(::GetProcAddress(loaded, "XInputGetCapabilities")));
    ASSERT_TRUE(ask);
    unsigned char capabilities[64] = {};
    (void)ask(0, 0, capabilities);  // no controller here: only the thread matters

    keep_game_controller_library();
    ASSERT_TRUE(::FreeLibrary(loaded));
    EXPECT_TRUE(::GetModuleHandleW(L"xinput1_4.dll")) << "unloaded with its thread running";
}
