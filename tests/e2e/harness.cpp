// End-to-end harness: the real gnss-console on a real pseudo-terminal, watched from outside.
#include "harness.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// Spawns a program with chosen arguments, environment, signals and descriptors, and plays the far
// side of its serial line and output streams. A Collector thread drains one descriptor into a text
// and a list of timed chunks, which tests query and wait on under its mutex; Pty wraps one around
// the master end, Program and Process around a stdout pipe. A Collector borrows its descriptor, so
// each owner stops it before closing that. Failed system calls during set-up surface as exceptions
// carrying the errno text.
extern char **environ;

namespace e2e {

namespace {

[[noreturn]] void fail(const std::string &what)
{
    // Reads errno, so a caller whose function returns the error code instead, as posix_spawn does,
    // has to store it there first.
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::string make_temp_dir()
{
    const char *base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the directory would be made in the file system's
    // root.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/gnss-e2e-XXXXXX";
    // mkdtemp overwrites the X's in place, so pattern holds the real path afterwards. The
    // directory is accessible to its owner alone.
    if (mkdtemp(pattern.data()) == nullptr)
        fail("mkdtemp " + pattern);
    return pattern;
}

// The test's environment without the sim board's variables, then the given ones on top.
std::vector<std::string> environment(const std::vector<std::pair<std::string, std::string>> &set)
{
    std::vector<std::string> env;
    // 9 is the length of "GNSS_SIM_", so the comparison is on the prefix.
    for (char **entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "GNSS_SIM_", 9) != 0)
            env.emplace_back(*entry);
    for (const auto &[name, value] : set) {
        // Named outside the lambda: clang before 16 captures no structured binding.
        const std::string assigned = name + "=";
        // Erasing before adding leaves one entry per name, and the last pair wins: a GNSS_SIM_GPIO
        // from the options replaces the default set ahead of it. The '=' in the match keeps a
        // longer name with the same beginning.
        std::erase_if(env, [&](const std::string &e) { return e.starts_with(assigned); });
        env.push_back(assigned + value);
    }
    return env;
}

// Builds the null-terminated array that posix_spawn takes. The pointers lead into the caller's
// strings, which must outlive the array and stay unmodified meanwhile.
std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> out;
    for (std::string &s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

size_t count(const std::string &text, const std::string &needle)
{
    size_t n = 0;
    // Stepping one past each match, not past its end, finds overlaps: "aa" in "aaa" gives 2.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// A file that cannot be opened reads as "", which Program relies on for outputs that were never
// created.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string describe_status(const std::optional<int> &status)
{
    // An empty status is what Program::wait returns on a timeout.
    if (!status)
        return "still running";
    if (WIFEXITED(*status))
        return "exit " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status))
        return std::string("killed by ") + strsignal(WTERMSIG(*status));
    return "stopped";
}

Collector::Collector(int fd) : fd_(fd)
{
    // The stop pipe must exist before the thread starts, since run() polls its read end from the
    // first round.
    if (pipe2(stop_, O_CLOEXEC) != 0)
        fail("pipe");
    thread_ = std::thread(&Collector::run, this);
}

Collector::~Collector()
{
    // The byte wakes a poll that has no timeout. Join comes before the closes, so that the thread
    // never polls a descriptor that is closed or already reused.
    ssize_t ignored = write(stop_[1], "", 1);
    (void)ignored;
    thread_.join();
    close(stop_[0]);
    close(stop_[1]);
}

void Collector::run()
{
    char buffer[4096];
    for (;;) {
        struct pollfd polled[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (poll(polled, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Stopping takes priority over data: bytes still waiting in fd_ at that moment are not
        // collected.
        if (polled[1].revents != 0)
            break;
        // A hang-up can be reported together with POLLIN; the loop then goes on reading until the
        // rest is drained.
        if ((polled[0].revents & POLLIN) == 0)
            break;  // hung up or invalid, with nothing left to read
        ssize_t n = read(fd_, buffer, sizeof buffer);
        // Taken before the lock, so that a test holding the mutex does not make the bytes look
        // later than they were.
        Clock::time_point at = Clock::now();
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Zero is the end of a pipe. A pseudo-terminal master reports an error instead once its
        // terminal end is closed everywhere.
        if (n <= 0)
            break;
        std::lock_guard lock(mutex_);
        // Both are extended under one lock, so the chunks joined together always equal text_;
        // arrival() depends on that.
        chunks_.push_back({std::string(buffer, static_cast<size_t>(n)), at});
        text_.append(buffer, static_cast<size_t>(n));
        changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    // Set however the loop ended, so that waiters give up at once instead of sitting out their
    // timeout.
    ended_ = true;
    changed_.notify_all();
}

std::string Collector::text() const
{
    std::lock_guard lock(mutex_);
    return text_;
}

std::vector<Chunk> Collector::chunks() const
{
    std::lock_guard lock(mutex_);
    return chunks_;
}

// Walks the chunks with start as the offset of the current one. With chunks of 5 and 3 bytes,
// index 6 is not below 5, then is below 8, so the second chunk's time is returned; index 8 gives
// nullopt.
std::optional<Clock::time_point> Collector::arrival(size_t index) const
{
    std::lock_guard lock(mutex_);
    size_t start = 0;
    for (const Chunk &chunk : chunks_) {
        if (index < start + chunk.bytes.size())
            return chunk.at;
        start += chunk.bytes.size();
    }
    return std::nullopt;
}

bool Collector::wait_for(const std::function<bool(const std::string &)> &done,
                         Clock::duration timeout) const
{
    std::unique_lock lock(mutex_);
    // The end of the stream also ends the wait, since no more text can come; done is then asked
    // once more for the verdict. It runs with the mutex held, so it must not call back into this
    // Collector.
    changed_.wait_for(lock, timeout, [&] { return done(text_) || ended_; });
    return done(text_);
}

bool Collector::wait_for(const std::string &needle, Clock::duration timeout) const
{
    return wait_for([&](const std::string &text) { return text.find(needle) != std::string::npos; },
                    timeout);
}

bool Collector::wait_for_end(Clock::duration timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return ended_; });
}

Pty::Pty()
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The terminal end can be opened only after the grant and the unlock.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        fail("pseudo-terminal");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0)
        fail("ptsname");
    path_ = name;
    // O_NOCTTY keeps the pair from becoming the test's own controlling terminal.
    terminal_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    struct termios tio;
    if (terminal_ < 0 || tcgetattr(terminal_, &tio) != 0)
        fail("open " + path_);
    cfmakeraw(&tio);  // no echo of what the test sends before the program sets the line up
    if (tcsetattr(terminal_, TCSANOW, &tio) != 0)
        fail("raw mode on " + path_);
    wire_.emplace(master_);
}

Pty::~Pty()
{
    // The reader thread has to be gone before the master it polls is closed.
    wire_.reset();
    close(terminal_);
    close(master_);
}

void Pty::give_to(uid_t user) const
{
    // The same number serves as user and group, matching what Program passes to setpriv.
    if (fchown(terminal_, user, user) != 0)
        fail("chown " + path_);
}

// The master is in blocking mode, so a long text waits here until the program has read enough to
// make room. Short writes go on from where they stopped.
void Pty::send(const std::string &bytes) const
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("write to " + path_);
        done += static_cast<size_t>(n);
    }
}

Program::Program(const Options &options)
    : dir_(make_temp_dir()), out_path_(dir_ + "/stdout"), err_path_(dir_ + "/stderr"),
      gpio_path_(dir_ + "/gpio")
{
    // The default goes first so that an entry from the options overrides it; the loop below
    // follows the same rule, so gpio() reads the file the program is told to write.
    std::vector<std::pair<std::string, std::string>> set = {{"GNSS_SIM_GPIO", gpio_path_}};
    set.insert(set.end(), options.env.begin(), options.env.end());
    for (const auto &[name, value] : set)
        if (name == "GNSS_SIM_GPIO")
            gpio_path_ = value;
    std::vector<std::string> env = environment(set);
    // The command is built from the inside out, each wrapper putting itself in front. With all
    // three in use it runs setpriv, then perl, then env, then the console, and as each one execs
    // the next, pid_ is the console's own.
    std::vector<std::string> args = {GNSS_CONSOLE};
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::string program = GNSS_CONSOLE;
    if (!options.ignored.empty()) {
        // env sets the dispositions and execs the program in the same process.
        std::string names;
        for (const std::string &name : options.ignored)
            names += (names.empty() ? "" : ",") + name;
        program = "/usr/bin/env";
        args.insert(args.begin(), {program, "--ignore-signal=" + names});
    }
    if (options.alarm_s != 0) {
        // perl arms the timer and execs the program in the same process (perl-base is
        // essential on Debian).
        program = "/usr/bin/perl";
        // shift takes the seconds off the argument list, and the block form of exec runs the
        // remaining arguments directly, without a shell.
        args.insert(args.begin(), {program, "-e", "alarm shift; exec { $ARGV[0] } @ARGV",
                                   std::to_string(options.alarm_s)});
    }
    if (options.user) {
        // setpriv changes user and group, drops the supplementary groups, and execs the
        // program in the same process.
        const std::string id = std::to_string(*options.user);
        args.insert(args.begin(), {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
        program = "/usr/bin/setpriv";
        // The directory was created for the test's user alone; without the change of owner the
        // program could not create its GPIO file there.
        if (chown(dir_.c_str(), *options.user, *options.user) != 0)
            fail("chown " + dir_);
    }

    // These actions run in the child in the order they are added, before any wrapper, so the
    // output files are opened as the test's user. The dup2 copies lose the close-on-exec flag,
    // while the O_CLOEXEC originals vanish at exec.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (options.stdin_fd >= 0)
        posix_spawn_file_actions_adddup2(&files, options.stdin_fd, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (options.stderr_fd >= 0)
        posix_spawn_file_actions_adddup2(&files, options.stderr_fd, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err_path_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // -1 means that no pipe was made; the checks after the spawn go by it.
    int pipe_ends[2] = {-1, -1};
    if (options.stdout_fd >= 0) {
        posix_spawn_file_actions_adddup2(&files, options.stdout_fd, STDOUT_FILENO);
    } else if (options.stdout_to_file) {
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out_path_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else if (std::ranges::count(options.closed, STDOUT_FILENO) == 0) {
        if (pipe2(pipe_ends, O_CLOEXEC) != 0)
            fail("pipe");
        posix_spawn_file_actions_adddup2(&files, pipe_ends[1], STDOUT_FILENO);
    }
    // Added last, so that a descriptor opened above is closed again and the program starts without
    // it.
    for (int fd : options.closed)
        posix_spawn_file_actions_addclose(&files, fd);
    // The stop signals, SIGPIPE, SIGALRM and the user signals as a shell hands them over:
    // default action, and nothing blocked but what the test asks for, whatever the runner did.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t signals;
    sigemptyset(&signals);
    for (int signo : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2})
        sigaddset(&signals, signo);
    // Applied at the spawn, before env runs, so it does not undo the signals env is told to
    // ignore.
    posix_spawnattr_setsigdefault(&attr, &signals);
    sigemptyset(&signals);
    for (int signo : options.blocked)
        sigaddset(&signals, signo);
    posix_spawnattr_setsigmask(&attr, &signals);
    // Without these flags the set and the mask above would have no effect.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    started_ = Clock::now();
    int result = posix_spawn(&pid_, program.c_str(), &files, &attr, pointers(args).data(),
                             pointers(env).data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    // The test's copy of the write end must go, or the Collector would never see the end of the
    // stream after the program exits.
    if (pipe_ends[1] >= 0)
        close(pipe_ends[1]);
    // A constructor that throws gets no destructor call, so the pipe and the directory are
    // released by hand. errno is set after the removal, which may change it.
    if (result != 0) {
        if (pipe_ends[0] >= 0)
            close(pipe_ends[0]);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        errno = result;
        fail(std::string("spawn ") + GNSS_CONSOLE);
    }
    if (pipe_ends[0] >= 0) {
        out_pipe_ = pipe_ends[0];
        out_.emplace(out_pipe_);
    }
}

Program::~Program()
{
    // A stored status means that the child was already reaped and its pid may belong to another
    // process, so it is left alone.
    if (!status_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    out_.reset();
    if (out_pipe_ >= 0)
        close(out_pipe_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string Program::out() const
{
    if (out_)
        return out_->text();
    return out_closed_ ? out_when_closed_ : read_file(out_path_);  // "" when the test holds it
}

void Program::close_out()
{
    if (!out_)
        return;
    // Copied before the Collector goes, since its text goes with it. Once the read end is closed,
    // the program's next write to stdout meets a broken pipe.
    out_when_closed_ = out_->text();
    out_closed_ = true;
    out_.reset();
    close(out_pipe_);
    out_pipe_ = -1;
}

std::string Program::err() const
{
    return read_file(err_path_);
}

bool Program::wait_for_out(const std::string &needle, Clock::duration timeout) const
{
    return wait_for_out(
        [&](const std::string &text) { return text.find(needle) != std::string::npos; },
        timeout);
}

bool Program::wait_for_out(const std::function<bool(const std::string &)> &done,
                           Clock::duration timeout) const
{
    if (out_)
        return out_->wait_for(done, timeout);
    // Without a Collector there is nothing to be notified by, so the output is read afresh every 2
    // ms. The condition is tested before the deadline, so even a zero timeout gets one look.
    Clock::time_point deadline = Clock::now() + timeout;
    while (!done(out())) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

std::string Program::gpio() const
{
    return read_file(gpio_path_);
}

void Program::interrupt() const
{
    kill(pid_, SIGINT);
}

void Program::signal(int signo) const
{
    kill(pid_, signo);
}

std::optional<int> Program::wait(Clock::duration timeout)
{
    Clock::time_point deadline = Clock::now() + timeout;
    // A child can be reaped only once; keeping the status lets later calls return it at once.
    while (!status_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_)
            status_ = status;
        else if (Clock::now() > deadline)
            return std::nullopt;
        else
            std::this_thread::sleep_for(1ms);
    }
    // Bounded, because a descendant that inherited stdout could hold the pipe open after the
    // program has ended.
    if (out_)
        out_->wait_for_end(5s);  // the last bytes may still sit in the pipe
    return status_;
}

TempDir::TempDir() : path_(make_temp_dir()) {}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

Process::Process(const std::string &path, const std::vector<std::string> &args)
{
    int pipe_ends[2] = {-1, -1};
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        fail("pipe");
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files, pipe_ends[1], STDOUT_FILENO);
    std::vector<std::string> argv = {path};
    argv.insert(argv.end(), args.begin(), args.end());
    // The path is used as given, with no search through PATH. With null attributes the child
    // inherits the test's signal mask and its ignored signals.
    int result = posix_spawn(&pid_, path.c_str(), &files, nullptr, pointers(argv).data(), environ);
    posix_spawn_file_actions_destroy(&files);
    close(pipe_ends[1]);
    if (result != 0) {
        close(pipe_ends[0]);
        errno = result;
        fail("spawn " + path);
    }
    out_pipe_ = pipe_ends[0];
    out_.emplace(out_pipe_);
}

Process::~Process()
{
    kill(pid_, SIGINT);
    Clock::time_point deadline = Clock::now() + 5s;
    // waitpid gives 0 while the child still runs, hence the polling. The Collector keeps draining
    // meanwhile, so a child writing its last output does not block on a full pipe.
    while (waitpid(pid_, nullptr, WNOHANG) != pid_) {
        if (Clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(1ms);
    }
    out_.reset();
    close(out_pipe_);
}

}  // namespace e2e
