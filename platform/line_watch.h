// Whether a serial line brings NMEA at all: a watch over its blocks of bytes (as serialExpect
// announces them) that says when a person should be told the line holds none, and the words
// for it. No I/O: the serial layer feeds it and writes the line.
#pragma once

#include <cstddef>

// Blocks in a row that brought bytes but no sentence start before the line is called a
// line without NMEA: a receiver sends one every few dozen bytes.
inline constexpr int blocks_without_nmea = 3;

struct LineWatch {
    int matched = 0;       // bytes of a sentence start seen so far: '$' and what followed it
    bool proprietary = false;  // the start is "$P", whose maker's code is three letters
    bool start_in_block = false;
    bool bytes_in_block = false;
    int blocks_without = 0;
    bool said = false;     // told once; again only after sentences came in between
};

// A new block begins; bytes before it that did not end a start stay counted towards one.
void watch_block_begin(LineWatch *watch);

// A byte that came.
void watch_byte(LineWatch *watch, unsigned char byte);

// A byte that did not come (a time-out or a failed read): no byte, and a start cut off.
void watch_missing_byte(LineWatch *watch);

// The block's last byte was handed out. True when the line is to be reported now: the
// third block in a row with bytes but no sentence start, and not said since sentences came.
bool watch_block_end(LineWatch *watch);

// What the driver counted on the line since the port was opened (TIOCGICOUNT).
struct LineErrors {
    unsigned long frame = 0;
    unsigned long overrun = 0;
    unsigned long parity = 0;
    unsigned long brk = 0;
};

// The detail of the report: the rate the port reads at and, when `counted` is not null, the
// driver's error counts with what each points at. Cut to cap like text_append.
void describe_line_without_nmea(char *buf, size_t cap, int baud, const LineErrors *counted);
