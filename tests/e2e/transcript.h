// Receiver output to feed the program, and the reading of what the program printed from it:
// start-up lines, then passes, each line whole.
#pragma once

#include <cstddef>
#include <string>

namespace e2e {

inline constexpr std::size_t chunk_bytes = 799;  // one read of the program

extern const std::string started_out;  // the five start-up lines
extern const std::string stop_line;
extern const std::string pins_released;

// A receiver's epochs (RMC, VTG, GGA, GSA, three GSV), one second apart from `first_second`
// on, with correct checksums and no NUL, cut to `bytes`.
std::string nmea_stream(std::size_t bytes, unsigned first_second = 0);

// Where the printing stood when a transcript ends.
enum class Ended {
    in_start_up,         // within the start-up lines
    after_start_up,      // all five, no pass yet
    between_passes,      // after a pass's last line
    inside_pass,         // after the echo or a report line, before the pass's last line
};

struct Transcript {
    std::string problem;  // empty when the text is whole lines in the program's order
    Ended ended = Ended::in_start_up;
    std::size_t passes = 0;  // complete ones
};

// Reads what the program printed before the stop line, given every byte the line delivered
// (without NUL): the start-up lines, at least the first two, then per pass the 799 bytes
// read echoed with CR LF, an empty line and the three report lines.
Transcript read_transcript(const std::string &printed, const std::string &fed);

}  // namespace e2e
