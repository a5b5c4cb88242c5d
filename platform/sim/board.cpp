// The PC's stand-in for a Raspberry Pi: serial on a pseudo-terminal, GPIO lines held in memory.
// GNSS_SIM_UART names the terminal (without it there is no port), GNSS_SIM_GPIO a file that
// mirrors the pins after each change, and GNSS_SIM_GPIO_FAIL=1 makes the GPIO set-up fail.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>  // rename(2), which is async-signal-safe
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "board.h"
#include "report.h"
#include "text.h"
#include "wiring.h"

namespace {

// BCM 0 to 53, as on the BCM2835 family.
constexpr int pin_count = 54;

enum class Mode { untouched, input, output };

struct Pin {
    Mode mode = Mode::untouched;
    int level = LOW;
};

Pin pins[pin_count];

// The mirror file and its temporary twin, fixed at set-up so that the signal path needs
// no getenv and no heap. Empty: no mirror.
constexpr char temp_suffix[] = ".tmp";
char mirror_path[PATH_MAX];
char mirror_temp_path[PATH_MAX + sizeof temp_suffix];

// One line per touched pin, "PIN MODE LEVEL", the level "-" for an input.
size_t render_pins(char *buf, size_t cap)
{
    size_t len = 0;
    for (int pin = 0; pin < pin_count; ++pin) {
        if (pins[pin].mode == Mode::untouched)
            continue;
        text_append_decimal(buf, cap, &len, static_cast<unsigned long>(pin));
        if (pins[pin].mode == Mode::output)
            text_append(buf, cap, &len, pins[pin].level == HIGH ? " output 1\n" : " output 0\n");
        else
            text_append(buf, cap, &len, " input -\n");
    }
    return len;
}

bool write_all(int fd, const char *bytes, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, bytes, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Replaces the mirror file as a whole (temporary file, then rename), so that a reader sees
// the old pins or the new ones, never half a file. Async-signal-safe: the signal handler's
// pinMode lands here. Returns false with errno set.
bool rewrite_mirror()
{
    if (mirror_path[0] == '\0')
        return true;
    char content[pin_count * sizeof "53 output 0\n"];
    size_t len = render_pins(content, sizeof content);
    int fd = open(mirror_temp_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool done = write_all(fd, content, len);
    done = close(fd) == 0 && done;
    if (done && rename(mirror_temp_path, mirror_path) == 0)
        return true;
    int err = errno;
    unlink(mirror_temp_path);
    errno = err;
    return false;
}

void mirror_changed()
{
    if (!rewrite_mirror())
        report_failure_signal_safe("cannot rewrite GPIO mirror", mirror_path, errno);
}

bool valid_pin(int pin)
{
    return pin >= 0 && pin < pin_count;
}

// Never on the signal path: the handler only touches pins that were set before.
void report_bad_pin(int pin)
{
    char name[24];
    size_t len = 0;
    text_append(name, sizeof name, &len, "BCM ");
    text_append_int(name, sizeof name, &len, pin);
    report_failure("no GPIO pin", name, EINVAL, "the board has BCM 0 to 53");
}

// Whether new files can be made in the mirror's folder, checked without touching the mirror
// or its temporary twin, which another run may be writing. Sets errno when not.
bool mirror_folder_writable()
{
    if (mirror_path[0] == '\0')
        return true;
    char folder[PATH_MAX] = ".";
    if (const char *slash = strrchr(mirror_path, '/')) {
        size_t len = slash == mirror_path ? 1 : static_cast<size_t>(slash - mirror_path);
        memcpy(folder, mirror_path, len);
        folder[len] = '\0';
    }
    return access(folder, W_OK | X_OK) == 0;
}

// Keeps the mirror's paths for the signal path; false when they do not fit.
bool remember_mirror(const char *path)
{
    mirror_path[0] = '\0';
    mirror_temp_path[0] = '\0';
    if (path == nullptr || *path == '\0')
        return true;
    size_t len = strlen(path);
    if (len >= sizeof mirror_path)
        return false;
    memcpy(mirror_path, path, len + 1);
    memcpy(mirror_temp_path, path, len);
    memcpy(mirror_temp_path + len, temp_suffix, sizeof temp_suffix);
    return true;
}

}  // namespace

// Only the terminal that GNSS_SIM_UART names: on a PC the device the program names (the
// Pi's UART path) is never the simulated receiver, and on a Pi it is the real receiver,
// which a build with pins in memory must not take over.
const char *board_port_path(const char *)
{
    const char *pty = getenv("GNSS_SIM_UART");
    return pty != nullptr && *pty != '\0' ? pty : nullptr;
}

const char *board_serial_path(const char *device)
{
    if (const char *pty = board_port_path(device))
        return pty;
    errno = ENXIO;
    report_failure("GNSS_SIM_UART is not set, no terminal to open for", device, errno,
                   "this build talks only to the simulated receiver's terminal, see scripts/demo; "
                   "the Raspberry Pi build is made with -DGNSS_BOARD=pi");
    return nullptr;
}

// A pseudo-terminal is no kernel console, and the PC's own set-up is none of the receiver's.
void board_serial_opened(const char *, int) {}

const char *board_serial_hint(int err)
{
    switch (err) {
    case ENOENT:
        return "GNSS_SIM_UART must name the simulated receiver's terminal, see scripts/demo";
    case ENOTTY:
        return "GNSS_SIM_UART names something that is not a terminal";
    case EBUSY:
        return "another program, another gnss-console perhaps, has this terminal open";
    case ENODATA:
        return "the simulated receiver sends nothing: is it run with --fault silence?";
    case EIO:
        return "the simulated receiver has gone away: it ended, or ran with --hangup-after; the "
               "program keeps waiting, restart both";
    default:
        return "";
    }
}

int wiringPiSetupGpio()
{
    const char *fail = getenv("GNSS_SIM_GPIO_FAIL");
    if (fail != nullptr && strcmp(fail, "1") == 0) {
        errno = ENODEV;
        report_failure("cannot set up GPIO", "", errno, "GNSS_SIM_GPIO_FAIL=1 asks for this");
        return -1;
    }
    const char *mirror = getenv("GNSS_SIM_GPIO");
    if (!remember_mirror(mirror)) {
        errno = ENAMETOOLONG;
        report_failure("cannot use GPIO mirror", "GNSS_SIM_GPIO", errno, "");
        return -1;
    }
    // A fresh board: no pin touched yet. The mirror is first written when a pin is set, so a
    // run refused later in its start-up (the port busy) leaves another run's mirror as it is;
    // a folder it cannot be written in shows at once all the same.
    for (Pin &pin : pins)
        pin = Pin{};
    if (!mirror_folder_writable()) {
        int err = errno;
        report_failure("cannot write GPIO mirror", mirror_path, err, "");
        mirror_path[0] = '\0';
        errno = err;
        return -1;
    }
    return 0;
}

int pinMode(int pin, int mode)
{
    if (mode != INPUT && mode != OUTPUT)
        return 0;
    if (!valid_pin(pin)) {
        report_bad_pin(pin);
        return -1;
    }
    pins[pin].mode = mode == OUTPUT ? Mode::output : Mode::input;
    mirror_changed();  // the pin is set; the mirror only shows it
    return 0;
}

void digitalWrite(int pin, int value)
{
    if (!valid_pin(pin) || pins[pin].mode != Mode::output)
        return;
    pins[pin].level = value != LOW ? HIGH : LOW;
    mirror_changed();
}
