#!/usr/bin/env python3
"""The Envy kit without Envy: the wrapper runs a fake door against a script
database of Envy's layout (sqlite3), then the menu block runs under duk, the
engine Envy embeds, over stubs of Envy's script functions that record what
the block called. rundoor() in the stub stands for Envy running the wrapper:
it brings in what the wrapper wrote, if anything.

Usage: welcomer_kit_test.py [kit folder]
"""

import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

KIT = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.dirname(__file__))
README = os.path.join(KIT, "..", "..", "README.md")
BLOCK = os.path.join(KIT, "welcomer_menu.js")
WRAPPER = os.path.join(KIT, "welcomer-door.sh")

STUB = r"""
var calls = [];
var store = %(store)s;
function record(what) { calls.push(what); }
function listemail() { record("listemail()"); }
function selectfilearea() { record("selectfilearea()"); }
function listfiles() { record("listfiles()"); }
function gfile(name) { record("gfile(" + name + ")"); }
function exec(name) { record("exec(" + name + ")"); }
function getusername() { return %(name)s; }
function getattr(name, dflt) { return name === "seclevel" ? %(seclevel)s : dflt; }
function opname() { return "The Sysop"; }
function globalsave(k, v) { store[k] = String(v); }
function globalload(k, dflt) { return store.hasOwnProperty(k) ? store[k] : dflt; }
function rundoor(key) {
    record("rundoor(" + key + ")");
    var wrote = %(wrote)s;
    if (wrote !== null) store[wrote[0]] = wrote[1];
}
"""
REPORT = "\nprint(JSON.stringify({calls: calls, store: store}));\n"


def rows(db):
    with sqlite3.connect(db) as c:
        return sorted(c.execute("SELECT script, attrib, value FROM details").fetchall())


class EnvyKitTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="welcomer-envy-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        os.makedirs(os.path.join(self.tmp, "data"))
        self.db = os.path.join(self.tmp, "data", "script_data.sqlite3")
        with sqlite3.connect(self.db) as c:
            c.execute("CREATE TABLE details (script TEXT, attrib TEXT, value TEXT)")
            c.execute("INSERT INTO details VALUES ('GLOBAL', 'other', 'kept')")
        self.log = os.path.join(self.tmp, "data", "welcomer.log")
        self.door = os.path.join(self.tmp, "fake_door.sh")
        with open(self.door, "w") as f:
            f.write('#!/bin/sh\necho "$@" > "%s/door_args"\nexit "$FAKE_STATUS"\n' % self.tmp)
        os.chmod(self.door, 0o755)
        # The wrapper as a sysop installs it: its two lines pointed here.
        with open(WRAPPER) as f:
            text = f.read()
        text, n = re.subn(r"^ENVY=\S+", "ENVY=" + self.tmp, text, flags=re.M)
        self.assertEqual(n, 1)
        text, n = re.subn(r"^DOOR=\S+", "DOOR=" + self.door, text, flags=re.M)
        self.assertEqual(n, 1)
        self.wrapper = os.path.join(self.tmp, "welcomer-door.sh")
        with open(self.wrapper, "w") as f:
            f.write(text)
        os.chmod(self.wrapper, 0o755)

    def caller(self, name, node="3"):
        os.makedirs(os.path.join(self.tmp, "temp", node), exist_ok=True)
        with open(os.path.join(self.tmp, "temp", node, "chain.txt"), "w", newline="") as f:
            f.write("12\r\n%s\r\nAnn Other\r\n" % name)

    def stale(self, name, *values):
        with sqlite3.connect(self.db) as c:
            for v in values:
                c.execute("INSERT INTO details VALUES ('GLOBAL', ?, ?)", ("welcomer_status_" + name, v))

    def call(self, name, status=None, seclevel="10", node="3"):
        """One logon: Envy runs the wrapper (unless status is None: the
        door list's entry did not start), then the menu block goes on."""
        key = "welcomer_status_" + name
        before = rows(self.db)
        store = {a: v for s, a, v in before if s == "GLOBAL"}
        wrote = None
        if status is not None:
            r = subprocess.run([self.wrapper, node], env=dict(os.environ, FAKE_STATUS=str(status)),
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
            self.assertEqual(r.returncode, status, r.stderr)
            with open(os.path.join(self.tmp, "door_args")) as f:
                self.assertEqual(f.read(), node + "\n")
            after = rows(self.db)
            if after != before:
                values = [v for s, a, v in after if s == "GLOBAL" and a == key]
                self.assertEqual(len(values), 1, after)  # deleted, then inserted: no pile of rows
                wrote = [key, values[0]]
        with open(BLOCK) as f:
            block = f.read()
        script = os.path.join(self.tmp, "menu.js")
        with open(script, "w") as f:
            f.write(STUB % {"store": json.dumps(store), "name": json.dumps(name),
                            "seclevel": json.dumps(seclevel), "wrote": json.dumps(wrote)})
            f.write(block + REPORT)
        r = subprocess.run(["duk", script], capture_output=True, text=True, timeout=20)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        out = json.loads(r.stdout.strip().splitlines()[-1])
        self.assertEqual(out["store"].get(key), "-1", "the status is not set back after reading")
        self.assertEqual(out["store"].get("other"), "kept")
        return out["calls"][1:], out["calls"][0]

    def log_lines(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return f.read().splitlines()

    def test_each_status_to_its_host_function(self):
        # name, status, seclevel, stale statuses before, the calls after the door, lines logged.
        cases = [
            ("KEY1 read new mail", 104, "10", [], ["listemail()"], 0),
            ("KEY2 new files: an area, its files", 106, "10", [], ["selectfilearea()", "listfiles()"], 0),
            ("KEY3 bulletins: the news", 105, "10", [], ["gfile(sysnews)"], 0),
            ("KEY4 main menu: on to the loop", 100, "10", [], [], 0),
            ("KEY5 nothing chosen", 57, "10", [], [], 0),
            ("KEY6 sysop menu for a sysop", 107, "99", [], ["exec(sysopeditor)"], 0),
            ("KEY6 code for a caller below MINSYSOP", 107, "10", [], [], 0),
            ("sysop ended the door (F8)", 0, "10", [], [], 0),
            ("rows of earlier calls, then KEY5", 57, "10", ["104", "106"], [], 0),
            ("the door list's entry did not start: the last call's 104", None, "10", ["104"], [], 0),
            ("door failed: THISNODE invalid", 5, "10", ["104"], [], 1),
            ("door failed: internal error", 70, "10", [], [], 1),
            ("door ended by SIGTERM", 143, "10", [], [], 1),
            ("code with no line in the table", 101, "10", [], [], 0),
        ]
        for name, status, seclevel, stale, after, logged in cases:
            with self.subTest(name):
                self.setUp()
                self.caller("ANN O'HARA")  # a quote in the key
                self.stale("ANN O'HARA", *stale)
                calls, door = self.call("ANN O'HARA", status, seclevel)
                self.assertEqual(door, "rundoor(welcomer)")  # first, and once
                self.assertEqual(calls, after)
                self.assertEqual(len(self.log_lines()), logged, self.log_lines())

    def test_no_name_in_chain_txt_keeps_no_status(self):
        self.stale("ANN", "104")
        calls, _ = self.call("ANN", 104)  # no chain.txt: the wrapper cannot tell whose call
        self.assertEqual(calls, [])
        self.assertEqual(len(self.log_lines()), 1)
        self.assertIn("chain.txt", self.log_lines()[0])

    def test_two_callers_on_two_nodes_keep_their_own_status(self):
        self.caller("ANN", "1")
        self.caller("BOB", "2")
        r = subprocess.run([self.wrapper, "2"], env=dict(os.environ, FAKE_STATUS="106"), timeout=20)
        self.assertEqual(r.returncode, 106)
        calls, _ = self.call("ANN", 104, node="1")
        self.assertEqual(calls, ["listemail()"])
        self.assertIn(("GLOBAL", "welcomer_status_BOB", "106"), rows(self.db))

    def test_block_is_es5(self):
        r = subprocess.run(["acorn", "--ecma5", "--silent", BLOCK], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        r = subprocess.run(["acorn", "--ecma5", "--silent"], input="let x = 1;", capture_output=True, text=True)
        self.assertNotEqual(r.returncode, 0)

    def test_wrapper_runs_readmes_envy_entry(self):
        with open(README, encoding="utf-8") as f:
            row = next(l for l in f if l.startswith("| Envy |"))
        entry = row.split("|")[2].strip().split("`")[1]
        with open(WRAPPER) as f:
            self.assertRegex(f.read(), r"(?m)^DOOR=%s\s" % re.escape(entry))


if __name__ == "__main__":
    unittest.main()
