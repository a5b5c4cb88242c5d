// Property of the RMC reader: for random well-formed RMC sentences at random places among a
// receiver's other sentences, the stored fix is what the sentence's text says, worked out
// here from the text alone (string slicing, strtod, the hour shift as a modulo).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "K93Z_chunk_test.h"

namespace {

constexpr unsigned seed = 20240611;
constexpr int cases = 3000;
constexpr std::size_t last_header_start = 728;

using Random = std::mt19937;

int uniform(Random &random, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random);
}

bool chance(Random &random, double p) { return std::bernoulli_distribution(p)(random); }

std::string digits(Random &random, int count)
{
    std::string out;
    for (int k = 0; k < count; k++)
        out += static_cast<char>('0' + uniform(random, 0, 9));
    return out;
}

std::string two_digits(int value)
{
    char text[4];
    std::snprintf(text, sizeof text, "%02d", value % 100);
    return text;
}

// The first six fields of one RMC sentence, as text.
struct Fields {
    std::string time, status, lat, ns, lon, ew;
};

// ddmm.m to dddmm.mmmmmmm with one to seven decimals, or empty as in a no-fix sentence.
std::string coordinate(Random &random, int degree_digits, int max_degrees)
{
    const int degrees = uniform(random, 0, max_degrees);
    std::string text = std::to_string(degrees);
    text.insert(0, static_cast<std::size_t>(degree_digits) - text.size(), '0');
    return text + two_digits(uniform(random, 0, 59)) + "." + digits(random, uniform(random, 1, 7));
}

Fields random_fields(Random &random)
{
    Fields f;
    if (!chance(random, 0.05)) {
        f.time = two_digits(uniform(random, 0, 23)) + two_digits(uniform(random, 0, 59)) +
                 two_digits(uniform(random, 0, 59));
        const int fraction = uniform(random, 0, 3);
        if (fraction > 0)
            f.time += "." + digits(random, fraction);
    }
    const bool fixed = !chance(random, 0.1);
    f.status = fixed ? "A" : "V";
    if (fixed || chance(random, 0.3)) {
        f.lat = coordinate(random, 2, 89);
        f.lon = coordinate(random, 3, 179);
    }
    // A letter without its number, or a number without its letter, now and then.
    if (!f.lat.empty() ? !chance(random, 0.05) : chance(random, 0.05))
        f.ns = chance(random, 0.5) ? "N" : "S";
    if (!f.lon.empty() ? !chance(random, 0.05) : chance(random, 0.05))
        f.ew = chance(random, 0.5) ? "E" : "W";
    return f;
}

std::string rmc_text(const Fields &f, const std::string &header)
{
    return chunk::rmc(f.time, f.status, f.lat, f.ns, f.lon, f.ew, header);
}

// Sentences a receiver sends around its RMC, decoys for the header scan among them.
std::string other_sentence(Random &random)
{
    const std::string time = digits(random, 6) + ".000";
    switch (uniform(random, 0, 5)) {
    case 0:
        return chunk::sentence("$GNGGA," + time + ",3113.8240,N,12128.4220,E,1,09,1.24,12.0,M,7.0,M,,");
    case 1: return chunk::sentence("$GLRMC," + time + ",A,1111.1111,S,02222.2222,W,0.1,2.3,010125,,,A");
    case 2: return chunk::sentence("$GNVTG,268.48,T,,M,5.67,N,10.49,K,A");
    case 3: return chunk::sentence("$GNGSA,A,3,29,30,07,12,06,01,31,13,04,,,,1.99,1.24,1.62");
    case 4: return chunk::sentence("$GNGLL,4444.4444,N,05555.5555,E," + time + ",A,A");
    default: return chunk::filler();
    }
}

std::string other_sentences(Random &random, std::size_t length)
{
    std::string out;
    while (out.size() < length)
        out += other_sentence(random);
    out.resize(length);
    return out;
}

// "3958.8621" -> the double nearest to 39.588621: the point moved two places left in the
// text, then strtod, which rounds once. (strtod of the field and then / 100 would round twice.)
double hundredths(const std::string &field)
{
    if (field.empty())
        return 0.0;
    const std::size_t point = field.find('.');
    const std::string moved =
        field.substr(0, point - 2) + "." + field.substr(point - 2, 2) + field.substr(point + 1);
    return std::strtod(moved.c_str(), nullptr);
}

uint8_t area(const std::string &field) { return static_cast<uint8_t>(field.empty() ? ',' : field[0]); }

GNRMC expected_fix(const Fields &f)
{
    GNRMC want{};
    if (!f.time.empty()) {
        want.Time_H = static_cast<uint8_t>((std::stoi(f.time.substr(0, 2)) + 8) % 24);
        want.Time_M = static_cast<uint8_t>(std::stoi(f.time.substr(2, 2)));
        want.Time_S = static_cast<uint8_t>(std::stoi(f.time.substr(4, 2)));
    } else {
        want.Time_H = 8;  // no digits: hour 0 at UTC
    }
    want.Status = f.status == "A" ? 1 : 0;
    want.Lat = hundredths(f.lat);
    want.Lat_area = area(f.ns);
    want.Lon = hundredths(f.lon);
    want.Lon_area = area(f.ew);
    return want;
}

TEST(RmcProperty, StoredFixIsWhatTheSentenceSaysWhereverItLies)
{
    Random random(seed);
    GNRMC previous = GPS;
    int parsed = 0;
    for (int n = 0; n < cases; n++) {
        std::string text;
        GNRMC want;
        std::size_t offset = 0;
        std::string shown;
        if (chance(random, 0.1)) {
            // No RMC of ours: the position carries over, time and status are cleared.
            text = other_sentences(random, chunk::bytes);
            want = previous;
            want.Time_H = want.Time_M = want.Time_S = want.Status = 0;
            shown = "no GN/GP RMC";
        } else {
            const Fields fields = random_fields(random);
            const std::string sentence = rmc_text(fields, chance(random, 0.5) ? "$GNRMC" : "$GPRMC");
            offset = n % 50 == 0   ? last_header_start
                     : n % 50 == 1 ? 0
                                   : static_cast<std::size_t>(uniform(random, 0, last_header_start));
            // Whatever follows, a second RMC among it, must not matter.
            const Fields later = random_fields(random);
            text = other_sentences(random, offset) + sentence +
                   (chance(random, 0.3) ? rmc_text(later, "$GNRMC") : "") +
                   other_sentences(random, chunk::bytes);
            text.resize(chunk::bytes);
            want = expected_fix(fields);
            shown = sentence;
            parsed++;
        }
        const GNRMC got = chunk::read(text).fix;
        ASSERT_EQ(chunk::describe(got), chunk::describe(want))
            << "case " << n << " (seed " << seed << "), sentence at offset " << offset << ": "
            << chunk::printable(shown) << "\nchunk: " << chunk::printable(text);
        previous = got;
    }
    EXPECT_GT(parsed, cases / 2);
}

}  // namespace
