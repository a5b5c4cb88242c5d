// The held console on real pipes: a pass's lines reach standard output only at the flush, whole
// and once, also through a pipe that is slow to take them and says EAGAIN meanwhile;
// a stop writes what a pass held so far, and nothing that a flush under way may have written.
// Each case runs in a child process, whose stdout is the pipe: the console is process-wide.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "console.h"

namespace {

// A pass-sized text: an echo of 799 bytes and report-like lines, numbered so that a byte lost
// or written twice shows.
std::string pass_text(int pass)
{
    std::string text;
    for (int i = 0; text.size() < 799; i++)
        text += "$GPGSV,pass " + std::to_string(pass) + ",line " + std::to_string(i) + "*00\r\n";
    text.resize(799);
    return text + "\r\n\r\nTime: 10:35:45 \r\nBaudu Coordinates   31.234311,121.484751    \r\n";
}

// Runs body in a child whose stdout is the write end of a pipe (non-blocking when asked, and
// as small as the kernel allows), reading everything the child writes, slowly when asked so
// that the child's writes meet a full pipe. Returns what was read.
std::string run_child(void (*body)(), bool non_blocking, bool slow_reader)
{
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    fcntl(ends[1], F_SETPIPE_SZ, 4096);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]);
        close(ends[1]);
        if (non_blocking)
            fcntl(STDOUT_FILENO, F_SETFL, fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
        alarm(20);  // a writer that never finishes fails the case instead of hanging it
        body();
        _exit(0);
    }
    close(ends[1]);
    std::string got;
    char chunk[512];
    ssize_t n;
    while ((n = read(ends[0], chunk, slow_reader ? 97 : sizeof chunk)) > 0) {
        got.append(chunk, static_cast<size_t>(n));
        if (slow_reader)
            std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    close(ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return got;
}

std::string five_passes()
{
    std::string all;
    for (int pass = 0; pass < 5; pass++)
        all += pass_text(pass);
    return all;
}

void print_five_passes()
{
    if (hold_console_until_flush() != 0)
        _exit(3);
    for (int pass = 0; pass < 5; pass++) {
        std::fputs(pass_text(pass).c_str(), stdout);
        if (std::fflush(stdout) != 0)
            _exit(4);
    }
}

TEST(Console, passes_arrive_whole_and_once_through_a_pipe_that_takes_them_slowly)
{
    struct Row {
        const char *legend;
        bool non_blocking;
        bool slow_reader;
    };
    const Row rows[] = {
        {"a pipe read as fast as it fills", false, false},
        {"a slow reader: each write waits for room", false, true},
        {"a slow reader of a non-blocking pipe: EAGAIN waited out", true, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.legend);
        EXPECT_EQ(run_child(print_five_passes, row.non_blocking, row.slow_reader), five_passes());
    }
}

// The child's view: nothing of a pass on the pipe until the flush.
void print_and_look_before_the_flush()
{
    int probe = dup(STDOUT_FILENO);
    if (hold_console_until_flush() != 0)
        _exit(3);
    std::fputs("Time: 10:35:45 \r\n", stdout);
    // A second descriptor on the pipe writes a marker: it lands before the held line.
    const char marker[] = "[before the flush]";
    if (write(probe, marker, sizeof marker - 1) < 0)
        _exit(5);
    std::fflush(stdout);
}

TEST(Console, lines_are_held_until_the_flush)
{
    EXPECT_EQ(run_child(print_and_look_before_the_flush, false, false),
              "[before the flush]Time: 10:35:45 \r\n");
}

// A stop inside a pass: what the pass held is written, then the stop's own line.
void stop_inside_a_pass()
{
    if (hold_console_until_flush() != 0)
        _exit(3);
    std::fputs(pass_text(0).c_str(), stdout);
    std::fflush(stdout);
    std::fputs("held echo\r\n\r\n", stdout);
    mark_whole_lines();
    std::fputs("Time: 10:3", stdout);  // a line the stop cut short
    write_held_console();
    const char stop_line[] = "\r\nHandler:Program stop\r\n";
    if (write(STDOUT_FILENO, stop_line, sizeof stop_line - 1) < 0)
        _exit(5);
}

// A stop right after a pass went out, before the next pass has a whole line: nothing held.
void stop_after_a_flush()
{
    if (hold_console_until_flush() != 0)
        _exit(3);
    std::fputs(pass_text(0).c_str(), stdout);
    mark_whole_lines();
    std::fflush(stdout);
    std::fputs("$GPGSV,3,1", stdout);
    write_held_console();
}

TEST(Console, a_stop_writes_what_the_pass_held_before_its_own_line)
{
    EXPECT_EQ(run_child(stop_inside_a_pass, false, false),
              pass_text(0) + "held echo\r\n\r\n\r\nHandler:Program stop\r\n");
    EXPECT_EQ(run_child(stop_after_a_flush, false, false), pass_text(0));
}

// More than the held buffer at once goes out past it, in writes of the buffer's size that a
// slow non-blocking pipe refuses with EAGAIN until it has room.
void print_more_than_is_held()
{
    if (hold_console_until_flush() != 0)
        _exit(3);
    std::fputs(five_passes().c_str(), stdout);
    std::fputs(five_passes().c_str(), stdout);
    if (std::fflush(stdout) != 0)
        _exit(4);
}

TEST(Console, more_than_the_held_buffer_arrives_whole_through_a_slow_non_blocking_pipe)
{
    EXPECT_EQ(run_child(print_more_than_is_held, true, true), five_passes() + five_passes());
}

}  // namespace
