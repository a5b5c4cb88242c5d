// The record of received lines: times and escaped bytes, one text line each.
#include <gtest/gtest.h>

#include "line_assembler.h"
#include "recorder.h"

namespace {

TEST(Recorder, LineShowsBothTimesAndEveryByte)
{
    // The length is given because the text holds a zero byte, where a plain C string would end.
    std::string bytes("$PMTK220,400*2A\r\n\\\x00\xff", 20);
    sim::ReceivedLine line{bytes, 12'345'678'901, 12'345'900'000};
    // Nanoseconds are cut to microseconds, not rounded: 12'345'678'901 gives 12.345678.
    EXPECT_EQ(sim::record_line(line),
              "12.345678 12.345900 $PMTK220,400*2A\\r\\n\\\\\\x00\\xFF\n");
}

TEST(LineAssembler, SplitsAtLineFeedsAndBoundsLongRuns)
{
    std::vector<std::string> lines;
    std::vector<std::int64_t> firsts;
    // Copies each line out, so the lines can be compared after feed() has returned.
    sim::LineAssembler assembler([&](const sim::ReceivedLine &line) {
        lines.emplace_back(line.bytes);
        firsts.push_back(line.first_ns);
    });
    assembler.feed("$A*00\r", 1);
    // One chunk can end a line and begin the next. The first line keeps time 1, when its first
    // byte came, and $B gets time 2.
    assembler.feed("\n$B", 2);
    assembler.feed("*00\r\n", 3);
    EXPECT_EQ(lines, (std::vector<std::string>{"$A*00\r\n", "$B*00\r\n"}));
    EXPECT_EQ(firsts, (std::vector<std::int64_t>{1, 2}));

    lines.clear();
    assembler.feed(std::string(sim::LineAssembler::max_line + 3, 'x'), 4);
    // No line feed ever comes, so the last three bytes are checked only after finish().
    assembler.finish(5);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), sim::LineAssembler::max_line);
    EXPECT_EQ(lines[1], "xxx");
}

}  // namespace
