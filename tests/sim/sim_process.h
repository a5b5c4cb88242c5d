// Runs the real gnss-sim for a test and talks to it over its pseudo-terminal, as the program does.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace simtest {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// "$" + body + "*HH\r\n", framed here independently of the simulator's own code.
std::string frame(const std::string &body);
// True when `line` is "$body*HH\r\n" with the right checksum.
bool well_framed(const std::string &line);
// Splits at LF, each line keeping its line end; a trailing partial line is kept too.
std::vector<std::string> lines_of(const std::string &bytes);

struct Exit {
    int status;  // exit status, or -1 when killed by a signal
    std::string out;
    std::string err;
};
// Runs gnss-sim with `args` to its end (for options that end it at once); its stdout goes to
// `out_path` when one is given (out is then empty).
Exit run_to_end(const std::vector<std::string> &args, const std::string &out_path = "");

class SimProcess {
public:
    // Starts gnss-sim --link <temporary dir>/gnss plus `args`, waits for the link, opens it.
    explicit SimProcess(const std::vector<std::string> &args);
    ~SimProcess();

    const std::string &link() const { return link_; }

    void send(const std::string &bytes);
    void command(const std::string &body) { send(frame(body)); }

    // Everything that arrives within `window`.
    std::string read_for(Clock::duration window);
    struct Read {
        Clock::time_point at;  // when read(2) returned
        std::size_t bytes;
    };
    // Each read of what arrives within `window`, taken as soon as the line has bytes.
    std::vector<Read> reads_for(Clock::duration window);
    // Reads until `done` holds for what came in (true) or `limit` passes (false).
    bool read_until(const std::function<bool(const std::string &)> &done, std::string &got,
                    Clock::duration limit = 5s);
    // Reads until a line "$PMTK001,...": its body without framing, or "" after `limit`.
    std::string next_answer(Clock::duration limit = 5s);
    // Reads until the line end reports end of input (the receiver hung up), up to `limit`.
    bool read_until_hangup(std::string &got, Clock::duration limit = 5s);

    // Sends `signo`, waits for the exit: the exit status, or -1 when killed by a signal.
    int stop(int signo);

private:
    // One read of what arrives before `until`: its count, 0 when nothing came, -1 at the
    // line's end or on an error.
    ssize_t read_before(Clock::time_point until, char *bytes, std::size_t cap);

    std::string dir_;
    std::string link_;
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string pending_;  // bytes read past the last line next_answer() handed out
};

}  // namespace simtest
