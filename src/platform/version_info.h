#pragma once
// A program image's version resource read by the system's own calls, where it
// has them (Windows: GetFileVersionInfoSizeW, GetFileVersionInfoW,
// VerQueryValueW). Elsewhere there are none: callers read the image themselves.
// The file version of `WoW.exe` is read from the image's own version resource
// with the rules of the Windows version calls; on Windows this reader is used,
// and the tests check that both agree on every well-formed fixture.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qro::platform {

class SystemVersionInfo {
public:
    // Whether this system reads version resources itself.
    static bool available();
    // Nothing when the image has no version resource or it cannot be read.
    static std::optional<SystemVersionInfo> read(const std::filesystem::path& image);

    struct Value {
        std::span<const std::uint8_t> bytes;  // within the resource
        std::uint32_t length = 0;             // as the system gives it: UTF-16 units for a text value, else bytes
    };
    // A sub-block such as "\" or "\VarFileInfo\Translation"; valid while this object lives.
    std::optional<Value> query(std::string_view sub_block) const;

private:
    std::vector<std::uint8_t> data_;
};

}  // namespace qro::platform
