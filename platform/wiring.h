// The project's own wiringPi-compatible calls: the only door from the program to hardware.
// One implementation per board (platform/pi, platform/sim); serial and delay are shared.
#pragma once

// Pin modes and levels, with wiringPi's values.
constexpr int INPUT = 0;
constexpr int OUTPUT = 1;
constexpr int LOW = 0;
constexpr int HIGH = 1;

// Brings up GPIO with Broadcom (BCM) numbering. Returns 0, or -1 with errno set and one
// line on stderr saying what failed and the usual cause.
int wiringPiSetupGpio();

// Sets a BCM pin to INPUT or OUTPUT; any other mode does nothing. Returns 0 when the pin
// is now held in that mode (or the mode was neither), -1 with one line on stderr when not.
// Async-signal-safe for a pin an earlier pinMode took (returned 0 for): system calls only.
int pinMode(int pin, int mode);

// Drives an OUTPUT pin to LOW or HIGH (any non-zero value). Ignored for other pins.
void digitalWrite(int pin, int value);

// Sleeps for ms milliseconds, resuming after interruptions until the time has passed.
void delay(unsigned int ms);

// Opens a serial device raw, 8N1, no flow control, at baud, and claims it: until it is
// closed, another serialOpen of it (in any process, root's too) fails with EBUSY, and on a
// UART (not a pseudo-terminal) so does any other open of it by a user without CAP_SYS_ADMIN.
// The claim ends with the process, however it ends. Returns a handle >= 0, or -1
// with errno set (EINVAL for an unsupported baud rate, EBUSY for a claimed port) and one
// line on stderr.
int serialOpen(const char *device, int baud);

// Gives up the claim and closes a handle; a negative one is ignored. Async-signal-safe.
void serialClose(int fd);

// Drops pending input and output, the layer's own buffered bytes too. Async-signal-safe.
void serialFlush(int fd);

// Writes one byte, waiting while the line is busy.
void serialPutchar(int fd, unsigned char c);

// Returns the next received byte (0..255), or -1 after 10 s without one or on an error; an
// error too returns only after the 10 s, so a dead line never makes the caller spin. The
// first silence and the first error of each open port get one line on stderr.
int serialGetchar(int fd);

// The project's own addition, not a wiringPi call: says that the next count serialGetchar
// calls on fd read one block. While the line brings bytes no faster than the rate the port
// was opened at, the layer then sleeps through the line time of most of the block instead of
// waking for every burst, and waits for the last bytes with an ordinary read, so the last
// byte is still handed out as soon as it is in. serialGetchar keeps every promise above: the
// 10 s count from the call, sleep included. count 0 (or a call never made) reads as before.
void serialExpect(int fd, int count);
