#!/usr/bin/env python3
"""Writes the demo model under demo/model/: the files a model directory holds
plus its weather table and the stage table.

  weather.dbf      dBase III table of daily weather 2019-2024 for the demo
                   station near 49.2 N, 16.6 E, 250 m (synthetic; the rows of
                   2024 are those of demo/weather_2024.csv)
  Weather.sql      the model's weather query over that table
  IniVals.ini      parameter template; scripts/install_demo_model fills in
                   DatabasePath, DEM, GeoLambda and GeoPhi
  dem.asc          synthetic elevation grid (ESRI ASCII, S-JTSK East-North,
                   250 m cells, whole metres) around the station
  ips_stages.txt   development stages of Ips typographus and their G values

Standard library only, fixed seeds. Placing the grid needs cs2cs (Debian's
proj-bin). Usage:

  python3 scripts/gen_demo_model.py [OUTDIR]     write the files
  python3 scripts/gen_demo_model.py --check [DIR] read them back and check
"""
import calendar
import datetime
import math
import random
import shutil
import struct
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from gen_demo_weather import CSV_HEADER, weather_year  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
YEARS = range(2019, 2025)
STATION_LON, STATION_LAT, STATION_ALT = 16.6, 49.2, 250

# --- weather table ----------------------------------------------------------

# (name, type, length, decimals) in record order.
FIELDS = [
    ("yr", "N", 4, 0),
    ("dy", "N", 3, 0),
    ("dat", "D", 8, 0),
    ("maxT", "N", 6, 1),
    ("avgT", "N", 6, 1),
    ("E_Wh_m2", "N", 6, 0),
    ("Sun_h", "N", 4, 1),
]
# Windows ANSI language driver; the table holds ASCII only.
LANGUAGE_DRIVER = 0x57
# A fixed "last update" keeps the file reproducible.
LAST_UPDATE = datetime.date(2024, 12, 31)


def weather_rows():
    """(yr, dy, YYYYMMDD, maxT, avgT, E_Wh_m2, Sun_h) as text, by date."""
    for year in YEARS:
        for dy, iso, max_t, avg_t, rad, sun_h in weather_year(year):
            yield (str(year), dy, iso.replace("-", ""), max_t, avg_t, rad, sun_h)


def dbase3(fields, rows):
    """The bytes of a dBase III table without memo fields."""
    record_length = 1 + sum(f[2] for f in fields)
    header_length = 32 + 32 * len(fields) + 1
    body = bytearray()
    count = 0
    for row in rows:
        body += b" "  # not deleted
        for (name, ftype, length, _), value in zip(fields, row):
            text = value.encode("ascii")
            if len(text) > length:
                raise ValueError(f"{name}={value} does not fit {length} characters")
            # Numbers are right-aligned, other fields left-aligned.
            body += text.rjust(length) if ftype == "N" else text.ljust(length)
        count += 1
    header = struct.pack("<B3BIHH20x", 0x03, LAST_UPDATE.year - 1900, LAST_UPDATE.month,
                         LAST_UPDATE.day, count, header_length, record_length)
    header = bytearray(header)
    header[29] = LANGUAGE_DRIVER
    for name, ftype, length, decimals in fields:
        header += struct.pack("<11sc4xBB14x", name.encode("ascii"), ftype.encode("ascii"),
                              length, decimals)
    header += b"\x0d"
    return bytes(header) + bytes(body) + b"\x1a"


def read_dbase3(data):
    """Field names and rows (lists of stripped texts) of a dBase III table."""
    version, count, header_length, record_length = (data[0], *struct.unpack_from("<IHH", data, 4))
    assert version == 0x03, version
    fields = []
    pos = 32
    while data[pos] != 0x0D:
        name, ftype, length, decimals = struct.unpack_from("<11sc4xBB14x", data, pos)
        fields.append((name.rstrip(b"\0").decode("ascii"), ftype.decode(), length, decimals))
        pos += 32
    assert pos + 1 == header_length, (pos, header_length)
    assert record_length == 1 + sum(f[2] for f in fields)
    assert len(data) == header_length + count * record_length + 1 and data[-1] == 0x1A
    rows = []
    for r in range(count):
        rec = data[header_length + r * record_length: header_length + (r + 1) * record_length]
        assert rec[0:1] == b" "
        pos, row = 1, []
        for _, _, length, _ in fields:
            row.append(rec[pos:pos + length].decode("ascii").strip())
            pos += length
        rows.append(row)
    return fields, rows


# --- elevation grid ---------------------------------------------------------

CELL = 250  # m
# The grid covers 16.2-17.0 E and 48.88-49.52 N (station +-0.4 deg east-west,
# +-0.32 deg north-south; about 66 km x 78 km after rounding).
LON_RANGE = (16.2, 17.0)
LAT_RANGE = (48.88, 49.52)
TERRAIN_SEED = 20240501


def cs2cs_project(points):
    """S-JTSK East-North (m) of (lon, lat) points, by PROJ.

    EPSG:4156 is S-JTSK geographic (Bessel), the same datum as EPSG:5514, so
    PROJ makes no datum shift: this matches the model library, which projects
    longitude and latitude unchanged. EPSG:4156 takes latitude first. With
    PROJ 9.1.1 (Debian 12), "49.2 16.6" gives -598786.141 -1160206.216; the
    corners 48.88/16.2 and 49.52/17.0 give -631767.6 -1192347.9 and
    -566162.1 -1127869.1. (EPSG:4326 instead would shift by about 110 m.)
    """
    if shutil.which("cs2cs") is None:
        sys.exit("cs2cs not found: apt-get install proj-bin")
    text = "".join(f"{lat} {lon}\n" for lon, lat in points)
    out = subprocess.run(["cs2cs", "-f", "%.3f", "EPSG:4156", "EPSG:5514"], input=text,
                         capture_output=True, text=True, check=True).stdout
    return [tuple(float(v) for v in line.split()[:2]) for line in out.splitlines()]


def grid_frame():
    """west, south, ncols, nrows and the station's East-North position."""
    # Corners and edge midpoints: parallels bend in Krovak, so the middle of the
    # southern edge lies further south than its corners.
    lons = (LON_RANGE[0], sum(LON_RANGE) / 2, LON_RANGE[1])
    lats = (LAT_RANGE[0], sum(LAT_RANGE) / 2, LAT_RANGE[1])
    box = [(lon, lat) for lon in lons for lat in lats]
    projected = cs2cs_project(box + [(STATION_LON, STATION_LAT)])
    station = projected[-1]
    es = [p[0] for p in projected[:-1]]
    ns = [p[1] for p in projected[:-1]]
    # Outward to whole kilometres, so small PROJ differences change nothing.
    west = math.floor(min(es) / 1000) * 1000
    east = math.ceil(max(es) / 1000) * 1000
    south = math.floor(min(ns) / 1000) * 1000
    north = math.ceil(max(ns) / 1000) * 1000
    return west, south, (east - west) // CELL, (north - south) // CELL, station


def terrain(west, south, ncols, nrows, station):
    """Heights in whole metres, row 0 northernmost: a plain rising to uplands in
    the north-west, with hills and valleys; 200 m lowest, 700 m highest, and a
    flat terrace of the station's altitude around the station."""
    rng = random.Random(TERRAIN_SEED)
    se, sn = station
    hills = [(rng.uniform(-35, 35), rng.uniform(-40, 40),  # centre, km from the station
              rng.uniform(-0.35, 1.0) * 90,                # height, m (some are hollows)
              rng.uniform(2.0, 8.0))                       # width, km
             for _ in range(45)]
    waves = [(rng.uniform(0, 2 * math.pi), 2 * math.pi / rng.uniform(5, 30),
              rng.uniform(0, 2 * math.pi), rng.uniform(4, 14))
             for _ in range(10)]

    def raw(x, y):
        # x east, y north, km from the station.
        u = (y - x) / math.sqrt(2)  # towards the north-west
        z = 380 + 190 * math.tanh(u / 22)
        for hx, hy, h, w in hills:
            d2 = (x - hx) ** 2 + (y - hy) ** 2
            if d2 < 25 * w * w:
                z += h * math.exp(-d2 / (2 * w * w))
        for direction, k, phase, amp in waves:
            z += amp * math.sin(k * (x * math.cos(direction) + y * math.sin(direction)) + phase)
        return z

    centres = [[raw((west + (c + 0.5) * CELL - se) / 1000, (south + (nrows - r - 0.5) * CELL - sn) / 1000)
                for c in range(ncols)] for r in range(nrows)]
    lo = min(min(row) for row in centres)
    hi = max(max(row) for row in centres)
    # A monotone power curve maps the range onto 200-700 m and the station's
    # raw height onto its altitude: lowlands stay flat, uplands steepen.
    t_station = (raw(0, 0) - lo) / (hi - lo)
    gamma = math.log((STATION_ALT - 200) / 500) / math.log(t_station)
    assert 1.0 < gamma < 4.0, gamma
    grid = []
    for r, row in enumerate(centres):
        out = []
        for c, z in enumerate(row):
            h = 200 + 500 * ((z - lo) / (hi - lo)) ** gamma
            # Flat-topped blend to the station altitude within about 1 km, so
            # the station's cell and its neighbours hold exactly 250 m.
            d = math.hypot(west + (c + 0.5) * CELL - se, south + (nrows - r - 0.5) * CELL - sn) / 1000
            w = math.exp(-((d / 1.2) ** 4))
            out.append(round(h + (STATION_ALT - h) * w))
        grid.append(out)
    return grid


def esri_ascii(west, south, grid):
    lines = [f"ncols {len(grid[0])}", f"nrows {len(grid)}", f"xllcorner {west}",
             f"yllcorner {south}", f"cellsize {CELL}", "nodata_value -9999"]
    lines += [" ".join(str(v) for v in row) for row in grid]
    return "\n".join(lines) + "\n"


def read_esri_ascii(text):
    lines = text.splitlines()
    header = {k.lower(): v for k, v in (line.split(None, 1) for line in lines[:6])}
    grid = [[float(v) for v in line.split()] for line in lines[6:]]
    return header, grid


def grid_value(header, grid, easting, northing):
    """The cell at an East-North position, as the model library finds it."""
    cell = float(header["cellsize"])
    col = math.floor((easting - float(header["xllcorner"])) / cell)
    row = math.floor((float(header["yllcorner"]) + int(header["nrows"]) * cell - northing) / cell)
    if not (0 <= row < len(grid) and 0 <= col < len(grid[row])):
        return None
    return grid[row][col]


# --- small text files -------------------------------------------------------

WEATHER_SQL = ("SELECT dy, dat, maxT, avgT, E_Wh_m2, Sun_h FROM weather "
               "WHERE yr = :y AND dy >= :dy ORDER BY dat\n")

# Only integers here: the programs read this file with the user's decimal
# separator. The empty keys are filled in at install time (absolute paths, and
# the station position written with the installing user's separator).
INI_TEMPLATE = """DatabasePath=
StartDay=92
parameter_K=557
StandardAltitude=250
SunCalc=0
DEM=
GeoLambda=
GeoPhi=
"""

# Stage number = G value;label. G: the development index, 1.0 = one complete
# generation. The reader fills stages 1 to (lines - 1), so the line of stage 0
# (no observation, always G = 0) keeps the last stage from being dropped.
STAGES = [
    (0, "0.0", "no stage observed"),
    (1, "0.0", "swarming, parent beetles boring in"),
    (2, "0.25", "eggs and young larvae"),
    (3, "0.5", "older larvae and pupae (half generation)"),
    (4, "0.75", "young beetles maturing under the bark"),
    (5, "1.0", "first generation complete, young beetles leave"),
    (6, "1.25", "second generation: eggs and young larvae"),
    (7, "1.5", "second generation: larvae and pupae"),
    (8, "1.75", "second generation: young beetles"),
    (9, "2.0", "second generation complete"),
    (10, "2.25", "third generation: eggs and young larvae"),
    (11, "2.5", "third generation: larvae and pupae"),
    (12, "2.75", "third generation: young beetles"),
    (13, "3.0", "third generation complete"),
]


def write(path, data):
    tmp = path.with_name(path.name + ".tmp")
    if isinstance(data, str):
        tmp.write_text(data, encoding="ascii", newline="\n")
    else:
        tmp.write_bytes(data)
    tmp.replace(path)


def generate(outdir):
    outdir.mkdir(parents=True, exist_ok=True)
    write(outdir / "weather.dbf", dbase3(FIELDS, weather_rows()))
    write(outdir / "Weather.sql", WEATHER_SQL)
    write(outdir / "IniVals.ini", INI_TEMPLATE)
    write(outdir / "ips_stages.txt", "".join(f"{n}={g};{label}\n" for n, g, label in STAGES))
    west, south, ncols, nrows, station = grid_frame()
    grid = terrain(west, south, ncols, nrows, station)
    write(outdir / "dem.asc", esri_ascii(west, south, grid))
    flat = [v for row in grid for v in row]
    print(f"wrote {outdir}: grid {ncols} x {nrows} cells of {CELL} m, "
          f"{min(flat)}-{max(flat)} m, station at E {station[0]:.1f} N {station[1]:.1f}")


def check(outdir):
    """Reads the files back: the table against the CSV and the calendar, the
    grid cell of the station (projected by cs2cs) against its altitude."""
    fields, rows = read_dbase3((outdir / "weather.dbf").read_bytes())
    assert fields == FIELDS, fields
    assert len(rows) == sum(366 if calendar.isleap(y) else 365 for y in YEARS), len(rows)
    csv = (ROOT / "demo" / "weather_2024.csv").read_text(encoding="ascii").splitlines()
    assert csv[0] == CSV_HEADER
    rows_2024 = [r for r in rows if r[0] == "2024"]
    assert len(rows_2024) == len(csv) - 1
    for row, line in zip(rows_2024, csv[1:]):
        dy, iso, *values = line.split(",")
        assert row[1] == dy and row[2] == iso.replace("-", ""), (row, line)
        assert [float(v) for v in row[3:]] == [float(v) for v in values], (row, line)
    for row in rows:
        date = datetime.datetime.strptime(row[2], "%Y%m%d").date()
        assert date.year == int(row[0]) and date.timetuple().tm_yday == int(row[1]), row
        max_t, avg_t, rad, sun_h = (float(v) for v in row[3:])
        assert -30 < avg_t <= max_t < 40 and 0 <= rad < 9000 and 0 <= sun_h < 16.5, row

    header, grid = read_esri_ascii((outdir / "dem.asc").read_text(encoding="ascii"))
    assert len(grid) == int(header["nrows"]) and all(len(r) == int(header["ncols"]) for r in grid)
    flat = [v for row in grid for v in row]
    assert 200 <= min(flat) and max(flat) <= 700, (min(flat), max(flat))
    (e, n), = cs2cs_project([(STATION_LON, STATION_LAT)])
    value = grid_value(header, grid, e, n)
    assert value == STATION_ALT, value
    # Each corner of the covered longitude/latitude box lies inside the grid.
    for point in cs2cs_project([(lon, lat) for lon in LON_RANGE for lat in LAT_RANGE]):
        assert grid_value(header, grid, *point) is not None, point
    print(f"checked {outdir}: {len(rows)} weather rows ({len(rows_2024)} of 2024 equal to the CSV), "
          f"grid {min(flat):.0f}-{max(flat):.0f} m, station cell {value:.0f} m")


def main():
    args = sys.argv[1:]
    checking = bool(args) and args[0] == "--check"
    if checking:
        args = args[1:]
    outdir = Path(args[0]) if args else ROOT / "demo" / "model"
    (check if checking else generate)(outdir)


if __name__ == "__main__":
    main()
