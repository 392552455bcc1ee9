#!/usr/bin/env python3
"""Writes demo/weather_2024.csv: a synthetic but realistic daily weather year
for a lowland station near 49.2 N, 16.6 E, 250 m (2024, a leap year).

Temperature follows a seasonal cycle fitted to central European lowland
normals (annual mean about 9.6 C, July mean about 20 C) with day-to-day
persistence; sunshine and global radiation follow cloudiness drawn per day,
with radiation from the FAO-56 extraterrestrial radiation (Allen et al. 1998,
eq. 21) and the Angstrom-Prescott relation (a = 0.25, b = 0.50). The fixed
seed makes the file reproducible:  python3 scripts/gen_demo_weather.py

weather_year() makes any other year the same way (scripts/gen_demo_model.py
uses it for the demo model's weather table); each year has its own fixed seed.
"""
import calendar
import datetime
import math
import random
import sys
from pathlib import Path

SEED = 20240417
YEAR = 2024
LATITUDE = 49.2
CSV_HEADER = "dy,date,maxT,avgT,E_Wh_m2,Sun_h"


def year_seed(year):
    """The fixed seed of a year: 20240417 for 2024, 20190417 for 2019, ..."""
    return SEED - YEAR * 10000 + year * 10000


def extraterrestrial(dy, latitude):
    """FAO-56 Ra in Wh/m2 and the astronomical day length N in hours."""
    phi = math.radians(latitude)
    dr = 1 + 0.033 * math.cos(2 * math.pi * dy / 365)
    delta = 0.409 * math.sin(2 * math.pi * dy / 365 - 1.39)
    ws = math.acos(max(-1.0, min(1.0, -math.tan(phi) * math.tan(delta))))
    ra = 24 * 60 / math.pi * 0.0820 * dr * (
        ws * math.sin(phi) * math.sin(delta) + math.cos(phi) * math.cos(delta) * math.sin(ws))
    return ra / 0.0036, 24 / math.pi * ws


def weather_year(year):
    """The days of one year as tuples of text fields, formatted as in the CSV:
    (dy, ISO date, maxT, avgT, E_Wh_m2, Sun_h)."""
    rng = random.Random(year_seed(year))
    anomaly = 0.0
    cloud = 0.5
    rows = []
    start = datetime.date(year, 1, 1)
    days = 366 if calendar.isleap(year) else 365
    for i in range(days):
        date = start + datetime.timedelta(days=i)
        dy = i + 1
        # Seasonal mean temperature: coldest around 15 January.
        seasonal = 9.6 - 10.6 * math.cos(2 * math.pi * (dy - 15) / days)
        anomaly = 0.78 * anomaly + rng.gauss(0, 1.55)
        # Cloudiness persists for a few days.
        cloud = min(1.0, max(0.0, 0.6 * cloud + 0.4 * rng.random() + rng.gauss(0, 0.08)))
        ra, daylength = extraterrestrial(dy, LATITUDE)
        sunshine_share = max(0.0, min(0.95, 0.95 - 1.0 * cloud + rng.gauss(0, 0.05)))
        # Summer is sunnier on the whole.
        sunshine_share = max(0.0, min(0.95, sunshine_share + 0.12 * math.sin(math.pi * (dy - 60) / 250)
                                      if 60 <= dy <= 310 else sunshine_share))
        sun_h = round(sunshine_share * daylength, 1)
        radiation = ra * (0.25 + 0.50 * sun_h / daylength)
        avg_t = seasonal + anomaly + 1.2 * (sunshine_share - 0.45)
        # Sunny days have a wider daily range.
        half_range = 2.2 + 2.8 * math.sin(math.pi * dy / days) + 3.5 * sunshine_share
        max_t = avg_t + half_range
        rows.append((str(dy), date.isoformat(), f"{max_t:.1f}", f"{avg_t:.1f}",
                     f"{radiation:.0f}", f"{sun_h:.1f}"))
    return rows


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else (
        Path(__file__).resolve().parent.parent / "demo" / "weather_2024.csv")
    lines = [CSV_HEADER] + [",".join(row) for row in weather_year(YEAR)]
    out.write_text("\n".join(lines) + "\n", encoding="ascii")


if __name__ == "__main__":
    main()
