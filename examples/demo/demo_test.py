#!/usr/bin/env python3
"""Checks of the demo node: the committed screens are what make_screens.py
draws, and run.sh takes a caller from the name prompt through the menu to
the action code in DOORS.TMP, in a real terminal (a tmux pane).

Run: python3 examples/demo/demo_test.py  (WELCOMER_BUILD_DIR picks the
build; the run.sh cases are skipped while the door or tmux is missing).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("WELCOMER_BUILD_DIR",
                       os.path.join(os.path.dirname(os.path.dirname(HERE)), "build"))
SCREENS = ("sysop.ans", "sysop.asc", "regular.ans", "regular.asc")

# The panes run on a tmux server of the tests' own, never the user's; its
# socket is in a scratch folder, since tmux leaves the socket behind when the
# server ends.
TMUX_DIR = tempfile.TemporaryDirectory(prefix="welcomer-demo-")
TMUX = ["tmux", "-S", os.path.join(TMUX_DIR.name, "tmux")]


def tearDownModule():
    subprocess.run(TMUX + ["kill-server"], stderr=subprocess.DEVNULL)
    TMUX_DIR.cleanup()


class ScreensTest(unittest.TestCase):
    def test_committed_screens_are_generated(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, os.path.join(HERE, "make_screens.py"), out],
                           check=True)
            for name in SCREENS:
                with open(os.path.join(out, name), "rb") as a, \
                        open(os.path.join(HERE, name), "rb") as b:
                    self.assertEqual(a.read(), b.read(),
                                     name + " is stale: run make_screens.py")

    def test_plain_editions_are_plain_dos_text(self):
        for name in ("sysop.asc", "regular.asc"):
            with open(os.path.join(HERE, name), "rb") as f:
                data = f.read()
            self.assertNotIn(b"\x1b", data, name)
            self.assertTrue(all(b < 0x80 for b in data), name)
            self.assertEqual(data.count(b"\n"), data.count(b"\r\n"), name)


def door_ready():
    for prog in ("welcomer", "bbsfiles"):
        if not os.access(os.path.join(BUILD, prog), os.X_OK):
            return False
    return shutil.which("tmux") is not None


@unittest.skipUnless(door_ready(), "needs build/welcomer, build/bbsfiles and tmux")
class RunScriptTest(unittest.TestCase):
    """Drives run.sh in an 80 x 25 tmux pane as a person would."""

    def setUp(self):
        self.session = "welcomer-demo-%d" % os.getpid()

    def tearDown(self):
        self.end_session()

    def end_session(self):
        subprocess.run(TMUX + ["kill-session", "-t", self.session],
                       stderr=subprocess.DEVNULL)

    def pane(self):
        return subprocess.run(TMUX + ["capture-pane", "-p", "-t", self.session],
                              capture_output=True, text=True).stdout

    def wait_for(self, text, source, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            seen = source()
            if text in seen:
                return seen
            time.sleep(0.02)
        self.fail("never saw %r; last seen:\n%s" % (text, source()))

    def run_demo(self, user, screen, keys):
        """Logs on under the sysop's default name, checks that the menu shown
        holds the text screen, presses keys and returns run.sh's report."""
        # Started from /, so nothing may depend on the current directory.
        shell = ("cd / && WELCOMER_BUILD_DIR='%s' '%s' --user %d; echo DEMO-DONE; sleep 60"
                 % (BUILD, os.path.join(HERE, "run.sh"), user))
        self.end_session()  # a failed case may leave its pane behind
        subprocess.run(TMUX + ["new-session", "-d", "-x", "80", "-y", "25",
                        "-s", self.session, shell], check=True)
        self.wait_for("Enter First & Last name", self.pane)
        subprocess.run(TMUX + ["send-keys", "-t", self.session, "Enter"], check=True)
        self.assertIn(screen, self.wait_for("Press the key of your choice", self.pane))
        for i, key in enumerate(keys):
            if i > 0:
                time.sleep(0.3)  # one key a poll: the menu compares what a poll returns whole
            subprocess.run(TMUX + ["send-keys", "-t", self.session, "-l", key], check=True)
        report = self.wait_for("DEMO-DONE", self.pane)
        self.end_session()
        return report

    def test_hot_keys_hand_their_codes_to_the_bbs(self):
        cases = [
            # user, keys pressed, screen expected, line expected after the run
            (1, "s", "Sysop logon menu", "DoorsActionCode=7 (written"),
            (2, "m", "Where would you like to start?", "DoorsActionCode=4 (written"),
            # A regular caller's S is not a hot key; C then ends the menu.
            (3, "sc", "Where would you like to start?", "DoorsActionCode=0 (written"),
            (2, "x", "Where would you like to start?",
             "DoorsActionCode=-1 (DOORS.TMP unchanged"),
        ]
        for user, keys, screen, line in cases:
            with self.subTest(user=user, keys=keys):
                report = self.run_demo(user, screen, keys)
                self.assertIn("Exit status: 57", report)
                self.assertIn(line, report)
                self.assertNotIn("WELCOMER.ERR", report.upper())


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@unittest.skipUnless(door_ready() and shutil.which("socat") and shutil.which("telnet"),
                     "needs build/welcomer, build/bbsfiles, tmux, socat and telnet")
class ServeScriptTest(unittest.TestCase):
    """serve.sh in one tmux session, telnet callers in others."""

    def setUp(self):
        self.sessions = []

    def tearDown(self):
        for name in self.sessions:
            subprocess.run(TMUX + ["kill-session", "-t", name], stderr=subprocess.DEVNULL)

    def start(self, name, shell):
        name = "welcomer-serve-%d-%s" % (os.getpid(), name)
        self.sessions.append(name)
        subprocess.run(TMUX + ["new-session", "-d", "-x", "80", "-y", "25", "-s", name, shell],
                       check=True)
        return name

    def pane(self, name):
        return lambda: subprocess.run(TMUX + ["capture-pane", "-p", "-t", name],
                                      capture_output=True, text=True).stdout

    wait_for = RunScriptTest.wait_for

    def test_two_telnet_callers_at_once_then_ctrl_c(self):
        port = free_port()
        server = self.start("server", "cd / && WELCOMER_BUILD_DIR='%s' '%s' %d; echo SERVE-DONE; "
                            "sleep 60" % (BUILD, os.path.join(HERE, "serve.sh"), port))
        self.wait_for("listening on 127.0.0.1:%d" % port, self.pane(server))
        callers = [self.start("caller%d" % i, "telnet 127.0.0.1 %d; sleep 60" % port)
                   for i in (1, 2)]
        for caller in callers:
            # The terminal answered the probe as UTF-8: box drawing, not mojibake.
            menu = self.wait_for("Press the key of your choice", self.pane(caller))
            self.assertIn("\u2554", menu)
        for caller, key in zip(callers, "mc"):
            subprocess.run(TMUX + ["send-keys", "-t", caller, "-l", key], check=True)
        report = self.wait_for("DoorsActionCode=0", self.pane(server))
        report = self.wait_for("DoorsActionCode=4", self.pane(server))
        self.assertEqual(report.count("exit status 57"), 2, report)
        subprocess.run(TMUX + ["send-keys", "-t", server, "C-c"], check=True)
        report = self.wait_for("SERVE-DONE", self.pane(server))
        self.assertIn("serve.sh: stopped.", report)


if __name__ == "__main__":
    unittest.main()
