// The Raspberry Pi: serial on the device as named, GPIO through the kernel's GPIO character
// device (uAPI v2). BCM numbers are line offsets on the SoC's pin controller chip.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "board.h"
#include "report.h"
#include "setup_files.h"
#include "text.h"
#include "wiring.h"

namespace {

constexpr char consumer[] = "gnss-console";

// The SoC pin controllers: BCM2835/6/7 (Pi 1 to 3, Zero), BCM2711 (Pi 4), RP1 (Pi 5).
constexpr const char *pi_chip_labels[] = {"pinctrl-bcm2835", "pinctrl-bcm2711", "pinctrl-rp1"};

// Chip numbers depend on the model and the kernel, and may have gaps: try this many.
constexpr int chip_numbers_tried = 64;

// Every Pi pin controller has 54 lines or fewer.
constexpr int max_pins = 64;

struct Line {
    int fd = -1;  // the line request, made on the pin's first pinMode
    int mode = INPUT;
    int level = LOW;
};

int chip_fd = -1;
char chip_path[32];
char denied_chip_path[sizeof chip_path];  // the first chip refused for want of permission
unsigned chip_lines = 0;
Line lines[max_pins];

void name_chip(char *path, size_t cap, int number)
{
    size_t len = 0;
    text_append(path, cap, &len, "/dev/gpiochip");
    text_append_decimal(path, cap, &len, static_cast<unsigned long>(number));
}

bool has_pi_label(int, const gpiochip_info &info)
{
    for (const char *label : pi_chip_labels) {
        if (strncmp(info.label, label, sizeof info.label) == 0)
            return true;
    }
    return false;
}

bool line_named(int fd, unsigned offset, const char *name)
{
    gpio_v2_line_info info;
    memset(&info, 0, sizeof info);
    info.offset = offset;
    return ioctl(fd, GPIO_V2_GET_LINEINFO_IOCTL, &info) == 0 &&
           strncmp(info.name, name, sizeof info.name) == 0;
}

// For a pin controller whose label is not known yet: the Pi's device trees name its header
// lines, BCM 17 GPIO17 on every Pi, BCM 4 GPIO_GCLK (its clock function) on the Pi 1 to 4
// and GPIO4 on the Pi 5.
bool has_pi_line_names(int fd, const gpiochip_info &info)
{
    return info.lines > 17 && (line_named(fd, 4, "GPIO_GCLK") || line_named(fd, 4, "GPIO4")) &&
           line_named(fd, 17, "GPIO17");
}

// Opens the first chip that fits, keeping it in chip_fd. *denied tells whether some chip
// could not be opened for want of permission (denied_chip_path names the first).
bool find_chip(bool (*fits)(int, const gpiochip_info &), bool *denied)
{
    for (int number = 0; number < chip_numbers_tried; ++number) {
        char path[sizeof chip_path];
        name_chip(path, sizeof path, number);
        int fd = open(path, O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            if ((errno == EACCES || errno == EPERM) && !*denied) {
                *denied = true;
                memcpy(denied_chip_path, path, sizeof path);
            }
            continue;
        }
        gpiochip_info info;
        memset(&info, 0, sizeof info);
        if (ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) == 0 && fits(fd, info)) {
            chip_fd = fd;
            chip_lines = info.lines;
            memcpy(chip_path, path, sizeof path);
            return true;
        }
        close(fd);
    }
    return false;
}

// "BCM 4 on /dev/gpiochip0", for messages.
void name_pin(char *name, size_t cap, int pin)
{
    size_t len = 0;
    text_append(name, cap, &len, "BCM ");
    text_append_int(name, cap, &len, pin);
    if (chip_fd >= 0) {
        text_append(name, cap, &len, " on ");
        text_append(name, cap, &len, chip_path);
    }
}

bool usable_pin(int pin)
{
    return chip_fd >= 0 && pin >= 0 && pin < max_pins && static_cast<unsigned>(pin) < chip_lines;
}

// Direction, and for an output the level it last had, so that a pin set back to output
// does not glitch.
gpio_v2_line_config line_config(int mode, int level)
{
    gpio_v2_line_config config;
    memset(&config, 0, sizeof config);
    if (mode == OUTPUT) {
        config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
        config.num_attrs = 1;
        config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
        config.attrs[0].attr.values = level == HIGH ? 1 : 0;
        config.attrs[0].mask = 1;
    } else {
        config.flags = GPIO_V2_LINE_FLAG_INPUT;
    }
    return config;
}

int request_line(int pin, int mode, int level)
{
    gpio_v2_line_request request;
    memset(&request, 0, sizeof request);
    request.offsets[0] = static_cast<__u32>(pin);
    request.num_lines = 1;
    memcpy(request.consumer, consumer, sizeof consumer);
    request.config = line_config(mode, level);
    if (ioctl(chip_fd, GPIO_V2_GET_LINE_IOCTL, &request) != 0)
        return -1;
    return request.fd;
}

// The port the hints speak of: the one board_serial_path last gave out.
const char *serial_path = nullptr;

// A hint from the board's own files, else the usual one.
const char *found_or(const char *found, const char *usual)
{
    return found != nullptr ? found : usual;
}

}  // namespace

const char *board_port_path(const char *device)
{
    return device;
}

const char *board_serial_path(const char *device)
{
    serial_path = device;
    return device;
}

void board_serial_opened(const char *path, int fd)
{
    say_if_kernel_console(path, fd);
}

const char *board_serial_hint(int err)
{
    switch (err) {
    case ENOENT:
        return found_or(missing_uart_hint(),
                        "the UART is not enabled: set enable_uart=1 in config.txt; on a Pi 3, 4, "
                        "Zero W or Zero 2 W also dtoverlay=disable-bt, as Bluetooth holds the "
                        "PL011 there; on a Pi 5, dtparam=uart0=on for the UART on GPIO 14 and 15");
    case EACCES:
        return found_or(late_group_hint(serial_path),
                        "the user must be in the dialout group, or a serial login console holds "
                        "the port: remove console=serial0,... from cmdline.txt");
    case EBUSY:
        return "another program has the port open, e.g. a GNSS daemon such as gpsd or another "
               "gnss-console";
    case ENODATA:
        return "check the wiring (the receiver's TX to GPIO 15, RX, and a common ground), that "
               "the receiver runs at 9600 baud, and that neither Bluetooth nor a serial login "
               "console holds the UART";
    case EIO:
        return "the port was hung up, e.g. by a login console started on it; the program keeps "
               "waiting: restart it once the port is free";
    default:
        return "";
    }
}

int wiringPiSetupGpio()
{
    if (chip_fd >= 0)
        return 0;
    bool denied = false;
    if (find_chip(has_pi_label, &denied) || find_chip(has_pi_line_names, &denied))
        return 0;
    errno = denied ? EACCES : ENODEV;
    report_failure("no Raspberry Pi GPIO chip found among", "/dev/gpiochip*", errno,
                   denied ? found_or(late_group_hint(denied_chip_path),
                                     "the user must be in the gpio group")
                          : "not a Raspberry Pi, or its kernel has no GPIO character device");
    return -1;
}

int pinMode(int pin, int mode)
{
    if (mode != INPUT && mode != OUTPUT)
        return 0;
    char name[64];
    name_pin(name, sizeof name, pin);
    if (!usable_pin(pin)) {
        report_failure("no GPIO line for", name, chip_fd >= 0 ? EINVAL : ENODEV,
                       chip_fd >= 0 ? "" : "wiringPiSetupGpio has not found the chip");
        return -1;
    }
    Line &line = lines[pin];
    if (line.fd < 0) {
        line.fd = request_line(pin, mode, line.level);
        if (line.fd < 0) {
            report_failure("cannot request GPIO line", name, errno,
                           errno == EBUSY ? "a driver or another program holds it, e.g. a "
                                            "1-Wire overlay on BCM 4"
                                          : "");
            return -1;
        }
    } else {
        // The stop handler comes here, for held lines only: ioctl and write, bare system calls.
        gpio_v2_line_config config = line_config(mode, line.level);
        if (ioctl(line.fd, GPIO_V2_LINE_SET_CONFIG_IOCTL, &config) != 0) {
            report_failure_signal_safe("cannot reconfigure GPIO line", name, errno);
            return -1;
        }
    }
    line.mode = mode;
    return 0;
}

void digitalWrite(int pin, int value)
{
    if (!usable_pin(pin) || lines[pin].fd < 0 || lines[pin].mode != OUTPUT)
        return;
    int level = value != LOW ? HIGH : LOW;
    gpio_v2_line_values values;
    memset(&values, 0, sizeof values);
    values.bits = level == HIGH ? 1 : 0;
    values.mask = 1;
    if (ioctl(lines[pin].fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &values) != 0) {
        char name[64];
        name_pin(name, sizeof name, pin);
        report_failure("cannot drive GPIO line", name, errno, "");
        return;
    }
    lines[pin].level = level;
}
