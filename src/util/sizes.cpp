/*
 * Formats byte counts in units of 1024: below 1 MiB, whole Ko rounded down (1048575 gives "1023
 * Ko"), then Mo with one decimal, then Go with two.
 */
#include "util/sizes.h"

#include <fmt/format.h>

namespace qro::util {

std::string format_size(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = 1048576, kGiB = 1073741824;
    if (bytes < kMiB) return fmt::format("{} Ko", bytes / 1024);
    if (bytes < kGiB) return fmt::format("{:.1f} Mo", static_cast<double>(bytes) / static_cast<double>(kMiB));
    return fmt::format("{:.2f} Go", static_cast<double>(bytes) / static_cast<double>(kGiB));
}

}  // namespace qro::util
