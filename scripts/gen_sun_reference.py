#!/usr/bin/python3
"""Writes the reference data of the sun-position library's tests, computed
with PyEphem (Debian package python3-ephem, full VSOP87 theory), independent
of our own solar code:

- sunpath/tests/data/sun_reference.csv: sunrise and sunset of every day of
  2024 at a few places between 35 and 60 degrees north;
- sunpath/tests/data/sun_daily.csv: the sun's apparent declination (degrees)
  and earth-sun distance (AU) at 11:00 UT (noon at 15 E in UTC+1) of every
  day of 2024, for the FAO-56 daily extraterrestrial radiation (eq. 21) with
  an exact sun in place of the approximations of eqs. 23 and 24.

Sunrise and sunset are the moments the sun's centre stands 50' (0.833
degrees) below the horizon, with refraction switched off (pressure 0): the
same definition our library uses (34' standard refraction plus 16' solar
semi-diameter, taken as a fixed geometric altitude).

Times are minutes after local midnight on the clock of the row's zone (hours
east of UTC, no daylight saving). The events are those around local noon:
the rising before and the setting after 12:00 local time.

Run from anywhere: /usr/bin/python3 scripts/gen_sun_reference.py
(the Debian interpreter, which sees the python3-ephem package).
"""

import datetime
import math
import pathlib

import ephem

YEAR = 2024

# latitude (deg N), longitude (deg E), zone (h east of UTC). Places east and
# west of the zone's meridian, and two other zones.
PLACES = [
    (35.0, 24.0, 1),
    (40.0, 15.0, 1),
    (45.0, 9.0, 1),
    (48.2, 16.4, 1),
    (50.1, 14.4, 1),
    (52.5, 13.4, 1),
    (55.0, 5.0, 1),
    (57.5, 12.0, 1),
    (60.0, 25.0, 2),
    (60.0, -1.0, 0),
]

DATA = pathlib.Path(__file__).resolve().parent.parent / "sunpath/tests/data"


def events(latitude, longitude, zone, day):
    observer = ephem.Observer()
    observer.lat = str(latitude)
    observer.lon = str(longitude)
    observer.elevation = 0
    observer.pressure = 0
    observer.horizon = "-0:50"
    midnight_ut = datetime.datetime.combine(day, datetime.time()) - datetime.timedelta(hours=zone)
    observer.date = ephem.Date(midnight_ut + datetime.timedelta(hours=12))
    sun = ephem.Sun()
    rising = observer.previous_rising(sun, use_center=True)
    setting = observer.next_setting(sun, use_center=True)
    start = float(ephem.Date(midnight_ut))
    return (float(rising) - start) * 1440, (float(setting) - start) * 1440


def write(name, lines):
    target = DATA / name
    temporary = target.with_suffix(".csv.tmp")
    temporary.write_text("\n".join(lines) + "\n", encoding="ascii")
    temporary.replace(target)


def main():
    first = datetime.date(YEAR, 1, 1)
    days = [first + datetime.timedelta(days=i) for i in range(366 if YEAR % 4 == 0 else 365)]

    lines = ["latitude,longitude,time_zone,date,sunrise_min,sunset_min"]
    for latitude, longitude, zone in PLACES:
        for d in days:
            rise, set_ = events(latitude, longitude, zone, d)
            assert math.isfinite(rise) and math.isfinite(set_)
            lines.append(f"{latitude},{longitude},{zone},{d.isoformat()},{rise:.3f},{set_:.3f}")
    write("sun_reference.csv", lines)

    lines = ["date,declination_deg,distance_au"]
    for d in days:
        sun = ephem.Sun(ephem.Date(datetime.datetime.combine(d, datetime.time(11))))
        lines.append(f"{d.isoformat()},{math.degrees(sun.dec):.6f},{sun.earth_distance:.8f}")
    write("sun_daily.csv", lines)


if __name__ == "__main__":
    main()
