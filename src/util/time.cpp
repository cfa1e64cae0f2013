/*
 * Turns a UTC instant and a bias into calendar fields using integer arithmetic only. The instant
 * is shifted to local seconds and split into whole days and seconds of the day, and the day count
 * becomes a Gregorian date; the formatters then print those fields zero-padded.
 */
#include "util/time.h"

#include <chrono>

#include <fmt/format.h>

#include "platform/system.h"

namespace qro::util {
namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // Rounds toward minus infinity: -1 / 86400 gives -1, not 0, so seconds before 1970 still fall
    // between 0 and 86399.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

LocalDateTime local_datetime_from(std::int64_t unix_seconds, std::int32_t bias_minutes) {
    // A bias of -60 (one hour ahead of UTC) adds 3600 seconds.
    const std::int64_t local = unix_seconds - static_cast<std::int64_t>(bias_minutes) * 60;
    const std::int64_t days = floor_div(local, 86400);
    const std::int64_t secs = local - days * 86400;

    // Civil date from a day count (proleptic Gregorian, day 0 = 1970-01-01).
    const std::int64_t z = days + 719468;
    // Counts from 0000-03-01 in 400-year eras of 146097 days, with March first so the leap day
    // ends the year. Day 0 gives era 4, doy 306 and mp 10, hence month 1, day 1, year 1970.
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);

    LocalDateTime t;
    t.year = y;
    t.month = static_cast<std::uint32_t>(m);
    t.day = static_cast<std::uint32_t>(d);
    t.hour = static_cast<std::uint32_t>(secs / 3600);
    t.minute = static_cast<std::uint32_t>((secs % 3600) / 60);
    t.second = static_cast<std::uint32_t>(secs % 60);
    return t;
}

LocalDateTime get_local_datetime() {
    using namespace std::chrono;
    std::int64_t now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    // A negative instant is clamped to the epoch.
    if (now < 0) now = 0;
    return local_datetime_from(now, platform::local_time_bias_minutes(now));
}

std::string format_timestamp(const LocalDateTime& t) {
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::string format_local_timestamp() { return format_timestamp(get_local_datetime()); }

std::string format_file_stamp(const LocalDateTime& t) {
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

}  // namespace qro::util
