// A preloaded stand-in for the kernel's GPIO character device, for running the pi-board
// program on a PC: it answers open, close and the uAPI v2 ioctls for /dev/gpiochipN from a
// layout file, refuses what the kernel refuses, and records every request. Only what the pi
// board calls is covered; the emulated boards run the real kernel.
//
//   GNSS_FAKE_GPIO_LAYOUT  the chips, one a line: gpiochipN LABEL LINES [WORD...], where a
//                          WORD is names=PREFIX (line i is named PREFIXi), OFFSET=NAME (that
//                          line's name), held=OFFSET (a driver holds that line: requests for
//                          it fail with EBUSY) or denied (opening it fails with EACCES)
//   GNSS_FAKE_GPIO_RECORD  file the calls are appended to, one line each:
//                            open gpiochipN [denied] | chipinfo gpiochipN | close gpiochipN
//                            lineinfo gpiochipN OFFSET NAME
//                            request gpiochipN OFFSETS CONSUMER DIRECTION
//                            refused gpiochipN OFFSET (a request for a held line)
//                            config gpiochipN OFFSETS DIRECTION | release gpiochipN OFFSETS
//                            values gpiochipN OFFSETS bits BITS mask MASK
//                          where DIRECTION is "input", "output LEVEL" or "as-is"
//   GNSS_FAKE_GPIO_UART    where an open or a stat of /dev/ttyAMA0 goes instead (a
//                          pseudo-terminal)
//
// Every other path and descriptor goes to the C library untouched. The record is written with
// write(2) alone, as the program's stop handler reaches these calls in signal context.
#undef _FORTIFY_SOURCE
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <linux/gpio.h>
#include <sstream>
#include <string>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int max_chips = 32;
constexpr int max_lines = 64;
constexpr int max_fds = 64;

struct Chip {
    int number = -1;
    char label[GPIO_MAX_NAME_SIZE] = "";
    unsigned lines = 0;
    char names[max_lines][GPIO_MAX_NAME_SIZE] = {};
    bool denied = false;
    bool requested[max_lines] = {};
    bool held[max_lines] = {};  // by a driver: never this process's to request
};

// An open descriptor the fake answers for: a chip, or a line request on one.
struct Handle {
    int fd = -1;
    Chip *chip = nullptr;
    bool is_request = false;
    unsigned offsets[GPIO_V2_LINES_MAX] = {};
    unsigned num_lines = 0;
    bool output = false;
};

Chip chips[max_chips];
int chip_count = 0;
Handle handles[max_fds];
int record_fd = -1;
char uart_path[4096] = "";

// The C library's own calls, looked up at load time: dlsym is no call for a signal handler.
using OpenFn = int (*)(const char *, int, ...);
using CloseFn = int (*)(int);
using IoctlFn = int (*)(int, unsigned long, ...);
using StatFn = int (*)(const char *, struct stat *);
OpenFn real_open, real_open64;
CloseFn real_close;
IoctlFn real_ioctl;
StatFn real_stat;

void resolve()
{
    if (real_ioctl != nullptr)
        return;
    real_open = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open"));
    real_open64 = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "open64"));
    real_close = reinterpret_cast<CloseFn>(dlsym(RTLD_NEXT, "close"));
    real_ioctl = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
    real_stat = reinterpret_cast<StatFn>(dlsym(RTLD_NEXT, "stat"));
}

// A record line, built without stdio or the heap.
class Line {
public:
    explicit Line(const char *event) { *this << event; }
    Line &operator<<(const char *text)
    {
        while (*text != '\0' && len_ < sizeof text_ - 1)
            text_[len_++] = *text++;
        return *this;
    }
    Line &operator<<(unsigned long n)
    {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
        while (count > 0 && len_ < sizeof text_ - 1)
            text_[len_++] = digits[--count];
        return *this;
    }
    Line &chip(const Chip &c) { return *this << " gpiochip" << static_cast<unsigned long>(c.number); }
    void write()
    {
        text_[len_++] = '\n';
        if (record_fd >= 0) {
            ssize_t ignored = ::write(record_fd, text_, len_);
            (void)ignored;
        }
    }

private:
    char text_[512];
    size_t len_ = 0;
};

// A layout the fake cannot follow ends the program at once: a test must not pass on chips
// that were silently left out.
[[noreturn]] void bad_layout(const char *path, const std::string &text)
{
    std::fprintf(stderr, "fake_gpio_chips: %s: cannot use '%s'\n", path, text.c_str());
    std::_Exit(2);
}

void load_layout(const char *path)
{
    std::ifstream in(path);
    if (!in)
        bad_layout(path, "(no such file)");
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream words(text);
        std::string node, label;
        unsigned lines = 0;
        if (text.empty())
            continue;
        if (!(words >> node >> label >> lines) || node.rfind("gpiochip", 0) != 0 ||
            label.size() >= GPIO_MAX_NAME_SIZE || lines > max_lines || chip_count == max_chips)
            bad_layout(path, text);
        Chip &chip = chips[chip_count++];
        chip.number = std::atoi(node.c_str() + 8);
        std::snprintf(chip.label, sizeof chip.label, "%s", label.c_str());
        chip.lines = lines;
        for (std::string word; words >> word;) {
            size_t eq = word.find('=');
            if (word == "denied") {
                chip.denied = true;
            } else if (word.rfind("held=", 0) == 0 &&
                       word.find_first_not_of("0123456789", 5) == std::string::npos &&
                       word.size() > 5 && static_cast<unsigned>(std::atoi(word.c_str() + 5)) < chip.lines) {
                chip.held[std::atoi(word.c_str() + 5)] = true;
            } else if (word.rfind("names=", 0) == 0) {
                for (unsigned i = 0; i < chip.lines; ++i)
                    std::snprintf(chip.names[i], sizeof chip.names[i], "%s%u", word.c_str() + 6, i);
            } else if (eq != std::string::npos && eq > 0 &&
                       word.find_first_not_of("0123456789") == eq &&
                       static_cast<unsigned>(std::atoi(word.c_str())) < chip.lines) {
                unsigned offset = static_cast<unsigned>(std::atoi(word.c_str()));
                std::snprintf(chip.names[offset], sizeof chip.names[offset], "%s",
                              word.c_str() + eq + 1);
            } else {
                bad_layout(path, text);
            }
        }
    }
}

// The record file, on a descriptor far above the program's own: opened before main, it would
// otherwise take a standard stream the program was started without.
int open_out_of_the_way(const char *path)
{
    constexpr int record_fd_floor = 100;
    int fd = real_open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, record_fd_floor);
    real_close(fd);
    return moved;
}

__attribute__((constructor)) void start()
{
    resolve();
    if (const char *layout = std::getenv("GNSS_FAKE_GPIO_LAYOUT"))
        load_layout(layout);
    if (const char *record = std::getenv("GNSS_FAKE_GPIO_RECORD"))
        record_fd = open_out_of_the_way(record);
    if (const char *uart = std::getenv("GNSS_FAKE_GPIO_UART"))
        std::snprintf(uart_path, sizeof uart_path, "%s", uart);
}

// The chip a /dev/gpiochipN path names; nullptr if the layout has none (or it is no such path).
Chip *chip_at(const char *path, bool *is_chip_path)
{
    const char prefix[] = "/dev/gpiochip";
    *is_chip_path = std::strncmp(path, prefix, sizeof prefix - 1) == 0;
    if (!*is_chip_path)
        return nullptr;
    const char *digits = path + sizeof prefix - 1;
    char *end = nullptr;
    long number = std::strtol(digits, &end, 10);
    if (end == digits || *end != '\0')
        return nullptr;
    for (int i = 0; i < chip_count; ++i)
        if (chips[i].number == number)
            return &chips[i];
    return nullptr;
}

Handle *handle_of(int fd)
{
    for (Handle &h : handles)
        if (h.fd >= 0 && h.fd == fd)
            return &h;
    return nullptr;
}

// A descriptor to stand for a chip or a request: real, so that the program's close and the
// exit close it like any other.
Handle *new_handle(Chip *chip)
{
    for (Handle &h : handles) {
        if (h.fd < 0) {
            int fd = eventfd(0, EFD_CLOEXEC);
            if (fd < 0)
                return nullptr;
            h = Handle{};
            h.fd = fd;
            h.chip = chip;
            return &h;
        }
    }
    errno = EMFILE;
    return nullptr;
}

int fail(int err)
{
    errno = err;
    return -1;
}

bool zero(const void *bytes, size_t size)
{
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    for (size_t i = 0; i < size; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

// What the kernel checks of a line config (gpio_v2_line_config_validate, in short): zero
// padding, known attributes, and at most one direction per line.
bool valid_config(const gpio_v2_line_config &config, unsigned num_lines)
{
    if (!zero(config.padding, sizeof config.padding) || config.num_attrs > GPIO_V2_LINE_NUM_ATTRS_MAX)
        return false;
    constexpr __u64 both = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT;
    if ((config.flags & both) == both)
        return false;
    for (unsigned i = 0; i < config.num_attrs; ++i) {
        const gpio_v2_line_config_attribute &a = config.attrs[i];
        if (a.attr.id == GPIO_V2_LINE_ATTR_ID_FLAGS && (a.attr.flags & both) == both)
            return false;
        if (a.attr.id < GPIO_V2_LINE_ATTR_ID_FLAGS || a.attr.id > GPIO_V2_LINE_ATTR_ID_DEBOUNCE)
            return false;
        if (a.mask >> num_lines != 0 && num_lines < 64)
            return false;
    }
    return true;
}

// "input", or "output" and the level the config gives the request's first line.
void describe(Line &line, const gpio_v2_line_config &config)
{
    if (config.flags & GPIO_V2_LINE_FLAG_OUTPUT) {
        unsigned long level = 0;
        for (unsigned i = 0; i < config.num_attrs; ++i)
            if (config.attrs[i].attr.id == GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES && (config.attrs[i].mask & 1))
                level = config.attrs[i].attr.values & 1;
        line << " output " << level;
    } else if (config.flags & GPIO_V2_LINE_FLAG_INPUT) {
        line << " input";
    } else {
        line << " as-is";
    }
    __u64 others = config.flags & ~static_cast<__u64>(GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT);
    if (others != 0)
        line << " flags " << static_cast<unsigned long>(others);
}

void offsets(Line &line, const Handle &h)
{
    for (unsigned i = 0; i < h.num_lines; ++i)
        line << (i == 0 ? " " : ",") << static_cast<unsigned long>(h.offsets[i]);
}

int chip_ioctl(Handle &h, unsigned long request, void *arg)
{
    Chip &chip = *h.chip;
    switch (request) {
    case GPIO_GET_CHIPINFO_IOCTL: {
        auto *info = static_cast<gpiochip_info *>(arg);
        std::memset(info, 0, sizeof *info);
        std::snprintf(info->name, sizeof info->name, "gpiochip%d", chip.number);
        std::memcpy(info->label, chip.label, sizeof info->label);
        info->lines = chip.lines;
        Line("chipinfo").chip(chip).write();
        return 0;
    }
    case GPIO_V2_GET_LINEINFO_IOCTL: {
        auto *info = static_cast<gpio_v2_line_info *>(arg);
        if (info->offset >= chip.lines || !zero(info->padding, sizeof info->padding))
            return fail(EINVAL);
        unsigned offset = info->offset;
        std::memset(info, 0, sizeof *info);
        info->offset = offset;
        std::memcpy(info->name, chip.names[offset], sizeof info->name);
        info->flags = GPIO_V2_LINE_FLAG_INPUT |
                      (chip.requested[offset] || chip.held[offset] ? GPIO_V2_LINE_FLAG_USED : 0);
        (Line("lineinfo").chip(chip) << " " << static_cast<unsigned long>(offset) << " "
                                     << (chip.names[offset][0] != '\0' ? chip.names[offset] : "-"))
            .write();
        return 0;
    }
    case GPIO_V2_GET_LINE_IOCTL: {
        auto *req = static_cast<gpio_v2_line_request *>(arg);
        if (req->num_lines == 0 || req->num_lines > GPIO_V2_LINES_MAX ||
            !zero(req->padding, sizeof req->padding) || !valid_config(req->config, req->num_lines))
            return fail(EINVAL);
        for (unsigned i = 0; i < req->num_lines; ++i) {
            if (req->offsets[i] >= chip.lines)
                return fail(EINVAL);
            if (chip.held[req->offsets[i]]) {
                (Line("refused").chip(chip) << " " << static_cast<unsigned long>(req->offsets[i])).write();
                return fail(EBUSY);
            }
            if (chip.requested[req->offsets[i]])
                return fail(EBUSY);
        }
        Handle *line = new_handle(&chip);
        if (line == nullptr)
            return -1;
        line->is_request = true;
        line->num_lines = req->num_lines;
        for (unsigned i = 0; i < req->num_lines; ++i) {
            line->offsets[i] = req->offsets[i];
            chip.requested[req->offsets[i]] = true;
        }
        line->output = (req->config.flags & GPIO_V2_LINE_FLAG_OUTPUT) != 0;
        char consumer[GPIO_MAX_NAME_SIZE + 1] = "";
        std::memcpy(consumer, req->consumer, GPIO_MAX_NAME_SIZE);
        Line record("request");
        record.chip(chip);
        offsets(record, *line);
        record << " " << (consumer[0] != '\0' ? consumer : "-");
        describe(record, req->config);
        record.write();
        req->fd = line->fd;
        return 0;
    }
    default:
        return fail(EINVAL);
    }
}

int request_ioctl(Handle &h, unsigned long request, void *arg)
{
    switch (request) {
    case GPIO_V2_LINE_SET_CONFIG_IOCTL: {
        auto *config = static_cast<gpio_v2_line_config *>(arg);
        if (!valid_config(*config, h.num_lines))
            return fail(EINVAL);
        h.output = (config->flags & GPIO_V2_LINE_FLAG_OUTPUT) != 0;
        Line record("config");
        record.chip(*h.chip);
        offsets(record, h);
        describe(record, *config);
        record.write();
        return 0;
    }
    case GPIO_V2_LINE_SET_VALUES_IOCTL: {
        auto *values = static_cast<gpio_v2_line_values *>(arg);
        if (values->mask == 0)
            return fail(EINVAL);
        if (!h.output)
            return fail(EPERM);  // the kernel's answer for a line that is not an output
        Line record("values");
        record.chip(*h.chip);
        offsets(record, h);
        record << " bits " << static_cast<unsigned long>(values->bits) << " mask "
               << static_cast<unsigned long>(values->mask);
        record.write();
        return 0;
    }
    default:
        return fail(EINVAL);
    }
}

const char *uart_or(const char *path)
{
    return uart_path[0] != '\0' && std::strcmp(path, "/dev/ttyAMA0") == 0 ? uart_path : path;
}

int open_path(const char *path, int flags, mode_t mode, OpenFn real)
{
    bool is_chip_path = false;
    Chip *chip = chip_at(path, &is_chip_path);
    if (!is_chip_path)
        return real(uart_or(path), flags, mode);
    if (chip == nullptr)
        return fail(ENOENT);
    if (chip->denied) {
        (Line("open").chip(*chip) << " denied").write();
        return fail(EACCES);
    }
    Handle *h = new_handle(chip);
    if (h == nullptr)
        return -1;
    Line("open").chip(*chip).write();
    return h->fd;
}

}  // namespace

extern "C" {

int open(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
    va_end(args);
    resolve();
    return open_path(path, flags, mode, real_open);
}

int open64(const char *path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
    va_end(args);
    resolve();
    return open_path(path, flags, mode, real_open64);
}

int stat(const char *path, struct stat *st) __THROW
{
    resolve();
    return real_stat(uart_or(path), st);
}

int close(int fd)
{
    resolve();
    if (Handle *h = handle_of(fd)) {
        Line record(h->is_request ? "release" : "close");
        record.chip(*h->chip);
        if (h->is_request) {
            offsets(record, *h);
            for (unsigned i = 0; i < h->num_lines; ++i)
                h->chip->requested[h->offsets[i]] = false;
        }
        record.write();
        h->fd = -1;
    }
    return real_close(fd);
}

int ioctl(int fd, unsigned long request, ...) __THROW
{
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    resolve();
    Handle *h = handle_of(fd);
    if (h == nullptr)
        return real_ioctl(fd, request, arg);
    return h->is_request ? request_ioctl(*h, request, arg) : chip_ioctl(*h, request, arg);
}

}  // extern "C"
