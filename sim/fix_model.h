// The synthetic fix: a receiver moving through Shanghai, its satellites and its clock.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "random.h"
#include "utc_time.h"

namespace sim {

struct Satellite {
    int prn;
    int elevation_deg;
    int azimuth_deg;
    int snr_db;
};

struct Fix {
    UtcTime utc;
    double lat_deg;  // north positive
    double lon_deg;  // east positive
    double altitude_m;
    double speed_knots;
    double course_deg;
    std::vector<Satellite> in_view;  // the first `used` of them are in the solution, once fixed
    int used;
    bool searching;  // no fix yet: satellites in view, none used, no position
};

// Deterministic for a seed: the start point is fixed, the seed steers the walk and the sky.
// For its first searching_ms it has no fix, as after a cold start or indoors: the sky is
// there, its signals steady, nothing used, and nothing moves but the clock.
class FixModel {
public:
    FixModel(std::uint64_t seed, UtcTime start, long searching_ms = 0);

    const Fix &fix() const { return fix_; }

    // The fix `ms` later: clock on, position moved along the course, course and speed wandering.
    void advance(long ms);

private:
    Random random_;
    Fix fix_;
    long searching_ms_;
};

}  // namespace sim
