// The pickers are the system's own dialogs (IFileOpenDialog); folders open in the
// file manager through the shell.

#include "platform/desktop.h"

#include <string>
#include <vector>

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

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

std::optional<std::filesystem::path> run_picker(std::string_view title, bool folders,
                                                const std::vector<COMDLG_FILTERSPEC>& filters) {
    ComScope com;
    if (FAILED(com.result) && com.result != RPC_E_CHANGED_MODE) return std::nullopt;
    Released<IFileOpenDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p))))
        return std::nullopt;
    DWORD options = 0;
    dialog.p->GetOptions(&options);
    options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | (folders ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST);
    dialog.p->SetOptions(options);
    dialog.p->SetTitle(win32::widen(title).c_str());
    if (!filters.empty()) dialog.p->SetFileTypes(static_cast<UINT>(filters.size()), filters.data());
    if (FAILED(dialog.p->Show(::GetActiveWindow()))) return std::nullopt;  // cancelled too
    Released<IShellItem> item;
    if (FAILED(dialog.p->GetResult(&item.p))) return std::nullopt;
    PWSTR chosen = nullptr;
    if (FAILED(item.p->GetDisplayName(SIGDN_FILESYSPATH, &chosen)) || !chosen) return std::nullopt;
    std::filesystem::path path(chosen);
    ::CoTaskMemFree(chosen);
    return path;
}

}  // namespace

std::optional<std::filesystem::path> pick_folder(std::string_view title) { return run_picker(title, true, {}); }

std::optional<std::filesystem::path> pick_file(std::string_view title, std::string_view filter_name,
                                               std::span<const std::string_view> extensions) {
    std::wstring pattern;
    for (std::string_view extension : extensions) {
        if (!pattern.empty()) pattern += L';';
        pattern += L"*." + win32::widen(extension);
    }
    const std::wstring name = win32::widen(filter_name);
    return run_picker(title, false, {COMDLG_FILTERSPEC{name.c_str(), pattern.c_str()}});
}

void open_folder(const std::filesystem::path& folder) {
    // explorer.exe on that folder, by the shell: not waited for, a failure ignored.
    (void)::ShellExecuteW(nullptr, L"explore", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace qro::platform
