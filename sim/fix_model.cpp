// The synthetic fix: a receiver moving through Shanghai, its satellites and its clock.
#include "fix_model.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {

// People's Square, Shanghai: a start point where the GCJ-02 and BD-09 shifts apply.
constexpr double start_lat_deg = 31.2304;
constexpr double start_lon_deg = 121.4737;
constexpr double start_altitude_m = 12.0;

constexpr double metres_per_degree = 111'320.0;
constexpr double metres_per_second_per_knot = 1852.0 / 3600.0;
constexpr double max_speed_knots = 30.0;
constexpr double pi = 3.141592653589793;

// A real sky: 9 to 12 GPS satellites above the horizon, distinct PRNs, all but two used.
std::vector<Satellite> make_sky(Random &random)
{
    std::array<int, 32> prns;
    for (int i = 0; i < 32; ++i)
        prns[i] = i + 1;
    int count = random.between(9, 12);
    std::vector<Satellite> sky;
    for (int i = 0; i < count; ++i) {
        std::swap(prns[i], prns[random.between(i, 31)]);
        sky.push_back({prns[i], random.between(5, 85), random.between(0, 359),
                       random.between(20, 45)});
    }
    // Receivers list the strongest first; keeping that order makes "used" the top ones.
    std::sort(sky.begin(), sky.end(),
              [](const Satellite &a, const Satellite &b) { return a.snr_db > b.snr_db; });
    return sky;
}

}  // namespace

FixModel::FixModel(std::uint64_t seed, UtcTime start, long searching_ms)
    : random_(seed), searching_ms_(searching_ms)
{
    fix_.utc = start;
    fix_.lat_deg = start_lat_deg;
    fix_.lon_deg = start_lon_deg;
    fix_.altitude_m = start_altitude_m;
    fix_.speed_knots = random_.unit() * 10.0;
    fix_.course_deg = random_.unit() * 360.0;
    fix_.in_view = make_sky(random_);
    fix_.used = static_cast<int>(fix_.in_view.size()) - 2;
    fix_.searching = searching_ms_ > 0;
}

void FixModel::advance(long ms)
{
    if (fix_.searching) {
        utc_advance(fix_.utc, ms);
        searching_ms_ -= ms;
        fix_.searching = searching_ms_ > 0;
        return;
    }
    double seconds = static_cast<double>(ms) / 1000.0;
    double metres = fix_.speed_knots * metres_per_second_per_knot * seconds;
    double course_rad = fix_.course_deg * pi / 180.0;
    fix_.lat_deg += metres * std::cos(course_rad) / metres_per_degree;
    fix_.lon_deg += metres * std::sin(course_rad) /
                    (metres_per_degree * std::cos(fix_.lat_deg * pi / 180.0));
    utc_advance(fix_.utc, ms);

    fix_.course_deg = std::fmod(fix_.course_deg + (random_.unit() - 0.5) * 10.0 * seconds + 360.0,
                                360.0);
    fix_.speed_knots = std::clamp(fix_.speed_knots + (random_.unit() - 0.5) * 2.0 * seconds, 0.0,
                                  max_speed_knots);
    fix_.altitude_m += (random_.unit() - 0.5) * 0.2 * seconds;
    for (Satellite &sat : fix_.in_view)
        sat.snr_db = std::clamp(sat.snr_db + random_.between(-1, 1), 15, 50);
}

}  // namespace sim
