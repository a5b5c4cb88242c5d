// 799-byte chunks of receiver output such as one pass reads, for the benchmarks.
#include "typical_chunks.h"

#include <cstdio>
#include <initializer_list>

namespace {

constexpr size_t chunk_bytes = 799;

// "$" + body + "*hh\r\n", hh being the XOR of the body's characters.
std::string framed(const std::string &body)
{
    unsigned sum = 0;
    for (unsigned char c : body)
        sum ^= c;
    char tail[8];
    snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

const std::string rmc = framed("GNRMC,020304.000,A,2232.5860,N,11403.4740,E,3.90,45.00,150624,,,A");

std::string framed_all(std::initializer_list<const char *> bodies)
{
    std::string out;
    for (const char *body : bodies)
        out += framed(body);
    return out;
}

// The rest of an epoch, in the order a receiver sends it after RMC.
const std::string others = framed_all({
    "GNVTG,45.00,T,,M,3.90,N,7.22,K,A",
    "GNGGA,020304.000,2232.5860,N,11403.4740,E,1,09,0.92,35.2,M,-2.3,M,,",
    "GNGSA,A,3,02,05,12,13,15,18,20,25,29,,,,1.51,0.92,1.20",
    "GPGSV,3,1,11,02,65,032,38,05,42,270,33,12,20,045,29,13,58,150,40",
    "GPGSV,3,2,11,15,31,311,35,18,12,210,24,20,40,090,36,25,75,300,41",
    "GPGSV,3,3,11,29,05,120,18,31,15,330,22,32,09,060,",
    "GNZDA,020304.000,15,06,2024,00,00",
    "GNGLL,2232.5860,N,11403.4740,E,020304.000,A,A",
});

// n bytes of the other sentences, starting at their first byte and repeating as needed.
std::string others_for(size_t n)
{
    std::string out;
    while (out.size() < n)
        out += others;
    out.resize(n);
    return out;
}

}  // namespace

std::string chunk_with_rmc_at(size_t offset)
{
    std::string chunk = others_for(offset) + rmc;
    chunk += others_for(chunk_bytes > chunk.size() ? chunk_bytes - chunk.size() : 0);
    chunk.resize(chunk_bytes);
    return chunk;
}

std::string chunk_without_rmc() { return others_for(chunk_bytes); }
