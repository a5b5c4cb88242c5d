// Runs the real gnss-sim for a test and talks to it over its pseudo-terminal, as the program does.
#include "sim_process.h"
#include "../support/nmea_checksum.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace simtest {
namespace {

using nmea_test::checksum_hex;

// A file that cannot be opened gives an empty string, not an error. run_to_end relies on this when
// stdout went to another path and dir has no "out".
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The parent returns at once with the child's pid. The child never returns from here: it either
// becomes gnss-sim or exits.
pid_t spawn(const std::vector<std::string> &args, const std::string &out, const std::string &err)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    std::vector<char *> argv{const_cast<char *>(GNSS_SIM_PATH)};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    // execv finds the end of the arguments by this null pointer. The other entries borrow the
    // strings in args, which stay alive until the process image is replaced.
    argv.push_back(nullptr);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    execv(argv[0], argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and stdio buffers copied from
    // the test process, which would otherwise run or be flushed twice; the caller sees status 127.
    _exit(127);
}

int wait_status(pid_t pid)
{
    int status = 0;
    // A signal arriving in the test process can interrupt the wait, so EINTR means wait again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string make_dir()
{
    // A writable array, because mkdtemp replaces the six X characters in place.
    char pattern[] = "/tmp/gnss_sim_test.XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void remove_dir(const std::string &dir)
{
    std::string command = "rm -rf '" + dir + "'";
    // Failure is only reported, not thrown, since the SimProcess destructor calls this too.
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", dir.c_str());
}

}  // namespace

std::string frame(const std::string &body)
{
    return "$" + body + "*" + checksum_hex(body) + "\r\n";
}

bool well_framed(const std::string &line)
{
    // Six is the length with an empty body: '$' plus "*HH\r\n". The check comes first so that the
    // subtractions below cannot wrap around.
    if (line.size() < 6 || line[0] != '$' || line.substr(line.size() - 2) != "\r\n")
        return false;
    // The '*' stands five bytes before the end. In "$A*41\r\n", 7 bytes long, it is at 2, the
    // digits at 3 and 4, and the body is the one byte at 1.
    std::size_t star = line.size() - 5;
    return line[star] == '*' && line.substr(star + 1, 2) == checksum_hex(line.substr(1, star - 1));
}

std::vector<std::string> lines_of(const std::string &bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        end = end == std::string::npos ? bytes.size() : end + 1;
        lines.push_back(bytes.substr(start, end - start));
        start = end;
    }
    return lines;
}

Exit run_to_end(const std::vector<std::string> &args, const std::string &out_path)
{
    std::string dir = make_dir();
    pid_t pid = spawn(args, out_path.empty() ? dir + "/out" : out_path, dir + "/err");
    // Braced initialisers are evaluated from left to right, so the exit is awaited before either
    // file is read. Reordering the fields of Exit could read unfinished output.
    Exit result{wait_status(pid), slurp(dir + "/out"), slurp(dir + "/err")};
    remove_dir(dir);
    return result;
}

SimProcess::SimProcess(const std::vector<std::string> &args) : dir_(make_dir())
{
    link_ = dir_ + "/gnss";
    std::vector<std::string> all{"--link", link_};
    all.insert(all.end(), args.begin(), args.end());
    pid_ = spawn(all, dir_ + "/out", dir_ + "/err");
    // The link appears some time after the start, so opening it is retried every 10 ms for up to 5
    // s.
    for (auto until = Clock::now() + 5s; Clock::now() < until && fd_ < 0;) {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal;
        // O_NONBLOCK keeps a read without data from hanging past the caller's deadline.
        fd_ = open(link_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0)
            std::this_thread::sleep_for(10ms);
    }
    if (fd_ < 0)
        throw std::runtime_error("gnss-sim did not publish " + link_ + ": " +
                                 slurp(dir_ + "/err"));
    // Raw, without flushing: nothing the receiver sent so far is lost.
    termios tio;
    tcgetattr(fd_, &tio);
    // Raw mode stops the terminal from echoing the receiver's bytes back to it, translating CR and
    // LF, or holding input until a line is complete.
    cfmakeraw(&tio);
    tcsetattr(fd_, TCSANOW, &tio);
}

SimProcess::~SimProcess()
{
    if (fd_ >= 0)
        close(fd_);
    // stop() sets pid_ to -1, so a test that already stopped the simulator does not signal it
    // again here. The guard matters: kill with pid -1 would address every process the user may
    // signal.
    if (pid_ > 0)
        stop(SIGKILL);
    remove_dir(dir_);
}

void SimProcess::send(const std::string &bytes)
{
    // The descriptor is non-blocking, so write may take only part of the bytes; that counts as a
    // failure and is not retried.
    if (write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("write to gnss-sim failed");
}

ssize_t SimProcess::read_before(Clock::time_point until, char *bytes, std::size_t cap)
{
    for (;;) {
        // Recomputed on each pass, so interrupted or early polls do not extend the deadline. The
        // cast drops fractions: less than 1 ms left counts as time over.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0)
            return 0;
        pollfd watch{fd_, POLLIN, 0};
        if (poll(&watch, 1, static_cast<int>(left.count())) <= 0)
            continue;
        ssize_t n = read(fd_, bytes, cap);
        return n > 0 ? n : -1;
    }
}

bool SimProcess::read_until(const std::function<bool(const std::string &)> &done,
                            std::string &got, Clock::duration limit)
{
    auto until = Clock::now() + limit;
    // Bytes left over from next_answer() come first, which keeps the stream in order. done is
    // tested before any read, so they may suffice without waiting. On false, got still holds what
    // arrived.
    got += pending_;
    pending_.clear();
    while (!done(got)) {
        char bytes[4096];
        ssize_t n = read_before(until, bytes, sizeof bytes);
        if (n <= 0)
            return false;
        got.append(bytes, static_cast<std::size_t>(n));
    }
    return true;
}

std::string SimProcess::read_for(Clock::duration window)
{
    std::string got;
    // The condition never holds, so reading goes on until the window closes or the line ends.
    read_until([](const std::string &) { return false; }, got, window);
    return got;
}

std::vector<SimProcess::Read> SimProcess::reads_for(Clock::duration window)
{
    std::vector<Read> reads;
    // Works on fresh reads alone: bytes in pending_ have no arrival time of their own and stay
    // there.
    auto until = Clock::now() + window;
    for (;;) {
        char bytes[4096];
        ssize_t n = read_before(until, bytes, sizeof bytes);
        if (n <= 0)
            return reads;
        reads.push_back({Clock::now(), static_cast<std::size_t>(n)});
    }
}

std::string SimProcess::next_answer(Clock::duration limit)
{
    std::string got;
    std::size_t at = std::string::npos;
    // Needs the line end as well as the start, so an answer split over two reads is waited for. at
    // is set anew on each call and afterwards indexes the final got.
    auto found = [&](const std::string &bytes) {
        at = bytes.find("$PMTK001,");
        return at != std::string::npos && bytes.find("\r\n", at) != std::string::npos;
    };
    if (!read_until(found, got, limit))
        return "";
    std::size_t end = got.find("\r\n", at) + 2;
    // What follows the answer is kept for the next call, so two answers arriving in one read are
    // both delivered. Sentences before the answer are dropped.
    pending_ = got.substr(end);
    std::string line = got.substr(at, end - at);
    // The 6 removed bytes are '$' and "*HH\r\n". A damaged line comes back with a prefix, so it
    // fails a comparison with its text visible.
    return well_framed(line) ? line.substr(1, line.size() - 6) : "badly framed: " + line;
}

bool SimProcess::read_until_hangup(std::string &got, Clock::duration limit)
{
    auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        pollfd watch{fd_, POLLIN, 0};
        // Polls in slices of 100 ms so that the deadline is checked again even when the line is
        // silent.
        if (poll(&watch, 1, 100) <= 0)
            continue;
        char bytes[4096];
        ssize_t n = read(fd_, bytes, sizeof bytes);
        if (n > 0)
            got.append(bytes, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EAGAIN)
            return true;
    }
    return false;
}

int SimProcess::stop(int signo)
{
    kill(pid_, signo);
    int status = wait_status(pid_);
    // Once waited for, the pid may be given to another process, so it is forgotten here. Call
    // stop() once per process.
    pid_ = -1;
    return status;
}

}  // namespace simtest
