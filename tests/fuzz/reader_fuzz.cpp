// Fuzz target for the RMC reader: arbitrary line bytes through K93Z_Gat_GNRMC on the fake
// board, then the conversions and the report lines, with the stored fix kept across inputs as
// the running program keeps it. Every read is checked against a model of the reader's rules.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "K93Z.h"
#include "fake_platform.h"

namespace {

constexpr std::size_t chunk_bytes = 799;  // one read of the program
constexpr std::size_t last_header_start = 728;

[[noreturn]] void finding(const char *what, const GNRMC &got, const GNRMC &want)
{
    std::fprintf(stderr,
                 "reader_fuzz: %s\n"
                 "  got  Lat %.17g %02X Lon %.17g %02X %u:%u:%u status %u\n"
                 "  want Lat %.17g %02X Lon %.17g %02X %u:%u:%u status %u\n",
                 what, got.Lat, got.Lat_area, got.Lon, got.Lon_area, got.Time_H, got.Time_M,
                 got.Time_S, got.Status, want.Lat, want.Lat_area, want.Lon, want.Lon_area,
                 want.Time_H, want.Time_M, want.Time_S, want.Status);
    std::abort();
}

// 10^k as the nearest double: exact literals as far as doubles hold powers of ten exactly.
double power_of_ten(std::size_t k, bool &exact)
{
    static const double exact_powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    exact = k < std::size(exact_powers);
    return exact ? exact_powers[k] : std::pow(10.0, static_cast<double>(k));
}

struct Coordinate {
    double value;
    bool exact;  // false when the divisor is beyond the exactly held powers of ten
};

// A coordinate field's text, valued as the reader defines it: the digits (every byte but '.'
// counts as byte - '0', wrapping at 2^64) over 10^(length - last '.' index + 1), or over 100
// when there is no '.'.
Coordinate coordinate_value(std::string_view field)
{
    uint64_t digits = 0;
    for (unsigned char c : field)
        if (c != '.')
            digits = digits * 10u + (uint64_t{c} - uint64_t{'0'});
    const std::size_t point = field.rfind('.');
    const std::size_t exponent = point == std::string_view::npos ? 2 : field.size() - point + 1;
    bool exact = false;
    const double divisor = power_of_ten(exponent, exact);
    return {static_cast<double>(digits) / divisor, exact};
}

void set_time(std::string_view field, GNRMC &fix)
{
    uint32_t hhmmss = 0;
    for (unsigned char c : field.substr(0, field.find('.')))
        hhmmss = hhmmss * 10u + (uint32_t{c} - uint32_t{'0'});
    unsigned hour = (hhmmss / 10000u + 8u) % 256u;
    if (hour > 23)
        hour -= 24;
    fix.Time_H = static_cast<uint8_t>(hour);
    fix.Time_M = static_cast<uint8_t>(hhmmss / 100u % 100u);
    fix.Time_S = static_cast<uint8_t>(hhmmss % 100u);
}

struct Expected {
    GNRMC fix;
    bool lat_exact = true;
    bool lon_exact = true;
};

// What one read of chunk (799 bytes and the final NUL) must leave, given the fix before it.
Expected model_read(const unsigned char *chunk, GNRMC before)
{
    Expected out{before};
    out.fix.Time_H = out.fix.Time_M = out.fix.Time_S = out.fix.Status = 0;

    const std::string_view text(reinterpret_cast<const char *>(chunk), chunk_bytes + 1);
    const std::size_t start = std::min(text.find("$GNRMC"), text.find("$GPRMC"));
    const std::size_t first_late_nul = text.find('\0', 5);
    if (start > last_header_start || start + 5 >= first_late_nul)
        return out;

    const std::size_t body = start + 6;
    const std::size_t end = text.find_first_of(std::string_view("\0*$!\r\n", 6), body);
    // comma[k]: position of the comma that opens field k, for the fields the sentence reaches.
    std::size_t comma[7] = {};
    std::size_t reached = 0;
    for (std::size_t p = text.find(',', body); p < end && reached < 6; p = text.find(',', p + 1))
        comma[++reached] = p;

    auto field = [&](std::size_t k) {
        const std::size_t from = comma[k] + 1;
        const std::size_t to = std::min(text.find(',', from), end);
        return text.substr(from, to - from);
    };
    if (reached >= 1)
        set_time(field(1), out.fix);
    if (reached >= 2)
        out.fix.Status = text[comma[2] + 1] == 'A' ? 1 : 0;
    if (reached >= 3) {
        const Coordinate lat = coordinate_value(field(3));
        out.fix.Lat = lat.value;
        out.lat_exact = lat.exact;
    }
    if (reached >= 4)
        out.fix.Lat_area = static_cast<uint8_t>(text[comma[4] + 1]);
    if (reached >= 5) {
        const Coordinate lon = coordinate_value(field(5));
        out.fix.Lon = lon.value;
        out.lon_exact = lon.exact;
    }
    if (reached >= 6)
        out.fix.Lon_area = static_cast<uint8_t>(text[comma[6] + 1]);
    return out;
}

// Exact, or within rounding of the divisor when that is not held exactly.
bool same_value(double got, double want, bool exact)
{
    if (exact || got == want)
        return got == want;
    return std::fabs(got - want) <= 1e-12 * std::fmax(std::fabs(got), std::fabs(want)) ||
           std::fmax(std::fabs(got), std::fabs(want)) < 1e-290;
}

void check(const GNRMC &got, const Expected &want)
{
    const GNRMC &w = want.fix;
    if (!same_value(got.Lat, w.Lat, want.lat_exact) || !same_value(got.Lon, w.Lon, want.lon_exact) ||
        got.Lat_area != w.Lat_area || got.Lon_area != w.Lon_area || got.Time_H != w.Time_H ||
        got.Time_M != w.Time_M || got.Time_S != w.Time_S || got.Status != w.Status)
        finding("the stored fix differs from the reader's rules", got, w);
    if (std::memcmp(&got, &GPS, sizeof got) != 0)
        finding("the returned copy differs from the stored fix", got, GPS);
}

// The report loop's lines, formatted as it prints them; every fix gives finite numbers.
void report(const GNRMC &fix)
{
    const Coordinates baidu = K93Z_Baidu_Coordinates();
    const Coordinates google = K93Z_Google_Coordinates();
    if (!std::isfinite(baidu.Lat) || !std::isfinite(baidu.Lon) || !std::isfinite(google.Lat) ||
        !std::isfinite(google.Lon))
        finding("a conversion is not finite", fix, fix);
    char line[512];
    std::snprintf(line, sizeof line, "Time: %d:%d:%d \r\n", fix.Time_H, fix.Time_M, fix.Time_S);
    std::snprintf(line, sizeof line, "Latitude and longitude: %lf  %c  %lf  %c\r\n", fix.Lat,
                  fix.Lat_area, fix.Lon, fix.Lon_area);
    std::snprintf(line, sizeof line, "Baudu Coordinates   %lf,%lf    \r\n", baidu.Lat, baidu.Lon);
}

// One read as the program makes it: what the line still holds, then no byte (0xFF).
void read_chunk(const uint8_t *bytes, std::size_t size)
{
    fake::receive(std::string(reinterpret_cast<const char *>(bytes), size));
    unsigned char chunk[chunk_bytes + 1];
    std::memset(chunk, 0xFF, chunk_bytes);
    std::memcpy(chunk, bytes, size);
    chunk[chunk_bytes] = '\0';

    const Expected want = model_read(chunk, GPS);
    const GNRMC got = K93Z_Gat_GNRMC();
    if (!fake::received.empty())
        finding("a read left bytes of its chunk unread", got, want.fix);
    check(got, want);
    report(got);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The echo of every chunk would drown the fuzzer's own output.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
    return 0;
}

// The input is what the line delivers over one or more reads: 799 bytes per read, the last
// read topped up with 0xFF as when the receiver falls silent.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    // The fake board's call counters would overflow over millions of inputs; the stored fix,
    // which is the driver's, carries over.
    fake::reset();
    std::size_t done = 0;
    do {
        const std::size_t take = std::min(chunk_bytes, size - done);
        read_chunk(data + done, take);
        done += take;
    } while (done < size);
    return 0;
}
