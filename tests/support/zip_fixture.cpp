/*
 * Writes a test archive with minizip: the archive is created anew, each entry is opened, written
 * and closed in turn, and the archive is closed at the end; a failing step throws.
 */
#include "support/zip_fixture.h"

#include <stdexcept>

#include <zip.h>
#ifdef _WIN32
#include <iowin32.h>
#endif

namespace qro::test {

void write_test_zip(const std::filesystem::path& archive, const std::vector<TestZipEntry>& entries) {
#ifdef _WIN32
    // The path as the system's wide characters.
    zlib_filefunc64_def io{};
    // On Windows the wide-character file functions take the path's wide string as it is.
    fill_win32_filefunc64W(&io);
    zipFile zf = zipOpen2_64(archive.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
#else
    zipFile zf = zipOpen64(archive.c_str(), APPEND_STATUS_CREATE);
#endif
    if (!zf) throw std::runtime_error("cannot create " + archive.string());
    for (const auto& e : entries) {
        zip_fileinfo info{};
        // Method 0 stores the bytes as they are.
        int method = e.deflate ? Z_DEFLATED : 0;
        if (zipOpenNewFileInZip64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                  Z_DEFAULT_COMPRESSION, 0) != ZIP_OK ||
            (!e.content.empty() &&
             zipWriteInFileInZip(zf, e.content.data(), static_cast<unsigned>(e.content.size())) != ZIP_OK) ||
            zipCloseFileInZip(zf) != ZIP_OK) {
            // Closing before the throw keeps the archive from staying open.
            zipClose(zf, nullptr);
            throw std::runtime_error("cannot write entry " + e.name);
        }
    }
    if (zipClose(zf, nullptr) != ZIP_OK) throw std::runtime_error("cannot close " + archive.string());
}

}  // namespace qro::test
