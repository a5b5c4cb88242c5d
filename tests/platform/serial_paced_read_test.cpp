// The serial layer's announced read (serialExpect) on a real pseudo-terminal: it sleeps
// through a paced line's bytes, yet keeps the promises of every read: nothing lost or
// reordered, the last byte at once, -1 ten seconds after the call on a silent or hung-up
// line, and Ctrl-C as prompt in the sleep as anywhere. What the line's clock decides on
// other lines (fast, late, queued at the opening) is shown on a made-up clock in
// line_clock_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "../support/paced_feed.h"
#include "helpers.h"
#include "wiring.h"

using platform_test::CapturedStderr;
using platform_test::PseudoTerminal;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int chunk = 799;          // what the program announces per pass
constexpr int line_baud = 9600;     // 960 bytes a second
constexpr int burst = static_cast<int>(paced_feed::burst);
// At 300 baud a chunk takes 26.6 s, far past the 10 s a read may wait: a sleep that did not
// stop at the read's deadline would show.
constexpr int slow_baud = 300;

// Distinct bytes in a known order, so that a lost or swapped byte shows.
std::string pattern(size_t n)
{
    std::string bytes;
    for (size_t i = 0; i < n; ++i)
        bytes += static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

std::string read_announced(int fd, int n)
{
    serialExpect(fd, n);
    std::string got;
    for (int i = 0; i < n; ++i) {
        int c = serialGetchar(fd);
        if (c < 0)
            break;
        got += static_cast<char>(c);
    }
    return got;
}

// read(2)-type calls this thread has made (a count the kernel keeps; under qemu-user, the
// emulator's calls for this thread, one per call of the program's).
long reads_of_this_thread()
{
    std::ifstream in("/proc/thread-self/io");
    std::string key;
    long n = -1;
    while (in >> key)
        if (key == "syscr:")
            in >> n;
    return n;
}

double seconds_since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// From the write of the last burst to the return of its last byte: a sleep that ends well
// past that burst (150 ms does) shows, a loaded machine's scheduling does not.
constexpr double last_byte_at_once_s = 0.1;

class PacedRead : public ::testing::Test {
protected:
    void open_at(int baud)
    {
        // The sim board opens only the terminal that GNSS_SIM_UART names.
        setenv("GNSS_SIM_UART", pty.slave_path().c_str(), 1);
        fd = serialOpen("/dev/ttyAMA0", baud);
        unsetenv("GNSS_SIM_UART");
        ASSERT_GE(fd, 0);
    }
    void TearDown() override { serialClose(fd); }

    PseudoTerminal pty;
    int fd = -1;
};

}  // namespace

TEST_F(PacedRead, paced_chunks_come_whole_in_order_in_a_few_reads_the_last_byte_at_once)
{
    struct Case {
        const char *legend;
        std::size_t burst;
    } cases[] = {
        {"16-byte bursts, as the simulator sends them", 16},
        {"8-byte bursts, as the Pi's PL011 hands them over at half its FIFO", 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.legend);
        PseudoTerminal line;
        setenv("GNSS_SIM_UART", line.slave_path().c_str(), 1);
        const int port = serialOpen("/dev/ttyAMA0", line_baud);
        unsetenv("GNSS_SIM_UART");
        ASSERT_GE(port, 0);
        constexpr int chunks = 4;
        const std::string bytes = pattern(chunks * chunk);
        Clock::time_point last_write;
        std::thread feeder = paced_feed::feed(line, bytes, c.burst, &last_write);
        std::string got = read_announced(port, chunk);  // the clock finds the line's pace
        const long reads_before = reads_of_this_thread();
        for (int i = 1; i < chunks; ++i)
            got += read_announced(port, chunk);
        const Clock::time_point last_byte = Clock::now();
        const long reads = reads_of_this_thread() - reads_before;
        feeder.join();
        serialClose(port);

        EXPECT_EQ(got, bytes);
        // Reading each burst as it comes takes 50 or 100 reads a chunk; sleeping through
        // them, the read after the sleep and one or two for the last burst, and on a loaded
        // machine a late wake-up may cost one more. The exact counts are the line clock's
        // table tests'; this bound only tells sleeping from reading burst by burst.
        ASSERT_GE(reads_before, 0) << "no /proc/thread-self/io";
        EXPECT_LE(reads, 4 * (chunks - 1));
        EXPECT_LT(std::chrono::duration<double>(last_byte - last_write).count(),
                  last_byte_at_once_s)
            << "the last byte came that long after the write that brought it";
    }
}

TEST_F(PacedRead, chunks_queued_while_the_reader_stalled_are_all_there_in_order)
{
    open_at(line_baud);
    constexpr int chunks = 4;  // the last one paced again after the queue is taken
    const std::string bytes = pattern(chunks * chunk);
    Clock::time_point last_write;
    std::thread feeder = paced_feed::feed(pty, bytes, burst, &last_write);
    std::string got = read_announced(fd, chunk);
    std::this_thread::sleep_for(1500ms);  // a console that takes its time: ~1440 bytes queue
    for (int i = 1; i < chunks; ++i)
        got += read_announced(fd, chunk);
    const Clock::time_point last_byte = Clock::now();
    feeder.join();

    EXPECT_EQ(got, bytes);
    EXPECT_LT(std::chrono::duration<double>(last_byte - last_write).count(), last_byte_at_once_s)
        << "the reader fell behind the line after the stall";
}

TEST_F(PacedRead, silent_line_gives_minus_one_ten_seconds_after_the_call_sleep_included)
{
    open_at(slow_baud);
    pty.send("$");
    ASSERT_EQ(read_announced(fd, 1), "$");  // the layer has seen the line keep its rate
    CapturedStderr err;
    serialExpect(fd, chunk);
    const Clock::time_point called = Clock::now();
    EXPECT_EQ(serialGetchar(fd), -1);
    const double waited = seconds_since(called);
    EXPECT_GE(waited, 9.5);
    EXPECT_LT(waited, 12.0) << "the sleep came on top of the read's 10 s";
    EXPECT_TRUE(err.text().starts_with("gnss-console: nothing received for 10 s on serial port " +
                                       pty.slave_path() + ": "))
        << err.text();

    pty.send("x");
    const Clock::time_point sent = Clock::now();
    EXPECT_EQ(serialGetchar(fd), 'x');
    EXPECT_LT(seconds_since(sent), 5.0) << "after a silence the layer reads before it sleeps";
}

TEST_F(PacedRead, hang_up_in_the_sleep_gives_minus_one_after_ten_seconds_without_spinning)
{
    open_at(slow_baud);
    pty.send("$");
    ASSERT_EQ(read_announced(fd, 1), "$");
    CapturedStderr err;
    serialExpect(fd, chunk);
    std::thread unplug([&] {
        std::this_thread::sleep_for(300ms);
        pty.hang_up();
    });
    const Clock::time_point called = Clock::now();
    EXPECT_EQ(serialGetchar(fd), -1);
    const double waited = seconds_since(called);
    unplug.join();
    EXPECT_GE(waited, 9.5);
    EXPECT_LT(waited, 12.0);
    EXPECT_TRUE(err.text().starts_with("gnss-console: cannot read serial port " +
                                       pty.slave_path() + ": Input/output error"))
        << err.text();
}

namespace {
int stopping_fd = -1;

// As the program's own stop: the layer's async-signal-safe calls, then _exit.
void stop_now(int)
{
    serialFlush(stopping_fd);
    serialClose(stopping_fd);
    _exit(0);
}
}  // namespace

TEST_F(PacedRead, ctrl_c_in_the_sleep_stops_at_once)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        setenv("GNSS_SIM_UART", pty.slave_path().c_str(), 1);
        stopping_fd = serialOpen("/dev/ttyAMA0", slow_baud);
        signal(SIGINT, stop_now);
        if (write(ready[1], "o", 1) != 1)  // opened: the parent may send
            _exit(2);
        serialExpect(stopping_fd, chunk);
        int first = serialGetchar(stopping_fd);  // then the layer sleeps up to 10 s
        if (first != '$' || write(ready[1], "r", 1) != 1)
            _exit(2);
        serialGetchar(stopping_fd);
        _exit(3);  // the sleep ran out: Ctrl-C did not end it
    }
    close(ready[1]);
    char got = 0;
    ASSERT_EQ(read(ready[0], &got, 1), 1);
    pty.send("$");
    ASSERT_EQ(read(ready[0], &got, 1), 1);
    close(ready[0]);
    std::this_thread::sleep_for(300ms);  // well into the sleep

    const Clock::time_point sent = Clock::now();
    kill(child, SIGINT);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_LT(seconds_since(sent), 2.0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
