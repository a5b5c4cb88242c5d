// The simulated receiver (gnss-sim) as the far end of the program's serial line.
#include "sim_receiver.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

// Runs the simulator as a child process, with its terminal link and its stderr in a fresh
// temporary directory. The constructor returns once the link exists, the child has ended or 10 s
// have passed. wait() fills status_ when it reaps the child, and the destructor signals the child
// while status_ is empty.
extern char **environ;

namespace e2e {

SimReceiver::SimReceiver(const std::vector<std::string> &args)
{
    std::string pattern = std::filesystem::temp_directory_path() / "gnss-e2e-sim-XXXXXX";
    // mkdtemp writes the real name over the X's in place, so pattern holds the directory's path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    dir_ = pattern;
    link_ = dir_ + "/tty";

    std::vector<std::string> argv = {GNSS_SIM, "--link", link_};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> pointers;
    // The pointers lead into argv's own strings, so argv must stay unchanged until the spawn.
    for (std::string &a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, (dir_ + "/stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int result = posix_spawn(&pid_, GNSS_SIM, &files, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    // A throw from the constructor skips the destructor, so the directory is removed here.
    if (result != 0) {
        std::filesystem::remove_all(dir_);
        throw std::runtime_error("spawn " GNSS_SIM ": " + std::string(std::strerror(result)));
    }
    const Clock::time_point deadline = Clock::now() + 10s;
    while (!std::filesystem::exists(link_) && Clock::now() < deadline && !wait(0s))
        std::this_thread::sleep_for(5ms);
}

SimReceiver::~SimReceiver()
{
    // Once status_ is set the child is reaped, and its pid may belong to another process.
    if (!status_) {
        kill(pid_, SIGTERM);
        if (!wait(5s)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::optional<int> SimReceiver::wait(Clock::duration timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    // A child can be reaped once, so later calls get the stored status. The deadline is checked
    // after waitpid, so wait(0s) still polls once.
    while (!status_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_)
            status_ = status;
        else if (Clock::now() >= deadline)
            break;
        else
            std::this_thread::sleep_for(1ms);
    }
    return status_;
}

std::string SimReceiver::err() const
{
    return read_file(dir_ + "/stderr");
}

}  // namespace e2e
