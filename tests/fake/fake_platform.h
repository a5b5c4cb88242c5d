// A fake board for unit tests: records every wiringPi-style call and serves scripted input.
#pragma once
#include <deque>
#include <string>
#include <vector>

namespace fake {

enum class Call { Setup, PinMode, DigitalWrite, Delay, Open, Close, Flush, Putchar };

struct Event {
    Call call;
    int a = 0;         // pin, handle, milliseconds or byte, as the call has it
    int b = 0;         // mode, level or baud
    std::string path;  // for Open
    bool operator==(const Event &) const = default;
};

// Everything the code under test did, in order.
extern std::vector<Event> events;

// Result of the next wiringPiSetupGpio (0 or -1).
extern int setup_result;
// Results of the following serialOpen calls, in order; once empty, opens return 3.
extern std::deque<int> open_results;
// serialGetchar calls since reset(); they are counted, not listed (a chunk is 799 of them).
extern int getchar_calls;
// What serialGetchar returns, in order (a byte, or -1); once empty it returns -1.
extern std::deque<int> received;

// Forgets all of the above.
void reset();

// Queues the bytes of a string as received input.
void receive(const std::string &bytes);

// The bytes handed to serialPutchar, in order.
std::string sent();

// Events of one kind only, in order.
std::vector<Event> only(Call call);

}  // namespace fake
