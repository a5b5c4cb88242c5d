// What the serial port's code and the serial reads share: the silence a read waits out, and
// the reads' state for the port just opened or closed.
#pragma once

// A byte, or -1 after this long without one: VTIME counts tenths of a second. The port is
// non-blocking, so the serial reads wait with ppoll for as long; VTIME holds the same for a
// blocking read of the port.
inline constexpr int silence_timeout_ds = 100;

// The port fd was just opened at baud, its queues flushed: reads start on it with an empty
// buffer, and the line's clock and its reports start now.
void serial_read_start(int fd, int baud);

// Drops the bytes buffered from fd, if it is the port being read. Async-signal-safe.
void serial_read_forget(int fd);

// A byte written to the port fd: the commands the receiver was sent, whose answers are watched.
void serial_read_sent(int fd, unsigned char byte);
