// Helpers for the reader tests: build 799-byte receiver chunks, read them through
// K93Z_Gat_GNRMC on the fake board, and describe a fix readably.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "K93Z.h"
#include "../support/nmea_checksum.h"
#include "fake_platform.h"

namespace chunk {

constexpr std::size_t bytes = 799;  // what one read takes from the line

// "$BODY" -> "$BODY*hh\r\n", with the NMEA checksum of the characters after '$'.
inline std::string sentence(const std::string &body) { return nmea_test::sentence(body.substr(1)); }

// A complete RMC sentence with the given first six fields.
inline std::string rmc(const std::string &time, const std::string &status, const std::string &lat,
                       const std::string &ns, const std::string &lon, const std::string &ew,
                       const std::string &header = "$GNRMC")
{
    return sentence(header + "," + time + "," + status + "," + lat + "," + ns + "," + lon + "," +
                    ew + ",0.02,31.66,280511,,,A");
}

// Satellite lines fill the chunk around the sentences under test, as a receiver's do.
inline const std::string &filler()
{
    static const std::string line =
        sentence("$GPGSV,3,1,11,05,62,296,45,13,29,052,38,15,44,093,41,18,25,300,33");
    return line;
}

// A 799-byte chunk of filler with each text written over it at its offset (cut at the end).
inline std::string build(const std::vector<std::pair<std::size_t, std::string>> &placed)
{
    std::string out;
    while (out.size() < bytes)
        out += filler();
    out.resize(bytes);
    for (const auto &[offset, text] : placed)
        out.replace(offset, std::min(text.size(), bytes - offset), text, 0, bytes - offset);
    return out;
}

struct Read {
    GNRMC fix;
    std::string echo;
};

// Serves bytes on the fake line (the rest of the 799 reads get no byte) and reads one chunk.
inline Read read(const std::string &served)
{
    fake::reset();
    fake::receive(served);
    testing::internal::CaptureStdout();
    const GNRMC fix = K93Z_Gat_GNRMC();
    return {fix, testing::internal::GetCapturedStdout()};
}

// Bytes other than printable ASCII as \xHH, for failure messages.
inline std::string printable(const std::string &s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// Every field, doubles to the last bit, so two fixes compare equal as text only when equal.
inline std::string describe(const GNRMC &f)
{
    char text[160];
    std::snprintf(text, sizeof text,
                  "Lat %.17g Lat_area 0x%02X Lon %.17g Lon_area 0x%02X time %u:%u:%u status %u",
                  f.Lat, f.Lat_area, f.Lon, f.Lon_area, f.Time_H, f.Time_M, f.Time_S, f.Status);
    return text;
}

inline GNRMC fix(double lat, char lat_area, double lon, char lon_area, unsigned h, unsigned m,
                 unsigned s, unsigned status)
{
    GNRMC f{};
    f.Lat = lat;
    f.Lat_area = static_cast<uint8_t>(lat_area);
    f.Lon = lon;
    f.Lon_area = static_cast<uint8_t>(lon_area);
    f.Time_H = static_cast<uint8_t>(h);
    f.Time_M = static_cast<uint8_t>(m);
    f.Time_S = static_cast<uint8_t>(s);
    f.Status = static_cast<uint8_t>(status);
    return f;
}

}  // namespace chunk
