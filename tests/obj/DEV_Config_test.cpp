// Device access layer against the fake board: start-up outcomes, reopening, exit, pins, byte I/O.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "DEV_Config.h"
#include "fake_platform.h"
#include "wiring.h"

using fake::Call;
using fake::Event;

namespace {

// What the layer prints on stdout between construction and text().
class StdoutCapture {
public:
    // Redirection works at descriptor level with dup2, so it catches whatever goes to descriptor
    // 1, printf output included, and not just text written through one stream object.
    StdoutCapture() : file_(std::tmpfile())
    {
        // Text still buffered from before belongs to the real stdout. Without this flush it would
        // come out later, into the temporary file, and spoil the exact comparison.
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        dup2(fileno(file_), STDOUT_FILENO);
    }
    ~StdoutCapture()
    {
        // Stdout has to point back at its old target before the file is closed. After a call to
        // text() this does nothing, and it covers a scope left without one.
        restore();
        std::fclose(file_);
    }
    // Ends the capture as well as reading it: anything printed after this call goes to the real
    // stdout. Tests call it inside the first check, so a failure message is not swallowed by the
    // file.
    std::string text()
    {
        restore();
        std::string out;
        // dup2 made stdout and file_ share one file offset, which the captured writes moved to the
        // end. Reading without the rewind would find nothing.
        std::rewind(file_);
        char chunk[256];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file_)) > 0;)
            out.append(chunk, n);
        return out;
    }

private:
    void restore()
    {
        // A negative saved_ means stdout is already back, so text() followed by the destructor
        // restores once and does not close the saved descriptor twice.
        if (saved_ < 0)
            return;
        // Buffered output must reach the temporary file while descriptor 1 still points there.
        // Swapped with the dup2 below, it would land on the real stdout and be missing from
        // text().
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
    }
    std::FILE *file_;
    int saved_ = -1;
};

const std::string lib_failed = "set wiringPi lib failed\t!!! \r\n";
const std::string lib_success = "set wiringPi lib success  !!! \r\n";
const std::string uart_success = "set uart success  !!! \r\n";
// This text contains the word "success" too, so searching for that word could not tell the
// outcomes apart. The tests compare the whole output, tab and line ending included.
const std::string uart_failed = "set uart successfailed\t!!! \r\n";

// The handle is what the fake open returns, not an argument of it, so a failed opening is expected
// as an Open event with -1.
Event open_at(int handle, int baud) { return {Call::Open, handle, baud, "/dev/ttyAMA0"}; }

// Taken before any test runs: fd is constant-initialized, so it is set by then.
const int32_t fd_at_load = fd;

class DevConfig : public testing::Test {
protected:
    // fd is a global of the layer, so a test that opens or replaces a handle would leave it to the
    // next one. Both the board and fd therefore start from known values.
    void SetUp() override
    {
        fake::reset();
        fd = 0;
    }
};

// A plain TEST, since the value was copied at load time and neither the fixture nor an earlier
// test can alter it. Any negative number passes; 0 would not, because it is a real handle.
TEST(DevConfigHandle, names_no_port_before_the_start_up)
{
    EXPECT_LT(fd_at_load, 0) << "an exit before the opening would flush and close handle "
                             << fd_at_load << " (0 is stdin)";
}

TEST_F(DevConfig, module_init_reports_each_outcome_and_touches_pins_only_when_ready)
{
    struct Case {
        const char *legend;
        int setup_result;
        std::vector<int> open_results;
        std::string out;
        uint8_t result;
        std::vector<Event> events;
    };
    // Events are compared as an ordered list, so these rows also fix the sequence: set up the
    // library, open the port, then configure pins. A failure ends the list at the step that
    // failed, and the result is 1.
    const std::vector<Case> cases = {
        {"library fails: no open, no pins", -1, {}, lib_failed, 1, {{Call::Setup}}},
        {"open fails: no uart line, pins untouched", 0, {-1}, lib_success, 1,
         {{Call::Setup}, open_at(-1, 9600)}},
        {"ready: pin 17 input, pin 4 output driven low", 0, {3}, lib_success + uart_success, 0,
         {{Call::Setup}, open_at(3, 9600), {Call::PinMode, 17, INPUT},
          {Call::PinMode, 4, OUTPUT}, {Call::DigitalWrite, 4, LOW}}},
        {"handle 0 is an open port", 0, {0}, lib_success + uart_success, 0,
         {{Call::Setup}, open_at(0, 9600), {Call::PinMode, 17, INPUT},
          {Call::PinMode, 4, OUTPUT}, {Call::DigitalWrite, 4, LOW}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.legend);
        // The reset comes before the case's own settings, and it separates the event lists of the
        // rows, which share one test body.
        fake::reset();
        fake::setup_result = c.setup_result;
        fake::open_results.assign(c.open_results.begin(), c.open_results.end());
        StdoutCapture out;
        uint8_t result = DEV_ModuleInit();
        EXPECT_EQ(out.text(), c.out);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(fake::events, c.events);
    }
}

TEST_F(DevConfig, set_baudrate_closes_whatever_fd_holds_and_reports_the_reopening)
{
    struct Case {
        const char *legend;
        int32_t fd_before;
        int open_result;
        uint32_t baud;
        std::string out;
    };
    // The close is expected whatever fd holds. In the first row handle 3 is closed and the opening
    // returns 5, so the events are Close 3, then Open 5 at 9600, and fd ends as 5.
    const Case cases[] = {
        {"reopen succeeds", 3, 5, 9600, uart_success},
        {"reopen fails and leaves fd negative", 3, -1, 9600, uart_failed},
        {"after a failed reopening, the negative fd is closed too", -1, 4, 115200,
         uart_success},
        {"fails again from a negative fd", -1, -1, 9600, uart_failed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.legend);
        fake::reset();
        fd = c.fd_before;
        fake::open_results = {c.open_result};
        StdoutCapture out;
        DEV_Set_Baudrate(c.baud);
        EXPECT_EQ(out.text(), c.out);
        // fd takes the result even when it is -1, so the old, closed handle does not stay behind
        // in it.
        EXPECT_EQ(fd, c.open_result);
        const std::vector<Event> expected = {{Call::Close, c.fd_before},
                                             open_at(c.open_result, static_cast<int>(c.baud))};
        EXPECT_EQ(fake::events, expected);
    }
}

TEST_F(DevConfig, module_exit_flushes_closes_then_makes_the_held_pins_inputs_silently)
{
    struct Case {
        const char *legend;
        int32_t held;
        // A pin listed here is left out of the expected exit events, so the exit depends on what
        // the start-up obtained and not on a fixed pair of pins.
        std::vector<int> refused_pins;  // by the board, at start-up
        std::vector<Event> pins;
    };
    // The order matters in the comparison: pin 17 first, then pin 4, and both after the port is
    // closed.
    const std::vector<Event> both = {{Call::PinMode, 17, INPUT}, {Call::PinMode, 4, INPUT}};
    const Case cases[] = {
        {"an open port", 5, {}, both},
        {"handle 0", 0, {}, both},
        {"the port lost in a reopening", -1, {}, both},
        {"BCM 4 refused: no new request for it from the signal handler", 5, {4},
         {{Call::PinMode, 17, INPUT}}},
        {"BCM 17 refused", 5, {17}, {{Call::PinMode, 4, INPUT}}},
        {"both refused: no pin touched", 5, {17, 4}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.legend);
        fake::reset();
        // Has to be set between the reset and the start-up, because the start-up is where the pins
        // are requested.
        fake::refused_pins = c.refused_pins;
        {
            // The inner scope ends this capture before the next one starts, so the start-up
            // messages cannot show up in the output that the exit is expected to leave empty.
            StdoutCapture start_up;
            ASSERT_EQ(DEV_ModuleInit(), 0) << "a refused pin does not stop the start-up";
        }
        // Drops the start-up's events so that the list below holds the exit's alone.
        fake::events.clear();
        // Overwrites the handle from the start-up: the exit must work on the current value of fd,
        // be it 5, 0 or -1.
        fd = c.held;
        StdoutCapture out;
        DEV_ModuleExit();
        EXPECT_EQ(out.text(), "");
        // Flush precedes close, since bytes still queued can only be pushed out while the handle
        // is open. Both are expected even for -1.
        std::vector<Event> expected = {{Call::Flush, c.held}, {Call::Close, c.held}};
        expected.insert(expected.end(), c.pins.begin(), c.pins.end());
        EXPECT_EQ(fake::events, expected);
        EXPECT_EQ(fd, c.held);
    }
}

TEST_F(DevConfig, gpio_mode_one_means_input_zero_output_anything_else_nothing)
{
    struct Case {
        uint16_t mode;
        std::vector<Event> events;
    };
    // Values 2 and 0xFFFF check that the mode is compared with 1 and 0 exactly: a test for
    // nonzero, or for the lowest bit, would turn 0xFFFF into an input.
    const Case cases[] = {
        {1, {{Call::PinMode, 22, INPUT}}},
        {0, {{Call::PinMode, 22, OUTPUT}}},
        {2, {}},
        {0xFFFF, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        fake::reset();
        DEV_Set_GPIOMode(22, c.mode);
        EXPECT_EQ(fake::events, c.events);
    }
}

TEST_F(DevConfig, receive_string_announces_then_reads_num_minus_one_bytes_then_stores_nul)
{
    constexpr char untouched = 'U';
    // Static so that the lambda below can write it without a capture.
    static int reads_before_announcing;
    for (uint16_t num : {0, 1, 2, 800}) {
        SCOPED_TRACE(num);
        fake::reset();
        fd = 5;
        // Starts at -1, so that a missing announcement fails the later check instead of passing as
        // zero reads.
        reads_before_announcing = -1;
        fake::on_event = [](const Event &) { reads_before_announcing = fake::getchar_calls; };
        std::string line = "$GNRMC,";
        line += '\0';  // a NUL on the line is stored like any other byte
        line += "x\xB5";
        fake::receive(line);
        // Index 3 lies just after "$GN". The empty read takes up a place in the buffer as 0xFF,
        // and "RMC," moves one place on.
        fake::received.insert(fake::received.begin() + 3, -1);  // a read that got no byte

        // With num 800 the text fills indexes 0 to 798, the NUL is at 799 and index 800 must stay
        // untouched, so 802 bytes leave room to look past the end.
        std::vector<char> data(802, untouched);
        DEV_Uart_ReceiveString(data.data(), num);

        // 0 and 1 both mean no reads, yet the NUL is still stored at index 0. For num 0 that is
        // one byte more than the count given.
        const int reads = num > 0 ? num - 1 : 0;
        EXPECT_EQ(fake::getchar_calls, reads);
        EXPECT_EQ(fake::events, (std::vector<Event>{{Call::Expect, 5, reads}}));
        EXPECT_EQ(reads_before_announcing, 0) << "the layer learns the count before the reads";
        std::string expected = "$GN\xFFRMC,";
        expected += '\0';
        expected += "x\xB5";
        // Cuts or pads to the number of reads: num 2 leaves just "$", while num 800 keeps the 11
        // bytes and adds 788 of 0xFF.
        expected.resize(reads, '\xFF');  // once the line is quiet, every read gives 0xFF
        EXPECT_EQ(std::string(data.data(), reads), expected);
        EXPECT_EQ(data[reads], '\0');
        EXPECT_EQ(data[reads + 1], untouched);
    }
}

TEST_F(DevConfig, receive_byte_keeps_the_low_eight_bits)
{
    // The -1 of a read without a byte becomes 0xFF, so a caller cannot tell it from a real 0xFF on
    // the line.
    fake::received = {0x24, 0xB5, -1, 0};
    EXPECT_EQ(DEV_Uart_ReceiveByte(), 0x24);
    EXPECT_EQ(DEV_Uart_ReceiveByte(), 0xB5);
    EXPECT_EQ(DEV_Uart_ReceiveByte(), 0xFF);
    EXPECT_EQ(DEV_Uart_ReceiveByte(), 0x00);
}

TEST_F(DevConfig, send_string_stops_at_nul_and_sends_high_bytes_unchanged)
{
    // The array really holds "never" after the NUL, so a sender that went by the array's size
    // would be caught.
    char text[] = "$\xB5x\0never";
    DEV_Uart_SendString(text);
    // Where char is signed this is -1. Passed on without conversion it would reach the board as a
    // negative int, which the loop below rules out.
    DEV_Uart_SendByte('\xFF');
    EXPECT_EQ(fake::sent(), "$\xB5x\xFF");
    for (const Event &e : fake::only(Call::Putchar))
        EXPECT_GE(e.a, 0) << "bytes go out as 0..255";
}

TEST_F(DevConfig, send_string_of_nothing_sends_nothing)
{
    // A writable array, because the function takes a non-const pointer. The terminator itself must
    // not go out either.
    char empty[] = "";
    DEV_Uart_SendString(empty);
    EXPECT_TRUE(fake::events.empty());
}

}  // namespace
