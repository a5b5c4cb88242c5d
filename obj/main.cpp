// Program entry: brings the receiver up, then reports every fix until Ctrl-C.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "DEV_Config.h"
#include "K93Z.h"
#include "console.h"
#include "report.h"
#include "standard_streams.h"
#include "wiring.h"

namespace {
// The command line is answered before anything else: a query, or a mistyped one, must never
// drive BCM 4 or open the port.
constexpr char usage_line[] = "usage: gnss-console [--help | --version]\n";
constexpr char help_text[] =
    "With no argument: sets BCM 4 low and BCM 17 as an input, opens the receiver's serial\n"
    "port at 9600 baud, sends it two PMTK commands and prints every fix until Ctrl-C.\n"
    "  --help     print this help and exit\n"
    "  --version  print the program's name and version and exit\n";
constexpr int command_line_not_answered = -1;

// An answer that could not be written says why, as command-line programs do.
int answered()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    report_failure("write error", "", errno, "");
    return 1;
}

// The exit status for the arguments given, or command_line_not_answered when there are none.
int answer_command_line(int argc, char **argv)
{
    if (argc <= 1)
        return command_line_not_answered;
    std::string_view arg = argv[1];
    if (argc == 2 && (arg == "--help" || arg == "--version")) {
        // answered() finds a failed write on the stream.
        if (arg == "--help") {
            (void)std::fputs(usage_line, stdout);
            (void)std::fputs(help_text, stdout);
        } else {
            (void)std::fputs("gnss-console " GNSS_VERSION "\n", stdout);
        }
        return answered();
    }
    (void)std::fputs(usage_line, stderr);  // a usage line that cannot be written has no one to tell
    return 2;
}

constexpr uint32_t receiver_baud = 9600;
constexpr unsigned reopen_pause_ms = 100;  // lets the line settle around each reopening

// Ctrl-C and Ctrl-\, a service manager's stop, a terminal or ssh session that goes away, and
// a console nobody reads any more (`gnss-console | head`, or a `tee` that a Ctrl-C ended
// first): each ends the program by the one stop, which puts the pins and the port back. So do
// the signals a caller may leave or send by mistake whose default action ends the program: an
// alarm timer survives exec, and SIGUSR1 and SIGUSR2 mean nothing to this program.
constexpr int stop_signals[] = {SIGINT,  SIGQUIT, SIGTERM, SIGHUP,
                                SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};

// The stop signals a launcher may leave blocked in the mask it hands over: unblocked once the
// handler is in, or the service manager's SIGTERM would wait for ever and its SIGKILL leave
// BCM 4 driven. SIGPIPE's EPIPE takes the stop without it. A SIGALRM the caller blocked stays
// blocked: one pending would stop the program as soon as it starts.
constexpr int unblocked_stop_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// How long the stop line may take. A console that takes nothing (a terminal stopped with
// Ctrl-S, a pipe whose reader stalled) must not hold a process whose pins are already back.
constexpr unsigned stop_line_bound_s = 1;

[[noreturn]] void end_stop(int signo)
{
    (void)signo;
    _exit(0);
}

// The stop line's write is cut short by SIGALRM, which ends the process. Before the stop a
// SIGALRM takes the stop itself; from here on it only ends it. One that the caller blocked and
// that is pending would end the stop at once: ignoring it drops it.
void bound_stop_line()
{
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigaction(SIGALRM, &action, nullptr);
    action.sa_handler = end_stop;
    sigaction(SIGALRM, &action, nullptr);
    sigset_t alarm_only;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &alarm_only, nullptr);
    alarm(stop_line_bound_s);
}

// Runs in signal context, or with the stop signals blocked for a console gone for good: the
// layer's async-signal-safe exit, then sigaction, sigprocmask, alarm, write(2), poll and
// _exit only. The pins and the port go back before anything is written, so that a console that
// takes nothing leaves no pin driven. A pass's lines are held until the pass is done: those of
// a pass the stop interrupted are written first, so nothing printed before the stop is lost
// and the stop line comes last. The stop signals are blocked meanwhile: with nobody reading stdout
// any more, the stop line's write fails with EPIPE instead of ending the process a second
// time.
[[noreturn]] void Handler(int signo)
{
    (void)signo;
    DEV_ModuleExit();
    bound_stop_line();
    write_held_console();  // a pass the stop interrupted, before the line that ends it
    static const char stop_line[] = "\r\nHandler:Program stop\r\n";
    ssize_t ignored = write(STDOUT_FILENO, stop_line, sizeof stop_line - 1);
    (void)ignored;
    _exit(0);
}

sigset_t held_during_stop()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signo : stop_signals)
        sigaddset(&set, signo);
    return set;
}

// A stop signal ignored when the program starts stays ignored, as for every Unix program:
// nohup's SIGHUP, SIGINT and SIGQUIT for a background job of a shell without job control.
// Not SIGPIPE: ignored, it would leave a program nobody reads writing into nothing for ever,
// BCM 4 driven.
bool ignored_at_entry(int signo)
{
    struct sigaction current;
    return signo != SIGPIPE && sigaction(signo, nullptr, &current) == 0 &&
           current.sa_handler == SIG_IGN;
}

void install_handler()
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = Handler;
    action.sa_mask = held_during_stop();  // the stop runs once, whichever signals follow
    for (int signo : stop_signals)
        if (!ignored_at_entry(signo))
            sigaction(signo, &action, nullptr);
}

// The last reopening failed (each closes the port first): without a port every byte would
// take the 10 s time-out, a pass every 2.2 hours, for ever. The stop signals wait, so that the
// pins are put back once, and before the line on stderr, which a stalled console could hold.
int stop_without_port()
{
    int err = errno;
    sigset_t held = held_during_stop();
    sigprocmask(SIG_BLOCK, &held, nullptr);
    DEV_ModuleExit();
    report_failure("no serial port after the reopenings, stopping", "", err, "");
    return 1;
}

// A console that fails for good takes the stop that SIGPIPE takes: nobody reads it (EPIPE, also
// when the caller blocked SIGPIPE, so that no signal came), or it is a terminal that was hung
// up (EIO, also when it is not the program's own terminal, which sends no SIGHUP). Every later
// line would fail the same way. Any other failure (a full disk) may pass: the program goes on.
void stop_if_console_gone(int printed)
{
    if (printed >= 0 || (errno != EPIPE && errno != EIO))
        return;
    sigset_t held = held_during_stop();
    sigprocmask(SIG_BLOCK, &held, nullptr);
    Handler(SIGPIPE);
}

// The echo and the four report lines leave together, in one write at the end of the pass.
void report_pass()
{
    GNRMC GPS = K93Z_Gat_GNRMC();
    mark_whole_lines();
    // Each line into the pass's held output, marked whole: a stop writes whole lines only.
    (void)printf("\r\n");
    mark_whole_lines();
    (void)printf("Time: %d:%d:%d \r\n", GPS.Time_H, GPS.Time_M, GPS.Time_S);
    mark_whole_lines();
    (void)printf("Latitude and longitude: %lf  %c  %lf  %c\r\n", GPS.Lat, GPS.Lat_area, GPS.Lon,
                 GPS.Lon_area);
    mark_whole_lines();
    Coordinates Baidu = K93Z_Baidu_Coordinates();
    (void)printf("Baudu Coordinates   %lf,%lf    \r\n", Baidu.Lat, Baidu.Lon);
    mark_whole_lines();
    if (fflush(stdout) != 0) {
        stop_if_console_gone(-1);
        clearerr(stdout);  // a full disk may pass: the next pass tries again
    }
}
}  // namespace

int main(int argc, char **argv)
{
    if (int status = answer_command_line(argc, argv); status != command_line_not_answered)
        return status;
    // Before anything is opened: the port or the GPIO chip on descriptor 1 would get the
    // console's lines, and the receiver would answer the echoed commands.
    if (open_closed_standard_streams() != 0)
        return 1;
    // Before the first line: a console on the port itself would go to the receiver all the same.
    if (refuse_port_as_standard_stream(UART_DEVICE) != 0)
        return 1;
    // The start-up's lines go straight to the console (one write each), each visible as it is
    // printed; the report loop holds a pass's lines until the pass is done.
    (void)setvbuf(stdout, nullptr, _IONBF, 0);  // cannot fail: a valid mode, before any output

    // A stop while the pins are set up waits until the handler can put them back.
    sigset_t held = held_during_stop();
    sigset_t caller_mask;
    sigprocmask(SIG_BLOCK, &held, &caller_mask);
    if (DEV_ModuleInit() == 1)
        return 1;
    install_handler();
    for (int signo : unblocked_stop_signals)
        sigdelset(&caller_mask, signo);
    sigprocmask(SIG_SETMASK, &caller_mask, nullptr);

    delay(reopen_pause_ms);
    DEV_Set_Baudrate(receiver_baud);  // a failure here is retried by the next reopening
    delay(reopen_pause_ms);
    DEV_Set_Baudrate(receiver_baud);
    if (fd < 0)
        return stop_without_port();
    delay(reopen_pause_ms);

    printf("Set the output data interval to 400ms\r\n");
    char interval[] = "$PMTK220,400";
    K93Z_Send_Command(interval);
    char sentences[] = "$PMTK314,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1,0";
    K93Z_Send_Command(sentences);

    // A console that cannot be held still gets every line, one write each.
    hold_console_until_flush();
    for (;;)
        report_pass();
}
