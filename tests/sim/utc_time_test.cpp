// The simulated receiver's UTC clock: rollover, formats, parsing of the start time and date.
#include <gtest/gtest.h>

#include "utc_time.h"

namespace {

// Checks the simulated clock through tables of cases: utc_advance() moves a date and a millisecond
// of the day forward, and the two formatters show the result. The parsers are then given valid
// text and text that is malformed or names no real time or date.
TEST(UtcTime, AdvanceRollsDatesOverAtMidnight)
{
    struct Case {
        const char *legend;
        sim::UtcTime start;
        long ms;
        const char *time;
        const char *date;
    } cases[] = {
        {"within the day", {2025, 1, 1, 0}, 1400, "000001.400", "010125"},
        {"midnight", {2025, 3, 14, 86'399'600}, 400, "000000.000", "150325"},
        {"end of a 30-day month", {2025, 4, 30, 86'399'999}, 1, "000000.000", "010525"},
        {"leap day", {2024, 2, 28, 86'000'000}, 1'000'000, "001000.000", "290224"},
        {"no leap day", {2025, 2, 28, 86'000'000}, 1'000'000, "001000.000", "010325"},
        {"new year", {2025, 12, 31, 86'399'000}, 1000, "000000.000", "010126"},
        {"two days", {2025, 1, 1, 0}, 2 * 86'400'000L + 5, "000000.005", "030125"},
    };
    for (const Case &c : cases) {
        // Works on a copy, since utc_advance() changes its argument. For the leap day, 86,000,000
        // + 1,000,000 ms passes midnight by 600,000 ms, hence 001000.000 on the 29th.
        sim::UtcTime t = c.start;
        sim::utc_advance(t, c.ms);
        EXPECT_EQ(sim::utc_hhmmss(t), c.time) << c.legend;
        EXPECT_EQ(sim::utc_ddmmyy(t), c.date) << c.legend;
    }
}

TEST(UtcTime, ParsesOnlyRealTimesAndDates)
{
    EXPECT_EQ(sim::utc_parse_hhmmss("235959"), 86'399'000);
    EXPECT_EQ(sim::utc_parse_hhmmss("000000"), 0);
    // Second 60 is refused, so a leap second can't be entered.
    for (const char *bad : {"240000", "236000", "235960", "12345", "1234567", "12a456", ""})
        EXPECT_FALSE(sim::utc_parse_hhmmss(bad)) << bad;

    sim::UtcTime t;
    EXPECT_TRUE(sim::utc_parse_ddmmyy("290224", t));
    EXPECT_EQ(sim::utc_ddmmyy(t), "290224");
    // In order: 29 February in a common year, 31 April, day 0, month 13, two wrong lengths and
    // letters.
    for (const char *bad : {"290225", "310425", "001225", "011325", "01012", "0101255", "ab0125"})
        EXPECT_FALSE(sim::utc_parse_ddmmyy(bad, t)) << bad;
}

}  // namespace
