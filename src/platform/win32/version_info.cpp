/*
 * Reads an executable image's version resource into an owned buffer and answers sub-block queries
 * against that copy, never handing out bytes outside it. available always reports true; query
 * gives nothing on an object whose buffer is empty.
 */
#include "platform/version_info.h"

#include <windows.h>
#include <winver.h>

#include "platform/win32/text.h"

namespace qro::platform {

bool SystemVersionInfo::available() { return true; }

std::optional<SystemVersionInfo> SystemVersionInfo::read(const std::filesystem::path& image) {
    DWORD ignored = 0;
    const std::wstring path = win32::system_path(image);
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    // A size the image claims is never taken beyond the file's own.
    WIN32_FILE_ATTRIBUTE_DATA file{};
    // The claimed size is refused when zero or, for a file under 4 GiB, larger than the file: 9000
    // claimed for a 4096-byte file is refused.
    if (size == 0 || !::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &file) ||
        (file.nFileSizeHigh == 0 && size > file.nFileSizeLow))
        return std::nullopt;
    SystemVersionInfo info;
    info.data_.resize(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, info.data_.data())) return std::nullopt;
    return info;
}

std::optional<SystemVersionInfo::Value> SystemVersionInfo::query(std::string_view sub_block) const {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring name = win32::widen(sub_block);
    if (data_.empty() || !::VerQueryValueW(data_.data(), name.c_str(), &value, &length) || !value) return std::nullopt;
    const auto* begin = static_cast<const std::uint8_t*>(value);
    const auto* end = data_.data() + data_.size();
    // A pointer the query returns outside the copy is refused.
    if (begin < data_.data() || begin > end) return std::nullopt;
    // The text values count UTF-16 units; what lies past the resource is never handed out.
    const bool text =
        sub_block.size() >= 15 && ::CompareStringOrdinal(name.c_str(), 15, L"\\StringFileInfo", 15, TRUE) == CSTR_EQUAL;
    // Under \StringFileInfo a length of 6 units gives 12 bytes, cut at the copy's end; the raw
    // length is kept beside the span.
    const std::size_t bytes =
        std::min<std::size_t>(text ? std::size_t{length} * 2 : length, static_cast<std::size_t>(end - begin));
    return Value{std::span<const std::uint8_t>(begin, bytes), static_cast<std::uint32_t>(length)};
}

}  // namespace qro::platform
