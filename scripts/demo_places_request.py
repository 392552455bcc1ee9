#!/usr/bin/env python3
"""Writes a request document of the JSON folder batch with PLACES places of
the demo model, for benchmarks and tests that need a large request.

Usage: scripts/demo_places_request.py PLACES OUT.json

Places are spread over the demo elevation grid (16.2-17.0 E, 48.88-49.52 N)
with a fixed seed, so the same count gives the same bytes; no place gives an
altitude (the grid's is written back), every fourth place has an observed stage.
"""
import json
import random
import sys


def main():
    n, path = int(sys.argv[1]), sys.argv[2]
    rnd = random.Random(8)
    locs = []
    for i in range(n):
        loc = {"Id": i, "Latitude": round(rnd.uniform(48.9, 49.5), 5),
               "Longitude": round(rnd.uniform(16.22, 16.98), 5)}
        if i % 4 == 0:
            loc["RecordedDate"] = "2024-07-01"
            loc["DevStage"] = rnd.randint(1, 5)
        loc.update({"DevStageIndex": 0, "DevStageDate": "", "PredictedDevStageIndex": 0,
                    "PredictedDevStageDate": "", "DevelopmentTerminated": False})
        locs.append(loc)
    with open(path, "w") as out:
        json.dump({"Model": "Demo", "CoordinateSystem": "WGS 84", "RequestDate": "2024-07-15",
                   "Locations": locs}, out)


if __name__ == "__main__":
    main()
