#!/usr/bin/python3
"""The notice as a screen reader sees it: pyatspi, a real AT-SPI client, reads
the real program's accessible tree and presses its buttons.

Run under scripts/desktops/with-x11.sh and dbus-run-session (CTest does both):
    tst_accessibility.py PROGRAM ADDRESS
ADDRESS is the download page that "Yes, please!" must hand over.
"""

import os
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

import pyatspi

warnings.filterwarnings("ignore", category=DeprecationWarning)  # pyatspi's own calls

PROGRAM, ADDRESS = (sys.argv.pop(1), sys.argv.pop(1)) if len(sys.argv) > 2 else ("", "")
TIMEOUT = 10  # seconds; a bound for things that happen at once
# After Yes on Wayland, where no browser takes the focus, the notice ends by
# itself after waiting for one, 8 s at most.
BROWSER_WAIT = 8
NOTICE = ("New major version available! \n"
          " You may want to go to the website in order to download it and benefit"
          " from it's major upgrades.\n"
          " Do you want to go to Orlint's website?")
DESKTOP_VARIABLES = ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                     "GNOME_DESKTOP_SESSION_ID", "BROWSER", "DEFAULT_BROWSER", "SNAP")


def wait_for(condition, what):
    """Polls condition until it gives something true, for at most TIMEOUT."""
    end = time.monotonic() + TIMEOUT
    while True:
        try:
            found = condition()
        except Exception:  # the tree changes under the client while it is built
            found = None
        if found:
            return found
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def descendants(accessible):
    for child in accessible:
        if child is not None:
            yield child
            yield from descendants(child)


def setUpModule():
    # On Plasma 6 (Debian 13), as on GNOME 48, Qt 5.15's AT-SPI bridge asks the
    # registry before its connection to the accessibility bus is up, and never
    # asks again: no Qt 5 window, not even a bare one, appears in the tree.
    if (os.environ.get("UPDATE_NOTICE_DESKTOP") == "kde" and os.environ.get("UPDATE_NOTICE_PROGRAM_QT") == "5"
            and int(os.environ.get("KDE_SESSION_VERSION", "0")) >= 6):
        raise unittest.SkipTest("Qt 5.15 shows no window to a screen reader on Plasma 6")
    # As with a screen reader, the AT-SPI bus and registry are up before the
    # program starts; a program that comes first may never be listed.
    wait_for(lambda: pyatspi.Registry.getDesktop(0).childCount is not None, "the AT-SPI registry")


class Accessibility(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        bin_dir = os.path.join(self.work.name, "bin")
        os.mkdir(bin_dir)
        self.calls = os.path.join(self.work.name, "calls")
        self.opener = os.path.join(bin_dir, "xdg-open")
        with open(self.opener, "w") as opener:
            opener.write("#!/bin/sh\n{ printf '[%%s]' \"$@\"; printf '\\n'; } >> '%s'\n" % self.calls)
        os.chmod(self.opener, 0o700)

        # Plasma's variables stay on KDE, where Qt loads the Plasma theme by them.
        keep = ("XDG_CURRENT_DESKTOP", "KDE_FULL_SESSION") if os.environ.get("UPDATE_NOTICE_DESKTOP") == "kde" else ()
        environment = {k: v for k, v in os.environ.items() if k not in DESKTOP_VARIABLES or k in keep}
        environment["PATH"] = bin_dir
        environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        # Its output in a file: the program lets go of pipes once its window is up.
        self.log = open(os.path.join(self.work.name, "program.log"), "w+b")
        self.program = subprocess.Popen([PROGRAM], env=environment, stdout=subprocess.DEVNULL, stderr=self.log)
        self.frame = wait_for(self.find_frame, "the program's frame in the accessible tree")

    def tearDown(self):
        if self.program.poll() is None:
            self.program.kill()
        self.program.wait()
        self.log.close()
        self.work.cleanup()

    def find_frame(self):
        for application in pyatspi.Registry.getDesktop(0):
            if application is not None and application.get_process_id() == self.program.pid:
                frames = [child for child in application if child.getRole() == pyatspi.ROLE_FRAME]
                # Complete once the buttons are in it.
                if len(frames) == 1 and len(self.buttons(frames[0])) == 2:
                    return frames[0]
        return None

    @staticmethod
    def buttons(frame):
        return {child.name: child for child in descendants(frame) if child.getRole() == pyatspi.ROLE_PUSH_BUTTON}

    def opener_calls(self):
        # The opener runs detached; once no copy of it is left, every call is logged.
        def opener_gone():
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open("/proc/%s/cmdline" % pid, "rb") as cmdline:
                        if self.opener.encode() in cmdline.read():
                            return False
                except OSError:
                    pass
            return True
        wait_for(opener_gone, "the opener to finish")
        try:
            with open(self.calls) as calls:
                return calls.read()
        except FileNotFoundError:
            return ""

    def test_tree(self):
        self.assertEqual(self.frame.name, "MainWindow")
        labels = [child for child in descendants(self.frame) if child.getRole() == pyatspi.ROLE_LABEL]
        self.assertEqual([label.name for label in labels], [NOTICE])
        self.assertEqual(sorted(self.buttons(self.frame)), ["No, thanks.", "Yes, please!"])
        for button in self.buttons(self.frame).values():
            self.assertTrue(button.getState().contains(pyatspi.STATE_FOCUSABLE), button.name)
            self.assertTrue(button.getState().contains(pyatspi.STATE_SHOWING), button.name)
        self.assertEqual(self.program.poll(), None)

    def press(self, name):
        action = self.buttons(self.frame)[name].queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        self.assertIn("Press", names)
        self.assertTrue(action.doAction(names.index("Press")))
        try:
            status = self.program.wait(TIMEOUT + BROWSER_WAIT)
        except subprocess.TimeoutExpired:
            self.fail("the program did not end")
        self.log.seek(0)
        self.assertEqual(status, 0, self.log.read().decode(errors="replace"))

    def test_press_yes(self):
        self.press("Yes, please!")
        self.assertEqual(self.opener_calls(), "[%s]\n" % ADDRESS)

    def test_press_no(self):
        self.press("No, thanks.")
        self.assertEqual(self.opener_calls(), "")


if __name__ == "__main__":
    if not PROGRAM:
        sys.exit("usage: tst_accessibility.py PROGRAM ADDRESS")
    unittest.main(verbosity=2)
