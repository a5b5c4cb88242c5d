// Starting, watching and stopping the programs under measurement.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

// Runs argv[0] (looked up in PATH) in a process group of its own, with the extra
// environment entries ("NAME=value") set and stdout going to out_fd (-1: inherited).
// Exits the tool with a message when it cannot start.
pid_t start_child(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                  int out_fd);

// CPU time the process has had so far, in nanoseconds (user and system, from the
// scheduler's own count, so not rounded to clock ticks); -1 when it is gone.
long long cpu_ns(pid_t pid);

// What the process has done so far, counted by the kernel without a tracer: times it gave
// up the CPU to wait (voluntary context switches, i.e. wake-ups) and read-type and
// write-type system calls (/proc/PID/io syscr and syscw). -1 where it is gone.
struct ProcCounters {
    long long wakeups = -1;
    long long reads = -1;
    long long writes = -1;
};
ProcCounters proc_counters(pid_t pid);

// Peak resident set size in kB (VmHWM), or -1 when it is gone.
long vm_hwm_kb(pid_t pid);

// Sends sig to the child's process group and waits up to timeout_ms for it to end,
// killing it after that. Returns its wait status, or -1 if it had to be killed.
int stop_child(pid_t pid, int sig, int timeout_ms);
