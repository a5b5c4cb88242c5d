// What the serial layer says on stderr about an open port's line: that it is silent, that
// reading it failed (each once a port), and that it brings bytes but no NMEA, with what the
// driver counted on it since the opening; and what the receiver on it says of itself.
#pragma once

#include "receiver_watch.h"

// The port fd starts being read at baud (0: a port the layer did not open, whose rate and
// error counts it does not know): the driver's error counts are taken now where it keeps them.
void line_reports_start(int fd, int baud);

// The port the reports name; each path opened may say once that its line is silent and once
// that reading it failed.
void line_reports_name_port(const char *path);

void report_silence_once();

// A negative fd is a port that did not open, which has had its line already.
void report_read_failure_once(int fd, int err);

// Says that the last blocks of the port fd brought bytes but no sentence start, with the rate
// the port reads at and what the driver counted where it counts.
void report_line_without_nmea(int fd);

// Says the receiver's news (its answers, its fix), in the words the watch gives it.
void report_receiver_news(const ReceiverWatch *watch);
