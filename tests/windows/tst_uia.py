#!/usr/bin/python3
"""The Windows notice as a Windows screen reader is given it: uiaclient.exe,
a UI Automation client, reads the real program's tree under Wine; then a real
Space key presses the button that has the focus. Wine 10 serves a client
Qt's UI Automation tree; Debian 12's Wine 8 cannot (see docs/windows.md).

Run under scripts/desktops/with-x11.sh, in a Wine prefix of its own (WINEPREFIX):
    tst_uia.py WINE EXE CLIENT FORM ADDRESS
FORM is the notice's Designer form, whose texts the tree must show; ADDRESS
the download page that "Yes, please!" must hand over.
"""

import os
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

WINE, EXE, CLIENT, FORM, ADDRESS = sys.argv[1:6] if len(sys.argv) > 5 else ("",) * 5
del sys.argv[1:6]
TIMEOUT = 30  # seconds, a bound for things that happen at once: Wine is slow to start

# Control type identifiers, as Microsoft documents them ("Control Type
# Identifiers", learn.microsoft.com/windows/win32/winauto/uiauto-controltype-ids).
BUTTON = 50000
TEXT = 50020
GROUP = 50026
WINDOW = 50032


def form_text(name, prop):
    """The text that the form gives the widget (or the window) of that name."""
    for widget in ET.parse(FORM).iter("widget"):
        if widget.get("name") == name:
            for candidate in widget.findall("property"):
                if candidate.get("name") == prop:
                    return candidate.find("string").text
    raise AssertionError("%s has no %s.%s" % (FORM, name, prop))


class Element:
    def __init__(self, line):
        depth, control, focused, name = line.split(" ", 3)
        self.depth, self.control, self.focused = int(depth), int(control), focused == "1"
        self.name = name.replace("\\n", "\n").replace("\\\\", "\\")


class Uia(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        bin_dir = os.path.join(self.work.name, "bin")
        os.mkdir(bin_dir)
        self.calls = os.path.join(self.work.name, "calls")
        # The stand-in for the desktop's URL opener, which Wine's winebrowser runs.
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w") as f:
            f.write("#!/bin/sh\n{ printf '[%%s]' \"$@\"; printf '\\n'; } >> '%s'\n" % self.calls)
        os.chmod(opener, 0o700)
        environment = dict(os.environ, PATH=bin_dir + ":/usr/bin:/bin")
        for name in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "BROWSER", "DEFAULT_BROWSER"):
            environment.pop(name, None)
        self.log = open(os.path.join(self.work.name, "program.log"), "w+b")
        self.program = subprocess.Popen([WINE, EXE], env=environment, stdout=subprocess.DEVNULL, stderr=self.log)
        client = subprocess.run([WINE, CLIENT], capture_output=True, timeout=120)
        self.assertEqual(client.returncode, 0, client.stderr.decode(errors="replace"))
        self.tree = [Element(line) for line in client.stdout.decode("utf-8").splitlines()]

    def tearDown(self):
        if self.program.poll() is None:
            self.program.kill()
        self.program.wait()
        self.log.close()
        self.work.cleanup()

    def of(self, control):
        return [element for element in self.tree if element.control == control]

    def test_tree(self):
        window = self.tree[0]
        self.assertEqual((window.depth, window.control), (0, WINDOW))
        self.assertEqual(window.name, form_text("MainWindow", "windowTitle"))
        self.assertEqual([text.name for text in self.of(TEXT)], [form_text("label", "text")])
        buttons = self.of(BUTTON)
        self.assertEqual([button.name for button in buttons],
                         [form_text("pushButton_2", "text"), form_text("pushButton", "text")])
        self.assertEqual([button.focused for button in buttons], [True, False])
        # Nothing else but the groups that hold them.
        self.assertEqual(len(self.tree), 1 + len(self.of(GROUP)) + 1 + 2)
        self.assertIsNone(self.program.poll())

    def test_space_presses_yes(self):
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^MainWindow$"],
                                capture_output=True, text=True, timeout=TIMEOUT).stdout.split()
        self.assertEqual(len(window), 1)
        # After a look at it: the notice ignores presses for a second once it has the keyboard.
        subprocess.run(["xdotool", "windowactivate", "--sync", window[0], "sleep", "2", "key", "space"], check=True,
                       timeout=TIMEOUT)
        try:
            status = self.program.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            self.fail("the program did not end")
        self.log.seek(0)
        self.assertEqual(status, 0, self.log.read().decode(errors="replace"))
        # winebrowser hands the address on to the opener, and may still be at
        # it when the program has ended; once neither runs, every call is in.
        end = time.monotonic() + TIMEOUT
        while self.opener_running() or not os.path.exists(self.calls):
            self.assertLess(time.monotonic(), end, "no call of the opener")
            time.sleep(0.1)
        with open(self.calls) as calls:
            self.assertEqual(calls.read(), "[%s]\n" % ADDRESS)

    def opener_running(self):
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as cmdline:
                    line = cmdline.read()
            except OSError:
                continue
            if b"winebrowser" in line or os.path.join(self.work.name, "bin").encode() in line:
                return True
        return False


if __name__ == "__main__":
    if not CLIENT:
        sys.exit("usage: tst_uia.py WINE EXE CLIENT FORM ADDRESS")
    unittest.main(verbosity=2)
