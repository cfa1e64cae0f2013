/*
 * Has no system version resource to read: available is false, and every read and query gives
 * nothing.
 */
#include "platform/version_info.h"

namespace qro::platform {

bool SystemVersionInfo::available() { return false; }

std::optional<SystemVersionInfo> SystemVersionInfo::read(const std::filesystem::path&) { return std::nullopt; }

std::optional<SystemVersionInfo::Value> SystemVersionInfo::query(std::string_view) const { return std::nullopt; }

}  // namespace qro::platform
