// The least a program can do per pass, to measure the measuring set-up's own ceiling: open
// $GNSS_SIM_UART, send one start-up command, then for every 799 bytes read (512 at a time,
// as the serial layer does) write one report line. No parsing, no echo, no formatting.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr size_t chunk_bytes = 799;
constexpr size_t read_bytes = 512;
constexpr char startup_command[] = "$PMTK314\r\n";
constexpr char report_line[] = "Baudu Coordinates   0.000000,0.000000    \r\n";
}  // namespace

int main()
{
    const char *path = getenv("GNSS_SIM_UART");
    int fd = path != nullptr ? open(path, O_RDWR | O_NOCTTY) : -1;
    if (fd < 0) {
        perror("null-reader: GNSS_SIM_UART");
        return 1;
    }
    struct termios tio;
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    if (write(fd, startup_command, sizeof startup_command - 1) < 0)
        return 1;
    unsigned char buf[read_bytes];
    size_t in_chunk = 0;
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        in_chunk += static_cast<size_t>(n);
        for (; in_chunk >= chunk_bytes; in_chunk -= chunk_bytes)
            if (write(STDOUT_FILENO, report_line, sizeof report_line - 1) < 0)
                return 1;
    }
    return 0;
}
