#include "platform/process_list.h"

#include <vector>

// <windows.h> first: the other Windows headers need its types.
#include <windows.h>

#include <tlhelp32.h>

#include "platform/files.h"
#include "platform/win32/text.h"

namespace fs = std::filesystem;

namespace qro::platform {
namespace {

using win32::Handle;

// The user a process runs as, as its SID's bytes; empty when it cannot be read.
std::vector<unsigned char> user_of(HANDLE process) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
    Handle owned(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
    PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const auto* bytes = static_cast<const unsigned char*>(sid);
    return std::vector<unsigned char>(bytes, bytes + ::GetLengthSid(sid));
}

std::optional<fs::path> image_of(HANDLE process) {
    std::wstring name(32768, L'\0');
    DWORD size = static_cast<DWORD>(name.size());
    if (!::QueryFullProcessImageNameW(process, 0, name.data(), &size)) return std::nullopt;
    name.resize(size);
    return fs::path(name);
}

// One of this user's processes, still running, whose program is the image.
bool runs_image(HANDLE process, const FileId& image, const std::vector<unsigned char>& me) {
    DWORD code = 0;
    if (!::GetExitCodeProcess(process, &code) || code != STILL_ACTIVE) return false;
    const auto program = image_of(process);
    return program && file_id(*program) == image && !me.empty() && user_of(process) == me;
}

// The process, opened to be asked about and ended; none for this one.
Handle open_other_process(std::int64_t pid) {
    if (pid <= 0 || pid > 0xFFFFFFFFll || static_cast<DWORD>(pid) == ::GetCurrentProcessId()) return Handle();
    return Handle(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid)));
}

}  // namespace

std::int64_t current_process_id() { return ::GetCurrentProcessId(); }

bool process_has_ended(std::int64_t pid) {
    if (pid <= 0 || pid > 0xFFFFFFFFll) return false;
    Handle process(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    // No such process; any other refusal (another user's) counts as running.
    if (!process.valid()) return ::GetLastError() == ERROR_INVALID_PARAMETER;
    return ::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
}

bool process_runs_image(std::int64_t pid, const fs::path& image) {
    const auto id = file_id(image);
    if (!id) return false;
    Handle process = open_other_process(pid);
    return process.valid() && runs_image(process.get(), *id, user_of(::GetCurrentProcess()));
}

bool kill_process_of_image(std::int64_t pid, const fs::path& image) {
    const auto id = file_id(image);
    if (!id) return false;
    Handle process = open_other_process(pid);
    return process.valid() && runs_image(process.get(), *id, user_of(::GetCurrentProcess())) &&
           ::TerminateProcess(process.get(), 1);
}

// A program without a window heeds no request of the system to end.
bool ask_process_of_image_to_end(std::int64_t, const fs::path&) { return false; }

// The system names each process's program file; the same file (whatever path
// reached it) is recognised by its identity.
std::size_t kill_processes_of_image(const fs::path& image) {
    const auto id = file_id(image);
    if (!id) return 0;
    const auto me = user_of(::GetCurrentProcess());
    if (me.empty()) return 0;
    Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) return 0;
    const DWORD self = ::GetCurrentProcessId();
    std::size_t ended = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (bool more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == self || entry.th32ProcessID == 0) continue;
        Handle process(
            ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, entry.th32ProcessID));
        if (!process.valid()) continue;
        const auto program = image_of(process.get());
        if (!program || file_id(*program) != id || user_of(process.get()) != me) continue;
        if (::TerminateProcess(process.get(), 1)) ++ended;
    }
    return ended;
}

}  // namespace qro::platform
