#!/usr/bin/env python3
"""The service's answers agree with its own OpenAPI document.

A real `xylor serve` (loopback, free port) over the demo model and two
published maps answers a set of requests covering every documented route,
good and bad; each answer's status must be documented for its route and its
JSON body must validate against the documented schema (Debian's
python3-jsonschema, JSON Schema 2020-12 as OpenAPI 3.1 uses it). The map
list's filters and paging are checked against the maps published.

Usage: openapi_test.py --xylor BUILD/bin/xylor
"""

import argparse
import json
import os
import pathlib
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

from jsonschema import Draft202012Validator, RefResolver

SOURCE = pathlib.Path(__file__).resolve().parents[2]
WAIT_SECONDS = 60


class Failure(Exception):
    """A check that did not hold; the message says which."""


def run(command, what):
    done = subprocess.run([str(part) for part in command], capture_output=True, text=True)
    if done.returncode != 0:
        raise Failure(f"{what} failed with status {done.returncode}: {done.stderr.strip()[-2000:]}")


def start_server(xylor, appdata, maps, log):
    command = [xylor, "serve", "--listen", "127.0.0.1:0", "--appdata", appdata, "--maps", maps,
               "--web", SOURCE / "web"]
    process = subprocess.Popen([str(part) for part in command], stdout=subprocess.PIPE,
                               stderr=open(log, "wb"))
    ready, _, _ = select.select([process.stdout], [], [], WAIT_SECONDS)
    line = process.stdout.readline().decode(errors="replace") if ready else ""
    found = re.search(r"listening on (http://127\.0\.0\.1:\d+)/", line)
    if not found:
        process.kill()
        raise Failure(f"xylor serve did not start: {pathlib.Path(log).read_text()[-2000:]}")
    return process, found.group(1)


def call(base, method, path, body=None):
    """(status, content type, body bytes) of one request."""
    data = body.encode() if isinstance(body, str) else body
    request = urllib.request.Request(base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"} if data else {})
    try:
        with urllib.request.urlopen(request, timeout=WAIT_SECONDS) as response:
            return response.status, response.headers.get("Content-Type", ""), response.read()
    except urllib.error.HTTPError as error:
        return error.code, error.headers.get("Content-Type", ""), error.read()


def operation_of(document, method, path):
    """The documented path template and operation a concrete path falls under."""
    path = path.split("?")[0]
    matches = []
    for template, item in document["paths"].items():
        pattern = "^" + re.sub(r"\\\{[^}]+\\\}", "[^/]+", re.escape(template)) + "$"
        if re.match(pattern, path):
            matches.append(template)
    if not matches:
        raise Failure(f"{method} {path} is not in the OpenAPI document")
    # The most literal template wins: /v1/maps/{id}/cell over /v1/maps/{id}/{file},
    # /v1/maps/{id}/layers/{layer}.png over /v1/maps/{id}/layers/{layer}.
    template = min(matches, key=lambda t: (t.count("{"), -len(t)))
    # A method the route does not take: answered 405 with the error body.
    return template, document["paths"][template].get(method.lower())


def check(document, resolver, method, path, status, content_type, body):
    template, operation = operation_of(document, method, path)
    if operation is None:
        if status != 405:
            raise Failure(f"{method} {path} is not documented and answered {status}, not 405")
        operation = {"responses": {"405": {"content": {"application/json": {
            "schema": {"$ref": "#/components/schemas/Error"}}}}}}
    responses = operation["responses"]
    if str(status) not in responses:
        raise Failure(f"{method} {path} answered {status}, not documented for {template}: "
                      f"{body[:300]!r}")
    media = content_type.split(";")[0].strip()
    content = responses[str(status)].get("content", {})
    if status in (204, 304):
        return template
    if media not in content:
        raise Failure(f"{method} {path} answered {status} as {media!r}; documented: {list(content)}")
    schema = content[media].get("schema")
    if schema is not None:
        try:
            value = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, json.JSONDecodeError) as error:
            raise Failure(f"{method} {path}: {status} body is not UTF-8 JSON ({error})")
        errors = sorted(Draft202012Validator(schema, resolver=resolver).iter_errors(value),
                        key=str)
        if errors:
            raise Failure(f"{method} {path} ({status}) does not match the document: "
                          f"{errors[0].message} at {list(errors[0].absolute_path)}")
    return template


SERIES_MAP = "season~2024-06-01"


def check_map_list(base):
    """Filters and paging against the published maps: two maps and a series
    of one date."""
    def ids(query):
        status, _, body = call(base, "GET", "/v1/maps" + query)
        if status != 200:
            raise Failure(f"/v1/maps{query}: {status} {body[:300]!r}")
        answer = json.loads(body)
        return [item["id"] for item in answer["maps"]], answer["total"]

    cases = [
        ("", (["demo-2024-07-15", "demo-2024-06-30", SERIES_MAP], 3)),
        ("?model=DEMO", (["demo-2024-07-15", "demo-2024-06-30", SERIES_MAP], 3)),
        ("?model=Other", ([], 0)),
        ("?from=2024-07-01", (["demo-2024-07-15"], 1)),
        ("?to=2024-07-01", (["demo-2024-06-30", SERIES_MAP], 2)),
        ("?from=2024-06-30&to=2024-06-30", (["demo-2024-06-30"], 1)),
        ("?limit=1", (["demo-2024-07-15"], 3)),
        ("?limit=1&offset=1", (["demo-2024-06-30"], 3)),
        ("?offset=2", ([SERIES_MAP], 3)),
        ("?offset=3", ([], 3)),
    ]
    for query, expected in cases:
        got = ids(query)
        if got != expected:
            raise Failure(f"/v1/maps{query}: {got}, expected {expected}")
    # The series come whole with every page, of the model asked for.
    for query, expected in (("?offset=3", ["season"]), ("?model=Other", [])):
        _, _, body = call(base, "GET", "/v1/maps" + query)
        got = [series["id"] for series in json.loads(body)["series"]]
        if got != expected:
            raise Failure(f"/v1/maps{query}: series {got}, expected {expected}")


def check_cell(base):
    """A click on a map answers what the map stores at that cell, and the
    model at the cell's centre and the elevation grid's altitude there agrees."""
    dem = (SOURCE / "demo/model/dem.asc").read_text().split("\n")
    header = {line.split()[0].lower(): float(line.split()[1]) for line in dem[:6]}
    rows = [line.split() for line in dem[6:] if line.strip()]
    for lat, lon in [(49.2, 16.6), (49.45, 16.25), (48.95, 16.9)]:
        status, _, body = call(base, "GET", f"/v1/maps/demo-2024-07-15/cell?lat={lat}&lon={lon}")
        if status != 200:
            raise Failure(f"cell at {lat}, {lon}: {status} {body[:300]!r}")
        answer = json.loads(body)
        cell = answer["cell"]
        altitude = float(rows[cell["row"]][cell["col"]])
        if altitude == header["nodata_value"]:
            continue
        status, _, body = call(base, "GET", f"/v1/models/demo/location?lat={cell['latitude']!r}"
                                            f"&lon={cell['longitude']!r}&date=2024-07-15"
                                            f"&altitude={altitude!r}")
        if status != 200:
            raise Failure(f"location at the cell of {lat}, {lon}: {status} {body[:300]!r}")
        index = json.loads(body)["index"]
        if abs(index - answer["values"]["index"]) > 1e-9:
            raise Failure(f"cell at {lat}, {lon}: the map stores {answer['values']['index']}, "
                          f"the model answers {index} at the cell's centre and altitude")


def check_tiles(base):
    """A tile draws the layer asked for; without one, the index as before."""
    path = "/v1/maps/demo-2024-07-15/tiles/10/559/350.png"
    answers = {query: call(base, "GET", path + query)
               for query in ("", "?layer=index", "?layer=stage_day_onset", "?layer=nothing",
                             "?layer=index&style=x")}
    statuses = {query: answer[0] for query, answer in answers.items()}
    if statuses != {"": 200, "?layer=index": 200, "?layer=stage_day_onset": 200,
                    "?layer=nothing": 404, "?layer=index&style=x": 400}:
        raise Failure(f"tiles of layers answered {statuses}")
    if answers[""][2] != answers["?layer=index"][2]:
        raise Failure("the tile without a layer is not the index's")
    if answers["?layer=stage_day_onset"][2] == answers[""][2]:
        raise Failure("the onset layer's tile is the index's")
    if json.loads(answers["?layer=nothing"][2]).get("error") != "unknown layer":
        raise Failure(f"a tile of no layer: {answers['?layer=nothing'][2][:300]!r}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--xylor", required=True, help="the xylor program")
    args = parser.parse_args()
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")  # xylor map draws its quick-look
    with tempfile.TemporaryDirectory(prefix="xylor-openapi-") as temporary:
        tmp = pathlib.Path(temporary)
        appdata, maps = tmp / "appdata", tmp / "maps"
        run([SOURCE / "scripts/install_demo_model", appdata], "scripts/install_demo_model")
        first = maps / "demo-2024-07-15"
        first.mkdir(parents=True)
        run([args.xylor, "map", "--model", "Demo", "--date", "2024-07-15", "--dem",
             SOURCE / "demo/model/dem.asc", "--out", first, "--appdata", appdata,
             "--threads", "2"], "xylor map")
        # A second publication, a fortnight earlier, made from the first.
        second = maps / "demo-2024-06-30"
        shutil.copytree(first, second)
        summary = json.loads((second / "summary.json").read_text())
        summary["date"] = "2024-06-30"
        (second / "summary.json").write_text(json.dumps(summary))
        # A series of one date, as `xylor map --dates` lays it out.
        date = maps / "season" / "2024-06-01"
        shutil.copytree(first, date)
        summary["date"] = "2024-06-01"
        (date / "summary.json").write_text(json.dumps(summary))
        (maps / "season" / "series").mkdir()
        (maps / "season" / "series" / "summary.json").write_text(json.dumps(
            {"model": "demo", "series": summary.get("run_id"), "dates": ["2024-06-01"],
             "run_ids": [summary.get("run_id")]}))

        process, base = start_server(args.xylor, appdata, maps, tmp / "serve.log")
        try:
            status, _, body = call(base, "GET", "/v1/openapi.json")
            if status != 200:
                raise Failure(f"/v1/openapi.json: {status}")
            document = json.loads(body)
            if not document.get("openapi", "").startswith("3."):
                raise Failure("/v1/openapi.json is no OpenAPI 3 document")
            resolver = RefResolver.from_schema(document)
            at = "lat=49.2&lon=16.6"
            place = '{"Latitude":49.2,"Longitude":16.6,"Altitude":0}'
            other = '{"Species":"Ips duplicatus","Latitude":49.3,"Longitude":16.6}'
            head = '{"Model":"Demo","CoordinateSystem":"WGS 84","RequestDate":"2024-07-15",'
            requests = [
                ("GET", "/v1/models", None),
                ("GET", f"/v1/models/demo/location?{at}&date=2024-07-15", None),
                ("GET", f"/v1/models/demo/location?{at}&date=2024-05-01&observed_date=2024-05-01"
                        "&observed_stage=0", None),
                ("GET", f"/v1/models/demo/location?{at}&date=2024-02-01", None),
                ("GET", f"/v1/models/demo/location?{at}&date=2024-07-15&format=geojson", None),
                ("GET", f"/v1/models/demo/location?{at}&date=2031-03-31", None),
                ("GET", f"/v1/models/demo/location?lat=x&lon=1&date=2024-07-15", None),
                ("GET", f"/v1/models/nope/location?{at}&date=2024-07-15", None),
                ("GET", f"/v1/models/demo/season?{at}&year=2024", None),
                ("GET", f"/v1/models/demo/season?{at}&year=2031", None),
                ("GET", f"/v1/models/demo/outlook?{at}&date=2024-07-15", None),
                ("GET", f"/v1/models/demo/outlook?{at}&date=2024-07-15&altitude=600"
                        "&obs_date=2024-07-01&obs_g=1", None),
                ("GET", f"/v1/models/demo/outlook?{at}&date=2031-07-15", None),
                ("GET", f"/v1/models/demo/outlook?{at}&date=2024-07-15&obs_g=1", None),
                ("POST", "/v1/requests", head + f'"Locations":[{place},{other}]}}'),
                ("POST", "/v1/requests", head + f'"Locations":[{other}]}}'),
                ("POST", "/v1/requests", '{"Model":"Nope","Locations":[]}'),
                ("POST", "/v1/requests", '{"Model":"Demo","Model":"Demo"}'),
                ("POST", "/v1/requests", "not json"),
                ("GET", "/v1/requests", None),
                ("GET", "/v1/maps", None),
                ("GET", "/v1/maps?limit=0", None),
                ("GET", "/v1/maps?size=1", None),
                ("GET", "/v1/maps/demo-2024-07-15", None),
                ("GET", "/v1/maps/none", None),
                ("GET", "/v1/maps/demo-2024-07-15/overlay.png", None),
                ("GET", "/v1/maps/demo-2024-07-15/cell?lat=49.2&lon=16.6", None),
                ("GET", "/v1/maps/demo-2024-07-15/cell?lat=10&lon=10", None),
                ("GET", "/v1/maps/none/cell?lat=49.2&lon=16.6", None),
                ("GET", "/v1/maps/demo-2024-07-15/tiles/10/559/350.png", None),
                ("GET", "/v1/maps/demo-2024-07-15/tiles/10/5590/350.png", None),
                ("GET", "/v1/maps/demo-2024-07-15/tiles/10/559/350.png?layer=stage_day_onset",
                 None),
                ("GET", "/v1/maps/demo-2024-07-15/tiles/10/559/350.png?layer=nothing", None),
                ("GET", "/v1/maps/demo-2024-07-15/nothing.tif", None),
                ("GET", "/v1/maps/demo-2024-07-15/layers", None),
                ("GET", "/v1/maps/none/layers", None),
                ("GET", "/v1/maps/demo-2024-07-15/layers/stage_day_onset", None),
                ("GET", "/v1/maps/demo-2024-07-15/layers/index", None),
                ("GET", "/v1/maps/demo-2024-07-15/layers/stage_day_onset.png", None),
                ("GET", "/v1/maps/demo-2024-07-15/layers/nothing", None),
                ("GET", "/v1/maps/demo-2024-07-15/layers/nothing.png", None),
                ("POST", "/v1/maps/demo-2024-07-15/layers", "{}"),
                ("GET", f"/v1/maps/{SERIES_MAP}", None),
                ("GET", f"/v1/maps/{SERIES_MAP}/cell?lat=49.2&lon=16.6", None),
                ("GET", "/v1/maps/season~series", None),
                ("GET", "/v1/openapi.json", None),
                ("GET", "/page.json", None),
                ("GET", "/livez", None),
                ("GET", "/readyz", None),
                ("GET", "/readyz?model=nope", None),
                ("GET", "/healthz", None),
                ("GET", "/metrics", None),
            ]
            covered = set()
            for method, path, body in requests:
                status, content_type, answer = call(base, method, path, body)
                template = check(document, resolver, method, path, status, content_type, answer)
                if method.lower() in document["paths"][template]:
                    covered.add((method.lower(), template))
            documented = {(method, template) for template, item in document["paths"].items()
                          for method in item}
            if documented - covered:
                raise Failure(f"documented but never tried: {sorted(documented - covered)}")
            check_map_list(base)
            check_cell(base)
            check_tiles(base)
        finally:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if process.returncode != 0:
            raise Failure(f"xylor serve ended with {process.returncode} on SIGTERM")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print(f"openapi_test: FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
