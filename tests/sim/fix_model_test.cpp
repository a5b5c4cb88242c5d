// The synthetic fix: reproducible from its seed, moving at a plausible pace, clock advancing.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "fix_model.h"

namespace {

// Runs a fresh model through `steps` advances of `ms` each and returns it by value, so two calls
// share nothing and can agree only through their seed.
sim::FixModel after(std::uint64_t seed, int steps, long ms)
{
    sim::FixModel model(seed, sim::UtcTime{});
    for (int i = 0; i < steps; ++i)
        model.advance(ms);
    return model;
}

TEST(FixModel, SameSeedSameRunOtherSeedOtherRun)
{
    // Copies of the fixes, since each model here is a temporary gone at the end of its statement.
    const sim::Fix a = after(7, 100, 1000).fix();
    const sim::Fix b = after(7, 100, 1000).fix();
    const sim::Fix c = after(8, 100, 1000).fix();
    // Exact equality, with no tolerance: the same seed must give the very same doubles.
    EXPECT_EQ(a.lat_deg, b.lat_deg);
    EXPECT_EQ(a.lon_deg, b.lon_deg);
    EXPECT_EQ(a.in_view.size(), b.in_view.size());
    EXPECT_TRUE(a.lat_deg != c.lat_deg || a.lon_deg != c.lon_deg);
}

TEST(FixModel, StartsInShanghaiAndMovesNoFasterThanItsSpeed)
{
    sim::FixModel model(3, sim::UtcTime{});
    EXPECT_NEAR(model.fix().lat_deg, 31.2304, 1e-9);
    EXPECT_NEAR(model.fix().lon_deg, 121.4737, 1e-9);
    for (int i = 0; i < 3600; ++i)
        model.advance(1000);
    // An hour at 30 knots at most is under 56 km, half a degree.
    EXPECT_NEAR(model.fix().lat_deg, 31.2304, 0.5);
    // A degree of longitude is about 95 km at this latitude, so 56 km east or west is up to 0.59
    // degrees, hence the wider bound.
    EXPECT_NEAR(model.fix().lon_deg, 121.4737, 0.6);
    EXPECT_LE(model.fix().speed_knots, 30.0);
    EXPECT_EQ(model.fix().utc.ms_of_day, 3600 * 1000);
}

TEST(FixModel, SkyHasDistinctSatellitesAboveTheHorizon)
{
    for (std::uint64_t seed : {0ULL, 1ULL, 99ULL, ~0ULL}) {
        sim::FixModel model(seed, sim::UtcTime{});
        const sim::Fix &fix = model.fix();
        std::set<int> prns;
        for (const sim::Satellite &sat : fix.in_view) {
            prns.insert(sat.prn);
            EXPECT_GT(sat.elevation_deg, 0);
            EXPECT_LE(sat.prn, 32);
        }
        // The set drops duplicates, so equal sizes mean that no PRN came twice.
        EXPECT_EQ(prns.size(), fix.in_view.size()) << "seed " << seed;
        EXPECT_GE(fix.in_view.size(), 9u);
        EXPECT_LE(fix.used, static_cast<int>(fix.in_view.size()));
        EXPECT_LE(fix.used, 12);
    }
}

// --no-fix-for: the sky there, steady, nothing used and nothing moving but the clock, until the
// searching time has gone by; then the fix as from the start.
TEST(FixModel, SearchesForItsTimeThenFixesWhereItStarted)
{
    sim::FixModel model(5, sim::UtcTime{}, 3000);
    // A copy, because the loop moves the model on and compares against this.
    const sim::Fix at_start = model.fix();
    for (int second = 0; second < 3; ++second) {
        const sim::Fix &fix = model.fix();
        EXPECT_TRUE(fix.searching) << second;
        EXPECT_EQ(fix.lat_deg, at_start.lat_deg);
        EXPECT_EQ(fix.lon_deg, at_start.lon_deg);
        ASSERT_EQ(fix.in_view.size(), at_start.in_view.size());
        for (std::size_t i = 0; i < fix.in_view.size(); ++i)
            EXPECT_EQ(fix.in_view[i].snr_db, at_start.in_view[i].snr_db) << "steady signals";
        // Checked before the advance, so the clock reads 0, 1000 and 2000 ms.
        EXPECT_EQ(fix.utc.ms_of_day, second * 1000);
        model.advance(1000);
    }
    EXPECT_FALSE(model.fix().searching) << "the fix at 3 s";
    // The step that ends the search does not move as well: three advances of 1000 ms reach the
    // limit of 3000, and the fourth changes the position.
    EXPECT_EQ(model.fix().lat_deg, at_start.lat_deg);
    model.advance(1000);
    EXPECT_NE(model.fix().lat_deg, at_start.lat_deg) << "moving from then on";
    EXPECT_FALSE(sim::FixModel(5, sim::UtcTime{}).fix().searching) << "without it, a fix at once";
}

}  // namespace
