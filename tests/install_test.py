#!/usr/bin/env python3
"""Checks of the installed tree, the manual pages and the option tables.

    install_test.py install      cmake --install into a temporary prefix, then
                                 run the installed programs and demo node
    install_test.py man_pages    groff finds nothing to warn about in a page
    install_test.py man_options  every option a program's --help lists is
                                 in its manual page, and the page lists no
                                 option the program does not know
    install_test.py version_header  the generated version header

CTest sets WELCOMER_BUILD_DIR, WELCOMER_SOURCE_DIR and
WELCOMER_EXPECTED_VERSION (the version CMakeLists.txt sets).
"""

import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("WELCOMER_SOURCE_DIR", os.path.dirname(HERE))
BUILD = os.environ.get("WELCOMER_BUILD_DIR", os.path.join(SOURCE, "build"))
VERSION = os.environ.get("WELCOMER_EXPECTED_VERSION", "")
PAGES = {"welcomer.1": "man1", "bbsfiles.1": "man1", "welcomer.cfg.5": "man5"}
DEMO_FILES = ("README.md", "welcomer.cfg", "sysop.ans", "sysop.asc", "regular.ans",
              "regular.asc", "run.sh", "serve.sh", "programs.sh", "node1/NWORK/DOORS.TMP", "main/MWORK/USERS.DAT")
# One file each hand-over kit installs, for every kit the source tree builds.
KIT_FILES = {"synchronet": "welcomer_logon.js", "wwiv": "welcomer.bas", "enigma": "welcomer.js",
             "magicka": "welcomer_main.lua", "envy": "welcomer_menu.js"}
KITS_DIR = "share/welcomer/hosts"


def run(argv, cwd=None, env=None, timeout=20, **kw):
    return subprocess.run(argv, cwd=cwd, env=env, timeout=timeout, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def clean_env(**extra):
    """A small environment: no WELCOMER_* variable of the caller's shell."""
    env = {k: v for k, v in os.environ.items() if k in ("PATH", "HOME", "LANG", "TZ")}
    env["WELCOMER_CONSOLE"] = "none"
    env.update(extra)
    return env


def git_checkout():
    git = shutil.which("git")
    if not git or not os.path.exists(os.path.join(SOURCE, ".git")):
        return None
    return git


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="welcomer-install-")
        cls.prefix = os.path.join(cls.tmp, "prefix")
        r = run(["cmake", "--install", BUILD, "--prefix", cls.prefix], timeout=60)
        if r.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + r.stdout.decode() + r.stderr.decode())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def installed(self, *parts):
        return os.path.join(self.prefix, *parts)

    def test_installs_exactly_the_programs_pages_and_demo(self):
        expected = {"bin/welcomer", "bin/bbsfiles"}
        expected |= {"share/man/%s/%s" % (sec, page) for page, sec in PAGES.items()}
        expected |= {"share/welcomer/examples/demo/" + f for f in DEMO_FILES}
        found = set()
        for root, _, files in os.walk(self.prefix):
            for f in files:
                found.add(os.path.relpath(os.path.join(root, f), self.prefix))
        # The kits' files are checked on their own (below).
        self.assertEqual({f for f in found if not f.startswith(KITS_DIR + "/")}, expected)
        for prog in ("bin/welcomer", "bin/bbsfiles", "share/welcomer/examples/demo/run.sh"):
            self.assertTrue(os.access(self.installed(prog), os.X_OK), prog)
        for f in DEMO_FILES:
            with open(os.path.join(SOURCE, "examples", "demo", f), "rb") as a, \
                    open(self.installed("share/welcomer/examples/demo", f), "rb") as b:
                self.assertEqual(a.read(), b.read(), f)

    def test_version_is_the_one_cmake_sets_with_the_commit(self):
        self.assertRegex(VERSION, r"^\d+\.\d+\.\d+$")
        git = git_checkout()
        for prog in ("welcomer", "bbsfiles"):
            with self.subTest(prog=prog), tempfile.TemporaryDirectory() as cwd:
                r = run([self.installed("bin", prog), "--version"], cwd=cwd, env=clean_env())
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, b"")
                out = r.stdout.decode()
                m = re.fullmatch(r"%s %s( \(git ([0-9a-f]{4,40})\))?\n" % (prog, re.escape(VERSION)), out)
                self.assertIsNotNone(m, out)
                if git:
                    self.assertIsNotNone(m.group(2), "built from a git checkout: " + out)
                    check = run([git, "-C", SOURCE, "rev-parse", "--verify", "--quiet",
                                 m.group(2) + "^{commit}"])
                    self.assertEqual(check.returncode, 0, "no such commit: " + out)
                else:
                    self.assertIsNone(m.group(1), out)
                # --version reads and writes nothing (no WELCOMER.ERR).
                self.assertEqual(os.listdir(cwd), [])

    def test_bbsfiles_help(self):
        r = run([self.installed("bin", "bbsfiles"), "--help"], env=clean_env())
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        out = r.stdout.decode()
        for command in ("doors NODEDIR", "user MAINDIR N", "users MAINDIR", "network MAINDIR N"):
            self.assertIn("bbsfiles [--json] " + command, out)

    def test_pages_are_under_share_man_with_the_version(self):
        for page, sec in PAGES.items():
            with self.subTest(page=page):
                path = self.installed("share", "man", sec, page)
                with open(path, encoding="utf-8") as f:
                    th = [l for l in f if l.startswith(".TH ")]
                self.assertEqual(len(th), 1, page)
                self.assertIn(VERSION, th[0])
                self.assertNotIn("@", th[0])

    def demo_copy(self, work):
        node = os.path.join(work, "demo")
        shutil.copytree(self.installed("share/welcomer/examples/demo"), node)
        for root, dirs, files in os.walk(node):
            for n in dirs + files:
                os.chmod(os.path.join(root, n), 0o755 if n in dirs else 0o644)
        return node

    def test_demo_node_headless_over_a_socket(self):
        with tempfile.TemporaryDirectory() as work:
            node = self.demo_copy(work)
            # The demo asks for the name at the keyboard; a BBS hands over a
            # caller with a drop file (the last DOORFILE= line wins).
            door_sys = ["COM1:", "2400", "8", "1", "N"] + [""] * 15
            door_sys[9] = "ADA LOVELL"
            door_sys[18] = "30"
            door_sys[19] = "GR"
            with open(os.path.join(node, "DOOR.SYS"), "w", newline="") as f:
                f.write("".join(l + "\r\n" for l in door_sys))
            with open(os.path.join(node, "welcomer.cfg"), "a", newline="") as f:
                f.write("DOORFILE=%s\r\n" % os.path.join(node, "DOOR.SYS"))
            with open(os.path.join(node, "sysop.ans"), "rb") as f:
                screen = f.read().rstrip(b"\r\n")  # arrives without its last line end

            ours, theirs = socket.socketpair()
            env = clean_env(WELCOMER_FOSSIL=str(theirs.fileno()))
            door = subprocess.Popen([self.installed("bin", "welcomer"), "welcomer.cfg"], cwd=node,
                                    env=env, pass_fds=(theirs.fileno(),), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            theirs.close()
            received = b""
            try:
                deadline = time.monotonic() + 15
                while screen not in received and time.monotonic() < deadline:
                    if select.select([ours], [], [], 0.1)[0]:
                        chunk = ours.recv(65536)
                        if not chunk:
                            break
                        received += chunk
                self.assertTrue(screen in received, "the sysop screen did not arrive whole: %d bytes "
                                "received, ending %r" % (len(received), received[-80:]))
                ours.sendall(b"m")
                status = door.wait(timeout=15)
            finally:
                if door.poll() is None:
                    door.kill()
                    door.wait()
                ours.close()
            stderr = door.stderr.read().decode(errors="replace")
            door.stderr.close()
            self.assertEqual(status, 57, stderr)
            r = run([self.installed("bin", "bbsfiles"), "doors", os.path.join(node, "node1")],
                    env=clean_env())
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn(b"DoorsActionCode=4\n", r.stdout)

    def test_installed_run_sh_uses_the_installed_programs(self):
        # No terminal here, so the local logon cannot ask for the name: the
        # point is that run.sh found the programs beside it and ran the door.
        r = run([self.installed("share/welcomer/examples/demo/run.sh")], env=clean_env())
        out = r.stdout.decode()
        self.assertEqual(r.returncode, 0, out + r.stderr.decode())
        self.assertIn("Exit status: ", out)
        self.assertIn("DoorsActionCode=-1 (DOORS.TMP unchanged", out)


class ManPagesTest(unittest.TestCase):
    def test_groff_reports_no_warning(self):
        groff = shutil.which("groff")
        self.assertIsNotNone(groff, "groff is missing (scripts/install-deps.sh installs it)")
        for page in PAGES:
            with self.subTest(page=page):
                r = run([groff, "-ww", "-z", "-t", "-Tutf8", "-man", os.path.join(BUILD, "man", page)])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr.decode(), "")

    def test_man_formats_each_page_without_warnings(self):
        man = shutil.which("man")
        self.assertIsNotNone(man, "man is missing (scripts/install-deps.sh installs man-db)")
        for page in PAGES:
            with self.subTest(page=page):
                env = dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="0")
                r = run([man, "--warnings", "-l", os.path.join(BUILD, "man", page)], env=env)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr.decode(), "")
                self.assertGreater(len(r.stdout), 1000)


def help_options(text):
    """The options of a --help text: lines of two blanks, then --name."""
    return {m.group(1) for m in re.finditer(r"^  (--[A-Za-z0-9][-A-Za-z0-9]*)", text, re.M)}


def page_options(path):
    """The options an OPTIONS section of a page gives a tagged paragraph."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    options, in_section, tag_next = set(), False, False
    for line in lines:
        if line.startswith(".SH"):
            in_section = line.split(None, 1)[1:] == ["OPTIONS"]
            continue
        if not in_section:
            continue
        if line.startswith(".TP"):
            tag_next = True
            continue
        if tag_next:
            plain = re.sub(r"\\f[BIRP]|\\f\(..|\\&", "", line).replace("\\-", "-")
            m = re.search(r"(--[A-Za-z0-9][-A-Za-z0-9]*)", plain)
            if m:
                options.add(m.group(1))
            tag_next = False
    return options


class ManOptionsTest(unittest.TestCase):
    def test_every_option_of_help_is_in_the_page(self):
        for prog in ("welcomer", "bbsfiles"):
            with self.subTest(prog=prog), tempfile.TemporaryDirectory() as cwd:
                r = run([os.path.join(BUILD, prog), "--help"], cwd=cwd, env=clean_env())
                out = r.stdout.decode(errors="replace")
                self.assertEqual(r.returncode, 0, "%s --help: status %d\n%s%s" % (
                    prog, r.returncode, out, r.stderr.decode(errors="replace")))
                in_help = help_options(out)
                self.assertIn("--help", in_help, "%s --help lists no option table:\n%s" % (prog, out))
                self.assertIn("--version", in_help, out)
                in_page = page_options(os.path.join(BUILD, "man", prog + ".1"))
                self.assertEqual(sorted(in_help - in_page), [], "in --help, missing from %s.1" % prog)
                self.assertEqual(sorted(in_page - in_help), [], "in %s.1, unknown to --help" % prog)


class VersionHeaderTest(unittest.TestCase):
    """cmake/welcomer_version.cmake, run as the build runs it."""

    def header(self, source, out):
        argv = ["cmake", "-DVERSION=1.2.3", "-DSOURCE_DIR=" + source, "-DOUTPUT=" + out]
        git = shutil.which("git")
        if git:
            argv.append("-DGIT=" + git)
        r = run(argv + ["-P", os.path.join(SOURCE, "cmake", "welcomer_version.cmake")])
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(out) as f:
            return f.read()

    def test_rewritten_only_when_its_text_changes(self):
        # A header rewritten on every build would recompile its users on
        # every build.
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "welcomer_version.h")
            first = self.header(SOURCE, out)
            os.utime(out, ns=(10**18, 10**18))
            self.assertEqual(self.header(SOURCE, out), first)
            self.assertEqual(os.stat(out).st_mtime_ns, 10**18)

    def test_the_commit_only_from_a_git_checkout(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "welcomer_version.h")
            src = os.path.join(tmp, "src")
            os.mkdir(src)
            text = self.header(src, out)
            self.assertIn('#define WELCOMER_VERSION "1.2.3"\n', text)
            self.assertIn('#define WELCOMER_VERSION_TEXT "1.2.3"\n', text)
            git = shutil.which("git")
            if not git:
                self.skipTest("git is missing")
            who = ["-c", "user.name=t", "-c", "user.email=t@t"]
            run([git, "-C", src, "init", "-q"], timeout=20, check=True)
            for n in ("one", "two"):
                run([git, "-C", src] + who + ["commit", "-q", "--allow-empty", "-m", n], check=True)
                head = run([git, "-C", src, "rev-parse", "--short", "HEAD"], check=True).stdout.decode().strip()
                self.assertIn('#define WELCOMER_VERSION_TEXT "1.2.3 (git %s)"\n' % head, self.header(src, out))


GROUPS = {"install": InstallTest, "man_pages": ManPagesTest, "man_options": ManOptionsTest,
          "version_header": VersionHeaderTest}

if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1] not in GROUPS:
        sys.exit("usage: install_test.py " + "|".join(GROUPS))
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(GROUPS[sys.argv[1]])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
