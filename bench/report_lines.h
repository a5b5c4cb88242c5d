// The report lines one pass prints after the echo, as obj/main.cpp's report_pass prints them
// (that function is private to the program, so the benchmarks carry the same four formats).
#pragma once
#include <cstdio>

#include "K93Z.h"

inline void print_report_lines(FILE *out, const GNRMC &GPS, const Coordinates &Baidu)
{
    fprintf(out, "\r\n");
    fprintf(out, "Time: %d:%d:%d \r\n", GPS.Time_H, GPS.Time_M, GPS.Time_S);
    fprintf(out, "Latitude and longitude: %lf  %c  %lf  %c\r\n", GPS.Lat, GPS.Lat_area, GPS.Lon,
            GPS.Lon_area);
    fprintf(out, "Baudu Coordinates   %lf,%lf    \r\n", Baidu.Lat, Baidu.Lon);
}
