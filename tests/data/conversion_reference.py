#!/usr/bin/env python3
"""Reference values for the datum conversion tests, from a transcription of the formulas
written apart from the C++ code. Python floats are IEEE doubles and each operation is rounded
on its own, as in the C++ build. Prints the values the test's tables hold, and writes
conversion_reference.csv (a seeded sweep, hex floats) next to this script."""
import math
import os
import random

PI = 3.141592653589793
A = 6378245.0
EE = 0.006693421622965943
X_PI = PI * 3000.0 / 180.0


def trunc32(v):
    """Toward zero, saturating at the signed 32-bit ends; NaN gives 0."""
    if math.isnan(v):
        return 0
    if math.isinf(v):
        return 2**31 - 1 if v > 0 else -2**31
    return max(-2**31, min(2**31 - 1, math.trunc(v)))


def shift_lat(x, y):
    r = -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * math.sqrt(abs(float(trunc32(x))))
    r += (20.0 * math.sin(6.0 * x * PI) + 20.0 * math.sin(2.0 * x * PI)) * 2.0 / 3.0
    r += (20.0 * math.sin(y * PI) + 40.0 * math.sin(y / 3.0 * PI)) * 2.0 / 3.0
    r += (160.0 * math.sin(y / 12.0 * PI) + 320.0 * math.sin(y * PI / 30.0)) * 2.0 / 3.0
    return r


def shift_lon(x, y):
    r = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * math.sqrt(abs(float(trunc32(x))))
    r += (20.0 * math.sin(6.0 * x * PI) + 20.0 * math.sin(2.0 * x * PI)) * 2.0 / 3.0
    r += (20.0 * math.sin(x * PI) + 40.0 * math.sin(x / 3.0 * PI)) * 2.0 / 3.0
    r += (150.0 * math.sin(x / 12.0 * PI) + 300.0 * math.sin(x / 30.0 * PI)) * 2.0 / 3.0
    return r


def wgs_to_gcj(lat, lon):
    d_lat = shift_lat(lon - 105.0, lat - 35.0)
    d_lon = shift_lon(lon - 105.0, lat - 35.0)
    rad = lat / 180.0 * PI
    m = math.sin(rad)
    m = 1 - EE * m * m
    sm = math.sqrt(m)
    d_lat = (d_lat * 180.0) / ((A * (1 - EE)) / (m * sm) * PI)
    d_lon = (d_lon * 180.0) / (A / sm * math.cos(rad) * PI)
    return lat + d_lat, lon + d_lon


def gcj_to_bd(lat, lon):
    z = math.sqrt(lon * lon + lat * lat) + 0.00002 * math.sin(lat * X_PI)
    theta = math.atan2(lat, lon) + 0.000003 * math.cos(lon * X_PI)
    return z * math.sin(theta) + 0.006, z * math.cos(theta) + 0.0065


def degrees(v):
    t = float(trunc32(v))
    return t + ((v - t) * 100.0) / 60.0


print("x_pi", repr(X_PI))
for x, y in [(0.9, 0.0), (-0.9, 0.0), (-7.9, 1.0), (0.5, -2.5), (11.23, 4.98), (-31.4, -12.7)]:
    print(f"shift x={x} y={y}: lat {shift_lat(x, y)!r} lon {shift_lon(x, y)!r}")
FIXES = [
    (39.591234, 116.235678),   # Beijing
    (22.334455, 113.445566),   # Shenzhen
    (31.14, 121.28),           # Shanghai
    (30.391234567, 104.035678901),  # Chengdu, 7 decimals of minutes
    (43.49, 87.37),            # Urumqi
    (18.15, 109.3),            # Sanya
    (34.3654321, 58.2276543),  # Buenos Aires magnitudes (S, W): no sign applied
    (89.5959, 179.5959),       # near the pole and the antimeridian
    (0.0, 0.0),                # no fix yet
]
for lat, lon in FIXES:
    g = wgs_to_gcj(degrees(lat), degrees(lon))
    b = gcj_to_bd(*g)
    print(f"fix {lat} {lon}: google lat {g[0]!r} lon {g[1]!r}; baidu lat {b[0]!r} lon {b[1]!r}")


def sweep(path):
    rng = random.Random(2402)
    with open(path, "w") as out:
        out.write("# degrees,hundredths,decimal degrees (no libm: exact on every target)\n"
                  "# shift,x,y,transformLat,transformLon\n"
                  "# fix,stored lat,stored lon,google lat,google lon,baidu lat,baidu lon\n")
        for i in range(200):
            # Half near 0 degrees, where the minutes term is not swamped by the degrees.
            v = rng.randint(0, 2 if i % 2 else 179) + rng.randint(0, 5999999) / 1e7
            out.write(f"degrees,{v.hex()},{degrees(v).hex()}\n")
        for _ in range(200):
            x, y = rng.uniform(-40.0, 40.0), rng.uniform(-20.0, 20.0)
            out.write(f"shift,{x.hex()},{y.hex()},{shift_lat(x, y).hex()},{shift_lon(x, y).hex()}\n")
        for _ in range(300):
            lat = rng.randint(0, 59) + rng.randint(0, 599999) / 1e6
            lon = rng.randint(70, 139) + rng.randint(0, 599999) / 1e6
            g = wgs_to_gcj(degrees(lat), degrees(lon))
            b = gcj_to_bd(*g)
            out.write(f"fix,{lat.hex()},{lon.hex()},{g[0].hex()},{g[1].hex()},{b[0].hex()},{b[1].hex()}\n")


sweep(os.path.join(os.path.dirname(os.path.abspath(__file__)), "conversion_reference.csv"))
