// Writes a receiver's typical NMEA output for the benchmarks: one epoch a second of GLL, RMC,
// VTG, GGA, GSA, three GSV and ZDA sentences with checksums, for a fix moving through Shenzhen.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr double start_lat = 22.543100;  // degrees north
constexpr double start_lon = 114.057900;  // degrees east
constexpr double step_deg = 0.00002;     // about 2 m per epoch
constexpr int start_second = 2 * 3600 + 3 * 60 + 4;  // 02:03:04 UTC

std::string format(const char *fmt, ...)
{
    char buf[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

// "$" + body + "*hh\r\n", hh being the XOR of the body's characters.
void sentence(const std::string &body)
{
    unsigned sum = 0;
    for (unsigned char c : body)
        sum ^= c;
    printf("$%s*%02X\r\n", body.c_str(), sum);
}

// ddmm.mmmm (or dddmm.mmmm) from decimal degrees.
std::string nmea_angle(double deg, int degree_digits)
{
    int whole = static_cast<int>(deg);
    double minutes = (deg - whole) * 60.0;
    return format("%0*d%07.4f", degree_digits, whole, minutes);
}

void epoch(int n)
{
    int s = (start_second + n) % 86400;
    std::string hms = format("%02d%02d%02d.000", s / 3600, s / 60 % 60, s % 60);
    std::string lat = nmea_angle(start_lat + n * step_deg, 2);
    std::string lon = nmea_angle(start_lon + n * step_deg, 3);
    double speed_kn = 3.9 + 0.1 * std::sin(n * 0.1);
    sentence(format("GNGLL,%s,N,%s,E,%s,A,A", lat.c_str(), lon.c_str(), hms.c_str()));
    sentence(format("GNRMC,%s,A,%s,N,%s,E,%.2f,45.00,150624,,,A", hms.c_str(), lat.c_str(),
                    lon.c_str(), speed_kn));
    sentence(format("GNVTG,45.00,T,,M,%.2f,N,%.2f,K,A", speed_kn, speed_kn * 1.852));
    sentence(format("GNGGA,%s,%s,N,%s,E,1,09,0.92,35.2,M,-2.3,M,,", hms.c_str(), lat.c_str(),
                    lon.c_str()));
    sentence("GNGSA,A,3,02,05,12,13,15,18,20,25,29,,,,1.51,0.92,1.20");
    sentence("GPGSV,3,1,11,02,65,032,38,05,42,270,33,12,20,045,29,13,58,150,40");
    sentence("GPGSV,3,2,11,15,31,311,35,18,12,210,24,20,40,090,36,25,75,300,41");
    sentence("GPGSV,3,3,11,29,05,120,18,31,15,330,22,32,09,060,");
    sentence(format("GNZDA,%s,15,06,2024,00,00", hms.c_str()));
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: nmea-stream EPOCHS > FILE\n");
        return 2;
    }
    int epochs = atoi(argv[1]);
    for (int n = 0; n < epochs; n++)
        epoch(n);
    return 0;
}
