#include "platform/system.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <unistd.h>

#include "platform/utf8.h"

namespace qro::platform {

std::expected<std::filesystem::path, std::string> executable_path() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(ec.message());
    return p;
}

std::optional<EnvValue> get_env(const std::string& name) {
    const char* raw = std::getenv(name.c_str());
    if (!raw) return std::nullopt;
    std::string_view bytes(raw);
    bool valid = is_valid_utf8(bytes);
    return EnvValue{valid ? std::string(bytes) : utf8_lossy(bytes), valid};
}

std::optional<unsigned> processor_count() {
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (n > 0) return static_cast<unsigned>(n);
    unsigned hc = std::thread::hardware_concurrency();
    if (hc > 0) return hc;
    return std::nullopt;
}

std::int32_t local_time_bias_minutes(std::int64_t unix_seconds) {
    std::time_t t = static_cast<std::time_t>(unix_seconds);
    ::tzset();  // the zone is asked for at every call, as it may change while we run
    std::tm local{};
    if (!::localtime_r(&t, &local)) return 0;
    return static_cast<std::int32_t>(-local.tm_gmtoff / 60);
}

}  // namespace qro::platform
