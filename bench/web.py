#!/usr/bin/python3 -u
"""The service's web page in Debian's Chromium (headless, through chromedriver):

  load    page load to the first drawn frame of a sign, five times.
          Target: < 1 s on loopback.
  play    one page playing 16 signs (all cards on the screen): lumenod's CPU
          over 30 s. Target: < 5 % of one core.
  heap    the page's JavaScript heap while it plays 16 signs, sampled every
          minute for MINUTES minutes (default 10). Target: flat.
  stress  64 signs: wrk with 256 connections for 60 s against the API
          (bench/wrk_statuses.lua: the signs' entries, the list, the page)
          while every sign is read again and again (one client per sign,
          ?fresh=1) and a page plays 16 of them. Targets: no answer but 2xx
          and 503 with Retry-After, no socket error; p99 recorded; lumenod's
          threads and descriptors back to their idle count afterwards.

Usage: bench/web.py [load|play|heap|stress|all] [MINUTES]   (BUILD_DIR: build
folder, default build/). Needs chromium, chromium-driver, python3-selenium, wrk
and curl (scripts/setup.sh installs them).
"""
import os
import re
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service as DriverService

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("BUILD_DIR", os.path.join(HERE, "build"))
LUMENOD = os.path.join(BUILD, "bin", "lumenod")
SIGN = os.path.join(BUILD, "bin", "lumeno-sign")


def cpu_ns(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total


class SignService:
    def __init__(self, signs):
        self.work = tempfile.mkdtemp(prefix="lumeno-web-")
        self.signs = []
        fleet = ""
        for i in range(signs):
            out = open(os.path.join(self.work, f"path-{i}"), "w+")
            p = subprocess.Popen([SIGN, "--sample"], stdout=out, stderr=subprocess.DEVNULL,
                                 env=dict(os.environ, XDG_RUNTIME_DIR=self.work))
            self.signs.append((p, out))
        for i, (p, out) in enumerate(self.signs):
            for _ in range(200):
                out.seek(0)
                path = out.readline().strip()
                if path:
                    break
                time.sleep(0.05)
            fleet += f"[sign-{i + 1:02d}]\nport={path}\n"
        with open(os.path.join(self.work, "fleet.ini"), "w") as f:
            f.write(fleet)
        with open(os.path.join(self.work, "lumenod.ini"), "w") as f:
            f.write(f"[service]\nfleet=fleet.ini\nstate-dir={self.work}/state\nprobe-interval=60\n"
                    "[http]\nlisten=127.0.0.1:0\n")
        self.log = open(os.path.join(self.work, "lumenod.log"), "w+")
        self.process = subprocess.Popen([LUMENOD, "--config", os.path.join(self.work, "lumenod.ini")],
                                        stderr=self.log)
        self.port = None
        for _ in range(400):
            self.log.seek(0)
            text = self.log.read()
            m = re.search(r"listening on http://127\.0\.0\.1:(\d+)", text)
            if m and text.count("read done") >= signs:
                self.port = int(m.group(1))
                break
            time.sleep(0.05)
        if not self.port:
            raise SystemExit("lumenod did not read its signs:\n" + text)

    def stop(self):
        self.process.terminate()
        self.process.wait()
        for p, out in self.signs:
            p.terminate()
            p.wait()


def browser(width, height):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                f"--window-size={width},{height}", "--enable-precise-memory-info", "--js-flags=--expose-gc"):
        options.add_argument(arg)
    return webdriver.Chrome(service=DriverService("/usr/bin/chromedriver"), options=options)


def bench_load():
    print("== page load to the first drawn frame (1 sign, loopback)")
    service = SignService(1)
    driver = browser(1280, 900)
    try:
        for run in range(5):
            driver.get("about:blank")
            start = time.monotonic()
            driver.get(f"http://127.0.0.1:{service.port}/")
            while not driver.execute_script("return !!window.lumenoLastFrame"):
                if time.monotonic() - start > 10:
                    raise SystemExit("no frame within 10 s")
                time.sleep(0.01)
            took = time.monotonic() - start
            drawn = driver.execute_script(
                "return window.lumenoLastFrame.time - performance.timeOrigin") / 1000
            print(f"run {run + 1}: first frame drawn {drawn:.3f} s after navigation started "
                  f"(seen by the driver after {took:.3f} s; target < 1 s)")
    finally:
        driver.quit()
        service.stop()


def playing(service, driver):
    driver.get(f"http://127.0.0.1:{service.port}/")
    end = time.monotonic() + 20
    while time.monotonic() < end:
        if driver.execute_script("return document.querySelectorAll('.card canvas').length") == 16:
            break
        time.sleep(0.1)
    time.sleep(3)


def playing_first(service, driver, n):
    """The page with exactly its first n cards on the screen, playing."""
    driver.get(f"http://127.0.0.1:{service.port}/")
    end = time.monotonic() + 20
    while time.monotonic() < end and driver.execute_script(
            "return document.querySelectorAll('.card canvas').length") < n:
        time.sleep(0.1)
    # The window ends just below the nth card.
    bottom = driver.execute_script(
        f"return document.querySelectorAll('.card')[{n - 1}].getBoundingClientRect().bottom + 4")
    next_top = driver.execute_script(
        f"const c = document.querySelectorAll('.card')[{n}]; return c ? c.getBoundingClientRect().top : 1e9")
    chrome = driver.execute_script("return outerHeight - innerHeight")
    driver.set_window_size(1280, int(min(bottom, next_top - 1)) + chrome)
    for _ in range(200):
        if driver.execute_script("return Object.keys(window.lumenoFrames || {}).length") >= n:
            break
        time.sleep(0.1)
    shown = driver.execute_script(
        "return [...document.querySelectorAll('.card canvas')].filter(c => { const r = c.getBoundingClientRect(); "
        "return r.bottom > 0 && r.top < innerHeight; }).length")
    print(f"the page plays {shown} signs")


def bench_play():
    print("== one page playing 16 signs: lumenod's CPU over 30 s")
    service = SignService(16)
    driver = browser(1280, 4000)
    try:
        playing(service, driver)
        visible = driver.execute_script(
            "return [...document.querySelectorAll('.card canvas')].filter(c => c.getBoundingClientRect().bottom "
            "<= innerHeight).length")
        c0 = cpu_ns(service.process.pid)
        time.sleep(30)
        c1 = cpu_ns(service.process.pid)
        fresh = driver.execute_script(
            "return Object.values(window.lumenoFrames || {}).filter(f => Date.now() - f.time < 2000).length")
        print(f"{visible} cards on the screen, 10 frames/s each ({fresh} drew a frame in the last 2 s): lumenod CPU "
              f"{(c1 - c0) / 1e9 / 30 * 100:.2f} % of one core (target < 5 %)")
    finally:
        driver.quit()
        service.stop()


def bench_heap(minutes):
    print(f"== the page's JavaScript heap while it plays 16 signs, {minutes} minutes")
    service = SignService(16)
    driver = browser(1280, 4000)
    try:
        playing(service, driver)
        samples = []
        for minute in range(minutes + 1):
            driver.execute_script("if (window.gc) window.gc()")
            used = driver.execute_script("return performance.memory.usedJSHeapSize") / 1024 / 1024
            samples.append(used)
            print(f"minute {minute}: {used:.1f} MiB used")
            if minute < minutes:
                time.sleep(60)
        print(f"growth from minute 1 to {minutes}: {samples[-1] - samples[1]:+.1f} MiB (target: flat)")
    finally:
        driver.quit()
        service.stop()


def threads_and_fds(pid):
    """Threads, and descriptors that are not listening sockets."""
    listening = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                if fields[3] == "0A":
                    listening.add(fields[9])
    fds = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        m = re.match(r"socket:\[(\d+)\]", target)
        if m and m.group(1) in listening:
            continue
        fds += 1
    return len(os.listdir(f"/proc/{pid}/task")), fds


def bench_stress():
    print("== wrk -c256 -d60s against the API while 64 signs are read and a page plays 16")
    service = SignService(64)
    time.sleep(3)
    idle = threads_and_fds(service.process.pid)
    print(f"idle before: {idle[0]} threads, {idle[1]} descriptors besides listening sockets")
    readers = [subprocess.Popen(["curl", "-s", "-o", "/dev/null",
                                 f"http://127.0.0.1:{service.port}/api/v1/signs/sign-{i:02d}?fresh=1&n=[1-100000]"])
               for i in range(1, 65)]
    driver = browser(1280, 900)
    try:
        playing_first(service, driver, 16)
        most = [0, 0]
        wrk = subprocess.Popen(["wrk", "-t2", "-c256", "-d60s", "--timeout", "10s", "-s",
                                os.path.join(HERE, "bench", "wrk_statuses.lua"), f"http://127.0.0.1:{service.port}"],
                               stdout=subprocess.PIPE, text=True)
        while wrk.poll() is None:
            now = threads_and_fds(service.process.pid)
            most = [max(most[0], now[0]), max(most[1], now[1])]
            time.sleep(0.5)
        out = wrk.stdout.read()
        # Signs whose last frame was drawn in the last 2 s: the page kept playing.
        fresh = driver.execute_script(
            "return Object.values(window.lumenoFrames || {}).filter(f => Date.now() - f.time < 2000).length")
        print("".join("  " + line + "\n" for line in out.splitlines() if not line.startswith("Running")
                      and "threads and" not in line and line.strip()), end="")
        print(f"during the run: at most {most[0]} threads, {most[1]} descriptors; at its end the page had drawn a "
              f"frame in the last 2 s for {fresh} signs")
    finally:
        for r in readers:
            r.terminate()
            r.wait()
        driver.quit()
    reads = 0
    service.log.seek(0)
    reads = service.log.read().count(": read done")
    time.sleep(5)
    after = threads_and_fds(service.process.pid)
    print(f"complete reads of the signs during the run and before: {reads}")
    print(f"idle after: {after[0]} threads, {after[1]} descriptors (before: {idle[0]} and {idle[1]})")
    service.stop()


def main():
    what = sys.argv[1] if len(sys.argv) > 1 else "all"
    minutes = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    subprocess.run(["cmake", "--build", BUILD, "--target", "lumenod", "lumeno-sign"], check=True,
                   stdout=subprocess.DEVNULL)
    if what in ("load", "all"):
        bench_load()
    if what in ("play", "all"):
        bench_play()
    if what in ("heap", "all"):
        bench_heap(minutes)
    if what in ("stress", "all"):
        bench_stress()
    if what not in ("load", "play", "heap", "stress", "all"):
        raise SystemExit(__doc__)


main()
