// The report loop end to end: the real program reads a stream on a pseudo-terminal, and every
// pass on its console is checked against what the stream says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "harness.h"
#include "transcript.h"
#include "../support/nmea_checksum.h"

using namespace e2e;
using namespace std::string_literals;

namespace {

const std::string commands_on_wire =
    "$PMTK220,400*2A\r\n$PMTK314,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1,0*29\r\n";

constexpr std::size_t last_header_start = 728;
// Bounds that hold on a loaded machine.
constexpr auto patience = 10s;
constexpr auto prompt_stop = 2s;
constexpr auto pass_printed = 5s;

// ---- What the console must show, worked out from the stream ----

struct Fix {
    double lat = 0.0;  // hundredths form, as printed
    double lon = 0.0;
    char lat_area = '\0';
    char lon_area = '\0';
    int hour = 0, minute = 0, second = 0;
};

// "3958.8620" -> 39.588620: the '.' moved two places left in the text, then strtod, which
// gives the double nearest to the field's value over 100. The streams here hold well-formed
// numbers; a field without '.' counts as if the '.' followed it, an empty one is 0.
double hundredths(std::string field)
{
    if (field.empty())
        return 0.0;
    if (field.find('.') == std::string::npos)
        field += '.';
    std::size_t point = field.find('.');
    if (point < 2) {
        field.insert(0, 2 - point, '0');
        point = 2;
    }
    field.erase(point, 1);
    field.insert(point - 2, ".");
    return std::strtod(field.c_str(), nullptr);
}

void read_time(const std::string &field, Fix &fix)
{
    uint32_t hhmmss = 0;
    for (std::size_t i = 0; i < field.size() && field[i] != '.'; ++i)
        hhmmss = hhmmss * 10 + static_cast<uint32_t>(field[i] - '0');
    int hour = static_cast<uint8_t>(hhmmss / 10000) + 8;
    fix.hour = hour > 23 ? hour - 24 : hour;
    fix.minute = static_cast<int>(hhmmss / 100 % 100);
    fix.second = static_cast<int>(hhmmss % 100);
}

// The stored fix after one chunk: time cleared; the first $GNRMC/$GPRMC that starts by index
// 728 and before any NUL at index 5 or later is cut at its '*', '$', '!', CR, LF or NUL and
// split at its commas; each field whose comma was reached replaces what the fix held.
void read_chunk(const std::string &chunk, Fix &fix)
{
    fix.hour = fix.minute = fix.second = 0;
    std::size_t at = 0;
    for (;; ++at) {
        if (at > last_header_start || chunk[at + 5] == '\0')
            return;
        const std::string header = chunk.substr(at, 6);
        if (header == "$GNRMC" || header == "$GPRMC")
            break;
    }
    const std::size_t end = std::min(chunk.find_first_of("*$!\r\n\0"s, at + 1), chunk.size());
    const char terminator = end < chunk.size() ? chunk[end] : '\0';
    std::vector<std::string> f(1);
    for (std::size_t i = at; i < end; ++i) {
        if (chunk[i] == ',')
            f.emplace_back();
        else
            f.back() += chunk[i];
    }
    // An area takes the byte after its comma: ',' when empty, or what ends the sentence.
    auto area = [&](std::size_t k) {
        return !f[k].empty() ? f[k][0] : k + 1 < f.size() ? ',' : terminator;
    };
    if (f.size() > 1)
        read_time(f[1], fix);
    if (f.size() > 3)
        fix.lat = hundredths(f[3]);
    if (f.size() > 4)
        fix.lat_area = area(4);
    if (f.size() > 5)
        fix.lon = hundredths(f[5]);
    if (f.size() > 6)
        fix.lon_area = area(6);
}

// WGS-84 hundredths form to BD-09 decimal degrees, written from the published formulas of
// the GCJ-02 shift and the BD-09 offset; checked below against values computed in python3.
struct LatLon {
    double lat, lon;
};

LatLon baidu(double lat_hundredths, double lon_hundredths)
{
    const double pi = 3.141592653589793, a = 6378245.0, ee = 0.006693421622965943;
    const double x_pi = pi * 3000.0 / 180.0;
    auto degrees = [](double v) {
        const double whole = static_cast<double>(static_cast<int32_t>(v));
        return whole + ((v - whole) * 100.0) / 60.0;
    };
    const double lat = degrees(lat_hundredths), lon = degrees(lon_hundredths);
    const double x = lon - 105.0, y = lat - 35.0;
    const double root_x = std::sqrt(std::fabs(static_cast<double>(static_cast<int32_t>(x))));
    const double wave_x = (20.0 * std::sin(6.0 * x * pi) + 20.0 * std::sin(2.0 * x * pi)) * 2.0 / 3.0;
    double d_lat = -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * root_x;
    d_lat += wave_x;
    d_lat += (20.0 * std::sin(y * pi) + 40.0 * std::sin(y / 3.0 * pi)) * 2.0 / 3.0;
    d_lat += (160.0 * std::sin(y / 12.0 * pi) + 320.0 * std::sin(y * pi / 30.0)) * 2.0 / 3.0;
    double d_lon = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * root_x;
    d_lon += wave_x;
    d_lon += (20.0 * std::sin(x * pi) + 40.0 * std::sin(x / 3.0 * pi)) * 2.0 / 3.0;
    d_lon += (150.0 * std::sin(x / 12.0 * pi) + 300.0 * std::sin(x / 30.0 * pi)) * 2.0 / 3.0;
    const double rad_lat = lat / 180.0 * pi;
    const double s = std::sin(rad_lat);
    const double magic = 1 - ee * s * s;
    const double sqrt_magic = std::sqrt(magic);
    const double gcj_lat = lat + (d_lat * 180.0) / ((a * (1 - ee)) / (magic * sqrt_magic) * pi);
    const double gcj_lon = lon + (d_lon * 180.0) / (a / sqrt_magic * std::cos(rad_lat) * pi);
    const double z = std::sqrt(gcj_lon * gcj_lon + gcj_lat * gcj_lat) +
                     0.00002 * std::sin(gcj_lat * x_pi);
    const double theta = std::atan2(gcj_lat, gcj_lon) + 0.000003 * std::cos(gcj_lon * x_pi);
    return {z * std::sin(theta) + 0.006, z * std::cos(theta) + 0.0065};
}

std::string six_decimals(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", v);
    return text;
}

// The report lines of a pass, area characters as raw bytes (NUL included).
std::string report(const Fix &fix)
{
    const LatLon bd = baidu(fix.lat, fix.lon);
    return "\r\nTime: " + std::to_string(fix.hour) + ":" + std::to_string(fix.minute) + ":" +
           std::to_string(fix.second) + " \r\n" + "Latitude and longitude: " +
           six_decimals(fix.lat) + "  " + fix.lat_area + "  " + six_decimals(fix.lon) + "  " +
           fix.lon_area + "\r\n" + "Baudu Coordinates   " + six_decimals(bd.lat) + "," +
           six_decimals(bd.lon) + "    \r\n";
}

std::string echo(const std::string &chunk)
{
    return chunk.substr(0, chunk.find('\0')) + "\r\n";
}

// The whole console output for a stream of whole chunks, pass after pass.
std::string passes(const std::string &stream, Fix &fix)
{
    std::string out;
    for (std::size_t at = 0; at + chunk_bytes <= stream.size(); at += chunk_bytes) {
        const std::string chunk = stream.substr(at, chunk_bytes);
        read_chunk(chunk, fix);
        out += echo(chunk) + report(fix);
    }
    return out;
}

// ---- Streams ----

std::string load(const std::string &name)
{
    std::ifstream in(std::string(GNSS_TEST_DATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `text`, then satellite sentences up to a whole chunk, the last one cut off as the line
// delivers it.
std::string chunk_of(const std::string &text)
{
    const std::string sky = "$GPGSV,3,1,10,05,62,296,33,13,29,052,43,15,44,093,47,18,25,300,20*7D\r\n";
    std::string chunk = text;
    while (chunk.size() < chunk_bytes)
        chunk += sky;
    chunk.resize(chunk_bytes);
    return chunk;
}

using nmea_test::sentence;

Options on(const std::string &uart, bool stdout_to_file = false)
{
    Options options;
    options.env = {{"GNSS_SIM_UART", uart}};
    options.stdout_to_file = stdout_to_file;
    return options;
}

// Once both commands are on the wire the program has opened the port for the last time:
// every byte sent from here on is read, in order, from the first chunk on.
void reach_the_loop(const Pty &pty)
{
    ASSERT_TRUE(pty.wire().wait_for(commands_on_wire, patience)) << pty.wire().text();
}

std::function<bool(const std::string &)> at_least(std::size_t bytes)
{
    return [bytes](const std::string &text) { return text.size() >= bytes; };
}

TEST(ReportLoop, replayed_logs_print_each_pass_exactly_and_ctrl_c_keeps_every_pass)
{
    for (const char *log : {"mtk_beijing.nmea", "hp_buenos_aires.nmea"}) {
        for (bool to_file : {false, true}) {
            SCOPED_TRACE(std::string(log) + (to_file ? ", stdout a file" : ", stdout a pipe"));
            const std::string data = load(log);
            const std::string stream = data.substr(0, data.size() / chunk_bytes * chunk_bytes);
            ASSERT_GE(stream.size(), 2 * chunk_bytes);
            Fix fix;
            const std::string expected = started_out + passes(stream, fix);

            Pty pty;
            Program program(on(pty.path(), to_file));
            reach_the_loop(pty);
            pty.send(stream);
            ASSERT_TRUE(program.wait_for_out(at_least(expected.size()), patience))
                << program.out();
            std::this_thread::sleep_for(100ms);  // into the next read, and nothing more printed
            EXPECT_EQ(program.out(), expected);

            const Clock::time_point sent = Clock::now();
            program.interrupt();
            EXPECT_EQ(describe_status(program.wait(patience)), "exit 0");
            EXPECT_LT(Clock::now() - sent, prompt_stop);
            EXPECT_EQ(program.out(), expected + stop_line) << "every pass whole, then the stop";
            EXPECT_EQ(program.err(), "") << "a receiver's own log is NMEA";
        }
    }
}

// A second reader of the line would take bytes out of the first one's stream: the second
// instance is refused, also where the terminal alone would let root through, and the first
// one's passes are exactly what the line carried. Both name the same pin file, as two runs
// from one shell do: the refused one leaves the first one's pins in it.
TEST(ReportLoop, a_second_instance_on_the_port_is_refused_and_the_first_reads_every_byte)
{
    for (bool unprivileged : {false, true}) {
        SCOPED_TRACE(unprivileged ? "both run as an unprivileged user" : "both run as the test's user");
        Pty pty;
        TempDir pins;
        Options options = on(pty.path());
        options.env.push_back({"GNSS_SIM_GPIO", pins.path() + "/gpio"});
        if (unprivileged) {
            pty.give_to(nobody);
            options.user = nobody;
            ASSERT_EQ(chown(pins.path().c_str(), nobody, nobody), 0);
        }
        Program first(options);
        reach_the_loop(pty);
        ASSERT_EQ(first.gpio(), "4 output 0\n17 input -\n");

        Program second(options);
        EXPECT_EQ(describe_status(second.wait(patience)), "exit 1");
        EXPECT_EQ(second.out(), "set wiringPi lib success  !!! \r\n");
        const std::string err = second.err();
        EXPECT_NE(err.find("cannot open serial port " + pty.path() + ": Device or resource busy"),
                  std::string::npos)
            << err;
        EXPECT_EQ(first.gpio(), "4 output 0\n17 input -\n") << "the pin file as the first left it";

        const std::string stream = nmea_stream(4 * chunk_bytes);
        Fix fix;
        const std::string expected = started_out + passes(stream, fix);
        pty.send(stream);
        ASSERT_TRUE(first.wait_for_out(at_least(expected.size()), patience)) << first.out();
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(first.out(), expected);
        first.interrupt();
        EXPECT_EQ(describe_status(first.wait(patience)), "exit 0");
        EXPECT_EQ(first.gpio(), pins_released);
    }
}

// Python3 reference: the program's steps in float64 (stored value = digits / 10**decimals,
// then degrees, GCJ-02, BD-09 as in the published formulas), printed with "%f,%f".
const std::string baidu_of_zero = "0.008729,0.022001";
const std::string baidu_of_beijing = "39.988231,116.366841";     // 39.588620, 116.212439
const std::string baidu_of_buenos_aires = "34.608103,58.396000";  // 34.362512, 58.228806
const std::string baidu_of_cut_beijing = "39.985666,0.022641";    // 39.588620, 0.0

TEST(ReportLoop, each_pass_reaches_the_pipe_before_the_next_chunk_is_fed)
{
    struct Pass {
        const char *legend;
        std::string chunk;
        std::string report;  // the four lines after the echo
    };
    const std::string no_fix_gga = "$GNGGA,,,,,,0,00,99.99,,,,,,*56\r\n";
    const Pass table[] = {
        {"no RMC before any fix: NUL areas, zero position", chunk_of(no_fix_gga),
         "\r\nTime: 0:0:0 \r\nLatitude and longitude: 0.000000  \0  0.000000  \0\r\n"s
         "Baudu Coordinates   " + baidu_of_zero + "    \r\n"},
        {"no-fix sentence: ',' areas, zero position, the time still read",
         chunk_of(sentence("GNRMC,020304.000,V,,,,,,,280524,,,N")),
         "\r\nTime: 10:3:4 \r\nLatitude and longitude: 0.000000  ,  0.000000  ,\r\n"
         "Baudu Coordinates   " + baidu_of_zero + "    \r\n"},
        {"a fix after other sentences, UTC 15:59:58 shown at UTC+8",
         chunk_of(no_fix_gga + sentence("GNRMC,155958.400,A,3958.8620,N,11621.2439,E,0.13,252.27,"
                                     "280524,,,A")),
         "\r\nTime: 23:59:58 \r\nLatitude and longitude: 39.588620  N  116.212439  E\r\n"
         "Baudu Coordinates   " + baidu_of_beijing + "    \r\n"},
        {"no RMC: time 0:0:0, the position carried over", chunk_of(no_fix_gga),
         "\r\nTime: 0:0:0 \r\nLatitude and longitude: 39.588620  N  116.212439  E\r\n"
         "Baudu Coordinates   " + baidu_of_beijing + "    \r\n"},
        {"GPRMC in the south and west: magnitudes with their letters",
         chunk_of(sentence("GPRMC,235959.000,A,3436.2512,S,05822.8806,W,0.02,,280524,,,A")),
         "\r\nTime: 7:59:59 \r\nLatitude and longitude: 34.362512  S  58.228806  W\r\n"
         "Baudu Coordinates   " + baidu_of_buenos_aires + "    \r\n"},
        {"a NUL before the RMC ends the echo and the scan",
         chunk_of(no_fix_gga + "\0"s + sentence("GNRMC,010203.000,A,3958.8620,N,11621.2439,E,,,"
                                             "280524,,,A")),
         "\r\nTime: 0:0:0 \r\nLatitude and longitude: 34.362512  S  58.228806  W\r\n"
         "Baudu Coordinates   " + baidu_of_buenos_aires + "    \r\n"},
        {"a NUL inside the RMC ends its parse: longitude reached and empty, E/W kept",
         chunk_of("$GNRMC,010203.000,A,3958.8620,N,\0"s + "11621.2439,E,,,280524,,,A*00\r\n"),
         "\r\nTime: 9:2:3 \r\nLatitude and longitude: 39.588620  N  0.000000  W\r\n"
         "Baudu Coordinates   " + baidu_of_cut_beijing + "    \r\n"},
    };

    Pty pty;
    Program program(on(pty.path()));
    reach_the_loop(pty);
    std::string expected = started_out;
    Fix fix;
    for (const Pass &pass : table) {
        SCOPED_TRACE(pass.legend);
        ASSERT_EQ(pass.chunk.size(), chunk_bytes);
        read_chunk(pass.chunk, fix);
        EXPECT_EQ(report(fix), pass.report) << "the rules of this file against the table";

        const std::string before = expected;
        expected += echo(pass.chunk) + pass.report;
        pty.send(pass.chunk);
        EXPECT_TRUE(program.wait_for_out(at_least(expected.size()), pass_printed))
            << "the pass is not on the pipe while the program waits for the next chunk";
        const std::string out = program.out();
        ASSERT_TRUE(out.starts_with(before));
        EXPECT_EQ(out.substr(before.size()), expected.substr(before.size()));
    }
    program.interrupt();
    EXPECT_EQ(describe_status(program.wait(patience)), "exit 0");
    EXPECT_EQ(program.out(), expected + stop_line);
}

// The simulated receiver answers both start-up commands on the line the program reads; the
// passes are cut back out of the console to give the stream, each checked on the way.
TEST(ReportLoop, simulator_acknowledgements_of_both_commands_appear_in_the_echo)
{
    TempDir dir;
    const std::string link = dir.path() + "/receiver";
    Process sim(GNSS_SIM, {"--link", link});
    ASSERT_TRUE(sim.out().wait_for("\n", patience)) << "the simulator publishes its terminal";

    Program program(on(link));
    constexpr std::size_t wanted_passes = 3;
    const auto passes_out = [&](const std::string &text) {
        std::size_t n = 0;
        for (std::size_t at = text.find("Baudu Coordinates"); at != std::string::npos;
             at = text.find("Baudu Coordinates", at + 1))
            ++n;
        return n >= wanted_passes;
    };
    ASSERT_TRUE(program.wait_for_out(passes_out, patience)) << program.out();
    program.interrupt();
    ASSERT_EQ(describe_status(program.wait(patience)), "exit 0");

    // Without faults the simulator sends no NUL, so each echo is the whole 799 bytes read and
    // comes in one write. The stop may cut the last pass after its echo or a report line.
    std::string rest = program.out();
    ASSERT_TRUE(rest.starts_with(started_out) && rest.ends_with(stop_line)) << rest;
    rest = rest.substr(started_out.size(), rest.size() - started_out.size() - stop_line.size());
    std::string stream;
    Fix fix;
    while (!rest.empty()) {
        ASSERT_GE(rest.size(), chunk_bytes + 2) << "an echo cut short: " << rest;
        const std::string chunk = rest.substr(0, chunk_bytes);
        read_chunk(chunk, fix);
        const std::string pass = echo(chunk) + report(fix);
        const std::string printed = rest.substr(0, pass.size());
        ASSERT_TRUE(pass.starts_with(printed))
            << "pass " << stream.size() / chunk_bytes + 1 << ":\n" << printed;
        stream += chunk;
        rest.erase(0, printed.size());
    }
    EXPECT_GE(stream.size() / chunk_bytes, wanted_passes);

    // PMTK220 is done (3) or refused (2) when the line cannot carry the sentences that often.
    std::size_t interval_ack = stream.find(sentence("PMTK001,220,3"));
    if (interval_ack == std::string::npos)
        interval_ack = stream.find(sentence("PMTK001,220,2"));
    const std::size_t sentences_ack = stream.find(sentence("PMTK001,314,3"));
    ASSERT_NE(interval_ack, std::string::npos) << stream;
    ASSERT_NE(sentences_ack, std::string::npos) << stream;
    EXPECT_LT(interval_ack, sentences_ack) << "answered in the order sent";
}

}  // namespace
