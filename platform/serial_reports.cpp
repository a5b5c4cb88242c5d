// The serial line's reports on stderr: silence, a failed read, bytes without NMEA, and the
// receiver's own news.
#include "serial_reports.h"

#include <cerrno>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include "board.h"
#include "line_watch.h"
#include "report.h"
#include "text.h"

namespace {

// All zero at the start, so that it takes no room in the program's file.
struct LineReports {
    int baud = 0;
    bool errors_counted = false;
    LineErrors errors_at_open;
    char path[4096] = "";
    bool silence_reported = false;
    bool failure_reported = false;
};
LineReports reports;

// The driver's counts of bytes that came wrong (a UART's driver keeps them, a pseudo-terminal
// has none).
bool read_line_errors(int fd, LineErrors *errors)
{
    struct serial_icounter_struct counts = {};
    if (ioctl(fd, TIOCGICOUNT, &counts) != 0)
        return false;
    errors->frame = static_cast<unsigned long>(counts.frame);
    // Each widened before the sum: two int counts near their top would overflow as ints.
    errors->overrun = static_cast<unsigned long>(counts.overrun) +
                      static_cast<unsigned long>(counts.buf_overrun);
    errors->parity = static_cast<unsigned long>(counts.parity);
    errors->brk = static_cast<unsigned long>(counts.brk);
    return true;
}

}  // namespace

void line_reports_start(int fd, int baud)
{
    reports.baud = baud;
    reports.errors_counted = baud > 0 && read_line_errors(fd, &reports.errors_at_open);
}

void line_reports_name_port(const char *path)
{
    size_t len = 0;
    text_append(reports.path, sizeof reports.path, &len, path);
    reports.silence_reported = false;
    reports.failure_reported = false;
}

void report_silence_once()
{
    if (reports.silence_reported)
        return;
    reports.silence_reported = true;
    report_failure("nothing received for 10 s on serial port", reports.path, ENODATA,
                   board_serial_hint(ENODATA));
}

void report_read_failure_once(int fd, int err)
{
    if (fd < 0 || reports.failure_reported)
        return;
    reports.failure_reported = true;
    report_failure("cannot read serial port", reports.path, err, board_serial_hint(err));
}

// Said once a run, and again only after sentences have come in between (the line's watch
// decides): a line that brings bytes but no NMEA.
void report_line_without_nmea(int fd)
{
    LineErrors now_counted;
    LineErrors counted;
    const bool known = reports.errors_counted && read_line_errors(fd, &now_counted);
    if (known) {
        counted.frame = now_counted.frame - reports.errors_at_open.frame;
        counted.overrun = now_counted.overrun - reports.errors_at_open.overrun;
        counted.parity = now_counted.parity - reports.errors_at_open.parity;
        counted.brk = now_counted.brk - reports.errors_at_open.brk;
    }
    char what[96];
    size_t len = 0;
    text_append(what, sizeof what, &len, "bytes but no NMEA sentence in ");
    text_append_decimal(what, sizeof what, &len, blocks_without_nmea);
    text_append(what, sizeof what, &len, " chunks from serial port");
    char detail[512];
    describe_line_without_nmea(detail, sizeof detail, reports.baud, known ? &counted : nullptr);
    report_problem(what, reports.path, detail,
                   "a receiver sending at another rate, often left there by another program; "
                   "noise on an RX line left floating; or the receiver on another UART");
}

void report_receiver_news(const ReceiverWatch *watch)
{
    char detail[512];
    const char *hint = "";
    describe_receiver_news(detail, sizeof detail, &hint, watch);
    report_problem("receiver on serial port", reports.path, detail, hint);
}
