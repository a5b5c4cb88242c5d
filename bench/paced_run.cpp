// Feeds gnss-console (and, beside it, gpsd) one byte stream over pseudo-terminals at a serial
// line's pace, and measures report latency, CPU time and peak memory.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "child_process.h"
#include "gpsd_peer.h"
#include "pty_pair.h"

namespace {

// Prepares the whole byte stream, starts the programs on pseudo-terminals and waits for the
// measured one to finish its start-up. After that, feed runs one loop that writes bursts when they
// fall due, reads the program's output and hands it to PassCounter. Chunks and report lines are
// matched by index alone: the k-th line found answers the k-th chunk written, and their time
// difference is the latency. CPU counts are taken just before and after feed, and all counters are
// read before the children are stopped, because /proc has nothing for them afterwards.
constexpr size_t chunk_bytes = 799;  // what the program reads per pass
constexpr double line_rate = 960;    // bytes per second on a 9600-baud 8N1 line
constexpr const char *pass_end_marker = "Baudu Coordinates";  // the last line of a pass
constexpr const char *last_command = "$PMTK314";  // sent after the program's final reopening
// Caps a single write; at rate 0 all remaining bytes are due at once.
constexpr size_t unpaced_write_max = 65536;
constexpr int startup_timeout_ms = 10000;
constexpr int drain_timeout_ms = 15000;  // longer than the program's 10 s read time-out
constexpr double idle_poll_s = 0.1;      // when no burst is due, only output is waited for
constexpr double epoch_s = 1;            // a receiver's fix interval, for --fill

struct Options {
    std::string stream_file;
    size_t passes = 50;
    double rate = 960;  // bytes per second; 0 = as fast as the terminal takes them
    size_t burst = 16;
    double fill = 1;    // share of each epoch the line is busy; the rest is silence
    int gpsd_port = 0;  // 0 = no gpsd
    std::string gpsd_log = "/dev/null";
    std::string latency_file;
    std::vector<std::string> command;
};

[[noreturn]] void usage()
{
    fprintf(stderr,
            "usage: paced-run --stream FILE [--passes N] [--rate BYTES_PER_S | --rate 0]\n"
            "                 [--burst N] [--fill SHARE] [--gpsd-port PORT [--gpsd-log FILE]]\n"
            "                 [--latencies FILE] -- COMMAND [ARGS...]\n"
            "Runs COMMAND with GNSS_SIM_UART naming a pseudo-terminal, waits for its last\n"
            "start-up command, then feeds N chunks of 799 bytes of FILE (repeated as needed)\n"
            "in bursts at the given rate, and prints key=value results on stdout. With\n"
            "--fill 0.6 the bursts fill the first 60 %% of every second, as a receiver's\n"
            "epoch does, and the line is silent for the rest.\n");
    exit(2);
}

Options parse_options(int argc, char **argv)
{
    Options o;
    int i = 1;
    for (; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--") {
            i++;
            break;
        }
        // Every option takes a value, so an option standing last, or a missing "--" before a lone
        // word, ends in the usage text.
        if (i + 1 >= argc)
            usage();
        const char *value = argv[++i];
        if (arg == "--stream")
            o.stream_file = value;
        else if (arg == "--passes")
            o.passes = std::stoul(value);
        else if (arg == "--rate")
            o.rate = std::stod(value);
        else if (arg == "--burst")
            o.burst = std::stoul(value);
        else if (arg == "--fill")
            o.fill = std::stod(value);
        else if (arg == "--gpsd-port")
            o.gpsd_port = std::stoi(value);
        else if (arg == "--gpsd-log")
            o.gpsd_log = value;
        else if (arg == "--latencies")
            o.latency_file = value;
        else
            usage();
    }
    for (; i < argc; i++)
        o.command.push_back(argv[i]);
    // burst_due divides by burst, and percentile-style results need at least one pass, so zeros
    // are turned away here.
    if (o.stream_file.empty() || o.command.empty() || o.passes == 0 || o.burst == 0 ||
        o.fill <= 0 || o.fill > 1)
        usage();
    return o;
}

double now_s()
{
    struct timespec t;
    // The monotonic clock is not moved by changes to the time of day, so differences between two
    // readings stay valid.
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::vector<unsigned char> stream_bytes(const std::string &file, size_t total)
{
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<unsigned char> pattern((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    if (pattern.empty()) {
        fprintf(stderr, "paced-run: %s is missing or empty\n", file.c_str());
        exit(2);
    }
    std::vector<unsigned char> bytes(total);
    // Repeats the file by byte, not by chunk: 50 passes need 39950 bytes, and a chunk may begin
    // anywhere in the file, even across its wrap from end to start.
    for (size_t i = 0; i < total; i++)
        bytes[i] = pattern[i % pattern.size()];
    return bytes;
}

// Finds complete report lines in the program's output as it arrives.
struct PassCounter {
    std::string pending;
    std::vector<double> ends;  // when each pass's last line was read

    // Adds n bytes read at time t and records one end for each complete marker line. Lines
    // completed by the same read share the same t.
    void take(const char *data, size_t n, double t)
    {
        pending.append(data, n);
        for (;;) {
            size_t at = pending.find(pass_end_marker);
            if (at == std::string::npos) {
                // The marker may be split between two reads, so its length in bytes (17) is kept
                // from the tail, enough for any unfinished start of it. The rest goes, which keeps
                // pending small.
                size_t keep = strlen(pass_end_marker);
                if (pending.size() > keep)
                    pending.erase(0, pending.size() - keep);
                return;
            }
            size_t eol = pending.find('\n', at);
            // The marker is there but its line is not finished: keep it from the marker on, and
            // count it when the newline arrives.
            if (eol == std::string::npos) {
                pending.erase(0, at);
                return;
            }
            ends.push_back(t);
            pending.erase(0, eol + 1);
        }
    }
};

// Reads until nothing is left, so fd has to be non-blocking; otherwise the last read would wait
// for more. With a null into the bytes are dropped.
void drain(int fd, std::string *into)
{
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        if (into != nullptr)
            into->append(buf, static_cast<size_t>(n));
}

struct timespec timespec_of(double seconds)
{
    // Splits off the whole seconds: 1.25 becomes 1 s and 250000000 ns. Meant for values of zero or
    // more.
    auto whole = static_cast<time_t>(seconds);
    return {whole, static_cast<long>((seconds - static_cast<double>(whole)) * 1e9)};
}

// Waits until the program has sent its last start-up command: from then on it only reads.
void wait_for_startup(const PtyPair &pty, pid_t program)
{
    // Collects everything sent so far, so a command that arrives in pieces is still found.
    std::string sent;
    double give_up = now_s() + startup_timeout_ms / 1000.0;
    for (;;) {
        drain(pty.master, &sent);
        size_t at = sent.find(last_command);
        // Requires the line end after the command as well, so feeding does not begin while the
        // command is half sent.
        if (at != std::string::npos && sent.find("\r\n", at) != std::string::npos)
            return;
        // Without the waitpid check, a program that dies at once would be noticed only after the
        // full time-out.
        if (now_s() > give_up || waitpid(program, nullptr, WNOHANG) == program) {
            fprintf(stderr, "paced-run: the program did not start up (sent: %zu bytes)\n",
                    sent.size());
            exit(2);
        }
        struct pollfd p = {pty.master, POLLIN, 0};
        // Wakes at least every 50 ms, so the two checks above run even when the terminal stays
        // silent.
        poll(&p, 1, 50);
    }
}

double percentile(std::vector<double> v, double q)
{
    // Sorts its own copy, so the caller's order is kept. The rank is rounded to the nearest: with
    // 50 values, q = 0.9 gives 44.1 + 0.5, hence index 44; q = 0 and q = 1 give the first and
    // last. v must not be empty.
    std::sort(v.begin(), v.end());
    size_t at = static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[at];
}

// When burst k is due: bursts at the line's rate, in epochs of which the line is busy for the
// share o.fill (a receiver sends an epoch's sentences back to back, then waits).
double burst_due(const Options &o, double start, size_t k)
{
    // With fill 0.6, rate 960 and burst 16 this is 576 / 16 = 36 bursts an epoch. Burst 35 is then
    // due 0.583 s after the start and burst 36 at 1 s, after the silence. With fill 1 it is 60
    // bursts, and they follow each other without a gap. The minimum of 1 keeps the division and
    // remainder below from using zero.
    double per_epoch = std::max(1.0, std::round(o.fill * o.rate * epoch_s /
                                                static_cast<double>(o.burst)));
    auto bursts = static_cast<size_t>(per_epoch);
    return start + static_cast<double>(k / bursts) * epoch_s +
           static_cast<double>((k % bursts) * o.burst) / o.rate;
}

struct Feed {
    std::vector<double> chunk_written;  // when the write holding each chunk's last byte began
    ProcCounters at_first_pass;  // the program's counters when its first pass was read
    ProcCounters at_last_pass;
    double start = 0;
    double end = 0;  // when the last report line was read, or when we gave up
    size_t peer_fed = 0;  // bytes gpsd's terminal took; fewer than ours if it fell behind
};

// Writes bytes[from, to) to fd as far as it takes them, noting when each chunk's last byte
// went out. Returns the new position.
size_t write_some(int fd, const std::vector<unsigned char> &bytes, size_t from, size_t to,
                  std::vector<double> *chunk_written)
{
    if (from >= to)
        return from;
    // Taken before the write, so the time spent in the call counts towards the latency.
    double t = now_s();
    ssize_t n = write(fd, bytes.data() + from, std::min(to - from, unpaced_write_max));
    // A full terminal is not an error here: the position stays, and the caller tries again on its
    // next round.
    if (n <= 0)
        return from;
    size_t upto = from + static_cast<size_t>(n);
    // Chunk k ends at byte (k + 1) * 799. A write from 790 to 806 passes 799 and stamps chunk 0;
    // one from 799 to 815 starts at k = 1, whose end is 1598, and stamps nothing.
    if (chunk_written != nullptr)
        for (size_t k = from / chunk_bytes; (k + 1) * chunk_bytes <= upto; k++)
            if ((k + 1) * chunk_bytes > from)
                (*chunk_written)[k] = t;
    return upto;
}

// One thread does it all: each round works out which bytes are due, writes what the terminals
// take, sleeps until the next burst or some activity, then reads. It ends when all passes are
// reported, the program closes its output, or the drain time-out runs out.
Feed feed(const Options &o, const std::vector<unsigned char> &bytes, const PtyPair &program_pty,
          const PtyPair *peer_pty, pid_t program, int program_out, PassCounter *passes)
{
    Feed f;
    f.chunk_written.assign(o.passes, 0);
    size_t fed = 0, peer_fed = 0, due = 0;
    size_t bursts_due = 0;
    f.start = now_s();
    // Zero means not set; the deadline is fixed once, when the last byte has been written.
    double give_up = 0;
    while (passes->ends.size() < o.passes) {
        double t = now_s();
        if (o.rate <= 0) {
            due = bytes.size();
        } else {
            // A loop, because several bursts may have fallen due during one round. They then go
            // out together, and the schedule does not drift, since each due time is counted from
            // the start.
            while (due < bytes.size() && burst_due(o, f.start, bursts_due) <= t) {
                bursts_due++;
                due = std::min(bytes.size(), bursts_due * o.burst);
            }
        }
        fed = write_some(program_pty.master, bytes, fed, due, &f.chunk_written);
        // The limit is fed, not due: gpsd's terminal never gets ahead of the program's, and a slow
        // gpsd does not hold the program back.
        if (peer_pty != nullptr)
            peer_fed = write_some(peer_pty->master, bytes, peer_fed, fed, nullptr);
        if (fed == bytes.size() && give_up == 0)
            give_up = now_s() + drain_timeout_ms / 1000.0;
        if (give_up != 0 && now_s() > give_up)
            break;

        // poll skips an entry with a negative descriptor, so the third one is inert without gpsd.
        struct pollfd fds[3] = {{program_out, POLLIN, 0},
                                {program_pty.master, POLLIN, 0},
                                {peer_pty != nullptr ? peer_pty->master : -1, POLLIN, 0}};
        // Room to write is asked for only when bytes are waiting. A terminal with room is ready at
        // once, so asking each time would turn the wait into a busy loop.
        if (fed < due)
            fds[1].events |= POLLOUT;
        if (peer_pty != nullptr && peer_fed < fed)
            fds[2].events |= POLLOUT;
        double wait = idle_poll_s;
        // Sleeps just until the next burst, or not at all when it is already late. At rate 0, or
        // once everything is due, the idle interval applies.
        if (o.rate > 0 && due < bytes.size())
            wait = std::max(0.0, burst_due(o, f.start, bursts_due) - now_s());
        struct timespec timeout = timespec_of(wait);
        // ppoll takes nanoseconds; poll's whole milliseconds would be coarse against the 16.7 ms
        // between default bursts.
        ppoll(fds, 3, &timeout, nullptr);
        // POLLHUP counts too, so that read gets to return 0 and the end of the output is seen.
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buf[65536];
            ssize_t n = read(program_out, buf, sizeof buf);
            double when = now_s();
            if (n > 0) {
                // Remembered before take, so the counters are sampled once, right after the read
                // that completed the first pass.
                bool first = passes->ends.empty();
                passes->take(buf, static_cast<size_t>(n), when);
                if (first && !passes->ends.empty())
                    f.at_first_pass = proc_counters(program);
            } else if (n == 0) {
                break;
            }
        }
        // Discards what the programs send to their terminals, so that it cannot pile up there
        // unread.
        drain(program_pty.master, nullptr);
        if (peer_pty != nullptr)
            drain(peer_pty->master, nullptr);
    }
    // Using the last report's time leaves a final drain time-out out of the measured seconds,
    // unless no pass was reported at all.
    f.end = passes->ends.empty() ? now_s() : passes->ends.back();
    f.at_last_pass = proc_counters(program);
    f.peer_fed = peer_fed;
    return f;
}

void print_latencies(const Options &o, const Feed &f, const PassCounter &passes)
{
    std::vector<double> us;
    // Stops at the shorter list, so chunks without a report line get no latency.
    for (size_t k = 0; k < passes.ends.size() && k < f.chunk_written.size(); k++)
        us.push_back((passes.ends[k] - f.chunk_written[k]) * 1e6);
    if (us.empty())
        return;
    printf("latency_us_min=%.0f\n", percentile(us, 0));
    printf("latency_us_median=%.0f\n", percentile(us, 0.5));
    printf("latency_us_p90=%.0f\n", percentile(us, 0.9));
    printf("latency_us_max=%.0f\n", percentile(us, 1));
    if (!o.latency_file.empty()) {
        std::ofstream out(o.latency_file);
        for (double v : us)
            out << v << '\n';
    }
}

// input_bytes / line_rate is how long the line takes to carry what this process was given.
void print_cpu(const char *who, long long ns, double seconds, size_t input_bytes, size_t passes)
{
    // 39950 bytes stand for about 41.6 s of line time. The per-input figure divides by this and so
    // does not depend on the feeding rate, while the two after it divide by the seconds that
    // really passed.
    double input_seconds = static_cast<double>(input_bytes) / line_rate;
    printf("%s_cpu_ns=%lld\n", who, ns);
    printf("%s_cpu_us_per_input_s=%.2f\n", who, static_cast<double>(ns) / 1e3 / input_seconds);
    printf("%s_cpu_us_per_s=%.1f\n", who, static_cast<double>(ns) / 1e3 / seconds);
    printf("%s_cpu_percent_of_core=%.5f\n", who, static_cast<double>(ns) / 1e9 / seconds * 100);
    // Callers with no passes of their own, gpsd and gpspipe, give 0 and get no such line.
    if (passes > 0)
        printf("%s_cpu_us_per_pass=%.2f\n", who, static_cast<double>(ns) / 1e3 /
                                                    static_cast<double>(passes));
}

// Between the first and the last pass: start-up and the first chunk are left out.
void print_counters(const Feed &f, size_t passes)
{
    // Needs two passes to have an interval, and -1 marks counters that could not be read.
    if (passes < 2 || f.at_first_pass.wakeups < 0 || f.at_last_pass.wakeups < 0)
        return;
    // Between the samples at the first and last of 50 passes lie 49 passes, hence passes - 1.
    auto per_pass = [&](long long from, long long to) {
        return static_cast<double>(to - from) / static_cast<double>(passes - 1);
    };
    printf("counted_passes=%zu\n", passes - 1);
    printf("program_wakeups_per_pass=%.2f\n",
           per_pass(f.at_first_pass.wakeups, f.at_last_pass.wakeups));
    printf("program_reads_per_pass=%.2f\n", per_pass(f.at_first_pass.reads, f.at_last_pass.reads));
    printf("program_writes_per_pass=%.2f\n",
           per_pass(f.at_first_pass.writes, f.at_last_pass.writes));
    printf("program_read_write_calls_per_pass=%.2f\n",
           per_pass(f.at_first_pass.reads + f.at_first_pass.writes,
                    f.at_last_pass.reads + f.at_last_pass.writes));
}

}  // namespace

int main(int argc, char **argv)
{
    Options o = parse_options(argc, argv);
    // A write to a closed pipe then returns an error instead of ending the tool.
    signal(SIGPIPE, SIG_IGN);
    // Built before anything starts, so no file is read while times are taken.
    std::vector<unsigned char> bytes = stream_bytes(o.stream_file, o.passes * chunk_bytes);

    PtyPair program_pty = open_pty_pair();
    PtyPair peer_pty;
    GpsdPeer peer;
    if (o.gpsd_port != 0) {
        peer_pty = open_pty_pair();
        peer = start_gpsd(peer_pty.path, o.gpsd_port, o.gpsd_log);
    }

    int out[2];
    // Close-on-exec keeps both ends out of the programs started; the measured one gets the write
    // end only as its stdout.
    if (pipe2(out, O_CLOEXEC) != 0) {
        perror("pipe2");
        return 2;
    }
    pid_t program = start_child(o.command, {"GNSS_SIM_UART=" + program_pty.path}, out[1]);
    // While the tool held this end open, read would not report the end of output after the program
    // exits.
    close(out[1]);
    // Needed by drain, which reads until nothing is left.
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    wait_for_startup(program_pty, program);

    // Baselines: CPU time spent on start-up is subtracted below.
    long long program_cpu0 = cpu_ns(program);
    long long peer_cpu0 = o.gpsd_port != 0 ? cpu_ns(peer.daemon) : 0;
    long long client_cpu0 = o.gpsd_port != 0 ? cpu_ns(peer.client) : 0;
    PassCounter passes;
    Feed f = feed(o, bytes, program_pty, o.gpsd_port != 0 ? &peer_pty : nullptr, program, out[0],
                  &passes);
    long long program_cpu = cpu_ns(program) - program_cpu0;
    long long peer_cpu = o.gpsd_port != 0 ? cpu_ns(peer.daemon) - peer_cpu0 : 0;
    long long client_cpu = o.gpsd_port != 0 ? cpu_ns(peer.client) - client_cpu0 : 0;
    long hwm = vm_hwm_kb(program);
    double seconds = f.end - f.start;

    printf("passes_fed=%zu\n", o.passes);
    printf("passes_reported=%zu\n", passes.ends.size());
    printf("seconds=%.3f\n", seconds);
    printf("passes_per_s=%.1f\n", static_cast<double>(passes.ends.size()) / seconds);
    // At rate 0 chunks queue up in the terminal, so the time from write to report would mostly be
    // waiting in that queue.
    if (o.rate > 0)
        print_latencies(o, f, passes);
    print_cpu("program", program_cpu, seconds, bytes.size(), passes.ends.size());
    printf("program_vmhwm_kb=%ld\n", hwm);
    print_counters(f, passes.ends.size());
    if (o.gpsd_port != 0) {
        print_cpu("gpsd", peer_cpu, seconds, f.peer_fed, 0);
        print_cpu("gpspipe", client_cpu, seconds, f.peer_fed, 0);
        printf("gpsd_bytes_fed=%zu\n", f.peer_fed);
        // Compares CPU time per byte, since gpsd's terminal may have taken fewer bytes than the
        // program's.
        printf("gpsd_to_program_cpu_ratio_per_input=%.1f\n",
               (static_cast<double>(peer_cpu) / static_cast<double>(f.peer_fed)) /
                   (static_cast<double>(program_cpu) / static_cast<double>(bytes.size())));
        stop_child(peer.client, SIGTERM, 2000);
        stop_child(peer.daemon, SIGTERM, 2000);
    }
    int status = stop_child(program, SIGINT, 5000);
    drain(out[0], nullptr);
    // Prints -1 both when the program had to be killed and when a signal ended it.
    printf("program_exit=%d\n", status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    // Succeeds only when the reported passes match the requested number exactly.
    return passes.ends.size() == o.passes ? 0 : 1;
}
