// Receiver output to feed the program, and the reading of what the program printed from it.
#include "transcript.h"
#include "../support/nmea_checksum.h"

#include <cstdio>
#include <vector>

namespace e2e {

// Produces receiver text of a chosen length and checks a print against it, strictly from left to
// right. read_transcript moves one offset through the print: first over the start-up lines below,
// then pass after pass, matching each echo with the fed chunk of the same index. The first
// mismatch fills problem and ends the reading. A print that merely stops at a line boundary, once
// two start-up lines are out, is accepted, and ended tells where it stopped.
const std::string started_out =
    "set wiringPi lib success  !!! \r\n"
    "set uart success  !!! \r\n"
    "set uart success  !!! \r\n"
    "set uart success  !!! \r\n"
    "Set the output data interval to 400ms\r\n";
const std::string stop_line = "\r\nHandler:Program stop\r\n";
const std::string pins_released = "4 input -\n17 input -\n";

namespace {

// The body needs at least its '$', since substr(1) throws on an empty string.
std::string framed(const std::string &body) { return nmea_test::sentence(body.substr(1)); }

std::string epoch(unsigned second)
{
    char time[16];
    // Hours wrap after a day: 3661 gives 010101.000 and 86400 gives 000000.000 again, while the
    // date in RMC stays fixed.
    std::snprintf(time, sizeof time, "%02u%02u%02u.000", second / 3600 % 24, second / 60 % 60,
                  second % 60);
    const std::string t = time;
    return framed("$GNRMC," + t + ",A,3113.8240,N,12128.4220,E,5.67,268.48,010125,,,A") +
           framed("$GNVTG,268.48,T,,M,5.67,N,10.49,K,A") +
           framed("$GNGGA," + t + ",3113.8240,N,12128.4220,E,1,09,1.24,12.0,M,7.0,M,,") +
           framed("$GNGSA,A,3,29,30,07,12,06,01,31,13,04,,,,1.99,1.24,1.62") +
           framed("$GPGSV,3,1,11,29,23,319,41,30,60,356,41,07,59,281,38,12,80,248,37") +
           framed("$GPGSV,3,2,11,06,52,201,36,01,78,194,34,31,21,352,30,13,07,082,28") +
           framed("$GPGSV,3,3,11,04,32,190,27,26,85,039,25,03,24,084,21");
}

// A report line: its fixed start, then anything up to its CR LF.
struct Line {
    const char *start;
    const char *name;
};
const Line report_lines[] = {
    {"\r\n", "empty line"},
    {"Time: ", "time line"},
    {"Latitude and longitude: ", "position line"},
    {"Baudu Coordinates   ", "Baidu line"},
};

// The start-up lines one by one, each with its CR LF.
std::vector<std::string> start_up_lines()
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < started_out.size();) {
        // Every start-up line must end in LF: without one, npos + 1 is 0 and the loop would start
        // over forever.
        std::size_t end = started_out.find('\n', at) + 1;
        lines.push_back(started_out.substr(at, end - at));
        at = end;
    }
    return lines;
}

}  // namespace

std::string nmea_stream(std::size_t bytes, unsigned first_second)
{
    std::string out;
    for (unsigned second = first_second; out.size() < bytes; second++)
        out += epoch(second);
    out.resize(bytes);
    return out;
}

Transcript read_transcript(const std::string &printed, const std::string &fed)
{
    Transcript t;
    std::size_t at = 0;
    std::size_t lines = 0;
    for (const std::string &line : start_up_lines()) {
        if (at == printed.size())
            break;
        // compare shortens its range at the end of the print, so a line cut halfway counts as a
        // mismatch.
        if (printed.compare(at, line.size(), line) != 0) {
            t.problem = "start-up line " + std::to_string(lines + 1) + " is not whole";
            return t;
        }
        at += line.size();
        lines++;
    }
    if (lines < 2) {
        t.problem = "the stop came before the device start-up lines";
        return t;
    }
    if (lines < 5)
        return t;
    t.ended = Ended::after_start_up;

    while (at < printed.size()) {
        const std::string where = "pass " + std::to_string(t.passes + 1) + ": ";
        // passes counts finished passes, so it is also the index of the current chunk: in pass 3
        // it is 2, and the chunk starts at byte 1598.
        const std::size_t read_at = t.passes * chunk_bytes;
        if (read_at + chunk_bytes > fed.size()) {
            t.problem = where + "more passes than chunks fed";
            return t;
        }
        if (printed.compare(at, chunk_bytes, fed, read_at, chunk_bytes) != 0 ||
            printed.compare(at + chunk_bytes, 2, "\r\n") != 0) {
            t.problem = where + "the echo is not the chunk read, whole, with CR LF";
            return t;
        }
        at += chunk_bytes + 2;
        t.ended = Ended::inside_pass;
        for (const Line &line : report_lines) {
            if (at == printed.size())
                return t;
            const std::size_t end = printed.find("\r\n", at);
            // The search for a bare LF rejects a line broken before its CR LF. For the empty line
            // the start is the CR LF itself, so nothing may precede it.
            if (printed.compare(at, std::string(line.start).size(), line.start) != 0 ||
                end == std::string::npos || printed.find('\n', at) != end + 1) {
                t.problem = where + "the " + line.name + " is not whole";
                return t;
            }
            at = end + 2;
        }
        t.passes++;
        t.ended = Ended::between_passes;
    }
    return t;
}

}  // namespace e2e
