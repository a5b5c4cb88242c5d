// The NMEA sentences the simulated receiver emits for a fix, in PMTK314's order.
#include "sentences.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "nmea.h"

namespace sim {
namespace {

// Builds the text of one epoch from a Fix. build_epoch walks the rate table by index, asks
// bodies_at for the sentence bodies due at that index, and frames each with nmea_frame; the bodies
// themselves carry no '$' and no checksum. While the fix is searching, the position and quality
// sentences switch to fixed forms with empty fields, whereas GSV and ZDA stay the same. Nothing is
// kept between calls, so equal arguments give equal sentences.
constexpr double kmh_per_knot = 1.852;
constexpr double geoid_separation_m = 7.0;
constexpr int gsa_prn_fields = 12;
constexpr int gsv_per_sentence = 4;

// printf into a std::string; every field here is far shorter than the buffer.
template <typename... Args>
std::string format(const char *pattern, Args... args)
{
    char text[128];
    (void)std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

// "ddmm.mmmm,N" or "dddmm.mmmm,E": whole degrees, then minutes to four decimals.
std::string coordinate(double deg, int degree_digits, char positive, char negative)
{
    // Rounds once, to a whole number of ten-thousandths of a minute, before splitting, so the
    // minutes can never print as 60.0000. 31.2304 degrees becomes 18'738'240: divided by 600'000
    // that is 31 degrees, and the remaining 138'240 is 13 minutes and 8240, giving 3113.8240.
    long total = std::lround(std::fabs(deg) * 60.0 * 10'000.0);
    long minutes = total % 600'000;
    // The sign was dropped above and survives only in the letter; exactly zero takes the positive
    // one.
    return format("%0*ld%02ld.%04ld,%c", degree_digits, total / 600'000, minutes / 10'000,
                  minutes % 10'000, deg < 0 ? negative : positive);
}

std::string position(const Fix &fix)
{
    return coordinate(fix.lat_deg, 2, 'N', 'S') + "," + coordinate(fix.lon_deg, 3, 'E', 'W');
}

double hdop(const Fix &fix)
{
    // Falls as more satellites are used: 8 give 0.8 + 4.0 / 8 = 1.30. The floor of 1 prevents a
    // division by zero when none are used.
    return 0.8 + 4.0 / std::max(fix.used, 1);
}

// $GNRMC,064951.000,A,3113.8240,N,12128.4220,E,3.20,95.10,010125,,,A
// $GNRMC,064951.000,V,,,,,,,010125,,,N   (searching: the clock, no position)
std::string rmc(const Fix &fix)
{
    if (fix.searching)
        return "GNRMC," + utc_hhmmss(fix.utc) + ",V,,,,,,," + utc_ddmmyy(fix.utc) + ",,,N";
    return "GNRMC," + utc_hhmmss(fix.utc) + ",A," + position(fix) +
           format(",%.2f,%.2f,", fix.speed_knots, fix.course_deg) + utc_ddmmyy(fix.utc) + ",,,A";
}

// $GNGGA,064951.000,3113.8240,N,12128.4220,E,1,08,1.30,12.0,M,7.0,M,,
// $GNGGA,064951.000,,,,,0,00,99.99,,,,,,
std::string gga(const Fix &fix)
{
    if (fix.searching)
        return "GNGGA," + utc_hhmmss(fix.utc) + ",,,,,0,00,99.99,,,,,,";
    return "GNGGA," + utc_hhmmss(fix.utc) + "," + position(fix) +
           format(",1,%02d,%.2f,%.1f,M,%.1f,M,,", fix.used, hdop(fix), fix.altitude_m,
                  geoid_separation_m);
}

// $GNGLL,3113.8240,N,12128.4220,E,064951.000,A,A
// $GNGLL,,,,,064951.000,V,N
std::string gll(const Fix &fix)
{
    if (fix.searching)
        return "GNGLL,,,,," + utc_hhmmss(fix.utc) + ",V,N";
    return "GNGLL," + position(fix) + "," + utc_hhmmss(fix.utc) + ",A,A";
}

// $GNVTG,95.10,T,,M,3.20,N,5.93,K,A
// $GNVTG,,T,,M,,N,,K,N
std::string vtg(const Fix &fix)
{
    if (fix.searching)
        return "GNVTG,,T,,M,,N,,K,N";
    return format("GNVTG,%.2f,T,,M,%.2f,N,%.2f,K,A", fix.course_deg, fix.speed_knots,
                  fix.speed_knots * kmh_per_knot);
}

// $GNGSA,A,3,12,05,...(12 PRN fields),2.08,1.30,1.69
// $GNGSA,A,1,,,,,,,,,,,,,99.99,99.99,99.99
std::string gsa(const Fix &fix)
{
    if (fix.searching)
        return "GNGSA,A,1,,,,,,,,,,,,,99.99,99.99,99.99";
    std::string body = "GNGSA,A,3";
    // Always appends 12 fields, empty ones after the used satellites, so the values that follow
    // keep their place. The first `used` entries of in_view count as the used ones, so in_view
    // must hold at least the smaller of `used` and 12.
    for (int i = 0; i < gsa_prn_fields; ++i)
        body += i < fix.used ? format(",%02d", fix.in_view[i].prn) : ",";
    // The three values are fixed multiples of hdop: 1.30 gives 2.08, 1.30 and 1.69.
    double h = hdop(fix);
    return body + format(",%.2f,%.2f,%.2f", h * 1.6, h, h * 1.3);
}

// $GPGSV,3,1,11,12,45,123,40,...: four satellites a sentence.
std::vector<std::string> gsv(const Fix &fix)
{
    int count = static_cast<int>(fix.in_view.size());
    // Rounds up: 11 satellites give (11 + 3) / 4 = 3 sentences, holding 4, 4 and 3. With none in
    // view the total is 0 and no GSV sentence is made.
    int total = (count + gsv_per_sentence - 1) / gsv_per_sentence;
    std::vector<std::string> bodies;
    for (int n = 0; n < total; ++n) {
        std::string body = format("GPGSV,%d,%d,%02d", total, n + 1, count);
        // The last sentence ends after its last satellite; it is not padded with empty fields.
        for (int i = n * gsv_per_sentence; i < std::min(count, (n + 1) * gsv_per_sentence); ++i) {
            const Satellite &sat = fix.in_view[i];
            body += format(",%02d,%02d,%03d,%02d", sat.prn, sat.elevation_deg, sat.azimuth_deg,
                           sat.snr_db);
        }
        bodies.push_back(body);
    }
    return bodies;
}

// $GNGRS,064951.000,1,-0.6,0.3,...: a range residual per used satellite, 12 fields.
std::string grs(const Fix &fix)
{
    std::string body = "GNGRS," + utc_hhmmss(fix.utc) + ",1";
    // The residual is derived from the signal strength, so it repeats from run to run: 36 % 7 - 3
    // = -2, times 0.3, prints -0.6. Searching leaves all 12 fields empty.
    for (int i = 0; i < gsa_prn_fields; ++i)
        body += !fix.searching && i < fix.used ? format(",%.1f", (fix.in_view[i].snr_db % 7 - 3) * 0.3) : ",";
    return body;
}

// $GNGST,064951.000,2.1,3.0,1.9,35.0,2.4,2.6,4.1: error ellipse and sigmas in metres.
// $GNGST,064951.000,,,,,,,
std::string gst(const Fix &fix)
{
    if (fix.searching)
        return "GNGST," + utc_hhmmss(fix.utc) + ",,,,,,,";
    // Apart from the constant 35.0, the fields are multiples of hdop, so they shrink together as
    // more satellites are used.
    double h = hdop(fix);
    return "GNGST," + utc_hhmmss(fix.utc) +
           format(",%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f", h * 1.6, h * 2.3, h * 1.5, 35.0, h * 1.8,
                  h * 2.0, h * 3.1);
}

// $GNZDA,064951.000,01,01,2025,00,00
std::string zda(const Fix &fix)
{
    return "GNZDA," + utc_hhmmss(fix.utc) +
           format(",%02d,%02d,%04d,00,00", fix.utc.day, fix.utc.month, fix.utc.year);
}

// Returns a list because GSV may yield several bodies or none; the others yield exactly one.
std::vector<std::string> bodies_at(std::size_t index, const Fix &fix)
{
    switch (index) {
    case rate_index::gll: return {gll(fix)};
    case rate_index::rmc: return {rmc(fix)};
    case rate_index::vtg: return {vtg(fix)};
    case rate_index::gga: return {gga(fix)};
    case rate_index::gsa: return {gsa(fix)};
    case rate_index::gsv: return gsv(fix);
    case rate_index::grs: return {grs(fix)};
    case rate_index::gst: return {gst(fix)};
    case rate_index::zda: return {zda(fix)};
    // A nonzero rate at an index without a sentence here is accepted and adds nothing.
    default: return {};
    }
}

}  // namespace

SentenceRates default_rates()
{
    // The braces zero the whole table, so sentences not listed below start switched off.
    SentenceRates rates{};
    for (std::size_t i : {rate_index::rmc, rate_index::vtg, rate_index::gga, rate_index::gsa,
                          rate_index::gsv})
        rates[i] = 1;
    return rates;
}

std::vector<std::string> build_epoch(const Fix &fix, const SentenceRates &rates,
                                     unsigned long epoch)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        // The zero test must come first, since a remainder by zero is undefined. A rate of 5 sends
        // at epochs 0, 5, 10 and so on.
        if (rates[i] == 0 || epoch % rates[i] != 0)
            continue;
        for (const std::string &body : bodies_at(i, fix))
            out.push_back(nmea_frame(body));
    }
    return out;
}

std::size_t worst_epoch_bytes(const Fix &fix, const SentenceRates &rates)
{
    // A receiver judges an interval by its sentences with a fix, whether it has one yet or not.
    Fix fixed = fix;
    // Searching forms are shorter and would understate the size. The change is made on a copy,
    // leaving the caller's fix as it was.
    fixed.searching = false;
    std::size_t bytes = 0;
    for (const std::string &sentence : build_epoch(fixed, rates, 0))
        bytes += sentence.size();
    return bytes;
}

}  // namespace sim
