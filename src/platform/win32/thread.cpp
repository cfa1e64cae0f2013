#include "platform/thread.h"

#include <windows.h>

#include "platform/win32/text.h"

namespace qro::platform {

void set_current_thread_name(std::string_view name) {
    // Found at run time: systems before Windows 10 1607 lack the call.
    using SetName = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set_name = reinterpret_cast<SetName>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set_name) (void)set_name(::GetCurrentThread(), win32::widen(name).c_str());
}

}  // namespace qro::platform
