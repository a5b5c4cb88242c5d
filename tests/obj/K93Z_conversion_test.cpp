// Datum conversion of the stored fix: degree conversion, the GCJ-02 and BD-09 shifts.
// Includes the driver's source to reach its private helpers.
#include "K93Z.cpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Writes the global GPS directly, without any parsing, so a test can set exact doubles. Clearing
// it first keeps time and status of an earlier test out.
void store_fix(double lat, double lon, char lat_area = 'N', char lon_area = 'E')
{
    GPS = GNRMC{};
    GPS.Lat = lat;
    GPS.Lon = lon;
    GPS.Lat_area = static_cast<uint8_t>(lat_area);
    GPS.Lon_area = static_cast<uint8_t>(lon_area);
}

// Stricter than ==, which takes 0.0 and -0.0 as equal. It is also true for two NaNs with the same
// bits, which == would call different.
bool same_bits(const Coordinates &x, const Coordinates &y)
{
    return std::memcmp(&x, &y, sizeof x) == 0;
}

TEST(DegreeConversion, HundredthsFormBecomesDecimalDegrees)
{
    // In the stored form the whole part is degrees and the fraction is minutes divided by 100, so
    // 0.3 stands for 30 minutes, or half a degree.
    struct Case {
        double hundredths;
        double degrees;
    };
    const Case cases[] = {
        {30.3, 30.5},  // 30 degrees 30 minutes
        {30.0, 30.0},
        {0.0, 0.0},
        {116.0, 116.0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(to_degrees(c.hundredths), c.degrees) << "hundredths " << c.hundredths;
}

TEST(DegreeConversion, TruncationIsDefinedForEveryDouble)
{
    struct Case {
        double v;
        int32_t t;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The fraction is dropped toward zero and the result is held to the int32_t range, with 0 for
    // NaN. A plain cast is undefined in C++ for the large values, the infinities and NaN.
    // 2147483647.9 still fits, since only its fraction goes.
    const Case cases[] = {
        {-7.9, -7},          {7.9, 7},           {-0.9, 0},
        {2147483647.9, INT32_MAX}, {-2147483648.9, INT32_MIN},
        {1e300, INT32_MAX},  {-1e300, INT32_MIN}, {inf, INT32_MAX},
        {-inf, INT32_MIN},   {nan, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(trunc32(c.v), c.t) << "v " << c.v;
}

TEST(ShiftTerms, ReferencePointGivesTheConstantTermsExactly)
{
    // At x = y = 0 the terms that depend on x or y vanish, which leaves the constants alone, so no
    // rounding can blur the comparison.
    EXPECT_EQ(transformLat(0.0, 0.0), -100.0);
    EXPECT_EQ(transformLon(0.0, 0.0), 300.0);
}

// Values from tests/data/conversion_reference.py, an independent Python transcription of the
// formulas in IEEE double. Compared bit for bit, so an operation done in another order shows:
// glibc's sin, cos, atan2 and sqrt give the same bits for these on x86-64, armhf and arm64.
TEST(ShiftTerms, SquareRootTermUsesTheTruncatedMagnitude)
{
    struct Case {
        double x, y, lat, lon;
        const char *legend;
    };
    // Whole numbers under the root make the result jump where x crosses one. Negative x checks
    // that the sign is dropped as well: -7.9 counts as 7 and not as 8.
    const Case cases[] = {
        {0.9, 0.0, -118.71789024783503, 348.3233219097896, "x in (-1,1): sqrt(0)"},
        {-0.9, 0.0, -81.28210975216497, 251.83867809021044, "x in (-1,1): sqrt(0)"},
        {0.5, -2.5, -252.1909487161346, 345.5864771372606, "x in (-1,1): sqrt(0)"},
        {-7.9, 1.0, -19.342178414332032, 64.9913510766614, "sqrt(7), not sqrt(7.9)"},
        {11.23, 4.98, 136.08176373089861, 517.129741432581, "sqrt(11)"},
        {-31.4, -12.7, -364.5355704647309, 283.7316189253251, "sqrt(31)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.legend << ", x " << c.x << " y " << c.y);
        EXPECT_EQ(transformLat(c.x, c.y), c.lat);
        EXPECT_EQ(transformLon(c.x, c.y), c.lon);
    }
}

// Same independent source as above.
TEST(StoredFixConversion, MatchesTheReferenceTranscription)
{
    struct Case {
        double lat, lon;  // stored, hundredths form
        Coordinates google, baidu;
    };
    // Coordinates lists Lon before Lat, the reverse of the stored pair at the start of each row.
    // Stored 116.235678 means 116 degrees 23.5678 minutes, about 116.3928 degrees, which the
    // Google shift moves to about 116.3990.
    const Case cases[] = {
        {39.591234, 116.235678, {116.39904845009738, 39.986794993397126},
         {116.40544728731776, 39.99315016372273}},  // Beijing
        {22.334455, 113.445566, {113.74777670652442, 22.55455573966645},
         {113.75421691696053, 22.560828353423283}},  // Shenzhen
        {31.14, 121.28, {121.47121215700736, 31.23141091499248},
         {121.47773741681848, 31.237392768397648}},  // Shanghai
        {30.391234567, 104.035678901, {104.06195825408076, 30.64962195386339},
         {104.0684305910664, 30.655752475999552}},  // Chengdu, 7 decimals of minutes
        {43.49, 87.37, {87.61951596874829, 43.81787697152498},
         {87.62596178160454, 43.824021330384596}},  // Urumqi
        {18.15, 109.3, {109.50411832933169, 18.24833130178279},
         {109.51068014149119, 18.2540117865184}},  // Sanya
        {34.3654321, 58.2276543, {58.38747334859469, 34.60711846106034},
         {58.39408006642121, 34.61296290682083}},  // Buenos Aires magnitudes: shifted anyway
        {89.5959, 179.5959, {309.8170891233898, 90.00436877715055},
         {309.8234955390211, 90.01070717339955}},  // near the pole and the antimeridian
        {0.0, 0.0, {0.015498497079753525, 0.002728458322254793},
         {0.02200129584349762, 0.008728984041221487}},  // no fix yet: shifted like any point
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "stored lat " << c.lat << " lon " << c.lon);
        store_fix(c.lat, c.lon);
        // Both conversions start from the same stored fix, so calling one before the other must
        // not matter.
        const Coordinates google = K93Z_Google_Coordinates();
        const Coordinates baidu = K93Z_Baidu_Coordinates();
        EXPECT_EQ(google.Lat, c.google.Lat);
        EXPECT_EQ(google.Lon, c.google.Lon);
        EXPECT_EQ(baidu.Lat, c.baidu.Lat);
        EXPECT_EQ(baidu.Lon, c.baidu.Lon);
    }
}

// Skips the row's tag up to the first comma and returns the numbers after it. strtod also reads
// hexadecimal floating-point text, which carries a double without decimal rounding.
std::vector<double> hex_fields(const std::string &row)
{
    std::vector<double> out;
    std::istringstream in(row.substr(row.find(',') + 1));
    std::string field;
    while (std::getline(in, field, ','))
        out.push_back(std::strtod(field.c_str(), nullptr));
    return out;
}

// sin may round its last bit differently from one C library build to another (armhf's
// glibc does so for one value of this sweep), so here one ulp of difference is allowed.
testing::AssertionResult within_one_ulp(double got, double want)
{
    // nextafter moves want by one representable double toward got, so the two are equal only if
    // they are neighbours. A NaN on either side fails both comparisons.
    if (got == want || std::nextafter(want, got) == got)
        return testing::AssertionSuccess();
    // hexfloat stays in force for want too, so the message shows the last bits, where the
    // difference lies.
    return testing::AssertionFailure() << std::hexfloat << got << " is not within an ulp of "
                                       << want;
}

// A seeded sweep over China and the shift terms' range, written by the same Python script.
TEST(StoredFixConversion, MatchesTheReferenceSweep)
{
    // GNSS_TEST_DATA must be a string literal, since the compiler joins it with the file name.
    std::ifstream in(GNSS_TEST_DATA "/conversion_reference.csv");
    ASSERT_TRUE(in) << "cannot open conversion_reference.csv";
    std::string row;
    int rows = 0;
    while (std::getline(in, row)) {
        if (row.starts_with('#'))
            continue;
        SCOPED_TRACE(row);
        const std::vector<double> v = hex_fields(row);
        // The degree conversion is compared exactly, as it needs no sine; the one-ulp allowance is
        // kept for the shifts.
        if (row.starts_with("degrees,")) {
            // Stops the test on a row of the wrong length, before the indexing below could run
            // past the vector.
            ASSERT_EQ(v.size(), 2u);
            EXPECT_EQ(to_degrees(v[0]), v[1]);
        } else if (row.starts_with("shift,")) {
            ASSERT_EQ(v.size(), 4u);
            EXPECT_TRUE(within_one_ulp(transformLat(v[0], v[1]), v[2]));
            EXPECT_TRUE(within_one_ulp(transformLon(v[0], v[1]), v[3]));
        } else {
            // Rows with any other tag hold stored lat and lon, then Google lat and lon, then Baidu
            // lat and lon. Latitude comes first here, unlike in Coordinates.
            ASSERT_EQ(v.size(), 6u);
            store_fix(v[0], v[1]);
            const Coordinates google = K93Z_Google_Coordinates();
            const Coordinates baidu = K93Z_Baidu_Coordinates();
            EXPECT_TRUE(within_one_ulp(google.Lat, v[2]));
            EXPECT_TRUE(within_one_ulp(google.Lon, v[3]));
            EXPECT_TRUE(within_one_ulp(baidu.Lat, v[4]));
            EXPECT_TRUE(within_one_ulp(baidu.Lon, v[5]));
        }
        rows++;
    }
    // An empty or shortened data file would otherwise pass, because the loop would simply check
    // fewer rows. Comment rows are not counted.
    EXPECT_EQ(rows, 700);
}

TEST(StoredFixConversion, ZeroFixIsShiftedAwayFromZero)
{
    // Zero letters as well as zero numbers, the state of a cleared fix. A caller cannot recognise
    // it by looking for zero in the converted result: the longitude comes out near 0.0155 and the
    // latitude near 0.0027.
    store_fix(0.0, 0.0, '\0', '\0');
    const Coordinates google = K93Z_Google_Coordinates();
    const Coordinates baidu = K93Z_Baidu_Coordinates();
    EXPECT_NE(google.Lat, 0.0);
    EXPECT_NE(google.Lon, 0.0);
    EXPECT_NE(baidu.Lat, 0.0);
    EXPECT_NE(baidu.Lon, 0.0);
    EXPECT_TRUE(std::isfinite(baidu.Lat) && std::isfinite(baidu.Lon));
}

TEST(StoredFixConversion, BaiduIsBdEncryptOfGoogleBitForBit)
{
    const double points[][2] = {{39.591234, 116.235678}, {0.0, 0.0}, {22.334455, 113.445566},
                                {89.5959, 179.5959}};
    for (const auto &p : points) {
        store_fix(p[0], p[1]);
        // The Baidu shift is applied on top of the Google one and not to the plain degrees, so a
        // change to the first shift moves both results.
        EXPECT_TRUE(same_bits(K93Z_Baidu_Coordinates(), bd_encrypt(K93Z_Google_Coordinates())))
            << "stored lat " << p[0] << " lon " << p[1];
    }
}

TEST(StoredFixConversion, GoogleIsTransformOfTheDegreeConversion)
{
    // 30 and 104 degrees with 30 minutes each become exactly 30.5 and 104.5, both of which a
    // double holds without rounding. The private transform can then be fed by hand and compared
    // bit for bit.
    store_fix(30.3, 104.3);
    Coordinates wgs;
    wgs.Lat = 30.5;
    wgs.Lon = 104.5;
    EXPECT_TRUE(same_bits(K93Z_Google_Coordinates(), transform(wgs)));
}

TEST(StoredFixConversion, HemisphereLettersAreNotApplied)
{
    store_fix(22.334455, 113.445566, 'N', 'E');
    const Coordinates google_ne = K93Z_Google_Coordinates();
    const Coordinates baidu_ne = K93Z_Baidu_Coordinates();
    // Same numbers, opposite letters. Equal results mean that the hemisphere is not in the sign of
    // the converted values and has to be taken from the stored letters.
    store_fix(22.334455, 113.445566, 'S', 'W');
    EXPECT_TRUE(same_bits(K93Z_Google_Coordinates(), google_ne));
    EXPECT_TRUE(same_bits(K93Z_Baidu_Coordinates(), baidu_ne));
}

TEST(StoredFixConversion, LeavesTheStoredFixAndRepeatsItsResult)
{
    store_fix(39.591234, 116.235678, 'N', 'E');
    // Nonzero time and status, so that a conversion which cleared or rewrote them would show in
    // the comparison of the whole struct.
    GPS.Time_H = 7;
    GPS.Status = 1;
    const GNRMC before = GPS;

    const Coordinates google = K93Z_Google_Coordinates();
    const Coordinates baidu = K93Z_Baidu_Coordinates();
    // The repeat runs after both conversions, so anything the Baidu call changed in the stored fix
    // would alter this second Google result.
    EXPECT_TRUE(same_bits(K93Z_Google_Coordinates(), google));
    EXPECT_TRUE(same_bits(K93Z_Baidu_Coordinates(), baidu));
    EXPECT_EQ(std::memcmp(&GPS, &before, sizeof GPS), 0);
}

}  // namespace
