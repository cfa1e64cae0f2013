#include "platform/display.h"

#include <initializer_list>

#include <windows.h>

namespace qro::platform {

ScreenSize primary_screen_size() {
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    if (width <= 0 || height <= 0) return {};
    return {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

void keep_game_controller_library() {
    // The names the window system tries, in its order. A reference of our own,
    // never given back: the library is unloaded only with the process, whose
    // end asks it to stop nothing.
    for (const wchar_t* name :
         {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll", L"xinput1_2.dll", L"xinput1_1.dll"}) {
        HMODULE kept = nullptr;
        (void)::GetModuleHandleExW(0, name, &kept);  // a library not loaded is nothing to keep
    }
}

}  // namespace qro::platform
