#!/usr/bin/python3
"""Browser test of the development map page, on real parts only.

The demo model goes into a temporary application data directory, `xylor map`
writes the demo map, `xylor serve` serves both with the page of this source
tree, and Debian's chromium (headless, driven by python3-selenium through
/usr/bin/chromedriver) opens the page with every address outside loopback
sent to a dead proxy. Checked: the map's tiles are drawn and not empty;
the date picker keeps to the model's weather; a click on a cell of the grid
opens a popup with the numbers the service itself answers for that map
cell (fetched here with urllib) and the season chart; the page fetched nothing from
elsewhere and logged no error; a tile URL set in the settings is used again
after a reload; at a phone's size the tool bar folds and the popup fits.
Then with a token file: the page asks for the token and shows the map once it
has it; with --tiles the page shows the service's tiles; and on a map made on
a second grid (the demo grid warped to UTM with gdalwarp) the popups of a
handful of cells show the index their colour stands for, and warn exactly
where a place lies beyond --max-distance-km from the model's station. On a
series of three dates (`xylor map --dates`) the page plays the dates: each
shown date's colour of a cell is its legend's colour of the value the cell
stores on that date, and the open popup follows to the last date. The layer
picker then shows the onset day through the service's tiles of that layer:
the cell in its legend's colour, also two zoom levels in, the legend in
dates, the layer kept when the slider changes date. A folder where only an
outlook was made (`xylor map --outlook`, on the demo grid scaled down) shows
its first layer, the picker offering the outlook's layers.

  web_map_test.py --xylor BUILD/bin/xylor --out web_map.png

The screenshot (popup open) goes to --out, the page playing the series to
web_map_series.png and the onset day layer to web_map_layers.png beside it. Exit status 0 only when every check
passed; otherwise a message names the check.
"""

import argparse
import datetime
import json
import os
import pathlib
import re
import select
import signal
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

SOURCE = pathlib.Path(__file__).resolve().parents[2]
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
MAP_DATE = "2024-07-15"
MAP_ID = "demo-" + MAP_DATE
UTM_MAP_ID = "demo-utm-" + MAP_DATE
TOKEN = "web-map-test-token-5b7c"
WAIT_SECONDS = 60
SERIES_DATES = ["2024-05-15", "2024-06-15", "2024-07-15"]
OUTLOOK_ID = "outlook-2024-06-10"


class Failure(Exception):
    """A check that did not hold; the message says which."""


def run(command, what, env=None):
    done = subprocess.run([str(part) for part in command], capture_output=True, text=True, env=env)
    if done.returncode != 0:
        raise Failure(f"{what} failed with status {done.returncode}: {done.stderr.strip()[-2000:]}")


class Server:
    """`xylor serve` on a free loopback port; its access log goes to a file."""

    def __init__(self, xylor, appdata, maps, log, token_file=None, extra=()):
        command = [xylor, "serve", "--listen", "127.0.0.1:0", "--appdata", appdata, "--maps", maps,
                   "--web", SOURCE / "web", *extra]
        if token_file:
            command += ["--token-file", token_file]
        self.log = log
        self.process = subprocess.Popen([str(part) for part in command], stdout=subprocess.PIPE,
                                        stderr=open(log, "wb"), env=os.environ)
        ready, _, _ = select.select([self.process.stdout], [], [], WAIT_SECONDS)
        line = self.process.stdout.readline().decode(errors="replace") if ready else ""
        found = re.search(r"listening on (http://127\.0\.0\.1:\d+/)", line)
        if not found:
            self.stop()
            raise Failure(f"xylor serve did not say where it listens (first line {line!r}): "
                          f"{self.log_tail()}")
        self.base = found.group(1)

    def log_tail(self):
        return pathlib.Path(self.log).read_text(errors="replace")[-2000:]

    def get_json(self, path):
        try:
            with urllib.request.urlopen(self.base + path, timeout=WAIT_SECONDS) as response:
                return json.load(response)
        except urllib.error.HTTPError as error:
            raise Failure(f"GET {path}: {error.code} {error.read().decode(errors='replace')}")

    def stop(self):
        """SIGTERM, as a service manager stops it; the exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                return "killed after SIGTERM did not stop it in 20 s"
        return self.process.returncode


def start_browser():
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1280,800",
                     "--disable-dev-shm-usage", "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--hide-scrollbars",
                     # Anything outside loopback (which bypasses proxies) goes to a
                     # closed port: the page
                     # must need no network.
                     "--proxy-server=http://127.0.0.1:9"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=options)


def wait_for(driver, script, what):
    """Polls a JavaScript expression until it is truthy; its value."""
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        value = driver.execute_script("return " + script)
        if value:
            return value
        if time.monotonic() > deadline:
            status = driver.execute_script("return document.getElementById('status').textContent")
            raise Failure(f"{what}: not within {WAIT_SECONDS} s (page status: {status!r})")
        time.sleep(0.1)


def wait_for_overlay(driver):
    overlay = "document.body.dataset.overlay"
    state = wait_for(driver, f"['loaded', 'error', 'none'].includes({overlay}) && {overlay}",
                     "the overlay picture loads")
    if state != "loaded":
        status = driver.execute_script("return document.getElementById('status').textContent")
        raise Failure(f"the page could not show the map: {status}")


def check_overlay(driver):
    # Read the tiles back through a canvas (each is a same-origin blob); the
    # span of their drawn pixels on screen tells the map is fitted.
    drawn = driver.execute_script("""
        const layer = document.querySelector('.leaflet-layer.xy-overlay');
        if (!layer) return null;
        const tiles = [...layer.querySelectorAll('img.leaflet-tile-loaded')];
        let opaque = 0, left = Infinity, right = -Infinity, top = Infinity, bottom = -Infinity;
        for (const img of tiles) {
          const canvas = document.createElement('canvas');
          canvas.width = img.naturalWidth;
          canvas.height = img.naturalHeight;
          if (!canvas.width) continue;
          const context = canvas.getContext('2d');
          context.drawImage(img, 0, 0);
          const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
          const box = img.getBoundingClientRect();
          const scale = box.width / canvas.width;
          for (let i = 3; i < pixels.length; i += 4) {
            if (pixels[i] === 0) continue;
            ++opaque;
            const x = box.left + ((i >> 2) % canvas.width) * scale;
            const y = box.top + Math.floor((i >> 2) / canvas.width) * scale;
            left = Math.min(left, x), right = Math.max(right, x);
            top = Math.min(top, y), bottom = Math.max(bottom, y);
          }
        }
        return {tiles: tiles.length, opaque, shownWidth: right - left, shownHeight: bottom - top,
                opacity: Number(getComputedStyle(layer).opacity)};
    """)
    if drawn is None:
        raise Failure("the page shows no tiles of the map (.xy-overlay)")
    if drawn["tiles"] == 0:
        raise Failure(f"no tile of the map is loaded: {drawn}")
    if drawn["opaque"] == 0:
        raise Failure(f"the map's tiles are all transparent: {drawn}")
    if drawn["shownWidth"] < 100 or drawn["shownHeight"] < 100:
        raise Failure(f"the map is not fitted into the view: {drawn}")
    if not 0.5 <= drawn["opacity"] < 1:
        raise Failure(f"the overlay does not let the base map through: opacity {drawn['opacity']}")
    return drawn


def click_at(driver, lat, lon):
    """Clicks the pixel of a place as a user would: a real pointer click."""
    from selenium.webdriver.common.action_chains import ActionChains

    x, y = driver.execute_script("""
        const point = window.xylorMap.latLngToContainerPoint([arguments[0], arguments[1]]);
        const box = window.xylorMap.getContainer().getBoundingClientRect();
        return [box.left + point.x, box.top + point.y];
    """, lat, lon)
    actions = ActionChains(driver)
    actions.w3c_actions.pointer_action.move_to_location(round(x), round(y)).click()
    actions.perform()


MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def popup_values(driver):
    return driver.execute_script("""
        const box = document.getElementById('xy-popup');
        const one = (id) => document.getElementById(id);
        const data = (id) => Object.assign({text: one(id).textContent}, one(id).dataset);
        return {
            box: Object.assign({}, box.dataset),
            index: data('xy-index'), indexDate: data('xy-index-date'),
            prognosis: data('xy-prognosis'), terminated: data('xy-terminated'),
            altitude: data('xy-altitude'),
            mapIndex: one('xy-map-index') ? data('xy-map-index') : null,
            stages: [...box.querySelectorAll('li.xy-stage')].map(
                (item) => Object.assign({text: item.textContent}, item.dataset)),
            outlook: [...box.querySelectorAll('li.xy-outlook-stage')].map(
                (item) => Object.assign({text: item.textContent}, item.dataset)),
        };
    """)


def check_popup(driver, server, lat, lon):
    """The popup of a click shows what the service answers for that place."""
    popup = "document.getElementById('xy-popup')"
    state = wait_for(driver, f"{popup} && ['ready', 'error'].includes({popup}.dataset.state) && "
                     f"{popup}.dataset.state", "the popup of the click fills")
    if state != "ready":
        text = driver.execute_script("return document.getElementById('xy-error').textContent")
        raise Failure(f"the popup shows an error: {text}")
    shown = popup_values(driver)
    box = shown["box"]
    # A click lands within a pixel of the place aimed at (some 0.002 degrees here).
    if abs(float(box["lat"]) - lat) > 0.01 or abs(float(box["lon"]) - lon) > 0.01:
        raise Failure(f"the popup is for {box['lat']}, {box['lon']}, "
                      f"the click was at {lat:.4f}, {lon:.4f}")
    if box["date"] != MAP_DATE:
        raise Failure(f"the popup asked for {box['date']}, "
                      f"the date picker should start at the map's {MAP_DATE}")

    # On the map the popup answers the clicked cell: the model at the cell's
    # own place and stored altitude, so its index is the colour's.
    where = f"lat={box['lat']}&lon={box['lon']}"
    model = urllib.parse.quote(box["model"], safe="")
    cell = server.get_json(f"v1/maps/{MAP_ID}/cell?{where}")
    answer = cell["season"]
    if answer is None or cell["values"]["index"] is None:
        raise Failure(f"the clicked place is not a cell of the map with data: {cell}")
    if box.get("answer") != "cell":
        raise Failure(f"the popup does not show the cell's season: {box}")
    season = server.get_json(f"v1/models/{model}/season?lat={answer['latitude']}"
                             f"&lon={answer['longitude']}&altitude={answer['altitude']}"
                             f"&year={box['date'][:4]}")

    problems = []

    def same(what, got, want):
        if got != want:
            problems.append(f"{what}: popup {got!r}, service {want!r}")

    same("index", float(shown["index"]["index"]), answer["index"])
    if abs(float(shown["index"]["text"]) - answer["index"]) > 0.5e-2 + 1e-9:
        problems.append(f"index shown as {shown['index']['text']!r}, service {answer['index']!r}")
    same("index date", shown["indexDate"]["date"], answer["index_date"])
    same("index date shown", shown["indexDate"]["text"], answer["index_date"])
    same("stages", [(float(s["g"]), s["date"]) for s in shown["stages"]],
         [(float(s["g"]), s["date"]) for s in answer["stages"]])
    for stage, asked in zip(shown["stages"], answer["stages"]):
        if stage["date"] not in stage["text"]:
            problems.append(f"stage {stage['g']} does not show its date: {stage['text']!r}")
        # In the stage table's words (demo/model/ips_stages.txt), not only as G.
        if not asked.get("label") or asked["label"] not in stage["text"]:
            problems.append(f"stage {stage['g']} is not named as the stage table names it: "
                            f"{stage['text']!r}, {asked.get('label')!r}")
    if answer["prognosis"] is None:
        same("prognosis", shown["prognosis"]["value"], "")
    else:
        same("prognosis value", float(shown["prognosis"]["value"]), answer["prognosis"]["value"])
        same("prognosis date", shown["prognosis"]["date"], answer["prognosis"]["date"])
        if answer["prognosis"]["date"] not in shown["prognosis"]["text"]:
            problems.append(f"prognosis shown as {shown['prognosis']['text']!r}")
    same("terminated", shown["terminated"]["terminated"], json.dumps(answer["terminated"]))
    same("altitude", float(shown["altitude"]["altitude"]), answer["altitude"])
    if f"{answer['altitude']:.0f} m" not in shown["altitude"]["text"]:
        problems.append(f"altitude shown as {shown['altitude']['text']!r}, "
                        f"service {answer['altitude']!r}")

    # The steps to come, as the outlook for the same place and altitude gives them.
    outlook = server.get_json(f"v1/models/{model}/outlook?lat={answer['latitude']}"
                              f"&lon={answer['longitude']}&altitude={answer['altitude']}"
                              f"&date={box['date']}")
    years = len(outlook["analog_years"])
    to_come = [s for s in outlook["stages"] if s["reached"] is None and s["median"] is not None]
    if not to_come:
        problems.append(f"the demo's outlook on {box['date']} has no step to come: {outlook}")
    same("outlook steps", [(float(s["g"]), s["median"], s["p10"], s["p90"], int(s["years"]))
                           for s in shown["outlook"]],
         [(float(s["g"]), s["median"], s["p10"], s["p90"], round(s["share"] * years))
          for s in to_come])
    for stage in shown["outlook"]:
        day = lambda iso: f"{int(iso[8:10])} {MONTHS[int(iso[5:7]) - 1]}"
        want = (f"G {stage['g']}: {day(stage['median'])} ({day(stage['p10'])} – "
                f"{day(stage['p90'])}), {stage['years']} of {years} years")
        same(f"outlook step {stage['g']} as shown", stage["text"], want)

    # The map shown stores the value its colour shows; the popup says it.
    same("the cell's season index against its stored index", answer["index"],
         cell["values"]["index"])
    if shown["mapIndex"] is None:
        problems.append("the popup does not show the map's value at the cell")
    else:
        same("map index", float(shown["mapIndex"]["index"]), cell["values"]["index"])

    chart = driver.execute_script("""
        const canvas = document.getElementById('xy-season-chart');
        const chart = canvas && Chart.getChart(canvas);
        return chart ? {width: canvas.width, height: canvas.height, days: chart.data.labels.length,
                        stages: chart.data.datasets[1].data.length,
                        years: chart.data.datasets.slice(2).map(
                            (d) => [d.label, d.data.map((p) => [p.x, p.y])])} : null;
    """)
    if chart is None:
        problems.append("the popup has no season chart")
    elif chart["width"] <= 0 or chart["height"] <= 0:
        problems.append(f"the season chart has no size: {chart}")
    else:
        same("days in the season chart", chart["days"], len(season["dates"]))
        same("stage marks in the season chart", chart["stages"], len(season["stages"]))
        # Each past year's line: from the index on the date asked through the
        # days of the season that year brings the steps to come.
        same("past years' lines in the season chart", chart["years"],
             [[str(year), [[box["date"], outlook["index"]]] +
               [[s["by_year"][str(year)], s["g"]] for s in outlook["stages"]
                if s["reached"] is None and s["by_year"].get(str(year)) in season["dates"]]]
              for year in outlook["analog_years"]] if box["date"] in season["dates"] else [])
        if box["date"] in season["dates"] and not any(len(line) > 1 for _, line in chart["years"]):
            problems.append(f"no past year reaches a step in the season chart: {chart['years']}")
    if problems:
        raise Failure("the popup differs from the service's answer:\n  " + "\n  ".join(problems))
    return answer


def check_second_dem(driver, server, map_id):
    """On a map made on another elevation grid than the model's (a UTM
    GeoTIFF warped from the demo grid), the popup of a handful of cells shows
    the index their colour stands for."""
    driver.get(server.base)
    wait_for_overlay(driver)
    bounds = next(m for m in server.get_json("v1/maps")["maps"] if m["id"] == map_id)["bounds"]
    popup = "document.getElementById('xy-popup')"
    compared, far = [], []
    for fy, fx in ((0.3, 0.3), (0.3, 0.6), (0.45, 0.45), (0.6, 0.35), (0.55, 0.65), (0.4, 0.55)):
        lat = bounds["south"] + fy * (bounds["north"] - bounds["south"])
        lon = bounds["west"] + fx * (bounds["east"] - bounds["west"])
        # The last popup may cover the place, or its pan have moved it out of view.
        driver.execute_script("window.xylorMap.closePopup(); window.xylorMap.setView("
                              "[arguments[0], arguments[1]], window.xylorMap.getZoom(), "
                              "{animate: false})", lat, lon)
        click_at(driver, lat, lon)
        wait_for(driver, f"document.querySelectorAll('#xy-popup').length === 1 && {popup} && "
                 f"{popup}.dataset.state === 'ready' && "
                 f"Math.abs({popup}.dataset.lat - {lat}) < 0.01 && "
                 f"Math.abs({popup}.dataset.lon - {lon}) < 0.01",
                 f"the popup of {lat:.4f}, {lon:.4f} fills")
        shown = popup_values(driver)
        box = shown["box"]
        cell = server.get_json(f"v1/maps/{map_id}/cell?lat={box['lat']}&lon={box['lon']}")
        stored = cell["values"]["index"]
        if stored is None:
            continue  # a cell the warp left without data
        if box.get("answer") != "cell" or shown["mapIndex"] is None:
            raise Failure(f"the popup at {box['lat']}, {box['lon']} does not answer the map's "
                          f"cell: {box}")
        popup_index = float(shown["index"]["index"])
        map_index = float(shown["mapIndex"]["index"])
        if not popup_index == map_index == stored == cell["season"]["index"]:
            raise Failure(f"at {box['lat']}, {box['lon']} the popup shows {popup_index}, the "
                          f"colour stands for {map_index}, the cell stores {stored}, its "
                          f"season answers {cell['season']['index']}")
        # The service runs with a small --max-distance-km: the popup warns
        # exactly where the answer says the place is far from the station.
        warned = driver.execute_script("return !!document.getElementById('xy-far')")
        if warned != cell["season"]["far_from_stations"]:
            raise Failure(f"the popup at {box['lat']}, {box['lon']} "
                          f"{'warns' if warned else 'does not warn'} of a place far from the "
                          f"station; the service answers {cell['season']}")
        compared.append(stored)
        far.append(warned)
    if not any(far) or all(far):
        raise Failure(f"the clicks were all on one side of --max-distance-km: {far}")
    if len(compared) < 4:
        raise Failure(f"only {len(compared)} of the clicks on {map_id} met a cell with data")
    check_nothing_from_elsewhere(driver, server.base)
    print(f"web map on a second grid: {len(compared)} popups equal their cells' colours, "
          f"{sum(far)} warn of a place far from the station")


def check_nothing_from_elsewhere(driver, base):
    fetched = driver.execute_script(
        "return performance.getEntriesByType('resource').map((entry) => entry.name)")
    foreign = [url for url in fetched if not url.startswith((base, "blob:", "data:"))]
    if foreign:
        raise Failure(f"the page fetched from outside the service: {foreign}")
    errors = [entry["message"] for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
    if errors:
        raise Failure("the browser console has errors:\n  " + "\n  ".join(errors))


def check_map_page(driver, server, out):
    driver.get(server.base)
    wait_for_overlay(driver)
    title = driver.execute_script(
        "return [document.title, document.querySelector('h1').textContent]")
    if title != ["XYLOR development map"] * 2:
        raise Failure(f"page title {title}")
    drawn = check_overlay(driver)
    # The date picker keeps to the model's weather.
    demo = next(m for m in server.get_json("v1/models")["models"] if m["name"] == "Demo")
    span = driver.execute_script(
        "const date = document.getElementById('date-picker'); return [date.min, date.max]")
    if span != [demo["weather"]["first"], demo["weather"]["last"]]:
        raise Failure(f"the date picker allows {span}, the model's weather spans {demo['weather']}")
    legend = driver.execute_script("""
        const box = document.getElementById('xy-legend');
        return box && !box.hidden ? box.textContent : null;""")
    if not legend:
        raise Failure("the map has no legend")

    # A cell of the demo grid (the service confirms it: altitude from the
    # grid), low in the view so the popup opens above it without panning the
    # map out of the picture.
    entry = next((m for m in server.get_json("v1/maps")["maps"] if m["id"] == MAP_ID), None)
    if entry is None:
        raise Failure(f"the service does not list the map {MAP_ID}")
    bounds = entry["bounds"]
    lat = bounds["south"] + 0.15 * (bounds["north"] - bounds["south"])
    lon = (bounds["west"] + bounds["east"]) / 2
    click_at(driver, lat, lon)
    answer = check_popup(driver, server, lat, lon)
    check_nothing_from_elsewhere(driver, server.base)
    check_overlay_follows_pickers(driver)

    out.parent.mkdir(parents=True, exist_ok=True)
    time.sleep(0.3)  # let the popup's pan settle before the picture
    if not driver.save_screenshot(str(out)):
        raise Failure(f"cannot save the screenshot to {out}")
    print(f"web map: {drawn['tiles']} tiles, {drawn['opaque']} px drawn; "
          f"popup at {lat:.4f}, {lon:.4f}: index {answer['index']:.4f}, "
          f"{len(answer['stages'])} stages; screenshot {out}")
    check_help(driver)
    check_off_grid(driver, server, bounds)
    check_hung_service(driver, server, lat, lon)


def check_hung_service(driver, server, lat, lon):
    """A service that stops answering leaves no popup waiting for ever: the
    page says so and asks again when told."""
    driver.get(server.base + "?wait=2")
    wait_for_overlay(driver)
    popup = "document.getElementById('xy-popup')"
    server.process.send_signal(signal.SIGSTOP)
    try:
        click_at(driver, lat, lon)
        state = wait_for(driver, f"{popup} && {popup}.dataset.state !== 'loading' && "
                         f"{popup}.dataset.state", "the popup gives up on a hung service")
        message = driver.execute_script(
            "const e = document.getElementById('xy-error'); return e && e.textContent")
        if state != "error" or "did not answer" not in (message or ""):
            raise Failure(f"a hung service left the popup {state!r}: {message!r}")
    finally:
        server.process.send_signal(signal.SIGCONT)
    server.get_json("livez")  # back
    driver.execute_script("document.getElementById('xy-retry').click()")
    # The failed popup closes as the new one opens: wait for the new one alone.
    state = wait_for(driver, f"document.querySelectorAll('#xy-popup').length === 1 && "
                     f"['ready', 'error'].includes({popup}.dataset.state) && "
                     f"{popup}.dataset.state", "the popup asks again")
    if state != "ready":
        message = driver.execute_script(
            "const e = document.getElementById('xy-error'); return e && e.textContent")
        raise Failure(f"asking again after the service came back left the popup {state!r}: "
                      f"{message!r}")


def check_off_grid(driver, server, bounds):
    """A place off the model's elevation grid (a corner of the turned grid's
    box) is answered at the station's altitude, and the popup says so."""
    lat, lon = bounds["south"] + 0.002, bounds["west"] + 0.002
    click_at(driver, lat, lon)
    popup = "document.getElementById('xy-popup')"
    wait_for(driver, f"document.querySelectorAll('#xy-popup').length === 1 && {popup} && "
             f"{popup}.dataset.state === 'ready'", "the popup of a place off the grid fills")
    box = driver.execute_script(f"return Object.assign({{}}, {popup}.dataset)")
    answer = server.get_json(f"v1/models/{urllib.parse.quote(box['model'])}/location?"
                             f"lat={box['lat']}&lon={box['lon']}&date={box['date']}")
    warned = driver.execute_script("return !!document.getElementById('xy-off-grid')")
    if warned != (answer["altitude_source"] == "station"):
        raise Failure(f"the popup {'warns' if warned else 'does not warn'} of a place off the "
                      f"grid; the service's altitude source is {answer['altitude_source']!r}")
    if not warned:
        raise Failure(f"the corner {lat:.4f}, {lon:.4f} of the grid's box lies on the grid")


def check_help(driver):
    """The help panel explains what a forest manager reads in the popup."""
    driver.execute_script("document.getElementById('help-button').click()")
    text = driver.execute_script("""
        const help = document.getElementById('help');
        const r = help.getBoundingClientRect();
        return !help.hidden && r.width > 0 && r.right <= innerWidth ? help.textContent : null;""")
    if not text or not all(word in text for word in ("Index", "Prognosis", "Terminated")):
        raise Failure(f"the help panel does not explain index, prognosis and terminated: {text!r}")
    driver.execute_script("document.getElementById('help-close').click()")


def check_overlay_follows_pickers(driver):
    """Another date drops the map of the old one and says there is none; the
    map's own date shows it again."""
    pick = """
        const date = document.getElementById('date-picker');
        date.value = arguments[0];
        date.dispatchEvent(new Event('change'));"""
    driver.execute_script(pick, "2024-06-01")
    wait_for(driver, "document.body.dataset.overlay === 'none' && "
             "!document.querySelector('.xy-overlay img')", "the map leaves with another date")
    status = driver.execute_script("return document.getElementById('status').textContent")
    if "No map" not in status:
        raise Failure(f"the page does not say that there is no map for the date: {status!r}")
    driver.execute_script(pick, MAP_DATE)
    wait_for_overlay(driver)
    popup = "document.getElementById('xy-popup')"
    wait_for(driver, f"!{popup} || {popup}.dataset.state === 'ready'", "the popup is asked again")


def check_tile_setting(driver, server):
    """A tile URL set in the settings stays for the next visit and is asked."""
    template = server.base + "tiles-of-the-test/{z}/{x}/{y}.png"
    driver.execute_script("""
        document.getElementById('settings-button').click();
        document.getElementById('tile-url').value = arguments[0];
        document.getElementById('settings-apply').click();""", template)
    driver.get(server.base)
    wait_for_overlay(driver)
    asked = wait_for(driver, "performance.getEntriesByType('resource').map((e) => e.name)"
                     ".filter((url) => url.includes('/tiles-of-the-test/'))",
                     "the page asks the tiles of the URL set before")
    stored = driver.execute_script("return localStorage.getItem('xylor.tileUrl')")
    if stored != template:
        raise Failure(f"the tile URL kept is {stored!r}, set was {template!r}")
    driver.get_log("browser")  # the tiles do not exist: their 404s are expected
    print(f"web map with a tile URL: {len(asked)} tiles asked after a reload")


def check_service_tiles(driver, server):
    """The base map given with --tiles is shown to a browser that set none."""
    driver.get(server.base)
    wait_for_overlay(driver)
    # The map's own tiles name their layer; the base map's are the URL given.
    asked = wait_for(driver, "performance.getEntriesByType('resource').map((e) => e.name)"
                     f".filter((url) => url.includes('/v1/maps/{MAP_ID}/tiles/') && "
                     "!url.includes('?layer='))",
                     "the page asks the tiles of --tiles")
    print(f"web map with --tiles: {len(asked)} tiles of the service's URL asked")


def check_phone(driver, server):
    """At a phone's size (390x844) the tool bar fits, every control is in
    reach through the menu, and the zoom buttons leave the popup free."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": True})
    try:
        driver.get(server.base)
        wait_for_overlay(driver)
        wide, screen = driver.execute_script(
            "return [document.getElementById('toolbar').scrollWidth, innerWidth]")
        if wide > screen:
            raise Failure(f"the tool bar is {wide} px wide on a {screen} px screen")
        controls = ["model-picker", "date-picker", "map-picker", "settings-button"]
        reach = """
            return arguments[0].map((id) => {
              const r = document.getElementById(id).getBoundingClientRect();
              return r.width > 0 && r.height > 0 && r.left >= 0 && r.right <= innerWidth &&
                     r.top >= 0 && r.bottom <= innerHeight;
            });"""
        driver.execute_script("document.getElementById('menu-button').click()")
        inside = driver.execute_script(reach, controls)
        if not all(inside):
            raise Failure(f"with the menu open, controls out of reach: {dict(zip(controls, inside))}")
        driver.execute_script("document.getElementById('menu-button').click()")

        bounds = next(m for m in server.get_json("v1/maps")["maps"] if m["id"] == MAP_ID)["bounds"]
        lat = bounds["south"] + 0.3 * (bounds["north"] - bounds["south"])
        lon = (bounds["west"] + bounds["east"]) / 2
        click_at(driver, lat, lon)
        popup = "document.getElementById('xy-popup')"
        wait_for(driver, f"{popup} && {popup}.dataset.state === 'ready'", "the popup fills")
        time.sleep(0.5)  # the popup's pan into view
        box = driver.execute_script("""
            const a = document.querySelector('.leaflet-popup').getBoundingClientRect();
            const b = document.querySelector('.leaflet-control-zoom').getBoundingClientRect();
            return {overlap: !(a.right <= b.left || b.right <= a.left || a.bottom <= b.top ||
                               b.bottom <= a.top),
                    left: a.left, right: a.right, width: innerWidth};""")
        if box["overlap"]:
            raise Failure("the zoom buttons cover the popup on a phone")
        if box["left"] < 0 or box["right"] > box["width"]:
            raise Failure(f"the popup does not fit the phone's width: {box}")
    finally:
        driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    print("web map on a phone: the tool bar folds into a menu, the popup fits")


def check_token_page(driver, server):
    """With a token file the page asks for the token, then shows the map."""
    driver.get(server.base)
    wait_for(driver, "!document.getElementById('settings').hidden && "
             "document.getElementById('settings-message').textContent",
             "the page asks for a token when the service answers 401")
    driver.execute_script("""
        document.getElementById('token').value = arguments[0];
        document.getElementById('settings-apply').click();""", TOKEN)
    wait_for_overlay(driver)
    check_overlay(driver)
    stored = driver.execute_script("return [sessionStorage.getItem('xylor.token'), "
                                   "localStorage.getItem('xylor.token')]")
    if stored != [TOKEN, None]:
        raise Failure(f"the token should live in sessionStorage only: {stored}")
    driver.get_log("browser")  # the 401s are expected here
    print("web map with a token file: the page asked for the token and then showed the map")


def overlay_pixel(driver, lat, lon):
    """The shown series date, zoom and the colour of the map's tile at a place."""
    return driver.execute_script("""
        const map = window.xylorMap;
        const z = Math.round(map.getZoom());
        const at = map.project([arguments[0], arguments[1]], z).floor();
        const tile = `${z}/${Math.floor(at.x / 256)}/${Math.floor(at.y / 256)}`;
        const img = document.querySelector(
            `.leaflet-layer.xy-overlay img.leaflet-tile-loaded[data-tile="${tile}"]`);
        if (document.body.dataset.overlay !== 'loaded' || !img || !img.complete ||
            !img.naturalWidth) return null;
        const canvas = document.createElement('canvas');
        canvas.width = canvas.height = 1;
        const context = canvas.getContext('2d');
        context.drawImage(img, -(at.x % 256), -(at.y % 256));
        const p = context.getImageData(0, 0, 1, 1).data;
        return {date: document.body.dataset.seriesDate, zoom: z, rgba: [p[0], p[1], p[2], p[3]]};
    """, lat, lon)


def legend_colour(legend, value):
    """The colour the legend gives a value: its stops spread evenly from min
    to max, mixed linearly between the two around the value."""
    stops = [tuple(int(stop["color"][k:k + 2], 16) for k in (1, 3, 5)) for stop in legend["stops"]]
    t = (value - legend["min"]) / (legend["max"] - legend["min"])
    t = min(max(t, 0.0), 1.0) * (len(stops) - 1)
    i = min(int(t), len(stops) - 2)
    f = t - i
    return [round(a + (b - a) * f) for a, b in zip(stops[i], stops[i + 1])]


def check_series(driver, server, out):
    """The page plays a series: the slider steps through its dates at about
    two a second, each date's overlay colours a cell as that date's raster
    stores it, the open popup follows the shown date, and pause holds."""
    listed = server.get_json("v1/maps")
    series = listed.get("series") or []
    if len(series) != 1 or [d["date"] for d in series[0]["dates"]] != SERIES_DATES:
        raise Failure(f"the service does not list the series of {SERIES_DATES}: {series}")
    ids = [d["map"] for d in series[0]["dates"]]
    driver.get(server.base)
    # Every tile the series and its layers fetch stays listed for the checks.
    driver.execute_script("performance.setResourceTimingBufferSize(100000)")
    wait_for_overlay(driver)
    bar = driver.execute_script("""
        const bar = document.getElementById('series-bar');
        const slider = document.getElementById('series-slider');
        return bar.hidden ? null : [slider.max, slider.value, document.body.dataset.seriesDate];""")
    if bar != ["2", "2", SERIES_DATES[-1]]:
        raise Failure(f"the page does not open the series at its last date: {bar}")
    # Back to the first date with the slider, as a user drags it.
    driver.execute_script("""
        const slider = document.getElementById('series-slider');
        slider.value = '0';
        slider.dispatchEvent(new Event('input'));""")
    wait_for(driver, f"document.body.dataset.seriesDate === '{SERIES_DATES[0]}' && "
             "document.body.dataset.overlay === 'loaded'", "the slider shows the first date")

    # A cell whose index grows over the dates, aimed at its centre; near the
    # north edge, so the popup leaves most of the map in view.
    bounds = next(m for m in listed["maps"] if m["id"] == ids[0])["bounds"]
    lat = bounds["south"] + 0.85 * (bounds["north"] - bounds["south"])
    lon = (bounds["west"] + bounds["east"]) / 2
    centre = server.get_json(f"v1/maps/{urllib.parse.quote(ids[0])}/cell?lat={lat}&lon={lon}")
    lat, lon = centre["cell"]["latitude"], centre["cell"]["longitude"]
    stored = [server.get_json(f"v1/maps/{urllib.parse.quote(i)}/cell?lat={lat}&lon={lon}")
              ["values"]["index"] for i in ids]
    legends = [server.get_json(f"v1/maps/{urllib.parse.quote(i)}")["legend"] for i in ids]
    wanted = [legend_colour(legend, value) for legend, value in zip(legends, stored)]
    if None in stored or len({tuple(w) for w in wanted}) != 3:
        raise Failure(f"the cell at {lat}, {lon} does not change colour over the series: "
                      f"index {stored}, colours {wanted}")
    click_at(driver, lat, lon)
    popup = "document.getElementById('xy-popup')"
    wait_for(driver, f"{popup} && {popup}.dataset.state === 'ready' && "
             f"{popup}.dataset.date === '{SERIES_DATES[0]}'", "the popup of the first date")

    driver.find_element("id", "series-play").click()
    seen, started = {}, time.monotonic()
    deadline = started + WAIT_SECONDS
    while driver.execute_script("return document.body.dataset.playing === 'yes'"):
        pixel = overlay_pixel(driver, lat, lon)
        if pixel and pixel["date"] not in seen:
            seen[pixel["date"]] = (pixel["rgba"], time.monotonic() - started)
        if time.monotonic() > deadline:
            raise Failure(f"the series still plays after {WAIT_SECONDS} s; seen {seen}")
        time.sleep(0.05)
    pixel = wait_for(driver, "document.body.dataset.overlay === 'loaded'",
                     "the last date is drawn") and overlay_pixel(driver, lat, lon)
    seen.setdefault(pixel["date"], (pixel["rgba"], time.monotonic() - started))
    if list(seen) != SERIES_DATES:
        raise Failure(f"playing showed the dates {list(seen)}, not {SERIES_DATES}")
    for date, want, value in zip(SERIES_DATES, wanted, stored):
        rgba = seen[date][0]
        if rgba[3] == 0 or max(abs(a - b) for a, b in zip(rgba, want)) > 3:
            raise Failure(f"on {date} the cell at {lat:.4f}, {lon:.4f} is drawn {rgba}; its index "
                          f"{value} has the legend's colour {want}")
    if seen[SERIES_DATES[1]][1] < 0.45 or seen[SERIES_DATES[2]][1] < 0.9:
        raise Failure(f"the series plays faster than two dates a second: {seen}")
    # The popup follows the shown date and shows that date's cell.
    wait_for(driver, f"{popup} && {popup}.dataset.state === 'ready' && "
             f"{popup}.dataset.date === '{SERIES_DATES[-1]}'", "the popup follows the last date")
    shown = popup_values(driver)
    if shown["mapIndex"] is None or float(shown["mapIndex"]["index"]) != stored[-1]:
        raise Failure(f"the popup on {SERIES_DATES[-1]} shows {shown['mapIndex']}, the cell "
                      f"stores {stored[-1]}")

    # Played again from the start; the picture is of the page playing.
    driver.find_element("id", "series-play").click()
    wait_for(driver, f"document.body.dataset.seriesDate === '{SERIES_DATES[1]}' && "
             "document.body.dataset.overlay === 'loaded'", "the series plays again")
    out.parent.mkdir(parents=True, exist_ok=True)
    if not driver.save_screenshot(str(out)):
        raise Failure(f"cannot save the screenshot to {out}")
    # Pause holds the date.
    driver.find_element("id", "series-play").click()
    held = driver.execute_script("return document.body.dataset.seriesDate")
    time.sleep(1.2)
    now = driver.execute_script("return [document.body.dataset.seriesDate, "
                                "document.body.dataset.playing || '', "
                                "document.getElementById('series-play').textContent]")
    if now != [held, "", "Play"]:
        raise Failure(f"pause at {held} did not hold: {now}")
    check_nothing_from_elsewhere(driver, server.base)
    print(f"web map series: {len(seen)} dates played at "
          f"{', '.join(f'{t:.2f}' for _, t in seen.values())} s, the cell coloured "
          f"{[seen[d][0][:3] for d in SERIES_DATES]} for index {stored}; screenshot {out}")


def day_date(year, day):
    """'2 Aug' of a day of the year, as the page writes it."""
    date = datetime.date(year, 1, 1) + datetime.timedelta(days=round(day) - 1)
    return f"{date.day} {date.strftime('%b')}"


def check_layers(driver, server, out):
    """The layer picker: a day layer is drawn in its own legend's colours with
    its days shown as dates, and stays picked when the slider changes date."""
    series = server.get_json("v1/maps")["series"][0]
    first, last = series["dates"][0], series["dates"][-1]
    quoted = urllib.parse.quote(last["map"])
    listed = [layer["id"] for layer in server.get_json(f"v1/maps/{quoted}/layers")["layers"]]
    if listed[:2] != ["index", "stage_day_onset"] or "generations" not in listed:
        raise Failure(f"the series' last date lists the layers {listed}")
    layer = server.get_json(f"v1/maps/{quoted}/layers/stage_day_onset")
    # A cell the onset reached, inside the map; its index colour first.
    bounds = layer["bounds"]
    lat = bounds["south"] + 0.85 * (bounds["north"] - bounds["south"])
    lon = (bounds["west"] + bounds["east"]) / 2
    cell = server.get_json(f"v1/maps/{quoted}/cell?lat={lat}&lon={lon}")
    lat, lon = cell["cell"]["latitude"], cell["cell"]["longitude"]
    onset = next(v for k, v in cell["values"].items() if k.startswith("stage_day"))
    if not onset:
        raise Failure(f"the onset did not reach the cell at {lat}, {lon}: {cell['values']}")
    driver.execute_script("""
        const slider = document.getElementById('series-slider');
        slider.value = slider.max;
        slider.dispatchEvent(new Event('input'));""")
    wait_for(driver, f"document.body.dataset.seriesDate === '{last['date']}' && "
             "document.body.dataset.overlay === 'loaded'", "the series' last date")
    before = overlay_pixel(driver, lat, lon)

    driver.execute_script("""
        const picker = document.getElementById('layer-picker');
        picker.value = 'stage_day_onset';
        picker.dispatchEvent(new Event('change'));""")
    wait_for(driver, "document.body.dataset.layer === 'stage_day_onset' && "
             "document.body.dataset.overlay === 'loaded'", "the onset layer is drawn")
    after = overlay_pixel(driver, lat, lon)
    want = legend_colour(layer["legend"], onset)
    if after["rgba"] == before["rgba"] or after["rgba"][3] == 0 or \
            max(abs(a - b) for a, b in zip(after["rgba"], want)) > 3:
        raise Failure(f"the onset layer draws the cell (onset day {onset}) {after['rgba']}, "
                      f"its legend's colour is {want}; the index drew {before['rgba']}")
    # The layer comes as the service's tiles of it, so zoomed in it is drawn
    # anew, sharp and in the same colour; then back to the whole map (which
    # the dates and layers keep in the view the user left, here the popup's).
    zoom = driver.execute_script("""
        const map = window.xylorMap, zoom = Math.round(map.getZoom());
        map.setView([arguments[0], arguments[1]], zoom + 2, {animate: false});
        return zoom;""", lat, lon)
    deadline = time.monotonic() + WAIT_SECONDS
    zoomed = None
    while not (zoomed and zoomed["zoom"] == zoom + 2):
        if time.monotonic() > deadline:
            raise Failure(f"the onset layer is not drawn two zoom levels in: {zoomed}")
        time.sleep(0.1)
        zoomed = overlay_pixel(driver, lat, lon)
    layer_tiles = driver.execute_script(
        "return performance.getEntriesByType('resource').map((e) => e.name)"
        ".filter((url) => url.includes('/tiles/' + arguments[0] + '/') && "
        "url.endsWith('.png?layer=stage_day_onset')).length", zoomed["zoom"])
    if not layer_tiles or max(abs(a - b) for a, b in zip(zoomed["rgba"], want)) > 3:
        raise Failure(f"zoomed in, the onset layer draws the cell {zoomed['rgba']} from "
                      f"{layer_tiles} of its tiles; its legend's colour is {want}")
    driver.execute_script("window.xylorMap.fitBounds([[arguments[0], arguments[1]], "
                          "[arguments[2], arguments[3]]], {padding: [24, 24], animate: false})",
                          bounds["south"], bounds["west"], bounds["north"], bounds["east"])
    wait_for(driver, "document.body.dataset.overlay === 'loaded'", "the whole map again")
    ticks = driver.execute_script("""
        const ticks = document.querySelector('#xy-legend .xy-legend-ticks');
        return [ticks.dataset.dates, [...ticks.children].map((t) => t.textContent),
                document.querySelector('#xy-legend .xy-legend-title').textContent];""")
    low, high = layer["legend"]["min"], layer["legend"]["max"]
    wanted = [day_date(layer["year"], d) for d in (low, (low + high) / 2, high)]
    if ticks[:2] != ["yes", wanted] or ticks[2] != layer["legend"]["title"]:
        raise Failure(f"the onset legend shows {ticks}, not the dates {wanted}")
    driver.execute_script("window.xylorMap.closePopup()")  # the whole map in the picture
    wait_for(driver, "!document.querySelector('.leaflet-popup')", "the popup closes")
    out.parent.mkdir(parents=True, exist_ok=True)
    if not driver.save_screenshot(str(out)):
        raise Failure(f"cannot save the screenshot to {out}")

    # The slider keeps the layer: the first date shows its own onset days.
    driver.execute_script("""
        const slider = document.getElementById('series-slider');
        slider.value = '0';
        slider.dispatchEvent(new Event('input'));""")
    wait_for(driver, f"document.body.dataset.seriesDate === '{first['date']}' && "
             "document.body.dataset.overlay === 'loaded' && "
             "document.body.dataset.layer === 'stage_day_onset' && "
             "document.getElementById('layer-picker').value === 'stage_day_onset'",
             "the first date in the onset layer")
    check_nothing_from_elsewhere(driver, server.base)
    print(f"web map layers: {len(listed)} layers; the onset day {onset} drawn {after['rgba'][:3]} "
          f"(index {before['rgba'][:3]}), the same from {layer_tiles} tiles at zoom "
          f"{zoomed['zoom']}; legend {wanted}; screenshot {out}")


def check_outlook_alone(driver, server):
    """An outlook alone is listed as one and shown as its first layer."""
    listed = server.get_json("v1/maps")["maps"]
    if [(m["id"], m.get("kind")) for m in listed] != [(OUTLOOK_ID, "outlook")]:
        raise Failure(f"the outlook alone is listed as {listed}")
    layers = [layer["id"] for layer in server.get_json(f"v1/maps/{OUTLOOK_ID}/layers")["layers"]]
    if not layers or not all(layer.startswith(("median_day_", "share_")) for layer in layers):
        raise Failure(f"the outlook alone has the layers {layers}")
    driver.get(server.base)
    wait_for(driver, f"document.body.dataset.layer === '{layers[0]}' && "
             "document.body.dataset.overlay === 'loaded'", "the outlook's first layer")
    offered = driver.execute_script(
        "return [...document.getElementById('layer-picker').options].map((o) => o.value)")
    if offered != layers:
        raise Failure(f"the layer picker offers {offered}, the outlook has {layers}")
    print(f"web map outlook alone: {len(layers)} layers, {layers[0]} shown")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--xylor", required=True, help="the xylor program")
    parser.add_argument("--out", required=True, type=pathlib.Path, help="the screenshot (PNG)")
    args = parser.parse_args()
    os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")  # xylor map draws its quick-look
    # A timeout's SIGTERM unwinds too, so the finally below stops server and browser.
    signal.signal(signal.SIGTERM,
                  lambda number, frame: sys.exit(f"web_map_test: stopped by signal {number}"))

    with tempfile.TemporaryDirectory(prefix="xylor-web-map-") as temporary:
        tmp = pathlib.Path(temporary)
        appdata, maps = tmp / "appdata", tmp / "maps"
        run([SOURCE / "scripts/install_demo_model", appdata], "scripts/install_demo_model")
        (maps / MAP_ID).mkdir(parents=True)
        run([args.xylor, "map", "--model", "Demo", "--date", MAP_DATE, "--dem",
             SOURCE / "demo/model/dem.asc", "--out", maps / MAP_ID, "--appdata", appdata,
             "--threads", "2"], "xylor map")
        # The same map on a second grid: the demo grid warped to UTM.
        utm_maps = tmp / "utm_maps"
        (utm_maps / UTM_MAP_ID).mkdir(parents=True)
        run(["gdalwarp", "-q", "-s_srs", "EPSG:5514", "-t_srs", "EPSG:32633", "-tr", "400", "400",
             "-r", "bilinear", "-dstnodata", "-9999", SOURCE / "demo/model/dem.asc",
             tmp / "utm.tif"], "gdalwarp")
        run([args.xylor, "map", "--model", "Demo", "--date", MAP_DATE, "--dem", tmp / "utm.tif",
             "--out", utm_maps / UTM_MAP_ID, "--appdata", appdata, "--threads", "2"],
            "xylor map on the UTM grid")
        # A series of three dates in a folder of its own.
        series_maps = tmp / "series_maps"
        (series_maps / "season").mkdir(parents=True)
        run([args.xylor, "map", "--model", "Demo", "--dates", ",".join(SERIES_DATES), "--dem",
             SOURCE / "demo/model/dem.asc", "--out", series_maps / "season", "--appdata", appdata,
             "--threads", "2"], "xylor map --dates")
        # An outlook alone, on the demo grid scaled down to a tenth a side.
        outlook_maps = tmp / "outlook_maps"
        (outlook_maps / OUTLOOK_ID).mkdir(parents=True)
        run(["gdal_translate", "-q", "-a_srs", "EPSG:5514", "-outsize", "10%", "10%",
             SOURCE / "demo/model/dem.asc", tmp / "small.tif"], "gdal_translate")
        run([args.xylor, "map", "--model", "Demo", "--date", "2024-06-10", "--outlook", "--dem",
             tmp / "small.tif", "--out", outlook_maps / OUTLOOK_ID, "--appdata", appdata,
             "--threads", "2"], "xylor map --outlook")
        token_file = tmp / "token"
        token_file.write_text(TOKEN + "\n")
        token_file.chmod(0o600)

        servers, driver = [], None
        try:
            servers.append(Server(args.xylor, appdata, maps, tmp / "serve.log"))
            driver = start_browser()
            check_map_page(driver, servers[0], args.out)
            check_tile_setting(driver, servers[0])
            check_phone(driver, servers[0])
            servers.append(Server(args.xylor, appdata, maps, tmp / "serve_token.log", token_file))
            check_token_page(driver, servers[1])
            servers.append(Server(args.xylor, appdata, maps, tmp / "serve_tiles.log",
                                  extra=["--tiles", f"/v1/maps/{MAP_ID}/tiles/{{z}}/{{x}}/{{y}}.png"]))
            check_service_tiles(driver, servers[2])
            servers.append(Server(args.xylor, appdata, utm_maps, tmp / "serve_utm.log",
                                  extra=["--max-distance-km", "15"]))
            check_second_dem(driver, servers[3], UTM_MAP_ID)
            servers.append(Server(args.xylor, appdata, series_maps, tmp / "serve_series.log"))
            check_series(driver, servers[4], args.out.with_name(args.out.stem + "_series.png"))
            check_layers(driver, servers[4], args.out.with_name(args.out.stem + "_layers.png"))
            servers.append(Server(args.xylor, appdata, outlook_maps, tmp / "serve_outlook.log"))
            check_outlook_alone(driver, servers[5])
        finally:
            if driver is not None:
                driver.quit()
            statuses = [(server, server.stop()) for server in servers]
        for server, status in statuses:
            if status != 0:
                raise Failure(f"xylor serve ended with {status} on SIGTERM: {server.log_tail()}")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print(f"web_map_test: FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
