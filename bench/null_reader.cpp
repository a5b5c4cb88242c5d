// The least a program can do per pass, to measure the measuring set-up's own floor: open
// $GNSS_SIM_UART, send one start-up command, then for every 799 bytes read write one report
// line. No parsing, no echo, no formatting. Two ways to read:
//   null-reader          what has arrived, up to 512 bytes a call (the serial layer's way
//                        before its reads were paced): one wake-up per burst on the line;
//   null-reader --sized  exactly the bytes the chunk still lacks, the kernel holding the
//                        read until that many are there (VMIN, at most 255 a call).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr size_t chunk_bytes = 799;
constexpr size_t read_bytes = 512;
constexpr size_t vmin_max = 255;  // VMIN is one byte wide
constexpr char startup_command[] = "$PMTK314\r\n";
constexpr char report_line[] = "Baudu Coordinates   0.000000,0.000000    \r\n";

void set_vmin(int fd, size_t vmin)
{
    struct termios tio;
    tcgetattr(fd, &tio);
    tio.c_cc[VMIN] = static_cast<cc_t>(vmin);
    tio.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &tio);
}
}  // namespace

int main(int argc, char **argv)
{
    bool sized = argc == 2 && strcmp(argv[1], "--sized") == 0;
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
    size_t vmin = 1;
    for (;;) {
        size_t want = sized ? std::min(chunk_bytes - in_chunk, vmin_max) : sizeof buf;
        if (sized && want != vmin)
            set_vmin(fd, vmin = want);
        ssize_t n = read(fd, buf, want);
        if (n <= 0)
            return 0;
        in_chunk += static_cast<size_t>(n);
        for (; in_chunk >= chunk_bytes; in_chunk -= chunk_bytes)
            if (write(STDOUT_FILENO, report_line, sizeof report_line - 1) < 0)
                return 1;
    }
}
