// Descriptors 0 to 2 as a careless caller may leave them: closed, or on the port itself.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that a port or a GPIO
// chip opened later never takes one of them and gets what is written to the console. Returns
// 0, or -1 with errno set and one line on stderr (where stderr is open) when /dev/null cannot
// be opened. Opens nothing else.
int open_closed_standard_streams();

// Refuses a start with descriptor 0, 1 or 2 on the receiver's port itself (`gnss-console >
// /dev/ttyAMA0`), which would send the console down the line to the receiver: compares their
// devices with the device at the path the board opens for device. Returns 0 when none is on
// it (also when there is no port to compare with: its opening says why), else -1 with one
// line on stderr, unless stderr is the port. Opens nothing, writes nothing else.
int refuse_port_as_standard_stream(const char *device);
