// The sentences of an epoch: field layout, coordinates, order and rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "nmea.h"
#include "sentences.h"

namespace {

// The common fix of these tests. The expected sentences spell out its values, so changing one here
// means changing those strings too.
sim::Fix fix_at(double lat, double lon)
{
    sim::Fix fix{};
    // The time is given as milliseconds of the day: 06:49:51 is 24591 s, so 24591000, which the
    // sentences print as 064951.000.
    fix.utc = {2025, 6, 15, ((6 * 60 + 49) * 60 + 51) * 1000L};
    fix.lat_deg = lat;
    fix.lon_deg = lon;
    fix.altitude_m = 12.0;
    fix.speed_knots = 3.2;
    fix.course_deg = 95.1;
    // Ten satellites, so that GSV needs three sentences and the last is only partly filled.
    for (int prn = 1; prn <= 10; ++prn)
        fix.in_view.push_back({prn, 30, 100 + prn, 35});
    fix.used = 8;
    return fix;
}

// Positions not listed stay at rate 0, which means never sent. This lets a test isolate one kind
// of sentence.
sim::SentenceRates only(std::initializer_list<std::size_t> indexes, unsigned char rate = 1)
{
    sim::SentenceRates rates{};
    for (std::size_t i : indexes)
        rates[i] = rate;
    return rates;
}

// Skips the '$' and takes the five characters after it, such as GNRMC.
std::string address(const std::string &sentence)
{
    return sentence.substr(1, 5);
}

TEST(Sentences, RmcCarriesTimePositionAndDate)
{
    // Coordinates are printed as degrees followed by minutes: 0.2304 of a degree times 60 is
    // 13.8240, so latitude 31.2304 becomes 3113.8240.
    auto epoch = sim::build_epoch(fix_at(31.2304, 121.4737), only({sim::rate_index::rmc}), 0);
    ASSERT_EQ(epoch.size(), 1u);
    EXPECT_EQ(epoch[0],
              sim::nmea_frame("GNRMC,064951.000,A,3113.8240,N,12128.4220,E,3.20,95.10,150625,,,A"));
}

TEST(Sentences, CoordinatesKeepTheirWidthsHemispheresAndRounding)
{
    struct Case {
        double lat, lon;
        const char *position;  // as RMC fields 3 to 6
    } cases[] = {
        {31.2304, 121.4737, "3113.8240,N,12128.4220,E"},
        {-33.8688, -70.6693, "3352.1280,S,07040.1580,W"},  // south and west as letters
        {1.5, 9.25, "0130.0000,N,00915.0000,E"},            // leading zeros kept
        {31.999999999, 121.999999999, "3200.0000,N,12200.0000,E"},  // rounds into the degree
    };
    for (const Case &c : cases) {
        auto epoch = sim::build_epoch(fix_at(c.lat, c.lon), only({sim::rate_index::rmc}), 0);
        ASSERT_EQ(epoch.size(), 1u);
        // The status before the position and the comma after it pin both ends, so an extra leading
        // digit or decimal cannot slip through as a partial match.
        EXPECT_NE(epoch[0].find(std::string(",A,") + c.position + ","), std::string::npos)
            << epoch[0];
    }
}

TEST(Sentences, EachKindHasItsFieldCount)
{
    struct Case {
        std::size_t index;
        const char *address;
        long commas;
    } cases[] = {
        {sim::rate_index::gll, "GNGLL", 7},  {sim::rate_index::rmc, "GNRMC", 12},
        {sim::rate_index::vtg, "GNVTG", 9},  {sim::rate_index::gga, "GNGGA", 14},
        {sim::rate_index::gsa, "GNGSA", 17}, {sim::rate_index::grs, "GNGRS", 14},
        {sim::rate_index::gst, "GNGST", 8},  {sim::rate_index::zda, "GNZDA", 6},
    };
    for (const Case &c : cases) {
        auto epoch = sim::build_epoch(fix_at(31.2, 121.5), only({c.index}), 0);
        ASSERT_EQ(epoch.size(), 1u) << c.address;
        EXPECT_EQ(address(epoch[0]), c.address);
        // Commas are counted because empty fields keep theirs: the count equals the number of
        // fields after the address, for instance 17 for GSA with its 2 modes, 12 satellite slots
        // and 3 dilution values.
        EXPECT_EQ(std::count(epoch[0].begin(), epoch[0].end(), ','), c.commas) << epoch[0];
    }
}

TEST(Sentences, GsvListsFourSatellitesASentence)
{
    auto epoch = sim::build_epoch(fix_at(31.2, 121.5), only({sim::rate_index::gsv}), 0);
    ASSERT_EQ(epoch.size(), 3u);  // 10 satellites
    EXPECT_EQ(epoch[0].substr(0, 16), "$GPGSV,3,1,10,01");
    EXPECT_EQ(epoch[2].substr(0, 16), "$GPGSV,3,3,10,09");
    // Three header fields, then four for each of the two satellites left after 4 + 4: 11 commas.
    // Unused satellite slots are left out, not sent empty.
    EXPECT_EQ(std::count(epoch[2].begin(), epoch[2].end(), ','), 3 + 2 * 4);
}

TEST(Sentences, EpochFollowsPmtk314OrderAndRates)
{
    sim::Fix fix = fix_at(31.2, 121.5);
    // Listed out of order on purpose of the check: the output must follow the position in the
    // array, GLL first and ZDA last.
    sim::SentenceRates rates = only({sim::rate_index::zda, sim::rate_index::rmc,
                                     sim::rate_index::gll});
    // A rate of 3 sends GGA when the epoch number is a multiple of 3, hence in epochs 0 and 3 but
    // not in 1 and 4.
    rates[sim::rate_index::gga] = 3;
    auto addresses = [&](unsigned long epoch) {
        std::string out;
        for (const std::string &s : sim::build_epoch(fix, rates, epoch))
            out += address(s) + " ";
        return out;
    };
    EXPECT_EQ(addresses(0), "GNGLL GNRMC GNGGA GNZDA ");
    EXPECT_EQ(addresses(1), "GNGLL GNRMC GNZDA ");
    EXPECT_EQ(addresses(3), "GNGLL GNRMC GNGGA GNZDA ");
    EXPECT_EQ(addresses(4), "GNGLL GNRMC GNZDA ");
}

TEST(Sentences, ReservedPositionsEmitNothing)
{
    sim::SentenceRates rates{};
    // Positions 8 to 16 and 18 may be switched on in the rates, but no sentence belongs to them
    // and the epoch stays empty.
    for (std::size_t i = 8; i <= 16; ++i)
        rates[i] = 1;
    rates[18] = 1;
    EXPECT_TRUE(sim::build_epoch(fix_at(31.2, 121.5), rates, 0).empty());
}

TEST(Sentences, DefaultIsRmcVtgGgaGsaGsv)
{
    std::string out;
    for (const std::string &s : sim::build_epoch(fix_at(31.2, 121.5), sim::default_rates(), 0))
        out += address(s) + " ";
    // GPGSV appears three times because the ten satellites of the fix fill three sentences.
    EXPECT_EQ(out, "GNRMC GNVTG GNGGA GNGSA GPGSV GPGSV GPGSV ");
}

TEST(Sentences, WorstEpochCountsEverySentenceAtOnce)
{
    sim::Fix fix = fix_at(31.2, 121.5);
    // With a rate of 5, epoch 1 sends nothing, while epoch 0 sends every enabled sentence
    // together. The worst case must equal epoch 0, not an average over the cycle.
    sim::SentenceRates rates = only({sim::rate_index::rmc}, 5);
    EXPECT_TRUE(sim::build_epoch(fix, rates, 1).empty());
    EXPECT_EQ(sim::worst_epoch_bytes(fix, rates), sim::build_epoch(fix, rates, 0)[0].size());
}

// A receiver searching: the clock, the sky in GSV, status V and nothing used, as the MTK log in
// tests/data has them; the line's budget judged by its sentences with a fix.
TEST(Sentences, SearchingSendsTheSkyWithoutAFix)
{
    sim::Fix fix = fix_at(31.2, 121.5);
    fix.searching = true;
    // Enables a single kind and takes the first sentence of epoch 0. It needs an index that yields
    // a sentence, since [0] on an empty epoch is out of range.
    auto body = [&](std::size_t index) {
        return sim::build_epoch(fix, only({index}), 0)[0];
    };
    EXPECT_EQ(body(sim::rate_index::rmc), sim::nmea_frame("GNRMC,064951.000,V,,,,,,,150625,,,N"));
    EXPECT_EQ(body(sim::rate_index::gga), sim::nmea_frame("GNGGA,064951.000,,,,,0,00,99.99,,,,,,"));
    EXPECT_EQ(body(sim::rate_index::gll), sim::nmea_frame("GNGLL,,,,,064951.000,V,N"));
    EXPECT_EQ(body(sim::rate_index::vtg), sim::nmea_frame("GNVTG,,T,,M,,N,,K,N"));
    EXPECT_EQ(body(sim::rate_index::gsa), sim::nmea_frame("GNGSA,A,1,,,,,,,,,,,,,99.99,99.99,99.99"));
    EXPECT_EQ(body(sim::rate_index::gst), sim::nmea_frame("GNGST,064951.000,,,,,,,"));
    EXPECT_EQ(body(sim::rate_index::grs), sim::nmea_frame("GNGRS,064951.000,1,,,,,,,,,,,,"));
    // The same fix apart from the searching flag, so a difference between the two results can come
    // from that flag alone.
    sim::Fix fixed = fix;
    fixed.searching = false;
    EXPECT_EQ(sim::build_epoch(fix, only({sim::rate_index::gsv}), 0),
              sim::build_epoch(fixed, only({sim::rate_index::gsv}), 0));
    // Every position that has a sentence: 0 to 7 and 17. Several are shorter while searching, yet
    // the worst case must be the same for both fixes.
    const sim::SentenceRates all = only({0, 1, 2, 3, 4, 5, 6, 7, 17});
    EXPECT_EQ(sim::worst_epoch_bytes(fix, all), sim::worst_epoch_bytes(fixed, all));
}

}  // namespace
