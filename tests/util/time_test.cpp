/*
 * Tests the conversion of a Unix time and a zone bias into a calendar date and time, the two text
 * forms of that date, and the current local time against the system's own clock. The bias is in
 * minutes and is subtracted from UTC.
 */
#include "util/time.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include "support/scratch.h"

using namespace qro::util;

// Bias 300 moves epoch 0 back five hours to 19:00 the day before, and bias -60 moves it forward to
// 01:00.
TEST(LocalTime, CalendarConversion) {
    struct Case {
        std::int64_t secs;
        std::int32_t bias;
        LocalDateTime expected;
    } cases[] = {
        {0, 0, {1970, 1, 1, 0, 0, 0}},
        {0, 300, {1969, 12, 31, 19, 0, 0}},
        {0, -60, {1970, 1, 1, 1, 0, 0}},
        {951782400, 0, {2000, 2, 29, 0, 0, 0}},
        {1709251199, 0, {2024, 2, 29, 23, 59, 59}},
        {1735689599, 0, {2024, 12, 31, 23, 59, 59}},
        {4107542400, 0, {2100, 3, 1, 0, 0, 0}},  // 2100 is not a leap year
    };
    // Cases include leap days, the last second of a year and 2100, which is not a leap year.
    for (const auto& c : cases) EXPECT_EQ(local_datetime_from(c.secs, c.bias), c.expected) << c.secs;
}

// Every field is zero-padded; the file stamp has no separators, so it sorts by name.
TEST(LocalTime, Texts) {
    LocalDateTime t{2025, 3, 7, 9, 5, 1};
    EXPECT_EQ(format_timestamp(t), "2025-03-07 09:05:01");
    EXPECT_EQ(format_file_stamp(t), "20250307-090501");
}

#ifdef _WIN32
// The zone is the system's (the test's TZ under wine): the time it shows.
TEST(LocalTime, AgreesWithTheSystemsLocalTime) {
    // Builds the system's local time in the same text form as `format_timestamp`, so the two can
    // be compared as text.
    auto system_now = [] {
        SYSTEMTIME t{};
        ::GetLocalTime(&t);
        return format_timestamp({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond});
    };
    const std::string before = system_now();
    const std::string ours = format_local_timestamp();
    const std::string after = system_now();
    // Taking the system time before and after allows for the clock passing a second boundary
    // between calls.
    EXPECT_TRUE(ours == before || ours == after) << ours << " vs " << before;
}
#else
// Each zone is set through TZ and compared with the `date` command, which uses the same zone.
TEST(LocalTime, AgreesWithDateUnderAFixedZone) {
    for (const char* zone : {"America/New_York", "Asia/Kolkata", "UTC"}) {
        // The override covers only one loop iteration and ends before the next zone is set.
        qro::test::EnvOverride tz("TZ", zone);
        std::string before = format_local_timestamp();
        std::string date = qro::test::shell_output("date '+%Y-%m-%d %H:%M:%S'");
        std::string after = format_local_timestamp();
        // Drops the newline that `date` writes after its output.
        date.pop_back();
        // The result must match the time taken before or after the `date` call, since a second may
        // tick between them.
        EXPECT_TRUE(date == before || date == after) << zone << ": " << date << " vs " << before;
    }
}
#endif
