// NMEA 0183 framing for the simulated receiver: checksums, framing out, checking in.
#include "nmea.h"

namespace sim {
namespace {

// Builds outgoing sentences and checks incoming ones around one XOR checksum. Digits go out in
// upper case from this table, while hex_value() reads both cases back.
constexpr char hex_digits[] = "0123456789ABCDEF";

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace

std::uint8_t nmea_checksum(std::string_view body)
{
    std::uint8_t sum = 0;
    for (char c : body)
        sum ^= static_cast<std::uint8_t>(c);
    return sum;
}

std::string nmea_frame(std::string_view body)
{
    std::uint8_t sum = nmea_checksum(body);
    std::string out;
    out.reserve(body.size() + 6);
    out += '$';
    out += body;
    out += '*';
    out += hex_digits[sum >> 4];
    out += hex_digits[sum & 0x0F];
    out += "\r\n";
    return out;
}

std::optional<std::string_view> nmea_checked_body(std::string_view line)
{
    // "$*hh" is the shortest shape let through, so `star` below is at least 1 and the body may be
    // empty.
    if (line.size() < 4 || line.front() != '$')
        return std::nullopt;
    // The star is looked for only at its fixed place from the end: in "$PMTK000*32", 11
    // characters, it is at 8 and the body is the 7 from index 1.
    std::size_t star = line.size() - 3;
    if (line[star] != '*')
        return std::nullopt;
    int high = hex_value(line[star + 1]);
    int low = hex_value(line[star + 2]);
    if (high < 0 || low < 0)
        return std::nullopt;
    std::string_view body = line.substr(1, star - 1);
    if (nmea_checksum(body) != high * 16 + low)
        return std::nullopt;
    return body;
}

}  // namespace sim
