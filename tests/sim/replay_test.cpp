// Replayed logs: comment lines dropped, lines kept as they are, grouped into epochs; or every
// byte kept, as it is.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "replay.h"

namespace {

// Gives each test one scratch file. Tests of a process share its path, one after another.
class ReplayFile : public ::testing::Test {
protected:
    std::string write(const std::string &text)
    {
        // The stream is a temporary, so the file is flushed and closed before the path is
        // returned. Binary mode keeps the line ends as given, and a second write replaces the
        // earlier text.
        std::ofstream(path_, std::ios::binary) << text;
        return path_;
    }
    // Runs after a failed ASSERT too, so no log is left behind.
    void TearDown() override { std::remove(path_.c_str()); }

private:
    // The process id keeps test programs running at the same time from overwriting each other's
    // file.
    std::string path_ = "/tmp/gnss_sim_replay_" + std::to_string(getpid()) + ".log";
};

// Mixes CRLF and LF ends, has a comment between sentences and stops without a line end.
const std::string bench_log = "# captured on a bench\n"
                              "$GPRMC,1*00\r\n"
                              "$GPGGA,1*00\r\n"
                              "#another note\r\n"
                              "junk without line end?\n"
                              "$GPRMC,2*00\n"
                              "$GPGGA,2";

// $GPRMC comes first, so its return opens the second epoch, although the fields after the name
// differ. The junk line is no comment and stays in the epoch it was found in.
TEST_F(ReplayFile, EpochsStartAtTheFirstSentenceAgainAndKeepLineEnds)
{
    std::string path = write(bench_log);
    std::string error;
    auto epochs = sim::load_replay(path, sim::ReplayCut::epochs, &error);
    ASSERT_TRUE(epochs) << error;
    ASSERT_EQ(epochs->size(), 2u);
    EXPECT_EQ((*epochs)[0],
              (sim::ReplayEpoch{"$GPRMC,1*00\r\n", "$GPGGA,1*00\r\n", "junk without line end?\n"}));
    EXPECT_EQ((*epochs)[1], (sim::ReplayEpoch{"$GPRMC,2*00\n", "$GPGGA,2"}));
}

TEST_F(ReplayFile, AsItIsKeepsEveryLineCommentsTooEachOnItsOwn)
{
    std::string error;
    auto lines = sim::load_replay(write(bench_log), sim::ReplayCut::as_is, &error);
    ASSERT_TRUE(lines) << error;
    // Seven lines give seven epochs of one line each, with no grouping by sentence name.
    const std::vector<sim::ReplayEpoch> expected = {
        {"# captured on a bench\n"}, {"$GPRMC,1*00\r\n"}, {"$GPGGA,1*00\r\n"},
        {"#another note\r\n"},      {"junk without line end?\n"}, {"$GPRMC,2*00\n"},
        {"$GPGGA,2"},
    };
    EXPECT_EQ(*lines, expected);
}

// A file of comments is empty only when cut into epochs, since as_is would keep them. That mode
// therefore gets a file with no bytes.
TEST_F(ReplayFile, NothingToReplayIsAnError)
{
    std::string error;
    EXPECT_FALSE(sim::load_replay(write("# only a comment\n"), sim::ReplayCut::epochs, &error));
    EXPECT_NE(error.find("no lines"), std::string::npos) << error;
    EXPECT_FALSE(sim::load_replay(write(""), sim::ReplayCut::as_is, &error));
    EXPECT_NE(error.find("no lines"), std::string::npos) << error;
    EXPECT_FALSE(sim::load_replay("/nonexistent/gnss.log", sim::ReplayCut::as_is, &error));
    // A file that cannot be opened is reported with its path.
    EXPECT_NE(error.find("/nonexistent/gnss.log"), std::string::npos) << error;
}

}  // namespace
