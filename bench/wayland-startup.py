#!/usr/bin/python3
"""How long a program takes to show its window on Wayland, next to a reference.

Run under scripts/desktops/with-sway.sh (bench/startup.sh does):
    wayland-startup.py PAIRS LABEL=PROGRAM REFERENCE_LABEL=REFERENCE [...]
Each program and its reference run one warm-up pair, then PAIRS pairs, A B A B.
A run is timed from the start of the process until sway maps a window of it
(its "new" window event: the first frame is on screen); then the window is
closed through sway, as the title bar would, and the process is reaped, which
gives its peak RSS and CPU time. A process that has not ended 5 s after its
window was closed is killed and counted as hung (bare Qt programs on Wayland
hang now and then while Qt takes its connection down). Prints Markdown table
rows.
"""

import json
import os
import statistics
import subprocess
import sys
import time


def run(events, program):
    start = time.monotonic()
    process = subprocess.Popen([program], stderr=subprocess.DEVNULL)
    while True:
        line = events.stdout.readline()
        if not line:
            raise SystemExit("wayland-startup: the event stream ended")
        event = json.loads(line)
        if event.get("change") == "new" and event["container"].get("pid") == process.pid:
            shown = time.monotonic()
            break
    subprocess.run(["swaymsg", "[pid=%d] kill" % process.pid], check=True, stdout=subprocess.DEVNULL)
    closed = time.monotonic()
    while True:
        pid, status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() - closed > 5:
            process.kill()
            os.wait4(process.pid, 0)
            process.returncode = -9
            return (shown - start) * 1000, None, None
        time.sleep(0.005)
    process.returncode = 0  # reaped above
    if status != 0:
        raise SystemExit("wayland-startup: %s ended with status %d" % (program, status))
    return (shown - start) * 1000, usage.ru_maxrss / 1024, (usage.ru_utime + usage.ru_stime) * 1000


def main():
    pairs = int(sys.argv[1])
    programs = [argument.split("=", 1) for argument in sys.argv[2:]]
    events = subprocess.Popen(["swaymsg", "-r", "-m", "-t", "subscribe", '["window"]'],
                              stdout=subprocess.PIPE, text=True)
    time.sleep(0.5)  # subscribed before the first program starts
    for (label, program), (reference_label, reference) in zip(programs[::2], programs[1::2]):
        runs = {label: [], reference_label: []}
        ratios = []
        for pair in range(pairs + 1):
            a = run(events, program)
            b = run(events, reference)
            if pair:  # the first pair warms the caches up
                runs[label].append(a)
                runs[reference_label].append(b)
                ratios.append(a[0] / b[0])
        for name in (label, reference_label):
            ended = [r for r in runs[name] if r[1] is not None]
            ms = statistics.median(r[0] for r in runs[name])
            # A hung run was killed: it gives no peak RSS or CPU time, and
            # when every run hung (a short run has two) there is none to give.
            rss = "%.1f" % statistics.median(r[1] for r in ended) if ended else "–"
            cpu = "%.0f" % statistics.median(r[2] for r in ended) if ended else "–"
            ratio = statistics.median(ratios) if name == label else 1.0
            print("| %s | %.0f | %.2f | %s | %s | %d of %d |"
                  % (name, ms, ratio, rss, cpu, len(runs[name]) - len(ended), len(runs[name])))
    events.terminate()


if __name__ == "__main__":
    main()
