// Re-opening a finished archive with StormLib, the reader the client's own
// archives are checked with.

#include "mpq/mpq_build.h"
#include "platform/system.h"

#include <cstring>
#include <memory>
#include <system_error>

#include <StormLib.h>
#include <fmt/format.h>

namespace fs = std::filesystem;

namespace qro::mpq {
namespace {

std::string storm_error_text(DWORD code) {
    switch (code) {
    case ERROR_BAD_FORMAT: return "format MPQ non reconnu";
    case ERROR_FILE_CORRUPT: return "archive endommagée";
    case ERROR_NO_MORE_FILES: return "aucun fichier";
    case ERROR_HANDLE_EOF: return "fin de fichier inattendue";
    case ERROR_CAN_NOT_COMPLETE: return "opération impossible";
    case ERROR_AVI_FILE: return "fichier AVI, pas une archive MPQ";
    default:
        if (code < 1000) return platform::errno_text(static_cast<int>(code));
        return fmt::format("erreur StormLib {}", code);
    }
}

struct ArchiveCloser {
    void operator()(void* h) const { SFileCloseArchive(h); }
};
struct SearchCloser {
    void operator()(void* h) const { SFileFindClose(h); }
};

}  // namespace

Result<MpqSummary> check_mpq_archive(const fs::path& archive) {
    HANDLE raw = nullptr;
    if (!SFileOpenArchive(archive.c_str(), 0, MPQ_OPEN_READ_ONLY, &raw))
        return std::unexpected(fmt::format("ouverture : {}", storm_error_text(GetLastError())));
    std::unique_ptr<void, ArchiveCloser> handle(raw);

    MpqSummary summary;
    SFILE_FIND_DATA found{};
    std::unique_ptr<void, SearchCloser> search(SFileFindFirstFile(handle.get(), "*", &found, nullptr));
    if (!search) {
        DWORD code = GetLastError();
        if (code != ERROR_NO_MORE_FILES) return std::unexpected(fmt::format("liste : {}", storm_error_text(code)));
    } else {
        do ++summary.files;
        while (SFileFindNextFile(search.get(), &found));
    }
    std::error_code ec;
    auto size = fs::file_size(archive, ec);
    summary.bytes = ec ? 0 : size;
    return summary;
}

}  // namespace qro::mpq
