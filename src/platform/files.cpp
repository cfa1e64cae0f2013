// The parts of the file operations that are the same on every system.

#include "platform/files.h"

#include <charconv>
#include <chrono>
#include <thread>

#include "platform/crypto.h"
#include "platform/process_list.h"

namespace qro::platform {
namespace {

constexpr std::size_t kTagRandomDigits = 12;

}  // namespace

std::string work_item_tag() {
    // Uniqueness only: the process id already tells launchers apart, and the creation
    // retries on a clash. So a failing random source is never an error here.
    std::uint64_t random = 0;
    if (!random_bytes(&random, sizeof random)) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        random = static_cast<std::uint64_t>(now) * 0x9e3779b97f4a7c15ull ^
                 std::hash<std::thread::id>{}(std::this_thread::get_id());
    }
    char digits[kTagRandomDigits + 1];
    for (std::size_t i = 0; i < kTagRandomDigits; ++i) digits[i] = "0123456789abcdef"[(random >> (4 * i)) & 0xf];
    digits[kTagRandomDigits] = '\0';
    return std::to_string(current_process_id()) + "-" + digits;
}

namespace {

// The process id of a well-formed tag.
std::optional<std::int64_t> tag_process(std::string_view tag) {
    const auto dash = tag.find('-');
    if (dash == std::string_view::npos || tag.size() - dash - 1 != kTagRandomDigits) return std::nullopt;
    for (char c : tag.substr(dash + 1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    std::int64_t pid = 0;
    const char* end = tag.data() + dash;
    auto [last, err] = std::from_chars(tag.data(), end, pid);
    if (err != std::errc() || last != end || pid <= 0) return std::nullopt;
    return pid;
}

}  // namespace

bool is_work_item_tag(std::string_view tag) { return tag_process(tag).has_value(); }

bool is_tag_of_ended_process(std::string_view tag) {
    const auto pid = tag_process(tag);
    if (!pid || *pid == current_process_id()) return false;
    return process_has_ended(*pid);
}

}  // namespace qro::platform
