// The simulated receiver's UTC clock: a calendar date and the time of day, advanced by hand.
#include "utc_time.h"

#include <cstdio>

namespace sim {
namespace {

// Keeps a calendar date beside the milliseconds since midnight, and converts both to and from NMEA
// digits. utc_advance takes whole days out of ms_of_day and passes each to next_day, which carries
// into month and year with the help of days_in_month. The formatters expect ms_of_day to be below
// ms_per_day, which utc_advance restores after each step.
constexpr long ms_per_day = 86'400'000;

bool leap_year(int year)
{
    // 2000 and 2024 are leap years, 2100 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap_year(year) ? 29 : days[month - 1];
}

void next_day(UtcTime &t)
{
    if (++t.day <= days_in_month(t.year, t.month))
        return;
    t.day = 1;
    if (++t.month <= 12)
        return;
    t.month = 1;
    ++t.year;
}

// Two decimal digits at `at`, or -1.
int two_digits(std::string_view text, std::size_t at)
{
    char hi = text[at];
    char lo = text[at + 1];
    if (hi < '0' || hi > '9' || lo < '0' || lo > '9')
        return -1;
    return (hi - '0') * 10 + (lo - '0');
}

}  // namespace

void utc_advance(UtcTime &t, long ms)
{
    t.ms_of_day += ms;
    // Loops because one step may span several midnights.
    while (t.ms_of_day >= ms_per_day) {
        t.ms_of_day -= ms_per_day;
        next_day(t);
    }
}

std::string utc_hhmmss(const UtcTime &t)
{
    // 24'591'000 ms is 24591 s: 6 hours, 409 % 60 = 49 minutes, 51 seconds, printed as 064951.000.
    long s = t.ms_of_day / 1000;
    char text[48];
    (void)std::snprintf(text, sizeof text, "%02ld%02ld%02ld.%03ld", s / 3600, s / 60 % 60, s % 60,
                        t.ms_of_day % 1000);
    return text;
}

std::string utc_ddmmyy(const UtcTime &t)
{
    char text[48];
    (void)std::snprintf(text, sizeof text, "%02d%02d%02d", t.day, t.month, t.year % 100);
    return text;
}

std::optional<long> utc_parse_hhmmss(std::string_view text)
{
    // Must precede two_digits, which reads two characters without checking the length.
    if (text.size() != 6)
        return std::nullopt;
    int h = two_digits(text, 0);
    int m = two_digits(text, 2);
    int s = two_digits(text, 4);
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
        return std::nullopt;
    return ((h * 60L + m) * 60 + s) * 1000;
}

bool utc_parse_ddmmyy(std::string_view text, UtcTime &t)
{
    if (text.size() != 6)
        return false;
    int d = two_digits(text, 0);
    int m = two_digits(text, 2);
    int y = two_digits(text, 4);
    // The month is checked before days_in_month uses it as a table index. "290224" passes,
    // "290223" fails.
    if (d < 1 || m < 1 || m > 12 || y < 0 || d > days_in_month(2000 + y, m))
        return false;
    // Written only once everything has passed, so a rejected text leaves the date unchanged.
    t.day = d;
    t.month = m;
    t.year = 2000 + y;
    return true;
}

}  // namespace sim
