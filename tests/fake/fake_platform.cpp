// A fake board for unit tests: records every wiringPi-style call and serves scripted input.
#include "fake_platform.h"

#include <algorithm>
#include <cerrno>

#include "board.h"
#include "report.h"
#include "wiring.h"

namespace fake {

std::vector<Event> events;
int setup_result = 0;
std::deque<int> open_results;
std::vector<int> refused_pins;
std::deque<int> received;
int getchar_calls = 0;
void (*on_event)(const Event &) = nullptr;
void (*on_input_exhausted)() = nullptr;

namespace {
constexpr int default_handle = 3;
}

void PrintTo(const Event &event, std::ostream *out)
{
    // Indexed by the enum's value, so the order must match Call: Putchar is 7 and prints names[7].
    static const char *const names[] = {"Setup", "PinMode", "DigitalWrite", "Delay", "Open",
                                        "Close", "Flush",   "Putchar",      "Report", "Expect"};
    *out << names[static_cast<int>(event.call)] << '(' << event.a << ", " << event.b;
    if (!event.path.empty())
        *out << ", " << event.path;
    *out << ')';
}

// Hooks are dropped too, so set them, and any scripted input, after this call.
void reset()
{
    events.clear();
    setup_result = 0;
    open_results.clear();
    refused_pins.clear();
    received.clear();
    getchar_calls = 0;
    on_event = nullptr;
    on_input_exhausted = nullptr;
}

void receive(const std::string &bytes)
{
    // Going through unsigned char keeps byte 0xFF as 255; a signed char would queue -1, which
    // reads as no byte.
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

namespace {
// The hook gets its own copy: it may raise a signal whose handler records more events.
void record(const fake::Event &event)
{
    // Stored before the hook runs, so events recorded from inside the hook land after this one.
    fake::events.push_back(event);
    if (fake::on_event)
        fake::on_event(event);
}
}  // namespace

int wiringPiSetupGpio()
{
    record({Call::Setup});
    return fake::setup_result;
}

int pinMode(int pin, int mode)
{
    // A refused pin is recorded as well, before the result is known to the caller.
    record({Call::PinMode, pin, mode});
    bool refused = std::find(fake::refused_pins.begin(), fake::refused_pins.end(), pin) !=
                   fake::refused_pins.end();
    return refused ? -1 : 0;
}

void digitalWrite(int pin, int value) { record({Call::DigitalWrite, pin, value}); }

void delay(unsigned int ms) { record({Call::Delay, static_cast<int>(ms)}); }

int serialOpen(const char *device, int baud)
{
    int handle = fake::default_handle;
    if (!fake::open_results.empty()) {
        handle = fake::open_results.front();
        fake::open_results.pop_front();
    }
    // With open_results {-1, 5}, three opens record and return -1, 5 and 3. errno is set after the
    // hook has run, so the hook cannot overwrite it.
    record({Call::Open, handle, baud, device});
    if (handle < 0)
        errno = ENOENT;  // a port that is not there
    return handle;
}

void serialClose(int fd) { record({Call::Close, fd}); }

void serialFlush(int fd) { record({Call::Flush, fd}); }

void serialPutchar(int fd, unsigned char c)
{
    (void)fd;
    record({Call::Putchar, c});
}

void serialExpect(int fd, int count) { record({Call::Expect, fd, count}); }

int serialGetchar(int fd)
{
    (void)fd;
    fake::getchar_calls++;
    int value = -1;
    // A scripted -1 is taken here like a byte and does not trigger the exhausted hook.
    if (!fake::received.empty()) {
        value = fake::received.front();
        fake::received.pop_front();
    } else if (fake::on_input_exhausted) {
        // Bytes the hook queues are served from the next call on; this one still returns -1.
        fake::on_input_exhausted();
    }
    return value;
}

// The stderr line is recorded, not written: what failed and the error number.
void report_failure(const char *what, const char *path, int err, const char *hint)
{
    (void)path;
    (void)hint;
    record({Call::Report, err, 0, what});
}

void report_failure_signal_safe(const char *what, const char *path, int err)
{
    report_failure(what, path, err, "");
}

void report_problem(const char *what, const char *path, const char *detail, const char *hint)
{
    // Recorded as a Report with error number 0, as there is no errno to give.
    report_failure(what, path, 0, hint);
    (void)detail;
}

// The fake board's port is no file: no standard stream can be on it.
const char *board_port_path(const char *)
{
    return nullptr;
}
