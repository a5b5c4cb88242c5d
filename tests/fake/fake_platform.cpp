// A fake board for unit tests: records every wiringPi-style call and serves scripted input.
#include "fake_platform.h"

#include "wiring.h"

namespace fake {

std::vector<Event> events;
int setup_result = 0;
std::deque<int> open_results;
std::deque<int> received;
int getchar_calls = 0;

namespace {
constexpr int default_handle = 3;
}

void reset()
{
    events.clear();
    setup_result = 0;
    open_results.clear();
    received.clear();
    getchar_calls = 0;
}

void receive(const std::string &bytes)
{
    for (unsigned char c : bytes)
        received.push_back(c);
}

std::string sent()
{
    std::string out;
    for (const Event &e : events)
        if (e.call == Call::Putchar)
            out += static_cast<char>(e.a);
    return out;
}

std::vector<Event> only(Call call)
{
    std::vector<Event> out;
    for (const Event &e : events)
        if (e.call == call)
            out.push_back(e);
    return out;
}

}  // namespace fake

using fake::Call;
using fake::events;

int wiringPiSetupGpio()
{
    events.push_back({Call::Setup});
    return fake::setup_result;
}

void pinMode(int pin, int mode) { events.push_back({Call::PinMode, pin, mode}); }

void digitalWrite(int pin, int value) { events.push_back({Call::DigitalWrite, pin, value}); }

void delay(unsigned int ms) { events.push_back({Call::Delay, static_cast<int>(ms)}); }

int serialOpen(const char *device, int baud)
{
    int handle = fake::default_handle;
    if (!fake::open_results.empty()) {
        handle = fake::open_results.front();
        fake::open_results.pop_front();
    }
    events.push_back({Call::Open, handle, baud, device});
    return handle;
}

void serialClose(int fd) { events.push_back({Call::Close, fd}); }

void serialFlush(int fd) { events.push_back({Call::Flush, fd}); }

void serialPutchar(int fd, unsigned char c)
{
    (void)fd;
    events.push_back({Call::Putchar, c});
}

int serialGetchar(int fd)
{
    (void)fd;
    fake::getchar_calls++;
    int value = -1;
    if (!fake::received.empty()) {
        value = fake::received.front();
        fake::received.pop_front();
    }
    return value;
}
