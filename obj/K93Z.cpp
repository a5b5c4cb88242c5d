// Receiver driver: PMTK command framing, the RMC sentence reader and the datum conversions.
#include "K93Z.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "DEV_Config.h"
#include "wiring.h"

GNRMC GPS;
const char Temp[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                       '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

namespace {
constexpr unsigned command_pause_ms = 200;  // lets the receiver act before the next command
}

void K93Z_Send_Command(char *data)
{
    // NMEA checksum: XOR of everything between the leading '$' and the '*'.
    uint8_t Check = static_cast<uint8_t>(data[1]);
    for (uint8_t i = 2; data[i] != '\0'; i++)
        Check = static_cast<uint8_t>(Check ^ static_cast<uint8_t>(data[i]));

    char Check_char[3] = {Temp[(Check >> 4) & 0x0F], Temp[Check & 0x0F], '\0'};

    DEV_Uart_SendString(data);
    DEV_Uart_SendByte('*');
    DEV_Uart_SendString(Check_char);
    DEV_Uart_SendByte('\r');
    DEV_Uart_SendByte('\n');
    delay(command_pause_ms);
}

// RMC reader. A sample of what it looks for, as a receiver sends it:
//
//   $GNRMC,155958.400,A,3958.8620,N,11621.2439,E,0.13,252.27,280524,,,A*78
//
// Fields after the header, counted by commas; only the first six are read:
//   1. UTC time hhmmss.ss      -> Time_H (shifted to UTC+8), Time_M, Time_S
//   2. status, A valid, V none -> Status
//   3. latitude ddmm.mmmm      -> Lat, divided by 100
//   4. N or S                  -> Lat_area
//   5. longitude dddmm.mmmm    -> Lon, divided by 100
//   6. E or W                  -> Lon_area
//   7-12. speed, course, date, magnetic variation and its side, mode: not read
// Nothing is validated and the checksum is not checked: any byte in a number counts as the
// digit (byte - '0'), so garbage gives a garbage fix, never a fault.

namespace {
// One receive: 799 bytes from the line and the NUL stored after them, so the chunk is a string.
constexpr uint16_t chunk_size = 800;
// The last position a header is looked for: a sentence there still has 71 characters in the
// chunk, room for its first six fields at their usual widths.
constexpr uint16_t last_header_start = 728;
constexpr uint16_t header_length = 6;    // "$GNRMC"
constexpr uint16_t rmc_fields = 12;      // commas walked at most; only fields 1 to 6 are read
constexpr uint8_t utc_offset_hours = 8;  // the console shows China Standard Time, UTC+8

unsigned char buff_t[chunk_size];

// A sentence ends at its checksum, its line end, the start of the next sentence or a NUL,
// so a sentence cut short never takes its missing fields from whatever follows it.
bool ends_sentence(unsigned char c)
{
    return c == '\0' || c == '*' || c == '$' || c == '!' || c == '\r' || c == '\n';
}

bool ends_field(unsigned char c) { return c == ',' || ends_sentence(c); }

// Only the GN (combined) and GP (GPS) talkers.
bool is_rmc_header(const unsigned char *p)
{
    return p[0] == '$' && p[1] == 'G' && (p[2] == 'N' || p[2] == 'P') && p[3] == 'R' &&
           p[4] == 'M' && p[5] == 'C';
}

// The first RMC header starting at or before last_header_start and lying wholly before the
// first NUL at index 5 or later; nullptr when there is none. Reads stay below index 734.
const unsigned char *find_rmc(const unsigned char *chunk)
{
    for (uint16_t add = 0; add <= last_header_start; add++) {
        if (is_rmc_header(chunk + add))
            return chunk + add;
        if (chunk[add + 5] == '\0')
            return nullptr;
    }
    return nullptr;
}

// hhmmss up to the '.'; the fraction of a second is dropped. The hour is shifted with one
// subtraction and no further reduction, so a nonsense hour stays visible (40 shows as 24).
void parse_time(const unsigned char *field, GNRMC &fix)
{
    uint32_t Time = 0;
    for (const unsigned char *c = field; *c != '.' && !ends_field(*c); c++)
        Time = Time * 10u + (uint32_t{*c} - uint32_t{'0'});

    uint8_t hour = static_cast<uint8_t>(static_cast<uint8_t>(Time / 10000u) + utc_offset_hours);
    if (hour > 23)
        hour = static_cast<uint8_t>(hour - 24);
    fix.Time_H = hour;
    fix.Time_M = static_cast<uint8_t>((Time / 100u) % 100u);
    fix.Time_S = static_cast<uint8_t>(Time % 100u);
}

// ddmm.mmmm (dddmm.mmmm) to the hundredths form dd.mmmmmm: the digits without the '.' over
// 10 to the power (length - index of the '.' + 1), that is (decimals + 2). 64 bits hold the
// 12 digits high-precision receivers send; the divisor is a double, so any length is defined.
// The last '.' counts if there are several. A field without '.' (cut short, or malformed)
// counts as if the '.' followed its last character, so it is divided by 100; an empty field
// gives 0.0.
double parse_coordinate(const unsigned char *field)
{
    uint64_t digits = 0;
    uint16_t n = 0;
    uint16_t y = 0;
    bool has_point = false;
    for (; !ends_field(field[n]); n++) {
        if (field[n] == '.') {
            y = n;
            has_point = true;
        } else {
            digits = digits * 10u + (uint64_t{field[n]} - uint64_t{'0'});
        }
    }
    const uint16_t exponent = has_point ? static_cast<uint16_t>(n - y + 1) : 2;
    double times = 1.0;
    for (uint16_t k = 0; k < exponent; k++)
        times *= 10.0;
    return static_cast<double>(digits) / times;
}

// Walks the sentence comma by comma and stores each field it reaches; fields beyond the
// sentence's end keep what the fix held. Stops at the sentence's end, which the chunk's
// final NUL guarantees.
void parse_rmc(const unsigned char *sentence, GNRMC &fix)
{
    uint16_t x = 0;
    for (uint16_t z = header_length; x < rmc_fields && !ends_sentence(sentence[z]); z++) {
        if (sentence[z] != ',')
            continue;
        x++;
        // An area letter is whatever follows its comma: ',' for an empty field.
        const unsigned char *field = sentence + z + 1;
        switch (x) {
        case 1: parse_time(field, fix); break;
        case 2: fix.Status = field[0] == 'A' ? 1 : 0; break;
        case 3: fix.Lat = parse_coordinate(field); break;
        case 4: fix.Lat_area = field[0]; break;
        case 5: fix.Lon = parse_coordinate(field); break;
        case 6: fix.Lon_area = field[0]; break;
        default: break;
        }
    }
}
}  // namespace

GNRMC K93Z_Gat_GNRMC(void)
{
    GPS.Status = 0;
    GPS.Time_H = 0;
    GPS.Time_M = 0;
    GPS.Time_S = 0;

    DEV_Uart_ReceiveString(reinterpret_cast<char *>(buff_t), chunk_size);
    // The echo and its CR LF in one write, whatever the C library makes of a long printf on the
    // unbuffered console (glibc 2.37 and later write it 128 bytes at a time): a stop between
    // two pieces would leave half a line before the stop line.
    // Char to char, so that the copy is one memmove (unsigned char to char goes byte by byte).
    const char *text = reinterpret_cast<const char *>(buff_t);
    char echo[chunk_size + 2];
    const size_t len = strnlen(text, chunk_size);
    std::copy_n(text, len, echo);
    echo[len] = '\r';
    echo[len + 1] = '\n';
    (void)std::fwrite(echo, 1, len + 2, stdout);  // a console gone is found by the report's lines

    if (const unsigned char *sentence = find_rmc(buff_t))
        parse_rmc(sentence, GPS);
    return GPS;
}

// Datum conversions: WGS-84 to GCJ-02, and on to BD-09. Pure double arithmetic, evaluated in
// the written order (the build forbids fused multiply-add), so results are reproducible.

namespace {
constexpr double pi = 3.141592653589793;
constexpr double a = 6378245.0;              // Krasovsky 1940 semi-major axis, metres
constexpr double ee = 0.006693421622965943;  // its first eccentricity squared
constexpr double x_pi = pi * 3000.0 / 180.0;  // angular factor of the BD-09 shift
static_assert(x_pi == 52.35987755982988);
// The GCJ-02 shift is a polynomial in the offsets from this point (longitude, latitude).
constexpr double reference_lon = 105.0;
constexpr double reference_lat = 35.0;

// Truncation toward zero to signed 32 bits, saturating at the ends; NaN gives 0. Defined for
// every double, unlike a bare cast.
int32_t trunc32(double v)
{
    if (std::isnan(v))
        return 0;
    if (v <= static_cast<double>(INT32_MIN))
        return INT32_MIN;
    if (v >= static_cast<double>(INT32_MAX))
        return INT32_MAX;
    return static_cast<int32_t>(v);
}

// The square-root terms take the truncated magnitude: sqrt(7.0) for x = -7.9, not sqrt(7.9).
double sqrt_trunc_abs(double x) { return std::sqrt(std::fabs(static_cast<double>(trunc32(x)))); }

double transformLat(double x, double y)
{
    double ret = -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * sqrt_trunc_abs(x);
    ret += (20.0 * std::sin(6.0 * x * pi) + 20.0 * std::sin(2.0 * x * pi)) * 2.0 / 3.0;
    ret += (20.0 * std::sin(y * pi) + 40.0 * std::sin(y / 3.0 * pi)) * 2.0 / 3.0;
    ret += (160.0 * std::sin(y / 12.0 * pi) + 320.0 * std::sin(y * pi / 30.0)) * 2.0 / 3.0;
    return ret;
}

double transformLon(double x, double y)
{
    double ret = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * sqrt_trunc_abs(x);
    ret += (20.0 * std::sin(6.0 * x * pi) + 20.0 * std::sin(2.0 * x * pi)) * 2.0 / 3.0;
    ret += (20.0 * std::sin(x * pi) + 40.0 * std::sin(x / 3.0 * pi)) * 2.0 / 3.0;
    ret += (150.0 * std::sin(x / 12.0 * pi) + 300.0 * std::sin(x / 30.0 * pi)) * 2.0 / 3.0;
    return ret;
}

// WGS-84 to GCJ-02. Every point is shifted, also outside China.
Coordinates transform(Coordinates gps)
{
    double dLat = transformLat(gps.Lon - reference_lon, gps.Lat - reference_lat);
    double dLon = transformLon(gps.Lon - reference_lon, gps.Lat - reference_lat);
    double radLat = gps.Lat / 180.0 * pi;
    double magic = std::sin(radLat);
    magic = 1 - ee * magic * magic;
    double sqrtMagic = std::sqrt(magic);
    dLat = (dLat * 180.0) / ((a * (1 - ee)) / (magic * sqrtMagic) * pi);
    dLon = (dLon * 180.0) / (a / sqrtMagic * std::cos(radLat) * pi);
    Coordinates gcj;
    gcj.Lat = gps.Lat + dLat;
    gcj.Lon = gps.Lon + dLon;
    return gcj;
}

// GCJ-02 to BD-09.
Coordinates bd_encrypt(Coordinates gg)
{
    double x = gg.Lon;
    double y = gg.Lat;
    double z = std::sqrt(x * x + y * y) + 0.00002 * std::sin(y * x_pi);
    double theta = std::atan2(y, x) + 0.000003 * std::cos(x * x_pi);
    Coordinates bd;
    bd.Lon = z * std::cos(theta) + 0.0065;
    bd.Lat = z * std::sin(theta) + 0.006;
    return bd;
}

// Hundredths form dd.mmmmmm to decimal degrees. Hemisphere letters are not applied.
double to_degrees(double v)
{
    double t = static_cast<double>(trunc32(v));
    return t + ((v - t) * 100.0) / 60.0;
}

// The stored fix on WGS-84, in decimal degrees.
Coordinates stored_fix_degrees()
{
    Coordinates wgs;
    wgs.Lat = to_degrees(GPS.Lat);
    wgs.Lon = to_degrees(GPS.Lon);
    return wgs;
}
}  // namespace

Coordinates K93Z_Baidu_Coordinates(void) { return bd_encrypt(transform(stored_fix_degrees())); }

Coordinates K93Z_Google_Coordinates(void) { return transform(stored_fix_degrees()); }
