// A fake board for unit tests: records every wiringPi-style call and serves scripted input.
#pragma once
#include <deque>
#include <ostream>
#include <string>
#include <vector>

namespace fake {

enum class Call { Setup, PinMode, DigitalWrite, Delay, Open, Close, Flush, Putchar, Report, Expect };

struct Event {
    Call call;
    int a = 0;         // pin, handle, milliseconds, byte or error number, as the call has it
    int b = 0;         // mode, level, baud or count
    std::string path = {};  // for Open; what failed, for Report
    bool operator==(const Event &) const = default;
};

// Readable failure messages: "Open(3, 9600, /dev/ttyAMA0)".
void PrintTo(const Event &event, std::ostream *out);

// Everything the code under test did, in order.
extern std::vector<Event> events;

// Result of the next wiringPiSetupGpio (0 or -1).
extern int setup_result;
// Results of the following serialOpen calls, in order; once empty, opens return 3. A
// negative one sets errno to ENOENT.
extern std::deque<int> open_results;
// Pins whose pinMode fails (returns -1), as when a driver holds the line.
extern std::vector<int> refused_pins;
// serialGetchar calls since reset(); they are counted, not listed (a chunk is 799 of them).
extern int getchar_calls;
// What serialGetchar returns, in order (a byte, or -1); once empty it returns -1.
extern std::deque<int> received;

// Called after every recorded event, when set: a test that runs the code in a child process
// passes the events on from here, and may raise a signal at a chosen moment.
extern void (*on_event)(const Event &);

// Called by serialGetchar when the scripted input has run out, when set, before it gives -1:
// the moment a program would sit waiting for the receiver.
extern void (*on_input_exhausted)();

// Forgets all of the above.
void reset();

// Queues the bytes of a string as received input.
void receive(const std::string &bytes);

// The bytes handed to serialPutchar, in order.
std::string sent();

// Events of one kind only, in order.
std::vector<Event> only(Call call);

}  // namespace fake
