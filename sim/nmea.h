// NMEA 0183 framing for the simulated receiver: checksums, framing out, checking in.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

// XOR of every byte of `body`, the text between '$' and '*'.
std::uint8_t nmea_checksum(std::string_view body);

// "$" + body + "*HH\r\n", with upper-case hex digits.
std::string nmea_frame(std::string_view body);

// For a received line "$body*hh" (line end already removed): the body, when the line has that
// shape and its checksum is right (either case of hex digits); nullopt otherwise.
std::optional<std::string_view> nmea_checked_body(std::string_view line);

}  // namespace sim
