#!/usr/bin/env python3
"""The page of `drovel-host run SCENE --html FILE` in a real browser.

Runs the demo scene with --csv and --html into a folder of this test's own,
opens the page in headless Chromium and, through the page's own controls
(the slider moved with the keyboard, the play button and the objects'
switches clicked), checks that:
  - every marker the page draws is at the CSV's position at the frame the
    slider shows, within the drawing's rounding, in both views;
  - each follower's line goes to the object it trails, and its ring (where
    that object was at the lag time) and lag are the demo's;
  - play moves the frames and pause stops them; a switched-off object and
    its lines are not drawn;
  - a screenshot at one frame puts every object where the committed
    picture does: both are reduced to each marker colour's pixel centroid
    in each view, so fonts and their rendering do not matter.
With --write-picture PNG it makes the checks and then writes the screenshot
there, the picture the README shows (tools/pictures.sh).

Exit code 0 passed, 1 failed, 77 skipped (no Chromium or chromedriver, and
DROVEL_REQUIRE_BROWSER not set). DROVEL_CHROMIUM and DROVEL_CHROMEDRIVER
name the programs when they are not chromium and chromedriver on PATH.
"""

import argparse
import csv
import math
import os
import pathlib
import re
import shutil
import subprocess
import sys
import time

# The modules beside this file, imported without leaving compiled files in
# the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import png  # noqa: E402
import webdriver  # noqa: E402

SKIPPED = 77
WINDOW = (1240, 690)
# Frames the slider visits: the start, before and after the chain's lag has
# passed, and the end.
CHECKED_FRAMES = [0, 3, 13, 40, 77, 96]
PICTURE_FRAME = 40
# Centroids of one object's marker in two screenshots, in pixels.
CENTROID_TOLERANCE = 1.5
# Exactly coloured pixels of a marker (radius 6) that no other element
# covers: about 90; fewer than 20 and it counts as hidden.
VISIBLE_PIXELS = 20
WHOLE_MARKER_PIXELS = 80
MIN_WHOLE_MARKERS = 4


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def read_csv(path):
    """{frame: (time, {name: (X, Y, Z)})}"""
    frames = {}
    with open(path, newline="", encoding="utf-8") as table:
        for row in csv.DictReader(table):
            frame = int(row["frame"])
            time_of_frame, objects = frames.setdefault(frame, (float(row["time"]), {}))
            objects[row["object"]] = tuple(float(row[c]) for c in "XYZ")
    return frames


def read_trails(table):
    """{follower: what it trails} from the follower list that run prints,
    its columns as wide in bytes as the longest name."""
    name = lambda field: field.rstrip(b" ").decode("utf-8", errors="replace")
    lines = table.split(b"\n")
    for at, line in enumerate(lines):
        if line.startswith(b"follower") and b"  trails  " in line:
            width = line.index(b"trails") - 2
            trails = {}
            for row in lines[at + 1:]:
                if not row:
                    return trails
                trails[name(row[:width])] = name(row[width + 2:2 * width + 2])
    raise Failure("run printed no follower list:\n" + table.decode(errors="replace"))


def hex_colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


# What the page draws at the frame it shows: every marker, line and ring,
# where each marker is not covered by a later element, and each view's
# place on the screen.
STATE_SCRIPT = """
const views = {};
for (const key of ["top", "side"]) {
  const svg = document.getElementById(key + "-view");
  const box = svg.getBoundingClientRect();
  const drawn = [...svg.querySelectorAll("circle.marker, text.label")];
  const attr = (e, name) => Number(e.getAttribute(name));
  const shown = e => e.getAttribute("display") !== "none";
  const markers = [...svg.querySelectorAll("circle.marker")].map(e => {
    const x = attr(e, "cx"), y = attr(e, "cy"), r = attr(e, "r");
    // Covered: a later marker or label that reaches into its disc.
    const later = drawn.slice(drawn.indexOf(e) + 1).filter(shown);
    const covered = later.some(o => {
      if (o.tagName === "circle") return Math.hypot(attr(o, "cx") - x, attr(o, "cy") - y) < r + attr(o, "r");
      // A label, its halo of 1.5 pixels included: the nearest point of its
      // box to the disc's centre.
      const b = o.getBBox(), pad = 1.5;
      const nx = Math.max(b.x - pad, Math.min(x, b.x + b.width + pad));
      const ny = Math.max(b.y - pad, Math.min(y, b.y + b.height + pad));
      return Math.hypot(nx - x, ny - y) < r;
    });
    return {object: Number(e.dataset.object), x, y, shown: shown(e), covered};
  });
  const lines = cls => [...svg.querySelectorAll(cls)].map(e => ({
    object: Number(e.dataset.object), shown: shown(e),
    x1: attr(e, "x1"), y1: attr(e, "y1"), x2: attr(e, "x2"), y2: attr(e, "y2")}));
  const rings = [...svg.querySelectorAll("circle.read")].map(e => ({
    object: Number(e.dataset.object), shown: shown(e), x: attr(e, "cx"), y: attr(e, "cy")}));
  const lags = [...svg.querySelectorAll("text.lag")].map(e => ({
    object: Number(e.dataset.object), shown: shown(e), text: e.textContent}));
  views[key] = {left: box.left + svg.clientLeft, top: box.top + svg.clientTop,
                width: svg.clientWidth, height: svg.clientHeight, markers,
                toReference: lines("line.to-reference"), toRead: lines("line.to-read"),
                rings, lags};
}
return {frame: window.drovelPreview.frame, playing: window.drovelPreview.playing,
        clock: document.getElementById("clock").textContent, views};
"""


class PreviewCheck:
    def __init__(self, browser, names, frames, trails):
        self.browser = browser
        self.names = names
        self.index = {name: i for i, name in enumerate(names)}
        self.frames = frames
        self.trails = trails
        self.first = min(frames)

    def start(self, page):
        self.browser.open(page.as_uri())
        self.browser.set_viewport(*WINDOW)
        deadline = time.monotonic() + 15
        while self.browser.run("return typeof window.drovelPreview") != "object":
            check(time.monotonic() < deadline, "the page never made window.drovelPreview: "
                                               "its script failed")
            time.sleep(0.05)
        self.preview = self.browser.run(
            "const p = window.drovelPreview; return {views: p.views, colours: p.colours, "
            "rounding: p.pixelRounding, fetched: performance.getEntriesByType('resource')"
            ".map(e => e.name)}")
        check(self.preview["fetched"] == [], f"the page fetched {self.preview['fetched']}")
        self.slider = self.browser.find("#slider")
        views = self.preview["views"]
        # The host's axes: Y up, so the top view shows X across and Z up the
        # page, the side view X across and Y up; one scale in both.
        check((views["top"]["across"], views["top"]["up"]) == ("X", "Z"), f"top view {views['top']}")
        check((views["side"]["across"], views["side"]["up"]) == ("X", "Y"),
              f"side view {views['side']}")
        check(views["top"]["scale"] > 0 and views["top"]["scale"] == views["side"]["scale"],
              f"scales {views['top']['scale']} and {views['side']['scale']}")

    def world(self, view, x, y):
        """The position a pixel of a view stands for."""
        t = self.preview["views"][view]
        return (t["middle"][0] + (x - t["pixelCentre"][0]) / t["scale"],
                t["middle"][1] - (y - t["pixelCentre"][1]) / t["scale"])

    def tolerance(self, view):
        # Half a unit of the page's rounding, and a little for the sums.
        return self.preview["rounding"] / 2 / self.preview["views"][view]["scale"] * 1.001 + 1e-9

    def go_to(self, frame):
        keys = webdriver.KEY_HOME + webdriver.KEY_RIGHT * (frame - self.first)
        self.browser.send_keys(self.slider, keys)
        state = self.browser.run(STATE_SCRIPT)
        time_of_frame = self.frames[frame][0]
        check(state["frame"] == frame, f"the slider moved to frame {state['frame']}, not {frame}")
        check(state["clock"] == f"frame {frame} \u00b7 {time_of_frame:.3f} s",
              f"frame {frame}: the clock shows {state['clock']!r}")
        return state

    def positions(self, frame, state):
        """Every marker where the CSV has it."""
        _, csv_positions = self.frames[frame]
        channels = {"top": (0, 2), "side": (0, 1)}
        for view, (across, up) in channels.items():
            drawn = state["views"][view]
            tolerance = self.tolerance(view)
            markers = {m["object"]: m for m in drawn["markers"]}
            check(sorted(markers) == list(range(len(self.names))),
                  f"{view} view: markers of {sorted(markers)}")
            for name, position in csv_positions.items():
                m = markers[self.index[name]]
                check(m["shown"], f"frame {frame}, {view} view: {name} is not shown")
                check(0 <= m["x"] <= drawn["width"] and 0 <= m["y"] <= drawn["height"],
                      f"frame {frame}, {view} view: {name} drawn outside the view")
                h, v = self.world(view, m["x"], m["y"])
                check(abs(h - position[across]) <= tolerance and
                      abs(v - position[up]) <= tolerance,
                      f"frame {frame}, {view} view: {name} drawn at ({h}, {v}), the CSV has "
                      f"({position[across]}, {position[up]}) (tolerance {tolerance})")

    def demo_lines(self, frame, state):
        """Each follower's line, ring and lag as the demo scene has them."""
        for view, drawn in state["views"].items():
            self.lines(frame, view, drawn, {m["object"]: m for m in drawn["markers"]})

    def lines(self, frame, view, drawn, markers):
        time_of_frame, csv_positions = self.frames[frame]
        to_reference = {line["object"]: line for line in drawn["toReference"]}
        to_read = {line["object"]: line for line in drawn["toRead"]}
        rings = {ring["object"]: ring for ring in drawn["rings"]}
        lags = {lag["object"]: lag for lag in drawn["lags"]}
        check(sorted(to_reference) == sorted(self.index[f] for f in self.trails),
              f"{view} view: lines of {sorted(to_reference)}")
        tolerance = self.preview["rounding"] / 2 + 1e-6
        near = lambda a, b: abs(a[0] - b[0]) <= tolerance and abs(a[1] - b[1]) <= tolerance
        for follower, reference in self.trails.items():
            where = f"frame {frame}, {view} view, {follower}"
            f = self.index[follower]
            marker = markers[f]
            ends = lambda line: ((line["x1"], line["y1"]), (line["x2"], line["y2"]))
            start, end = ends(to_reference[f])
            check(to_reference[f]["shown"], f"{where}: no line to {reference}")
            check(near(start, (marker["x"], marker["y"])), f"{where}: its line starts at {start}")
            reference_marker = markers[self.index[reference]]
            check(near(end, (reference_marker["x"], reference_marker["y"])),
                  f"{where}: its line ends at {end}, not at {reference}")
            ring = (rings[f]["x"], rings[f]["y"])
            check(near(ends(to_read[f])[0], start) and near(ends(to_read[f])[1], ring),
                  f"{where}: the line to its ring runs {ends(to_read[f])}, the ring is at {ring}")
            # Where the reference was at the lag time: the follower's own
            # place when all its position channels follow; the Shadow's lag
            # is 0 and it keeps its own Y.
            expected_ring = reference_marker if follower == "Shadow" else marker
            check(near(ring, (expected_ring["x"], expected_ring["y"])),
                  f"{where}: ring at {ring}, expected where {expected_ring} is")
            if view != "top":
                check(lags == {}, f"{where}: lags told in the {view} view")
                continue
            lag = lags[f]["text"]
            match = re.fullmatch(r"(-?\d+\.\d\d) s", lag)
            check(match is not None, f"{where}: lag {lag!r}")
            if follower == "Shadow":
                expected = 0.0
            elif follower == "Drifter":
                # Its lag is the lag-control object's Z, never more than the
                # time since the start.
                expected = min(csv_positions["Lag Control"][2], time_of_frame)
            else:
                expected = min(0.25, time_of_frame)
            check(abs(float(match.group(1)) - expected) <= 0.005 + 1e-6,
                  f"{where}: lag {lag}, expected {expected:.3f} s")

    def switches(self):
        """A switched-off object is not drawn, nor are lines to it."""
        leader = self.index["Leader"]
        box = self.browser.find(f'#objects input[data-object="{leader}"]')
        self.browser.click(box)
        state = self.browser.run(STATE_SCRIPT)
        for view in ("top", "side"):
            drawn = state["views"][view]
            for m in drawn["markers"]:
                check(m["shown"] == (m["object"] != leader),
                      f"Leader switched off, {view} view: marker of {m['object']} shown={m['shown']}")
            for line in drawn["toReference"]:
                trails_leader = self.trails[self.names[line["object"]]] == "Leader"
                check(line["shown"] != trails_leader,
                      f"Leader switched off, {view} view: line of {line['object']} shown")
        self.browser.click(box)
        state = self.browser.run(STATE_SCRIPT)
        check(all(m["shown"] for v in state["views"].values() for m in v["markers"]),
              "Leader switched on again: not every marker shown")

    def play_and_pause(self):
        self.go_to(self.first)
        play = self.browser.find("#play")
        self.browser.click(play)
        deadline = time.monotonic() + 10
        while self.browser.run("return window.drovelPreview.frame") == self.first:
            check(time.monotonic() < deadline, "Play: the frame did not move in 10 s")
            time.sleep(0.05)
        check(self.browser.run("return window.drovelPreview.playing"), "Play: not playing")
        self.browser.click(play)
        stopped = self.browser.run("return window.drovelPreview.frame")
        time.sleep(0.4)
        check(self.browser.run("return window.drovelPreview.frame") == stopped,
              "Pause: the frames still move")
        check(self.browser.text(play) == "Play", "Pause: the button does not say Play")


def marker_centroids(picture, state, colours):
    """{(view, object): (pixels, x, y)}: the centroid of the pixels of each
    object's marker colour inside each view, in screen pixels."""
    wanted = {hex_colour(c): i for i, c in enumerate(colours)}
    found = {}
    for view, drawn in state["views"].items():
        left, top = round(drawn["left"]), round(drawn["top"])
        sums = {}
        for y in range(top, min(top + drawn["height"], picture.height)):
            for x in range(left, min(left + drawn["width"], picture.width)):
                i = wanted.get(picture.rgb(x, y))
                if i is not None:
                    s = sums.setdefault(i, [0, 0.0, 0.0])
                    s[0] += 1
                    s[1] += x + 0.5
                    s[2] += y + 0.5
        for i, (n, sx, sy) in sums.items():
            found[(view, i)] = (n, sx / n, sy / n)
    return found


def compare_pictures(live, committed, state, colours, names):
    check((live.width, live.height) == (committed.width, committed.height),
          f"the screenshot is {live.width}x{live.height}, the committed picture "
          f"{committed.width}x{committed.height}")
    now = marker_centroids(live, state, colours)
    then = marker_centroids(committed, state, colours)
    # The live screenshot against what the page says it drew: every marker
    # that nothing covers is found whole, at its place.
    whole = 0
    for view, drawn in state["views"].items():
        for m in drawn["markers"]:
            if m["covered"]:
                continue
            n, x, y = now.get((view, m["object"]), (0, 0, 0))
            where = f"{view} view, {names[m['object']]}"
            check(n >= WHOLE_MARKER_PIXELS, f"{where}: {n} pixels of its colour in the screenshot")
            expected = (drawn["left"] + m["x"], drawn["top"] + m["y"])
            check(math.dist((x, y), expected) <= 1.0,
                  f"{where}: its pixels centre on {(x, y)}, the page drew it at {expected}")
            whole += 1
    # Proof that the colours are found at all (a browser that changed them
    # would leave nothing to compare): the demo's frame has 7.
    check(whole >= MIN_WHOLE_MARKERS, f"only {whole} markers uncovered in both views")
    for key in sorted(set(now) | set(then)):
        view, i = key
        n_now, x_now, y_now = now.get(key, (0, 0, 0))
        n_then, x_then, y_then = then.get(key, (0, 0, 0))
        where = f"{view} view, {names[i]}"
        if n_now < VISIBLE_PIXELS and n_then < VISIBLE_PIXELS:
            continue
        check(n_now >= VISIBLE_PIXELS and n_then >= VISIBLE_PIXELS,
              f"{where}: {n_now} pixels of its colour now, {n_then} in the committed picture")
        distance = math.dist((x_now, y_now), (x_then, y_then))
        check(distance <= CENTROID_TOLERANCE,
              f"{where}: at {(x_now, y_now)}, the committed picture has it at {(x_then, y_then)}")


# A scene that once could have broken a page: a name that ends the script
# and tries one of its own, text outside ASCII and bytes that are no UTF-8,
# positions near the ends of the double range, a single frame.
HOSTILE_SCENE = (
    b"frames 0 0\n"
    b"object </script><script>window.injected = 1</script> \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 "
    b"Lat1 \xe9\n  key X 0 1e300\n  key Y 0 -1e300\nend\n"
    b"object Far\n  key X 0 -1e300\n  key Z 0 1e-300\nend\n"
    b"object F\n  modifier Drovel\n    | DROVEL_START\n    | LAG_RATE 0.250000\n"
    b"    | ELEMENT 0.000000\n    | CTRL\n    | none\n    | REFERENCE\n    | Far\n"
    b"    | DROVEL_END\n  end\nend\n")


def run_host(options, scene, work, stem):
    """The run's page, its frames from the CSV, the objects' names and what
    each follower trails."""
    page, table = work / f"{stem}.html", work / f"{stem}.csv"
    run = subprocess.run([options.host, "--module", options.module, "run", str(scene),
                          "--csv", str(table), "--html", str(page)],
                         capture_output=True, timeout=120)
    check(run.returncode == 0, f"drovel-host run {scene}: exit code {run.returncode}\n"
                               f"{run.stderr.decode(errors='replace')}")
    html = page.read_text(encoding="utf-8")
    for outside in ("src=", "href=", "url(", "@import"):
        check(outside not in html, f"{page.name} refers to something outside it: {outside}")
    frames = read_csv(table)
    names = list(next(iter(frames.values()))[1])
    return page, frames, names, read_trails(run.stdout)


def check_hostile_page(browser, page, frames, names, trails):
    page_check = PreviewCheck(browser, names, frames, trails)
    page_check.start(page)
    check(browser.run("return window.injected === undefined"), "a name ran as script")
    shown = browser.run(
        "return {list: [...document.querySelectorAll('#objects label')]"
        ".map(l => l.childNodes[2].textContent), "
        "labels: [...document.querySelectorAll('#top-view text.name')].map(t => t.textContent)}")
    # The names as the CSV has them: valid UTF-8, bad bytes replaced.
    check(shown["list"] == names and shown["labels"] == names,
          f"names shown as {shown}, the CSV has {names}")
    page_check.positions(0, page_check.go_to(0))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", required=True, help="drovel-host")
    parser.add_argument("--module", required=True, help="the module file")
    parser.add_argument("--scene", required=True, help="the demo scene")
    parser.add_argument("--work", required=True, help="a folder of this test's own")
    picture = parser.add_mutually_exclusive_group(required=True)
    picture.add_argument("--picture", help="the committed screenshot to compare with")
    picture.add_argument("--write-picture", help="write the screenshot here instead")
    options = parser.parse_args()

    work = pathlib.Path(options.work).resolve()
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    page, frames, names, trails = run_host(options, options.scene, work, "demo")
    hostile_scene = work / "hostile.scene"
    hostile_scene.write_bytes(HOSTILE_SCENE)
    hostile = run_host(options, hostile_scene, work, "hostile")

    with webdriver.Browser(str(work), *WINDOW) as browser:
        check_hostile_page(browser, *hostile)
        page_check = PreviewCheck(browser, names, frames, trails)
        page_check.start(page)
        for frame in CHECKED_FRAMES:
            state = page_check.go_to(frame)
            page_check.positions(frame, state)
            page_check.demo_lines(frame, state)
        page_check.switches()
        page_check.play_and_pause()
        state = page_check.go_to(PICTURE_FRAME)
        # The slider's focus ring is no part of the picture.
        browser.run("document.activeElement.blur()")
        shot = browser.screenshot()
    (work / "screenshot.png").write_bytes(shot)
    if options.write_picture:
        pathlib.Path(options.write_picture).write_bytes(shot)
        print(f"wrote {options.write_picture}")
        return 0
    committed = png.read_png(pathlib.Path(options.picture).read_bytes())
    compare_pictures(png.read_png(shot), committed, state, page_check.preview["colours"], names)
    print(f"the page shows the CSV's positions at frames {CHECKED_FRAMES}; the screenshot "
          f"at frame {PICTURE_FRAME} matches {options.picture}")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except webdriver.BrowserMissing as missing:
        if os.environ.get("DROVEL_REQUIRE_BROWSER"):
            print(f"FAILED: DROVEL_REQUIRE_BROWSER is set, and {missing}")
            sys.exit(1)
        print(f"skipped: {missing}")
        sys.exit(SKIPPED)
    except (Failure, webdriver.WebDriverError) as failure:
        print(f"FAILED: {failure}")
        sys.exit(1)
