// The NMEA checksum as the tests work it out, apart from the program's and the simulator's code.
#pragma once
#include <cstdio>
#include <string>

namespace nmea_test {

// Two upper-case hex digits: the XOR of every byte of body, the text between '$' and '*'.
inline std::string checksum_hex(const std::string &body)
{
    unsigned sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", sum);
    return digits;
}

// "$" + body + "*HH\r\n".
inline std::string sentence(const std::string &body)
{
    return "$" + body + "*" + checksum_hex(body) + "\r\n";
}

}  // namespace nmea_test
