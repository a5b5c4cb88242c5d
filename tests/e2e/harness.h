// End-to-end harness: the real gnss-console on a real pseudo-terminal, watched from outside.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Bytes as one read(2) got them, and when.
struct Chunk {
    std::string bytes;
    Clock::time_point at;
};

// Drains a file descriptor on a thread of its own, so that the writer never blocks on a full
// pipe or terminal, and keeps every byte with the time it arrived. Does not own the fd.
class Collector {
public:
    explicit Collector(int fd);
    ~Collector();
    Collector(const Collector &) = delete;
    Collector &operator=(const Collector &) = delete;

    std::string text() const;
    std::vector<Chunk> chunks() const;
    // When the byte at index arrived; nullopt if it has not.
    std::optional<Clock::time_point> arrival(size_t index) const;
    // Waits until done(text) holds or timeout passes; says whether it held.
    bool wait_for(const std::function<bool(const std::string &)> &done,
                  Clock::duration timeout) const;
    bool wait_for(const std::string &needle, Clock::duration timeout) const;
    // Waits for the end of the stream (the writer closed it); says whether it came.
    bool wait_for_end(Clock::duration timeout) const;

private:
    void run();

    int fd_;
    int stop_[2] = {-1, -1};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Chunk> chunks_;
    std::string text_;
    bool ended_ = false;
    std::thread thread_;
};

// A pseudo-terminal pair in raw mode. The program opens path(); the test plays the receiver
// on the master. The harness keeps the terminal end open as well, as a real UART never goes
// away: the program closes and reopens the port during start-up.
class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    const std::string &path() const { return path_; }
    // Makes the terminal end the given user's, as a login or udev would for the user's port.
    void give_to(uid_t user) const;
    // Bytes the program will read.
    void send(const std::string &bytes) const;
    // Bytes the program wrote, with their arrival times.
    const Collector &wire() const { return *wire_; }

private:
    int master_ = -1;
    int terminal_ = -1;
    std::string path_;
    std::optional<Collector> wire_;
};

struct Options {
    std::vector<std::string> args = {};                         // after the program's name
    std::vector<std::pair<std::string, std::string>> env = {};  // on top of the defaults
    bool stdout_to_file = false;                                // else a pipe
    std::optional<uid_t> user = {};  // run as this user and group (root's test is let through
                                     // where another user is not); its files are the user's
    int stdout_fd = -1;  // stdout is this descriptor the test holds (a terminal, a pipe it has
                         // filled), else a file or a pipe as above; out() is then ""
    std::vector<std::string> ignored = {};  // signals ignored at entry, by name ("HUP"), as
                                            // nohup or a shell's background job leave them
    std::vector<int> blocked = {};  // signals blocked at entry, as a careless caller leaves them
    std::vector<int> closed = {};   // of descriptors 0 to 2, closed at entry (`>&-`): out() or
                                    // err() is then ""
    int stdin_fd = -1;   // stdin is this descriptor the test holds, else /dev/null
    int stderr_fd = -1;  // stderr is this descriptor the test holds, else a file; err() is then ""
    unsigned alarm_s = 0;  // an alarm timer armed this many seconds ahead by the caller, which
                           // survives exec (`perl -e 'alarm 2; exec ...'`); 0: none
};

// An unprivileged user and group for Options::user.
inline constexpr uid_t nobody = 65534;

// A running gnss-console. Its environment is the test's own without any GNSS_SIM_ variable,
// plus GNSS_SIM_GPIO naming a fresh file, plus Options::env (which may override it). stderr
// goes to a file. The destructor kills a program still running and removes its files.
class Program {
public:
    explicit Program(const Options &options);
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    pid_t pid() const { return pid_; }
    // Taken just before the program was spawned: nothing it did can be earlier.
    Clock::time_point started() const { return started_; }
    std::string out() const;
    std::string err() const;
    bool wait_for_out(const std::string &needle, Clock::duration timeout) const;
    bool wait_for_out(const std::function<bool(const std::string &)> &done,
                      Clock::duration timeout) const;
    // The GPIO mirror file's content; "" if there is none.
    std::string gpio() const;

    void interrupt() const;
    void signal(int signo) const;
    // The reader of stdout (a pipe) goes away, as a `| tee` that was stopped first; out()
    // keeps what had come by then.
    void close_out();
    // The wait status once the program has ended within timeout; by then out() is complete.
    std::optional<int> wait(Clock::duration timeout);

private:
    std::string dir_;
    std::string out_path_;
    std::string err_path_;
    std::string gpio_path_;
    int out_pipe_ = -1;
    std::optional<Collector> out_;
    bool out_closed_ = false;
    std::string out_when_closed_;
    pid_t pid_ = -1;
    Clock::time_point started_;
    std::optional<int> status_;
};

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// Another program run beside gnss-console, such as the simulated receiver: its stdout is
// collected, its stderr and environment are the test's own. The destructor ends it with
// SIGINT, and with SIGKILL if it is still there after a few seconds.
class Process {
public:
    Process(const std::string &path, const std::vector<std::string> &args);
    ~Process();
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    const Collector &out() const { return *out_; }

private:
    pid_t pid_ = -1;
    int out_pipe_ = -1;
    std::optional<Collector> out_;
};

// "exit N" or "killed by <signal>", for readable expectations.
std::string describe_status(const std::optional<int> &status);

std::string read_file(const std::string &path);

// How many times needle occurs in text (overlapping occurrences too).
size_t count(const std::string &text, const std::string &needle);

}  // namespace e2e
