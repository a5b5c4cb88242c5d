// Descriptors 0 to 2 as a careless caller may leave them: closed.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that a port or a GPIO
// chip opened later never takes one of them and gets what is written to the console. Returns
// 0, or -1 with errno set and one line on stderr (where stderr is open) when /dev/null cannot
// be opened. Opens nothing else.
int open_closed_standard_streams();
