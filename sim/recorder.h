// The record of what the receiver was sent: one text line per received line, with times.
#pragma once
#include <string>

#include "line_assembler.h"

namespace sim {

// Each record line: "<first> <last> <bytes>\n", times in seconds of CLOCK_MONOTONIC with
// microseconds (the clock std::chrono::steady_clock reads on Linux, so a test can compare them
// with its own), bytes escaped: \r, \n, \\ and \xHH for anything outside printable ASCII.
//   12.345678 12.345901 $PMTK220,400*2A\r\n
std::string record_line(const ReceivedLine &line);

// Appends record lines to a file, each with one write so a reader never sees half a line.
class Recorder {
public:
    // False with errno set when the file cannot be opened for appending.
    bool open(const std::string &path);
    void write(const ReceivedLine &line);
    ~Recorder();

private:
    int fd_ = -1;
};

}  // namespace sim
