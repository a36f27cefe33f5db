#!/usr/bin/env python3
"""Records the exact bytes a caller receives from the door, case by case, so
that two builds can be compared byte for byte.

    caller_bytes.py --welcomer build/welcomer --out DIR
        Runs every case twice, each run on its own fresh copy of its node,
        and writes for each case:
          DIR/<case>.bytes      what the caller received (first run)
          DIR/<case>.status     the exit status ("timeout" after 10 s)
          DIR/<case>.doors_tmp  the node's DOORS.TMP, only when the door
                                wrote it (its modification time moved or
                                its bytes changed)
        It prints one line per case (bytes, status, whether the two runs
        agreed) and exits 1 when a case timed out or its runs disagreed.
        --case REGEX runs only the cases whose names match.

    caller_bytes.py --compare DIR_A DIR_B
        Exits 1 listing every case whose files differ (or exist on one side
        only), with a short hex context of the first difference; 0 when the
        two directories hold the same results.

The caller is a socketpair, a pipe pair or a pseudo-terminal, the sysop's
console is none, the environment is fixed (TZ=UTC, LANG=C, no WELCOMER_*
variable but the case's own), and keys are sent only once the door has gone
quiet for QUIET_MS after the text the step waits for.

Masking: none is applied. Nothing the caller receives in these cases depends
on the clock (the status line goes to the sysop's console, which is none),
so the bytes are compared raw; MASKS below is where a varying field would be
blanked, each with its reason, should one appear.

Python 3, standard library only.
"""

import argparse
import os
import pty
import re
import select
import shutil
import signal
import socket
import struct
import sys
import tempfile
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
DEMO = os.path.join(REPO, "examples", "demo")

CASE_TIMEOUT_S = 10.0
QUIET_MS = 300
OLD_MTIME = 946684800  # 2000-01-01: DOORS.TMP is stamped so before each run

# (regex over the received bytes, replacement, why). Empty: no field varies.
MASKS = []

SUFFIXES = (".bytes", ".status", ".doors_tmp")


# --- Nodes.

def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def door_sys(name, ansi, minutes=60):
    """DOOR.SYS for a caller on COM1 at 2400 bps."""
    lines = [b""] * 20
    lines[0], lines[1], lines[2], lines[3], lines[4] = b"COM1:", b"2400", b"8", b"1", b"N"
    lines[9] = name.encode()
    lines[18] = str(minutes).encode()
    lines[19] = b"GR" if ansi else b"NG"
    return b"".join(l + b"\r\n" for l in lines)


def door32_sys(name, user, ansi, handle=3, comm_type=2, minutes=60):
    lines = [str(comm_type), str(handle), "0", "Welcomer Demo BBS", str(user), name, name,
             "0", str(minutes), "1" if ansi else "0", "1"]
    return "".join(l + "\r\n" for l in lines).encode()


def doors_tmp_record(user):
    """A 42-byte DOORS.TMP with recognisable fields and user record `user`."""
    rec = bytearray(42)
    for i in range(8):
        struct.pack_into("<h", rec, 2 * i, 0x1100 + i)
    struct.pack_into("<h", rec, 8, 99)
    struct.pack_into("<i", rec, 16, user)
    struct.pack_into("<i", rec, 20, 0x01020304)
    struct.pack_into("<i", rec, 24, -2)
    struct.pack_into("<i", rec, 28, 77777)
    rec[32], rec[33] = 0xA5, 0xFA
    for i in range(34, 42):
        rec[i] = ord("r") + (i - 34)
    return bytes(rec)


def users_dat(levels):
    out = b""
    for i, level in enumerate(levels):
        rec = bytearray(b" " * 1024)
        name = ("User %d" % (i + 1)).encode()
        rec[0:len(name)] = name
        rec[len(name)] = 0
        struct.pack_into("<h", rec, 406, 0)
        struct.pack_into("<h", rec, 408, level)
        out += bytes(rec)
    return out


def demo_node(root, user, drop):
    """The bundled demo node; `drop` is (file name, bytes) or None."""
    for name in ("welcomer.cfg", "sysop.ans", "sysop.asc", "regular.ans", "regular.asc"):
        shutil.copy(os.path.join(DEMO, name), os.path.join(root, name))
    for sub in ("node1", "main"):
        shutil.copytree(os.path.join(DEMO, sub), os.path.join(root, sub))
    doors = os.path.join(root, "node1", "NWORK", "DOORS.TMP")
    rec = bytearray(read(doors))
    struct.pack_into("<i", rec, 16, user)
    write(doors, bytes(rec))
    if drop:
        write(os.path.join(root, drop[0]), drop[1])


SUITE_SCREENS = {
    "sysop.ans": b"\x1b[1;33mSYSOP-ANSI screen\x1b[0m\r\nA=files S=sysop\r\n",
    "sysop.asc": b"SYSOP-PLAIN screen\r\nA=files S=sysop\r\n",
    "regular.ans": b"\x1b[1;32mREGULAR-ANSI screen\x1b[0m\r\nA=files\r\n",
    "regular.asc": b"REGULAR-PLAIN screen\r\nA=files\r\n",
}
# The sysop screen with FFh and block and shade glyphs.
GLYPH_SCREEN = b"\x1b[1;33mSYSOP-ANSI screen \xff\xdb\xb0\x84\x1b[0m\r\nA=files\r\n"


def long_screen():
    """About 300 KiB of rows holding the whole high half of the character set."""
    out = []
    size = 0
    i = 0
    while size < 300 * 1024:
        row = b"row %d " % i + bytes(c for c in range(0x20, 0x100) if c != 0x7F and (c + i) % 3)
        out.append(row + b"\r\n")
        size += len(row) + 2
        i += 1
    return b"".join(out) + b"LAST-ROW\r\n"


def suite_node(root, user=2, ansi=True, cfg=None, screens=None, remove=()):
    """The whole-program tests' standard node: levels 10, 200, 20 for records
    1 to 3, MINSYSOP 100, keys A B C D E S, DOOR.SYS for JOHN CALLER."""
    for name, data in SUITE_SCREENS.items():
        write(os.path.join(root, name), data)
    for name, data in (screens or {}).items():
        write(os.path.join(root, name), data)
    write(os.path.join(root, "node1", "NWORK", "DOORS.TMP"), doors_tmp_record(user))
    write(os.path.join(root, "main", "MWORK", "USERS.DAT"), users_dat([10, 200, 20]))
    write(os.path.join(root, "DOOR.SYS"), door_sys("JOHN CALLER", ansi))
    settings = {"BBSNAME": "Test BBS", "SYSOPF": "sam", "SYSOPL": "sysop",
                "DOORFILE": os.path.join(root, "DOOR.SYS"), "THISNODE": "node1",
                "MAINNODE": "main", "MINSYSOP": "100", "ENABLESYSOP": "Y",
                "KEY1": "A", "KEY2": "B", "KEY3": "C", "KEY4": "D", "KEY5": "E", "KEY6": "S"}
    settings.update(cfg or {})
    text = "".join("%s=%s\r\n" % (k, v) for k, v in sorted(settings.items()))
    write(os.path.join(root, "welcomer.cfg"), text.encode("latin-1"))
    for rel in remove:
        os.remove(os.path.join(root, rel))


# --- Cases.

class Case:
    """`steps`: (text to wait for or None, bytes to send) in order; each send
    waits for its text, then for QUIET_MS of silence. `line`: fd3 (a
    socketpair end as descriptor 3), stdio_socket, stdio_pipes, pty (a raw
    pseudo-terminal named as COM1) or stdio_pty (one on standard input and
    output, in line mode)."""

    def __init__(self, name, build, args, steps, line="fd3", env=None):
        self.name, self.build, self.args = name, build, args
        self.steps = [(w.encode("latin-1") if isinstance(w, str) else w, k) for w, k in steps]
        self.line, self.env = line, env or {}


DEMO_ARGS = ["--dropfile", "DOOR.SYS", "--caller", "3", "--console", "none", "welcomer.cfg"]
DEMO_USERS = {"sysop": (1, "ADA LOVELL"), "regular": (3, "BERT BYTE")}
DEMO_KEYS = "mfbcxs"


def demo(user, ansi, drop_name="DOOR.SYS", drop=None):
    record, name = DEMO_USERS[user]
    data = drop if drop is not None else door_sys(name, ansi)
    return lambda root: demo_node(root, record, (drop_name, data))


def cases():
    out = []
    # The demo node: each role, each edition, each hot key; a key that ends
    # nothing, then one that does.
    for user in ("sysop", "regular"):
        for ansi in (True, False):
            prefix = "demo_%s_%s" % (user, "ansi" if ansi else "plain")
            build = demo(user, ansi)
            keys = DEMO_KEYS if user == "sysop" else DEMO_KEYS[:-1]
            for key in keys:
                out.append(Case("%s_key_%s" % (prefix, key), build, DEMO_ARGS,
                                [("choice:", key.encode())]))
            invalid, valid = ("q", "m") if user == "sysop" else ("s", "c")
            out.append(Case("%s_invalid_%s_then_%s" % (prefix, invalid, valid), build, DEMO_ARGS,
                            [("choice:", invalid.encode()), (None, valid.encode())]))
    # The demo node, the sysop with ANSI, key M, on each way of naming a line.
    sysop = demo("sysop", True)
    m = [("choice:", b"m")]
    cfg_only = ["--dropfile", "DOOR.SYS", "--console", "none", "welcomer.cfg"]
    out += [
        Case("demo_line_fossil_env", sysop, cfg_only, m, env={"WELCOMER_FOSSIL": "3"}),
        Case("demo_line_fd3_telnet", sysop,
             ["--dropfile", "DOOR.SYS", "--caller", "3,telnet", "--console", "none",
              "welcomer.cfg"], m),
        Case("demo_line_stdio_socket", sysop,
             ["--dropfile", "DOOR.SYS", "--caller", "stdio", "--console", "none",
              "welcomer.cfg"], m, line="stdio_socket"),
        Case("demo_line_stdio_pipes", sysop,
             ["--dropfile", "DOOR.SYS", "--caller", "stdio", "--console", "none",
              "welcomer.cfg"], m, line="stdio_pipes"),
        Case("demo_line_pty_com1", sysop, cfg_only, m, line="pty"),
        # Found by the door itself, no line named.
        Case("demo_line_stdin_pty_found", sysop, cfg_only, m, line="stdio_pty"),
        Case("demo_line_stdio_socket_found", sysop, cfg_only, m, line="stdio_socket"),
        Case("demo_line_stdio_pipes_found", sysop, cfg_only, m, line="stdio_pipes"),
        Case("demo_line_door32_offered", demo("sysop", True, "door32.sys",
                                              door32_sys("Ada Lovell", 1, True)),
             ["--dropfile", "door32.sys", "--console", "none", "welcomer.cfg"], m),
        Case("demo_line_door32_plain", demo("sysop", False, "door32.sys",
                                            door32_sys("Ada Lovell", 1, False)),
             ["--dropfile", "door32.sys", "--console", "none", "welcomer.cfg"], m),
        Case("demo_charset_utf8", sysop, ["--charset", "utf-8"] + DEMO_ARGS, m),
        Case("demo_charset_utf8_regular_plain", demo("regular", False),
             ["--charset", "utf-8"] + DEMO_ARGS, [("choice:", b"c")]),
        Case("demo_charset_utf8_telnet", sysop,
             ["--dropfile", "DOOR.SYS", "--caller", "3,telnet", "--charset", "utf-8",
              "--console", "none", "welcomer.cfg"], m),
    ]
    # The whole-program tests' node and screens.
    a = [("screen", b"a")]
    cfg = ["welcomer.cfg"]
    fossil = {"WELCOMER_FOSSIL": "3", "WELCOMER_CONSOLE": "none"}
    glyphs = {"screens": {"sysop.ans": GLYPH_SCREEN}, "cfg": {"KEY2": "R"}}
    probe = b"\x1b[6n\xc3\xa4\x1b[6n"
    out += [
        Case("suite_ansi_sysop", lambda r: suite_node(r, 2, True), cfg, a, env=fossil),
        Case("suite_ansi_regular", lambda r: suite_node(r, 1, True), cfg, a, env=fossil),
        Case("suite_plain_sysop", lambda r: suite_node(r, 2, False), cfg, a, env=fossil),
        Case("suite_plain_regular", lambda r: suite_node(r, 3, False), cfg, a, env=fossil),
        Case("suite_sysop_key_s", lambda r: suite_node(r, 2), cfg, [("screen", b"S")], env=fossil),
        Case("suite_regular_s_then_a", lambda r: suite_node(r, 1), cfg,
             [("screen", b"S"), (None, b"a")], env=fossil),
        Case("suite_pty_regular", lambda r: suite_node(r, 1), cfg, a, line="pty",
             env={"WELCOMER_CONSOLE": "none"}),
        Case("suite_glyphs_raw", lambda r: suite_node(r, **glyphs), cfg,
             [("A=files", b"a")], env=fossil),
        Case("suite_glyphs_telnet", lambda r: suite_node(r, **glyphs), cfg,
             [("A=files", b"\xff\xfd\x01\xff\xfd\x03\xff\xfb\x1f\xff\xff"
                          b"\xff\xfa\x1f\x00\x52\x00\x18\xff\xf0\xff\xf1a")],
             env=dict(fossil, WELCOMER_FOSSIL="3,telnet")),
        Case("suite_glyphs_utf8", lambda r: suite_node(r, **glyphs), ["--charset", "utf-8"] + cfg,
             [("A=files", b"a")], env=fossil),
        Case("suite_auto_utf8_terminal", lambda r: suite_node(r, **glyphs), cfg,
             [(probe, b"\x1b[3;1R\x1b[3;2R"), ("A=files", b"a")],
             env=dict(fossil, WELCOMER_CALLER_CHARSET="Auto")),
        Case("suite_auto_cp437_terminal", lambda r: suite_node(r, **glyphs), cfg,
             [(probe, b"\x1b[3;1R\x1b[3;3R"), ("A=files", b"a")],
             env=dict(fossil, WELCOMER_CALLER_CHARSET="Auto")),
        Case("suite_auto_silent_terminal", lambda r: suite_node(r, **glyphs), cfg,
             [("A=files", b"a")], env=dict(fossil, WELCOMER_CALLER_CHARSET="Auto")),
        Case("suite_long_screen", lambda r: suite_node(r, screens={"sysop.ans": long_screen()}),
             cfg, [("LAST-ROW", b"a")], env=fossil),
        Case("suite_idle_time_out", lambda r: suite_node(r, cfg={"KBTIME": "0.02"}), cfg, [],
             env=fossil),
        Case("suite_error_no_regular_asc",
             lambda r: suite_node(r, remove=["regular.asc"]), cfg, [], env=fossil),
        Case("suite_error_no_doors_tmp",
             lambda r: suite_node(r, remove=[os.path.join("node1", "NWORK", "DOORS.TMP")]),
             cfg, [], env=fossil),
    ]
    return out


# --- Running one case.

def base_env():
    env = {"PATH": "/usr/bin:/bin", "TZ": "UTC", "LANG": "C", "LC_ALL": "C", "HOME": "/"}
    if "TMPDIR" in os.environ:
        env["TMPDIR"] = os.environ["TMPDIR"]
    return env


def run_once(welcomer, case):
    """Runs the case on a fresh node; returns (received, status, doors_tmp or None)."""
    root = tempfile.mkdtemp(prefix="caller-bytes-")
    try:
        case.build(root)
        doors = os.path.join(root, "node1", "NWORK", "DOORS.TMP")
        before = None
        if os.path.exists(doors):
            os.utime(doors, (OLD_MTIME, OLD_MTIME))
            before = read(doors)
        received, status = drive(welcomer, case, root)
        written = None
        if os.path.exists(doors):
            now = read(doors)
            if now != before or os.stat(doors).st_mtime != OLD_MTIME:
                written = now
        return received, status, written
    finally:
        shutil.rmtree(root, ignore_errors=True)


def drive(welcomer, case, root):
    env = base_env()
    env.update(case.env)
    held = []     # descriptors the parent closes once the door has ended
    theirs = {}   # child descriptor -> parent descriptor to put there
    if case.line == "fd3":
        ours_s, door_s = socket.socketpair()
        rfd = wfd = ours_s.detach()
        door = door_s.detach()
        theirs = {3: door}
        held_in_child = [door]
    elif case.line == "stdio_socket":
        ours_s, door_s = socket.socketpair()
        rfd = wfd = ours_s.detach()
        door = door_s.detach()
        theirs = {0: door, 1: door}
        held_in_child = [door]
    elif case.line == "stdio_pipes":
        door_in, wfd = os.pipe()
        rfd, door_out = os.pipe()
        theirs = {0: door_in, 1: door_out}
        held_in_child = [door_in, door_out]
    elif case.line in ("pty", "stdio_pty"):
        rfd, slave = pty.openpty()
        wfd = rfd
        if case.line == "pty":
            tty.setraw(rfd)
            env["WELCOMER_COM1"] = os.ttyname(slave)
        else:
            # Left as a fresh terminal is, in line mode with echo: the door
            # makes it raw for the run.
            theirs = {0: slave, 1: slave}
        # Held open until the door has ended: with no slave open the master
        # reads EIO, which would look like a hang-up.
        held.append(slave)
        held_in_child = []
    else:
        raise ValueError(case.line)

    devnull = os.open(os.devnull, os.O_RDWR)
    errlog = os.open(os.path.join(root, ".stderr"), os.O_WRONLY | os.O_CREAT, 0o600)
    pid = os.fork()
    if pid == 0:
        try:
            os.setsid()
            os.chdir(root)
            # Everything is first moved above the targets, so no target
            # overwrites a source.
            high = {fd: os.dup2(fd, 300 + i)
                    for i, fd in enumerate(set(theirs.values()) | {devnull, errlog})}
            for fd in (0, 1):
                os.dup2(high[theirs.get(fd, devnull)], fd)
            os.dup2(high[errlog], 2)
            if 3 in theirs:
                os.dup2(high[theirs[3]], 3)
            os.closerange(4 if 3 in theirs else 3, 400)
            os.execve(welcomer, [welcomer] + case.args, env)
        finally:
            os._exit(127)
    os.close(devnull)
    os.close(errlog)
    for fd in held_in_child:
        os.close(fd)

    received = bytearray()
    deadline = time.monotonic() + CASE_TIMEOUT_S
    open_line = [True]

    def read_for(seconds):
        """Reads what arrives within `seconds`; False once nothing more can."""
        if not open_line[0]:
            return False
        r, _, _ = select.select([rfd], [], [], max(0.0, seconds))
        if not r:
            return True
        try:
            chunk = os.read(rfd, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            open_line[0] = False
            return False
        received.extend(chunk)
        return True

    def exited():
        done, status = os.waitpid(pid, os.WNOHANG)
        return (done, status) if done == pid else None

    ended = None
    for wait_text, keys in case.steps:
        if wait_text is not None:
            while wait_text not in received and time.monotonic() < deadline:
                if not read_for(min(0.05, deadline - time.monotonic())):
                    break
        # Quiet: no byte for QUIET_MS.
        mark = time.monotonic()
        while time.monotonic() < deadline and time.monotonic() - mark < QUIET_MS / 1000:
            size = len(received)
            if not read_for(min(QUIET_MS / 1000 - (time.monotonic() - mark),
                                deadline - time.monotonic())):
                break
            if len(received) != size:
                mark = time.monotonic()
        if time.monotonic() >= deadline or not open_line[0]:
            break
        try:
            os.write(wfd, keys)
        except OSError:
            break
    # Drain until the door ends.
    while ended is None:
        ended = exited()
        if ended is not None:
            break
        if time.monotonic() >= deadline:
            os.killpg(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            ended = (pid, None)
            break
        if not read_for(min(0.02, deadline - time.monotonic())):
            time.sleep(0.005)
    # Whatever was still in flight.
    os.set_blocking(rfd, False)
    while open_line[0]:
        size = len(received)
        if not read_for(0) or len(received) == size:
            break
    for fd in {rfd, wfd} | set(held):
        os.close(fd)
    status = ended[1]
    if status is None:
        result = "timeout"
    elif os.WIFEXITED(status):
        result = str(os.WEXITSTATUS(status))
    else:
        result = str(128 + os.WTERMSIG(status))
    if result == "timeout":
        err = read(os.path.join(root, ".stderr"))
        if err:
            sys.stderr.write("%s: door's stderr: %r\n" % (case.name, err[:500]))
    return bytes(received), result


def masked(data):
    for pattern, replacement, _why in MASKS:
        data = re.sub(pattern, replacement, data)
    return data


# --- Recording and comparing.

def record(welcomer, out, only):
    os.makedirs(out, exist_ok=True)
    bad = 0
    chosen = [c for c in cases() if not only or re.search(only, c.name)]
    width = max(len(c.name) for c in chosen)
    for case in chosen:
        runs = []
        for _ in range(2):
            received, status, doors = run_once(welcomer, case)
            runs.append((masked(received), status, doors))
        (data, status, doors), second = runs[0], runs[1]
        same = runs[0] == second
        for suffix in SUFFIXES:
            path = os.path.join(out, case.name + suffix)
            if os.path.exists(path):
                os.remove(path)
        write(os.path.join(out, case.name + ".bytes"), data)
        write(os.path.join(out, case.name + ".status"), (status + "\n").encode())
        if doors is not None:
            write(os.path.join(out, case.name + ".doors_tmp"), doors)
        note = "identical" if same else "RUNS DIFFER"
        if not same:
            bad += 1
            note += " (%d/%d bytes, status %s/%s)" % (len(data), len(second[0]), status, second[1])
        elif status == "timeout":
            bad += 1
            note += " (TIMED OUT)"
        action = "-" if doors is None else str(struct.unpack_from("<h", doors, 8)[0])
        print("%-*s %7d bytes  status %-7s DOORS.TMP action %-3s %s"
              % (width, case.name, len(data), status, action, note))
    print("%d cases, %s" % (len(chosen), "all stable" if not bad else "%d timed out or unstable" % bad))
    return 1 if bad else 0


def hex_context(data, at):
    start = max(0, at - 16)
    chunk = data[start:at + 16]
    return "@%d: %s" % (start, chunk.hex(" "))


def results_in(directory):
    names = set()
    for entry in os.listdir(directory):
        for suffix in SUFFIXES:
            if entry.endswith(suffix):
                names.add(entry[:-len(suffix)])
    return names


def compare(dir_a, dir_b):
    differing = []
    for name in sorted(results_in(dir_a) | results_in(dir_b)):
        problems = []
        for suffix in SUFFIXES:
            pa, pb = os.path.join(dir_a, name + suffix), os.path.join(dir_b, name + suffix)
            ea, eb = os.path.exists(pa), os.path.exists(pb)
            if not ea and not eb:
                continue
            if ea != eb:
                problems.append("%s only in %s" % (suffix, dir_a if ea else dir_b))
                continue
            a, b = read(pa), read(pb)
            if a == b:
                continue
            at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
            problems.append("%s differ at byte %d (%d vs %d bytes)\n      A %s\n      B %s"
                            % (suffix, at, len(a), len(b), hex_context(a, at), hex_context(b, at)))
        if problems:
            differing.append(name)
            print("%s:" % name)
            for p in problems:
                print("    " + p)
    if differing:
        print("%d case(s) differ: %s" % (len(differing), " ".join(differing)))
        return 1
    print("identical: %d cases" % len(results_in(dir_a)))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--welcomer", help="the built welcomer program")
    parser.add_argument("--out", help="the directory to write the results into")
    parser.add_argument("--case", help="run only the cases whose names match this regex")
    parser.add_argument("--compare", nargs=2, metavar=("DIR_A", "DIR_B"),
                        help="compare two result directories")
    args = parser.parse_args()
    if args.compare:
        for d in args.compare:
            if not os.path.isdir(d):
                parser.error("%s is not a directory" % d)
        return compare(*args.compare)
    if not args.welcomer or not args.out:
        parser.error("--welcomer and --out are needed (or --compare DIR_A DIR_B)")
    welcomer = os.path.abspath(args.welcomer)
    if not os.access(welcomer, os.X_OK):
        parser.error("%s is not an executable program" % welcomer)
    return record(welcomer, args.out, args.case)


if __name__ == "__main__":
    sys.exit(main())
