// The pickers are the system's own dialogs (IFileOpenDialog), each shown on a
// thread of its own so that the window keeps drawing; folders open in the file
// manager through the shell, asked on a thread too. Nothing here makes the
// window's thread wait.

#include "platform/desktop.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

// <windows.h> first: the other Windows headers need its types.
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "platform/system.h"
#include "platform/utf8.h"
#include "platform/win32/text.h"

namespace qro::platform {
namespace {

template <typename T>
struct Released {
    T* p = nullptr;
    ~Released() {
        if (p) p->Release();
    }
};

// COM on this thread for the life of the picker.
struct ComScope {
    HRESULT result = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ~ComScope() {
        if (SUCCEEDED(result)) ::CoUninitialize();
    }
};

std::string failure(std::string_view what, HRESULT result) {
    return std::string(what) + " : " + win32::error_text(static_cast<DWORD>(result));
}

// What the picker asks, copied for its thread.
struct Request {
    std::wstring title;
    bool folders = false;
    std::wstring filter_name;
    std::wstring filter_pattern;
};

// The modal dialog, on the calling thread. It belongs to no window: the
// launcher's window stays free to draw and to take input meanwhile.
PickerAnswer run_dialog(const Request& request) {
    ComScope com;
    if (FAILED(com.result) && com.result != RPC_E_CHANGED_MODE) return std::unexpected(failure("COM", com.result));
    Released<IFileOpenDialog> dialog;
    if (HRESULT r = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p));
        FAILED(r))
        return std::unexpected(failure("IFileOpenDialog", r));
    DWORD options = 0;
    dialog.p->GetOptions(&options);
    options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | (request.folders ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST);
    dialog.p->SetOptions(options);
    dialog.p->SetTitle(request.title.c_str());
    const COMDLG_FILTERSPEC filter{request.filter_name.c_str(), request.filter_pattern.c_str()};
    if (!request.folders) dialog.p->SetFileTypes(1, &filter);
    if (HRESULT r = dialog.p->Show(nullptr); FAILED(r)) {
        if (r == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
        return std::unexpected(failure("IFileOpenDialog", r));
    }
    Released<IShellItem> item;
    if (HRESULT r = dialog.p->GetResult(&item.p); FAILED(r)) return std::unexpected(failure("IFileOpenDialog", r));
    PWSTR chosen = nullptr;
    if (FAILED(item.p->GetDisplayName(SIGDN_FILESYSPATH, &chosen)) || !chosen) return std::nullopt;
    std::filesystem::path path(chosen);
    ::CoTaskMemFree(chosen);
    // The choice travels on as text: a name that no text carries exactly would
    // name another file.
    if (!exact_path_text(path))
        return std::unexpected(path_text(path) + " : nom de fichier illisible (caractère invalide)");
    return path;
}

// What the dialog's thread and the picker share; the thread may outlive the picker.
struct Shared {
    std::mutex lock;
    std::optional<PickerAnswer> answer;
    DWORD thread_id = 0;
};

// Asks the dialog's windows to close as a title bar does. Only the visible ones:
// the thread's hidden helpers (input method, drop-down lists) are not the dialog's to close.
BOOL CALLBACK close_window(HWND window, LPARAM) {
    if (::IsWindowVisible(window)) ::PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

bool answered(Shared& shared) {
    std::lock_guard guard(shared.lock);
    return shared.answer.has_value();
}

// Until the dialog has answered (a dialog may take its time to heed a close, and
// may not be up yet), within a minute.
void close_dialog(const std::shared_ptr<Shared>& shared) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!answered(*shared) && std::chrono::steady_clock::now() < deadline) {
        DWORD thread_id = 0;
        {
            std::lock_guard guard(shared->lock);
            thread_id = shared->thread_id;
        }
        if (thread_id) ::EnumThreadWindows(thread_id, close_window, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

struct Picker::State {
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::thread thread;
    std::optional<PickerAnswer> answer;
};

Picker::Picker(std::unique_ptr<State> state) : state_(std::move(state)) {}
Picker::Picker(Picker&& other) noexcept = default;
Picker& Picker::operator=(Picker&& other) noexcept = default;

// Never waits for the dialog: a thread of its own closes it, and the dialog's
// thread ends with it.
Picker::~Picker() {
    if (!state_ || !state_->thread.joinable()) return;
    if (poll()) {
        state_->thread.join();
        return;
    }
    state_->thread.detach();
    try {
        std::thread(close_dialog, state_->shared).detach();
    } catch (const std::system_error&) {
        // No thread to close it: the player's own answer ends it.
    }
}

std::optional<PickerAnswer> Picker::poll() {
    if (!state_) return PickerAnswer(std::nullopt);  // moved from
    if (!state_->answer) {
        std::lock_guard guard(state_->shared->lock);
        state_->answer = state_->shared->answer;
    }
    return state_->answer;
}

namespace {

Result<Picker> show_dialog(Request request) {
    auto state = std::make_unique<Picker::State>();
    try {
        state->thread = std::thread([shared = state->shared, request = std::move(request)] {
            {
                std::lock_guard guard(shared->lock);
                shared->thread_id = ::GetCurrentThreadId();
            }
            PickerAnswer answer = run_dialog(request);
            std::lock_guard guard(shared->lock);
            shared->answer = std::move(answer);
        });
    } catch (const std::system_error& e) {
        return std::unexpected(platform::error_text(e.code()));
    }
    return Picker(std::move(state));
}

}  // namespace

Result<Picker> show_folder_picker(std::string_view title) {
    return show_dialog(Request{win32::widen(title), true, {}, {}});
}

Result<Picker> show_file_picker(std::string_view title, std::string_view filter_name,
                                std::span<const std::string_view> extensions) {
    std::wstring pattern;
    for (std::string_view extension : extensions) {
        if (!pattern.empty()) pattern += L';';
        pattern += L"*." + win32::widen(extension);
    }
    return show_dialog(Request{win32::widen(title), false, win32::widen(filter_name), std::move(pattern)});
}

// The shell may take its time (a folder on an unreachable network share): it is
// asked on a thread of its own, which the opening's owner polls.
struct FolderOpening::State {
    struct Outcome {
        std::mutex lock;
        std::optional<Result<void>> result;
    };
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
};

FolderOpening::FolderOpening(std::unique_ptr<State> state) : state_(std::move(state)) {}
FolderOpening::FolderOpening(FolderOpening&& other) noexcept = default;
FolderOpening& FolderOpening::operator=(FolderOpening&& other) noexcept = default;
FolderOpening::~FolderOpening() = default;

std::optional<Result<void>> FolderOpening::poll() {
    if (!state_) return Result<void>();  // moved from
    std::lock_guard guard(state_->outcome->lock);
    return state_->outcome->result;
}

Result<FolderOpening> open_folder(const std::filesystem::path& folder, MissingFolder missing) {
    if (missing == MissingFolder::Made) {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
    }
    auto state = std::make_unique<FolderOpening::State>();
    try {
        std::thread([outcome = state->outcome, folder = folder.native()] {
            // explorer.exe on that folder, by the shell, as the documentation asks: COM
            // on the calling thread, and the call complete before the thread ends.
            ComScope com;
            SHELLEXECUTEINFOW request{};
            request.cbSize = sizeof request;
            request.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
            request.lpVerb = L"explore";
            request.lpFile = folder.c_str();
            request.nShow = SW_SHOWNORMAL;
            Result<void> result;
            if (!::ShellExecuteExW(&request)) result = std::unexpected("explorer.exe : " + win32::last_error_text());
            std::lock_guard guard(outcome->lock);
            outcome->result = std::move(result);
        }).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(platform::error_text(e.code()));
    }
    return FolderOpening(std::move(state));
}

}  // namespace qro::platform
