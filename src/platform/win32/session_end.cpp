// The end of the session reaches the top-level windows of a program: a hidden
// one, on a thread of its own, hears it and keeps the session from ending until
// the program has closed (within the time the system allows).

#include "platform/session_end.h"

#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <windows.h>

#include "platform/thread.h"
#include "platform/win32/text.h"

namespace qro::platform {
namespace {

constexpr const wchar_t* kClassName = L"QuillmereOrvaneFinDeSession";

struct Watch {
    std::function<void()> on_end;
    bool called = false;
};

LRESULT CALLBACK session_window(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* watch = reinterpret_cast<Watch*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_QUERYENDSESSION:
        // Said to the player while the services stop.
        ::ShutdownBlockReasonCreate(window, L"Arrêt des serveurs du launcher…");
        return TRUE;
    case WM_ENDSESSION:
        // The session ends once this returns: the program closes first.
        if (wparam && watch && !watch->called) {
            watch->called = true;
            watch->on_end();
        }
        ::ShutdownBlockReasonDestroy(window);
        return 0;
    default: return ::DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace

Result<void> watch_session_end(std::function<void()> on_end) {
    auto ready = std::make_shared<std::promise<Result<void>>>();
    auto created = ready->get_future();
    try {
        std::thread([ready, watch = std::make_unique<Watch>(Watch{std::move(on_end)})]() mutable {
            set_current_thread_name("fin-de-session");
            WNDCLASSEXW type{};
            type.cbSize = sizeof type;
            type.lpfnWndProc = session_window;
            type.hInstance = ::GetModuleHandleW(nullptr);
            type.lpszClassName = kClassName;
            if (!::RegisterClassExW(&type) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
                ready->set_value(std::unexpected(win32::last_error_text()));
                return;
            }
            // Top-level (a message-only window hears no end of session), never shown.
            HWND window = ::CreateWindowExW(0, kClassName, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                            type.hInstance, nullptr);
            if (!window) {
                ready->set_value(std::unexpected(win32::last_error_text()));
                return;
            }
            ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(watch.get()));
            ready->set_value({});
            MSG message;
            while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
        }).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(std::string(e.what()));
    }
    return created.get();
}

}  // namespace qro::platform
