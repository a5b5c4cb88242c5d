// Starting, watching and stopping the programs under measurement.
#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

// Runs programs as children in process groups of their own, reads their counters from /proc and
// stops them. The pid that start_child returns is also the group's id, which is why stop_child can
// signal the negated pid and reach whatever the child started too. The counters are readable only
// while the process exists, so callers take them before stop_child reaps it.
pid_t start_child(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                  int out_fd)
{
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        exit(2);
    }
    if (pid == 0) {
        setpgid(0, 0);
        // The program keeps a stop signal it finds ignored (a bench started in the background
        // hands SIGINT and SIGQUIT down ignored): the child must meet the defaults.
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        for (const std::string &entry : env)
            putenv(const_cast<char *>(entry.c_str()));
        // The duplicate on stdout does not inherit close-on-exec, so it survives execvp even when
        // out_fd itself was opened with that flag.
        if (out_fd >= 0)
            dup2(out_fd, STDOUT_FILENO);
        std::vector<char *> args;
        for (const std::string &arg : argv)
            args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        fprintf(stderr, "cannot run %s: %s\n", args[0], strerror(errno));
        // _exit skips the stdio flush, which would write out a second time whatever the parent had
        // buffered at the fork.
        _exit(127);
    }
    setpgid(pid, pid);  // also here, so that a signal sent right away finds the group
    return pid;
}

long long cpu_ns(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = -1;
    in >> ns;
    return in ? ns : -1;
}

ProcCounters proc_counters(pid_t pid)
{
    ProcCounters c;
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream status(dir + "/status");
    std::string key;
    // Reading word by word compares whole labels, so "nonvoluntary_ctxt_switches:" does not match.
    while (status >> key)
        if (key == "voluntary_ctxt_switches:")
            status >> c.wakeups;
    std::ifstream io(dir + "/io");
    while (io >> key) {
        if (key == "syscr:")
            io >> c.reads;
        else if (key == "syscw:")
            io >> c.writes;
    }
    return c;
}

long vm_hwm_kb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (in >> key) {
        if (key == "VmHWM:") {
            long kb = -1;
            in >> kb;
            return kb;
        }
    }
    return -1;
}

int stop_child(pid_t pid, int sig, int timeout_ms)
{
    kill(-pid, sig);
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        int status;
        // WNOHANG keeps the wait bounded: 10 ms steps until timeout_ms is used up.
        if (waitpid(pid, &status, WNOHANG) == pid)
            return status;
        struct timespec tick = {0, 10 * 1000 * 1000};
        nanosleep(&tick, nullptr);
    }
    kill(-pid, SIGKILL);
    // Reaps the killed child so that no zombie stays behind.
    waitpid(pid, nullptr, 0);
    return -1;
}
