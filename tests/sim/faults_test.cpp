// Faults on purpose: what each --fault value means and what it does to an epoch.
#include <gtest/gtest.h>

#include <algorithm>

#include "faults.h"

namespace {

// The output of one second as apply_faults takes it: RMC, then GGA, each with checksum and line
// end. Tests pass it with an epoch number and a seeded generator and compare what comes back with
// these strings, so a change here also changes the text the cut test expects.
const std::vector<std::string> epoch = {
    "$GNRMC,000001.000,A,3113.8240,N,12128.4220,E,3.20,95.10,010125,,,A*7C\r\n",
    "$GNGGA,000001.000,3113.8240,N,12128.4220,E,1,09,1.24,12.1,M,7.0,M,,*7A\r\n",
};

std::string joined(const std::vector<sim::EpochItem> &items)
{
    std::string out;
    for (const sim::EpochItem &item : items)
        out += item.bytes;
    return out;
}

TEST(Faults, ParsesKindsAndTheirNumbers)
{
    // One object takes all the faults in turn: parsing one must leave the fields of the others
    // alone. A bare "cut" means every epoch, and a bare "silence" sets 2.5 back to 0.
    sim::Faults faults;
    std::string error;
    EXPECT_TRUE(sim::parse_fault("cut", faults, &error));
    EXPECT_TRUE(sim::parse_fault("nul=3", faults, &error));
    EXPECT_TRUE(sim::parse_fault("silence=2.5", faults, &error));
    EXPECT_EQ(faults.cut_every, 1u);
    EXPECT_EQ(faults.nul_every, 3u);
    EXPECT_EQ(faults.silence_after_s, 2.5);
    EXPECT_TRUE(sim::parse_fault("silence", faults, &error));
    EXPECT_EQ(faults.silence_after_s, 0.0);

    // "inf" is a number to the C library's parser, so it needs a refusal of its own.
    for (const char *bad : {"snow", "cut=0", "cut=x", "nul=", "silence=-1", "silence=inf", ""}) {
        error.clear();
        EXPECT_FALSE(sim::parse_fault(bad, faults, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(Faults, CutEndsRmcBeforeItsEastWestField)
{
    sim::Faults faults;
    // Epochs count from 0, so with 2 epoch 0 is cut and epoch 1 passes whole. The cut takes the
    // rest of the line with its checksum but keeps the line end.
    faults.cut_every = 2;
    sim::Random random(1);
    EXPECT_EQ(joined(sim::apply_faults(faults, 0, random, epoch)),
              "$GNRMC,000001.000,A,3113.8240,N,12128.4220\r\n" + epoch[1]);
    EXPECT_EQ(joined(sim::apply_faults(faults, 1, random, epoch)), epoch[0] + epoch[1]);
}

TEST(Faults, JunkGoesBeforeEachSentenceAndIsNotCounted)
{
    struct Case {
        const char *fault;
        bool (*is_junk)(unsigned char);
    } cases[] = {
        {"nul", [](unsigned char c) { return c == 0x00; }},
        {"ff", [](unsigned char c) { return c == 0xFF; }},
        {"garbage", [](unsigned char c) { return c != 0x00 && c != 0xFF && c != '$'; }},
    };
    for (const Case &c : cases) {
        sim::Faults faults;
        std::string error;
        ASSERT_TRUE(sim::parse_fault(c.fault, faults, &error));
        sim::Random random(5);
        auto items = sim::apply_faults(faults, 0, random, epoch);
        // Junk, RMC, junk, GGA: junk has the even places and is not marked as a sentence.
        ASSERT_EQ(items.size(), 4u) << c.fault;
        for (std::size_t i : {0u, 2u}) {
            EXPECT_FALSE(items[i].sentence);
            EXPECT_GE(items[i].bytes.size(), 1u);
            EXPECT_LE(items[i].bytes.size(), 8u);
            EXPECT_TRUE(std::all_of(items[i].bytes.begin(), items[i].bytes.end(),
                                    [&](char b) { return c.is_junk(static_cast<unsigned char>(b)); }))
                << c.fault;
        }
        EXPECT_EQ(items[1].bytes, epoch[0]);
        EXPECT_TRUE(items[1].sentence);
        EXPECT_EQ(items[3].bytes, epoch[1]);
    }
}

}  // namespace
