#pragma once
// Local calendar time.

#include <cstdint>
#include <string>

namespace qro::util {

struct LocalDateTime {
    std::int64_t year = 1970;
    std::uint32_t month = 1;
    std::uint32_t day = 1;
    std::uint32_t hour = 0;
    std::uint32_t minute = 0;
    std::uint32_t second = 0;
    friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// Local time for a UTC instant, with the bias counted as UTC minus local time in minutes.
LocalDateTime local_datetime_from(std::int64_t unix_seconds, std::int32_t bias_minutes);
LocalDateTime get_local_datetime();

// "2025-03-07 09:05:01"
std::string format_timestamp(const LocalDateTime& t);
std::string format_local_timestamp();
// "20250307-090501", the stamp in the names of backup and diagnostic archives.
std::string format_file_stamp(const LocalDateTime& t);

}  // namespace qro::util
