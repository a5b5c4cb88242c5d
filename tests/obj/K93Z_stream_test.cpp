// Replayed receiver output: logs in tests/data cut into 799-byte chunks as the line delivers
// them; after each chunk the stored fix must match what the RMC rules give for that chunk,
// worked out here with plain string handling and strtod.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "K93Z_chunk_test.h"

namespace {

constexpr std::size_t last_header_start = 728;

// A missing file is reported but not fatal here, since ASSERT needs a function returning void. The
// empty string then also fails the minimum counts in both tests.
std::string load(const std::string &name)
{
    std::ifstream in(std::string(GNSS_TEST_DATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// n separators give n + 1 pieces, empty ones included, so a piece's index is its field number.
std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == sep)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// "3958.8620" -> 39.588620 by moving the '.' two places left in the text, then strtod: the
// double nearest to the field's value over 100.
double hundredths(const std::string &field)
{
    if (field.empty())
        return 0.0;
    // A field that is not empty needs a '.' with two or more digits before it: otherwise point - 2
    // lies past the end of the text and substr throws.
    const std::size_t point = field.find('.');
    const std::string moved = field.substr(0, point - 2) + "." + field.substr(point - 2, 2) +
                              field.substr(point + 1);
    return std::strtod(moved.c_str(), nullptr);
}

// The fix after reading chunk, given the fix before it.
GNRMC expected_after(const std::string &chunk, GNRMC fix, bool &parsed)
{
    fix.Time_H = fix.Time_M = fix.Time_S = fix.Status = 0;
    // find gives npos, the largest size_t, for an absent header, so min picks the one present or
    // the earlier of two. With neither, npos is beyond 728 and nothing is parsed.
    const std::size_t at = std::min(chunk.find("$GNRMC"), chunk.find("$GPRMC"));
    parsed = at <= last_header_start;
    if (!parsed)
        return fix;
    // The search starts past the header's own '$'. When no end mark follows, end is npos and
    // substr cuts at the chunk's end.
    const std::size_t end = chunk.find_first_of("*$!\r\n", at + 1);
    const std::vector<std::string> f = split(chunk.substr(at, end - at), ',');
    const char terminator = end == std::string::npos ? '\0' : chunk[end];
    // Byte stored for N/S or E/W: the field's first character or, for an empty field, whatever
    // follows it, a ',' or the mark that ended the sentence.
    auto area = [&](std::size_t k) {
        return static_cast<uint8_t>(!f[k].empty() ? f[k][0] : k + 1 < f.size() ? ',' : terminator);
    };
    // f[0] is the header, so f.size() > k means that field k was begun. Fields not reached keep
    // the value set on entry.
    if (f.size() > 1) {
        const std::string digits = f[1].substr(0, f[1].find('.'));
        const unsigned long hhmmss = digits.empty() ? 0 : std::stoul(digits);
        unsigned long hour = hhmmss / 10000 + 8;
        if (hour > 23)
            hour -= 24;
        fix.Time_H = static_cast<uint8_t>(hour);
        fix.Time_M = static_cast<uint8_t>(hhmmss / 100 % 100);
        fix.Time_S = static_cast<uint8_t>(hhmmss % 100);
    }
    if (f.size() > 2)
        fix.Status = f[2].starts_with('A') ? 1 : 0;
    if (f.size() > 3)
        fix.Lat = hundredths(f[3]);
    if (f.size() > 4)
        fix.Lat_area = area(4);
    if (f.size() > 5)
        fix.Lon = hundredths(f[5]);
    if (f.size() > 6)
        fix.Lon_area = area(6);
    return fix;
}

class ReceiverLog : public testing::TestWithParam<const char *> {};

TEST_P(ReceiverLog, LinesCarryCorrectChecksums)
{
    std::istringstream lines(load(GetParam()));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        // getline drops the LF, so the last four characters are '*', two checksum digits and CR.
        // sentence() has to rebuild them from the body, LF included.
        ASSERT_TRUE(line.size() > 4 && line.ends_with('\r')) << line;
        const std::string body = line.substr(0, line.size() - 4);
        EXPECT_EQ(chunk::sentence(body), line + "\n") << "line " << count + 1;
        count++;
    }
    EXPECT_GT(count, 24);
}

TEST_P(ReceiverLog, StoredFixFollowsEveryChunk)
{
    const std::string log = load(GetParam());
    // Carried from chunk to chunk without taking over the reader's result, so a position the
    // reader wrongly kept or changed goes on failing until a later sentence sets it again.
    GNRMC want{};
    int parsed_chunks = 0;
    for (std::size_t start = 0; start < log.size(); start += chunk::bytes) {
        const std::string served = log.substr(start, chunk::bytes);
        std::string chunk = served;
        chunk.resize(chunk::bytes, '\xFF');  // the line falls silent after the log's end

        bool parsed = false;
        want = expected_after(chunk, want, parsed);
        parsed_chunks += parsed;
        const GNRMC got = chunk::read(served).fix;
        EXPECT_EQ(chunk::describe(got), chunk::describe(want))
            << "chunk at byte " << start << ": " << chunk::printable(chunk);
    }
    EXPECT_GE(parsed_chunks, 3) << "the log must exercise the parse";
}

INSTANTIATE_TEST_SUITE_P(Logs, ReceiverLog,
                         testing::Values("mtk_beijing.nmea", "hp_buenos_aires.nmea"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             // gtest accepts only letters, digits and '_' in these names:
                             // mtk_beijing.nmea becomes mtk_beijing_nmea.
                             std::string name = info.param;
                             std::replace_if(name.begin(), name.end(),
                                             [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

}  // namespace
