#!/usr/bin/env python3
"""Writes the replayed receiver logs next to this script: NMEA 0183 as two kinds of receiver
send it, with correct checksums. Deterministic; rerun it only to change the logs on purpose.

mtk_beijing.nmea    a multi-GNSS receiver at a 400 ms interval near Beijing: power-on without
                    time, no-fix epochs, then a fix; UTC crosses 16:00 (local midnight).
hp_buenos_aires.nmea  a GPS-only high-precision receiver (7 decimals of minutes, NMEA 4.11
                    status field) in the southern and western hemispheres.
"""
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))


def sentence(body):
    check = 0
    for c in body[1:]:
        check ^= ord(c)
    return f"{body}*{check:02X}\r\n"


def minutes(value, degree_digits, decimals):
    deg = int(value)
    mins = (value - deg) * 60.0
    return f"{deg:0{degree_digits}d}{mins:0{3 + decimals}.{decimals}f}"


def gsv(talker, sats, rng, signal_id=""):
    """sats: (prn, elevation, azimuth); four to a sentence."""
    out = []
    total = (len(sats) + 3) // 4
    for i in range(total):
        group = sats[4 * i:4 * i + 4]
        fields = [f"${talker}GSV", str(total), str(i + 1), f"{len(sats):02d}"]
        for prn, el, az in group:
            fields += [f"{prn:02d}", f"{el:02d}", f"{az:03d}", f"{rng.randint(18, 47):02d}"]
        if signal_id:
            fields.append(signal_id)
        out.append(sentence(",".join(fields)))
    return out


def hhmmss(seconds, decimals):
    h = int(seconds // 3600) % 24
    m = int(seconds // 60) % 60
    s = seconds % 60
    return f"{h:02d}{m:02d}{s:0{3 + decimals}.{decimals}f}"


def mtk_log():
    rng = random.Random(20240528)
    gps = [(5, 62, 296), (13, 29, 52), (15, 44, 93), (18, 25, 300), (20, 71, 181),
           (23, 12, 241), (24, 37, 128), (29, 8, 320), (30, 19, 200), (193, 48, 160)]
    glonass = [(65, 33, 41), (66, 58, 311), (72, 21, 270), (81, 44, 99), (82, 12, 160)]
    lines = [sentence("$GNRMC,,V,,,,,,,,,,N"), sentence("$GNVTG,,T,,M,,N,,K,N"),
             sentence("$GNGGA,,,,,,0,00,99.99,,,,,,"), sentence("$GNGSA,A,1,,,,,,,,,,,,,99.99,99.99,99.99"),
             sentence("$GNGLL,,,,,,V,N")]
    start = 15 * 3600 + 59 * 60 + 57.6
    lat, lon = 39.98103, 116.35406
    for epoch in range(7):
        t = start + 0.4 * epoch
        time = hhmmss(t, 3)
        fixed = epoch >= 2
        if fixed:
            lat += 0.0000031
            lon += 0.0000047
            la, lo = minutes(lat, 2, 4), minutes(lon, 3, 4)
            lines.append(sentence(f"$GNRMC,{time},A,{la},N,{lo},E,0.{rng.randint(10, 99)},"
                                  f"{rng.uniform(0, 360):.2f},280524,,,A"))
            lines.append(sentence(f"$GNVTG,{rng.uniform(0, 360):.2f},T,,M,0.12,N,0.22,K,A"))
            lines.append(sentence(f"$GNGGA,{time},{la},N,{lo},E,1,14,0.78,52.{epoch},M,-8.0,M,,"))
        else:
            lines.append(sentence(f"$GNRMC,{time},V,,,,,0.00,0.00,280524,,,N"))
            lines.append(sentence("$GNVTG,0.00,T,,M,0.00,N,0.00,K,N"))
            lines.append(sentence(f"$GNGGA,{time},,,,,0,00,99.99,,,,,,"))
        lines.append(sentence("$GNGSA,A,3,05,13,15,18,20,24,29,30,,,,,1.10,0.78,0.77"))
        lines.append(sentence("$GNGSA,A,3,65,66,72,81,,,,,,,,,1.10,0.78,0.77"))
        lines += gsv("GP", gps, rng)
        lines += gsv("GL", glonass, rng)
        if fixed:
            lines.append(sentence(f"$GNGLL,{la},N,{lo},E,{time},A,A"))
        else:
            lines.append(sentence(f"$GNGLL,,,,,{time},V,N"))
    return lines


def hp_log():
    rng = random.Random(58)
    gps = [(2, 55, 33), (6, 18, 301), (11, 67, 210), (12, 40, 122), (19, 9, 87), (25, 31, 260)]
    lines = []
    lat, lon = 34.6090351, 58.3794587
    start = 10 * 3600 + 21 * 60 + 37
    for epoch in range(5):
        time = hhmmss(start + epoch, 2)
        lat += 0.00000021
        lon -= 0.00000033
        la, lo = minutes(lat, 2, 7), minutes(lon, 3, 7)
        lines.append(sentence(f"$GPRMC,{time},A,{la},S,{lo},W,0.012,,280524,,,D,V"))
        lines.append(sentence("$GPVTG,,T,,M,0.012,N,0.022,K,D"))
        lines.append(sentence(f"$GPGGA,{time},{la},S,{lo},W,4,12,0.55,25.1{epoch},M,16.9,M,1.0,0000"))
        lines.append(sentence("$GPGSA,A,3,02,06,11,12,19,25,,,,,,,1.02,0.55,0.86,1"))
        lines += gsv("GP", gps, rng, "1")
        lines.append(sentence(f"$GPGLL,{la},S,{lo},W,{time},A,D"))
        lines.append(sentence("$GPTXT,01,01,02,ANTSTATUS=OK"))
    return lines


def write(name, lines):
    with open(os.path.join(HERE, name), "w", newline="") as f:
        f.write("".join(lines))


write("mtk_beijing.nmea", mtk_log())
write("hp_buenos_aires.nmea", hp_log())
