// The simulated receiver's UTC clock: a calendar date and the time of day, advanced by hand.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace sim {

struct UtcTime {
    int year = 2025;
    int month = 1;
    int day = 1;
    long ms_of_day = 0;
};

// Moves the time on by `ms` (not negative), rolling over midnight into the next date.
void utc_advance(UtcTime &t, long ms);

// "hhmmss.sss", as NMEA writes the time of a fix.
std::string utc_hhmmss(const UtcTime &t);
// "ddmmyy", the RMC date field.
std::string utc_ddmmyy(const UtcTime &t);

// Parses "hhmmss" into a time of day in milliseconds; nullopt when not six digits or out of range.
std::optional<long> utc_parse_hhmmss(std::string_view text);
// Parses "ddmmyy" (years 2000 to 2099) into `t`'s date; false when not a real date.
bool utc_parse_ddmmyy(std::string_view text, UtcTime &t);

}  // namespace sim
