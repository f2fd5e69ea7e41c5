"""A headless Chromium driven over WebDriver, with nothing but Python's
standard library: chromedriver is started on a free port of localhost, it
starts the browser with a new, empty profile, and both end with the
session."""

import base64
import json
import os
import shutil
import signal
import socket
import subprocess
import time
import urllib.error
import urllib.request

# What WebDriver's element send keys takes for the keys that have no
# character.
KEY_HOME = "\ue011"
KEY_END = "\ue010"
KEY_RIGHT = "\ue014"


class BrowserMissing(Exception):
    pass


class WebDriverError(Exception):
    pass


def find_program(setting, names):
    """The program that the environment variable setting names, else the
    first of names on PATH; BrowserMissing when there is none."""
    chosen = os.environ.get(setting)
    if chosen:
        if shutil.which(chosen) is None:
            raise BrowserMissing(f"{setting}={chosen}: no such program")
        return shutil.which(chosen)
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    raise BrowserMissing(f"none of {', '.join(names)} on PATH (or set {setting})")


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Browser:
    """One browser session: with Browser(work, width, height) as browser."""

    def __init__(self, work, width, height):
        self.chromium = find_program("DROVEL_CHROMIUM", ["chromium", "chromium-browser"])
        self.chromedriver = find_program("DROVEL_CHROMEDRIVER", ["chromedriver"])
        self.work = work
        self.width = width
        self.height = height
        self.driver = None
        self.session = None

    def __enter__(self):
        port = free_port()
        self.log = open(os.path.join(self.work, "chromedriver.log"), "wb")
        # A session of its own, so that the whole group (the driver and the
        # browser it starts) can be ended by its id at the end.
        self.driver = subprocess.Popen(
            [self.chromedriver, f"--port={port}", "--allowed-ips=127.0.0.1"],
            stdout=self.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
            start_new_session=True)
        self.base = f"http://127.0.0.1:{port}"
        deadline = time.monotonic() + 20
        while True:
            try:
                if self._call("GET", "/status", timeout=2).get("ready"):
                    break
            except (OSError, WebDriverError):
                pass
            if self.driver.poll() is not None or time.monotonic() > deadline:
                self._stop_driver()
                raise WebDriverError("chromedriver did not start; see chromedriver.log")
            time.sleep(0.1)
        profile = os.path.join(self.work, "profile")
        os.makedirs(profile)
        arguments = [
            "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            f"--user-data-dir={profile}", f"--window-size={self.width},{self.height}",
            "--force-device-scale-factor=1", "--force-color-profile=srgb", "--hide-scrollbars",
            "--disable-dev-shm-usage",
        ]
        if os.geteuid() == 0:
            arguments.append("--no-sandbox")
        try:
            answer = self._call("POST", "/session", {"capabilities": {"alwaysMatch": {
                "browserName": "chrome",
                "goog:chromeOptions": {"binary": self.chromium, "args": arguments},
            }}}, timeout=60)
        except Exception:
            self._stop_driver()
            raise
        self.session = answer["sessionId"]
        return self

    def __exit__(self, *exc):
        try:
            if self.session is not None:
                self._call("DELETE", f"/session/{self.session}", timeout=20)
        except (OSError, WebDriverError):
            pass
        finally:
            self._stop_driver()

    def _stop_driver(self):
        if self.driver is None:
            return
        if self.driver.poll() is None:
            self.driver.terminate()
            try:
                self.driver.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.driver.kill()
                self.driver.wait()
        # A browser left behind by a driver that failed: the group is ours.
        try:
            os.killpg(self.driver.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        self.driver = None
        self.log.close()

    def _call(self, method, path, body=None, timeout=30):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                answer = json.load(response)
        except urllib.error.HTTPError as error:
            try:
                answer = json.load(error)
            except ValueError:
                raise WebDriverError(f"{method} {path}: HTTP {error.code}") from None
            value = answer.get("value") or {}
            raise WebDriverError(f"{method} {path}: {value.get('error')}: "
                                 f"{value.get('message', '')}") from None
        return answer.get("value")

    def _session(self, method, path, body=None):
        return self._call(method, f"/session/{self.session}{path}", body)

    def set_viewport(self, width, height):
        """The window sized so that the page gets width x height pixels:
        a browser's frame takes its share of a window size."""
        for _ in range(3):
            inner = self.run("return [window.innerWidth, window.innerHeight]")
            if inner == [width, height]:
                return
            rect = self._session("GET", "/window/rect")
            self._session("POST", "/window/rect", {
                "width": rect["width"] + width - inner[0],
                "height": rect["height"] + height - inner[1]})
        raise WebDriverError(f"the page got {inner[0]}x{inner[1]} pixels, not {width}x{height}")

    def open(self, url):
        self._session("POST", "/url", {"url": url})

    def run(self, script, *args):
        """The value of a script run in the page as a function body."""
        return self._session("POST", "/execute/sync", {"script": script, "args": list(args)})

    def find(self, css):
        found = self._session("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(found.values()))

    def send_keys(self, element, text):
        self._session("POST", f"/element/{element}/value", {"text": text})

    def click(self, element):
        self._session("POST", f"/element/{element}/click", {})

    def text(self, element):
        return self._session("GET", f"/element/{element}/text")

    def screenshot(self):
        return base64.b64decode(self._session("GET", "/screenshot"))
