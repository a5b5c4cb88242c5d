// Receiver driver: PMTK command framing, the RMC sentence reader and the datum conversions.
#pragma once
#include <cstdint>

// One fix from an RMC sentence. Coordinates are magnitudes in NMEA hundredths form: the
// sentence's ddmm.mmmm divided by 100, so the integer part is degrees and the fraction
// times 100 is minutes. The hemisphere letters are kept apart and never applied as a sign.
typedef struct {
    double Lon;
    double Lat;
    uint8_t Lon_area;  // 'E' or 'W'; ',' for an empty field; NUL before the first read
    uint8_t Lat_area;  // 'N' or 'S'; ',' for an empty field; NUL before the first read
    uint8_t Time_H;    // UTC+8
    uint8_t Time_M;
    uint8_t Time_S;    // whole seconds
    uint8_t Status;    // 1 for a valid fix ('A'), otherwise 0
} GNRMC;

// A longitude/latitude pair in decimal degrees; the datum is that of the operation returning it.
typedef struct {
    double Lon;
    double Lat;
} Coordinates;

// The stored fix: written only by K93Z_Gat_GNRMC, read by the conversions. All zero at start.
extern GNRMC GPS;

// Hexadecimal digits for the checksum, upper case, without a terminating NUL.
extern const char Temp[16];

// Sends data ("$" + command, no '*', checksum or line end) framed as an NMEA sentence:
// data, '*', two hex digits of the XOR of the characters after '$', CR, LF. Then waits
// 200 ms. Nothing is read back and no failure is detected.
void K93Z_Send_Command(char *data);

// Reads one 799-byte chunk, echoes it, parses the first GNRMC/GPRMC sentence into GPS
// and returns a copy of GPS. Time and status are cleared at every call; the position and
// its letters carry over until a sentence provides them again.
GNRMC K93Z_Gat_GNRMC(void);

// The stored fix in decimal degrees, shifted from WGS-84 to BD-09. Does not change GPS.
Coordinates K93Z_Baidu_Coordinates(void);

// The stored fix in decimal degrees, shifted from WGS-84 to GCJ-02. Does not change GPS.
Coordinates K93Z_Google_Coordinates(void);
