// What one wake-up costs on this machine: sleeps N times for the gap between two 16-byte
// bursts at 960 bytes a second and prints the CPU time per wake-up. Any program that wakes
// for every burst pays at least this, whatever it does once awake.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace {
constexpr long burst_gap_ns = 16 * 1000000000L / 960;

long long cpu_ns()
{
    std::ifstream in("/proc/self/schedstat");
    long long ns = 0;
    in >> ns;
    return ns;
}
}  // namespace

int main(int argc, char **argv)
{
    long wakeups = argc == 2 ? atol(argv[1]) : 0;
    if (wakeups <= 0) {
        fprintf(stderr, "usage: wake-cost WAKEUPS\n");
        return 2;
    }
    long long before = cpu_ns();
    for (long i = 0; i < wakeups; i++) {
        struct timespec gap = {0, burst_gap_ns};
        nanosleep(&gap, nullptr);
    }
    long long spent = cpu_ns() - before;
    printf("wakeups=%ld\nwake_cpu_us_per_wakeup=%.2f\n", wakeups,
           static_cast<double>(spent) / 1e3 / static_cast<double>(wakeups));
    return 0;
}
