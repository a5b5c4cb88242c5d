// Command sender against the fake board: the framed bytes on the wire and the pause after them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "K93Z.h"
#include "fake_platform.h"

using fake::Call;
using fake::Event;

namespace {

// Each test starts with an empty event list, which the counting of pauses and bytes relies on.
class CommandSender : public testing::Test {
protected:
    void SetUp() override { fake::reset(); }
};

TEST_F(CommandSender, frames_command_with_star_two_upper_case_hex_digits_and_crlf)
{
    struct Case {
        const char *legend;
        std::string command;
        std::string wire;
    };
    // The two digits are the XOR of the characters after the first. "$A" gives 0x41, the code of
    // 'A', and in "$AA" the two equal characters cancel to 00.
    const Case cases[] = {
        {"output interval", "$PMTK220,400", "$PMTK220,400*2A\r\n"},
        {"sentence choice", "$PMTK314,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1,0",
         "$PMTK314,1,1,1,1,1,1,1,1,0,0,0,0,0,0,0,0,0,1,0*29\r\n"},
        {"checksum below 0x10 keeps its leading zero", "$PMTK314,-1", "$PMTK314,-1*04\r\n"},
        {"checksum zero is two digits", "$AA", "$AA*00\r\n"},
        {"letter digit is upper case", "$PMTK220,1000", "$PMTK220,1000*1F\r\n"},
        {"one character after the leading one", "$A", "$A*41\r\n"},
        {"leading character is neither summed nor checked", "!PMTK220,400",
         "!PMTK220,400*2A\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.legend);
        // Without a reset per row, sent() would still hold the earlier commands' bytes.
        fake::reset();
        // The sender takes a non-const pointer, so it gets a writable, NUL-terminated copy that
        // can be compared with the original afterwards.
        std::vector<char> command(c.command.begin(), c.command.end());
        command.push_back('\0');
        K93Z_Send_Command(command.data());
        EXPECT_EQ(fake::sent(), c.wire);
        EXPECT_EQ(std::string(command.data()), c.command) << "the caller's text is only read";
    }
}

TEST_F(CommandSender, pauses_200_ms_once_after_the_last_byte)
{
    char command[] = "$PMTK220,400";
    K93Z_Send_Command(command);
    ASSERT_FALSE(fake::events.empty());
    // Being last in the list proves that the pause follows the line feed and does not fall between
    // bytes.
    EXPECT_EQ(fake::events.back(), (Event{Call::Delay, 200}));
    EXPECT_EQ(fake::only(Call::Delay).size(), 1u);
    EXPECT_EQ(fake::only(Call::Putchar).size(), fake::events.size() - 1)
        << "nothing but bytes before the pause";
}

}  // namespace
